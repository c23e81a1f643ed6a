// Plain references the benchmarks measure the library against: the
// straightforward scalar loops in the order the library defines, and a
// fgets + strtod reader of the matrix text file.
#ifndef TESSEL_BENCH_REFERENCE_H
#define TESSEL_BENCH_REFERENCE_H

#include <vector>

#include <tessel/tessel.h>

namespace bench {

using Ostrin::Algorithm::Math::CMatrix;

struct GrnnOutputs {
    std::vector<double> P, S, C;
};

// CGRNN::predict as one loop: usable-row marks once, the distance in column
// order, the sums in training-row order, std::exp(d / (-2 sigma^2)) for
// every used row; selection keeps the rows with n * theta > d.
void reference_grnn(const CMatrix& X, const CMatrix& Y, const CMatrix& T, double sigma, bool select,
                    double theta, GrnnOutputs& out);

// density as one loop: complete base rows marked once, a probe row with a
// NaN skipped once, then base before probe in each column, one exp per
// complete base row, and the division by N c^((n+1)/2) sigma^(n+1).
void reference_density(const CMatrix& B, const CMatrix& P, double sigma, std::vector<double>& D);

// One-sided Jacobi on the rows of the row-major m x n matrix a, cyclic by
// rows, dot products summed in order, until a sweep rotates nothing (at
// most 100); rows of norm <= 1e-12 ||A||_F count as zero. v (m x m) takes
// the rotations, s the row norms, and a's rows leave normalized: the
// library's SVD before its vector kernels.
void reference_svd(std::vector<double>& a, std::vector<double>& v, unsigned int m, unsigned int n,
                   std::vector<double>& s);

// Reads m x n values (row-major, NaN where a line ends early) with fgets
// and strtod: tab-separated tokens, one line per row. False when the file
// cannot be opened.
bool reference_load(const char* path, unsigned int m, unsigned int n, std::vector<double>& out);

}  // namespace bench

#endif  // TESSEL_BENCH_REFERENCE_H
