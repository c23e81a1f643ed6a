// What a GRNN prediction holds at its peak, estimated from the run's own
// sizes before anything is allocated, so that a host can refuse a run too
// large for the memory left (tessel/memory.h) or give it fewer threads.
//
// The run predicts test_rows test rows of n inputs from train_rows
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
// to add. Sums saturate at 2^64 - 1, so an absurd run never looks small.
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

// a + b, saturating at 2^64 - 1.
std::uint64_t add_bytes(std::uint64_t a, std::uint64_t b);
// a * b, saturating at 2^64 - 1.
std::uint64_t times_bytes(std::uint64_t a, std::uint64_t b);

}  // namespace tessel::well

#endif  // TESSEL_WELL_FOOTPRINT_H
