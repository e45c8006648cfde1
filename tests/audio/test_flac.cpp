// flacopen/flacdecode against libFLAC on streams the reference encoder and ffmpeg make at
// test time and on the CELLAR corpus; damaged streams fail cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "audio/audio.h"
#include "audiotestutil.h"

namespace {

// One decode's outcome. A negative count means flacopen refused the file, and result then keeps
// its initial 0, so a test for failure has to look at both. After a decode, out holds the bytes of
// the requested frames without the guard.
struct Decoded {
    int count = 0;
    int rate = 0, bytes = 0, channels = 0;
    int result = 0;
    std::vector<uint8_t> out;
};

// Decodes with our decoder into a buffer with guard bytes after the requested frames.
Decoded ourflac(const std::string& path, int outbytes, int outchannels, int limit = -1) {
    Decoded d;
    d.count = flacopen(path.c_str(), &d.rate, &d.bytes, &d.channels);
    if (d.count < 0) return d;
    // A limit can lower the request but not raise it, so a corpus stream that claims a huge total
    // does not need a buffer of that size.
    int count = limit >= 0 ? std::min(limit, d.count) : d.count;
    size_t size = size_t(count) * size_t(outbytes * outchannels);
    // The 64 extra bytes hold a pattern that is checked after the decode, whether it succeeded or
    // failed, and then cut off so that out.size() matches the request.
    d.out.assign(size + 64, 0xA5);
    d.result = flacdecode(d.out.data(), count, outbytes, outchannels);
    for (size_t i = size; i < d.out.size(); i++) EXPECT_EQ(d.out[i], 0xA5) << "written past the request";
    d.out.resize(size);
    return d;
}

// Reads one little-endian sample by its index among the interleaved samples. One-byte output is
// unsigned with its middle at 0x80 and is returned as it is; the wider forms are signed, so the
// bytes FF FF give -1 at two bytes.
int32_t outsample(const std::vector<uint8_t>& out, size_t index, int outbytes) {
    const uint8_t* p = out.data() + index * size_t(outbytes);
    if (outbytes == 1) return p[0];
    if (outbytes == 2) return int16_t(p[0] | p[1] << 8);
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Our decode of path matches libFLAC: the cache's 16-bit mono view, and every channel at
// full width.
void expectsameasreference(const std::string& path) {
    SCOPED_TRACE(path);
    ReferenceFlac ref = referenceflac(path);
    ASSERT_TRUE(ref.ok);
    // Asking for one 16-bit channel gives the stream's first channel, not a mix, which is why
    // samples[0] is the reference.
    Decoded mono = ourflac(path, 2, 1);
    ASSERT_EQ(mono.result, 0);
    ASSERT_EQ(uint64_t(mono.count), ref.total);
    EXPECT_EQ(mono.rate, ref.rate);
    EXPECT_EQ(mono.channels, ref.channels);
    ASSERT_EQ(ref.samples[0].size(), ref.total);
    // Differences are counted and checked once, so a wrong stream gives one failure with its
    // extent instead of a message for thousands of samples.
    size_t mismatches = 0;
    for (size_t i = 0; i < ref.total; i++) mismatches += outsample(mono.out, i, 2) != to16(ref.samples[0][i], ref.bits);
    EXPECT_EQ(mismatches, 0u) << "16-bit mono";

    Decoded pair = ourflac(path, 2, 2);
    ASSERT_EQ(pair.result, 0);
    mismatches = 0;
    for (size_t i = 0; i < ref.total; i++) {
        for (int c = 0; c < 2; c++) {
            // A mono stream leaves the second output channel silent; it is not a copy of the
            // first.
            const int16_t want = c < ref.channels ? to16(ref.samples[size_t(c)][i], ref.bits) : 0;
            mismatches += outsample(pair.out, 2 * i + size_t(c), 2) != want;
        }
    }
    EXPECT_EQ(mismatches, 0u) << "16-bit stereo";

    Decoded full = ourflac(path, 4, ref.channels);
    ASSERT_EQ(full.result, 0);
    // Samples are scaled by whole bytes, so the container width decides the shift and not the
    // exact depth. 12 bits take 2 bytes and shift by 16, 20 and 24 bits take 3 bytes and shift by
    // 8, and 8 bits shift by 24.
    int shift = 32 - 8 * ((ref.bits + 7) / 8);
    mismatches = 0;
    for (size_t i = 0; i < ref.total; i++) {
        for (int c = 0; c < ref.channels; c++) {
            // The shift is done unsigned because a left shift of a negative value was undefined
            // before C++20.
            int32_t want = int32_t(uint32_t(ref.samples[size_t(c)][i]) << shift);
            mismatches += outsample(full.out, i * size_t(ref.channels) + size_t(c), 4) != want;
        }
    }
    EXPECT_EQ(mismatches, 0u) << "all channels at 32 bits";
}

// Declared here because the processor path test uses it ahead of its definition.
std::vector<std::string> corpus(const char* group);

// One run of the reference encoder: the signal to make and the command line options to encode it
// with. frames counts samples per channel.
struct EncoderCase {
    int bits;
    int channels;
    const char* options;
    size_t frames = 30000;
    int scale = 1;  // samples multiplied by this: wasted low bits
};

TEST(Flac, MatchesLibflacOnReferenceEncoderOutput) {
    // The list spans the presets, the stereo modes, small and very large blocks, the sample widths
    // and wasted bits. The long signals fill more than one large block: 140000 frames at 65535 a
    // block make two whole blocks and a last one of 8930.
    const EncoderCase cases[] = {
        {16, 1, "-0"}, {16, 1, "-5"}, {16, 1, "-8"},
        {16, 2, "-0"}, {16, 2, "-1"}, {16, 2, "-2"}, {16, 2, "-3"}, {16, 2, "-4"},
        {16, 2, "-5"}, {16, 2, "-6"}, {16, 2, "-7"}, {16, 2, "-8"},
        {16, 2, "-8 --no-mid-side"}, {16, 2, "-5 -M"}, {16, 2, "-8 -m -e -p"},
        {16, 2, "-5 -b 192"}, {16, 1, "-5 -b 4608"}, {16, 2, "-5 -b 1000 --lax"},
        {16, 1, "-8 -b 65535 --lax", 140000}, {16, 2, "-0 -b 32768 --lax", 70000},
        {8, 1, "-5"}, {8, 2, "-8"},
        {12, 1, "-5"}, {12, 2, "-8"},
        {20, 1, "-5"}, {20, 2, "-8"},
        {24, 1, "-5"}, {24, 2, "-8"}, {24, 2, "-8 --lax -l 32 -q 15 -r 15"},
        {16, 1, "-5", 30000, 8}, {16, 2, "-8", 30000, 4}, {24, 2, "-5", 30000, 256},
        {16, 1, "-5", 100}, {16, 2, "-5", 1},
    };
    TempDir dir;
    int n = 0;
    for (const EncoderCase& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " bits " + std::to_string(c.bits) + " channels " +
                     std::to_string(c.channels));
        // The case number is the seed, so cases with the same layout still encode different
        // signals.
        std::vector<int32_t> signal = testsignal(c.frames, c.channels, c.bits, uint32_t(n));
        // Dividing and multiplying back clears the low bits, rounding toward zero: with a scale of
        // 8, -13 becomes -8. The encoder can then store the samples with three wasted bits. A
        // scale of 1 changes nothing.
        for (int32_t& s : signal) s = (s / c.scale) * c.scale;
        // Rounds up to whole bytes: 12 bits go in a 16-bit container and 20 bits in a 24-bit one,
        // while 8, 16 and 24 stay.
        int container = (c.bits + 7) / 8 * 8;
        std::string wav = dir / ("in" + std::to_string(n) + ".wav");
        std::string flac = dir / ("out" + std::to_string(n) + ".flac");
        n++;
        writefile(wav, wavebytes(signal, c.channels, 44100, container, c.bits));
        ASSERT_TRUE(run("flac -s -f " + std::string(c.options) + " -o " + flac + " " + wav));
        expectsameasreference(flac);
        // And the reference decoder gives back what went in.
        ReferenceFlac ref = referenceflac(flac);
        ASSERT_EQ(ref.samples[0].size(), c.frames);
        // One sample from the middle of the first channel shows that the tools were fed the
        // intended signal; without it, both decoders could agree on a wrongly written WAV.
        EXPECT_EQ(ref.samples[0][c.frames / 2], signal[(c.frames / 2) * size_t(c.channels)]);
    }
}

// Predictions with 64-bit sums (wide samples, or orders above 12) come from an AVX2 path
// where the processor has one, and Rice residuals from an LZCNT one; the plain paths serve
// elsewhere. Both give libFLAC's samples, for every order from 1 to 32 and for the corpus's
// wide streams.
TEST(Flac, ProcessorPathsMatchLibflacOnBothSides) {
    TempDir dir;
    std::vector<std::string> files;
    for (const char* order : {"1", "4", "7", "8", "9", "12", "13", "16", "21", "30", "32"}) {
        for (int bits : {16, 24}) {
            // files grows by one on each pass, so its size serves both to vary the seed and to
            // keep the file names apart.
            std::vector<int32_t> signal = testsignal(12000, 2, bits, uint32_t(bits + files.size()));
            std::string wav = dir / ("w" + std::to_string(files.size()) + ".wav");
            std::string flac = dir / ("w" + std::to_string(files.size()) + ".flac");
            writefile(wav, wavebytes(signal, 2, 44100, (bits + 7) / 8 * 8, bits));
            ASSERT_TRUE(run(std::string("flac -s -f -8 --lax -q 15 -l ") + order + " -o " + flac + " " + wav));
            files.push_back(flac);
        }
    }
    for (const std::string& path : corpus("subset"))
        if (referenceflac(path).bits > 16) files.push_back(path);
    // These two globals choose the decoder's paths at run time. Their starting values are kept
    // both to restore them and to know which fast paths may be turned on.
    const bool wide = flacwidepredict, rice = flacfastrice;
    for (bool fast : {false, true}) {
        // The and with the saved value keeps a path off where it was off at the start, since
        // forcing it on could run instructions the processor lacks. There the second round repeats
        // the plain paths.
        flacwidepredict = fast && wide;
        flacfastrice = fast && rice;
        SCOPED_TRACE(fast ? "processor paths" : "plain paths");
        for (const std::string& path : files) expectsameasreference(path);
    }
    // A fatal assertion in expectsameasreference leaves that function alone, so control still gets
    // here and later tests see the flags as they were.
    flacwidepredict = wide;
    flacfastrice = rice;
}

TEST(Flac, MatchesLibflacOnFfmpegOutput) {
    const char* options[] = {
        "-compression_level 0",
        "-compression_level 12 -lpc_type cholesky -ch_mode mid_side",
        "-lpc_type levinson -ch_mode indep -lpc_passes 2",
        "-lpc_type fixed -ch_mode left_side",
        "-ch_mode right_side -min_prediction_order 1 -max_prediction_order 32 -strict -2",
        "-exact_rice_parameters 1 -frame_size 2048",
        "-sample_fmt s32 -compression_level 8",
    };
    TempDir dir;
    std::string raw = dir / "in.raw";
    std::vector<uint8_t> bytes;
    // The conversion to uint64_t keeps the two's complement bits, so the two low bytes are right
    // for negative samples too: -1 is written as FF FF. The samples are already interleaved, as
    // ffmpeg's s16le input expects.
    for (int32_t s : testsignal(40000, 2, 16, 7)) putle(bytes, uint64_t(s), 2);
    writefile(raw, bytes);
    int n = 0;
    for (const char* o : options) {
        SCOPED_TRACE(o);
        std::string flac = dir / ("ff" + std::to_string(n++) + ".flac");
        ASSERT_TRUE(run("ffmpeg -nostdin -y -loglevel error -f s16le -ar 44100 -ac 2 -i " + raw +
                        " -c:a flac " + o + " " + flac));
        expectsameasreference(flac);
    }
}

std::vector<std::string> corpus(const char* group) {
    std::vector<std::string> files;
    std::string dir = testdata() + "/flac-cellar/" + group;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().extension() == ".flac") files.push_back(e.path().string());
    }
    // Directory order is unspecified, so sorting keeps the order of files, and of any failures,
    // the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

// Every corpus stream the decoder takes gives libFLAC's samples; the rest are refused
// cleanly. The refused ones are those outside what the game's decoder supports: no total
// sample count, more than 24 bits, or a layout that changes mid-stream.
TEST(Flac, CorpusDecodesLikeLibflacOrIsRefused) {
    int decoded = 0;
    for (const char* group : {"subset", "uncommon"}) {
        for (const std::string& path : corpus(group)) {
            SCOPED_TRACE(path);
            ReferenceFlac ref = referenceflac(path);
            int rate, bytes, channels;
            int count = flacopen(path.c_str(), &rate, &bytes, &channels);
            // The open above was made for its count. A request of 0 frames closes the file again
            // before the next decode opens it.
            flacdecode(nullptr, 0, 2, 1);
            // Depth and total can be read from the reference's result, but a layout that changes
            // mid-stream cannot, so those two streams are known by their file names.
            bool supported = ref.ok && ref.bits <= 24 && ref.total > 0 &&
                             path.find("increasing number of channels") == std::string::npos &&
                             path.find("changing bitdepth") == std::string::npos;
            if (supported) {
                EXPECT_EQ(uint64_t(count), ref.total);
                expectsameasreference(path);
                decoded++;
            } else {
                // At most 1048576 frames are asked for, which is 2 MiB of 16-bit mono, even if the
                // header claims far more.
                Decoded d = ourflac(path, 2, 1, 1 << 20);
                // Refusal may come from flacopen, as a count of 0 or less, or from flacdecode, as
                // -1. The stream with a changing bit depth is let through either way, as its early
                // frames may be fine.
                EXPECT_TRUE(d.count <= 0 || d.result == -1 || path.find("changing bitdepth") != std::string::npos);
            }
        }
    }
    // Guards against a pass with nothing tested, as when the corpus folders are empty or the
    // decoder refuses too much.
    EXPECT_GE(decoded, 20);
}

TEST(Flac, FaultyCorpusFailsCleanly) {
    for (const std::string& path : corpus("faulty")) {
        SCOPED_TRACE(path);
        // For streams that match no branch below, this call is the test: it has to return and
        // leave the guard bytes alone.
        Decoded d = ourflac(path, 2, 1, 1 << 22);
        ReferenceFlac ref = referenceflac(path);
        if (path.find("wrong max blocksize") != std::string::npos) {
            EXPECT_EQ(d.result, -1) << "a frame larger than the stream's maximum block";
            EXPECT_STREQ(sounderror(), "frame's block is larger than the stream's maximum");
        } else if (path.find("blocksize 65536") != std::string::npos) {
            EXPECT_EQ(d.result, -1) << "a maximum of 65536 does not fit STREAMINFO's 16 bits";
            EXPECT_STREQ(sounderror(), "maximum block size is 0 or unknown");
        } else if (d.count > 0 && d.result == 0 && ref.ok && !ref.samples.empty()) {
            // What decodes agrees with the reference as far as both go.
            size_t n = std::min(ref.samples[0].size(), d.out.size() / 2);
            size_t mismatches = 0;
            for (size_t i = 0; i < n; i++) mismatches += outsample(d.out, i, 2) != to16(ref.samples[0][i], ref.bits);
            EXPECT_EQ(mismatches, 0u);
        }
    }
}

class FlacFixture : public ::testing::Test {
protected:
    // dir has to stay above stereo16, because members are initialized in the order of their
    // declaration and the path is built from dir.
    TempDir dir;
    std::string stereo16 = dir / "s16.flac";
    std::vector<int32_t> signal = testsignal(10000, 2, 16, 3);
    void SetUp() override {
        writefile(dir / "s16.wav", wavebytes(signal, 2, 22050, 16, 16));
        // With 4096 frames a block the 10000 frames become blocks of 4096, 4096 and 1808, which
        // the tests of short requests and cut files build on.
        ASSERT_TRUE(run("flac -s -f -5 -b 4096 -o " + stereo16 + " " + (dir / "s16.wav")));
    }
};

TEST_F(FlacFixture, ConvertsToEveryOutputWidthAndChannelCount) {
    Decoded d8 = ourflac(stereo16, 1, 1);
    ASSERT_EQ(d8.result, 0);
    EXPECT_EQ(d8.rate, 22050);
    EXPECT_EQ(d8.bytes, 2);
    // Eight-bit output keeps the high byte and moves it to unsigned: a sample of -256 has the high
    // byte -1 and comes out as 127, and 0 comes out as 0x80.
    for (size_t i = 0; i < 10000; i++) ASSERT_EQ(d8.out[i], uint8_t((signal[2 * i] >> 8) + 0x80)) << i;
    // A third output channel beyond the stream's two is silence.
    Decoded d3 = ourflac(stereo16, 2, 3);
    ASSERT_EQ(d3.result, 0);
    for (size_t i = 0; i < 10000; i++) {
        ASSERT_EQ(outsample(d3.out, 3 * i, 2), signal[2 * i]);
        ASSERT_EQ(outsample(d3.out, 3 * i + 1, 2), signal[2 * i + 1]);
        ASSERT_EQ(outsample(d3.out, 3 * i + 2, 2), 0);
    }
    Decoded silent8 = ourflac(stereo16, 1, 3);
    ASSERT_EQ(silent8.result, 0);
    // Byte 2 is the third channel of the first frame. Silence in unsigned 8-bit output is 0x80, so
    // filling the missing channel with 0 would be wrong here.
    EXPECT_EQ(silent8.out[2], 0x80);
}

TEST_F(FlacFixture, ALastFrameLongerThanTheRequestIsCut) {
    // 5000 frames end inside the second 4096-frame block; the guard bytes stay untouched.
    Decoded d = ourflac(stereo16, 2, 1, 5000);
    ASSERT_EQ(d.result, 0);
    for (size_t i = 0; i < 5000; i++) ASSERT_EQ(outsample(d.out, i, 2), signal[2 * i]);
    // A count above the stream's total is lowered to it.
    int rate, bytes, channels;
    ASSERT_EQ(flacopen(stereo16.c_str(), &rate, &bytes, &channels), 10000);
    // The buffer has room for the stream's own 10000 frames and 8 spare samples, not for the 20000
    // asked for. If the count were not lowered, the 77 at index 10000 would be overwritten.
    std::vector<int16_t> out(10000 + 8, 77);
    EXPECT_EQ(flacdecode(out.data(), 20000, 2, 1), 0);
    EXPECT_EQ(out[10000], 77);
}

TEST_F(FlacFixture, MissingOrForeignFilesAreRefused) {
    int rate, bytes, channels;
    EXPECT_EQ(flacopen((dir / "absent.flac").c_str(), &rate, &bytes, &channels), -1);
    EXPECT_STREQ(sounderror(), "no such resource");
    EXPECT_EQ(flacopen((dir / "s16.wav").c_str(), &rate, &bytes, &channels), -1);
    EXPECT_STREQ(sounderror(), "no fLaC signature");
    // A count of 0 only closes the file.
    ASSERT_EQ(flacopen(stereo16.c_str(), &rate, &bytes, &channels), 10000);
    // The failed opens above left a reason behind; a successful open clears it.
    EXPECT_STREQ(sounderror(), "");
    EXPECT_EQ(flacdecode(nullptr, 0, 2, 1), 0);
    // Outputs the decoder does not write.
    for (const auto& [outbytes, outchannels, reason] : {std::tuple{3, 1, "output width is not 1, 2 or 4 bytes"},
                                                        std::tuple{2, 0, "no output channel"}}) {
        ASSERT_EQ(flacopen(stereo16.c_str(), &rate, &bytes, &channels), 10000);
        // The buffer is null although 10 frames are asked for, so the refusal has to come before
        // any sample is written.
        EXPECT_EQ(flacdecode(nullptr, 10, outbytes, outchannels), -1);
        EXPECT_STREQ(sounderror(), reason);
    }
}

TEST_F(FlacFixture, TruncatedAndDamagedStreamsFailWithoutStrayAccess) {
    std::vector<uint8_t> whole = readfile(stereo16);
    std::string cut = dir / "cut.flac";
    // The signature, STREAMINFO (to byte 42), the next metadata block's header, the frames.
    const char* const ended = "stream ends before its last sample";
    // Each length ends inside another part. The signature is 4 bytes and STREAMINFO with its
    // header ends at 42, so 45 leaves 3 of the next header's 4 bytes. Dropping 3 bytes at the end
    // takes the 2-byte frame CRC and one byte of the last subframe, so the loss shows even to a
    // decoder that does not check the CRC.
    const struct {
        size_t keep;
        const char* reason;
    } cuts[] = {{3, "signature is cut off"},
                {20, "STREAMINFO is cut off"},
                {45, "metadata block header is cut off"},
                {whole.size() / 2, ended},
                {whole.size() - 3, ended}};
    for (const auto& [keep, reason] : cuts) {
        writefile(cut, std::vector<uint8_t>(whole.begin(), whole.begin() + long(keep)));
        Decoded d = ourflac(cut, 2, 1);
        // Cuts in the metadata can already fail in flacopen, while cuts in the frames show up when
        // decoding, so either sign of failure will do.
        EXPECT_TRUE(d.count < 0 || d.result == -1) << "kept " << keep;
        EXPECT_STREQ(sounderror(), reason) << "kept " << keep;
    }
    // Damage anywhere after STREAMINFO: the decoder may fail or decode junk, never stray.
    uint32_t state = 1;
    for (int round = 0; round < 200; round++) {
        std::vector<uint8_t> bad = whole;
        // Rounds go through 1 to 8 damaged bytes in turn.
        for (int k = 0; k < 1 + round % 8; k++) {
            state = state * 1103515245u + 12345u;
            // Offsets start at 42, which leaves the signature and STREAMINFO whole, so the damage
            // reaches the later metadata and the frames.
            size_t at = 42 + (state >> 8) % (bad.size() - 42);
            // The mask lies between 1 and 255 and is not 0, so every hit changes its byte.
            bad[at] ^= uint8_t(1 + (state >> 3) % 255);
        }
        writefile(cut, bad);
        Decoded d = ourflac(cut, 2, 1);
        // Both results are allowed because damage can still decode as other samples. Writes beyond
        // the request are caught by the guard bytes in ourflac.
        EXPECT_TRUE(d.result == 0 || d.result == -1);
    }
}

}  // namespace

namespace {

// A one-frame mono 16-bit stream built bit by bit, with one LPC subframe of order 1 over
// four samples; each field can be bent to a reserved or refused value. An LPC subframe of
// a higher order gets warm-up samples of 100 and zero coefficients after the first.
struct HandFrame {
    // bytes() writes the 8-bit size field whatever this code says, so another code would put the
    // fields after it out of step.
    int blockcode = 6;  // block size - 1 in the next 8 bits
    int blocksize = 4;
    int maxblocksize = 4;
    int ratecode = 0;
    int assignment = 0;
    int sizecode = 4;
    int subframetype = 32;  // LPC, order 1
    int precisioncode = 3;  // 4-bit coefficients
    int shift = 1;
    int coefficient = 2;  // with the shift of 1: predict the previous sample
    int method = 0;
    int partitionorder = 0;
    int escapewidth = -1;  // raw residuals of this many bits in an escaped partition
    int sync = 0xFFF8;     // sync code and reserved bit, blocking strategy
    int framenumber = 0;   // the first byte of the coded frame number
    int samplebits = 16;   // STREAMINFO's bits per sample
    int total = -1;        // STREAMINFO's total samples; -1: the block size
    int wasted = 0;        // wasted bits of the subframe

    // Writes the signature, STREAMINFO and one frame from the fields as they stand, without
    // checking that they agree, since the refused variants depend on contradictions between them.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        uint64_t acc = 0;
        int n = 0;
        auto put = [&](uint64_t v, int bits) {
            // Bits go out from the highest to the lowest, and a byte is stored once eight have
            // gathered. A width of 0 writes nothing, which the escaped partition of width 0 relies
            // on.
            for (int i = bits - 1; i >= 0; i--) {
                acc = acc << 1 | (v >> i & 1);
                if (++n == 8) out.push_back(uint8_t(acc)), acc = 0, n = 0;
            }
        };
        for (char c : std::string("fLaC")) put(uint8_t(c), 8);
        put(0x80, 8);  // last block, STREAMINFO
        // STREAMINFO's length in bytes. The fields from here to the loop of 16 bytes add up to 272
        // bits, so a field added or widened has to keep that sum.
        put(34, 24);
        put(uint32_t(maxblocksize), 16);
        put(uint32_t(maxblocksize), 16);
        put(0, 48);
        put(8000, 20);
        put(0, 3);   // one channel
        put(uint32_t(samplebits - 1), 5);
        // The top four bits of the 36-bit total; the low 32 follow, so total must fit in 32 bits.
        put(0, 4);
        put(uint32_t(total < 0 ? blocksize : total), 32);
        for (int i = 0; i < 16; i++) put(0, 8);
        put(uint32_t(sync), 16);
        put(uint32_t(blockcode), 4);
        put(uint32_t(ratecode), 4);
        put(uint32_t(assignment), 4);
        put(uint32_t(sizecode), 3);
        put(0, 1);
        put(uint32_t(framenumber), 8);  // frame number 0 in one byte
        put(uint32_t(blocksize - 1), 8);
        put(0, 8);  // header CRC, not checked
        // The type sits above the wasted-bits flag: LPC order 1 is 32 and gives the byte 0x40. A
        // type of 64 moves into the top bit, which is how the variant with the first bit set is
        // made.
        put(uint32_t(subframetype) << 1 | (wasted > 0), 8);
        if (wasted > 0) put(1, wasted);  // wasted - 1 zeros and a one
        // The low five bits of an LPC type are the order less one, so 32 gives 1 and 36 gives 5.
        // Other types get one warm-up sample, as the decoder is expected to refuse them before
        // reading any.
        const int order = subframetype >= 32 ? (subframetype & 31) + 1 : 1;
        for (int i = 0; i < order; i++) put(100, 16);  // warm-up
        put(uint32_t(precisioncode), 4);
        // The mask keeps the five bits of the signed field, so a shift of -1 is written as 31.
        put(uint32_t(shift) & 31, 5);
        for (int i = 0; i < order; i++) put(i == 0 ? uint32_t(coefficient) & 15 : 0, 4);
        put(uint32_t(method), 2);
        put(uint32_t(partitionorder), 4);
        // Residuals 1, -1, 2: raw, or zigzag 2, 1, 4 with Rice parameter 2.
        if (escapewidth >= 0) {
            // An escaped partition has all ones in place of the Rice parameter, which is 15 in
            // four bits or 31 in the five bits of method 1. The raw width follows.
            put(method == 1 ? 31 : 15, method == 1 ? 5 : 4);
            put(uint32_t(escapewidth), 5);
            // Raw residuals are two's complement cut to the width: -1 is 7 in 3 bits. With width 0
            // the mask is 0 and no bits are written.
            for (int r : {1, -1, 2}) put(uint32_t(r) & ((1u << escapewidth) - 1), escapewidth);
        } else {
            put(2, method == 1 ? 5 : 4);
            // The part above the two parameter bits is written in unary, then a one, then the two
            // low bits. So 2 is 110, 1 is 101 and 4 is 0100.
            for (uint32_t u : {2u, 1u, 4u}) {
                for (uint32_t q = 0; q < (u >> 2); q++) put(0, 1);
                put(1, 1);
                put(u & 3, 2);
            }
        }
        // The frame CRC starts on a byte boundary, so a partly filled byte is padded with zeros
        // first.
        if (n) put(0, 8 - n);
        put(0, 16);  // frame CRC, not checked
        return out;
    }
};

TEST(Flac, HandBuiltFramesAndTheirRefusedVariants) {
    TempDir dir;
    std::string path = dir / "hand.flac";
    auto decode = [&](const HandFrame& f, std::vector<int16_t>& out) {
        writefile(path, f.bytes());
        int rate, bytes, channels;
        int count = flacopen(path.c_str(), &rate, &bytes, &channels);
        // -2 sets a failed open or a wrong count apart from the decoder's own -1. The refused
        // variants below expect -1, so they have to pass flacopen and fail in flacdecode.
        if (count != f.blocksize) return -2;
        // One extra sample after the block shows whether the decoder wrote beyond it.
        out.assign(size_t(count) + 1, 0x7777);
        return flacdecode(out.data(), count, 2, 1);
    };
    std::vector<int16_t> out;
    HandFrame base;
    ASSERT_EQ(decode(base, out), 0);
    // Each prediction is the previous sample, (2 * 100) >> 1 = 100 for the first. The residuals 1,
    // -1 and 2 then give 101, 100 and 102 after the warm-up of 100.
    EXPECT_EQ(out, (std::vector<int16_t>{100, 101, 100, 102, 0x7777}));
    struct Variant {
        int method, escapewidth;
        std::vector<int16_t> want;
    };
    const Variant variants[] = {
        {1, -1, {100, 101, 100, 102, 0x7777}},  // 5-bit Rice parameters
        {0, 3, {100, 101, 100, 102, 0x7777}},   // escaped, raw 3-bit residuals, one negative
        {1, 5, {100, 101, 100, 102, 0x7777}},
        {0, 0, {100, 100, 100, 100, 0x7777}},   // escaped with width 0: all residuals 0
    };
    for (const Variant& v : variants) {
        HandFrame f = base;
        f.method = v.method;
        f.escapewidth = v.escapewidth;
        ASSERT_EQ(decode(f, out), 0) << v.method << " " << v.escapewidth;
        EXPECT_EQ(out, v.want) << v.method << " " << v.escapewidth;
    }

    // Each bent field and the check that refuses it.
    struct Refused {
        const char* what;
        void (*bend)(HandFrame&);
        const char* reason;
    };
    const char* const reservedmethod = "residual coding method is reserved";
    const char* const reservedsize = "sample size code 3 or 7 is reserved";
    // Some bends work through the relation of two fields. Over the block of 4, partition order 2
    // leaves partitions of 1 sample, shorter than LPC order 2, and partition order 3 asks for 8
    // partitions, which do not divide 4. Type 36 is order 5.
    const Refused refused[] = {
        {"negative LPC shift", [](HandFrame& f) { f.shift = -1; }, "LPC shift is negative"},
        {"residual method 2", [](HandFrame& f) { f.method = 2; }, reservedmethod},
        {"residual method 3", [](HandFrame& f) { f.method = 3; }, reservedmethod},
        {"block size code 0", [](HandFrame& f) { f.blockcode = 0; }, "block size code 0 is reserved"},
        {"sample size code 3", [](HandFrame& f) { f.sizecode = 3; }, reservedsize},
        {"sample size code 7", [](HandFrame& f) { f.sizecode = 7; }, reservedsize},
        {"sample rate code 15", [](HandFrame& f) { f.ratecode = 15; }, "sample rate code 15 is invalid"},
        {"channel assignment 11", [](HandFrame& f) { f.assignment = 11; }, "channel assignment is reserved"},
        {"two channels in a mono stream", [](HandFrame& f) { f.assignment = 1; },
         "frame's channel count is not the stream's"},
        {"reserved subframe type", [](HandFrame& f) { f.subframetype = 2; }, "subframe type is reserved"},
        {"subframe header's first bit", [](HandFrame& f) { f.subframetype = 64; },
         "subframe header's first bit is set"},
        {"LPC order above the block size", [](HandFrame& f) { f.subframetype = 36; },
         "LPC order exceeds the block size"},
        {"FIXED order above the block size",
         [](HandFrame& f) { f.subframetype = 8 + 4, f.blocksize = f.maxblocksize = 3; },
         "FIXED order exceeds the block size"},
        {"as many wasted bits as sample bits", [](HandFrame& f) { f.wasted = 16; }, "wasted bits leave no sample bits"},
        {"32-bit samples", [](HandFrame& f) { f.samplebits = 32; }, "samples are wider than 24 bits"},
        {"coefficient precision code 15", [](HandFrame& f) { f.precisioncode = 15; },
         "LPC coefficient precision code 15 is reserved"},
        {"partitions shorter than the order", [](HandFrame& f) { f.subframetype = 33, f.partitionorder = 2; },
         "first partition is shorter than the predictor order"},
        {"partitions that do not divide the block", [](HandFrame& f) { f.partitionorder = 3; },
         "block does not divide into the partitions"},
        {"a block above the stream's maximum", [](HandFrame& f) { f.maxblocksize = 3; },
         "frame's block is larger than the stream's maximum"},
        {"a frame number of 8 bytes", [](HandFrame& f) { f.framenumber = 0xFF; },
         "frame number is not a run of 1 to 7 bytes"},
        {"no sync code", [](HandFrame& f) { f.sync = 0xFFF0; }, "frame does not start with the sync code"},
    };
    for (const Refused& r : refused) {
        // Starting from the good frame each time means that one bend at a time can be the cause of
        // the refusal.
        HandFrame f = base;
        r.bend(f);
        EXPECT_EQ(decode(f, out), -1) << r.what;
        // The reason is compared as well, because a bent frame could also fail at some later check
        // and return the same -1.
        EXPECT_STREQ(sounderror(), r.reason) << r.what;
        EXPECT_EQ(out.back(), 0x7777) << r.what;
    }
}

// The sound cache's FLAC load fails with the decoder's own reason, which sounderror() keeps.
TEST(Flac, TheSoundCacheKeepsTheDecodersReason) {
    TempDir dir;
    HandFrame bent;
    bent.shift = -1;
    HandFrame empty;
    // The frame itself stays intact; STREAMINFO's total alone says that there is nothing to
    // decode.
    empty.total = 0;
    writefile(dir / "bent.flac", bent.bytes());
    writefile(dir / "empty.flac", empty.bytes());
    writefile(dir / "good.flac", HandFrame().bytes());
    EXPECT_EQ(loadsound((dir / "bent.flac").c_str()), nullptr);
    EXPECT_STREQ(sounderror(), "LPC shift is negative");
    EXPECT_EQ(loadsound((dir / "empty.flac").c_str()), nullptr);
    EXPECT_STREQ(sounderror(), "stream holds no samples");
    EXPECT_EQ(loadsound((dir / "absent.flac").c_str()), nullptr);
    EXPECT_STREQ(sounderror(), "no such resource");
    const SoundData* good = loadsound((dir / "good.flac").c_str());
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->length, 4);
    // The good file comes last to show that a successful load clears the reason left by the failed
    // ones.
    EXPECT_STREQ(sounderror(), "");
    freeallsounds();
}

}  // namespace
