// tessel density: how well the base wells' samples cover a probe well.
#include <algorithm>
#include <cmath>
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

std::string joined_arguments(const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += (s.empty() ? "" : ", ") + n;
    return s;
}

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
int too_large(const std::string& how, std::uint64_t need, std::size_t base, std::size_t probe,
              std::size_t n) {
    const MemoryBudget budget = memory_budget();
    report_error("density " + how + " about " + human_bytes(need) + " for " + std::to_string(base) +
                 " base samples x " + std::to_string(n) + " inputs and " + std::to_string(probe) +
                 " probe samples, but " +
                 (budget.known ? budget.source + " leaves about " + human_bytes(budget.bytes)
                               : std::string("the memory ran out")) +
                 "; choose fewer samples with --base-depth or --probe-depth, or fewer inputs");
    return kExitError;
}

}  // namespace

int run_density(const DensityOptions& o) {
    if (!o.sigma_auto) {
        std::string why;
        if (!check_sigma(o.sigma, why)) {
            report_error(why);
            return kExitUsage;
        }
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
    DepthInterval base_depth, probe_depth, plot_depth;
    std::vector<std::string> inputs_of_run = o.base;
    inputs_of_run.push_back(o.probe);
    if (const int rc = check_run_options(inputs_of_run, o.out, o.plot, o.force,
                                         {{"--base-depth", o.base_depth, base_depth},
                                          {"--probe-depth", o.probe_depth, probe_depth},
                                          {"--plot-depth", o.plot_depth, plot_depth}});
        rc != kExitOk)
        return rc;
    std::FILE* const fig = figures_stream(o.out, o.plot);
    ConsoleProgress progress("density", o.quiet);
    // The base wells, then the probe well last.
    std::vector<LasFile> store(o.base.size() + 1);
    std::vector<WellToLoad> loads;
    std::vector<RunWell> wells;
    for (std::size_t k = 0; k < store.size(); ++k) {
        const bool is_base = k < o.base.size();
        const std::string& arg = is_base ? o.base[k] : o.probe;
        loads.push_back({arg, store[k], is_base ? "--base-depth" : "--probe-depth",
                         is_base ? &base_depth : &probe_depth});
        wells.push_back({arg, &store[k], is_base});
    }
    if (const int rc = load_wells(progress, loads, "density"); rc != kExitOk) return rc;
    LasFile& probe = store.back();
    if (const int rc = check_plot_window(o.plot, plot_depth, probe, o.probe); rc != kExitOk)
        return rc;
    const FamilyTable table;
    ModelCurves mc;
    if (const int rc = resolve_model_curves(table, wells, "", o.inputs, o.linear_inputs, mc);
        rc != kExitOk)
        return rc;
    for (const RunWell& w : wells)
        if (w.well->record_count() == 0) {
            report_error("no samples in " + w.argument);
            return kExitError;
        }

    // Every row of every base well, as the model reads the inputs.
    OwnedMatrix B, Pr, D;
    const unsigned n = static_cast<unsigned>(mc.inputs.size());
    std::size_t mb = 0;
    for (std::size_t k = 0; k < o.base.size(); ++k) mb += store[k].record_count();
    const std::size_t mp_all = probe.record_count();
    const std::uint64_t need = density_bytes(mb, mp_all + std::min(kCoverageReferenceRows, mb), n,
                                             o.sigma_auto, static_cast<unsigned>(o.threads));
    if (const MemoryBudget budget = memory_budget(); budget.known && need > budget.bytes)
        return too_large("needs", need, mb, mp_all, n);
    auto out_of_memory = [&]() {
        return too_large("ran out of memory; it needs", need, mb, mp_all, n);
    };
    {
        B.M.Resize(static_cast<unsigned>(mb), n);
        if (B.M.GetErrorCode() != 0) return out_of_memory();
        unsigned row = 0;
        for (std::size_t k = 0; k < o.base.size(); ++k) {
            InputColumns cols;
            input_columns(wells, mc, k, cols);
            for (std::size_t i = 0; i < store[k].record_count(); ++i, ++row)
                for (unsigned j = 0; j < n; ++j) B.M.element(row, j) = (*cols.columns[j])[i];
        }
    }
    // The reference base rows go through the same call as the probe rows:
    // the density is normalized over base and probe together, so only
    // densities of one call can be compared.
    std::vector<unsigned> complete;
    for (unsigned i = 0; i < B.M.M(); ++i) {
        bool ok = true;
        for (unsigned j = 0; j < B.M.N() && ok; ++j) ok = !isnan(B.M.element(i, j));
        if (ok) complete.push_back(i);
    }
    const std::vector<std::size_t> reference = tessel::well::evenly_spaced(complete.size(),
                                                                           kCoverageReferenceRows);
    const std::size_t nref = reference.size();
    const unsigned mp = static_cast<unsigned>(probe.record_count());
    {
        InputColumns cols;
        input_columns(wells, mc, wells.size() - 1, cols);
        Pr.M.Resize(mp + static_cast<unsigned>(nref), n);
        if (Pr.M.GetErrorCode() != 0) return out_of_memory();
        for (unsigned i = 0; i < mp; ++i)
            for (unsigned j = 0; j < n; ++j) Pr.M.element(i, j) = (*cols.columns[j])[i];
        for (std::size_t r = 0; r < nref; ++r) {
            const unsigned src = complete[reference[r]];
            for (unsigned j = 0; j < n; ++j)
                Pr.M.element(mp + static_cast<unsigned>(r), j) = B.M.element(src, j);
        }
    }

    // The width is chosen in the space of this very call: the same base
    // rows, and the same probe rows with the reference rows among them.
    double sigma = o.sigma;
    DensityWidth chosen;
    if (o.sigma_auto) {
        std::vector<unsigned> eval;
        for (std::size_t r : tessel::well::evenly_spaced(complete.size(), kDensityEvalRows))
            eval.push_back(complete[r]);
        progress.set_label("density sigma");
        const int st = choose_density_width(B.M, Pr.M, eval, static_cast<unsigned>(o.threads),
                                            chosen);
        if (st == Ostrin::Algorithm::kDensityIncomplete) {
            report_error("--sigma auto needs at least two base samples with every input");
            return kExitError;
        }
        if (st == Ostrin::Algorithm::kOutOfMemory && !interrupted()) return out_of_memory();
        if (const int rc = library_outcome("density --sigma auto", st); rc != kExitOk) return rc;
        sigma = chosen.sigma;
        progress.set_label("density");
    }

    {
        // The densities and the events are the same for every thread count.
        // The events pass through ChunkEvents, which sets the cancel flags
        // on this thread, since Ctrl-C may land on a worker.
        ChunkEvents events(progress, Pr.M.M());
        events.begin_chunk(0, true);
        const int st = Tsl::pca_normalized_density(B.M, Pr.M, D.M, sigma, &events,
                                                   static_cast<unsigned>(o.threads));
        // Every operand has rows and columns here, so these are allocations
        // that failed (the stacked copy, the PCA, the result).
        if ((st == Ostrin::Algorithm::kPcaTransform || st == Ostrin::Algorithm::kPcaDensity ||
             st == Ostrin::Algorithm::kOutOfMemory) &&
            !interrupted())
            return out_of_memory();
        if (const int rc = library_outcome("density", st); rc != kExitOk) return rc;
    }

    std::vector<double> dens(mp);
    std::vector<double> present;
    for (unsigned i = 0; i < mp; ++i) {
        dens[i] = D.M.element(i, 0);
        if (!isnan(dens[i])) present.push_back(dens[i]);
    }
    std::vector<double> ref;
    for (std::size_t r = 0; r < nref; ++r) {
        const double d = D.M.element(mp + static_cast<unsigned>(r), 0);
        if (!isnan(d)) ref.push_back(d);
    }
    const double scale = quantile(ref, 0.5);
    std::vector<double> rel(mp, Ostrin::Algorithm::Math::NAN);
    std::size_t low = 0;
    for (unsigned i = 0; i < mp; ++i) {
        rel[i] = tessel::well::coverage(dens[i], scale);
        if (rel[i] < o.low) ++low;
    }

    const std::string in_list = input_list(mc);
    auto within = [&](const DepthInterval& d, const LasFile& w) {
        return d.given ? " in " + w.curves[0].mnemonic + " " + d.text : std::string();
    };
    std::string base_names;
    for (std::size_t k = 0; k < o.base.size(); ++k) {
        std::fprintf(fig, "base         %s: %zu samples%s\n", o.base[k].c_str(),
                     store[k].record_count(), within(base_depth, store[k]).c_str());
        const std::string name = store[k].well_name().empty() ? o.base[k] : store[k].well_name();
        base_names += (k == 0 ? "" : ", ") + name;
    }
    std::fprintf(fig, "probe        %s: %u samples%s, %zu with a density\n", o.probe.c_str(), mp,
                 within(probe_depth, probe).c_str(), present.size());
    std::fprintf(fig, "inputs       %s%s\n", in_list.c_str(),
                 n >= 4 ? " (three leading principal components)" : "");
    if (!log10_list(mc).empty())
        std::fprintf(fig,
                     "log10        %s (resistivities enter as log10; --linear-inputs keeps "
                     "them linear)\n",
                     log10_list(mc).c_str());
    if (o.sigma_auto)
        std::fprintf(fig,
                     "sigma        %s (normalized to [-1, 1]; auto: leave-one-out "
                     "log-likelihood %.6g over %zu base samples%s)\n",
                     shortest_decimal(sigma).c_str(), chosen.log_likelihood, chosen.eval_rows,
                     chosen.at_range_end ? "; at an end of the range 0.005 to 1" : "");
    else
        std::fprintf(fig, "sigma        %s (normalized to [-1, 1])\n",
                     shortest_decimal(sigma).c_str());
    print_resolution(fig, wells, mc);
    std::fprintf(fig, "density      min %.4g  p10 %.4g  median %.4g  p90 %.4g  max %.4g\n",
                 quantile(present, 0), quantile(present, 0.1), quantile(present, 0.5),
                 quantile(present, 0.9), quantile(present, 1));
    std::fprintf(fig, "base median  %.4g (over %zu base samples)\n", scale, ref.size());
    if (scale > 0 && !present.empty())
        std::fprintf(
            fig, "low coverage %.1f%% of the probe samples (density below %s x the base median)\n",
            100.0 * static_cast<double>(low) / static_cast<double>(present.size()),
            shortest_decimal(o.low).c_str());
    else
        std::fprintf(fig, "low coverage n/a (no base sample has a density)\n");
    std::fflush(fig);

    LasFile out = probe;
    put_curve(out, {"DENSITY", "", "", "GRNN data density of " + joined_arguments(o.base)}, dens);
    put_curve(out, {"COVERAGE", "", "", "DENSITY / median density of the base"}, rel);

    std::string svg;
    if (!o.plot.empty()) {
        Plot plot;
        const std::string pname = probe.well_name().empty() ? o.probe : probe.well_name();
        plot.title = pname + ": coverage by " + base_names + " (sigma " + shortest_decimal(sigma) +
                     ")";
        plot.depth_label = probe.curves[0].mnemonic;
        plot.depth_unit = probe.curves[0].unit;
        plot.depth = probe.columns[0];
        std::vector<LogCurve> logs;
        for (const ResolvedCurve& r : mc.inputs_in.back()) {
            const std::size_t j = static_cast<std::size_t>(r.column);
            logs.push_back({probe.curves[j].mnemonic, probe.curves[j].unit, &probe.columns[j]});
        }
        plot.tracks = log_tracks(logs);
        // Coverage spans orders of magnitude: a logarithmic scale from a
        // thousandth to ten times the base median, values beyond held at
        // its edges, keeps the low band and its depth readable.
        constexpr double kCoverageLow = 1e-3;
        constexpr double kCoverageHigh = 10;
        std::vector<double> held = rel;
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
        keep_rows(plot, in_interval(plot.depth, plot_depth));
        svg = render_svg(plot);
    }
    return write_outputs(o.out, o.out.empty() ? nullptr : &out, o.plot, svg);
}

}  // namespace tessel_cli
