// The subcommands of the tessel tool and what they share.
//
// Exit statuses: 0 success, 1 a library or file error, 2 bad arguments,
// 130 cancelled by Ctrl-C (128 + SIGINT, as shells report it).
#ifndef TESSEL_TOOLS_COMMANDS_H
#define TESSEL_TOOLS_COMMANDS_H

#include <string>
#include <vector>

#include <tessel/tessel.h>
#include <tessel/well/owned_matrix.h>

#include "well_names.h"

namespace tessel_cli {

using tessel::well::OwnedMatrix;

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCanceled = 130;

// A depth interval TOP:BASE of the index curve, both ends inclusive, either
// open (empty in the text).
struct DepthInterval {
    bool given = false;
    double top = 0;    // -infinity when open
    double base = 0;   // +infinity when open
    std::string text;  // as the user wrote it, for messages
};

struct PredictOptions {
    std::vector<std::string> train;    // one or more training wells
    std::vector<std::string> test;     // one or more test wells
    std::string target;                // a mnemonic or a family name
    std::vector<std::string> inputs;   // empty: the default inputs (see default_inputs)
    std::vector<std::string> aliases;  // --alias FAMILY=MNEM[,MNEM...] texts
    bool linear_inputs = false;        // log10 families enter as they are
    bool robust = false;               // --scale robust: percentile ranges
    double sigma = 0;
    bool sigma_auto = false;  // choose sigma by cross-validation on the training well
    // The trend under the GRNN: "none", "linear" or "auto" (chosen with
    // sigma by the cross-validation; the plain GRNN with a fixed --sigma).
    std::string trend = "auto";
    // The search of --sigma auto, as tessel sigma takes it.
    int folds = 5;
    double low = 0.005;
    double high = 1.0;
    int grid = 16;
    int refine = 8;
    bool has_threshold = false;
    double threshold = 0;
    bool raw = false;
    int threads = 1;  // threads the test rows are computed on
    std::string out;
    std::string plot;
    std::string train_depth;  // TOP:BASE texts, empty when not given
    std::string test_depth;
    std::string plot_depth;
    bool force = false;  // an output may be one of the inputs
    bool quiet = false;
};

struct DensityOptions {
    std::vector<std::string> base;  // one or more base wells
    std::string probe;
    std::vector<std::string> inputs;
    bool linear_inputs = false;  // log10 families enter as they are
    double sigma = 0;
    bool sigma_auto = false;  // chosen by leave-one-out likelihood on the base well
    int threads = 1;          // threads of the --sigma auto search
    double low = 0.1;         // share of the base's median density
    std::string out;
    std::string plot;
    std::string base_depth;
    std::string probe_depth;
    std::string plot_depth;
    bool force = false;
    bool quiet = false;
};

// tessel sigma: the width search on the training wells.
struct SigmaOptions {
    std::vector<std::string> train;  // one or more training wells
    std::string target;
    std::vector<std::string> inputs;   // empty: the default inputs
    std::vector<std::string> aliases;  // --alias texts
    bool linear_inputs = false;
    int folds = 5;
    double low = 0.005;
    double high = 1.0;
    int grid = 16;
    int refine = 8;
    int threads = 1;
    std::string plot;
    std::string train_depth;  // TOP:BASE, empty when not given
    bool force = false;       // the chart may replace an input file
    bool quiet = false;
};

int run_predict(const PredictOptions& o);
int run_sigma(const SigmaOptions& o);
int run_density(const DensityOptions& o);
int run_info(const std::string& well, bool quiet);
int run_convert(const std::string& in, const std::string& out, bool force, bool quiet);

// ---- The width search (sigma.cpp) --------------------------------------

class ConsoleProgress;

// Reads --sigma: "auto" sets automatic; anything else must be one number
// (as strtod reads it) and nothing after it; range checks are the
// caller's. False when it is neither.
bool parse_sigma(const std::string& text, double& sigma, bool& automatic);

// predict --sigma auto: the width chosen on the training rows X, Y with the
// library's default search on `threads` threads, its text (4 digits) and
// a note for the summary line. Returns an exit status, having reported any failure
// (130 after Ctrl-C).
int auto_sigma(Ostrin::Algorithm::Math::CMatrix& X, Ostrin::Algorithm::Math::CMatrix& Y,
               const Ostrin::Algorithm::Tessel::width_options& wo, ConsoleProgress& progress,
               double& sigma, std::string& shown, std::string& note);

// Reports why a search that returned 1005 (kDensityIncomplete) chose no
// width: too few usable samples for the folds, or, when it scored some
// widths (`scored`), none of them predicting any sample. Returns kExitError.
int report_no_width(const char* what, const Ostrin::Algorithm::Tessel::width_options& wo,
                    bool scored);

// The search options of predict --sigma auto and tessel sigma, checked
// (--low included, as --sigma is: the search must not choose a width
// predict refuses): kExitOk, or kExitUsage having said why.
int search_options(int folds, double low, double high, int grid, int refine, int threads,
                   Ostrin::Algorithm::Tessel::width_options& wo);

// The score curve as text, one line per width by increasing sigma, the
// chosen one marked with '*'; unit is the target's.
std::string format_width_table(const Ostrin::Algorithm::Tessel::width_search& s,
                               const std::string& unit);
// The score curve as an SVG chart: RMS error and coverage against sigma on
// a log axis, the chosen width marked.
std::string render_width_svg(const Ostrin::Algorithm::Tessel::width_search& s,
                             const std::string& title, const std::string& unit);

// ---- Shared helpers ---------------------------------------------------

// Writes "tessel: " + text + "\n" to standard error.
void report_error(const std::string& text);

// Writes "tessel: warning: " + text + "\n" to standard error.
void report_warning(const std::string& text);
// Every warning the reader left in w.
void report_warnings(const LasFile& w);
// The curve names of a comma-separated --inputs value, blanks around them
// dropped. Returns false with a reason when a name is empty or repeated
// (case aside): a typo there would silently use other inputs.
bool parse_curve_list(const std::string& text, std::vector<std::string>& names, std::string& error);

// Checks a kernel width: a finite number > 0 whose 2 sigma^2 is a normal
// double, below which every weight but that of an exact match vanishes.
// Returns false with the reason (naming the smallest usable value).
bool check_sigma(double sigma, std::string& error);

// Checks the outputs of a run before any work is done: an output well
// (out, may be empty) needs a name after its folder, may not be a folder,
// and no two outputs may be one file (out's files and the plot); unless
// force, no output may be a file of one of the input wells. "-" is
// standard output, which one output at most may use. Returns false with
// the reason.
bool check_outputs(const std::vector<std::string>& inputs, const std::string& out,
                   const std::string& plot, bool force, std::string& error);

// Parses a TOP:BASE text of option (e.g. "--train-depth"): numbers as the
// LAS reader takes them, either side empty for an open end, TOP not below
// BASE. An empty text is no interval. Returns false with the reason.
bool parse_depth_interval(const std::string& option, const std::string& text, DepthInterval& d,
                          std::string& error);
// Keeps the records of w whose index lies in d (all when d is not given).
// Returns false with the reason when none is left; name is w's argument.
bool select_depths(LasFile& w, const std::string& name, const std::string& option,
                   const DepthInterval& d, std::string& error);
// Which records of a depth column lie in d (all when d is not given).
std::vector<bool> in_interval(const std::vector<double>& depth, const DepthInterval& d);

// "DEPT, GR, DT" for messages.
std::string curve_list(const LasFile& w);

// Sets (or replaces) curve `mnemonic` of w with values.
void put_curve(LasFile& w, const LasItem& header, std::vector<double> values);

// Stages the well and the plot text (when their paths are non-empty) and
// commits them unless the run was interrupted meanwhile. Returns an exit
// status, having reported any failure.
int write_outputs(const std::string& well_path, const LasFile* well, const std::string& plot_path,
                  const std::string& plot_text);

}  // namespace tessel_cli

#endif  // TESSEL_TOOLS_COMMANDS_H
