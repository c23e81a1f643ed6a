// Well curve files: the curves of one well, a table of samples by curves,
// read from a pair of text files in a folder, with the curve names.
//
// For a well named W the files are found by plain concatenation, with no
// separator added and no limit on the length of the path:
//   info file:  folder + W + "_info.txt"
//   curve file: folder + W + "_curves.txt"
// So folder "data/" opens data/W_info.txt, folder "data" opens
// dataW_info.txt, and an empty folder opens W_info.txt in the current
// directory.
//
// Info file: words separated by any white space (blanks, tabs, line ends,
// so the names may span lines): the sample count r, the curve count k,
// then k curve names in column order. Words after the k-th name are not
// read. r and k must be whole words of an optional sign and decimal digits
// that fit in an int, and neither may be negative.
//
// Curve file: a matrix text file (see CMatrix::LoadFromTextFile), read as
// r rows of k columns (k + 1 for load_and_append_curve).
//
// No operation returns the table or the names: the host reads the public
// data members, whose order is part of the interface. Nothing here sends a
// message; the table's loader reports through curves' callback, if the host
// has set one with curves.SetCallBack.
#ifndef TESSEL_WELL_H
#define TESSEL_WELL_H

#include <string>

#include "tessel/export.h"
#include "tessel/matrix.h"

namespace Ostrin {
namespace Algorithm {
namespace Tessel {

// A well is a handle with explicit release, as CMatrix is. The copy
// constructor and the copy assignment copy every member: the strings
// deeply, `curves` shallowly (the copies share one table) and
// `curve_names` as the pointer (the copies share one names array). The
// destructor destroys the strings and the table's name only. The table and
// the names are released by zap(), or replaced by a load, through any ONE
// of the copies; after that the other copies' `curves` rows and
// `curve_names` dangle and must not be used. Treat copies as read-only
// views and load or zap through one of them, as with a matrix's rows.
class TESSEL_API CWell {
public:
    // Status of the last load: 0 after construction and after a successful
    // load; 1011 when the info file cannot be opened; 1023 when the table
    // cannot be held in memory; 1024 for every other failure (see
    // load_curve).
    int error_code;
    // Prepended to every file name as it is; empty after construction.
    std::string folder;
    // Kept for hosts that store a text of their own with the well: no
    // operation reads or changes it, apart from copying.
    std::string reserved;
    // One row per sample, one column per curve; empty and without a
    // callback after construction.
    Math::CMatrix curves;
    // curve_count names, column j's at index j; null after construction
    // and after zap().
    std::string* curve_names;
    // r from the info file of the last load that read one; 0 after
    // construction. It may differ from curves.M() after a failed load.
    int sample_count;
    // Length of curve_names and column count of a loaded table (k, or k + 1
    // after load_and_append_curve); 0 after construction.
    int curve_count;

    // error_code 0, empty strings and table, no names, counts 0.
    CWell();
    // Shallow in the table and the names; see the class comment.
    CWell(const CWell&) = default;
    CWell& operator=(const CWell&) = default;
    // Destroys the strings and the table's name; the rows and the names
    // array are released only by zap().
    ~CWell() = default;

    // folder becomes a copy of the argument.
    void set_folder(const std::string& folder);
    // Returns error_code.
    int GetErrorCode() const { return error_code; }

    // Loads the well `name`:
    //  - info file cannot be opened, or opens but cannot be read (a
    //    directory): error_code 1011, nothing else changes;
    //  - info file malformed (no two leading counts, a negative count, fewer
    //    than k names), or r larger than the curve file can hold (its size
    //    in bytes plus 1: every line takes at least its line end): error_code
    //    1024, nothing else changes;
    //  - the r x k table needs more memory than is left (the available
    //    memory, the control group's limit, the address-space and data
    //    limits, as far as the system tells them; checked before anything is
    //    allocated), or its allocation fails: error_code 1023, nothing else
    //    changes;
    //  - otherwise sample_count = r, curve_count = k and curve_names is a
    //    new array of the k names; the old array is released (this is the
    //    one place, besides zap, where a well releases its names). Then the
    //    curve file is read into a new r x k table, all NaN where the file
    //    has no value:
    //      - read in full: the old table is released, the new one becomes
    //        `curves`, error_code 0;
    //      - curve file cannot be opened, or r or k is 0: `curves` keeps the
    //        previous table, error_code 1024;
    //      - cancelled through curves' callback: the partly read table
    //        (rows not reached are NaN) replaces the old one, error_code 1024.
    // The new table takes over curves' name and callback. While loading,
    // the old and the new table are both held.
    void load_curve(const std::string& name);

    // As load_curve, with one more column: curve_count = k + 1, the names are
    // the k names of the info file then extra_name, and the curve file is
    // read with k + 1 columns. The extra column holds whatever a line has
    // after its k-th value under the reading rules of the matrix text file:
    // NaN where the line ends after k values, 0 where a separator (such as
    // the row's CR) ends an empty token there.
    void load_and_append_curve(const std::string& name, const std::string& extra_name);

    // Releases the table's rows (CMatrix::zap) and the names array, leaving
    // curve_names null. sample_count, curve_count, the strings and
    // error_code stay. Harmless when repeated; a new load may follow.
    void zap();

private:
    // The load shared by load_curve (extra_name null) and
    // load_and_append_curve.
    void load(const std::string& name, const std::string* extra_name);
};

}  // namespace Tessel
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_WELL_H
