// What every subcommand does before and after its own work: check the
// output and depth options, load its wells with progress and Ctrl-C, show
// the reader's warnings, keep the requested depths; and turn a
// cancellation or a library status into the exit status and its one line.
//
// Each helper returns an exit status (kExitOk to go on), having reported
// any failure on standard error, so a subcommand reads
//     if (const int rc = load_wells(...); rc != kExitOk) return rc;
#ifndef TESSEL_TOOLS_STARTUP_H
#define TESSEL_TOOLS_STARTUP_H

#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"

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

// kExitError, with the reason, when a plot is asked for (plot non-empty)
// with a --plot-depth window that holds no sample of well w (its argument
// name).
int check_plot_window(const std::string& plot, const DepthInterval& window, const LasFile& w,
                      const std::string& name);

// Where the figures of a run go: standard error when an output goes to
// standard output, else standard output.
std::FILE* figures_stream(const std::string& out, const std::string& plot);

// "tessel: Canceled by user." and kExitCanceled.
int canceled();
// The outcome of a library call made for `what` ("predict", "density"):
// kExitCanceled with the library's cancellation text after Ctrl-C or a
// cancelled status, kExitError with the status's text for another
// failure, kExitOk for 0.
int library_outcome(const std::string& what, int status);

}  // namespace tessel_cli

#endif  // TESSEL_TOOLS_STARTUP_H
