// Mouse reads with report-rate smoothing. A mouse reports at a fixed rate that rarely
// matches the frame rate, so a plain sum per frame jitters between, say, two and three
// reports' worth of motion. The report interval is measured from the event timestamps
// (only from runs of regular reports), and each read hands out the motion in proportion to
// the time elapsed, holding back the rest for the next frames.
#include "shell/mouse.h"

#include <algorithm>

#include "shell/shell.h"

int mousebuttons = 0;
uint8_t mousehit[8];
float mouseinterval = 1.0f;

namespace {

struct MouseEvent {
    int item;
    int data;
    int64_t timestamp;
};

constexpr int64_t NOREPORT = -1;

bool mousepresent = false;
bool mouseacquired = false;
MouseEvent mouseevents[MOUSEBUFFER];
int mouseeventcount = 0;
bool mouseoverflow = false;

// Smoothing state: the measured intervals, the timestamps of the three reports before the
// last one and of the last one (NOREPORT after a button report or a lost buffer), the time
// and motion still to hand out, and the time of the previous read.
int64_t intervalsum = 0;
int intervalcount = 0;
int64_t history[3];
int64_t lastreport = NOREPORT;
float pendingtime = 0;
float pendingmotion[3];
double previousread = 0;

// Remembers a report's timestamp and, after three regular intervals, adds them to the
// measured report interval.
void measurereport(int64_t t) {
    if (history[0] == NOREPORT || history[1] == NOREPORT || history[2] == NOREPORT) return;
    const int64_t d0 = t - history[0], d1 = history[0] - history[1], d2 = history[1] - history[2];
    if (2 * std::min({d0, d1, d2}) >= std::max({d0, d1, d2})) {
        intervalsum += t - history[2];
        intervalcount += 3;
        mouseinterval = static_cast<float>(intervalsum) / static_cast<float>(intervalcount);
    }
}

void applybutton(int button, bool down) {
    if (down) {
        mousebuttons |= 1 << button;
        mousehit[button] = 3;
    } else {
        mousebuttons &= ~(1 << button);
        mousehit[button] &= ~1;
    }
}

}  // namespace

void initmouse(double now) {
    mousepresent = true;
    mouseacquired = true;
    mouseeventcount = 0;
    mouseoverflow = false;
    mousebuttons = 0;
    mouseinterval = 1.0f;
    intervalsum = 0;
    intervalcount = 0;
    history[0] = history[1] = history[2] = NOREPORT;
    lastreport = NOREPORT;
    pendingtime = 0;
    pendingmotion[0] = pendingmotion[1] = pendingmotion[2] = 0;
    previousread = now;
}

void shutdownmouse() {
    mousepresent = false;
    mouseacquired = false;
    mouseeventcount = 0;
}

void acquiremouse(int acquire) {
    if (!mousepresent) return;
    mouseacquired = acquire != 0;
    if (mouseacquired) {
        mousebuttons = 0;
    } else {
        mouseeventcount = 0;
    }
}

void queuemouseevent(int item, int data, uint32_t timestamp) {
    if (!mouseacquired || item < MOUSE_X || item > MOUSE_BUTTON + 3) return;
    if (mouseeventcount == MOUSEBUFFER) {
        mouseoverflow = true;
        return;
    }
    mouseevents[mouseeventcount++] = {item, data, timestamp};
}

void fetchmouseat(double now, float* dx, float* dy, float* dwheel, int* buttons) {
    if (!mousepresent) {
        *dx = *dy = *dwheel = 0;
        *buttons = 0;
        return;
    }
    if (mouseoverflow) {
        lastreport = NOREPORT;
        mouseoverflow = false;
    }

    // Walk the reports: consecutive events with one timestamp.
    int sum[3] = {0, 0, 0};
    int motionreports = 0;
    for (int i = 0; i < mouseeventcount;) {
        const int64_t t = mouseevents[i].timestamp;
        history[2] = history[1];
        history[1] = history[0];
        history[0] = lastreport;
        bool buttonreport = false;
        for (; i < mouseeventcount && mouseevents[i].timestamp == t; i++) {
            const MouseEvent& e = mouseevents[i];
            if (e.item < MOUSE_BUTTON) {
                sum[e.item] += e.data;
            } else {
                applybutton(e.item - MOUSE_BUTTON, e.data != 0);
                buttonreport = true;
            }
        }
        // A button report breaks the run of regular motion reports.
        lastreport = buttonreport ? NOREPORT : t;
        if (!buttonreport) {
            motionreports++;
            measurereport(t);
        }
    }
    mouseeventcount = 0;
    *buttons = mousebuttons;

    const float dt = static_cast<float>((now - previousread) * 1000.0);
    previousread = now;
    if (intervalcount == 0) {
        *dx = static_cast<float>(sum[0]);
        *dy = static_cast<float>(sum[1]);
        *dwheel = static_cast<float>(sum[2]);
        return;
    }

    // Each report covers one interval; hand out the share of the pending motion that the
    // elapsed time covers, never holding back more than one interval beyond it.
    pendingtime = std::min(pendingtime + static_cast<float>(motionreports) * mouseinterval,
                           mouseinterval + dt);
    float factor = 1.0f;
    if (dt >= pendingtime) {
        pendingtime = 0;
    } else {
        factor = dt / pendingtime;
        pendingtime -= dt;
    }
    float* outputs[3] = {dx, dy, dwheel};
    for (int axis = 0; axis < 3; axis++) {
        pendingmotion[axis] += static_cast<float>(sum[axis]);
        *outputs[axis] = pendingmotion[axis] * factor;
        pendingmotion[axis] -= *outputs[axis];
    }
}

void fetchmouse(float* dx, float* dy, float* dwheel, int* buttons) {
    double now;
    elapsedtime(&now);
    fetchmouseat(now, dx, dy, dwheel, buttons);
}

void pollmouse(float* dx, float* dy, int* buttons) {
    float dwheel;
    fetchmouse(dx, dy, &dwheel, buttons);
}
