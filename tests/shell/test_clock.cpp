// The processor feature word against the compiler's own detection, the extension word
// against CPUID, and the two clocks.
#include <gtest/gtest.h>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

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

// Each extension bit is the processor's own: BMI2 and AVX2 from leaf 7, LZCNT from the
// extended leaf, and AVX2 only where the operating system saves the 256-bit registers.
TEST(CpuFeatures, ExtensionsAreTheProcessorsOwn) {
    const uint32_t x = detectcpuextensions();
#if defined(__i386__) || defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    const unsigned leaf7 = __get_cpuid_count(7, 0, &a, &b, &c, &d) ? b : 0;
    const unsigned extended = __get_cpuid(0x80000001u, &a, &b, &c, &d) ? c : 0;
    __get_cpuid(1, &a, &b, &c, &d);
    uint32_t saved = 0;  // XCR0: bits 1 and 2 are the 128- and 256-bit register halves
    if (c & bit_OSXSAVE) asm volatile("xgetbv" : "=a"(saved), "=d"(d) : "c"(0));
    EXPECT_EQ((x & CPUEXT_BMI2) != 0, (leaf7 & bit_BMI2) != 0);
    EXPECT_EQ((x & CPUEXT_LZCNT) != 0, (extended & bit_LZCNT) != 0);
    EXPECT_EQ((x & CPUEXT_AVX2) != 0, (leaf7 & bit_AVX2) != 0 && (saved & 6) == 6);
    EXPECT_EQ(cpuhasextensions(CPUEXT_LZCNT | CPUEXT_BMI2), (x & CPUEXT_LZCNT) && (x & CPUEXT_BMI2));
#else
    EXPECT_EQ(x, 0u);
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
