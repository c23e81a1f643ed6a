// Data density: how densely base samples cover each probe sample.
//
// A Parzen estimate with a Gaussian kernel of width sigma, evaluated at
// every probe row. Hosts use it to judge how well a training set (the base
// B, mB rows) covers the samples it is about to predict (the probes P, mP
// rows). Matrices hold one sample per row, one variable per column, NaN for
// a missing value; positions are 0-based. Nothing here ends the process.
//
// For a probe row p without NaN, with n columns:
//
//     D(p) = S / (N * c^((n + 1) / 2) * sigma^(n + 1)),
//     S    = sum over the base rows b without NaN of exp(-|b - p|^2 / (2 sigma^2)),
//
// |b - p|^2 the sum of squared differences over the n columns, N the number
// of base rows without NaN, and c = 6.2831852 exactly (this eight-digit
// value, not 2 pi to full precision). The exponent is n + 1, not n, and
// (n + 1) / 2 is a real quotient.
#ifndef TESSEL_DENSITY_H
#define TESSEL_DENSITY_H

#include "tessel/export.h"
#include "tessel/matrix.h"
#include "tessel/progress.h"

namespace Ostrin {
namespace Algorithm {
namespace Tessel {

// D = the mP x 1 column of densities D(i, 0) at the probe rows of P among
// the base rows of B (the formula above).
//
// Events, when callback is not null: Start, then Message "Calculating data
// density..." before any check; then, once per probe row i and before the
// row is computed, a cancellation poll (both flags set) and, when i > 0 is
// a multiple of 100, Progress(i, mP); Finish at the normal end only.
//
// Returns, with the state of D:
//   0      D is mP x 1 as above.
//   1004   P.N() != B.N(); D untouched, no Finish.
//   1005   mB, n or mP is 0; D untouched, no Finish.
//   -1     cancelled: Message "Process is canceled by user." and no Finish;
//          D is mP x 1, rows before the cancelled one hold their sums S
//          (not yet divided), the rest NaN. Cancelled before the first row,
//          D is all NaN.
//   1023   D could not be resized; D is left empty with error code 1023.
//
// NaN rules. A base row with a NaN in any column is left out of every sum
// and of N. A probe row with a NaN is NaN, with one exception that comes
// from the order of the tests: in each column the base value is tested
// before the probe value, so the probe is marked missing only when some
// base row has numbers in every column up to and including the probe's
// first NaN column; when no base row does, the probe's value is 0. All
// other probe rows keep their values and share the one divisor with N.
// When N is 0, every value that is not NaN is 0.
//
// sigma <= 0 (or NaN): a kernel without width has no density, so every
// D(i, 0) is NaN; the events and statuses are those of a normal run.
// (pca_normalized_density refuses sigma < 0 itself.)
TESSEL_API int density(Math::CMatrix& B, Math::CMatrix& P, Math::CMatrix& D, double sigma,
                       IAbsProgressEvents_AutoTime* callback);

// density on up to `threads` threads (0 counts as 1). D, the status and the
// events are those of the call above, bit for bit, for every thread count:
// a probe row's density depends on its own row and the base alone, and its
// sum runs over the base rows in the same order whatever thread makes it.
// The callback is called on the caller's thread only, in the same order;
// a cancellation is seen at the same row, and D after it is as above.
// The probe rows go out in blocks of 64, so a call with fewer rows runs on
// one thread; a thread that cannot be started (no memory, a system limit)
// leaves its share to the others, which changes the time only. The threads
// share one copy of the complete base rows; each adds a small scratch.
TESSEL_API int density(Math::CMatrix& B, Math::CMatrix& P, Math::CMatrix& D, double sigma,
                       IAbsProgressEvents_AutoTime* callback, unsigned int threads);

// density after a common normalization, in principal-component space when
// there are four or more columns:
//   1. S = B stacked over P (rows 0..mB-1 are B's, then P's).
//   2. Every column of S is mapped onto [-1, 1] by its own minimum and
//      maximum over base and probe rows together (a constant column
//      becomes 0, NaN stays NaN).
//   3. n = B.N() <= 3: base part = rows 0..mB-1, probe part = the other rows.
//      n >= 4: pca of the normalized S (with the callback: its four
//      Message calls come first), and the parts are the same rows of the
//      scores T restricted to the last three columns n-3, n-2, n-1, the
//      three components of largest variance (so n = 3 in the formula).
//   4. sigma < 0 is refused (after the normalization and the PCA).
//   5. density(base part, probe part, D, sigma, callback).
// A base or probe matrix without rows gives an empty part, and density
// then fails its checks (1019); with four or more columns and no rows at
// all, the PCA of the empty matrix gives empty scores and the same 1019.
//
// Returns, with the state of D:
//   0      as density.
//   1017   B.N() != P.N(); nothing is called, D untouched.
//   1020   sigma < 0; density not called, D untouched.
//   1019   density failed its checks (D untouched) or could not resize D.
//   1018   the PCA failed (out of memory); D as density left it.
//   -1     cancelled inside density; D as density leaves it.
//   1023   the stacked copy could not be allocated; D untouched.
// The NaN rules are those of density applied to the transformed data; a
// NaN anywhere in a row makes that row's PCA scores NaN.
TESSEL_API int pca_normalized_density(Math::CMatrix& B, Math::CMatrix& P, Math::CMatrix& D,
                                      double sigma, IAbsProgressEvents_AutoTime* callback);

// Steps 1 to 3 of pca_normalized_density alone: base (mB rows) and probe
// (mP rows) are the parts of B and P in the space the density is taken in,
// with 3 columns or B.N() <= 3 of them, for a host that works in that space
// itself (a width chosen there). base and probe are resized (left empty
// when they have no rows); the callback hears the PCA's four Message calls
// when B.N() >= 4, nothing else.
// Returns:
//   0      base and probe as above.
//   1017   B.N() != P.N(); base and probe untouched.
//   1018   the PCA failed (out of memory); base and probe as cut from what
//          it left.
//   1023   the stacked copy could not be allocated; base and probe
//          untouched.
TESSEL_API int density_space(Math::CMatrix& B, Math::CMatrix& P, Math::CMatrix& base,
                             Math::CMatrix& probe, IAbsProgressEvents_AutoTime* callback);

// pca_normalized_density with step 5 on up to `threads` threads (the
// threaded density above): D, the status and the events are those of the
// call above, bit for bit, for every thread count. Steps 1 to 4 run on the
// caller's thread.
TESSEL_API int pca_normalized_density(Math::CMatrix& B, Math::CMatrix& P, Math::CMatrix& D,
                                      double sigma, IAbsProgressEvents_AutoTime* callback,
                                      unsigned int threads);

}  // namespace Tessel
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_DENSITY_H
