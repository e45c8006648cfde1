// End to end: the game run headless with a virtual clock writes its sound stream to a WAV
// file. A crow started by the Enter key shows in the output when the frame started it,
// within the stream's lead of 1/8 second; passing the first gate plays the buzz, sample
// for sample as the mixer makes an unplaced sound at the output rate; before that the
// flight is silent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "audio/audio.h"
#include "audiotestutil.h"
#include "resource/resource.h"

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
                          "/skorrel --headless --frames 180 --dt 0.02 --script script.txt --wav out.wav";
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

// The frame at which the sound's samples, through the filter at fraction 0 and full gain,
// stand alone in both channels of the output; -1 if they do not.
long findsound(const std::vector<int16_t>& out, const SoundData* s, long from, long to) {
    auto frame = [&](long k) {  // output frame k of the sound: the filter reads s[k .. k + 3]
        int32_t sum = soundsamples(s)[k + 1] * cubictable[0][1];
        return int16_t(((sum >> 16) * 32767) >> 15);
    };
    long frames = long(out.size() / 2);
    for (long start = std::max(from, 0L); start < to && start + s->length <= frames; start++) {
        long k = 0;
        while (k < s->length && out[size_t(2 * (start + k))] == frame(k) && out[size_t(2 * (start + k) + 1)] == frame(k)) k++;
        if (k == s->length) return start;
    }
    return -1;
}

TEST(HeadlessSound, EnterStartsTheCrowAtItsFrameAndTheFirstGateBuzzes) {
    TempDir dir;
    GameRun quiet = rungame(dir, "");
    ASSERT_GT(quiet.samples.size(), size_t(44100 * 2 * 3));
    ASSERT_GT(quiet.onset, 1.0) << "nothing starts a sound early in this flight";

    mixerinit(44100, 2, 2);
    ASSERT_EQ(mountarchive((std::string(SKORREL_BUILD_DIR) + "/skorrel.zip").c_str()), 0);
    const SoundData* buzz = loadsound("|szszsz.flac");
    ASSERT_TRUE(buzz);
    long onset = long(quiet.onset * 44100);
    long start = findsound(quiet.samples, buzz, onset - 4410, onset + 1);
    EXPECT_GE(start, 0) << "the gate's buzz, alone and whole, near " << quiet.onset << " s";
    freeallsounds();
    unmountall();

    // Frame 20 is at 0.4 s of the virtual clock.
    GameRun crow = rungame(dir, "20 key 0x1C down\n21 key 0x1C up\n");
    ASSERT_EQ(crow.samples.size(), quiet.samples.size());
    EXPECT_GE(crow.onset, 0.4);
    EXPECT_LE(crow.onset, 0.4 + 0.125 + 0.02 + 0.005);
    EXPECT_GT(crow.peak, 8000);
}

}  // namespace
