// What a GRNN prediction or a density holds at its peak, estimated from
// the run's own sizes before anything is allocated, so that a host can
// refuse a run too large for the memory left (tessel/memory.h) or give it
// fewer threads.
//
// Prediction. The run predicts test_rows test rows of n inputs from train_rows
// training rows, of which usable_rows are usable, in calls of at most
// chunk_rows test rows each (chunk_rows = test_rows for one call), through
// CGRNN::predict or, normalized, CGRNN::normalized_predict. Counted, in
// bytes, with CMatrix sizes as memory_room's matrix_bytes gives them:
//   shared      the training X (train_rows x n) and Y (train_rows x 1), the
//               three result columns of every test row (prediction,
//               closeness, support, 8 bytes each), one call's test inputs
//               and its three outputs; normalized, the library's
//               normalized X, Y, test inputs and prediction; the library's
//               compacted copy of the usable rows (n + 1 doubles each) and
//               its one mark per training row;
//   per_thread  each thread's kernel scratch (8 test rows of n inputs) and
//               the touched part of its stack (64 kB).
// What the host holds besides (its wells, its expected targets) is its own
// to add.
//
// Density. pca_normalized_density of base_rows x n base rows and
// probe_rows x n probe rows (the reference rows of a coverage among them),
// on top of B and P themselves:
//   shared      the stacked and the normalized copy (base_rows + probe_rows
//               rows of n), with four or more inputs the scores (as many
//               again) and the covariance, its eigenvectors and the eigen
//               solver's work (n x n each, four in all); the two parts in
//               the density's space (d = min(n, 3) columns), the result
//               column and the kernel's copy of the complete base rows;
//   per_thread  each thread's kernel scratch (16 probe rows of d inputs)
//               and the touched part of its stack (64 kB).
//
// Sums saturate at 2^64 - 1, so an absurd run never looks small.
#ifndef TESSEL_WELL_FOOTPRINT_H
#define TESSEL_WELL_FOOTPRINT_H

#include <cstdint>

namespace tessel::well {

struct Footprint {
    std::uint64_t shared = 0;      // whatever the thread count
    std::uint64_t per_thread = 0;  // for each thread of the run
};

Footprint prediction_footprint(std::uint64_t train_rows, std::uint64_t usable_rows, std::uint64_t n,
                               std::uint64_t test_rows, std::uint64_t chunk_rows, bool normalized);

Footprint density_footprint(std::uint64_t base_rows, std::uint64_t probe_rows, std::uint64_t n);

// a + b, saturating at 2^64 - 1.
std::uint64_t add_bytes(std::uint64_t a, std::uint64_t b);
// a * b, saturating at 2^64 - 1.
std::uint64_t times_bytes(std::uint64_t a, std::uint64_t b);

}  // namespace tessel::well

#endif  // TESSEL_WELL_FOOTPRINT_H
