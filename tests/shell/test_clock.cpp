// The processor feature word against the compiler's own detection, and the two clocks.
#include <gtest/gtest.h>

#include "shell/cpufeatures.h"
#include "shell/platform.h"

namespace {

TEST(CpuFeatures, AgreeWithTheCompilersDetection) {
    uint32_t f = detectcpufeatures();
#if defined(__i386__) || defined(__x86_64__)
    __builtin_cpu_init();
    EXPECT_EQ((f & CPU_MMX) != 0, __builtin_cpu_supports("mmx") != 0);
    EXPECT_EQ((f & CPU_SSE) != 0, __builtin_cpu_supports("sse") != 0);
    EXPECT_EQ((f & CPU_SSE2) != 0, __builtin_cpu_supports("sse2") != 0);
    if (f & CPU_SSE) {
        EXPECT_TRUE(f & CPU_INTEGERSIMD) << "SSE implies the integer SIMD extensions";
    }
#else
    EXPECT_EQ(f, 0u);
#endif
}

TEST(Clock, VirtualClockAdvancesByWholeStepsPerFrame) {
    usevirtualclock(0.016);
    starttimer();
    double t;
    elapsedtime(&t);
    EXPECT_EQ(t, 0.0);
    for (int i = 0; i < 1000; i++) advancevirtualclock();
    elapsedtime(&t);
    EXPECT_EQ(t, 1000 * 0.016);  // counted, not summed: no drift
    usevirtualclock(0);
}

TEST(Clock, RealClockStartsAtZeroAndNeverGoesBack) {
    starttimer();
    double previous;
    elapsedtime(&previous);
    EXPECT_GE(previous, 0.0);
    EXPECT_LT(previous, 1.0);
    for (int i = 0; i < 1000; i++) {
        double t;
        elapsedtime(&t);
        ASSERT_GE(t, previous);
        previous = t;
    }
}

}  // namespace
