// The sound cache: decode once, names folded, growth, failures not kept, freeallsounds;
// FLAC and in-memory sounds through loadsound.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <list>

#include "audio/audio.h"
#include "audiotestutil.h"

namespace {

class SoundCacheTest : public ::testing::Test {
protected:
    TempDir dir;
    std::vector<int32_t> signal = testsignal(5000, 2, 16, 11);
    std::string flac = dir / "crow.flac";

    void SetUp() override {
        mixerinit(44100, 2, 2);
        writefile(dir / "in.wav", wavebytes(signal, 2, 22050, 16, 16));
        ASSERT_TRUE(run("flac -s -f -o " + flac + " " + (dir / "in.wav")));
    }
    void TearDown() override { freeallsounds(); }
};

TEST_F(SoundCacheTest, FlacSoundIsTheLeftChannelAt16Bits) {
    SoundData* s = loadsound(flac.c_str());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->length, 5000);
    EXPECT_EQ(s->rate1024, 22050 * 1024.0f);
    EXPECT_EQ(s->loopstart, SOUND_NOLOOP);
    EXPECT_EQ(s->usecount, 0);
    for (int i = 0; i < 5000; i++) ASSERT_EQ(soundsamples(s)[i], signal[size_t(2 * i)]) << i;
    for (int k = 0; k < SOUND_TAIL; k++) EXPECT_EQ(soundsamples(s)[5000 + k], 0);
}

TEST_F(SoundCacheTest, DecodedOnceAndFoundUnderFoldedNames) {
    SoundData* s = loadsound(flac.c_str());
    ASSERT_TRUE(s);
    std::filesystem::remove(flac);
    EXPECT_EQ(loadsound(flac.c_str()), s);
    std::string upper = flac, backslashed = flac;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return char(std::toupper(c)); });
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    EXPECT_EQ(loadsound(upper.c_str()), s);
    EXPECT_EQ(loadsound(backslashed.c_str()), s);
    startsound(flac.c_str(), 100, 1, nullptr, 0);
    startsound(upper.c_str(), 100, 1, nullptr, 0);
    EXPECT_EQ(numplayingsounds, 2);
    EXPECT_EQ(s->usecount, 2);
    // freeallsounds stops everything and forgets the cache: the file is read again.
    freeallsounds();
    EXPECT_EQ(numplayingsounds, 0);
    EXPECT_EQ(loadsound(flac.c_str()), nullptr);
}

TEST_F(SoundCacheTest, SuffixesChooseTheDecoderIgnoringCase) {
    std::filesystem::copy_file(flac, dir / "LOUD.FLAC");
    SoundData* s = loadsound((dir / "LOUD.FLAC").c_str());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->length, 5000);
    // A WAVE file under a name without a known suffix.
    SoundData* w = loadsound((dir / "in.wav").c_str());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->length, 5000);
    EXPECT_EQ(soundsamples(w)[10], int16_t((signal[20] >> 1) + (signal[21] >> 1)));
    // A FLAC file named .voc is not a Creative Voice file.
    std::filesystem::copy_file(flac, dir / "x.VOC");
    EXPECT_EQ(loadsound((dir / "x.VOC").c_str()), nullptr);
}

TEST_F(SoundCacheTest, FailedLoadsAreNotKept) {
    std::string late = dir / "late.flac";
    EXPECT_EQ(loadsound(late.c_str()), nullptr);
    startsound(late.c_str(), 100, 1, nullptr, 0);
    EXPECT_EQ(numplayingsounds, 0);
    std::filesystem::copy_file(flac, late);
    EXPECT_NE(loadsound(late.c_str()), nullptr);
    // A damaged stream: no sound, and its memory is given back (the leak checker sees it).
    std::vector<uint8_t> bytes = readfile(flac);
    for (size_t i = bytes.size() / 2; i < bytes.size(); i++) bytes[i] = 0;
    writefile(dir / "bad.flac", bytes);
    EXPECT_EQ(loadsound((dir / "bad.flac").c_str()), nullptr);
}

TEST_F(SoundCacheTest, InMemoryImagesCarryTheWholeAddressAndTheCacheGrows) {
    std::list<std::vector<uint8_t>> images;
    std::vector<SoundData*> sounds;
    for (int k = 0; k < 600; k++) {
        images.push_back(waveimage(std::vector<int16_t>(10, int16_t(k)), 8000));
        startsound(reinterpret_cast<const char*>(images.back().data()), 100, 1, nullptr, SOUND_NUMBERNAME);
        ASSERT_EQ(numplayingsounds, std::min(k + 1, 256));
    }
    ASSERT_GT(reinterpret_cast<uintptr_t>(images.front().data()), uintptr_t(0xFFFFFFFF))
        << "this check needs heap addresses above 4 GiB";
    int k = 0;
    for (const auto& image : images) {
        char name[18] = {'<'};
        auto address = reinterpret_cast<uintptr_t>(image.data());
        for (int i = 0; i < 16; i++) name[1 + i] = char(0x40 + (address >> (60 - 4 * i) & 15));
        SoundData* s = loadsound(name);
        ASSERT_TRUE(s);
        EXPECT_EQ(soundsamples(s)[0], k++);
    }
    EXPECT_EQ(loadsound("<ABC"), nullptr) << "a short image name";
    EXPECT_STREQ(sounderror(), "image name is shorter than 16 digits");
}

// An image ends where its RIFF header says: a data chunk that claims more gives only the
// samples inside the image.
TEST_F(SoundCacheTest, InMemoryImagesEndWhereTheirRiffHeaderSays) {
    std::vector<uint8_t> image = riffwave({chunk("fmt ", fmtpayload(1, 1, 8000, 16)), chunk("data", pcm16({1, 2, 3}))});
    image[image.size() - 6 - 4] = 6 + 8;  // the data chunk's size: four samples more
    image.insert(image.end(), 8, 0x77);   // bytes past the image
    startsound(reinterpret_cast<const char*>(image.data()), 100, 1, nullptr, SOUND_NUMBERNAME);
    ASSERT_EQ(numplayingsounds, 1);
    EXPECT_EQ(playingsounds[0].sound->length, 3);
}

TEST_F(SoundCacheTest, SoundWithoutSamplesDoesNotPlay) {
    std::vector<uint8_t> image = riffwave({chunk("fmt ", fmtpayload(1, 1, 8000, 16)), chunk("data", {1})});
    startsound(reinterpret_cast<const char*>(image.data()), 100, 1, nullptr, SOUND_NUMBERNAME);
    EXPECT_EQ(numplayingsounds, 0);
}

}  // namespace

namespace {

TEST(ToolSound, WritesTheCachesViewAsWave) {
    TempDir dir;
    std::vector<int32_t> signal = testsignal(3000, 2, 16, 4);
    writefile(dir / "in.wav", wavebytes(signal, 2, 32000, 16, 16));
    ASSERT_TRUE(run("flac -s -f -o " + (dir / "in.flac") + " " + (dir / "in.wav")));
    const std::string tool = std::string(SKORREL_BUILD_DIR) + "/skorrel-tool sound ";
    ASSERT_TRUE(run(tool + (dir / "in.flac") + " " + (dir / "out.wav")));
    // sox reads it back as 32000 Hz mono 16-bit holding the left channel.
    ASSERT_TRUE(run("sox " + (dir / "out.wav") + " -t raw -e signed -b 16 -c 1 -r 32000 " + (dir / "out.raw")));
    std::vector<uint8_t> raw = readfile(dir / "out.raw");
    ASSERT_EQ(raw.size(), 6000u);
    for (size_t i = 0; i < 3000; i++) ASSERT_EQ(int16_t(raw[2 * i] | raw[2 * i + 1] << 8), signal[2 * i]) << i;
    EXPECT_FALSE(run(tool + (dir / "absent.flac") + " " + (dir / "x.wav")));
    EXPECT_FALSE(run(tool + (dir / "in.flac")));
}

}  // namespace
