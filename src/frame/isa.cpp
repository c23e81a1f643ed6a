// Run-time choice of the vector kernels' instruction-set path (see isa.h).
#include "frame/isa.h"

#include <cstdlib>
#include <cstring>

namespace Ostrin {
namespace Algorithm {
namespace detail {

Isa cpu_isa() {
#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__))
    static const Isa best = [] {
        __builtin_cpu_init();
        // The compiler's test includes the OS's XCR0 check, so a kernel that
        // does not save the wide registers is never taken for one that does.
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
            __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
            return Isa::kAvx512;
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return Isa::kAvx2;
        return Isa::kBaseline;
    }();
    return best;
#else
    return Isa::kBaseline;
#endif
}

Isa isa_from_setting(const char* text, Isa cpu) {
    if (text == nullptr) return cpu;
    Isa want;
    if (std::strcmp(text, "baseline") == 0)
        want = Isa::kBaseline;
    else if (std::strcmp(text, "avx2") == 0)
        want = Isa::kAvx2;
    else if (std::strcmp(text, "avx512") == 0)
        want = Isa::kAvx512;
    else
        return cpu;
    return static_cast<int>(want) <= static_cast<int>(cpu) ? want : cpu;
}

Isa active_isa() {
    static const Isa isa = isa_from_setting(std::getenv("TESSEL_ISA"), cpu_isa());
    return isa;
}

const char* isa_name(Isa isa) {
    switch (isa) {
    case Isa::kAvx512: return "avx512";
    case Isa::kAvx2: return "avx2";
    case Isa::kBaseline: break;
    }
    return "baseline";
}

}  // namespace detail
}  // namespace Algorithm
}  // namespace Ostrin
