// GRNN: general regression neural network prediction of one target curve
// from input curves, and the drivers that normalize, predict and score.
//
// A GRNN has no training phase. For a test sample t (one row of T) the
// prediction is the Gaussian-kernel weighted mean of the training targets,
//
//     d_j  = sum_k (t_k - X(j,k))^2            squared Euclidean distance
//     w_j  = exp(d_j / (-2 sigma^2))
//     P    = sum_j w_j Y(j,0) / sum_j w_j
//
// over the usable training rows j (see CGRNN::predict). The model keeps the
// addresses of the host's matrices and rescans them on every call.
//
// Matrices hold one sample per row and one variable per column; NaN marks a
// missing value. Row and column positions in this header are 0-based.
// Calling predict or normalized_predict before LinkData ends the process
// with exit(1); nothing else here exits.
#ifndef TESSEL_GRNN_H
#define TESSEL_GRNN_H

#include "tessel/export.h"
#include "tessel/matrix.h"
#include "tessel/progress.h"

namespace Ostrin {
namespace Algorithm {
namespace Tessel {

using Math::CMatrix;

// Abstract model: the links to the training inputs X (m x n), the training
// targets Y (m rows, column 0 used), the test inputs T (t x n) and the
// host's progress-events object. Stores addresses only: it never copies,
// resizes or releases the linked matrices (normalized_predict relinks for
// the length of one call and restores the links). Copies share the links.
class TESSEL_API CFunctionApproximator {
public:
    CMatrix* X;                             // training inputs, null until LinkData
    CMatrix* Y;                             // training targets, null until LinkData
    CMatrix* T;                             // test inputs, null until LinkData
    IAbsProgressEvents_AutoTime* callback;  // host's events object, or null

    // All four addresses null.
    CFunctionApproximator();
    // Copy the four addresses.
    CFunctionApproximator(const CFunctionApproximator&) = default;
    CFunctionApproximator& operator=(const CFunctionApproximator&) = default;

    // Keeps the addresses of training inputs, training targets and test
    // inputs until the next LinkData. The matrices must outlive their use.
    void LinkData(CMatrix& X, CMatrix& Y, CMatrix& T);
    // Keeps the address of the host's events object (null: no events, no
    // cancellation).
    void SetCallBack(IAbsProgressEvents_AutoTime* cb);
    // Predicts into P, closeness sum into S and support into C (each t x 1)
    // on the linked data; returns a status.
    virtual int predict(CMatrix& P, CMatrix& S, CMatrix& C) = 0;

protected:
    // Not virtual: the model is never deleted through the base.
    ~CFunctionApproximator() = default;
};

// The GRNN model.
//
// sigma is the kernel width: 1.0 after construction; it persists between
// calls, including the value set by the four-argument predict. Only sigma^2
// enters the weight, so a negative sigma acts as |sigma|. When 2 sigma^2 is
// 0 (sigma = 0, or so small that the square underflows) the prediction is
// the limit as sigma -> 0 from above: the mean of the targets of the used
// training rows nearest to the test row (all rows at the smallest distance
// count alike); S and C are as for any sigma. A NaN sigma gives NaN
// predictions (with S and C as for a NaN weight sum, below).
//
// Sample selection: when the switch is on, a training row is used only when
// n * theta > d, strictly, so a row at exactly the radius is left out.
// theta is 0 after construction, which with selection on uses no row at
// all; a NaN theta also uses none.
class TESSEL_API CGRNN : public CFunctionApproximator {
public:
    double sigma;           // kernel width, 1.0 after construction
    bool sample_selection;  // selection switch, false after construction
    double threshold;       // theta, per-input squared-distance radius, 0 after construction
    // Threads predict computes test rows on, the caller's included: 1 after
    // construction; 0 counts as 1. See predict.
    unsigned int threads;

    // sigma = 1.0, selection off, theta = 0, one thread, no links, no
    // callback.
    CGRNN();
    // Copy the links, sigma, the switch, theta and the thread count.
    CGRNN(const CGRNN&) = default;
    CGRNN& operator=(const CGRNN&) = default;
    ~CGRNN() = default;

    // Write and read sigma.
    void set_std(double s);
    double get_std() const;
    // Turns selection on or off; theta is kept.
    void set_SampleSelection(bool on);
    // theta = the argument, and turns selection on.
    void set_SampleSelectionThreshold(double theta);
    double get_SampleSelectionThreshold() const;
    // Write and read the thread count (kept for later calls; 0 counts as 1).
    void set_threads(unsigned int count);
    unsigned int get_threads() const;

    // The prediction on the linked data.
    //
    // Outputs, each resized to t x 1 and filled with 0 before the rows are
    // computed. A training row j is usable unless Y(j,0) or any X(j,k) is
    // NaN (a Y without columns leaves no row usable); it is used when it is
    // usable and, with selection on, n * theta > d_j. Over the used rows:
    //     W = sum w_j,  V = sum w_j Y(j,0),  s = sum (1 - d_j),  c = count
    // and row i of the outputs is
    //     test row holds a NaN:      P = NaN,    S = 0, C = 0
    //     W != 0 (NaN W included):   P = V / W,  S = s, C = c
    //     W == 0:                    P = NaN,    S = 0, C = c
    // W is 0 when no row is used, and also when every weight underflows (a
    // test row far from all training rows at a small sigma).
    //
    // Status:
    //   1000 (kGrnnDimension) when T's column count differs from X's, and
    //   1001 (kGrnnSampleCount) when Y's row count differs from X's; and
    //   1010 (kSameMatrix) when P, S, C are not three distinct matrices or
    //   one of them is, or shares storage with, X, Y or T.
    //   These three come before anything is written or sent.
    //   -1 (kCanceled) when the host cancels: P, S, C keep the rows done
    //   so far and 0 in the rest.
    //   1023 (kOutOfMemory) when an output or the row marks cannot be
    //   allocated (sent after Start, without Finish).
    //   0 otherwise.
    //
    // Events, with a callback:
    //   Message "GRNN is running...", Start,
    //   then before test row i: Progress(i, t) when i > 0 and i % 100 == 0,
    //   and, when both cancel flags are set, Message "Cancel the GRNN." and
    //   return -1 at once (no Finish);
    //   Finish at the normal end (also when t = 0: the outputs are 0 x 1).
    //
    // Threads: with threads > 1 the test rows are computed in blocks on up
    // to that many threads (never more than there are blocks of 64 rows),
    // all of them reading one copy of the usable training rows, so memory
    // grows with the count only by each thread's stack and 8 n doubles of
    // scratch. Every event and every poll of the cancel flags still happens
    // on the caller's thread, in the order given above and before the rows
    // it concerns are computed; the call returns only when every other
    // thread has finished. Each row is computed exactly as on one thread,
    // and a cancel at row i leaves rows 0 .. i - 1 computed and the rest 0,
    // so the outputs (to the bit), the status and the events are the same
    // for every thread count (after a cancellation: when the host sets its
    // flags at the same event).
    // A thread that cannot be started, or for which the address space of a
    // thread cannot be had, only costs time. The linked matrices
    // and the outputs must not be touched by the host during the call.
    int predict(CMatrix& P, CMatrix& S, CMatrix& C) override;
    // sigma = the double (kept for later calls), then predict(P, S, C)
    // through the virtual dispatch.
    int predict(CMatrix& P, CMatrix& S, CMatrix& C, double sigma);

    // predict on data mapped onto [-1, 1], with P mapped back.
    //
    // X is normalized by its own column ranges, T by X's column ranges, Y by
    // its own range (minmax_normalization); the model is linked to these
    // local copies, predicts through the virtual dispatch, and P receives
    // denormalization(Y, prediction). The links to X, Y, T are restored
    // before returning and the host's matrices are never changed. S is the
    // closeness sum in the normalized space; C is not scaled. A constant
    // input column contributes no distance. A constant target (one number
    // in Y's column 0, NaN aside) is predicted as that number wherever the
    // prediction is not NaN, where the normalization alone would give 0.
    //
    // Status:
    //   1010 (kSameMatrix) as for predict, checked against the host's X, Y
    //   and T before any event; nothing is written.
    //   1023 (kOutOfMemory) when a normalized copy cannot be allocated:
    //   after the first message, nothing predicted or written.
    //   Otherwise predict's status when it is not 0 (1000, 1001, -1, 1023),
    //   P left as it was after 1000 and 1001, and after -1 holding the
    //   denormalized partial prediction (rows not reached hold the middle
    //   of Y's range).
    //   After a successful predict, 1021 (kInvalidExpected) when the
    //   denormalization refuses the prediction because Y does not have
    //   exactly one column: S and C are written, P is left as it was.
    //   0 otherwise.
    //
    // An empty training set (X without rows) predicts NaN for every test row,
    // as predict does; a normalization refused for lack of rows or for a
    // column-count mismatch hands the raw matrix on, so predict reports the
    // mismatch with its own status.
    //
    // Events, with a callback: Message "GRNN: Normalizing data...",
    // predict's events, Message "GRNN: Denormalizing data..." (also after a
    // cancellation, a refused prediction or a refused denormalization).
    int normalized_predict(CMatrix& P, CMatrix& S, CMatrix& C);
    // sigma = the double (kept for later calls), then the three-matrix
    // normalized_predict.
    int normalized_predict(CMatrix& P, CMatrix& S, CMatrix& C, double sigma);
};

// ---- Complete runs ------------------------------------------------------

// One normalized GRNN run on a fresh model, scored against the expected test
// targets E (column 0, NaN for unknown).
//
// Returns 1010 (kSameMatrix) at once, touching nothing, when E is, or shares
// storage with, P, S or C. Otherwise links X, Y, T, sets the callback,
// predicts with normalized_predict(P, S, C, sigma), then sets
// accuracy = correlation = 0 and:
//   - when E is empty (no rows or no columns): returns the prediction's
//     status;
//   - when E's row count differs from P's: returns 1021 (kInvalidExpected),
//     which replaces the prediction's status. A failed prediction (1000,
//     1001) leaves P as it was, so an E of T's row count then gives 1021;
//   - otherwise sends Message "GRNN: Calculating the accuracy...", sets
//     correlation = abs_corrcoef of column 0 of P and E (rows where both are
//     numbers) and accuracy, spread by normalized_accuracy(P, E), and returns
//     the prediction's status: 0, -1 after a cancellation, whose partial
//     prediction is scored as it stands, or the failure code of the
//     prediction, in which case the figures describe whatever P held.
// spread is written only by normalized_accuracy; on every other path it
// keeps the caller's value.
TESSEL_API int GRNN(CMatrix& X, CMatrix& Y, CMatrix& T, CMatrix& E, CMatrix& P, CMatrix& S,
                    CMatrix& C, double sigma, double& accuracy, double& spread, double& correlation,
                    IAbsProgressEvents_AutoTime* callback);
// As above with sample selection on and threshold theta (a training row is
// used only when n * theta > d).
TESSEL_API int GRNN(CMatrix& X, CMatrix& Y, CMatrix& T, CMatrix& E, CMatrix& P, CMatrix& S,
                    CMatrix& C, double sigma, double theta, double& accuracy, double& spread,
                    double& correlation, IAbsProgressEvents_AutoTime* callback);
// The prediction alone: normalized_predict(P, S, C, sigma) on a fresh model
// without selection; returns its status.
TESSEL_API int GRNN(CMatrix& X, CMatrix& Y, CMatrix& T, CMatrix& P, CMatrix& S, CMatrix& C,
                    double sigma, IAbsProgressEvents_AutoTime* callback);

// ---- Scores and comparisons ---------------------------------------------

// Accuracy of the prediction P against the expected values E, column 0 of
// each, with k = P's row count, hi and lo the largest and smallest numbers
// of E's column 0 (NaN left out), and for each row, p = P(i,0), e = E(i,0):
//     r_i = 0                    when e is NaN
//     r_i = 0.1                  when p is NaN (a tenth of the range)
//     r_i = 0                    when p == e
//     r_i = |p - e| / (hi - lo)  otherwise
//     accuracy = 1 - mean(r) clipped to [0, 1]   (NaN r left out; no
//                                                  numbers: NaN)
//     spread   = sample standard deviation of r  (0 for one value, NaN for
//                                                  none)
// When E's numbers are all equal, a row with p != e has an infinite error and
// the accuracy is 0. accuracy = spread = 0 first; returns 0, or 1022
// (kAccuracySize) with both 0 when E's row count differs from k, k is 0, or
// P or E has no column, or 1023 (kOutOfMemory) with both 0 when the error
// column cannot be allocated.
TESSEL_API int normalized_accuracy(CMatrix& P, CMatrix& E, double& accuracy, double& spread);

// True when A and B are one object, or have one shape and no element pair
// has ||A(i,j)| - |B(i,j)|| > tolerance. Blind to sign; a NaN difference never
// exceeds the tolerance.
TESSEL_API bool isabsequal(CMatrix& A, CMatrix& B, double tolerance);
// Strict: tolerance > |a - b|. Tolerance 0 never holds; any NaN gives false.
TESSEL_API bool isequal(double a, double b, double tolerance);
// isequal(a, b, 0.001).
TESSEL_API bool isequal(double a, double b);

}  // namespace Tessel
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_GRNN_H
