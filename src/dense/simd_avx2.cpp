// The dense vector kernels for the avx2 path (see simd.h; the target
// flags of this source are set in CMakeLists.txt).
#define TESSEL_SIMD_W 4
#define TESSEL_SIMD_MR 6
#define TESSEL_SIMD_NV 2
#define TESSEL_SIMD_TABLE kDenseAvx2
#include "dense/simd_body.h"
