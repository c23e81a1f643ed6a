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
    // Each d is const, but its interval is a reference, so the parse writes straight into the
    // caller's DepthInterval. Intervals ahead of a refused one have already been set.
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
            // A load cut short by Ctrl-C fails as well, so the flag is asked first and the
            // loader's text is dropped in favour of the cancellation line.
            if (interrupted()) return canceled();
            report_error(error);
            return kExitError;
        }
    }
    // Warnings wait until the last well has loaded, so they do not fall between progress reports;
    // a failed load ends the run without them.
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

int load_well_groups(ConsoleProgress& progress, const std::vector<WellGroup>& groups,
                     const std::string& label, std::vector<LasFile>& store,
                     std::vector<RunWell>& wells) {
    std::size_t count = 0;
    for (const WellGroup& g : groups) count += g.arguments.size();
    // Sized once, before any pointer into it is taken.
    store.assign(count, LasFile());
    std::vector<WellToLoad> loads;
    std::size_t k = 0;
    for (const WellGroup& g : groups)
        for (const std::string& arg : g.arguments) {
            // The references in a WellToLoad point at the caller's arguments and intervals and at
            // elements of store, none of which may move or go away before load_wells returns.
            loads.push_back({arg, store[k], g.depth_option, &g.depth});
            // New entries are appended and old ones kept, so wells must come in empty for its
            // indices to match those of store, which is replaced.
            wells.push_back({arg, &store[k], g.training});
            ++k;
        }
    return load_wells(progress, loads, label);
}

int resolve_run_curves(const FamilyTable& table, const std::vector<RunWell>& wells,
                       const std::string& target, const std::vector<std::string>& inputs,
                       bool linear, ModelCurves& mc) {
    if (const int rc = resolve_model_curves(table, wells, target, inputs, linear, mc);
        rc != kExitOk)
        return rc;
    for (const RunWell& w : wells)
        if (w.well->record_count() == 0) {
            report_error("no samples in " + w.argument);
            return kExitError;
        }
    return kExitOk;
}

int check_plot_window(const std::string& plot, const DepthInterval& window, const LasFile& w,
                      const std::string& name) {
    if (plot.empty() || !window.given) return kExitOk;
    // A well without columns has no columns[0] to read, so an empty index stands in for it.
    const std::vector<bool> in = in_interval(
        w.columns.empty() ? std::vector<double>() : w.columns[0], window);
    if (std::find(in.begin(), in.end(), true) != in.end()) return kExitOk;
    report_error("no sample of " + name + " to plot lies in --plot-depth " + window.text);
    return kExitError;
}

std::FILE* figures_stream(const std::string& out, const std::string& plot) {
    // An output sent to "-" claims standard output for its data, and figures mixed into it would
    // spoil the table or the SVG.
    return out == "-" || plot == "-" ? stderr : stdout;
}

std::string joined(const std::vector<std::string>& names) {
    std::string s;
    // Whether a separator is due is judged by s being empty, so leading empty names leave no
    // trace: "", "B" gives "B".
    for (const std::string& n : names) s += (s.empty() ? "" : ", ") + n;
    return s;
}

std::string depth_note(const DepthInterval& d, const LasFile& w) {
    return d.given && !w.curves.empty() ? " in " + w.curves[0].mnemonic + " " + d.text
                                        : std::string();
}

std::string well_title(const LasFile& w, const std::string& argument) {
    const std::string name = w.well_name();
    return name.empty() ? argument : name;
}

std::string training_title(const std::vector<RunWell>& wells) {
    std::vector<std::string> names;
    for (const RunWell& w : wells)
        if (w.training) names.push_back(well_title(*w.well, w.argument));
    return joined(names);
}

Plot input_plot(const LasFile& w, const std::vector<ResolvedCurve>& inputs) {
    Plot plot;
    plot.depth_label = w.curves[0].mnemonic;
    plot.depth_unit = w.curves[0].unit;
    plot.depth = w.columns[0];
    std::vector<LogCurve> logs;
    for (const ResolvedCurve& r : inputs) {
        const std::size_t j = static_cast<std::size_t>(r.column);
        // The pointer is needed only during log_tracks, which copies the values, so keep_rows can
        // later thin the plot without touching the well.
        logs.push_back({w.curves[j].mnemonic, w.curves[j].unit, &w.columns[j]});
    }
    plot.tracks = log_tracks(logs);
    return plot;
}

int canceled() {
    report_error("Canceled by user.");
    return kExitCanceled;
}

int library_outcome(const std::string& what, int status) {
    // The flag counts even with status 0: a Ctrl-C that came too late for the library to notice
    // still ends the run as canceled, and it takes precedence over another failure.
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
