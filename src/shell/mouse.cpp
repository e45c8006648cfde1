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

// Everything the smoothing keeps between reads; startmouse resets it whole.
struct MouseInput {
    MouseEvent queue[MOUSEQUEUESIZE];
    int queued;
    bool overflow;
    bool open;
    int buttons;
    int posted;  // the button bits as the backends' press and release events left them
    int64_t intervalsum;  // 64 bits: a sum of milliseconds that grows for the whole run
    int64_t intervalcount;
    int64_t history[3] = {-1, -1, -1};  // timestamps of the last three reports, -1 = none or a button report
    int64_t lastreport = -1;            // timestamp of the last report read, -1 = none
    float pendingtime;                  // milliseconds of motion still to hand out
    float pending[3];                   // motion still to hand out: x, y, wheel
    double previousread;                // seconds
};

MouseInput mouse;

double now() {
    double t;
    elapsedtime(&t);
    return t;
}

}  // namespace

void postmouseevent(int offset, int data, int64_t timestamp) {
    if (mouse.queued == MOUSEQUEUESIZE) {
        mouse.overflow = true;
        return;
    }
    mouse.queue[mouse.queued++] = {offset, data, timestamp};
}

bool postmousebutton(int button, bool down, int64_t timestamp) {
    const int bit = 1 << button;
    if (down == ((mouse.posted & bit) != 0)) return false;
    mouse.posted ^= bit;
    postmouseevent(MOUSE_BUTTON0 + button, down, timestamp);
    return true;
}

void startmouse() {
    mouse = {};
    mouse.open = true;
    mouseinterval = 1.0f;
    mouse.previousread = now();
}

void stopmouse() {
    mouse.open = false;
    mouse.queued = 0;
}

void clearmousebuttons() {
    mouse.buttons = 0;
}

void mousereportslost() {
    mouse.overflow = true;
}

namespace {

// A run of three regular report intervals ending at report t (none more than twice
// another) counts towards the learned interval; irregular runs, such as the pause when the
// mouse comes to rest, do not.
void learninterval(int64_t t) {
    const int64_t* h = mouse.history;
    if (h[0] < 0 || h[1] < 0 || h[2] < 0) return;
    const int64_t d0 = t - h[0], d1 = h[0] - h[1], d2 = h[1] - h[2];
    if (2 * std::min({d0, d1, d2}) >= std::max({d0, d1, d2})) {
        mouse.intervalsum += t - h[2];
        mouse.intervalcount += 3;
        mouseinterval = static_cast<float>(mouse.intervalsum) / static_cast<float>(mouse.intervalcount);
    }
}

// Reads the queue report by report: motion is added to sums, buttons change the held
// bits. A button report breaks the run of motion reports the interval is learned from.
// Returns the number of motion reports.
int readreports(float sums[3]) {
    int motionreports = 0;
    int64_t previous = mouse.lastreport;
    for (int i = 0; i < mouse.queued;) {
        const int64_t t = mouse.queue[i].timestamp;
        mouse.history[2] = mouse.history[1];
        mouse.history[1] = mouse.history[0];
        mouse.history[0] = previous;
        bool buttonreport = false;
        for (; i < mouse.queued && mouse.queue[i].timestamp == t; i++) {
            const MouseEvent& e = mouse.queue[i];
            if (e.offset >= MOUSE_X && e.offset <= MOUSE_WHEEL) {
                sums[e.offset] += static_cast<float>(e.data);
            } else if (e.offset >= MOUSE_BUTTON0 && e.offset < MOUSE_BUTTON0 + 4) {
                const int bit = 1 << (e.offset - MOUSE_BUTTON0);
                mouse.buttons = e.data ? mouse.buttons | bit : mouse.buttons & ~bit;
                buttonreport = true;
            }
        }
        previous = buttonreport ? -1 : t;
        if (buttonreport) continue;
        motionreports++;
        learninterval(t);
    }
    mouse.queued = 0;
    mouse.lastreport = previous;
    return motionreports;
}

// Hands out the motion of the new reports, each covering one learned interval, over the
// dt milliseconds since the last read; what is not yet due stays pending for the next.
void spreadmotion(const float sums[3], int motionreports, float dt, float* outputs[3]) {
    mouse.pendingtime =
        std::min(mouse.pendingtime + static_cast<float>(motionreports) * mouseinterval, mouseinterval + dt);
    float factor = 1.0f;
    if (dt >= mouse.pendingtime) {
        mouse.pendingtime = 0;
    } else {
        factor = dt / mouse.pendingtime;
        mouse.pendingtime -= dt;
    }
    for (int axis = 0; axis < 3; axis++) {
        mouse.pending[axis] += sums[axis];
        *outputs[axis] = mouse.pending[axis] * factor;
        mouse.pending[axis] -= *outputs[axis];
    }
}

}  // namespace

void fetchmouse(float* dx, float* dy, float* dwheel, int* buttons) {
    if (!mouse.open) {
        *dx = *dy = *dwheel = 0;
        *buttons = 0;
        return;
    }
    if (shellbackend && shellbackend->readinput) shellbackend->readinput();
    if (mouse.overflow) mouse.lastreport = -1;  // lost reports break the run of intervals
    mouse.overflow = false;

    float sums[3] = {0, 0, 0};
    const int motionreports = readreports(sums);
    *buttons = mouse.buttons;

    const double t = now();
    const float dt = static_cast<float>((t - mouse.previousread) * 1000.0);
    mouse.previousread = t;
    float* outputs[3] = {dx, dy, dwheel};
    if (mouse.intervalcount == 0) {  // no interval learned yet: pass the motion straight on
        for (int axis = 0; axis < 3; axis++) *outputs[axis] = sums[axis];
        return;
    }
    spreadmotion(sums, motionreports, dt, outputs);
}

void pollmouse(float* dx, float* dy, int* buttons) {
    float dwheel;
    fetchmouse(dx, dy, &dwheel, buttons);
}
