// The curves a model reads, over any number of wells: which curve of each
// well a request means, in which unit, and how the rows become the
// training set and the test columns.
//
// A request (the target, each input) is a family name or a mnemonic,
// resolved in each well by the well component's family table (so TNPH in
// one well and NPHI in another are one input). Every resolved curve is
// converted in its well to its family's canonical unit before anything is
// read, so a well in kg/m3 and one in g/cm3 train one model.
//
// Inputs of a log10 family (the resistivities) enter the model as log10
// of their values unless the run keeps them linear; a value <= 0 has no
// logarithm and is missing there. The target is never transformed.
//
// The training set is the union of the usable rows of every training well
// (the target and every model input a number), in well order and row
// order within a well, so the width search's contiguous folds keep each
// well's depth blocks whole. Its ranges, and so the normalization, are
// those of the usable rows: a value in a row the model cannot use (a
// caliper spike where the target is missing) never squeezes an axis.
// Robust scaling instead maps each input from its 0.5 and 99.5 percentiles
// over those rows onto [-1, 1] (values beyond map beyond), before the
// library predicts in those units.
#ifndef TESSEL_TOOLS_MODEL_CURVES_H
#define TESSEL_TOOLS_MODEL_CURVES_H

#include <cstdio>
#include <string>
#include <vector>

#include <tessel/matrix.h>
#include <tessel/well/families.h>

#include "well_names.h"

namespace tessel_cli {

using tessel::well::FamilyTable;
using tessel::well::ResolvedCurve;

// One well of a run, as given.
struct RunWell {
    std::string argument;  // as given on the command line
    LasFile* well;
    bool training;  // training wells hold the target; others may
};

// The requests of a run and each well's resolution of them.
struct ModelCurves {
    std::string target;               // the target request ("" for none: density)
    std::vector<std::string> inputs;  // the input requests, as printed
    std::vector<bool> log10;          // per input: enters as log10
    // Per well of the run, in its order: the target (column -1 where a
    // test well lacks it) and each input.
    std::vector<ResolvedCurve> target_in;
    std::vector<std::vector<ResolvedCurve>> inputs_in;
};

// Resolves the target and the inputs (requested; empty: the default
// inputs of the family table over every well) in every well, checks them,
// warns for units that still differ between wells, and converts every
// resolved curve to its family's unit. linear: no log10 inputs.
// Refusals, each reported on standard error with kExitUsage: a target
// missing from a training well or being its index; an input missing from a
// well; an input that is the target; two inputs that are one curve of a
// well; no input at all. Above 8 inputs a warning says so.
int resolve_model_curves(const FamilyTable& table, const std::vector<RunWell>& wells,
                         const std::string& target, const std::vector<std::string>& requested,
                         bool linear, ModelCurves& mc);

// Prints one line per well of what each request resolved to:
//   "curves       W: DT=DTC (us/m -> us/ft), GR (GAPI), NPHI=TNPH (% -> v/v)"
void print_resolution(std::FILE* fig, const std::vector<RunWell>& wells, const ModelCurves& mc);

// Prints, when an input enters as log10, the line that names them:
//   "log10        RT,RXO (resistivities enter as log10; --linear-inputs ..."
void print_log10_inputs(std::FILE* fig, const ModelCurves& mc);

// "GR,RHOB,NPHI": the input requests.
std::string input_list(const ModelCurves& mc);
// The inputs entering as log10, comma-separated ("" for none).
std::string log10_list(const ModelCurves& mc);

// Input value as the model reads it.
double model_value(double x, bool log10);

// Usable rows of well k of the run (the target and every input a number as
// the model reads them).
std::vector<std::size_t> usable_rows(const std::vector<RunWell>& wells, const ModelCurves& mc,
                                     std::size_t k);

// X (u x n) and Y (u x 1): the usable rows of every training well, in
// order. False when they cannot be allocated.
bool gather_training_set(const std::vector<RunWell>& wells, const ModelCurves& mc,
                         Ostrin::Algorithm::Math::CMatrix& X, Ostrin::Algorithm::Math::CMatrix& Y);

// The input columns of well k as the model reads them: log10 inputs as
// copies, the others as the well's own columns.
struct InputColumns {
    std::vector<std::vector<double>> owned;
    std::vector<const std::vector<double>*> columns;
};
void input_columns(const std::vector<RunWell>& wells, const ModelCurves& mc, std::size_t k,
                   InputColumns& out);

// Robust scaling: lo and hi per input, the 0.5 and 99.5 percentiles of X's
// columns (linear interpolation between order statistics; NaN skipped).
struct RobustRanges {
    std::vector<double> lo, hi;
};
RobustRanges robust_ranges(const Ostrin::Algorithm::Math::CMatrix& X);
// Maps x of input j onto [-1, 1] by r: 2 (x - lo) / (hi - lo) - 1, 0 for a
// column without spread, NaN for NaN.
double robust_value(const RobustRanges& r, std::size_t j, double x);
// Applies robust_value to every element of X, and to copies of columns.
void robust_scale(const RobustRanges& r, Ostrin::Algorithm::Math::CMatrix& X);
void robust_scale(const RobustRanges& r, InputColumns& columns);

}  // namespace tessel_cli

#endif  // TESSEL_TOOLS_MODEL_CURVES_H
