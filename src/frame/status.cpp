// The status table: one row per code with the class, function and message
// texts that GetErrorMsgByCode hands back. A null class or function keeps
// the preset "N/A".
#include <iterator>
#include <string>

#include "tessel/status.h"

namespace Ostrin {
namespace Algorithm {

namespace {

// The pointers refer to string literals, which live as long as the program, so a row owns nothing
// and needs no cleanup.
struct StatusRow {
    int code;
    // May be null, as may function; the lookup tests both before assigning them.
    const char* cls;
    const char* function;
    // Must not be null: the lookup assigns it to a std::string without a test, and that is
    // undefined for a null pointer.
    const char* message;
};

// Being constexpr, the table needs no run-time initialisation, so a lookup made during another
// file's static initialisation already finds it complete. Row order matters only if a code appears
// twice, when the earlier row wins.
constexpr StatusRow kStatusTable[] = {
    {kNormal, nullptr, nullptr, "Normal."},
    {kGrnnDimension, "CGRNN", "predict",
     "Dimension of the training and testing datasets are not the same."},
    {kGrnnSampleCount, "CGRNN", "predict",
     "The number of the training and the testing samples are not the same."},
    {kInvalidRow, nullptr, "get_row", "Invalid row index."},
    {kInvalidColumn, nullptr, "get_col", "Invalid column index."},
    {kDensityDimension, nullptr, "density",
     "Dimensions of the base and probing matrices are not the same."},
    {kDensityIncomplete, nullptr, "density", "Data is incomplete."},
    {kCorrLength, nullptr, "abs_corrcoef", "Input length does not match"},
    {kNotSquare, nullptr, "eig", "Matrix must be square"},
    {kSubmatrixIndex, nullptr, "submatrix", "Invalid matrix index"},
    {kSubmatrixSame, nullptr, "submatrix", "Source matrix is same as the target matrix"},
    {kSameMatrix, "GENERAL", "GENERAL", "Source matrix is same as the target matrix"},
    {kLoadOpen, "CMatrix", "LoadFromTextFile", "File cannot open."},
    {kLoadSize, "CMatrix", "LoadFromTextFile", "m or n is 0."},
    {kSaveOpen, "CMatrix", "SaveToTextFile", "File cannot open."},
    {kCrossProductSize, nullptr, "cross_product",
     "The number of columns of X must be same as the number of rows of Y."},
    {kMConcatSize, nullptr, "m_concat",
     "The number of columns of X must be same as the number of columns of Y."},
    {kNConcatSize, nullptr, "n_concat",
     "The number of rows of X must be same as the number of rows of Y."},
    {kPcaDensityDimension, nullptr, "pca_normalized_density",
     "Invalid dimension of Base and Prob matrices"},
    {kPcaTransform, nullptr, "pca_normalized_density", "Incorrect PCA Transform"},
    {kPcaDensity, nullptr, "pca_normalized_density", "Incorrect density calculation"},
    {kPcaStd, nullptr, "pca_normalized_density", "Invalid std value"},
    {kInvalidExpected, nullptr, "GRNN", "Invalid matrix of expected prediction"},
    {kAccuracySize, nullptr, "normalized_accuracy", "Matrice size does not match"},
    {kOutOfMemory, "GENERAL", "GENERAL", "Out of memory"},
    {kBadWellFiles, "CWell", "load_curve", "Bad text files"},
    {kGlobalMinMax, nullptr, "global_minmax_normalization",
     "The min value must less than the max value"},
    {kCanceled, nullptr, nullptr, "Canceled by user."},
};

}  // namespace

// Scans the table from the top and copies the matching row's texts into the caller's strings. An
// unknown code is not reported as an error: all three strings come back as "N/A". For kNotSquare
// the result is "N/A", "eig" and "Matrix must be square".
void GetErrorMsgByCode(int code, std::string& cls, std::string& function, std::string& message) {
    // Set before the search, so text left from an earlier call cannot survive an unknown code or a
    // null field.
    cls = "N/A";
    function = "N/A";
    message = "N/A";
    for (const StatusRow& row : kStatusTable) {
        if (row.code != code) continue;
        if (row.cls != nullptr) cls = row.cls;
        if (row.function != nullptr) function = row.function;
        message = row.message;
        // Stops at the first match; without it the scan would go on through the remaining rows.
        return;
    }
}

}  // namespace Algorithm
}  // namespace Ostrin
