// CEigenSolver: all eigenvalues and eigenvectors of a real square matrix,
// held as n row pointers to n doubles each. Internal to the library.
//
// Symmetric input (A[j][k] == A[k][j] bit for bit, diagonal included) goes
// through Householder tridiagonalization and the implicit QL iteration
// (tred2, tql2); anything else through Householder reduction to upper
// Hessenberg form and the shifted double-step QR iteration with
// back-substitution (orthes, hqr2). No balancing is done.
//
// Results after construction:
//   symmetric:    d ascending (ties keep the order tql2 found them in),
//                 e all zero, V orthogonal, column k a unit eigenvector of d[k].
//   nonsymmetric: d + i e in the order the QR iteration isolates them; a
//                 complex pair sits at k, k+1 with e[k] > 0, e[k+1] = -e[k],
//                 and columns k, k+1 of V are the real and imaginary parts of
//                 the eigenvector of d[k] + i e[k]. A V = V D with D block
//                 diagonal ([d e; -e d] for a pair). Vectors are not normalized.
//
// The caller's array is copied and never written. The solver does not test
// for NaN or infinities (eig refuses them first); its iterations are bounded
// instead, so it always returns. When tql2 exceeds its bound at eigenvalue
// l, d[l..n-1] and columns l..n-1 of V are NaN (the eigenpairs found before
// stay valid); when hqr2 exceeds it, the eigenvalues not yet isolated are
// NaN in d and e and all of V is NaN. converged() tells which happened.
//
// When an array cannot be allocated, status() is kOutOfMemory and the
// getters must not be called.
#ifndef TESSEL_SRC_TOOLBOX_EIGEN_SOLVER_H
#define TESSEL_SRC_TOOLBOX_EIGEN_SOLVER_H

#include <memory>

namespace Ostrin {
namespace Algorithm {
namespace Math {

class CEigenSolver {
public:
    // Decomposes the n x n matrix A (A[i] is row i). n may be 0.
    CEigenSolver(const double* const* A, int n);
    ~CEigenSolver();
    CEigenSolver(const CEigenSolver&) = delete;
    CEigenSolver& operator=(const CEigenSolver&) = delete;

    // kNormal, or kOutOfMemory when the work arrays could not be had.
    int status() const { return status_; }
    // False when an iteration hit its sweep bound (see above).
    bool converged() const { return converged_; }
    bool is_symmetric() const { return symmetric; }

    // out[i][j] = V[i][j]; out holds n row pointers to n doubles each.
    void getV(double* const* out) const;
    // out[k] = d[k], the real parts of the eigenvalues.
    void getRealEigenvalues(double* out) const;
    // out[k] = e[k], the imaginary parts of the eigenvalues.
    void getImagEigenvalues(double* out) const;

private:
    // One n x n block with row pointers into it, so V[i][j] reads as in
    // the published routines while the storage has a single owner.
    struct Square {
        std::unique_ptr<double[]> block;
        std::unique_ptr<double*[]> row;
        bool allocate(int n);
        double** get() const { return row.get(); }
    };

    void tred2();
    void tql2();
    void orthes();
    void hqr2();
    // (xr + i xi) / (yr + i yi) into cdivr, cdivi.
    void cdiv(double xr, double xi, double yr, double yi);

    int n;
    bool symmetric;
    int status_;
    bool converged_;
    std::unique_ptr<double[]> d_;
    std::unique_ptr<double[]> e_;
    std::unique_ptr<double[]> ort_;  // nonsymmetric case only
    Square V_;
    Square H_;  // nonsymmetric case only
    double* d;
    double* e;
    double* ort;
    double** V;
    double** H;
    double cdivr;
    double cdivi;
};

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SRC_TOOLBOX_EIGEN_SOLVER_H
