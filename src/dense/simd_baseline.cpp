// The dense vector kernels for the baseline path (see simd.h; the target
// flags of this source are set in CMakeLists.txt).
#define TESSEL_SIMD_W 2
#define TESSEL_SIMD_MR 6
#define TESSEL_SIMD_NV 2
#define TESSEL_SIMD_TABLE kDenseBaseline
#include "dense/simd_body.h"
