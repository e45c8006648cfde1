// The frame-lock rules the shell keeps for every backend.
#include <gtest/gtest.h>

#include "fakebackend.h"

namespace {

using Log = std::vector<std::string>;

// Two locks and three unlocks reach the backend as two strict pairs: the shell puts an unlock
// before the second lock, and passes on neither the early unlock nor the repeated one.
TEST(Frame, SecondLockReleasesTheFirstAndUnlockIsIdempotent) {
    resetfake();
    void* base;
    int pitch, width, height;
    unlockframe();  // nothing locked: nothing happens
    EXPECT_TRUE(fake.log.empty());
    ASSERT_EQ(lockframe(&base, &pitch, &width, &height), 1);
    ASSERT_EQ(lockframe(&base, &pitch, &width, &height), 1);
    unlockframe();
    unlockframe();
    EXPECT_EQ(fake.log, (Log{"lockframe", "unlockframe", "lockframe", "unlockframe"}));
    EXPECT_EQ(pitch, 32);
    EXPECT_EQ(width, 8);
    EXPECT_EQ(height, 4);
}

TEST(Frame, ClearFillsTheLockedFrameOrLocksItself) {
    resetfake();
    void* base;
    int pitch, width, height;
    ASSERT_EQ(lockframe(&base, &pitch, &width, &height), 1);
    EXPECT_EQ(clearframe(0x00123456), 1);
    auto* pixels = static_cast<uint32_t*>(base);
    for (int i = 0; i < width * height; i++) ASSERT_EQ(pixels[i], 0x00123456u) << i;
    unlockframe();
    EXPECT_EQ(fake.log, (Log{"lockframe", "unlockframe"}));

    // With nothing locked, clearframe makes its own lock and unlock pair. Reading through pixels
    // afterwards works because the fake hands out the same static array for every lock.
    fake.log.clear();
    EXPECT_EQ(clearframe(0xFF000001), 1);
    EXPECT_EQ(fake.log, (Log{"lockframe", "unlockframe"}));
    EXPECT_EQ(pixels[width * height - 1], 0xFF000001u);
}

// A refused lock leaves the caller's variables as they were, hence the odd starting value 7. The
// last two calls only have to return.
TEST(Frame, NoBackendNoFrame) {
    setshellbackend(nullptr);
    void* base = nullptr;
    int pitch = 7, width = 7, height = 7;
    EXPECT_EQ(lockframe(&base, &pitch, &width, &height), -1);
    EXPECT_EQ(base, nullptr);
    EXPECT_EQ(pitch, 7);
    EXPECT_EQ(clearframe(0), 0);
    unlockframe();
    showframe();
}

}  // namespace
