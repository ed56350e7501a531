// What the processor and its operating system enable, asked once: the one part of the vector
// forms that knows the processor's own registers.
#include "vector_forms.h"

#if defined(__x86_64__)
#include <cpuid.h>

#include <cstdint>
#elif defined(__aarch64__) && defined(__linux__)
#include <sys/auxv.h>
#endif

namespace {

#if defined(__x86_64__)

// The state components that XGETBV reports the system saves: the SSE registers (bit 1), the
// upper halves of the AVX registers (bit 2), and the three parts of the AVX-512 state, its
// mask registers and the upper halves and upper 16 of its registers (bits 5 to 7).
constexpr std::uint64_t AVX_STATE = (1u << 1) | (1u << 2);
constexpr std::uint64_t AVX512_STATE = AVX_STATE | (1u << 5) | (1u << 6) | (1u << 7);

// XCR0, read with the instruction itself: the compilers' intrinsic needs the xsave target.
std::uint64_t enabled_state()
{
    std::uint32_t low;
    std::uint32_t high;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (std::uint64_t{high} << 32) | low;
}

VectorForm asked_vector_form()
{
    unsigned eax;
    unsigned ebx;
    unsigned ecx;
    unsigned edx;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0) {
        return VectorForm::sse2;
    }
    const std::uint64_t state = enabled_state();
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
        return VectorForm::sse2;
    }
    const bool avx2 = (ebx & bit_AVX2) != 0 && (state & AVX_STATE) == AVX_STATE;
    // Every processor with AVX-512 has AVX2 too: each form runs the narrower ones as well.
    if (avx2 && (ebx & bit_AVX512F) != 0 && (state & AVX512_STATE) == AVX512_STATE) {
        return VectorForm::avx512;
    }
    return avx2 ? VectorForm::avx2 : VectorForm::sse2;
}

#elif defined(__aarch64__)

VectorForm asked_vector_form()
{
#if defined(__linux__)
    // Linux sets the bit where the processor has SVE and the kernel saves its registers.
    if ((getauxval(AT_HWCAP) & HWCAP_SVE) != 0) {
        return VectorForm::sve;
    }
#endif
    return VectorForm::neon;
}

#else

VectorForm asked_vector_form()
{
    return VectorForm::plain;
}

#endif

}  // namespace

VectorForm widest_vector_form()
{
    // CPUID leaves a virtual machine for its host: once is enough.
    static const VectorForm widest = asked_vector_form();
    return widest;
}
