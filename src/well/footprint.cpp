// The peak bytes of a GRNN prediction or a density from its sizes
// (tessel/well/footprint.h):
// a sum of matrix sizes, saturating so that no size wraps around to a small
// number.
#include "tessel/well/footprint.h"

#include <algorithm>
#include <initializer_list>
#include <limits>

#include "tessel/memory.h"

namespace tessel::well {

namespace {

constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();

std::uint64_t sum(std::initializer_list<std::uint64_t> terms) {
    std::uint64_t s = 0;
    for (std::uint64_t t : terms) s = add_bytes(s, t);
    return s;
}

}  // namespace

std::uint64_t add_bytes(std::uint64_t a, std::uint64_t b) { return b > kMost - a ? kMost : a + b; }

std::uint64_t times_bytes(std::uint64_t a, std::uint64_t b) {
    return a != 0 && b > kMost / a ? kMost : a * b;
}

Footprint prediction_footprint(std::uint64_t train_rows, std::uint64_t usable_rows, std::uint64_t n,
                               std::uint64_t test_rows, std::uint64_t chunk_rows, bool normalized) {
    using Ostrin::Algorithm::matrix_bytes;
    const std::uint64_t m = train_rows;
    const std::uint64_t c = std::min(chunk_rows, test_rows);
    const std::uint64_t d = sizeof(double);
    // X and Y, the three result columns; one call's inputs and outputs.
    const std::uint64_t own = sum({matrix_bytes(m, n), matrix_bytes(m, 1),
                                   times_bytes(3 * d, test_rows), matrix_bytes(c, n),
                                   times_bytes(3, matrix_bytes(c, 1))});
    // The library's normalized X, Y, test inputs and prediction.
    const std::uint64_t scaled = normalized ? sum({matrix_bytes(m, n), matrix_bytes(m, 1),
                                                   matrix_bytes(c, n), matrix_bytes(c, 1)})
                                            : 0;
    // The compacted usable rows (inputs and target) and the row marks.
    const std::uint64_t compact = add_bytes(times_bytes(usable_rows, times_bytes(n + 1, d)), m);
    Footprint f;
    f.shared = sum({own, scaled, compact});
    // The kernel's lanes (8 test rows of n inputs) and a thread's stack.
    f.per_thread = add_bytes(times_bytes(8 * d, n), 64 * 1024);
    return f;
}

Footprint density_footprint(std::uint64_t base_rows, std::uint64_t probe_rows, std::uint64_t n) {
    using Ostrin::Algorithm::matrix_bytes;
    const std::uint64_t all = add_bytes(base_rows, probe_rows);
    const std::uint64_t d = std::min<std::uint64_t>(n, 3);
    const std::uint64_t pca = n > 3 ? add_bytes(matrix_bytes(all, n),
                                                times_bytes(4, matrix_bytes(n, n)))
                                    : 0;
    Footprint f;
    f.shared = sum({times_bytes(2, matrix_bytes(all, n)), pca, matrix_bytes(base_rows, d),
                    matrix_bytes(probe_rows, d), matrix_bytes(probe_rows, 1),
                    times_bytes(base_rows, times_bytes(d, sizeof(double)))});
    f.per_thread = 16 * d * sizeof(double) + 64 * 1024;
    return f;
}

}  // namespace tessel::well
