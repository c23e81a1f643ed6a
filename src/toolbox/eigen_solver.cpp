// Eigen decomposition of a real square matrix: the driver of CEigenSolver.
//
// Symmetric:    A = V diag(d) V^T, V orthogonal, after tred2 (A -> Q T Q^T,
//               T tridiagonal in d and e) and tql2 (T -> diagonal by QL
//               steps with implicit shifts, rotations accumulated into V);
//               eigen_symmetric.cpp.
// Nonsymmetric: A V = V D with D real block diagonal, after orthes (A ->
//               Q H Q^T, H upper Hessenberg) and hqr2 (H -> quasi-triangular
//               Schur form by double-step QR, then back-substitution of the
//               eigenvectors and back-transformation by the accumulated Q);
//               eigen_general.cpp.
//
// Here: the work arrays, the exact symmetry test that chooses the path,
// and the getters.
//
// Every step follows the published routines operation for operation; the
// signs of the eigenvectors and the order of the nonsymmetric eigenvalues
// are fixed by those details, and callers compare against them.
// Two departures, both invisible on ordinary input: the iterations carry a
// sweep bound so that no input can keep them running, and the two square
// roots of the form p sqrt(1 + (q/p)^2) fall back to an overflow-free form
// only when the classical form overflows.
#include "toolbox/eigen_solver.h"

#include <algorithm>
#include <cstddef>
#include <memory>

#include "frame/contract.h"
#include "tessel/status.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

namespace {

// count doubles, all 0, or null when they cannot be had.
std::unique_ptr<double[]> make_zeroed(std::size_t count) {
    std::unique_ptr<double[]> p(detail::try_new_array<double>(count));
    if (p) std::fill_n(p.get(), count, 0.0);
    return p;
}

}  // namespace

bool CEigenSolver::Square::allocate(int order) {
    const std::size_t k = static_cast<std::size_t>(order);
    block = make_zeroed(k * k);
    row.reset(detail::try_new_array<double*>(k));
    if (!block || !row) {
        block.reset();
        row.reset();
        return false;
    }
    for (std::size_t i = 0; i < k; ++i) row[i] = block.get() + i * k;
    return true;
}

CEigenSolver::CEigenSolver(const double* const* A, int order)
    : n(order), symmetric(true), status_(kNormal), converged_(true), d(nullptr), e(nullptr),
      ort(nullptr), V(nullptr), H(nullptr), cdivr(0.0), cdivi(0.0) {
    d_ = make_zeroed(static_cast<std::size_t>(n));
    e_ = make_zeroed(static_cast<std::size_t>(n));
    if (!d_ || !e_ || !V_.allocate(n)) {
        status_ = kOutOfMemory;
        return;
    }
    d = d_.get();
    e = e_.get();
    V = V_.get();

    // Exact comparison: a matrix one ulp away from its transpose is not
    // symmetric, and tql2 would silently symmetrize it.
    for (int j = 0; j < n && symmetric; ++j) {
        for (int k = 0; k < n && symmetric; ++k) symmetric = (A[k][j] == A[j][k]);
    }

    if (symmetric) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) V[i][j] = A[i][j];
        tred2();
        tql2();
    } else {
        ort_ = make_zeroed(static_cast<std::size_t>(n));
        if (!ort_ || !H_.allocate(n)) {
            status_ = kOutOfMemory;
            return;
        }
        ort = ort_.get();
        H = H_.get();
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) H[i][j] = A[i][j];
        orthes();
        hqr2();
    }
}

CEigenSolver::~CEigenSolver() = default;

void CEigenSolver::getV(double* const* out) const {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) out[i][j] = V[i][j];
}

void CEigenSolver::getRealEigenvalues(double* out) const {
    for (int k = 0; k < n; ++k) out[k] = d[k];
}

void CEigenSolver::getImagEigenvalues(double* out) const {
    for (int k = 0; k < n; ++k) out[k] = e[k];
}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
