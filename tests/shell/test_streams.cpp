// Sound streams against a device ring: start silent, the 1/8 second lead, no small
// top-ups, a wrapping region in two calls in order, a long pause, and removal.
#include <gtest/gtest.h>

#include <cstring>

#include "fakebackend.h"
#include "shell/memoryring.h"

namespace {

// One request made to a fill callback: where in the ring it was told to write and how many bytes.
// Services append these in order, so a test can check the number of calls, their addresses and
// their sizes.
struct Call {
    uint8_t* region;
    int bytes;
};
std::vector<Call> calls;
uint8_t nextbyte;

// Writes a running count that carries on across calls, so played bytes show their place in the
// stream. The increment comes first: the byte at stream offset n holds n + 1 modulo 256.
void fillcounting(void* region, int bytes) {
    calls.push_back({static_cast<uint8_t*>(region), bytes});
    auto* p = static_cast<uint8_t*>(region);
    for (int i = 0; i < bytes; i++) p[i] = ++nextbyte;
}

std::vector<Call> othercalls;
// Keeps its own list, so a test with two streams can tell which callback was served.
void fillother(void* region, int bytes) {
    othercalls.push_back({static_cast<uint8_t*>(region), bytes});
    std::memset(region, 0x55, bytes);
}

class Streams : public ::testing::Test {
protected:
    // The lists and the counter are globals that outlive a test, so each test must start them
    // afresh; the byte values expected after a wrap count from zero here.
    void SetUp() override {
        resetfake();
        calls.clear();
        othercalls.clear();
        nextbyte = 0;
        ASSERT_EQ(opensoundoutput(), 1);
    }
    void TearDown() override { closesoundoutput(); }
    // The device plays bytes.
    static void play(SoundRing* ring, uint32_t bytes, uint8_t* out = nullptr) { memoryringconsume(ring, out, bytes); }
    // Locks zero bytes at offset 0 just to learn the ring's start address, which the tests compare
    // with the recorded regions.
    static uint8_t* base(SoundRing* ring) {
        void* r1;
        void* r2;
        uint32_t b1, b2;
        memoryringlock(ring, 0, 0, &r1, &b1, &r2, &b2);
        memoryringunlock(ring);
        return static_cast<uint8_t*>(r1);
    }
};

TEST_F(Streams, StartSilentThenLeadByAnEighthOfASecond) {
    ASSERT_EQ(createsoundstream(fillcounting, 44100, 2, 2), 0);
    SoundRing* ring = fake.rings[0];
    uint8_t played[4096];
    play(ring, sizeof played, played);
    for (uint8_t b : played) ASSERT_EQ(b, 0);

    // The cursor is at 4096 bytes: the lead of 5512 frames is 22048 bytes beyond it.
    servicesoundstreams();
    ASSERT_EQ(calls.size(), 1u);
    // Filling starts at the ring's start, not at the cursor, so the 4096 bytes already played are
    // part of the request.
    EXPECT_EQ(calls[0].region, base(ring));
    EXPECT_EQ(calls[0].bytes, 4096 + 5512 * 4);
}

TEST_F(Streams, EightBitStreamsStartAtTheMidpoint) {
    ASSERT_EQ(createsoundstream(fillcounting, 11025, 1, 1), 0);
    uint8_t played[1000];
    play(fake.rings[0], sizeof played, played);
    for (uint8_t b : played) ASSERT_EQ(b, 0x80);
}

TEST_F(Streams, SkipsTopUpsOf256FramesOrFewer) {
    ASSERT_EQ(createsoundstream(fillcounting, 44100, 2, 2), 0);
    SoundRing* ring = fake.rings[0];
    servicesoundstreams();
    ASSERT_EQ(calls.size(), 1u);
    play(ring, 256 * 4);
    servicesoundstreams();
    EXPECT_EQ(calls.size(), 1u);
    play(ring, 4);
    servicesoundstreams();
    ASSERT_EQ(calls.size(), 2u);
    // The skipped 256 frames are not lost: the request continues at 22048, where the first one
    // ended, and covers all 257 frames.
    EXPECT_EQ(calls[1].region, base(ring) + 22048);
    EXPECT_EQ(calls[1].bytes, 257 * 4);
}

TEST_F(Streams, LongPauseWrapsInTwoCallsAndStaysWithinTheRing) {
    ASSERT_EQ(createsoundstream(fillcounting, 44100, 2, 2), 0);
    SoundRing* ring = fake.rings[0];
    servicesoundstreams();  // written up to 22048
    // The device went on playing: the cursor stands 4 bytes short of a whole lap ahead.
    play(ring, 3 * 65536 + 65532);
    // The lead ends at 65532 + 22048 - 65536 = 22044, so 65532 bytes are due from 22048: 43488 up
    // to the ring's end, then 22044 from its start.
    servicesoundstreams();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].region, base(ring) + 22048);
    EXPECT_EQ(calls[1].bytes, 65536 - 22048);
    EXPECT_EQ(calls[2].region, base(ring));
    EXPECT_EQ(calls[2].bytes, 65532 - (65536 - 22048));
    EXPECT_LE(calls[1].bytes + calls[2].bytes, 65536);

    // The device plays what was written, in order.
    uint8_t played[8];
    // Brings the cursor to 22044. The next four bytes still come from the first fill (counts 22045
    // to 22048), because the second lap stopped there; the four after them open the new data at
    // 22049.
    play(ring, 65536 - 65532 + 22048 - 4);
    play(ring, sizeof played, played);
    uint8_t first = static_cast<uint8_t>(22048 + 1);
    for (int i = 0; i < 8; i++) EXPECT_EQ(played[i], static_cast<uint8_t>(first + i - 4)) << i;
}

TEST_F(Streams, RemovingMovesTheLastStreamDown) {
    ASSERT_EQ(createsoundstream(fillcounting, 44100, 2, 2), 0);
    ASSERT_EQ(createsoundstream(fillother, 22050, 1, 2), 1);
    SoundRing* second = fake.rings[1];
    removesoundstream(2);   // not a stream: ignored
    removesoundstream(-1);  // neither
    EXPECT_TRUE(fake.destroyed.empty());
    removesoundstream(0);
    ASSERT_EQ(fake.destroyed.size(), 1u);
    servicesoundstreams();
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(othercalls.size(), 1u);
    // 22050 / 8 rounds down to 2756 mono frames of 2 bytes, 5512 bytes.
    EXPECT_EQ(othercalls[0].bytes, 22050 / 8 * 2);
    removesoundstream(1);  // the old index is gone
    EXPECT_EQ(fake.destroyed.size(), 1u);
    removesoundstream(0);
    ASSERT_EQ(fake.destroyed.size(), 2u);
    // The stream created at index 1 was removed through index 0, and its own ring went with it.
    EXPECT_EQ(fake.destroyed[1], second);
}

TEST_F(Streams, RefusesBadArgumentsAndAFullTable) {
    EXPECT_EQ(createsoundstream(fillcounting, 0, 2, 2), -1);
    EXPECT_EQ(createsoundstream(fillcounting, 44100, 0, 2), -1);
    EXPECT_EQ(createsoundstream(fillcounting, 44100, 2, -1), -1);
    for (int i = 0; i < 256; i++) ASSERT_EQ(createsoundstream(fillcounting, 8000, 1, 1), i);
    EXPECT_EQ(createsoundstream(fillcounting, 8000, 1, 1), -1);
    // TearDown closes the output a second time after this, so closing twice must be harmless.
    closesoundoutput();
    EXPECT_EQ(fake.destroyed.size(), 256u);
    EXPECT_EQ(createsoundstream(fillcounting, 8000, 1, 1), -1);  // no sound output
}

// Stands outside the fixture, whose SetUp insists that the output opens.
TEST(StreamsSilent, NoDeviceMeansNoStream) {
    resetfake();
    fake.soundresult = 0;
    EXPECT_EQ(opensoundoutput(), 0);
    EXPECT_EQ(createsoundstream(fillcounting, 44100, 2, 2), -1);
    servicesoundstreams();
    closesoundoutput();
    EXPECT_TRUE(fake.rings.empty());
}

}  // namespace
