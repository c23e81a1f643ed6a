// The permutation record shared by the dense and sparse LU factorizations.
#include "tessel/pivot.h"

#include <cstddef>
#include <cstring>

#include "frame/contract.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

namespace {

// The block of m + n entries, or null when it cannot be had; sized in 64
// bits so the sum cannot wrap.
unsigned int* new_block(unsigned int m, unsigned int n) {
    return detail::try_new_array<unsigned int>(static_cast<std::size_t>(m) + n);
}

}  // namespace

// If the block cannot be had, the object stays empty: both pointers null and m = n = 0, with
// nothing thrown.
pivot::pivot(unsigned int m_, unsigned int n_) : rowperm(nullptr), colperm(nullptr), m(0), n(0) {
    unsigned int* block = new_block(m_, n_);
    if (block == nullptr) return;
    rowperm = block;
    // Both arrays share one block: for m_ = 3 and n_ = 2, rowperm covers entries 0..2 and colperm
    // 3..4. Only rowperm may be freed.
    colperm = block + m_;
    m = m_;
    n = n_;
    set_identity();
}

pivot::pivot(const pivot& other) : rowperm(nullptr), colperm(nullptr), m(0), n(0) {
    if (other.rowperm == nullptr) return;
    unsigned int* block = new_block(other.m, other.n);
    if (block == nullptr) return;
    // One copy moves both permutations, since colperm directly follows rowperm.
    std::memcpy(block, other.rowperm,
                sizeof(unsigned int) * (static_cast<std::size_t>(other.m) + other.n));
    rowperm = block;
    colperm = block + other.m;
    m = other.m;
    n = other.n;
}

pivot::pivot(pivot&& other) noexcept
    : rowperm(other.rowperm), colperm(other.colperm), m(other.m), n(other.n) {
    // The source must let go of the block, or both destructors would free it.
    other.rowperm = other.colperm = nullptr;
    other.m = other.n = 0;
}

pivot& pivot::operator=(const pivot& other) {
    // If the temporary cannot allocate, the target becomes empty; its old permutation is not kept.
    if (this != &other) *this = pivot(other);
    return *this;
}

pivot& pivot::operator=(pivot&& other) noexcept {
    // Without this test a self-move would free its own block and end up empty.
    if (this != &other) {
        delete[] rowperm;
        rowperm = other.rowperm;
        colperm = other.colperm;
        m = other.m;
        n = other.n;
        other.rowperm = other.colperm = nullptr;
        other.m = other.n = 0;
    }
    return *this;
}

pivot::~pivot() { delete[] rowperm; }

// Entries are 1-based: m = 3 gives 1, 2, 3.
void pivot::set_identity() {
    for (unsigned int i = 0; i < m; ++i) rowperm[i] = i + 1;
    for (unsigned int j = 0; j < n; ++j) colperm[j] = j + 1;
}

// Swaps the entries at 1-based positions i and j, not the values i and j: from 3, 2, 1, rowswap(1,
// 2) gives 2, 3, 1.
void pivot::rowswap(unsigned int i, unsigned int j) {
    if (i < 1 || i > m || j < 1 || j > m) detail::contract_exit();
    const unsigned int t = rowperm[i - 1];
    rowperm[i - 1] = rowperm[j - 1];
    rowperm[j - 1] = t;
}

void pivot::colswap(unsigned int i, unsigned int j) {
    // Position 0 must be refused, as i - 1 would wrap; an empty object refuses every position.
    if (i < 1 || i > n || j < 1 || j > n) detail::contract_exit();
    const unsigned int t = colperm[i - 1];
    colperm[i - 1] = colperm[j - 1];
    colperm[j - 1] = t;
}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
