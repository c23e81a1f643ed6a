// The instruction-set paths of the library's vector kernels, chosen once
// per process at run time.
//
// The library is compiled for baseline x86-64 (SSE2). Kernels that gain
// from wider vectors carry extra paths compiled for AVX2 with FMA and for
// AVX-512 (F and DQ), and call the one this process may use: the best the
// CPU and the operating system support (XSAVE state enabled for the
// registers, which the compiler's CPU test checks), lowered by the
// environment variable TESSEL_ISA when it names a lower path:
//   TESSEL_ISA=baseline | avx2 | avx512
// A name above what the CPU has, an unknown name or an empty value leaves
// the CPU's best; the setting never raises a path. It is read once, at the
// first kernel call, and fixed for the life of the process.
//
// Off x86-64, and with compilers without per-function targets, only the
// baseline path exists.
//
// Internal to the library: nothing here is exported.
#ifndef TESSEL_SRC_FRAME_ISA_H
#define TESSEL_SRC_FRAME_ISA_H

namespace Ostrin {
namespace Algorithm {
namespace detail {

// Ordered: a higher value is a superset of the lower ones.
enum class Isa { kBaseline = 0, kAvx2 = 1, kAvx512 = 2 };

// The best path of this build that the CPU can run.
Isa cpu_isa();

// cpu_isa() lowered by TESSEL_ISA, decided at the first call.
Isa active_isa();

// The path a setting text selects on a CPU whose best is `cpu`: the named
// path when it is at most `cpu`, else `cpu`; null, empty or unknown text
// gives `cpu`. Case matters ("avx2", not "AVX2").
Isa isa_from_setting(const char* text, Isa cpu);

// "baseline", "avx2" or "avx512".
const char* isa_name(Isa isa);

}  // namespace detail
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SRC_FRAME_ISA_H
