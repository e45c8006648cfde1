// The processor's features, found at run time: the feature word `cpufeatures` with its bits
// named, and the later extensions that some decoders' and renderers' wider paths need.
// Every path a feature selects gives exactly the results of the plain one.
#pragma once

#include <cstdint>

// Bits of the feature word. It is EDX of CPUID leaf 1, whose bits 22, 30 and 31 mean other
// things there and are taken from the extended leaf instead.
constexpr uint32_t CPU_INTEGERSIMD = 1u << 22;  // SSE's integer instructions, or AMD's MMX extensions
constexpr uint32_t CPU_MMX = 1u << 23;
constexpr uint32_t CPU_SSE = 1u << 25;
constexpr uint32_t CPU_SSE2 = 1u << 26;
constexpr uint32_t CPU_3DNOWEXT = 1u << 30;  // AMD's extended 3DNow!
constexpr uint32_t CPU_3DNOW = 1u << 31;

// The feature word of this processor; 0 without CPUID, and on processors that are not x86.
uint32_t detectcpufeatures();

// Bits of the extension word, which has a layout of its own.
constexpr uint32_t CPUEXT_AVX2 = 1u << 0;   // 256-bit integer vectors, saved by the operating system
constexpr uint32_t CPUEXT_LZCNT = 1u << 1;  // leading zeros counted in one instruction
constexpr uint32_t CPUEXT_BMI2 = 1u << 2;   // shifts by any register, without the count register

// The extensions of this processor; 0 on processors that are not x86. It may be called from
// static constructors.
uint32_t detectcpuextensions();

// Whether this processor has every extension in wanted.
inline bool cpuhasextensions(uint32_t wanted) {
    return (detectcpuextensions() & wanted) == wanted;
}
