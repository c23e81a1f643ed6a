// What every subcommand does before and after its own work: check the
// output and depth options, load its wells with progress and Ctrl-C, show
// the reader's warnings, keep the requested depths, resolve the model's
// curves; name the wells in the figures and plot their input logs; and
// turn a cancellation or a library status into the exit status and its
// one line.
//
// Each helper that can refuse returns an exit status (kExitOk to go on),
// having reported any failure on standard error, so a subcommand reads
//     if (const int rc = load_wells(...); rc != kExitOk) return rc;
#ifndef TESSEL_TOOLS_STARTUP_H
#define TESSEL_TOOLS_STARTUP_H

#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "model_curves.h"
#include "svg_plot.h"

namespace tessel_cli {

class ConsoleProgress;

// One --*-depth option: its name, its text as given, where it is parsed to.
struct DepthOption {
    const char* option;
    const std::string& text;
    DepthInterval& interval;
};

// Checks the outputs against the input wells (check_outputs) and parses
// each depth option, in that order. kExitUsage on the first refusal.
int check_run_options(const std::vector<std::string>& inputs, const std::string& out,
                      const std::string& plot, bool force, const std::vector<DepthOption>& depths);

// One well to load: its argument, where it goes, and the depths kept of it
// (interval not given: all).
struct WellToLoad {
    const std::string& argument;
    LasFile& well;
    const char* depth_option = "";
    const DepthInterval* depth = nullptr;
};

// Loads the wells in order, each under the progress label "load <argument>"
// (the library loader's events go to progress and Ctrl-C cancels a long
// read), then shows every reader warning, keeps each well's depth interval,
// and finally sets the label to `label`. kExitCanceled after Ctrl-C (also
// one that came during the last load), kExitError for a file or an empty
// selection.
int load_wells(ConsoleProgress& progress, const std::vector<WellToLoad>& wells,
               const std::string& label);

// One group of a run's wells: their arguments, the option that keeps
// their depths and its interval, and whether they train (density: are the
// base wells).
struct WellGroup {
    const std::vector<std::string>& arguments;
    const char* depth_option;
    const DepthInterval& depth;
    bool training;
};

// Loads the wells of the groups, in order, into store (resized to hold
// them all) through load_wells, and lists them in wells in the same order,
// each pointing into store. The exit status of load_wells.
int load_well_groups(ConsoleProgress& progress, const std::vector<WellGroup>& groups,
                     const std::string& label, std::vector<LasFile>& store,
                     std::vector<RunWell>& wells);

// Resolves the model's curves in every well (resolve_model_curves, whose
// refusals it returns), then refuses the first well without a sample
// (kExitError, "no samples in W"): nothing further can be read of it.
int resolve_run_curves(const FamilyTable& table, const std::vector<RunWell>& wells,
                       const std::string& target, const std::vector<std::string>& inputs,
                       bool linear, ModelCurves& mc);

// kExitError, with the reason, when a plot is asked for (plot non-empty)
// with a --plot-depth window that holds no sample of well w (its argument
// name).
int check_plot_window(const std::string& plot, const DepthInterval& window, const LasFile& w,
                      const std::string& name);

// Where the figures of a run go: standard error when an output goes to
// standard output, else standard output.
std::FILE* figures_stream(const std::string& out, const std::string& plot);

// ---- How the figures and the plots name the wells ----------------------

// "A, B, C".
std::string joined(const std::vector<std::string>& names);
// " in DEPT 3600:3900" when the depth interval d was given (w's index
// mnemonic, d as written), else "": the end of a figures line that counts
// w's samples.
std::string depth_note(const DepthInterval& d, const LasFile& w);
// A well in a title: the name its header gives, else its argument.
std::string well_title(const LasFile& w, const std::string& argument);
// The titles of the run's training wells (density's base wells), joined.
std::string training_title(const std::vector<RunWell>& wells);

// A log plot of well w (which has its index curve): the index as the
// depth axis and the curves of w that `inputs` name as tracks on their
// standard scales (log_tracks), in order. The caller adds its title and its
// own tracks after them.
Plot input_plot(const LasFile& w, const std::vector<ResolvedCurve>& inputs);

// ---- The end of a run ---------------------------------------------------

// "tessel: Canceled by user." and kExitCanceled.
int canceled();
// The outcome of a library call made for `what` ("predict", "density"):
// kExitCanceled with the library's cancellation text after Ctrl-C or a
// cancelled status, kExitError with the status's text for another
// failure, kExitOk for 0.
int library_outcome(const std::string& what, int status);

}  // namespace tessel_cli

#endif  // TESSEL_TOOLS_STARTUP_H
