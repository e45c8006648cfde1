// End to end: the game run headless with a virtual clock writes its sound stream to a WAV
// file; a crow started by the Enter key shows in the output when the frame started it,
// within the stream's lead of 1/8 second, and a run without the key stays silent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "audiotestutil.h"

namespace {

struct GameRun {
    std::vector<int16_t> samples;  // interleaved stereo
    double onset = -1;             // seconds of the first non-zero sample
    int peak = 0;
};

GameRun rungame(const TempDir& dir, const std::string& script) {
    writefile(dir / "script.txt", std::vector<uint8_t>(script.begin(), script.end()));
    GameRun r;
    std::string command = "cd " + dir.path + " && " + SKORREL_BUILD_DIR +
                          "/skorrel --headless --frames 70 --dt 0.02 --script script.txt --wav out.wav";
    if (!run(command)) return r;
    std::vector<uint8_t> wav = readfile(dir / "out.wav");
    if (wav.size() < 44) return r;
    r.samples.resize((wav.size() - 44) / 2);
    for (size_t i = 0; i < r.samples.size(); i++) r.samples[i] = int16_t(wav[44 + 2 * i] | wav[45 + 2 * i] << 8);
    for (size_t i = 0; i < r.samples.size(); i++) {
        if (r.samples[i] && r.onset < 0) r.onset = double(i / 2) / 44100;
        r.peak = std::max(r.peak, std::abs(int(r.samples[i])));
    }
    return r;
}

TEST(HeadlessSound, EnterStartsTheCrowAtItsFrame) {
    TempDir dir;
    GameRun quiet = rungame(dir, "");
    ASSERT_GT(quiet.samples.size(), size_t(44100 * 2));
    EXPECT_EQ(quiet.peak, 0) << "nothing starts a sound in this flight";
    // Frame 20 is at 0.4 s of the virtual clock.
    GameRun crow = rungame(dir, "20 key 0x1C down\n21 key 0x1C up\n");
    ASSERT_EQ(crow.samples.size(), quiet.samples.size());
    EXPECT_GE(crow.onset, 0.4);
    EXPECT_LE(crow.onset, 0.4 + 0.125 + 0.02 + 0.005);
    EXPECT_GT(crow.peak, 8000);
}

}  // namespace
