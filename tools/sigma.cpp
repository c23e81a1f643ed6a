// tessel sigma: the kernel width chosen by cross-validation on the training
// well, with its score curve as a table and an SVG chart; and the same
// search behind `predict --sigma auto`.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "commands.h"
#include "errors.h"
#include "model_curves.h"
#include "progress.h"
#include "resources.h"
#include "startup.h"
#include "svg_plot.h"
#include "wellio.h"

namespace tessel_cli {

using Ostrin::Algorithm::Math::CMatrix;
namespace Tsl = Ostrin::Algorithm::Tessel;

namespace {

// Indices of the widths tried, by increasing sigma (the refinement's
// widths fall between the grid's).
std::vector<std::size_t> by_sigma(const Tsl::width_search& s) {
    // Indices are sorted, not the scores themselves, so a caller can still compare each with
    // chosen_index, which counts in the order tried: sigmas 0.1, 0.4, 0.2 give 0, 2, 1.
    std::vector<std::size_t> order(s.tried.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return s.tried[a].sigma < s.tried[b].sigma;
    });
    return order;
}

// The comparison is exact, so a width is found only if the search's sigma equals a tried one to
// the last bit; the first wins among duplicates. Without a match the result is tried.size(), an
// index no row has, and the table then marks none.
std::size_t chosen_index(const Tsl::width_search& s) {
    for (std::size_t i = 0; i < s.tried.size(); ++i)
        if (s.tried[i].sigma == s.sigma) return i;
    return s.tried.size();
}

// What the search holds at once, about: the scaled copy of X and each
// fold's copies of the usable rows (K + 1 copies of X in all), the folds'
// row lists and columns of held-out predictions (a few numbers per row),
// and each thread's scratch.
std::uint64_t search_bytes(std::uint64_t m, std::uint64_t n, std::uint64_t folds,
                           std::uint64_t threads) {
    // For 1000 rows, 5 folds and 2 threads this is six matrices of X's size plus 20,000 bytes of
    // row lists (4-byte unsigned), 64,000 of columns and 131,072 of scratch. The parameters are
    // 64-bit, so the products are not cut to 32 bits.
    return (folds + 1) * matrix_bytes(m, n) + folds * m * sizeof(unsigned) +
           8 * m * sizeof(double) + threads * (64u << 10);
}

// The search over the training rows, with the tool's progress and Ctrl-C.
// A search the memory cannot hold is refused with its figures, before it
// starts and (should the estimate fall short) when it fails. Returns an
// exit status, having reported any failure.
int search(CMatrix& X, CMatrix& Y, const Tsl::width_options& wo, ConsoleProgress& progress,
           const char* what, Tsl::width_search& result) {
    const std::uint64_t need = search_bytes(X.M(), X.N(), wo.folds, wo.threads);
    const MemoryBudget budget = memory_budget();
    // The argument completes the sentence: "the width search needs about ..." or "the width search
    // ran out of memory; it needs about ...". With an unknown budget this is reached only after
    // the search itself has failed.
    auto too_much = [&](const char* how) {
        report_error(std::string(what) + ": the width search " + how + " about " +
                     human_bytes(need) + " for " + std::to_string(X.M()) + " training samples x " +
                     std::to_string(X.N()) + " inputs in " + std::to_string(wo.folds) +
                     " folds, but " +
                     (budget.known ? budget.source + " leaves about " + human_bytes(budget.bytes)
                                   : std::string("the memory ran out")) +
                     "; use fewer samples or fewer folds");
        return kExitError;
    };
    if (budget.known && need > budget.bytes) return too_much("needs");
    const int status = Tsl::choose_width(X, Y, wo, result, &progress);
    // After Ctrl-C the memory and density messages are both skipped, so that library_outcome at
    // the end reports the cancellation instead.
    if (status == Ostrin::Algorithm::kOutOfMemory && !interrupted())
        return too_much("ran out of memory; it needs");
    if (status == Ostrin::Algorithm::kDensityIncomplete && !interrupted())
        return report_no_width(what, wo, !result.tried.empty());
    return library_outcome(what, status);
}

}  // namespace

// The flag scored separates two causes with different remedies: widths were tried and none
// predicted a sample, or the usable rows were too few to fill the folds. Both end in kExitError.
int report_no_width(const char* what, const Tsl::width_options& wo, bool scored) {
    if (scored)
        report_error(std::string(what) + ": no width in [" + shortest_decimal(wo.low) + ", " +
                     shortest_decimal(wo.high) +
                     "] gives any held-out sample a prediction (every weight underflows); "
                     "raise --high");
    else
        report_error(std::string(what) +
                     ": fewer training samples with the target and every "
                     "input than folds (" +
                     std::to_string(wo.folds) + ")");
    return kExitError;
}

std::string format_width_table(const Tsl::width_search& s, const std::string& unit) {
    const std::string rms = "rms" + (unit.empty() ? "" : " " + unit);
    char head[160];
    std::snprintf(head, sizeof head, "  %9s  %10s   %8s\n", "sigma", rms.c_str(), "coverage");
    std::string out = head;
    const std::size_t chosen = chosen_index(s);
    for (std::size_t i : by_sigma(s)) {
        const Tsl::width_score& w = s.tried[i];
        char line[160];
        std::snprintf(line, sizeof line, "%c %9.4g  %10.4f   %7.1f%%  %s", i == chosen ? '*' : ' ',
                      w.sigma, w.rms, 100.0 * w.coverage, i == chosen ? "chosen" : "");
        out += line;
        // No trailing blanks on the lines without a mark.
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += '\n';
    }
    return out;
}

std::string render_width_svg(const Tsl::width_search& s, const std::string& title,
                             const std::string& unit) {
    WidthChart chart;
    chart.title = title;
    chart.unit = unit;
    // The points go over in the order tried; render_width_chart sorts them by sigma itself before
    // joining them.
    for (const Tsl::width_score& w : s.tried) chart.points.push_back({w.sigma, w.rms, w.coverage});
    chart.chosen_sigma = s.sigma;
    chart.chosen_rms = s.rms;
    return render_width_chart(chart);
}

// Only the form is checked, not the range: "-1" and "nan" are numbers to strtod and return true,
// so the caller must test the value. For "auto" sigma keeps whatever it held before.
bool parse_sigma(const std::string& text, double& sigma, bool& automatic) {
    automatic = text == "auto";
    if (automatic) return true;
    const char* b = text.c_str();
    char* e = nullptr;
    sigma = std::strtod(b, &e);
    // The first test refuses text with no number at its start, the empty string included; the
    // second refuses leftovers, as in "0.1x", where e stops at the x.
    return e != b && *e == '\0';
}

int auto_sigma(CMatrix& X, CMatrix& Y, const Tsl::width_options& wo, ConsoleProgress& progress,
               double& sigma, std::string& shown, std::string& note) {
    Tsl::width_search result;
    progress.set_label("choose sigma");
    const int status = search(X, Y, wo, progress, "predict", result);
    // Restored before the status is looked at, so the label is right after a failed search too.
    progress.set_label("predict");
    if (status != kExitOk) return status;
    // The three results are written only after a successful search; sigma keeps its full
    // precision, while shown is rounded to four digits.
    sigma = result.sigma;
    shown = format_number("%.4g", sigma);
    note = "chosen by " + std::to_string(wo.folds) + "-fold cross-validation on the training well" +
           (result.at_edge ? ", at an end of the searched range" : "");
    return kExitOk;
}

int search_options(int folds, double low, double high, int grid, int refine, int threads,
                   Tsl::width_options& wo) {
    // The negated comparisons also refuse NaN, for which low > 0 and high > low are both false;
    // with high finite, low is finite as well. The counts are checked while still signed, because
    // a negative one cast to unsigned below would become a huge count.
    if (folds < 2 || grid < 2 || !(low > 0) || !(high > low) || !std::isfinite(high) ||
        threads < 1) {
        report_error(
            "sigma: need --folds >= 2, --grid >= 2, 0 < --low < --high and --threads >= 1");
        return kExitUsage;
    }
    // The search must not choose a width that predict refuses.
    std::string why;
    if (!check_sigma(low, why)) {
        // Puts --low in place of the first word of check_sigma's text and keeps the rest from the
        // first space on. The text must contain a space: without one find returns npos and substr
        // throws.
        report_error("--low" + why.substr(why.find(' ')));
        return kExitUsage;
    }
    if (refine < 0) {
        report_error("--refine must be at least 0, got " + std::to_string(refine));
        return kExitUsage;
    }
    wo.folds = static_cast<unsigned>(folds);
    wo.low = low;
    wo.high = high;
    wo.grid = static_cast<unsigned>(grid);
    wo.refine = static_cast<unsigned>(refine);
    wo.threads = static_cast<unsigned>(threads);
    return kExitOk;
}

int run_sigma(const SigmaOptions& o) {
    Tsl::width_options wo;
    if (const int rc = search_options(o.folds, o.low, o.high, o.grid, o.refine, o.threads, wo);
        rc != kExitOk)
        return rc;
    FamilyTable table;
    for (const std::string& a : o.aliases) {
        std::string why;
        if (!table.add_alias(a, why)) {
            report_error(why);
            return kExitUsage;
        }
    }
    // The chart must not replace a training well it is drawn from.
    DepthInterval depth;
    // The empty string is the output path, since this command writes only a chart; depth is filled
    // through the reference in DepthOption and must be parsed before the loading below uses it.
    if (const int rc = check_run_options(o.train, "", o.plot, o.force,
                                         {{"--train-depth", o.train_depth, depth}});
        rc != kExitOk)
        return rc;
    ConsoleProgress progress("sigma", o.quiet);
    // The entries of wells point into store, so store must stay alive and keep its size for the
    // rest of the run.
    std::vector<LasFile> store;
    std::vector<RunWell> wells;
    if (const int rc = load_well_groups(progress, {{o.train, "--train-depth", depth, true}},
                                        "sigma", store, wells);
        rc != kExitOk)
        return rc;
    ModelCurves mc;
    if (const int rc = resolve_model_curves(table, wells, o.target, o.inputs, o.linear_inputs, mc);
        rc != kExitOk)
        return rc;
    // The target's header entry from the first training well, whose mnemonic and unit label the
    // table and the chart. Indexing store[0] requires at least one training well.
    const LasItem target = store[0].curves[static_cast<std::size_t>(mc.target_in[0].column)];

    // The usable rows of every well, whose ranges scale the search as they
    // scale the prediction.
    OwnedMatrix X, Y;
    // The rows are counted again only on failure, to give the size that was needed: 1000 rows of 3
    // inputs read as 1000 samples x 4 curves, the target being the fourth.
    if (!gather_training_set(wells, mc, X.M, Y.M)) {
        std::size_t m = 0;
        for (std::size_t k = 0; k < wells.size(); ++k) m += usable_rows(wells, mc, k).size();
        const MemoryBudget budget = memory_budget();
        report_error("sigma: out of memory for the training set, " + std::to_string(m) +
                     " samples x " + std::to_string(mc.inputs.size() + 1) + " curves (about " +
                     human_bytes(matrix_bytes(m, mc.inputs.size()) + matrix_bytes(m, 1)) + ")" +
                     (budget.known
                          ? "; " + budget.source + " leaves about " + human_bytes(budget.bytes)
                          : std::string()));
        return kExitError;
    }
    Tsl::width_search result;
    const int status = search(X.M, Y.M, wo, progress, "sigma", result);
    if (status != kExitOk) return status;

    const std::string in_list = input_list(mc);
    // One index serves o.train, store and wells, because load_well_groups filled the last two from
    // a single group in argument order.
    for (std::size_t k = 0; k < wells.size(); ++k)
        std::printf("train        %s: %zu samples%s, %zu with the target and every input\n",
                    o.train[k].c_str(), store[k].record_count(),
                    depth_note(depth, store[k]).c_str(), usable_rows(wells, mc, k).size());
    std::printf("target       %s\n", target.mnemonic.c_str());
    std::printf("inputs       %s\n", in_list.c_str());
    print_log10_inputs(stdout, mc);
    print_resolution(stdout, wells, mc);
    // Only the fold count is a variable here; the 50 and the 10 are fixed text and must be changed
    // by hand if the search deals its blocks differently.
    std::printf("folds        %d, of blocks of 50 samples dealt in turn, each held-out sample's "
                "10 neighbours on either side left out of its training set\n",
                o.folds);
    std::printf("\n%s\n", format_width_table(result, target.unit).c_str());
    std::printf("chosen sigma %s (rms error %.4g%s%s, coverage %.1f%%)\n",
                format_number("%.4g", result.sigma).c_str(), result.rms,
                target.unit.empty() ? "" : " ", target.unit.c_str(), 100.0 * result.coverage);
    if (result.at_edge)
        std::printf("note         the best grid width is at an end of [%s, %s]: the best width "
                    "may lie outside; widen it with --low / --high\n",
                    shortest_decimal(o.low).c_str(), shortest_decimal(o.high).c_str());
    // Flushed so that the figures come out before any error write_outputs may report on standard
    // error.
    std::fflush(stdout);

    std::string svg;
    if (!o.plot.empty())
        svg = render_width_svg(result,
                               training_title(wells) + ": " + target.mnemonic + " from " + in_list +
                                   ", " + std::to_string(o.folds) + "-fold cross-validation",
                               target.unit);
    return write_outputs("", nullptr, o.plot, svg);
}

}  // namespace tessel_cli
