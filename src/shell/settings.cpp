// The shell's settings with their initial values, the processor feature word, the timer,
// the close request and the frame count. Nothing here touches a device, so every library and test can
// link it.
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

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

uint32_t detectcpufeatures() {
#if defined(__i386__) || defined(__x86_64__)
    unsigned a, b, c, d;
    // __get_cpuid_max reports 0 when the ID flag cannot be toggled (no CPUID at all).
    if (__get_cpuid_max(0, nullptr) == 0) return 0;
    __cpuid(0, a, b, c, d);
    if (a == 0) return 0;
    char vendor[13];
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    vendor[12] = 0;

    __cpuid(1, a, b, c, d);
    // Bits 22, 30 and 31 of the word mean the integer SIMD extensions, extended 3DNow! and
    // 3DNow!, which only the extended leaf (and SSE) report; in leaf 1 those bits are ACPI,
    // IA-64 and PBE, so they are cleared here before being filled below.
    uint32_t features = d & 0x3FBFFFFFu;
    if (static_cast<uint32_t>(__get_cpuid_max(0x80000000u, nullptr)) > 0x80000000u) {
        __cpuid(0x80000001u, a, b, c, d);
        features |= d & 0x80000000u;  // 3DNow!
        if (!std::strcmp(vendor, "AuthenticAMD")) features |= d & 0x40400000u;  // extended 3DNow!, AMD MMX extensions
    }
    if (features & (1u << 25)) features |= 1u << 22;  // SSE implies the integer SIMD extensions
    return features;
#else
    return 0;
#endif
}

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
