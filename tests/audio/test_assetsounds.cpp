// Our FLAC encoder and the game's four sounds: the reference tools accept the streams and
// decode them to the samples that went in, and so does our decoder.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/audio.h"
#include "audiotestutil.h"
#include "flacencoder.h"
#include "assets.h"
#include "resource/resource.h"

namespace {

// flac -t accepts the file, and flac -d, libFLAC and flacdecode all give want back.
void expectroundtrip(const std::vector<uint8_t>& encoded, const std::vector<int32_t>& want, int channels,
                     int bits, const std::string& name) {
    SCOPED_TRACE(name);
    TempDir dir;
    std::string path = dir / "t.flac";
    writefile(path, encoded);
    ASSERT_TRUE(run("flac -s -t -w " + path)) << "with warnings as errors: the MD5 is checked too";
    ReferenceFlac ref = referenceflac(path);
    ASSERT_TRUE(ref.ok);
    ASSERT_EQ(ref.channels, channels);
    ASSERT_EQ(ref.bits, bits);
    size_t frames = want.size() / size_t(channels);
    ASSERT_EQ(ref.total, frames);
    for (size_t i = 0; i < frames; i++) {
        for (int c = 0; c < channels; c++) ASSERT_EQ(ref.samples[size_t(c)][i], want[i * size_t(channels) + size_t(c)]);
    }
    if (bits == 16) {
        ASSERT_TRUE(run("flac -s -d -f --force-raw-format --endian=little --sign=signed -o " + (dir / "t.raw") + " " + path));
        std::vector<uint8_t> raw = readfile(dir / "t.raw");
        ASSERT_EQ(raw.size(), want.size() * 2);
        for (size_t i = 0; i < want.size(); i++) ASSERT_EQ(int16_t(raw[2 * i] | raw[2 * i + 1] << 8), want[i]);
    }
    int rate, bytes, ch;
    ASSERT_EQ(flacopen(path.c_str(), &rate, &bytes, &ch), int(frames));
    std::vector<int32_t> ours(want.size());
    ASSERT_EQ(flacdecode(ours.data(), int(frames), 4, channels), 0);
    int shift = 32 - 8 * ((bits + 7) / 8);
    for (size_t i = 0; i < want.size(); i++) ASSERT_EQ(ours[i], int32_t(uint32_t(want[i]) << shift)) << i;
}

TEST(FlacEncoder, ReferenceToolsAcceptWhatItWrites) {
    struct Case {
        size_t frames;
        int channels, bits;
        const char* what;
    };
    const Case cases[] = {
        {20000, 1, 16, "mono 16"}, {9000, 2, 16, "stereo 16"}, {4096, 1, 8, "8 bits, one whole block"},
        {5000, 2, 12, "12 bits"}, {7000, 1, 20, "20 bits"}, {6000, 2, 24, "24 bits"}, {3, 1, 16, "three frames"},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> s = testsignal(c.frames, c.channels, c.bits, 5);
        expectroundtrip(flacencode(s, c.channels, c.bits, 44100), s, c.channels, c.bits, c.what);
    }
    // Silence in parts (CONSTANT), full-scale noise (VERBATIM wins) and extremes.
    std::vector<int32_t> mixed(12000, 0);
    uint32_t state = 3;
    for (size_t i = 4096; i < 8192; i++) mixed[i] = int16_t((state = state * 69069 + 1) >> 16);
    for (size_t i = 8192; i < 12000; i++) mixed[i] = i % 2 ? 32767 : -32768;
    expectroundtrip(flacencode(mixed, 1, 16, 22050), mixed, 1, 16, "constant, noise, extremes");
}

TEST(GameSounds, AreShortMono16BitFlacThatDecodeToTheirSamples) {
    std::vector<AssetMember> members;
    assetsounds(members);
    std::vector<std::string> names;
    for (const AssetMember& m : members) names.push_back(m.name);
    EXPECT_EQ(names, (std::vector<std::string>{"crow.flac", "weapon.flac", "pickup.flac", "szszsz.flac"}));
    TempDir dir;
    for (const AssetMember& m : members) {
        SCOPED_TRACE(m.name);
        std::string path = dir / m.name;
        writefile(path, m.data);
        ASSERT_TRUE(run("flac -s -t -w " + path)) << "with warnings as errors: the MD5 is checked too";
        ReferenceFlac ref = referenceflac(path);
        ASSERT_TRUE(ref.ok);
        EXPECT_EQ(ref.channels, 1);
        EXPECT_EQ(ref.bits, 16);
        EXPECT_EQ(ref.rate, 44100);
        EXPECT_GT(ref.total, 4410u);
        EXPECT_LT(ref.total, 44100u);
        // Audible, not clipped flat, and silent at neither end by accident of a bad scale.
        double energy = 0;
        int peak = 0;
        for (int32_t v : ref.samples[0]) {
            energy += double(v) * v;
            peak = std::max(peak, std::abs(v));
        }
        EXPECT_GT(std::sqrt(energy / double(ref.total)), 1500);
        EXPECT_GT(peak, 10000);
        // The sound cache decodes it to the same samples.
        SoundData* s = loadsound(path.c_str());
        ASSERT_TRUE(s);
        ASSERT_EQ(uint64_t(s->length), ref.total);
        for (size_t i = 0; i < ref.total; i++) ASSERT_EQ(soundsamples(s)[i], ref.samples[0][i]) << i;
    }
    freeallsounds();
}

}  // namespace

namespace {

// The built archive holds the sounds deflated; the cache reads them through the archive.
TEST(GameSounds, LoadFromTheBuiltArchive) {
    std::vector<AssetMember> members;
    assetsounds(members);
    ASSERT_EQ(mountarchive((std::string(SKORREL_BUILD_DIR) + "/skorrel.zip").c_str()), 0);
    TempDir dir;
    for (const AssetMember& m : members) {
        SCOPED_TRACE(m.name);
        writefile(dir / m.name, m.data);
        ReferenceFlac ref = referenceflac(dir / m.name);
        SoundData* s = loadsound(("|" + m.name).c_str());  // archive members only
        ASSERT_TRUE(s);
        ASSERT_EQ(uint64_t(s->length), ref.total);
        for (size_t i = 0; i < ref.total; i++) ASSERT_EQ(soundsamples(s)[i], ref.samples[0][i]) << i;
    }
    freeallsounds();
    unmountall();
}

}  // namespace
