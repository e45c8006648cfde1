// Mouse smoothing as the desktop feeds it: reports at a steady rate read at another frame
// rate, the learning of the report interval and what breaks it, and the device buffer's
// limit. The virtual clock stands in for the frame times.
#include <gtest/gtest.h>

#include <cmath>

#include "shell/platform.h"
#include "shell/shell.h"

namespace {

struct Read {
    float dx, dy, dwheel;
    int buttons;
};

// Starts the mouse with a clock that ticks once per millisecond (or per frame).
void startclock(double step) {
    usevirtualclock(step);
    startmouse();
}

Read readnow() {
    Read r{};
    fetchmouse(&r.dx, &r.dy, &r.dwheel, &r.buttons);
    return r;
}

// A read at the given time in milliseconds of a millisecond clock.
Read readat(int ms) {
    for (double now = 0; elapsedtime(&now), now * 1000 < ms - 0.5;) advancevirtualclock();
    return readnow();
}

void report(int64_t ms, int dx, int dy) {
    if (dx) postmouseevent(MOUSE_X, dx, ms);
    if (dy) postmouseevent(MOUSE_Y, dy, ms);
}

TEST(Mouse, SteadyReportsAreSpreadEvenlyOverFramesAndNothingIsLost) {
    // Reports every 8 ms of (+3, -2) counts, frames at 60 per second.
    startclock(1.0 / 60);
    int64_t next = 8;
    double inx = 0, iny = 0, outx = 0, outy = 0;
    for (int f = 1; f <= 600; f++) {
        advancevirtualclock();
        double now;
        elapsedtime(&now);
        for (; next <= now * 1000; next += 8) {
            report(next, 3, -2);
            inx += 3;
            iny -= 2;
        }
        const Read r = readnow();
        outx += r.dx;
        outy += r.dy;
        if (f > 10) {
            // About two reports' worth a frame (16.7 ms / 8 ms of 3 counts), spread evenly
            // although each frame sees two or three reports.
            EXPECT_NEAR(r.dx, 3 * (1000.0 / 60) / 8, 0.25) << "frame " << f;
            EXPECT_NEAR(r.dy, -2 * (1000.0 / 60) / 8, 0.2) << "frame " << f;
        }
    }
    EXPECT_FLOAT_EQ(mouseinterval, 8.0f);
    // What is held back is at most about one frame's worth, and it comes out later.
    EXPECT_LT(inx - outx, 3 * 3.0);
    for (int f = 601; f <= 610; f++) {
        advancevirtualclock();
        const Read r = readnow();
        outx += r.dx;
        outy += r.dy;
    }
    EXPECT_NEAR(outx, inx, 1e-2);
    EXPECT_NEAR(outy, iny, 1e-2);
}

TEST(Mouse, FourRegularReportsInARowTeachTheInterval) {
    startclock(0.001);
    report(10, 5, 1);
    report(18, 5, 1);
    postmouseevent(MOUSE_WHEEL, 120, 18);
    const Read r = readat(20);
    EXPECT_EQ(r.dx, 10);
    EXPECT_EQ(r.dy, 2);
    EXPECT_EQ(r.dwheel, 120);
    EXPECT_EQ(mouseinterval, 1.0f);
    report(26, 1, 0);
    EXPECT_EQ(readat(30).dx, 1);
    EXPECT_EQ(mouseinterval, 1.0f);
    report(34, 1, 0);
    readat(40);
    EXPECT_EQ(mouseinterval, 8.0f);
}

TEST(Mouse, IrregularReportsAreNotMeasured) {
    startclock(0.001);
    // Intervals 8, 8, 8 are learned.
    for (int64_t t : {0, 8, 16, 24}) report(t, 1, 0);
    readat(30);
    EXPECT_EQ(mouseinterval, 8.0f);
    // 44: 20, 8, 8 (20 > 2 x 8); 52: 8, 20, 8; 60: 8, 8, 20: none is measured.
    for (int64_t t : {44, 52, 60}) report(t, 1, 0);
    readat(62);
    EXPECT_EQ(mouseinterval, 8.0f);
    // 65: 5, 8, 8 is regular (2 x 5 >= 8): the sum grows by 65 - 44 over three intervals.
    report(65, 1, 0);
    readat(70);
    EXPECT_FLOAT_EQ(mouseinterval, (24.0f + 21.0f) / 6.0f);
}

TEST(Mouse, AButtonPressInsideABurstBreaksTheNextThreeMotionReportsOnly) {
    startclock(0.001);
    for (int64_t t = 0; t <= 32; t += 8) report(t, 1, 1);
    Read r = readat(34);
    EXPECT_EQ(mouseinterval, 8.0f);
    // The press comes within the burst, on a timestamp of its own.
    postmouseevent(MOUSE_BUTTON0 + 0, 1, 36);
    r = readat(37);
    EXPECT_EQ(r.buttons, 1);
    // Reports now come every 12 ms: a measurement would move the interval away from 8.
    int64_t t = 40;
    for (int k = 1; k <= 3; k++, t += 12) {
        report(t, 1, 1);
        r = readat(static_cast<int>(t) + 1);
        EXPECT_EQ(mouseinterval, 8.0f) << "motion report " << k << " after the press";
        EXPECT_EQ(r.buttons, 1);
    }
    report(t, 1, 1);
    readat(static_cast<int>(t) + 1);
    EXPECT_GT(mouseinterval, 8.0f) << "the fourth motion report is measured again";
    postmouseevent(MOUSE_BUTTON0 + 0, 0, t + 2);
    EXPECT_EQ(readat(static_cast<int>(t) + 3).buttons, 0);
}

TEST(Mouse, AFullBufferLosesTheRestAndRestartsTheHistory) {
    startclock(0.001);
    for (int64_t t : {0, 8, 16}) report(t, 1, 0);
    readat(20);
    // 64 events fit; the 65th and later are lost, and the report before the lost ones no
    // longer counts: the report at 24 is not measured although 0, 8, 16, 24 are regular.
    for (int i = 0; i < 64 + 10; i++) postmouseevent(MOUSE_X, 1, 24);
    EXPECT_EQ(readat(30).dx, 64);
    EXPECT_EQ(mouseinterval, 1.0f);
    for (int64_t t : {32, 40}) report(t, 1, 0);
    readat(45);
    EXPECT_EQ(mouseinterval, 1.0f);
    report(48, 1, 0);
    readat(50);
    EXPECT_EQ(mouseinterval, 8.0f);
}

TEST(Mouse, ASlowFrameHandsOutEverythingAtOnce) {
    startclock(0.001);
    for (int64_t t = 0; t <= 32; t += 8) report(t, 2, 0);
    // Learned within this read: 40 ms of motion over 33 ms, the rest follows.
    const Read first = readat(33);
    EXPECT_NEAR(first.dx, 10 * 33.0f / 40, 1e-4);
    EXPECT_NEAR(readat(50).dx, 10 - 10 * 33.0f / 40, 1e-4);
    // A frame of 100 ms that saw three reports (24 ms of motion): all of it comes out.
    for (int64_t t : {40, 48, 56}) report(t, 2, 0);
    EXPECT_NEAR(readat(150).dx, 6.0f, 1e-4);
    EXPECT_EQ(readat(160).dx, 0.0f);
}

}  // namespace
