// The mixer: its filter tables, placement, travel delays and Doppler, loops, stopping,
// piecing of large requests and saturation. Sounds come from WAVE images in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <tuple>
#include <list>

#include "audio/audio.h"
#include "audiotestutil.h"

namespace {

// Fixture that gives each test the same output format and listener, plays samples from WAVE images
// in memory, and exposes the mixer's records for inspection between mixes.
class Mixer : public ::testing::Test {
protected:
    std::list<std::vector<uint8_t>> images;  // must outlive the cache entries

    // Repeated for each test because the mixer's state is global: the last fixture test switches
    // the output to 22050 Hz mono and would otherwise change the delays and steps of whatever runs
    // after it.
    void SetUp() override {
        mixerinit(44100, 2, 2);
        // Forward +z, up +y: the ear axis is +x with length 1.
        setlistener(0, 0, 0, 0, 0, 1, 0, 1, 0);
    }
    void TearDown() override { freeallsounds(); }

    // Starts a mono 16-bit sound given by its samples; returns its playing record.
    PlayingSound* start(const std::vector<int16_t>& samples, const float* pos = nullptr, int flags = 0,
                        float freq = 1, int volume = 100, int rate = 44100, int64_t loopstart = -1) {
        // Each call adds a new image, so sounds started here have distinct names even when their
        // samples are equal. The address of the image serves as the name under SOUND_NUMBERNAME.
        images.push_back(waveimage(samples, rate, loopstart));
        int before = numplayingsounds;
        startsound(reinterpret_cast<const char*>(images.back().data()), volume, freq, pos,
                   flags | SOUND_NUMBERNAME);
        // Null means that no record was added. The pointer refers to a slot of the table and not
        // to the sound itself, so use it only until some record is removed, which can put another
        // sound in that slot.
        return numplayingsounds > before ? &playingsounds[numplayingsounds - 1] : nullptr;
    }

    static std::vector<int16_t> mix(int frames) {
        // The non-zero fill makes any sample the mixer leaves unwritten show up in tests that
        // expect silence. A frame is two 16-bit samples, hence 4 bytes.
        std::vector<int16_t> out(size_t(frames) * 2, 0x5A5A);
        mixsounds(out.data(), frames * 4);
        return out;
    }
};

TEST_F(Mixer, TablesHaveTheirCheckValues) {
    using Row = std::array<int16_t, 4>;
    // Copied into std::array because C array rows do not compare by value.
    auto row = [](const FilterTable& t, int r) { return Row{t[r][0], t[r][1], t[r][2], t[r][3]}; };
    EXPECT_EQ(row(cubictable, 0), (Row{0, 32757, 0, 0}));
    // A row stands for 1/32 of a sample, so row 8 is a quarter and row 16 a half, where the
    // weights are symmetric. The four weights here add up to 32756, just under 32768.
    EXPECT_EQ(row(cubictable, 8), (Row{-1791, 26870, 8956, -1279}));
    EXPECT_EQ(row(cubictable, 16), (Row{-2047, 18425, 18425, -2047}));
    EXPECT_EQ(row(lowpasstable, 0), (Row{7759, 17237, 7759, 0}));
    EXPECT_EQ(row(lowpasstable, 16), (Row{1987, 14391, 14391, 1987}));
}

TEST_F(Mixer, NothingPlayingGivesZeroBytes) {
    // 10000 frames are more than one piece of 8192, so the silence of a second, shorter piece is
    // covered too.
    for (int16_t v : mix(10000)) ASSERT_EQ(v, 0);
}

TEST_F(Mixer, PlacementGains) {
    const int32_t g = 0x7FFF0000;
    const float at[3] = {0, 0, 0}, near[3] = {0, 0, 20}, right64[3] = {64, 0, 0}, left64[3] = {-64, 0, 0};
    Placement p = placesound(at, g, 1024);
    EXPECT_EQ(p.gainl, g);
    EXPECT_EQ(p.gainr, g);
    EXPECT_EQ(p.delayl, 0);
    EXPECT_EQ(p.delayr, 0);
    // At 20 units the source is inside the radius of 32, where distance neither weakens nor delays
    // it; being straight ahead, it also favours neither ear.
    p = placesound(near, g, 1024);
    EXPECT_EQ(p.gainl, g);
    EXPECT_EQ(p.gainr, g);
    // Half from distance, half again on the far ear; the far ear also hears it later:
    // (64 - 32 +- 4) units x 16 / 65536 s at 44100 frames of 1024.
    p = placesound(right64, g, 1024);
    EXPECT_EQ(p.gainl, g / 4);
    EXPECT_EQ(p.gainr, g / 2);
    // 45158400 is 1024 x 44100, the position units read per second. The left delay comes to 396900
    // units or about 388 frames, the right one to 308700 or about 301.
    EXPECT_EQ(p.delayl, 576 * 45158400LL >> 16);
    EXPECT_EQ(p.delayr, 448 * 45158400LL >> 16);
    p = placesound(left64, g, 1024);
    EXPECT_EQ(p.gainl, g / 2);
    EXPECT_EQ(p.gainr, g / 4);
    EXPECT_LT(p.delayl, p.delayr);
}

TEST_F(Mixer, ListenerEarAxisIsUpCrossForwardOverUpLength) {
    // With up (0, 2, 0) and forward (0, 0, 1.25) the cross product is (2.5, 0, 0); divided by the
    // length of up, 2, it leaves 1.25. The length of forward stays in the axis, that of up does
    // not.
    setlistener(1, 2, 3, 0, 0, 1.25f, 0, 2, 0);
    EXPECT_FLOAT_EQ(listenerpos[2], 3);
    EXPECT_FLOAT_EQ(listenerright[0], 1.25f);
    EXPECT_FLOAT_EQ(listenerright[1], 0);
    EXPECT_FLOAT_EQ(listenerright[2], 0);
}

TEST_F(Mixer, StartValuesOfARecord) {
    const float pos[3] = {0, 0, 100};
    std::vector<int16_t> tone(1000, 1000);
    PlayingSound* a = start(tone, nullptr, SOUND_POSITIONED | SOUND_FOLLOW | SOUND_LOOP, 1, 100);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->volume, 0x7FFF0000);
    EXPECT_EQ(a->flags, SOUND_NUMBERNAME) << "no position: not placed; no loop point: no loop";
    EXPECT_EQ(a->filter, &cubictable);
    // Only SOUND_FOLLOW is passed, yet the record must come out positioned as well. The negative
    // start positions are the travel delay: the ears have to count up to 0 before the first sample
    // is due.
    PlayingSound* b = start(tone, pos, SOUND_FOLLOW | SOUND_LOWPASS, 2, 50);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->volume, 16384 << 16);
    EXPECT_EQ(b->flags & (SOUND_POSITIONED | SOUND_FOLLOW), SOUND_POSITIONED | SOUND_FOLLOW);
    EXPECT_EQ(b->filter, &lowpasstable);
    EXPECT_EQ(b->follow, pos);
    EXPECT_LT(b->posl, 0);
    EXPECT_EQ(b->posl, b->posr);
    EXPECT_NEAR(b->step, 2048, 1);
}

TEST_F(Mixer, DistantSoundIsSilentUntilItsDelayHasPassed) {
    const float pos[3] = {0, 0, 1000};
    for (int loop : {0, int(SOUND_LOOP)}) {
        SCOPED_TRACE(loop ? "looping" : "once");
        PlayingSound* ps = start(std::vector<int16_t>(3000, 20000), pos, SOUND_POSITIONED | loop, 1, 100, 44100, 0);
        ASSERT_TRUE(ps);
        // Rounded up to the first frame whose position is not negative. At 1000 units the delay is
        // 968 x 16 x 45158400 / 65536 = 10672200 units, which at 1024 per frame gives 10423
        // frames.
        int64_t delayframes = (-int64_t(ps->posl) + ps->step - 1) / ps->step;
        std::vector<int16_t> out = mix(16384);
        ASSERT_GT(delayframes, 10000);
        for (int64_t f = 0; f < delayframes; f++) ASSERT_EQ(out[size_t(2 * f)], 0) << f;
        // Two frames after the start, left and then right, so that the filter window is well
        // inside the constant samples.
        EXPECT_NE(out[size_t(2 * delayframes + 4)], 0);
        EXPECT_NE(out[size_t(2 * delayframes + 5)], 0);
        // Past the sound's 3000 samples only the loop goes on.
        EXPECT_EQ(out[size_t(2 * (delayframes + 3100))] != 0, bool(loop));
        freeallsounds();
    }
}

TEST_F(Mixer, ApproachingSourcePlaysHigherAndReceedingLower) {
    for (float speed : {-200.0f, 200.0f}) {
        float pos[3] = {0, 0, 3000};
        PlayingSound* ps = start(std::vector<int16_t>(300000, 1000), pos, SOUND_FOLLOW);
        ASSERT_TRUE(ps);
        int32_t step = ps->step;
        // One piece with the source at rest, so that the pieces below start from settled ear
        // positions.
        mix(8192);
        for (int piece = 0; piece < 3; piece++) {
            // 200 units change the delay by 200 x 16 x 45158400 / 65536 = 2205000 position units.
            // Spread over 8192 frames that is about 269 per frame, so a step of 1024 becomes
            // roughly 1293 when approaching and 755 when receding.
            pos[2] += speed;
            int32_t l = ps->posl, r = ps->posr;
            mix(8192);
            if (speed < 0) {
                EXPECT_GT(ps->posl - l, step * 8192);
                EXPECT_GT(ps->posr - r, step * 8192);
            } else {
                EXPECT_LT(ps->posl - l, step * 8192);
                EXPECT_LT(ps->posr - r, step * 8192);
            }
        }
        // Must come before pos goes out of scope, since the record still points to it.
        freeallsounds();
    }
}

TEST_F(Mixer, SoundIsRemovedAfterThePieceInWhichBothEarsPassItsEnd) {
    mixerinit(44100, 2, 2);
    PlayingSound* ps = start(std::vector<int16_t>(8000, 5000));
    ASSERT_TRUE(ps);
    int32_t step = ps->step;
    EXPECT_EQ(step, 1024) << "a sound at the mixing rate reads one sample per frame";
    // Division rounded up. Here it gives exactly 8000, so after 7999 frames the position is one
    // sample short of the end and the single frame mixed below completes it.
    int frames = int((8000 * 1024 + step - 1) / step);  // frames until the position reaches the end
    std::vector<int16_t> out(size_t(frames - 1) * 2);
    mixsounds(out.data(), (frames - 1) * 4);
    EXPECT_EQ(numplayingsounds, 1);
    mix(1);
    EXPECT_EQ(numplayingsounds, 0);
    EXPECT_EQ(loadsound(reinterpret_cast<const char*>(images.back().data())), nullptr)
        << "a plain name that is not a file";
}

TEST_F(Mixer, StopAllFadesOverOnePieceAndRemovesEverything) {
    const float pos[3] = {0, 0, 10};
    start(std::vector<int16_t>(100000, 8000));
    start(std::vector<int16_t>(100000, 8000), pos, SOUND_FOLLOW);
    start(std::vector<int16_t>(100000, 8000), nullptr, 0, 1, 100, 44100, 0);
    ASSERT_EQ(numplayingsounds, 3);
    mix(1000);
    // A null key addresses all sounds, whether placed or not. Each record's follow then becomes
    // -1, which no real position matches.
    changesound(nullptr, SOUND_STOP);
    for (int k = 0; k < 3; k++) EXPECT_EQ(playingsounds[k].follow, reinterpret_cast<const float*>(-1));
    // The fade lasts as long as the piece, so this request has to fit into one: at 4096 frames it
    // does, and the gain falls by 1/4096 of its value per frame.
    std::vector<int16_t> out = mix(4096);
    EXPECT_EQ(numplayingsounds, 0);
    // One sound of 8000 comes out at about 3997, because the filter halves the level. Two would
    // stay below 8000, so the check holds only if all three still sound at the first frame.
    EXPECT_GT(out[0], 8000);
    for (size_t f = 1; f < 4096; f++) ASSERT_LE(out[2 * f], out[2 * f - 2]) << f;
    EXPECT_LT(out[2 * 4095], 20);
    for (int16_t v : mix(100)) ASSERT_EQ(v, 0);
}

TEST_F(Mixer, ChangesoundRedirectsAndSwitchesFilters) {
    float a[3] = {0, 0, 50}, b[3] = {0, 0, 60};
    PlayingSound* ps = start(std::vector<int16_t>(100000, 100), a, SOUND_FOLLOW);
    ASSERT_TRUE(ps);
    // The key is the address of the followed position, so b matches nothing while the sound
    // follows a.
    changesound(b, SOUND_SETLOWPASS);
    EXPECT_EQ(ps->filter, &cubictable) << "not its key";
    changesound(a, SOUND_SETLOWPASS);
    EXPECT_EQ(ps->filter, &lowpasstable);
    EXPECT_TRUE(ps->flags & SOUND_LOWPASS);
    changesound(a, SOUND_SETCUBIC);
    EXPECT_EQ(ps->filter, &cubictable);
    // The second argument does double duty: a command constant, or the address of the new position
    // to follow.
    changesound(a, reinterpret_cast<intptr_t>(b));
    EXPECT_EQ(ps->follow, b);
    EXPECT_TRUE(ps->flags & SOUND_FOLLOW);
    b[0] = 77;
    // Positions are read when a piece is mixed, not when they change, so the new x reaches the
    // record only here.
    mix(16);
    EXPECT_EQ(ps->x, 77);
    // Zero detaches the sound: it keeps its placement but no longer reads b.
    changesound(b, 0);
    EXPECT_FALSE(ps->flags & SOUND_FOLLOW);
    b[0] = 99;
    mix(16);
    EXPECT_EQ(ps->x, 77) << "stays where it was last placed";
}

// The output of one frame with gain 32767 and fraction row r over samples x[0..3].
int16_t filtered(const FilterTable& w, int r, const int16_t* x) {
    // The window begins at the current sample but row 0 puts its weight on x[1]. For x[1] = 8000
    // that gives 8000 x 32757 >> 16 = 3998 and after the gain 3997, about half the input.
    int32_t sum = x[0] * w[r][0] + x[1] * w[r][1] + x[2] * w[r][2] + x[3] * w[r][3];
    return int16_t(((sum >> 16) * 32767) >> 15);
}

TEST_F(Mixer, LoopWrapsWithTheFilterWindowReadingTheLoopStart) {
    std::vector<int16_t> s(1000);
    // A ramp with a drop at sample 700. It ends at -20 while the loop begins at 3000, so a window
    // that read zeros or the wrong samples across the seam would give a different output.
    for (size_t i = 0; i < s.size(); i++) s[i] = int16_t(3000 + 20 * int(i % 700) - int(i / 700) * 9000);
    // Half speed: fractions 0 and 1/2, so all four taps take part.
    PlayingSound* ps = start(s, nullptr, SOUND_LOOP, 0.5f, 100, 44100, 0);
    ASSERT_TRUE(ps);
    ASSERT_EQ(ps->flags & SOUND_LOOP, SOUND_LOOP);
    int32_t step = ps->step;
    std::vector<int16_t> out = mix(8192);
    std::vector<int16_t> looped(s);
    // The window starting at the last sample reaches three samples beyond it, which in a loop are
    // the first ones again.
    looped.insert(looped.end(), s.begin(), s.begin() + 4);
    for (int f = 0; f < 8192; f++) {
        // At a step of 512 the 8192 frames cover 4096 samples, so the position wraps four times
        // within one piece.
        int64_t p = int64_t(f) * step % (1000 * 1024);
        int16_t want = filtered(cubictable, int(p & 1023) >> 5, &looped[size_t(p >> 10)]);
        ASSERT_EQ(out[size_t(2 * f)], want) << f;
        ASSERT_EQ(out[size_t(2 * f + 1)], want) << f;
    }
    const SoundData* sound = ps->sound;
    // The mixer borrows the tail for the loop's first samples while it mixes. It must be zero
    // again afterwards, because the sound data are shared and a playing without loop runs out into
    // that tail.
    for (int i = 0; i < SOUND_TAIL; i++) EXPECT_EQ(soundsamples(sound)[1000 + i], 0) << "tail restored";
    EXPECT_LT(ps->posl, 1000 * 1024);
    EXPECT_EQ(numplayingsounds, 1) << "a loop never ends by itself";
}

TEST_F(Mixer, ALoopGoesBackOnlyWhenBothEarsArePastItsEnd) {
    // A source standing on the left: the left ear hears it 8 units of travel sooner.
    const float pos[3] = {-300, 0, 0};
    PlayingSound* ps = start(std::vector<int16_t>(2000, 100), pos, SOUND_POSITIONED | SOUND_LOOP, 1, 100, 44100, 0);
    ASSERT_TRUE(ps);
    const int32_t end = 2000 * 1024, delayl = -ps->posl, delayr = -ps->posr;
    ASSERT_EQ(ps->step, 1024);
    // The delays are 2910600 units on the left and 2998800 on the right, 86 frames apart. The
    // result, 4843 frames, falls between the moments at which the two ears reach the end.
    int frames = (end + delayl + 1023) / 1024;  // the left ear just past the end, the right not yet
    ASSERT_LT(frames * 1024, end + delayr);
    mix(frames);
    EXPECT_EQ(ps->posl, frames * 1024 - delayl);
    EXPECT_EQ(ps->posr, frames * 1024 - delayr);
    mix(1000);
    // Both ears go back by the same length, which keeps their distance and so the difference in
    // travel time.
    EXPECT_EQ(ps->posl, (frames + 1000) * 1024 - delayl - end);
    EXPECT_EQ(ps->posr, (frames + 1000) * 1024 - delayr - end);
}

TEST_F(Mixer, LoopStartOutsideTheSoundMeansNoLoop) {
    // The valid loop starts of 500 samples are 0 to 499, so 500 is the first one refused.
    PlayingSound* ps = start(std::vector<int16_t>(500, 1), nullptr, SOUND_LOOP, 1, 100, 44100, 500);
    ASSERT_TRUE(ps);
    EXPECT_EQ(ps->sound->loopstart, SOUND_NOLOOP);
    EXPECT_EQ(ps->flags & SOUND_LOOP, 0);
}

TEST_F(Mixer, ALargeRequestIsMixedInPiecesOf8192Frames) {
    // A moving source is placed once per piece, so the piecing shows in the output: one
    // request of 65532 bytes must equal requests of 32768 and 32764 bytes.
    std::vector<int16_t> noise(200000);
    uint32_t state = 9;
    for (int16_t& v : noise) v = int16_t((state = state * 69069 + 1) >> 16);
    float pos[3] = {10, 0, 300};
    std::vector<int16_t> whole(65532 / 2), parts(65532 / 2), thirds(65532 / 2);
    start(noise, pos, SOUND_FOLLOW);
    // Moved after the start, so the first piece has to glide from the old delay to the new one.
    // Its step depends on how many frames the glide is spread over.
    pos[2] = 200;
    mixsounds(whole.data(), 65532);
    freeallsounds();
    pos[2] = 300;
    start(noise, pos, SOUND_FOLLOW);
    pos[2] = 200;
    mixsounds(parts.data(), 32768);
    mixsounds(parts.data() + 32768 / 2, 32764);
    freeallsounds();
    pos[2] = 300;
    start(noise, pos, SOUND_FOLLOW);
    pos[2] = 200;
    // 21844 bytes are 5461 frames, so the same total is cut at other places and the glide ends
    // sooner. This shows that the equality of the other two is not trivial.
    for (int k = 0; k < 3; k++) mixsounds(thirds.data() + k * 21844 / 2, 21844);
    EXPECT_EQ(whole, parts);
    EXPECT_NE(whole, thirds);
}

TEST_F(Mixer, SumsSaturate) {
    // Each sound arrives at about 16377, so two would add up to 32754 and still fit. The third is
    // what pushes the sum over the limit, and likewise below -32768 for the negative samples.
    for (int k = 0; k < 3; k++) start(std::vector<int16_t>(20000, 32767));
    std::vector<int16_t> out = mix(1000);
    EXPECT_EQ(out[200], 32767);
    freeallsounds();
    for (int k = 0; k < 3; k++) start(std::vector<int16_t>(20000, -32768));
    out = mix(1000);
    EXPECT_EQ(out[201], -32768);
}

TEST_F(Mixer, TheTableHoldsAtMost256Sounds) {
    std::vector<int16_t> s(50000, 10);
    images.push_back(waveimage(s, 44100));
    const char* name = reinterpret_cast<const char*>(images.back().data());
    // One name for all, so they share a single cached sound; its use count must not include the
    // refused 257th start.
    for (int k = 0; k < 257; k++) startsound(name, 100, 1, nullptr, SOUND_NUMBERNAME);
    EXPECT_EQ(numplayingsounds, 256);
    EXPECT_EQ(playingsounds[0].sound->usecount, 256);
    mix(100);
    EXPECT_EQ(numplayingsounds, 256);
}

TEST_F(Mixer, OtherOutputFormatsGetOnlyTheSilenceFill) {
    start(std::vector<int16_t>(50000, 10000));
    mixerinit(22050, 1, 1);
    std::vector<uint8_t> out(40000, 0);
    mixsounds(out.data(), int(out.size()));
    // 0x80 is the midpoint of unsigned 8-bit samples, thus silence, even though a sound is
    // playing.
    for (uint8_t v : out) ASSERT_EQ(v, 0x80);
}

}  // namespace

namespace {

// A plain transcription of the mixer's arithmetic, run beside the real one on copies of
// its records: every output sample and every record field must agree.
struct ReferenceVoice {
    // A copy by value, but its follow and filter pointers are shared, so both mixers read the same
    // source positions.
    PlayingSound rec;
    // Owned rather than shared, because mixing a loop overwrites the tail.
    std::vector<int16_t> samples;  // length + 4, with the zero tail
    int32_t length, loopstart;
};

struct ReferenceMixer {
    std::vector<ReferenceVoice> voices;
    int32_t acc[MIXFRAMES][2];

    // Gain targets and ear delays, written out from the placement rules.
    static void place(const PlayingSound& r, int32_t& gl, int32_t& gr, int32_t& dl, int32_t& dr) {
        float dx = r.x - listenerpos[0], dy = r.y - listenerpos[1], dz = r.z - listenerpos[2];
        float d2 = dx * dx + dy * dy + dz * dz;
        float side = dx * listenerright[0] + dy * listenerright[1] + dz * listenerright[2];
        // Inside 32 units the distance counts as 32, which caps the gain at the volume and keeps
        // the division by d below away from zero.
        float d = 32, a = float(r.volume);
        if (d2 > 1024) {
            d = std::sqrt(d2);
            a = float(r.volume) * 32 / d;
        }
        float q = side / d;
        // Only the ear turned away loses gain: with the source fully to the right q is 1, so the
        // left gets half and the right all of it.
        gl = int32_t(std::max(0.0f, 1 - std::max(0.0f, q / 2)) * a);
        gr = int32_t(std::max(0.0f, 1 + std::min(0.0f, q / 2)) * a);
        // Position units per second. The product with a delay exceeds 32 bits, for example 15488 x
        // 45158400 for a source at 1000 units, hence int64_t.
        int64_t rate = int64_t(r.step) * mixrate;
        dl = int32_t(int64_t(int32_t(std::max(0.0f, d - 32 + 4 * q) * 16)) * rate >> 16);
        dr = int32_t(int64_t(int32_t(std::max(0.0f, d - 32 - 4 * q) * 16)) * rate >> 16);
    }

    // One ear without loop: n frames into column c from position p.
    static void once(const int16_t* s, int64_t len, int64_t p, int64_t st, int64_t n, int64_t v, int64_t dv,
                     const FilterTable& w, int32_t* c) {
        // Silent if the last frame is still before the start or the first is already past the end.
        // With a step of zero or less, a negative p always ends here, so the division below has a
        // positive step.
        if (p + st * n < st || (p >> 10) >= len) return;
        int64_t first = 0;
        if (p < 0) {
            // Frames until the position is no longer negative, rounded up: p = -2500 and st = 1024
            // give 3 frames and p = 572. The gain advances over them too, or the ramp would lag
            // behind.
            int64_t k = (st - p - 1) / st;
            p += k * st, v += k * dv, first = k, n -= k;
        }
        // Cuts the run at the last frame that starts inside the sound, so the window reads at most
        // s[len + 2], within the four tail samples.
        if (((p + st * (n - 1)) >> 10) >= len) n = (len * 1024 - p + st - 1) / st;
        for (int64_t f = 0; f < n; f++) {
            int64_t i = p >> 10, r = (p & 1023) >> 5;
            int32_t sum = s[i] * w[r][0] + s[i + 1] * w[r][1] + s[i + 2] * w[r][2] + s[i + 3] * w[r][3];
            c[2 * (first + f)] += ((sum >> 16) * int32_t(int16_t(v >> 16))) >> 15;
            v += dv, p += st;
        }
    }

    static void looped(ReferenceVoice& vc, int64_t p, int64_t st, int64_t n, int64_t v, int64_t dv,
                       const FilterTable& w, int32_t* c) {
        // An ear may be one or more loops ahead, since the record goes back only when both ears
        // have passed the end; it is folded into the loop here on a local copy.
        int64_t l = int64_t(vc.length) * 1024, ll = int64_t(vc.length - vc.loopstart) * 1024;
        while (p >= l) p -= ll;
        if (p + st * n < st) return;
        if (p < 0) {
            int64_t k = (st - p - 1) / st;
            p += k * st, v += k * dv, c += 2 * k, n -= k;
        }
        int16_t* s = vc.samples.data();
        // Ascending order matters for loops shorter than four samples. With length 40 and loop
        // start 38, s[42] is taken from s[40], which has just received s[38], so the short loop
        // repeats correctly.
        for (int i = 0; i < 4; i++) s[vc.length + i] = s[vc.loopstart + i];
        while (p + st * (n - 1) >= l) {
            // Frames left before the end, rounded up. In that loop of two samples, p = 40000 and
            // st = 624 give m = 2, and p goes on at 40000 + 1248 - 2048 = 39200.
            int64_t m = (l - p + st - 1) / st;
            once(s, vc.length, p, st, m, v, dv, w, c);
            v += m * dv, c += 2 * m, n -= m, p = p + m * st - ll;
        }
        once(s, vc.length, p, st, n, v, dv, w, c);
        for (int i = 0; i < 4; i++) s[vc.length + i] = 0;
    }

    void remove(size_t k) {
        // The last voice fills the gap, so the order changes exactly as the comparison by index
        // with the mixer's table requires.
        voices[k] = voices.back();
        voices.pop_back();
    }

    void piece(int16_t* out, int frames) {
        if (voices.empty()) {
            std::fill_n(out, 2 * frames, int16_t(0));
            return;
        }
        std::memset(acc, 0, sizeof acc);
        // Runs from the back so that a voice moved into a removed slot has already been mixed in
        // this piece.
        for (size_t k = voices.size(); k-- > 0;) {
            ReferenceVoice& vc = voices[k];
            PlayingSound& r = vc.rec;
            if (r.flags & SOUND_FOLLOW) r.x = r.follow[0], r.y = r.follow[1], r.z = r.follow[2];
            int32_t stl = r.step, str = r.step, dvl = 0, dvr = 0;
            if (r.flags & SOUND_POSITIONED) {
                int32_t gl, gr, dl, dr;
                place(r, gl, gr, dl, dr);
                // Where an unhindered reading would stand at the end of the piece. Each ear is
                // steered to that point less its delay, so what the truncated division loses is
                // made up in the next piece instead of adding up.
                int32_t t = r.time + r.step * frames;
                stl = (t - dl - r.posl) / frames;
                str = (t - dr - r.posr) / frames;
                dvl = (gl - r.curl) / frames;
                dvr = (gr - r.curr) / frames;
            }
            // Comes after the placement so that it overrides its gain ramp: the fade goes to zero
            // wherever the source is.
            if (r.flags & SOUND_STOPPING) dvl = r.curl / -frames, dvr = r.curr / -frames;
            if (r.flags & SOUND_LOOP) {
                looped(vc, r.posl, stl, frames, r.curl, dvl, *r.filter, &acc[0][0]);
                looped(vc, r.posr, str, frames, r.curr, dvr, *r.filter, &acc[0][1]);
            } else {
                once(vc.samples.data(), vc.length, r.posl, stl, frames, r.curl, dvl, *r.filter, &acc[0][0]);
                once(vc.samples.data(), vc.length, r.posr, str, frames, r.curr, dvr, *r.filter, &acc[0][1]);
            }
            r.time += r.step * frames, r.posl += stl * frames, r.posr += str * frames;
            r.curl += dvl * frames, r.curr += dvr * frames;
            if (r.flags & SOUND_LOOP) {
                int32_t l = vc.length * 1024, ll = (vc.length - vc.loopstart) * 1024;
                while (r.posl >= l && r.posr >= l) r.time -= ll, r.posl -= ll, r.posr -= ll;
            } else if ((r.posl >> 10) >= vc.length && (r.posr >> 10) >= vc.length) {
                remove(k);
                // Needed because r now refers to another voice or to none; going on would test its
                // flags and could remove a second one.
                continue;
            }
            if (r.flags & SOUND_STOPPING) remove(k);
        }
        // Clamped only after all voices are summed, so loud voices of opposite sign can cancel out
        // first.
        for (int f = 0; f < 2 * frames; f++) out[f] = int16_t(std::clamp(acc[f / 2][f % 2], -32768, 32767));
    }

    std::vector<int16_t> mix(int bytes) {
        std::vector<int16_t> out(size_t(bytes) / 2);
        for (int at = 0; at < bytes; at += MIXFRAMES * 4) piece(out.data() + at / 2, std::min(bytes - at, MIXFRAMES * 4) / 4);
        return out;
    }
};

TEST_F(Mixer, AgreesWithAPlainTranscriptionOfItsArithmetic) {
    uint32_t state = 5;
    // The shift leaves 24 bits, so the value is never negative. The fixed seed makes each run use
    // the same noise.
    auto random = [&](int n) { return int((state = state * 1103515245u + 12345u) >> 8) % n; };
    auto noise = [&](int n) {
        std::vector<int16_t> samples(size_t(n), 0);
        for (int16_t& v : samples) v = int16_t(random(65536) - 32768);
        return samples;
    };
    // Sources that stand, approach, recede and cross the ear axis; a listener that turns.
    float standing[3] = {-40, 10, 300}, flying[3] = {600, 0, 900}, crossing[3] = {-300, 0, 20}, near[3] = {5, 5, 5},
          fleeing[3] = {0, 0, 100};
    setlistener(0, 0, 0, 0, 0, 1.25f, 0, 1, 0);
    start(noise(60000), nullptr, 0, 1);
    start(noise(30000), nullptr, SOUND_LOWPASS, 0.73f, 60, 22050);
    start(noise(9000), standing, SOUND_POSITIONED, 1.9f, 100, 11025);
    start(noise(200000), flying, SOUND_FOLLOW, 1, 80);
    start(noise(200000), crossing, SOUND_FOLLOW | SOUND_LOWPASS, 1.2f, 100);
    start(noise(100000), near, SOUND_FOLLOW, 0.5f);
    start(noise(1000), nullptr, SOUND_LOOP, 0.37f, 100, 44100, 0);
    start(noise(3000), flying, SOUND_FOLLOW | SOUND_LOOP, 1.3f, 100, 44100, 2990);
    start(noise(700), crossing, SOUND_FOLLOW | SOUND_LOOP, 2.7f, 90, 44100, 100);
    // At this source the ears are over 100 samples apart, which is more than two rounds of the
    // 50-sample loop.
    start(noise(50), crossing, SOUND_FOLLOW | SOUND_LOOP, 1, 100, 44100, 0);  // ears loops apart
    start(noise(300000), fleeing, SOUND_FOLLOW);
    start(noise(40), nullptr, SOUND_LOOP | SOUND_LOWPASS, 0.61f, 100, 44100, 38);  // a loop of two samples
    ASSERT_EQ(numplayingsounds, 12);

    ReferenceMixer ref;
    for (int k = 0; k < numplayingsounds; k++) {
        const SoundData* s = playingsounds[k].sound;
        // Taken before the first mix, so both sides start from the same state.
        ref.voices.push_back({playingsounds[k], std::vector<int16_t>(soundsamples(s), soundsamples(s) + s->length + 4),
                              s->length, s->loopstart});
    }
    // Bytes per call: from a single frame up to 100000, which is three full pieces and a rest of
    // 424 frames.
    const int requests[] = {4, 4000, 32768, 65532, 100000, 20, 2400, 32768, 32768, 50000, 8192, 4096};
    for (int call = 0; call < 12; call++) {
        SCOPED_TRACE(call);
        flying[0] -= 40, flying[2] -= 70;
        crossing[0] += 60;
        near[1] = -near[1];
        // The delay grows by about 11 million units while a full piece reads only 8.4 million,
        // which makes the step negative, about -320.
        if (call == 8) fleeing[2] += 1000;  // faster than sound: the ears read backwards
        float turn = 0.3f * float(call);
        setlistener(0, 0, float(call), std::sin(turn), 0, std::cos(turn), 0, 1, 0);
        if (call == 6) {
            changesound(near, SOUND_STOP);
            for (ReferenceVoice& v : ref.voices) {
                // The effect of the stop written out by hand. Without SOUND_FOLLOW the source
                // keeps its last position during the fade.
                if (v.rec.follow == near) v.rec.flags = (v.rec.flags & ~SOUND_FOLLOW) | SOUND_STOPPING;
            }
        }
        auto fleeingposl = [&] {
            for (const ReferenceVoice& v : ref.voices) {
                // Looked up by its position pointer, since removals can change its index.
                if (v.rec.follow == fleeing) return v.rec.posl;
            }
            return 0;
        };
        int32_t before = fleeingposl();
        std::vector<int16_t> want = ref.mix(requests[call]);
        if (call == 8) {
            EXPECT_LT(fleeingposl(), before) << "the fleeing source's ears went backwards";
        }
        std::vector<int16_t> got(want.size());
        mixsounds(got.data(), requests[call]);
        // Checked first, as the loop over the records below uses one index for both tables.
        ASSERT_EQ(size_t(numplayingsounds), ref.voices.size());
        for (size_t i = 0; i < want.size(); i++) ASSERT_EQ(got[i], want[i]) << "sample " << i;
        for (int k = 0; k < numplayingsounds; k++) {
            const PlayingSound &a = playingsounds[k], &b = ref.voices[size_t(k)].rec;
            EXPECT_EQ(std::tie(a.time, a.posl, a.posr, a.curl, a.curr, a.flags),
                      std::tie(b.time, b.posl, b.posr, b.curl, b.curr, b.flags))
                << "record " << k;
        }
    }
    EXPECT_LT(numplayingsounds, 12) << "some sounds ended or were stopped";
    EXPECT_GT(numplayingsounds, 0);
}

}  // namespace
