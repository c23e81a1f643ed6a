// The peak of a GRNN prediction as its hosts estimate it before they
// allocate: the library's own sizes of the run, and sums that never wrap.
#include <cstdint>

#include <gtest/gtest.h>

#include <tessel/memory.h>
#include <tessel/well/footprint.h>

using Ostrin::Algorithm::matrix_bytes;
using tessel::well::prediction_footprint;

namespace {

constexpr std::uint64_t kMost = ~std::uint64_t{0};

}  // namespace

// One call over every test row charges exactly what the chunks of that
// size would: the inputs and outputs of one call, the result columns of
// every row, and the normalized copies only when normalized.
TEST(PredictionFootprintTest, OneCallIsTheWholeTestSetAsItsChunk) {
    const std::uint64_t m = 700, usable = 650, n = 5, t = 300;
    const auto raw = prediction_footprint(m, usable, n, t, t, false);
    const std::uint64_t expected = matrix_bytes(m, n) + matrix_bytes(m, 1) + 3 * t * 8 +
                                   matrix_bytes(t, n) + 3 * matrix_bytes(t, 1) +
                                   usable * (n + 1) * 8 + m;
    EXPECT_EQ(raw.shared, expected);
    const auto scaled = prediction_footprint(m, usable, n, t, t, true);
    EXPECT_EQ(scaled.shared - raw.shared,
              matrix_bytes(m, n) + matrix_bytes(m, 1) + matrix_bytes(t, n) + matrix_bytes(t, 1));
    EXPECT_EQ(raw.per_thread, 8 * n * 8 + 64 * 1024);
    // A chunk larger than the test set is the test set.
    EXPECT_EQ(prediction_footprint(m, usable, n, t, 100000, false).shared, raw.shared);
}

// Sizes far beyond any machine give the largest count, never a small
// number that an address-space check would let through.
TEST(PredictionFootprintTest, AbsurdSizesSaturate) {
    const std::uint64_t big = std::uint64_t{1} << 40;
    EXPECT_EQ(prediction_footprint(big, big, big, big, big, true).shared, kMost);
    // The result columns of 2^61 test rows alone pass 2^64 bytes.
    EXPECT_EQ(prediction_footprint(3, 3, 2, std::uint64_t{1} << 61, 16384, true).shared, kMost);
    EXPECT_EQ(matrix_bytes(kMost, 1), kMost);
    EXPECT_EQ(matrix_bytes(1, kMost), kMost);
}

// The density's transform is charged only where it is made: from four
// inputs the scores and the n x n matrices come in, the parts stay three
// columns wide; absurd sizes saturate here too.
TEST(DensityFootprintTest, ChargesThePrincipalComponentsFromFourInputs) {
    using tessel::well::density_footprint;
    const std::uint64_t mB = 5000, mP = 800, all = mB + mP;
    const auto three = density_footprint(mB, mP, 3);
    EXPECT_EQ(three.shared, 2 * matrix_bytes(all, 3) + matrix_bytes(mB, 3) + matrix_bytes(mP, 3) +
                                matrix_bytes(mP, 1) + mB * 3 * 8);
    const auto five = density_footprint(mB, mP, 5);
    EXPECT_EQ(five.shared, 3 * matrix_bytes(all, 5) + 4 * matrix_bytes(5, 5) + matrix_bytes(mB, 3) +
                               matrix_bytes(mP, 3) + matrix_bytes(mP, 1) + mB * 3 * 8);
    EXPECT_EQ(five.per_thread, three.per_thread);
    EXPECT_EQ(density_footprint(std::uint64_t{1} << 62, 1, 3).shared, kMost);
}
