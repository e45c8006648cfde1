// The key arrays fed by key events, and the mouse reads before any interval is learned and
// without a device. The smoothing itself is tested with the desktop's mouse feed.
#include <gtest/gtest.h>

#include "fakebackend.h"

namespace {

TEST(Keys, PressAndReleaseBetweenPolls) {
    resetkeyboard();
    postkeyevent(0x39, 1);
    postkeyevent(0x39, 0);
    postkeyevent(0xCD, 1);
    pollkeyboard();
    EXPECT_EQ(keydown[0x39], 0);
    EXPECT_EQ(keyhit[0x39], 2);
    EXPECT_EQ(keydown[0xCD], 1);
    EXPECT_EQ(keyhit[0xCD], 3);

    // Held over many polls, the key keeps keyhit at 3 (no repeats) until the game clears it.
    for (int i = 0; i < 5; i++) pollkeyboard();
    EXPECT_EQ(keyhit[0xCD], 3);
    keyhit[0xCD] = 0;
    pollkeyboard();
    EXPECT_EQ(keyhit[0xCD], 0);
    EXPECT_EQ(keydown[0xCD], 1);
    postkeyevent(0xCD, 0);
    pollkeyboard();
    EXPECT_EQ(keydown[0xCD], 0);
    EXPECT_EQ(keyhit[0xCD], 0);
}

TEST(Keys, AtMost64EventsBetweenPolls) {
    resetkeyboard();
    for (int code = 1; code <= 70; code++) postkeyevent(code, 1);
    pollkeyboard();
    EXPECT_EQ(keydown[64], 1);
    EXPECT_EQ(keydown[65], 0);
    EXPECT_EQ(keyhit[70], 0);
    postkeyevent(65, 1);
    pollkeyboard();
    EXPECT_EQ(keydown[65], 1);
}

// The virtual clock drives the mouse's read times: 60 reads a second, 1000/60 ms apart.
class Mouse : public ::testing::Test {
protected:
    void SetUp() override {
        resetfake();
        usevirtualclock(1.0 / 60);
        startmouse();
    }
    void TearDown() override {
        stopmouse();
        usevirtualclock(0);
    }
};

TEST_F(Mouse, UnlearnedMotionComesOutAsItIs) {
    int buttons;
    float dx, dy, dwheel;
    postmouseevent(MOUSE_X, 5, 100);
    postmouseevent(MOUSE_Y, -3, 100);
    postmouseevent(MOUSE_WHEEL, 120, 100);
    postmouseevent(MOUSE_BUTTON0 + 1, 0x80, 101);
    advancevirtualclock();
    fetchmouse(&dx, &dy, &dwheel, &buttons);
    EXPECT_EQ(dx, 5);
    EXPECT_EQ(dy, -3);
    EXPECT_EQ(dwheel, 120);
    EXPECT_EQ(buttons, 2);
    postmouseevent(MOUSE_BUTTON0 + 1, 0, 120);
    postmouseevent(MOUSE_BUTTON0 + 3, 1, 120);
    advancevirtualclock();
    pollmouse(&dx, &dy, &buttons);
    EXPECT_EQ(buttons, 8);
    EXPECT_EQ(dx, 0);
}

TEST(MouseAbsent, ReadsGiveNothing) {
    resetfake();
    stopmouse();
    postmouseevent(MOUSE_X, 5, 1);
    float dx = 1, dy = 1, dwheel = 1;
    int buttons = 1;
    fetchmouse(&dx, &dy, &dwheel, &buttons);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
    EXPECT_EQ(dwheel, 0);
    EXPECT_EQ(buttons, 0);
}

}  // namespace
