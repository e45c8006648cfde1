// Mouse smoothing: reports at a steady rate read at another frame rate, the learning of the
// report interval and what breaks it, buttons, and the device buffer's limits.
#include <gtest/gtest.h>

#include <cmath>

#include "shell/mouse.h"

namespace {

struct Read {
    float dx, dy, dwheel;
    int buttons;
};

Read readat(double seconds) {
    Read r{};
    fetchmouseat(seconds, &r.dx, &r.dy, &r.dwheel, &r.buttons);
    return r;
}

void report(uint32_t ms, int dx, int dy) {
    if (dx) queuemouseevent(MOUSE_X, dx, ms);
    if (dy) queuemouseevent(MOUSE_Y, dy, ms);
}

TEST(Mouse, SteadyReportsAreSpreadEvenlyOverFramesAndNothingIsLost) {
    // Reports every 8 ms of (+3, -2) counts, frames at 60 per second.
    initmouse(0.0);
    const double frame = 1.0 / 60;
    uint32_t next = 8;
    double inx = 0, iny = 0, outx = 0, outy = 0;
    for (int f = 1; f <= 600; f++) {
        const double now = f * frame;
        for (; next <= now * 1000; next += 8) {
            report(next, 3, -2);
            inx += 3;
            iny -= 2;
        }
        const Read r = readat(now);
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
        const Read r = readat(f * frame);
        outx += r.dx;
        outy += r.dy;
    }
    EXPECT_NEAR(outx, inx, 1e-2);
    EXPECT_NEAR(outy, iny, 1e-2);
}

TEST(Mouse, BeforeAnIntervalIsLearnedReadsReturnTheSums) {
    initmouse(0.0);
    report(10, 5, 1);
    report(18, 5, 1);
    queuemouseevent(MOUSE_WHEEL, 120, 18);
    const Read r = readat(0.02);
    EXPECT_EQ(r.dx, 10);
    EXPECT_EQ(r.dy, 2);
    EXPECT_EQ(r.dwheel, 120);
    EXPECT_EQ(mouseinterval, 1.0f);
    // Three regular intervals need four reports in a row.
    report(26, 1, 0);
    EXPECT_EQ(readat(0.03).dx, 1);
    EXPECT_EQ(mouseinterval, 1.0f);
    report(34, 1, 0);
    readat(0.04);
    EXPECT_EQ(mouseinterval, 8.0f);
}

TEST(Mouse, IrregularReportsAreNotMeasured) {
    initmouse(0.0);
    // Intervals 8, 8, 8 are learned; then 8, 8, 20 (20 > 2 x 8) are not.
    for (uint32_t t : {0u, 8u, 16u, 24u}) report(t, 1, 0);
    readat(0.03);
    EXPECT_EQ(mouseinterval, 8.0f);
    for (uint32_t t : {44u, 52u}) report(t, 1, 0);
    readat(0.06);
    // 44 - 24 = 20 against 8 and 8: irregular; 52 - 44 = 8 against 20 and 8: irregular.
    EXPECT_EQ(mouseinterval, 8.0f);
    // 60: 8, 8 and 20, irregular; 65: 5, 8 and 8, regular (2 x 5 >= 8), so the sum grows
    // by 65 - 44 over three more intervals.
    report(60, 1, 0);
    report(65, 1, 0);
    readat(0.07);
    EXPECT_FLOAT_EQ(mouseinterval, (24.0f + 21.0f) / 6.0f);
}

TEST(Mouse, AButtonPressInsideABurstBreaksTheNextThreeMotionReportsOnly) {
    initmouse(0.0);
    for (uint32_t t = 0; t <= 32; t += 8) report(t, 1, 1);
    Read r = readat(0.04);
    EXPECT_EQ(mouseinterval, 8.0f);
    // The press comes within the burst, on a timestamp of its own.
    queuemouseevent(MOUSE_BUTTON + 0, 1, 36);
    r = readat(0.041);
    EXPECT_EQ(r.buttons, 1);
    EXPECT_EQ(mousehit[0], 3);
    // Reports now come every 12 ms: a measurement would move the interval away from 8.
    uint32_t t = 40;
    for (int k = 1; k <= 3; k++, t += 12) {
        report(t, 1, 1);
        r = readat(t / 1000.0);
        EXPECT_EQ(mouseinterval, 8.0f) << "motion report " << k << " after the press";
        EXPECT_EQ(r.buttons, 1);
    }
    report(t, 1, 1);
    readat(t / 1000.0);
    EXPECT_GT(mouseinterval, 8.0f) << "the fourth motion report is measured again";

    // Release: bit 0 of the latch goes, the press stays seen until the game clears it.
    queuemouseevent(MOUSE_BUTTON + 0, 0, t + 1);
    r = readat(t / 1000.0 + 0.001);
    EXPECT_EQ(r.buttons, 0);
    EXPECT_EQ(mousehit[0], 2);
}

TEST(Mouse, ButtonsMotionInTheSameReportAndAllFourButtons) {
    initmouse(0.0);
    for (int b = 0; b < 4; b++) queuemouseevent(MOUSE_BUTTON + b, 1, 5);
    queuemouseevent(MOUSE_X, 7, 5);
    Read r = readat(0.01);
    EXPECT_EQ(r.buttons, 15);
    EXPECT_EQ(r.dx, 7);
    queuemouseevent(MOUSE_BUTTON + 2, 0, 6);
    r = readat(0.02);
    EXPECT_EQ(r.buttons, 1 | 2 | 8);
    EXPECT_EQ(r.dx, 0);
    // Acquiring again (the application regains activation) clears the buttons.
    acquiremouse(0);
    acquiremouse(1);
    EXPECT_EQ(readat(0.03).buttons, 0);
}

TEST(Mouse, InactiveMouseDropsEventsAndAFullBufferLosesTheRest) {
    initmouse(0.0);
    acquiremouse(0);
    report(1, 50, 50);
    EXPECT_EQ(readat(0.01).dx, 0);
    acquiremouse(1);
    for (uint32_t t : {0u, 8u, 16u}) report(t, 1, 0);
    readat(0.02);
    // 64 events fit; the 65th and later are lost, and the report before the lost ones
    // no longer counts: the report at 24 is not measured although 0, 8, 16, 24 are regular.
    for (int i = 0; i < MOUSEBUFFER + 10; i++) queuemouseevent(MOUSE_X, 1, 24);
    EXPECT_EQ(readat(0.03).dx, MOUSEBUFFER);
    EXPECT_EQ(mouseinterval, 1.0f);
    for (uint32_t t : {32u, 40u}) report(t, 1, 0);
    readat(0.045);
    EXPECT_EQ(mouseinterval, 1.0f);
    report(48, 1, 0);
    readat(0.05);
    EXPECT_EQ(mouseinterval, 8.0f);

    shutdownmouse();
    report(400, 9, 9);
    const Read r = readat(0.5);
    EXPECT_EQ(r.dx, 0);
    EXPECT_EQ(r.buttons, 0);
}

TEST(Mouse, SlowFramesHandOutEverythingAtOnce) {
    initmouse(0.0);
    for (uint32_t t = 0; t <= 32; t += 8) report(t, 2, 0);
    readat(0.033);
    EXPECT_EQ(mouseinterval, 8.0f);
    // A frame of 100 ms that saw three reports (24 ms of motion): all of it comes out.
    readat(0.05);
    for (uint32_t t : {40u, 48u, 56u}) report(t, 2, 0);
    const Read r = readat(0.15);
    EXPECT_NEAR(r.dx, 6.0f, 1e-4);
    EXPECT_EQ(readat(0.16).dx, 0.0f);
}

}  // namespace
