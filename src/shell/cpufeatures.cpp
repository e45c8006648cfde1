// Processor feature detection: the feature word from CPUID, and the later extensions from
// the compiler's run-time detection and CPUID's extended leaf. Neither exists outside x86 (WebAssembly has no CPUID),
// where both words are 0 and every consumer takes its plain path.
#include <cstdint>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include "shell/cpufeatures.h"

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
    uint32_t features = d & ~(CPU_INTEGERSIMD | CPU_3DNOWEXT | CPU_3DNOW);
    if (static_cast<uint32_t>(__get_cpuid_max(0x80000000u, nullptr)) > 0x80000000u) {
        __cpuid(0x80000001u, a, b, c, d);
        features |= d & CPU_3DNOW;
        // AMD's own bits in that leaf; on other makers' processors they mean other things.
        if (!std::strcmp(vendor, "AuthenticAMD")) features |= d & (CPU_3DNOWEXT | CPU_INTEGERSIMD);
    }
    if (features & CPU_SSE) features |= CPU_INTEGERSIMD;  // SSE brings the integer SIMD extensions
    return features;
#else
    return 0;
#endif
}

uint32_t detectcpuextensions() {
#if defined(__i386__) || defined(__x86_64__)
    // The compiler's detection also asks whether the operating system saves the 256-bit
    // registers, without which AVX2 cannot be used. Its data is filled by a static
    // constructor that may not have run yet, so it is filled here first.
    __builtin_cpu_init();
    uint32_t extensions = 0;
    if (__builtin_cpu_supports("avx2")) extensions |= CPUEXT_AVX2;
    // LZCNT is read from the extended leaf itself (ECX bit 5): not every compiler's
    // detection knows its name.
    unsigned a, b, c, d;
    if (static_cast<uint32_t>(__get_cpuid_max(0x80000000u, nullptr)) > 0x80000000u) {
        __cpuid(0x80000001u, a, b, c, d);
        if (c & (1u << 5)) extensions |= CPUEXT_LZCNT;
    }
    if (__builtin_cpu_supports("bmi2")) extensions |= CPUEXT_BMI2;
    return extensions;
#else
    return 0;
#endif
}
