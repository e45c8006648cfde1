// The WAVE (file and memory) and Creative Voice readers, on files sox writes and on files
// built here with known samples.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "audio/audio.h"
#include "audiotestutil.h"

namespace {

// Turns byte images into sounds and compares the result with samples worked out by hand or decoded
// by sox. Images come from riffwave(), from voc() and block(), from sox runs or from the test
// data, and pass through the fixture's wavefile() and vocfile() or straight into a loader. The
// result is held in a Sound, which releases it with std::free, and samplesof() copies it out for
// comparison. A refused image gives an empty Sound, and its reason must be read from sounderror()
// before another load can replace it.
struct FreeSound {
    void operator()(SoundData* s) const { std::free(s); }
};
using Sound = std::unique_ptr<SoundData, FreeSound>;

// Copies exactly length samples, so the SOUND_TAIL zeros stored after them don't take part in
// comparisons.
std::vector<int16_t> samplesof(const SoundData* s) {
    return std::vector<int16_t>(soundsamples(s), soundsamples(s) + s->length);
}

class SoundFiles : public ::testing::Test {
protected:
    TempDir dir;

    // Feeds the same bytes to both WAVE readers and expects them to agree on acceptance, samples
    // and loop start, so a test that calls this covers both. The file reader's sound is returned
    // and the memory reader's is freed here. A disagreement is recorded but doesn't stop the test.
    Sound wavefile(const std::vector<uint8_t>& bytes) {
        writefile(dir / "t.wav", bytes);
        Sound fromfile(loadwavefile((dir / "t.wav").c_str()));
        Sound frommemory(loadwavememory(bytes.data(), bytes.size()));
        EXPECT_EQ(bool(fromfile), bool(frommemory));
        if (fromfile && frommemory) {
            EXPECT_EQ(samplesof(fromfile.get()), samplesof(frommemory.get()));
            EXPECT_EQ(fromfile->loopstart, frommemory->loopstart);
        }
        return fromfile;
    }
    Sound vocfile(const std::vector<uint8_t>& bytes) {
        writefile(dir / "t.voc", bytes);
        return Sound(loadvocfile((dir / "t.voc").c_str()));
    }
};

// Raw little-endian samples that sox turns into WAVE and VOC files.
std::vector<int16_t> rawsignal(size_t n) {
    std::vector<int16_t> s(n);
    // 7919 is odd, so the products don't repeat modulo 65536 until i reaches 65536: the signal
    // jumps over the whole 16-bit range, and a swapped, lost or shifted sample shows. It starts
    // -32768, -24849.
    for (size_t i = 0; i < n; i++) s[i] = int16_t(int(i * 7919 % 65536) - 32768);
    return s;
}

TEST_F(SoundFiles, SoxWaveFilesIn8And16BitsMonoAndStereo) {
    std::vector<int16_t> raw = rawsignal(4000);
    std::vector<uint8_t> raw8;
    // Keeps the high byte only. sox is told that these bytes are unsigned, so they are read with
    // 128 as the center, not as the top half of the 16-bit signal.
    for (int16_t v : raw) raw8.push_back(uint8_t(v >> 8));
    writefile(dir / "in16.raw", pcm16(raw));
    writefile(dir / "in8.raw", raw8);
    struct Case {
        int bits, channels;
    };
    for (Case c : {Case{16, 1}, Case{16, 2}, Case{8, 1}, Case{8, 2}}) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.channels) + " channels");
        std::string input = c.bits == 8 ? "-e unsigned -b 8 " + (dir / "in8.raw") : "-e signed -b 16 " + (dir / "in16.raw");
        // -D turns off sox's dither, which would otherwise be able to change low bits and spoil
        // the exact comparison. The same 4000 input values become 4000 mono samples or 2000 stereo
        // frames.
        ASSERT_TRUE(run("sox -D -t raw -r 11025 -c " + std::to_string(c.channels) + " " + input + " " + (dir / "out.wav")));
        Sound s = wavefile(readfile(dir / "out.wav"));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->rate1024, 11025 * 1024.0f);
        EXPECT_EQ(s->loopstart, SOUND_NOLOOP);
        ASSERT_EQ(size_t(s->length), raw.size() / size_t(c.channels));
        // The expected value of one input sample, before channels are mixed: 8-bit data is
        // centered and scaled, so 0x90 gives (144 - 128) * 256 = 4096.
        auto in = [&](size_t i) { return c.bits == 8 ? int16_t((raw8[i] - 128) * 256) : raw[i]; };
        for (size_t i = 0; i < size_t(s->length); i++) {
            // Each channel is halved before the addition, which keeps the sum in 16 bits: two
            // samples of -32768 give -32768. The order matters for odd values too: 3 and 5 give 1
            // + 2 = 3, where halving the sum would give 4.
            int16_t want = c.channels == 1 ? in(i) : int16_t((in(2 * i) >> 1) + (in(2 * i + 1) >> 1));
            ASSERT_EQ(soundsamples(s.get())[i], want) << i;
        }
        for (int k = 0; k < SOUND_TAIL; k++) EXPECT_EQ(soundsamples(s.get())[s->length + k], 0);
    }
}

TEST_F(SoundFiles, EightBitCenterIsZero) {
    Sound s = wavefile(riffwave({chunk("fmt ", fmtpayload(1, 1, 8000, 8)), chunk("data", {0x80, 0xFF, 0x00})}));
    ASSERT_TRUE(s);
    // (0xFF - 128) * 256 = 32512, so the loudest positive 8-bit sample stays short of 32767, while
    // 0x00 reaches -32768.
    EXPECT_EQ(samplesof(s.get()), (std::vector<int16_t>{0, 32512, -32768}));
}

TEST_F(SoundFiles, ChunksBeforeTheDataAndLoopStarts) {
    std::vector<uint8_t> data = pcm16(std::vector<int16_t>(2000, 7));
    std::vector<uint8_t> loop1000, two(2, 0);
    // Four bytes after the 16 standard ones carry the loop start, as a little-endian sample
    // number.
    putle(loop1000, 1000, 4);
    // An odd-sized LIST chunk with its pad byte, and a 20-byte format chunk.
    Sound s = wavefile(riffwave({chunk("LIST", {'I', 'N', 'F', 'O', 'x'}), chunk("fmt ", fmtpayload(1, 1, 8000, 16, loop1000)),
                                 chunk("data", data)}));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->loopstart, 1000);
    EXPECT_EQ(s->length, 2000);
    // 18 bytes: the extra bytes are skipped, no loop.
    s = wavefile(riffwave({chunk("fmt ", fmtpayload(1, 1, 8000, 16, two)), chunk("data", data)}));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->loopstart, SOUND_NOLOOP);
    // A loop start at or past the end means no loop.
    std::vector<uint8_t> loop2000;
    putle(loop2000, 2000, 4);
    s = wavefile(riffwave({chunk("fmt ", fmtpayload(1, 1, 8000, 16, loop2000)), chunk("data", data)}));
    ASSERT_TRUE(s);
    // The 2000 samples have indexes 0 to 1999, so 2000 is the smallest start that must be turned
    // down. The sound itself still loads.
    EXPECT_EQ(s->loopstart, SOUND_NOLOOP);
}

TEST_F(SoundFiles, RefusedWaveFiles) {
    std::vector<uint8_t> data = pcm16(std::vector<int16_t>(100, 7));
    auto fmt = chunk("fmt ", fmtpayload(1, 1, 8000, 16));
    const char* const nobits = "samples are not 8- or 16-bit, or no format chunk came first";
    std::vector<uint8_t> notwave = riffwave({fmt, chunk("data", data)});
    // Byte 8 is the first letter of "WAVE", after the 4-byte "RIFF" and the 4-byte size.
    notwave[8] = 'X';
    std::vector<uint8_t> cutformat = riffwave({fmt, chunk("data", data)});
    // Keeps the 12-byte RIFF header, the 8-byte chunk header and 10 of the 16 format bytes, while
    // the sizes in both headers still claim the full length.
    cutformat.resize(12 + 8 + 10);
    const struct {
        std::vector<uint8_t> file;
        const char* reason;
    } refused[] = {
        {riffwave({chunk("data", data), fmt}), nobits},  // data before fmt
        {riffwave({chunk("fmt ", fmtpayload(1, 1, 8000, 24)), chunk("data", data)}), nobits},
        {riffwave({chunk("fmt ", fmtpayload(1, 1, 8000, 4)), chunk("data", data)}), nobits},
        {riffwave({chunk("fmt ", fmtpayload(3, 1, 8000, 32)), chunk("data", data)}), "format is not PCM"},
        {riffwave({chunk("fmt ", fmtpayload(1, 3, 8000, 16)), chunk("data", data)}), "channel count is not 1 or 2"},
        {riffwave({fmt, chunk("data", {})}), "data chunk is empty"},
        {riffwave({fmt}), "no data chunk before the end"},
        {riffwave(std::vector<std::vector<uint8_t>>(17, chunk("junk", {1, 2}))),
         "no data chunk in the first 16 chunks"},
        {notwave, "not a RIFF WAVE file"},
        {cutformat, "format chunk is cut off"},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(wavefile(r.file)) << r.reason;
        // wavefile() runs the memory reader second, so this is the text left after that one.
        EXPECT_STREQ(sounderror(), r.reason);
    }
    EXPECT_EQ(loadwavefile((dir / "absent.wav").c_str()), nullptr);
    EXPECT_STREQ(sounderror(), "no such resource");
}

TEST_F(SoundFiles, ADataChunkLongerThanTheFileGivesTheSamplesThatAreThere) {
    std::vector<uint8_t> w = riffwave({chunk("fmt ", fmtpayload(1, 1, 8000, 16)), chunk("data", pcm16({1, 2, 3, 4}))});
    // The payload is 8 bytes and its size field the 4 bytes before it, so size() - 12 is the
    // field's low byte. It changes from 8 to 255.
    w[w.size() - 12] = 0xFF;  // data size low byte: 255 bytes claimed
    Sound s = wavefile(w);
    ASSERT_TRUE(s);
    EXPECT_EQ(samplesof(s.get()), (std::vector<int16_t>{1, 2, 3, 4}));
}

// A Creative Voice file: the 26-byte header, then blocks.
std::vector<uint8_t> voc(const std::vector<std::vector<uint8_t>>& blocks, bool terminate = true) {
    // The signature is 20 bytes with its closing 0x1A. Three 2-byte fields follow and make up the
    // 26 that the first of them states, which is where the blocks begin.
    const std::string signature = "Creative Voice File\x1a";
    std::vector<uint8_t> v(signature.begin(), signature.end());
    putle(v, 26, 2);
    putle(v, 0x010A, 2);
    putle(v, 0x1129, 2);
    for (const auto& b : blocks) v.insert(v.end(), b.begin(), b.end());
    // The terminator is a lone type byte of 0, with no size after it. Without it the file simply
    // ends after its last block.
    if (terminate) v.push_back(0);
    return v;
}

// One block: the type byte, a 3-byte little-endian body size, then the body. The size doesn't
// count the 4 header bytes.
std::vector<uint8_t> block(int type, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> b{uint8_t(type)};
    putle(b, body.size(), 3);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

TEST_F(SoundFiles, VocBlocks) {
    // Type 1 at tc 156: 10000 Hz.
    Sound s = vocfile(voc({block(1, {156, 0, 0x80, 0xFF, 0x00}), block(2, {0x81})}));
    ASSERT_TRUE(s);
    // The rate follows from the time constant as 1000000 / (256 - 156) = 10000.
    EXPECT_EQ(s->rate1024, 10000 * 1024.0f);
    // The type 2 block has no header of its own and continues the sound: its byte 0x81 gives (129
    // - 128) * 256 = 256.
    EXPECT_EQ(samplesof(s.get()), (std::vector<int16_t>{0, 32512, -32768, 256}));
    EXPECT_EQ(s->loopstart, SOUND_NOLOOP);

    // Silence at the sound's own rate adds its length in zeros; a text block is skipped.
    std::vector<uint8_t> silence;
    // A silence body is a 2-byte length and a time constant. The length 5 must come out as five
    // zeros between the samples from 0x90 and 0x70.
    putle(silence, 5, 2);
    silence.push_back(156);
    s = vocfile(voc({block(1, {156, 0, 0x90}), block(5, {'h', 'i', 0}), block(3, silence), block(2, {0x70})}));
    ASSERT_TRUE(s);
    EXPECT_EQ(samplesof(s.get()), (std::vector<int16_t>{4096, 0, 0, 0, 0, 0, -4096}));

    // Type 8 sets the rate; the type 1 block after it sets it again from its own constant.
    std::vector<uint8_t> ext;
    // Type 8 has a 2-byte time constant: 256000000 / 22050 is 11609 in whole numbers, which gives
    // 53927. The two zero bytes added next mean unpacked and mono.
    putle(ext, 65536 - 256000000 / 22050, 2);
    ext.insert(ext.end(), {0, 0});
    s = vocfile(voc({block(8, ext)}, false));
    EXPECT_FALSE(s) << "a rate but no samples";
    s = vocfile(voc({block(8, ext), block(1, {156, 0, 1, 2})}));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->rate1024, 10000 * 1024.0f);

    // Type 9: 8 and 16 bits.
    std::vector<uint8_t> nine8, nine16;
    // A type 9 body starts with 12 bytes: a 4-byte rate, the bits, the channels, then six bytes
    // left at 0 here. Samples follow, so 0x00 and 0xC0 give -32768 and (192 - 128) * 256 = 16384.
    putle(nine8, 16000, 4);
    nine8.insert(nine8.end(), {8, 1, 0, 0, 0, 0, 0, 0, 0x00, 0xC0});
    s = vocfile(voc({block(9, nine8)}));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->rate1024, 16000 * 1024.0f);
    EXPECT_EQ(samplesof(s.get()), (std::vector<int16_t>{-32768, 16384}));
    putle(nine16, 8000, 4);
    nine16.insert(nine16.end(), {16, 1, 0, 0, 0, 0, 0, 0, 0x34, 0x12, 0xFF, 0xFF});
    s = vocfile(voc({block(9, nine16)}));
    ASSERT_TRUE(s);
    EXPECT_EQ(samplesof(s.get()), (std::vector<int16_t>{0x1234, -1}));
    // An odd byte at the end of 16-bit data is dropped and the next block still read.
    nine16.push_back(0x55);
    s = vocfile(voc({block(9, nine16), block(2, {0x90})}));
    ASSERT_TRUE(s);
    // The continuation block is read as 8-bit even after 16-bit data: its single byte 0x90 gives
    // 4096. Had 0x55 been kept and paired with the next byte, the samples would be out of step.
    EXPECT_EQ(samplesof(s.get()), (std::vector<int16_t>{0x1234, -1, 4096}));
}

TEST_F(SoundFiles, RefusedVocFiles) {
    std::vector<uint8_t> stereo9;
    putle(stereo9, 16000, 4);
    stereo9.insert(stereo9.end(), {8, 2, 0, 0, 0, 0, 0, 0, 1, 2});
    // The third byte, 1, marks the data as packed. The type 1 block after it is valid by itself,
    // so the refusal comes from the type 8 block.
    std::vector<uint8_t> packed8{0, 0, 1, 0};
    std::vector<uint8_t> notvoc = voc({block(1, {156, 0, 0x80})});
    notvoc[0] = 'X';
    const struct {
        std::vector<uint8_t> file;
        const char* reason;
    } refused[] = {
        {voc({block(1, {156, 1, 0x80})}), "sound block is not 8-bit PCM"},  // codec byte not 0
        {voc({block(9, stereo9)}), "sound block is not mono"},
        {voc({block(8, packed8), block(1, {156, 0, 1})}), "extended block is packed or stereo"},
        {voc({block(1, {156})}), "block header is cut off"},
        {voc({}), "no samples"},
        {voc({block(2, {1, 2, 3})}), "no sample rate before the samples"},
        {notvoc, "not a Creative Voice file"},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(vocfile(r.file)) << r.reason;
        EXPECT_STREQ(sounderror(), r.reason);
    }
}

TEST_F(SoundFiles, SoxVocFile) {
    std::vector<uint8_t> bytes;
    // 37 is odd, so each run of 256 samples holds every byte value once.
    for (int i = 0; i < 3000; i++) bytes.push_back(uint8_t(i * 37));
    writefile(dir / "in.raw", bytes);
    ASSERT_TRUE(run("sox -D -t raw -r 8000 -e unsigned -b 8 -c 1 " + (dir / "in.raw") + " " + (dir / "out.voc")));
    Sound s(loadvocfile((dir / "out.voc").c_str()));
    ASSERT_TRUE(s);
    // 1000000 / 125 is exactly 8000, so even a one-byte time constant, 256 - 125 = 131, can hold
    // this rate without rounding.
    EXPECT_EQ(s->rate1024, 8000 * 1024.0f);
    ASSERT_EQ(s->length, 3000);
    for (int i = 0; i < 3000; i++) ASSERT_EQ(soundsamples(s.get())[i], (bytes[size_t(i)] - 128) * 256) << i;
}

}  // namespace

namespace {

// Samples as sox decodes a file: 16-bit, every channel.
std::vector<int16_t> soxsamples(const TempDir& dir, const std::string& path) {
    std::string raw = dir / "sox.raw";
    if (!run("sox '" + path + "' -t raw -e signed -b 16 " + raw)) return {};
    std::vector<uint8_t> bytes = readfile(raw);
    std::vector<int16_t> s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); i++) s[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return s;
}

TEST(SoundCorpus, HoundWaveFilesDecodeLikeSoxOrAreRefused) {
    struct Case {
        const char* file;
        int channels;  // 0: refused (not 8- or 16-bit PCM with format tag 1)
    };
    const Case cases[] = {
        {"pcmwaveformat-16bit-44100Hz-mono.wav", 1}, {"pcmwaveformat-16bit-44100Hz-mono-extra.wav", 1},
        {"pcmwaveformat-8bit-44100Hz-mono.wav", 1},  {"waveformatex-16bit-44100Hz-mono.wav", 1},
        {"waveformatex-16bit-44100Hz-mono-extra.wav", 1}, {"waveformatex-16bit-44100Hz-stereo.wav", 2},
        {"waveformatex-8bit-11025Hz-mono.wav", 1},   {"pcmwaveformat-24bit-4byte-48kHz-stereo.wav", 0},
        {"waveformatex-ieeefloat-44100Hz-mono.wav", 0}, {"waveformatextensible-24bit-192kHz-mono.wav", 0},
        {"waveformatextensible-32bit-48kHz-stereo.wav", 0}, {"waveformatextensible-ieeefloat-44100Hz-mono.wav", 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string path = testdata() + "/hound-wav/" + c.file;
        SCOPED_TRACE(path);
        Sound s(loadwavefile(path.c_str()));
        if (!c.channels) {
            EXPECT_FALSE(s);
            continue;
        }
        ASSERT_TRUE(s);
        std::vector<int16_t> ref = soxsamples(dir, path);
        // Must stop the test on a mismatch, since the loop below indexes ref by the sound's length
        // and a failed sox run leaves ref empty.
        ASSERT_EQ(ref.size(), size_t(s->length) * size_t(c.channels));
        for (size_t i = 0; i < size_t(s->length); i++) {
            int16_t want = c.channels == 1 ? ref[i] : int16_t((ref[2 * i] >> 1) + (ref[2 * i + 1] >> 1));
            ASSERT_EQ(soundsamples(s.get())[i], want) << i;
        }
    }
}

TEST(SoundCorpus, SoxMonkeyVocDecodesLikeSox) {
    TempDir dir;
    std::string path = testdata() + "/sox-monkey/monkey.voc";
    Sound s(loadvocfile(path.c_str()));
    ASSERT_TRUE(s);
    // The file's time constant is 0x85 = 133. The division is done in integers, 1000000 / 123 =
    // 8130, and the fraction is dropped before the scaling by 1024.
    EXPECT_EQ(s->rate1024, float(1000000 / (256 - 0x85)) * 1024);
    EXPECT_EQ(samplesof(s.get()), soxsamples(dir, path));
}

}  // namespace
