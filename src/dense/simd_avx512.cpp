// The dense vector kernels for the avx512 path (see simd.h; the target
// flags of this source are set in CMakeLists.txt).
#define TESSEL_SIMD_W 8
#define TESSEL_SIMD_MR 8
#define TESSEL_SIMD_NV 3
#define TESSEL_SIMD_TABLE kDenseAvx512
#include "dense/simd_body.h"
