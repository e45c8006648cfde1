// The key arrays fed by key events, and the mouse reads with their smoothing.
#include <gtest/gtest.h>

#include <cmath>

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

TEST_F(Mouse, SteadyReportsAreSpreadEvenlyAndNothingIsLost) {
    // A mouse reporting every 8 ms, one count to the right each time, read at 60 Hz.
    int64_t t = 0;
    float total = 0, dx, dy;
    int buttons;
    std::vector<float> outputs;
    for (int frame = 0; frame < 120; frame++) {
        double now;
        advancevirtualclock();
        elapsedtime(&now);
        for (; t <= static_cast<int64_t>(now * 1000); t += 8) postmouseevent(MOUSE_X, 1, t);
        pollmouse(&dx, &dy, &buttons);
        total += dx;
        outputs.push_back(dx);
    }
    // Every frame covers 16.7 ms, about 2.08 reports.
    for (int frame = 60; frame < 120; frame++) EXPECT_NEAR(outputs[frame], 1000.0 / 60 / 8, 0.6) << frame;
    int reports = static_cast<int>(t / 8);
    EXPECT_NEAR(total, reports, 2.5);  // what is still pending is at most about one report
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
