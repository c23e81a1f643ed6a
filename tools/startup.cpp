// The start and the end every subcommand shares (see startup.h).
#include "startup.h"

#include <algorithm>

#include "errors.h"
#include "progress.h"
#include "wellio.h"

namespace tessel_cli {

int check_run_options(const std::vector<std::string>& inputs, const std::string& out,
                      const std::string& plot, bool force, const std::vector<DepthOption>& depths) {
    std::string why;
    if (!check_outputs(inputs, out, plot, force, why)) {
        report_error(why);
        return kExitUsage;
    }
    for (const DepthOption& d : depths)
        if (!parse_depth_interval(d.option, d.text, d.interval, why)) {
            report_error(why);
            return kExitUsage;
        }
    return kExitOk;
}

int load_wells(ConsoleProgress& progress, const std::vector<WellToLoad>& wells,
               const std::string& label) {
    std::string error;
    for (const WellToLoad& w : wells) {
        progress.set_label("load " + w.argument);
        if (!load_well(w.argument, w.well, error, &progress)) {
            if (interrupted()) return canceled();
            report_error(error);
            return kExitError;
        }
    }
    for (const WellToLoad& w : wells) report_warnings(w.well);
    for (const WellToLoad& w : wells)
        if (w.depth != nullptr &&
            !select_depths(w.well, w.argument, w.depth_option, *w.depth, error)) {
            report_error(error);
            return kExitError;
        }
    progress.set_label(label);
    if (interrupted()) return canceled();
    return kExitOk;
}

int check_plot_window(const std::string& plot, const DepthInterval& window, const LasFile& w,
                      const std::string& name) {
    if (plot.empty() || !window.given) return kExitOk;
    const std::vector<bool> in = in_interval(
        w.columns.empty() ? std::vector<double>() : w.columns[0], window);
    if (std::find(in.begin(), in.end(), true) != in.end()) return kExitOk;
    report_error("no sample of " + name + " to plot lies in --plot-depth " + window.text);
    return kExitError;
}

std::FILE* figures_stream(const std::string& out, const std::string& plot) {
    return out == "-" || plot == "-" ? stderr : stdout;
}

int canceled() {
    report_error("Canceled by user.");
    return kExitCanceled;
}

int library_outcome(const std::string& what, int status) {
    if (status == Ostrin::Algorithm::kCanceled || interrupted()) {
        report_error(what + ": " + describe_status(Ostrin::Algorithm::kCanceled));
        return kExitCanceled;
    }
    if (status != 0) {
        report_error(what + ": " + describe_status(status));
        return kExitError;
    }
    return kExitOk;
}

}  // namespace tessel_cli
