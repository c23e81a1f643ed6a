// Helpers that the sparse tests and benchmarks share: a CSparse's row and
// column lists read back as entries, its Frobenius norm, the fixed-seed
// generator of the random sparse matrices and the grid Laplacian. Needs no test framework, so the
// benchmarks include it too.
#ifndef TESSEL_TESTS_SPARSE_SUPPORT_H
#define TESSEL_TESTS_SPARSE_SUPPORT_H

#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

#include <tessel/sparse.h>

namespace tessel_test {

// One entry as a list walk meets it.
struct Entry {
    unsigned int row, col;
    double val;
    bool operator==(const Entry& o) const { return row == o.row && col == o.col && val == o.val; }
};

inline std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "(" << e.row << ", " << e.col << ") = " << e.val;
}

using List = std::vector<Entry>;

// Row i's list (1-based), in list order.
inline List row_list(const Ostrin::Algorithm::Math::CSparse& A, unsigned int i) {
    List out;
    for (unsigned int s = A.rowhead[i - 1]->rownext; s != 0; s = A.elements[s].rownext)
        out.push_back({A.elements[s].row, A.elements[s].col, A.elements[s].val});
    return out;
}

// Column j's list (1-based), in list order.
inline List col_list(const Ostrin::Algorithm::Math::CSparse& A, unsigned int j) {
    List out;
    for (unsigned int s = A.colhead[j - 1]->colnext; s != 0; s = A.elements[s].colnext)
        out.push_back({A.elements[s].row, A.elements[s].col, A.elements[s].val});
    return out;
}

// ||A||_F over the entries of the row lists, summed row by row in list order.
inline double frobenius(const Ostrin::Algorithm::Math::CSparse& A) {
    double s = 0.0;
    for (unsigned int i = 1; i <= A.M(); ++i)
        for (unsigned int k = A.rowhead[i - 1]->rownext; k != 0; k = A.elements[k].rownext)
            s += A.elements[k].val * A.elements[k].val;
    return std::sqrt(s);
}

// splitmix64: the same stream on every platform, so a seed names one matrix.
struct Rng {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform on [-1, 1).
    double value() { return static_cast<double>(next() >> 11) * 0x1.0p-52 - 1.0; }
    // Uniform on 0..n-1 (n > 0).
    unsigned int below(unsigned int n) { return static_cast<unsigned int>(next() % n); }
};

// A square sparse matrix of order n as its entries (1-based), one per
// position, in the order they are entered.
struct Triplet {
    unsigned int i, j;
    double v;
};

struct Problem {
    unsigned int n = 0;
    std::vector<Triplet> entries;
};

// The 5-point Laplacian of a g x g grid (order g^2), entered row by row,
// each row by increasing column.
inline Problem laplace(unsigned int g) {
    Problem p;
    p.n = g * g;
    for (unsigned int r = 0; r < g; ++r)
        for (unsigned int c = 0; c < g; ++c) {
            const unsigned int i = r * g + c + 1;
            if (r > 0) p.entries.push_back({i, i - g, -1});
            if (c > 0) p.entries.push_back({i, i - 1, -1});
            p.entries.push_back({i, i, 4});
            if (c + 1 < g) p.entries.push_back({i, i + 1, -1});
            if (r + 1 < g) p.entries.push_back({i, i + g, -1});
        }
    return p;
}

// A 1, the right-hand side whose solution is all ones, summed in entry order.
inline std::vector<double> ones_rhs(const Problem& p) {
    std::vector<double> b(p.n, 0.0);
    for (const Triplet& t : p.entries) b[t.i - 1] += t.v;
    return b;
}

}  // namespace tessel_test

#endif  // TESSEL_TESTS_SPARSE_SUPPORT_H
