// Relative mouse input with smoothing. The backend posts timestamped events; consecutive
// events with the same timestamp form one report. The report interval is learned from
// regular runs of motion reports, and the motion of each report is then spread over the
// time that report covers, so a mouse that reports at 125 Hz moves evenly in a game that
// runs at 60 frames per second and no motion is lost over time.
#include <algorithm>

#include "shell/platform.h"
#include "shell/shell.h"

float mouseinterval = 1.0f;  // milliseconds between reports, learned from their timestamps

namespace {

constexpr int MOUSEQUEUESIZE = 64;

struct MouseEvent {
    int offset;
    int data;
    int64_t timestamp;
};

MouseEvent mousequeue[MOUSEQUEUESIZE];
int mousequeued;
bool mouseoverflow;

bool mouseopen;
int mousebits;
int64_t intervalsum;  // 64 bits: a sum of milliseconds that grows for the whole run
int64_t intervalcount;
int64_t history[3];    // timestamps of the last three reports, -1 = none or a button report
int64_t lastreport;    // timestamp of the last report read, -1 = none
float pendingtime;     // milliseconds of motion still to hand out
float pending[3];      // motion still to hand out: x, y, wheel
double previousread;   // seconds

double now() {
    double t;
    elapsedtime(&t);
    return t;
}

}  // namespace

void postmouseevent(int offset, int data, int64_t timestamp) {
    if (mousequeued == MOUSEQUEUESIZE) {
        mouseoverflow = true;
        return;
    }
    mousequeue[mousequeued++] = {offset, data, timestamp};
}

void startmouse() {
    mouseopen = true;
    mousequeued = 0;
    mouseoverflow = false;
    mousebits = 0;
    mouseinterval = 1.0f;
    intervalsum = 0;
    intervalcount = 0;
    history[0] = history[1] = history[2] = -1;
    lastreport = -1;
    pendingtime = 0;
    pending[0] = pending[1] = pending[2] = 0;
    previousread = now();
}

void stopmouse() {
    mouseopen = false;
    mousequeued = 0;
}

void clearmousebuttons() {
    mousebits = 0;
}

void mousereportslost() {
    mouseoverflow = true;
}

void fetchmouse(float* dx, float* dy, float* dwheel, int* buttons) {
    if (!mouseopen) {
        *dx = *dy = *dwheel = 0;
        *buttons = 0;
        return;
    }
    if (shellbackend && shellbackend->readinput) shellbackend->readinput();
    if (mouseoverflow) lastreport = -1;
    mouseoverflow = false;

    float sums[3] = {0, 0, 0};
    int motiongroups = 0;
    int64_t previous = lastreport;
    for (int i = 0; i < mousequeued;) {
        int64_t t = mousequeue[i].timestamp;
        history[2] = history[1];
        history[1] = history[0];
        history[0] = previous;
        bool buttongroup = false;
        for (; i < mousequeued && mousequeue[i].timestamp == t; i++) {
            const MouseEvent& e = mousequeue[i];
            if (e.offset >= MOUSE_X && e.offset <= MOUSE_WHEEL) {
                sums[e.offset] += static_cast<float>(e.data);
            } else if (e.offset >= MOUSE_BUTTON0 && e.offset < MOUSE_BUTTON0 + 4) {
                int bit = 1 << (e.offset - MOUSE_BUTTON0);
                mousebits = e.data ? mousebits | bit : mousebits & ~bit;
                buttongroup = true;
            }
        }
        previous = buttongroup ? -1 : t;
        if (buttongroup) continue;
        motiongroups++;
        if (history[0] < 0 || history[1] < 0 || history[2] < 0) continue;
        int64_t d0 = t - history[0], d1 = history[0] - history[1], d2 = history[1] - history[2];
        if (2 * std::min({d0, d1, d2}) >= std::max({d0, d1, d2})) {
            intervalsum += t - history[2];
            intervalcount += 3;
            mouseinterval = static_cast<float>(intervalsum) / static_cast<float>(intervalcount);
        }
    }
    mousequeued = 0;
    lastreport = previous;
    *buttons = mousebits;

    double t = now();
    float dt = static_cast<float>((t - previousread) * 1000.0);
    previousread = t;
    if (intervalcount == 0) {
        *dx = sums[0];
        *dy = sums[1];
        *dwheel = sums[2];
        return;
    }
    pendingtime = std::min(pendingtime + static_cast<float>(motiongroups) * mouseinterval, mouseinterval + dt);
    float factor = 1.0f;
    if (dt >= pendingtime) {
        pendingtime = 0;
    } else {
        factor = dt / pendingtime;
        pendingtime -= dt;
    }
    float* outputs[3] = {dx, dy, dwheel};
    for (int axis = 0; axis < 3; axis++) {
        pending[axis] += sums[axis];
        *outputs[axis] = pending[axis] * factor;
        pending[axis] -= *outputs[axis];
    }
}

void pollmouse(float* dx, float* dy, int* buttons) {
    float dwheel;
    fetchmouse(dx, dy, &dwheel, buttons);
}
