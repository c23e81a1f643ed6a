// Status codes, the missing-value NaN and small library-wide utilities.
//
// Every status-returning operation of Tessel returns 0 on success, one of
// the codes 1000..1025 below on failure, or -1 when the host cancelled the
// run through its progress-events object. GetErrorMsgByCode turns a code
// into the class name, function name and message a host shows to its user.
//
// The interior-point and sequential quadratic solvers of optimize.h return
// statuses of their own (0, -(k + 1), 201, 101, named there) that are not
// codes of this table; their -1 reports a failed first step, never a
// cancellation. polygon_vertices returns a vertex count, or a negative
// value from a failed linear program.
//
// A missing value anywhere in the library is a NaN. The library writes the
// particular quiet NaN `Math::NAN` (bits 0x7FFFFFFFFFFFFFFF) and tests with
// `Math::isnan`, so any NaN a host passes in counts as missing.
//
// Violated preconditions (operand sizes that disagree and the like) end the
// process with exit(1); that is the only exit status the library uses.
//
// This header includes <cmath> and then removes the C `NAN` macro, so that
// `Ostrin::Algorithm::Math::NAN` and `Ostrin::Algorithm::Math::isnan` can be
// named whether the host includes <cmath> before or after Tessel.
#ifndef TESSEL_STATUS_H
#define TESSEL_STATUS_H

#include <cmath>
#include <string>

#include "tessel/export.h"
#include "tessel/progress.h"

#ifdef NAN
#undef NAN
#endif
#ifdef isnan
#undef isnan
#endif

namespace Ostrin {
namespace Algorithm {

// The status table. Library code names these constants, never the numbers.
constexpr int kNormal = 0;
constexpr int kCanceled = -1;
constexpr int kGrnnDimension = 1000;        // CGRNN::predict: T and X column counts differ
constexpr int kGrnnSampleCount = 1001;      // CGRNN::predict: Y and X row counts differ
constexpr int kInvalidRow = 1002;           // select_row
constexpr int kInvalidColumn = 1003;        // select_column
constexpr int kDensityDimension = 1004;     // density: column counts differ
constexpr int kDensityIncomplete = 1005;    // density: an empty operand
constexpr int kCorrLength = 1006;           // abs_corrcoef: row counts differ
constexpr int kNotSquare = 1007;            // eig
constexpr int kSubmatrixIndex = 1008;       // submatrix: block outside the matrix
constexpr int kSubmatrixSame = 1009;        // submatrix: source is the target
constexpr int kSameMatrix = 1010;           // source is the target (several functions)
constexpr int kLoadOpen = 1011;             // LoadFromTextFile, CWell loads: cannot open
constexpr int kLoadSize = 1012;             // LoadFromTextFile: m or n is 0
constexpr int kSaveOpen = 1013;             // SaveToTextFile: cannot open
constexpr int kCrossProductSize = 1014;     // cross_product
constexpr int kMConcatSize = 1015;          // m_concat
constexpr int kNConcatSize = 1016;          // n_concat
constexpr int kPcaDensityDimension = 1017;  // pca_normalized_density
constexpr int kPcaTransform = 1018;         // pca_normalized_density
constexpr int kPcaDensity = 1019;           // pca_normalized_density
constexpr int kPcaStd = 1020;               // pca_normalized_density: sigma < 0
constexpr int kInvalidExpected = 1021;      // GRNN, minmax_normalization, denormalization
constexpr int kAccuracySize = 1022;         // normalized_accuracy
constexpr int kOutOfMemory = 1023;          // error code of CVec, CMatrix
constexpr int kBadWellFiles = 1024;         // CWell loads
constexpr int kGlobalMinMax = 1025;         // global_minmax_normalization: low >= high

// Sets cls, function and message to "N/A", then, for a code of the table,
// overwrites them with that code's texts (class and function only where the
// table gives one). Codes outside the table leave all three "N/A".
// Pure and thread-safe.
TESSEL_API void GetErrorMsgByCode(int code, std::string& cls, std::string& function,
                                  std::string& message);

namespace Math {

// The two 32-bit words of the missing-value NaN, low word first:
// 0xFFFFFFFF, 0x7FFFFFFF.
extern TESSEL_API const unsigned int lnan[2];

// The missing-value NaN: the bits of lnan read as one little-endian 64-bit
// word (0x7FFFFFFFFFFFFFFF). Set during the library's static initialisation.
extern TESSEL_API const double NAN;

// True exactly when x is a NaN (of any bit pattern); false for infinities.
inline bool isnan(double x) { return x != x; }

// Writes "Press ENTER to continue . . . " to standard error and reads
// standard input up to the first line feed or carriage return; returns at
// the end of input as well.
TESSEL_API void WaitForIt();

// Demonstrates the progress-events protocol on a dummy workload of count
// steps of 10 ms: Start, Message("Send Message from Lib to UI here....
// start..."), Progress(i, count) for every positive multiple i of 100 below
// count (leaving the loop after it when both cancel flags are set), and
// Finish, also after a cancellation. `unused` is neither read nor written.
// With a null callback it only sleeps.
TESSEL_API void FunctionWithCallbackInArgument(int count, int& unused,
                                               IAbsProgressEvents_AutoTime* callback);

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_STATUS_H
