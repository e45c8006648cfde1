// The shell's settings with their initial values, the processor feature word, the timer,
// the close request and the frame count. Nothing here touches a device, so every library and test can
// link it.
#include <chrono>
#include <climits>
#include <cstdint>

#include "shell/platform.h"
#include "shell/shell.h"

const char* windowtitle = "WinMain App (by Vornel)";
const char* programdirectory = "";
const char* cachedirectory = "";
int windowresizable = 1;
int windowx = INT_MIN;
int windowy = 0;
int appactive = 1;
int screenwidth = 640;
int screenheight = 480;
int screenbits = 8;
int fullscreenflag = 1;
int cpucount = 1;
uint32_t cpufeatures = 0;

int quitrequested = 0;
int shellframe = 0;

namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point timerstart = Clock::now();

// With a virtual clock, time advances by a fixed step after every frame.
bool virtualclock = false;
double virtualstep = 0.0;
double virtualnow = 0.0;
long long virtualticks = 0;

}  // namespace

void starttimer() {
    timerstart = Clock::now();
    virtualnow = 0.0;
    virtualticks = 0;
}

void usevirtualclock(double step) {
    virtualclock = step > 0.0;
    virtualstep = step;
    virtualnow = 0.0;
    virtualticks = 0;
}

void advancevirtualclock() {
    // Counting ticks and multiplying keeps the time free of accumulated rounding.
    if (virtualclock) virtualnow = static_cast<double>(++virtualticks) * virtualstep;
}

void elapsedtime(double* out) {
    if (virtualclock) {
        *out = virtualnow;
        return;
    }
    *out = std::chrono::duration<double>(Clock::now() - timerstart).count();
}

void requestquit() {
    quitrequested = 1;
}
