// tessel density: how well the base wells' samples cover a probe well.
//
// The run is a row of stages, each returning an exit status: resolve the
// options, load the wells, resolve the curves in every well
// (model_curves.h), estimate the memory, gather the base rows and the probe
// rows, choose the width (with --sigma auto), run the density, turn it into
// coverage, then print the figures, plot and write. The density is the
// library's (pca_normalized_density) and the coverage rule the well
// component's (tessel/well/coverage.h): a probe row's density over the
// median density of up to kCoverageReferenceRows evenly spaced complete base
// rows, computed in the same call as the probe rows. This file only gathers
// their inputs and reports.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include <tessel/well/coverage.h>
#include <tessel/well/footprint.h>

#include "chunked_predict.h"
#include "commands.h"
#include "density_width.h"
#include "model_curves.h"
#include "progress.h"
#include "resources.h"
#include "startup.h"
#include "svg_plot.h"
#include "wellio.h"

namespace tessel_cli {

using Ostrin::Algorithm::Math::CMatrix;
using Ostrin::Algorithm::Math::isnan;
namespace Tsl = Ostrin::Algorithm::Tessel;
using tessel::well::kCoverageReferenceRows;
using tessel::well::quantile;

namespace {

// The depth options, parsed.
struct Depths {
    DepthInterval base, probe, plot;
};

// The memory the run is estimated to need, and the sizes its refusal names.
struct Need {
    std::uint64_t bytes = 0;
    std::size_t base = 0;   // rows of every base well
    std::size_t probe = 0;  // rows of the probe well
    std::size_t n = 0;      // inputs
};

// The operands of the density: every base row, and the probe rows with the
// reference base rows after them.
struct Rows {
    OwnedMatrix B, Pr;
    std::vector<unsigned> complete;  // base rows with every input
    unsigned probe = 0;              // probe rows, the top of Pr
    std::size_t reference = 0;       // reference rows, the rest of Pr
};

// The kernel width, and its search with --sigma auto.
struct Width {
    double sigma = 0;
    DensityWidth chosen;
};

// The density of each probe row, its coverage, and the figures over them.
struct Coverage {
    std::vector<double> density;
    std::vector<double> relative;  // density / scale: the COVERAGE curve
    std::vector<double> present;   // the probe densities that are numbers
    std::size_t reference = 0;     // reference rows with a density
    double scale = 0;              // their median density
    std::size_t low = 0;           // probe rows below --low x scale
};

// What a density run holds at once, about: the base and probe matrices
// (the probe with the reference rows, and its first fill beside it), the
// library's call on `threads` threads (tessel/well/footprint.h); the width
// search adds the base rows in the density's space and its own stacked and
// normalized copies.
std::uint64_t density_bytes(std::uint64_t base, std::uint64_t probe, std::uint64_t n, bool search,
                            unsigned threads) {
    using tessel::well::add_bytes;
    using tessel::well::times_bytes;
    const tessel::well::Footprint f = tessel::well::density_footprint(base, probe, n);
    std::uint64_t b = add_bytes(add_bytes(matrix_bytes(base, n), 2 * matrix_bytes(probe, n)),
                                add_bytes(f.shared, times_bytes(f.per_thread, threads)));
    if (search) {
        const std::uint64_t d = n > 3 ? 3 : n;
        b = add_bytes(b, base * d * sizeof(double) + 2 * matrix_bytes(base + probe, n));
    }
    return b;
}

// A density run too large for the memory left, with its figures; how is
// "needs" before the run, "ran out of memory; it needs" after.
int too_large(const std::string& how, const Need& need) {
    const MemoryBudget budget = memory_budget();
    report_error("density " + how + " about " + human_bytes(need.bytes) + " for " +
                 std::to_string(need.base) + " base samples x " + std::to_string(need.n) +
                 " inputs and " + std::to_string(need.probe) + " probe samples, but " +
                 (budget.known ? budget.source + " leaves about " + human_bytes(budget.bytes)
                               : std::string("the memory ran out")) +
                 "; choose fewer samples with --base-depth or --probe-depth, or fewer inputs");
    return kExitError;
}

int out_of_memory(const Need& need) { return too_large("ran out of memory; it needs", need); }

// ---- resolve inputs --------------------------------------------------------

int resolve_inputs(const DensityOptions& o, Depths& d) {
    std::string why;
    if (!o.sigma_auto && !check_sigma(o.sigma, why)) {
        report_error(why);
        return kExitUsage;
    }
    if (!o.plot_depth.empty() && o.plot.empty()) {
        report_error("--plot-depth " + o.plot_depth + " is a window of the plot: it needs --plot");
        return kExitUsage;
    }
    if (o.threads < 1) {
        report_error("--threads must be at least 1, got " + std::to_string(o.threads));
        return kExitUsage;
    }
    if (!(o.low >= 0)) {
        report_error("--low must be a number of at least 0, got " + shortest_decimal(o.low));
        return kExitUsage;
    }
    std::vector<std::string> inputs = o.base;
    inputs.push_back(o.probe);
    return check_run_options(inputs, o.out, o.plot, o.force,
                             {{"--base-depth", o.base_depth, d.base},
                              {"--probe-depth", o.probe_depth, d.probe},
                              {"--plot-depth", o.plot_depth, d.plot}});
}

// ---- load ------------------------------------------------------------------

// The base wells, then the probe well last, each through its depth
// interval; then the plot window is checked against the probe.
int load_run_wells(const DensityOptions& o, const Depths& d, ConsoleProgress& progress,
                   std::vector<LasFile>& store, std::vector<RunWell>& wells) {
    const std::vector<std::string> probe = {o.probe};
    if (const int rc = load_well_groups(
            progress,
            {{o.base, "--base-depth", d.base, true}, {probe, "--probe-depth", d.probe, false}},
            "density", store, wells);
        rc != kExitOk)
        return rc;
    return check_plot_window(o.plot, d.plot, store.back(), o.probe);
}

// ---- estimate --------------------------------------------------------------

// Refuses, with its figures, a run the memory left cannot hold.
int estimate(const DensityOptions& o, const std::vector<RunWell>& wells, const ModelCurves& mc,
             Need& need) {
    need.n = mc.inputs.size();
    for (const RunWell& w : wells)
        if (w.training) need.base += w.well->record_count();
    need.probe = wells.back().well->record_count();
    need.bytes = density_bytes(need.base, need.probe + std::min(kCoverageReferenceRows, need.base),
                               need.n, o.sigma_auto, static_cast<unsigned>(o.threads));
    if (const MemoryBudget budget = memory_budget(); budget.known && need.bytes > budget.bytes)
        return too_large("needs", need);
    return kExitOk;
}

// ---- gather ----------------------------------------------------------------

// Every row of every base well, as the model reads the inputs, and which
// of them have every input.
int gather_base(const std::vector<RunWell>& wells, const ModelCurves& mc, const Need& need,
                Rows& rows) {
    CMatrix& B = rows.B.M;
    const unsigned n = static_cast<unsigned>(need.n);
    B.Resize(static_cast<unsigned>(need.base), n);
    if (B.GetErrorCode() != 0) return out_of_memory(need);
    unsigned row = 0;
    for (std::size_t k = 0; k < wells.size(); ++k) {
        if (!wells[k].training) continue;
        InputColumns cols;
        input_columns(wells, mc, k, cols);
        for (std::size_t i = 0; i < wells[k].well->record_count(); ++i, ++row)
            for (unsigned j = 0; j < n; ++j) B.element(row, j) = (*cols.columns[j])[i];
    }
    for (unsigned i = 0; i < B.M(); ++i) {
        bool ok = true;
        for (unsigned j = 0; j < B.N() && ok; ++j) ok = !isnan(B.element(i, j));
        if (ok) rows.complete.push_back(i);
    }
    return kExitOk;
}

// The probe rows, then the reference base rows: they go through the same
// call as the probe rows, since the density is normalized over base and
// probe together, so only densities of one call can be compared.
int gather_probe(const std::vector<RunWell>& wells, const ModelCurves& mc, const Need& need,
                 Rows& rows) {
    const std::vector<std::size_t> reference = tessel::well::evenly_spaced(rows.complete.size(),
                                                                           kCoverageReferenceRows);
    rows.reference = reference.size();
    rows.probe = static_cast<unsigned>(wells.back().well->record_count());
    const unsigned mp = rows.probe;
    const unsigned n = static_cast<unsigned>(need.n);
    InputColumns cols;
    input_columns(wells, mc, wells.size() - 1, cols);
    CMatrix& Pr = rows.Pr.M;
    Pr.Resize(mp + static_cast<unsigned>(rows.reference), n);
    if (Pr.GetErrorCode() != 0) return out_of_memory(need);
    for (unsigned i = 0; i < mp; ++i)
        for (unsigned j = 0; j < n; ++j) Pr.element(i, j) = (*cols.columns[j])[i];
    for (std::size_t r = 0; r < rows.reference; ++r) {
        const unsigned src = rows.complete[reference[r]];
        for (unsigned j = 0; j < n; ++j)
            Pr.element(mp + static_cast<unsigned>(r), j) = rows.B.M.element(src, j);
    }
    return kExitOk;
}

// ---- density ---------------------------------------------------------------

// The width: --sigma as given, or chosen in the space of this very call:
// the same base rows, and the same probe rows with the reference rows
// among them.
int resolve_width(const DensityOptions& o, Rows& rows, const Need& need, ConsoleProgress& progress,
                  Width& w) {
    w.sigma = o.sigma;
    if (!o.sigma_auto) return kExitOk;
    std::vector<unsigned> eval;
    for (std::size_t r : tessel::well::evenly_spaced(rows.complete.size(), kDensityEvalRows))
        eval.push_back(rows.complete[r]);
    progress.set_label("density sigma");
    const int st = choose_density_width(rows.B.M, rows.Pr.M, eval, static_cast<unsigned>(o.threads),
                                        w.chosen);
    if (st == Ostrin::Algorithm::kDensityIncomplete) {
        report_error("--sigma auto needs at least two base samples with every input");
        return kExitError;
    }
    if (st == Ostrin::Algorithm::kOutOfMemory && !interrupted()) return out_of_memory(need);
    if (const int rc = library_outcome("density --sigma auto", st); rc != kExitOk) return rc;
    w.sigma = w.chosen.sigma;
    progress.set_label("density");
    return kExitOk;
}

// The density of every row of Pr, in one library call. The densities and
// the events are the same for every thread count. The events pass through
// ChunkEvents, which sets the cancel flags on this thread, since Ctrl-C may
// land on a worker.
int run_library(const DensityOptions& o, Rows& rows, const Need& need, const Width& w,
                ConsoleProgress& progress, CMatrix& D) {
    ChunkEvents events(progress, rows.Pr.M.M());
    events.begin_chunk(0, true);
    const int st = Tsl::pca_normalized_density(rows.B.M, rows.Pr.M, D, w.sigma, &events,
                                               static_cast<unsigned>(o.threads));
    // Every operand has rows and columns here, so these are allocations
    // that failed (the stacked copy, the PCA, the result).
    if ((st == Ostrin::Algorithm::kPcaTransform || st == Ostrin::Algorithm::kPcaDensity ||
         st == Ostrin::Algorithm::kOutOfMemory) &&
        !interrupted())
        return out_of_memory(need);
    return library_outcome("density", st);
}

// The probe rows' densities over the median of the reference rows'.
Coverage coverage_of(const CMatrix& D, const Rows& rows, double low) {
    Coverage c;
    const unsigned mp = rows.probe;
    c.density.resize(mp);
    for (unsigned i = 0; i < mp; ++i) {
        c.density[i] = D.element(i, 0);
        if (!isnan(c.density[i])) c.present.push_back(c.density[i]);
    }
    std::vector<double> ref;
    for (std::size_t r = 0; r < rows.reference; ++r) {
        const double d = D.element(mp + static_cast<unsigned>(r), 0);
        if (!isnan(d)) ref.push_back(d);
    }
    c.reference = ref.size();
    c.scale = quantile(ref, 0.5);
    c.relative.assign(mp, Ostrin::Algorithm::Math::NAN);
    for (unsigned i = 0; i < mp; ++i) {
        c.relative[i] = tessel::well::coverage(c.density[i], c.scale);
        if (c.relative[i] < low) ++c.low;
    }
    return c;
}

// ---- report ----------------------------------------------------------------

void print_width(std::FILE* fig, const DensityOptions& o, const Width& w) {
    if (o.sigma_auto)
        std::fprintf(fig,
                     "sigma        %s (normalized to [-1, 1]; auto: leave-one-out "
                     "log-likelihood %.6g over %zu base samples%s)\n",
                     shortest_decimal(w.sigma).c_str(), w.chosen.log_likelihood, w.chosen.eval_rows,
                     w.chosen.at_range_end ? "; at an end of the range 0.005 to 1" : "");
    else
        std::fprintf(fig, "sigma        %s (normalized to [-1, 1])\n",
                     shortest_decimal(w.sigma).c_str());
}

// The lines of the run: the wells, the inputs and how they enter, the
// width, each well's curves, the densities and the coverage.
void print_figures(std::FILE* fig, const DensityOptions& o, const Depths& d,
                   const std::vector<RunWell>& wells, const ModelCurves& mc, const Width& w,
                   const Coverage& c) {
    for (const RunWell& rw : wells)
        if (rw.training)
            std::fprintf(fig, "base         %s: %zu samples%s\n", rw.argument.c_str(),
                         rw.well->record_count(), depth_note(d.base, *rw.well).c_str());
    const LasFile& probe = *wells.back().well;
    std::fprintf(fig, "probe        %s: %zu samples%s, %zu with a density\n", o.probe.c_str(),
                 probe.record_count(), depth_note(d.probe, probe).c_str(), c.present.size());
    std::fprintf(fig, "inputs       %s%s\n", input_list(mc).c_str(),
                 mc.inputs.size() >= 4 ? " (three leading principal components)" : "");
    print_log10_inputs(fig, mc);
    print_width(fig, o, w);
    print_resolution(fig, wells, mc);
    const std::vector<double>& p = c.present;
    std::fprintf(fig, "density      min %.4g  p10 %.4g  median %.4g  p90 %.4g  max %.4g\n",
                 quantile(p, 0), quantile(p, 0.1), quantile(p, 0.5), quantile(p, 0.9),
                 quantile(p, 1));
    std::fprintf(fig, "base median  %.4g (over %zu base samples)\n", c.scale, c.reference);
    if (c.scale > 0 && !p.empty())
        std::fprintf(
            fig, "low coverage %.1f%% of the probe samples (density below %s x the base median)\n",
            100.0 * static_cast<double>(c.low) / static_cast<double>(p.size()),
            shortest_decimal(o.low).c_str());
    else
        std::fprintf(fig, "low coverage n/a (no base sample has a density)\n");
    std::fflush(fig);
}

// ---- write -----------------------------------------------------------------

// The log plot: the probe's inputs and its coverage.
std::string plot_svg(const DensityOptions& o, const Depths& d, const std::vector<RunWell>& wells,
                     const ModelCurves& mc, const Width& w, const Coverage& c) {
    const LasFile& probe = *wells.back().well;
    Plot plot = input_plot(probe, mc.inputs_in.back());
    plot.title = well_title(probe, o.probe) + ": coverage by " + training_title(wells) +
                 " (sigma " + shortest_decimal(w.sigma) + ")";
    // Coverage spans orders of magnitude: a logarithmic scale from a
    // thousandth to ten times the base median, values beyond held at its
    // edges, keeps the low band and its depth readable.
    constexpr double kCoverageLow = 1e-3;
    constexpr double kCoverageHigh = 10;
    std::vector<double> held = c.relative;
    for (double& x : held)
        if (!isnan(x)) x = std::min(std::max(x, kCoverageLow), kCoverageHigh);
    PlotCurve cov{"coverage",    "#2a7d2e", std::move(held), "x median", kCoverageLow,
                  kCoverageHigh, true};
    plot.tracks.push_back({"COVERAGE",
                           {std::move(cov)},
                           true,
                           o.low,
                           "low coverage (< " + shortest_decimal(o.low) + ")",
                           false});
    keep_rows(plot, in_interval(plot.depth, d.plot));
    return render_svg(plot);
}

// The probe well becomes the output well rather than being copied, since a
// large well is the bulk of a run.
int write_results(const DensityOptions& o, const std::vector<RunWell>& wells, Coverage& c,
                  const std::string& svg) {
    if (o.out.empty()) return write_outputs("", nullptr, o.plot, svg);
    LasFile out = std::move(*wells.back().well);
    put_curve(out, {"DENSITY", "", "", "GRNN data density of " + joined(o.base)},
              std::move(c.density));
    put_curve(out, {"COVERAGE", "", "", "DENSITY / median density of the base"},
              std::move(c.relative));
    return write_outputs(o.out, &out, o.plot, svg);
}

}  // namespace

int run_density(const DensityOptions& o) {
    Depths d;
    if (const int rc = resolve_inputs(o, d); rc != kExitOk) return rc;
    ConsoleProgress progress("density", o.quiet);
    std::vector<LasFile> store;
    std::vector<RunWell> wells;
    if (const int rc = load_run_wells(o, d, progress, store, wells); rc != kExitOk) return rc;
    const FamilyTable table;
    ModelCurves mc;
    if (const int rc = resolve_run_curves(table, wells, "", o.inputs, o.linear_inputs, mc);
        rc != kExitOk)
        return rc;
    Need need;
    if (const int rc = estimate(o, wells, mc, need); rc != kExitOk) return rc;
    Rows rows;
    if (const int rc = gather_base(wells, mc, need, rows); rc != kExitOk) return rc;
    if (const int rc = gather_probe(wells, mc, need, rows); rc != kExitOk) return rc;
    Width width;
    if (const int rc = resolve_width(o, rows, need, progress, width); rc != kExitOk) return rc;
    OwnedMatrix D;
    if (const int rc = run_library(o, rows, need, width, progress, D.M); rc != kExitOk) return rc;
    Coverage c = coverage_of(D.M, rows, o.low);
    print_figures(figures_stream(o.out, o.plot), o, d, wells, mc, width, c);
    const std::string svg = o.plot.empty() ? std::string() : plot_svg(o, d, wells, mc, width, c);
    return write_results(o, wells, c, svg);
}

}  // namespace tessel_cli
