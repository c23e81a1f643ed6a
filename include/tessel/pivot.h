// The permutation record of the LU factorizations, dense and sparse.
//
// Kept in a header of its own so that the sparse matrix can use it without
// pulling in the dense factorizations, and the other way round.
#ifndef TESSEL_PIVOT_H
#define TESSEL_PIVOT_H

#include "tessel/export.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

// Row and column orders of an m x n factorization, 1-based: rowperm[i - 1]
// names the input row that stands at position i, colperm[j - 1] likewise the
// input column at position j. Both arrays are the two parts of one block of
// m + n entries that the record owns: the destructor releases it, a copy is
// deep (its own block, same contents) and a move hands the block over,
// leaving the source with no block and m = n = 0.
//
// When the block cannot be allocated the record is made empty (null arrays,
// m = n = 0) instead of throwing into the host; a factorization handed such
// a record sees dimensions that do not fit and takes the contract exit.
class TESSEL_API pivot {
public:
    unsigned int* rowperm;  // m entries, the first part of the block
    unsigned int* colperm;  // n entries, directly after rowperm
    unsigned int m;
    unsigned int n;

    // The identity for an m x n matrix.
    pivot(unsigned int m, unsigned int n);
    pivot(const pivot& other);
    pivot(pivot&& other) noexcept;
    pivot& operator=(const pivot& other);
    pivot& operator=(pivot&& other) noexcept;
    ~pivot();

    // rowperm = 1..m, colperm = 1..n.
    void set_identity();
    // Exchange entries i and j (1-based) of rowperm / colperm. Positions
    // outside 1..m (1..n) end the process with exit(1).
    void rowswap(unsigned int i, unsigned int j);
    void colswap(unsigned int i, unsigned int j);
};

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_PIVOT_H
