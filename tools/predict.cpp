// tessel predict: one curve of each test well from one or more training
// wells.
//
// The run is a row of stages, each returning an exit status: resolve the
// options, load the wells, resolve the curves in every well (model_curves.h),
// gather the one training set, estimate the memory, choose the width (with
// --sigma auto), then for each test well in turn predict, score, plot and
// write; with several test wells the figures of all of them together come
// last. The prediction itself is the library's, chunk by chunk
// (chunked_predict.h); this file only gathers its inputs and reports.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "chunked_predict.h"
#include "commands.h"
#include "errors.h"
#include "model_curves.h"
#include "progress.h"
#include "resources.h"
#include "startup.h"
#include "svg_plot.h"
#include "wellio.h"

namespace tessel_cli {

using Ostrin::Algorithm::kOutOfMemory;
using Ostrin::Algorithm::Math::CMatrix;
using Ostrin::Algorithm::Math::isnan;
namespace Tsl = Ostrin::Algorithm::Tessel;

namespace {

// The depth options, parsed.
struct Depths {
    DepthInterval train, test, plot;
};

// Where one test well's results go ("" for none).
struct TestOutputs {
    std::string out, plot;
};

// What the run reads of its wells, beyond the resolution.
struct Curves {
    LasItem target;  // the first training well's target header, in its family's unit
    std::vector<std::size_t> train_rows;  // per training well, as loaded
    std::size_t usable_rows = 0;          // training rows with the target and every input
    bool robust = false;
    RobustRanges ranges;  // with robust scaling
};

// The kernel width and how it is shown, and the trend model's choice.
struct Width {
    double sigma = 0;
    std::string text;
    std::string note;
    bool model = false;  // the trend model predicts
    int trend = Tsl::kTrendNone;
    double spread_scale = 1.0;
    bool searched = false;  // trend and width chosen by the cross-validation
    Tsl::model_search search;
};

// What the trend model adds to one test well's prediction.
struct TrendColumns {
    std::vector<double> spread, coverage, flags;
};

// Figures of a prediction against the expected values.
struct Scores {
    double accuracy = 0;
    double spread = 0;
    double correlation = 0;
    std::size_t predicted = 0;
    std::size_t both = 0;      // measured and predicted
    std::size_t measured = 0;  // with a measured target
    // The errors' sums are of the values times 2^-exponent (see score).
    int exponent = 0;
    double sq = 0;                                      // sum of squared errors over `both`
    double abs = 0;                                     // sum of absolute errors over `both`
    double r2 = Ostrin::Algorithm::Math::NAN;           // 1 - SSE / SST over `both`
    double signed_corr = Ostrin::Algorithm::Math::NAN;  // Pearson's r over `both`
    std::string nothing;                                // why nothing was predicted, when so
};

// The cross-validated width search's options from predict's.
Tsl::width_options search_of(const PredictOptions& o) {
    Tsl::width_options wo;
    wo.folds = static_cast<unsigned>(o.folds);
    wo.low = o.low;
    wo.high = o.high;
    wo.grid = static_cast<unsigned>(o.grid);
    wo.refine = static_cast<unsigned>(o.refine);
    wo.threads = static_cast<unsigned>(std::max(1, o.threads));
    return wo;
}

// The trend model predicts with --trend linear, and with auto when the
// cross-validation chooses: a fixed --sigma leaves nothing to choose with.
bool uses_model(const PredictOptions& o) {
    return o.trend == "linear" || (o.trend == "auto" && o.sigma_auto);
}

// ---- resolve inputs --------------------------------------------------------

std::string leaf_of(const std::string& argument) {
    const std::size_t slash = argument.find_last_of('/');
    return slash == std::string::npos ? argument : argument.substr(slash + 1);
}

// Each test well's output well and plot. One test well writes to --out and
// --plot as given; several write into those folders (made when missing),
// each named after its test well: the output keeps the well's form (a LAS
// file without the .las extension gets it), the plot is <name>.svg.
int test_outputs(const PredictOptions& o, std::vector<TestOutputs>& outs) {
    if (o.test.size() == 1) {
        outs = {{o.out, o.plot}};
        return kExitOk;
    }
    for (const std::string* folder : {&o.out, &o.plot}) {
        if (folder->empty()) continue;
        if (*folder == "-") {
            report_error("with several test wells --out and --plot are folders, not '-'");
            return kExitUsage;
        }
        struct stat st;
        if (::stat(folder->c_str(), &st) != 0) ::mkdir(folder->c_str(), 0777);
        if (::stat(folder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            report_error(*folder + ": with several test wells --out and --plot name folders");
            return kExitUsage;
        }
    }
    std::vector<std::string> stems;
    for (const std::string& t : o.test) {
        std::string leaf = leaf_of(t);
        const bool las = form_of(t) == WellForm::Las;
        std::string stem = leaf;
        if (las && stem.size() > 4 && iequals(stem.substr(stem.size() - 4), ".las"))
            stem.resize(stem.size() - 4);
        else if (las)
            leaf += ".las";
        for (const std::string& s : stems)
            if (iequals(s, stem)) {
                report_error("two test wells are named " + stem +
                             "; their outputs would be one file");
                return kExitUsage;
            }
        stems.push_back(stem);
        outs.push_back({o.out.empty() ? "" : o.out + "/" + leaf,
                        o.plot.empty() ? "" : o.plot + "/" + stem + ".svg"});
    }
    return kExitOk;
}

int resolve_inputs(const PredictOptions& o, Depths& d, FamilyTable& table,
                   std::vector<TestOutputs>& outs) {
    std::string why;
    if (!o.sigma_auto && !check_sigma(o.sigma, why)) {
        report_error(why);
        return kExitUsage;
    }
    if (o.has_threshold && !(o.threshold > 0)) {
        report_error("--threshold must be a number greater than 0, got " +
                     shortest_decimal(o.threshold));
        return kExitUsage;
    }
    if (o.threads < 1) {
        report_error("--threads must be at least 1, got " + std::to_string(o.threads));
        return kExitUsage;
    }
    if (o.trend == "linear" && (o.raw || o.robust)) {
        report_error("--trend linear fits the trend on the inputs normalized by their ranges: it "
                     "cannot be combined with --raw or --scale robust");
        return kExitUsage;
    }
    if (o.sigma_auto) {
        Tsl::width_options wo;
        if (const int rc = search_options(o.folds, o.low, o.high, o.grid, o.refine, o.threads, wo);
            rc != kExitOk)
            return rc;
    }
    if (!o.plot_depth.empty() && o.plot.empty()) {
        report_error("--plot-depth " + o.plot_depth + " is a window of the plot: it needs --plot");
        return kExitUsage;
    }
    if (o.robust && (o.raw || o.sigma_auto)) {
        report_error("--scale robust maps the inputs by their percentiles: it cannot be combined "
                     "with --raw or --sigma auto (whose search scales by the ranges)");
        return kExitUsage;
    }
    for (const std::string& a : o.aliases)
        if (!table.add_alias(a, why)) {
            report_error(why);
            return kExitUsage;
        }
    if (const int rc = test_outputs(o, outs); rc != kExitOk) return rc;
    std::vector<std::string> inputs = o.train;
    inputs.insert(inputs.end(), o.test.begin(), o.test.end());
    if (const int rc = check_run_options(inputs, outs[0].out, outs[0].plot, o.force,
                                         {{"--train-depth", o.train_depth, d.train},
                                          {"--test-depth", o.test_depth, d.test},
                                          {"--plot-depth", o.plot_depth, d.plot}});
        rc != kExitOk)
        return rc;
    for (std::size_t k = 1; k < outs.size(); ++k)
        if (!check_outputs(inputs, outs[k].out, outs[k].plot, o.force, why)) {
            report_error(why);
            return kExitUsage;
        }
    return kExitOk;
}

// ---- load ------------------------------------------------------------------

// Every well of the run, the training wells first, each through its depth
// interval; then the plot window is checked against each test well.
int load_run_wells(const PredictOptions& o, const Depths& d, const std::vector<TestOutputs>& outs,
                   ConsoleProgress& progress, std::vector<LasFile>& store,
                   std::vector<RunWell>& wells) {
    if (const int rc = load_well_groups(
            progress,
            {{o.train, "--train-depth", d.train, true}, {o.test, "--test-depth", d.test, false}},
            "predict", store, wells);
        rc != kExitOk)
        return rc;
    for (std::size_t k = 0; k < o.test.size(); ++k)
        if (const int rc = check_plot_window(outs[k].plot, d.plot, store[o.train.size() + k],
                                             o.test[k]);
            rc != kExitOk)
            return rc;
    return kExitOk;
}

// ---- check -----------------------------------------------------------------

int check_curves(const PredictOptions& o, const FamilyTable& table,
                 const std::vector<RunWell>& wells, ModelCurves& mc, Curves& c) {
    if (const int rc = resolve_run_curves(table, wells, o.target, o.inputs, o.linear_inputs, mc);
        rc != kExitOk)
        return rc;
    c.target = wells[0].well->curves[static_cast<std::size_t>(mc.target_in[0].column)];
    for (std::size_t k = 0; k < wells.size(); ++k)
        if (wells[k].training) {
            c.train_rows.push_back(wells[k].well->record_count());
            c.usable_rows += usable_rows(wells, mc, k).size();
        }
    c.robust = o.robust;
    return kExitOk;
}

// ---- estimate --------------------------------------------------------------

// The threads the run may use: the requested ones, at most one per core,
// and fewer when they would not fit in the memory left; kExitError when
// one thread does not fit. The scoring views and the plot's copies of the
// curves come after the prediction's matrices are gone. The test wells are
// predicted one after the other, so the largest one counts.
int estimate(const PredictOptions& o, const ModelCurves& mc, const Curves& c, std::size_t test_rows,
             unsigned& workers) {
    const std::uint64_t n = mc.inputs.size();
    const std::uint64_t t = test_rows;
    const ChunkFootprint f = chunked_footprint(c.usable_rows, c.usable_rows, n, t, !o.raw);
    const std::uint64_t after = 2 * t * sizeof(Ostrin::Algorithm::Math::CVec) +
                                (o.plot.empty() ? 0 : (n + 3) * t * sizeof(double));
    auto need = [&](unsigned threads) {
        return std::max(f.shared + f.per_thread * threads, f.shared + after);
    };
    // Threads beyond the cores only cost time.
    workers = std::max(1u, std::min(static_cast<unsigned>(o.threads), usable_cores()));
    const MemoryBudget budget = memory_budget();
    if (!budget.known) return kExitOk;
    if (need(1) > budget.bytes) {
        report_error("predict needs about " + human_bytes(need(1)) + " for " +
                     std::to_string(c.usable_rows) + " usable training samples x " +
                     std::to_string(n) + " inputs and " + std::to_string(t) +
                     " test samples, but " + budget.source + " leaves about " +
                     human_bytes(budget.bytes) +
                     "; choose fewer samples with --train-depth or --test-depth");
        return kExitError;
    }
    unsigned fit = workers;
    while (fit > 1 && need(fit) > budget.bytes) --fit;
    if (fit < workers && !o.quiet)
        std::fprintf(stderr,
                     "tessel: warning: %u threads need about %s, %s leaves about %s; "
                     "predicting on %u threads\n",
                     workers, human_bytes(need(workers)).c_str(), budget.source.c_str(),
                     human_bytes(budget.bytes).c_str(), fit);
    workers = fit;
    return kExitOk;
}

// ---- predict ---------------------------------------------------------------

// The one training set: the usable rows of every training well (so their
// ranges scale the model), mapped by their percentiles with robust
// scaling. The training wells' values are released once they are in X and
// Y, since the wells are the bulk of a run.
int gather_training(const std::vector<RunWell>& wells, const ModelCurves& mc, Curves& c, CMatrix& X,
                    CMatrix& Y) {
    if (!gather_training_set(wells, mc, X, Y)) {
        report_error("predict: " + describe_status(kOutOfMemory));
        return kExitError;
    }
    if (c.robust) {
        c.ranges = robust_ranges(X);
        robust_scale(c.ranges, X);
    }
    for (const RunWell& w : wells)
        if (w.training) std::vector<std::vector<double>>().swap(w.well->columns);
    return kExitOk;
}

// The width: --sigma as given, or chosen by the library's search on the
// training set, which scales it as the prediction does.
int resolve_width(const PredictOptions& o, CMatrix& X, CMatrix& Y, ConsoleProgress& progress,
                  Width& w) {
    w.sigma = o.sigma;
    w.text = shortest_decimal(o.sigma);
    w.note = o.raw      ? "raw units"
             : o.robust ? "normalized to [-1, 1] by the 0.5 and 99.5 percentiles"
                        : "normalized to [-1, 1]";
    w.model = uses_model(o);
    w.trend = w.model ? Tsl::kTrendLinear : Tsl::kTrendNone;
    if (!o.sigma_auto) return kExitOk;
    if (!w.model) return auto_sigma(X, Y, search_of(o), progress, w.sigma, w.text, w.note);
    Tsl::model_options mo;
    mo.trend = o.trend == "linear" ? Tsl::kTrendLinear : Tsl::kTrendAuto;
    mo.width = search_of(o);
    progress.set_label("choose sigma");
    const int st = Tsl::choose_model(X, Y, mo, w.search, &progress);
    progress.set_label("predict");
    if (st == Ostrin::Algorithm::kDensityIncomplete && !interrupted())
        return report_no_width("predict", mo.width,
                               !w.search.none.empty() || !w.search.linear.empty());
    if (const int rc = library_outcome("predict", st); rc != kExitOk) return rc;
    w.searched = true;
    w.trend = w.search.trend;
    w.spread_scale = w.search.spread_scale;
    w.sigma = w.search.sigma;
    w.text = format_number("%.4g", w.sigma);
    w.note = "chosen by " + std::to_string(o.folds) +
             "-fold cross-validation on the training well" +
             (w.search.at_edge ? ", at an end of the searched range" : "");
    return kExitOk;
}

// The trend model's prediction of every row of test well k, in one
// library call.
int predict_with_trend(const PredictOptions& o, const std::vector<const std::vector<double>*>& cols,
                       unsigned workers, CMatrix& X, CMatrix& Y, const Width& width,
                       ConsoleProgress& progress, GrnnColumns& out, TrendColumns& tc) {
    const unsigned t = cols.empty() ? 0 : static_cast<unsigned>(cols[0]->size());
    OwnedMatrix T;
    T.M.Resize(t, static_cast<unsigned>(cols.size()));
    if (T.M.GetErrorCode() != 0) return library_outcome("predict", kOutOfMemory);
    for (unsigned i = 0; i < t; ++i)
        for (std::size_t j = 0; j < cols.size(); ++j)
            T.M[i][static_cast<unsigned>(j)] = (*cols[j])[i];
    Tsl::model_settings s;
    s.trend = width.trend;
    s.sigma = width.sigma;
    s.spread_scale = width.spread_scale;
    s.selection = o.has_threshold;
    s.threshold = o.threshold;
    s.threads = workers;
    OwnedMatrix P, S, C, F;
    const int st = Tsl::model_predict(X, Y, T.M, s, P.M, S.M, C.M, F.M, &progress);
    if (const int rc = library_outcome("predict", st); rc != kExitOk) return rc;
    out.prediction.resize(t);
    out.closeness.clear();
    out.support.clear();
    tc.spread.resize(t);
    tc.coverage.resize(t);
    tc.flags.resize(t);
    for (unsigned i = 0; i < t; ++i) {
        out.prediction[i] = P.M[i][0];
        tc.spread[i] = S.M[i][0];
        tc.coverage[i] = C.M[i][0];
        tc.flags[i] = F.M[i][0];
    }
    return kExitOk;
}

// Every row of test well k. With robust scaling the inputs arrive mapped
// and the library predicts in those units, the target as it is.
int predict_well(const PredictOptions& o, const std::vector<RunWell>& wells, const ModelCurves& mc,
                 const Curves& c, std::size_t k, unsigned workers, CMatrix& X, CMatrix& Y,
                 const Width& width, ConsoleProgress& progress, GrnnColumns& out,
                 TrendColumns& tc) {
    InputColumns cols;
    input_columns(wells, mc, k, cols);
    if (width.model)
        return predict_with_trend(o, cols.columns, workers, X, Y, width, progress, out, tc);
    if (c.robust) robust_scale(c.ranges, cols);
    GrnnSettings s;
    s.sigma = width.sigma;
    s.has_threshold = o.has_threshold;
    s.threshold = o.threshold;
    s.normalized = !o.raw && !c.robust;
    s.threads = workers;
    return library_outcome("predict", predict_in_chunks(X, Y, cols.columns, s, progress, out));
}

// ---- score -----------------------------------------------------------------

// A t x 1 matrix over the doubles of v, for the library's scoring, which
// only reads it: row handles into v, never released through the matrix.
struct ColumnView {
    std::vector<Ostrin::Algorithm::Math::CVec> handles;
    CMatrix M;
    explicit ColumnView(std::vector<double>& v)
        : handles(rows_of(v)),
          M(handles.empty() ? nullptr : handles.data(), static_cast<unsigned>(v.size()), 1) {}
    static std::vector<Ostrin::Algorithm::Math::CVec> rows_of(std::vector<double>& v) {
        std::vector<Ostrin::Algorithm::Math::CVec> h;
        h.reserve(v.size());
        for (double& x : v) h.emplace_back(&x, 1u);
        return h;
    }
    ColumnView(const ColumnView&) = delete;
    ColumnView& operator=(const ColumnView&) = delete;
};

// Nothing predicted is a failed run, whatever a score of the missing
// predictions would say (each counts as a tenth of the range): the reason.
std::string why_nothing(const PredictOptions& o, const std::vector<RunWell>& wells,
                        const ModelCurves& mc, const Curves& c, std::size_t k, const GrnnColumns& g,
                        const Width& w) {
    // The trend model has no support column: the trend predicts wherever
    // the inputs are known.
    const bool selected = g.support.empty() || std::any_of(g.support.begin(), g.support.end(),
                                                           [](double s) { return s > 0; });
    if (c.usable_rows == 0)
        return "no usable training sample: none in " + joined(o.train) + " has " +
               c.target.mnemonic + " and every input";
    InputColumns cols;
    input_columns(wells, mc, k, cols);
    bool complete = false;
    for (std::size_t i = 0; i < g.prediction.size() && !complete; ++i) {
        complete = true;
        for (const std::vector<double>* col : cols.columns)
            complete = complete && !isnan((*col)[i]);
    }
    if (!complete) return "no test sample in " + wells[k].argument + " has every input";
    if (o.has_threshold && !selected)
        return "no training sample lies within --threshold " + shortest_decimal(o.threshold) +
               " of a test sample";
    return "every weight underflows at sigma " + w.text +
           " (no training sample is near enough to a test sample); try a larger --sigma";
}

// The exponent of the largest magnitude among the numbers of a and b (0
// when there is none, or it is infinite).
int common_exponent(const std::vector<double>& a, const std::vector<double>* b) {
    double top = 0;
    for (double x : a)
        if (!isnan(x)) top = std::max(top, std::fabs(x));
    if (b != nullptr)
        for (double x : *b)
            if (!isnan(x)) top = std::max(top, std::fabs(x));
    return top > 0 && !std::isinf(top) ? std::ilogb(top) : 0;
}

std::vector<double> scaled(const std::vector<double>& v, int exponent) {
    std::vector<double> s(v);
    for (double& x : s) x = std::ldexp(x, exponent);
    return s;
}

Scores score(std::vector<double>& pred, std::vector<double>* expected, ConsoleProgress& progress) {
    Scores s;
    // The sums run on the values times the power of two that brings the
    // largest into [1, 2): exact, so ordinary curves score to the same bits,
    // while the squares of 1e301-scale values no longer overflow. Ratios
    // (r2, correlation) do not change; the errors are scaled back.
    s.exponent = common_exponent(pred, expected);
    std::vector<double> scaled_pred = scaled(pred, -s.exponent);
    std::vector<double> scaled_expected = expected != nullptr ? scaled(*expected, -s.exponent)
                                                              : std::vector<double>();
    if (expected != nullptr) {
        progress.Message("GRNN: Calculating the accuracy...");
        ColumnView P(pred), E(*expected);
        ColumnView PS(scaled_pred), ES(scaled_expected);
        Ostrin::Algorithm::Math::abs_corrcoef(PS.M, ES.M, s.correlation);
        Tsl::normalized_accuracy(P.M, E.M, s.accuracy, s.spread);
    }
    const std::vector<double>& p = scaled_pred;
    const std::vector<double>* x = expected != nullptr ? &scaled_expected : nullptr;
    double sp = 0, se = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (x != nullptr && !isnan((*x)[i])) ++s.measured;
        if (isnan(p[i])) continue;
        ++s.predicted;
        if (x != nullptr && !isnan((*x)[i])) {
            const double e = p[i] - (*x)[i];
            s.sq += e * e;
            s.abs += std::fabs(e);
            sp += p[i];
            se += (*x)[i];
            ++s.both;
        }
    }
    if (s.both > 0) {
        // Centred sums over the samples both measured and predicted, so no
        // large mean cancels the digits of a small spread.
        const double mp = sp / s.both, me = se / s.both;
        double spp = 0, see = 0, spe = 0;
        for (std::size_t i = 0; i < p.size(); ++i) {
            if (isnan(p[i]) || isnan((*x)[i])) continue;
            spp += (p[i] - mp) * (p[i] - mp);
            see += ((*x)[i] - me) * ((*x)[i] - me);
            spe += (p[i] - mp) * ((*x)[i] - me);
        }
        if (see > 0) s.r2 = 1.0 - s.sq / see;
        if (spp > 0 && see > 0) s.signed_corr = spe / std::sqrt(spp * see);
    }
    return s;
}

// The accuracy lines, for predictions with the target measured.
void print_accuracy(std::FILE* fig, const Curves& c, const Scores& s,
                    const std::vector<double>& pred, const std::vector<double>& expected) {
    // The score counts a measured sample without a prediction as an
    // error of a tenth of the range: say how many there are.
    std::size_t measured = 0;
    std::size_t unpredicted = 0;
    for (std::size_t i = 0; i < pred.size(); ++i) {
        if (isnan(expected[i])) continue;
        ++measured;
        unpredicted += isnan(pred[i]) ? 1 : 0;
    }
    if (unpredicted > 0)
        std::fprintf(fig,
                     "accuracy     %.4f (%zu of the %zu samples with a measured %s have no "
                     "prediction, each scored as an error of 0.1)\n",
                     s.accuracy, unpredicted, measured, c.target.mnemonic.c_str());
    else
        std::fprintf(fig, "accuracy     %.4f\n", s.accuracy);
    std::fprintf(fig, "spread       %.4f\n", s.spread);
    if (isnan(s.correlation))
        std::fprintf(fig, "correlation  n/a (fewer than two samples both measured and predicted, "
                          "or one of them constant)\n");
    else if (isnan(s.signed_corr))
        std::fprintf(fig, "correlation  %.4f\n", s.correlation);
    else
        std::fprintf(fig, "correlation  %.4f (signed %+.4f)\n", s.correlation, s.signed_corr);
    if (s.both > 0) {
        const char* unit = c.target.unit.c_str();
        std::fprintf(fig, "rms error    %.4g %s (over %zu samples)\n",
                     std::ldexp(std::sqrt(s.sq / s.both), s.exponent), unit, s.both);
        std::fprintf(fig, "mean abs err %.4g %s (over the same samples)\n",
                     std::ldexp(s.abs / s.both, s.exponent), unit);
        if (!isnan(s.r2)) std::fprintf(fig, "r2           %.4f (over the same samples)\n", s.r2);
    }
    if (s.measured > s.both)
        std::fprintf(fig, "unpredicted  %zu of the %zu samples with a measured %s\n",
                     s.measured - s.both, s.measured, c.target.mnemonic.c_str());
}

// What the trend model adds: the spread's calibration, the coverage and
// the extrapolated samples, and the rms error by coverage.
void print_trend(std::FILE* fig, const Curves& c, const Width& w, const TrendColumns& tc,
                 const std::vector<double>& pred, const std::vector<double>* expected) {
    std::size_t predicted = 0, low = 0, outside = 0, alone = 0;
    double sq[2] = {0, 0};
    std::size_t n[2] = {0, 0};
    std::size_t in1 = 0, in2 = 0, with_std = 0;
    for (std::size_t i = 0; i < pred.size(); ++i) {
        if (isnan(pred[i])) continue;
        ++predicted;
        const bool is_low = !(tc.coverage[i] >= 0.1);
        low += is_low ? 1 : 0;
        const int f = static_cast<int>(tc.flags[i]);
        outside += (f & Tsl::kFlagExtrapolated) != 0 ? 1 : 0;
        alone += (f & Tsl::kFlagTrendOnly) != 0 ? 1 : 0;
        if (expected != nullptr && !isnan((*expected)[i])) {
            const double e = pred[i] - (*expected)[i];
            sq[is_low ? 1 : 0] += e * e;
            ++n[is_low ? 1 : 0];
            if (!isnan(tc.spread[i])) {
                ++with_std;
                in1 += std::fabs(e) <= tc.spread[i] ? 1 : 0;
                in2 += std::fabs(e) <= 2 * tc.spread[i] ? 1 : 0;
            }
        }
    }
    if (w.searched)
        std::fprintf(fig,
                     "calibration  %.1f%% / %.1f%% of the cross-validated errors within 1 / 2 "
                     "std (68.3%% / 95.4%% when Gaussian)\n",
                     100 * w.search.within1, 100 * w.search.within2);
    if (with_std > 0)
        std::fprintf(fig, "within std   %.1f%% / %.1f%% of the measured samples within 1 / 2 std\n",
                     100.0 * in1 / with_std, 100.0 * in2 / with_std);
    if (predicted == 0) return;
    std::fprintf(fig,
                 "low coverage %.1f%% of the predicted samples (coverage below 0.1: density "
                 "below a tenth of the training samples' median)\n",
                 100.0 * low / predicted);
    std::fprintf(fig,
                 "extrapolated %zu of the predicted samples have an input outside the training "
                 "range; %zu are predicted by the trend alone\n",
                 outside, alone);
    if (n[0] + n[1] > 0) {
        auto part = [&](int k) {
            return n[k] == 0 ? std::string("n/a (0 samples)")
                             : format_number("%.4g", std::sqrt(sq[k] / n[k])) + " " +
                                   c.target.unit + " (" + std::to_string(n[k]) + " samples)";
        };
        std::fprintf(fig, "rms by coverage  >= 0.1: %s; < 0.1: %s\n", part(0).c_str(),
                     part(1).c_str());
    }
}

// The trend line, and the score curve of the chosen trend when its width
// lies at an end of the range searched.
void print_trend_choice(std::FILE* fig, const PredictOptions& o, const Curves& c, const Width& w) {
    if (w.model)
        std::fprintf(fig, "trend        %s (%s)\n",
                     w.trend == Tsl::kTrendLinear ? "linear" : "none",
                     w.searched && o.trend == "auto" ? "chosen with sigma by the cross-validation"
                                                     : "as --trend asks");
    else
        std::fprintf(fig, "trend        none (%s)\n",
                     o.trend == "none" ? "as --trend asks"
                                       : "the plain GRNN: --trend auto chooses only with "
                                         "--sigma auto");
    if (!w.searched || !w.search.at_edge) return;
    Tsl::width_search ws;
    ws.tried = w.trend == Tsl::kTrendLinear ? w.search.linear : w.search.none;
    ws.sigma = w.search.sigma;
    std::fprintf(fig,
                 "note         the chosen width is at an end of the range searched: the best "
                 "may lie outside (widen it with --low / --high); the scores:\n\n%s\n",
                 format_width_table(ws, c.target.unit).c_str());
}

void print_test_line(std::FILE* fig, const Depths& d, const RunWell& w) {
    std::fprintf(fig, "test         %s: %zu samples%s\n", w.argument.c_str(),
                 w.well->record_count(), depth_note(d.test, *w.well).c_str());
}

// The lines that describe the model, once per run: the training wells,
// the test well when there is one, the target, the inputs and how they
// enter, the width and each well's curves.
void print_header(std::FILE* fig, const PredictOptions& o, const Depths& d,
                  const std::vector<RunWell>& wells, const ModelCurves& mc, const Curves& c,
                  const Width& w) {
    std::size_t k = 0;
    for (const RunWell& rw : wells) {
        if (!rw.training) continue;
        std::fprintf(fig, "train        %s: %zu samples%s\n", rw.argument.c_str(),
                     c.train_rows[k++], depth_note(d.train, *rw.well).c_str());
    }
    if (o.test.size() == 1) print_test_line(fig, d, wells.back());
    std::fprintf(fig, "target       %s\n", c.target.mnemonic.c_str());
    std::fprintf(fig, "inputs       %s\n", input_list(mc).c_str());
    print_log10_inputs(fig, mc);
    std::fprintf(fig, "sigma        %s (%s)\n", w.text.c_str(), w.note.c_str());
    print_trend_choice(fig, o, c, w);
    if (o.has_threshold)
        std::fprintf(fig, "threshold    %s\n", shortest_decimal(o.threshold).c_str());
    print_resolution(fig, wells, mc);
}

// The figures of one test well, or of all of them together.
void print_figures(std::FILE* fig, const Curves& c, const Scores& s, const GrnnColumns& g,
                   const std::vector<double>* expected, const std::string& test_name) {
    std::fprintf(fig, "predicted    %zu of %zu samples\n", s.predicted, g.prediction.size());
    if (!s.nothing.empty())
        std::fprintf(fig, "accuracy     n/a (%s)\n", s.nothing.c_str());
    else if (expected != nullptr)
        print_accuracy(fig, c, s, g.prediction, *expected);
    else
        std::fprintf(fig, "accuracy     n/a (%s has no %s curve)\n", test_name.c_str(),
                     c.target.mnemonic.c_str());
    std::fflush(fig);
}

// ---- write -----------------------------------------------------------------

// The log plot: the inputs, the measured and predicted target, and their
// residual on a scale symmetric about 0, so the sign of an error reads at
// a glance.
std::string plot_svg(const Depths& d, const std::vector<RunWell>& wells, const ModelCurves& mc,
                     const Curves& c, std::size_t k, const Width& w,
                     const std::vector<double>& pred, const std::vector<double>* expected) {
    const LasItem& target = c.target;
    const LasFile& test = *wells[k].well;
    Plot plot = input_plot(test, mc.inputs_in[k]);
    plot.title = well_title(test, wells[k].argument) + ": " + target.mnemonic + " predicted from " +
                 training_title(wells) + " (sigma " + w.text + ")";
    PlotTrack tt{target.mnemonic, {}, false, 0, "", true};
    if (expected != nullptr)
        tt.curves.push_back({target.mnemonic + " measured", "#222222", *expected, target.unit});
    tt.curves.push_back({target.mnemonic + " predicted", "#d62728", pred, target.unit});
    for (PlotCurve& pc : tt.curves) apply_standard_scale(pc, target.mnemonic, target.unit);
    plot.tracks.push_back(std::move(tt));
    if (expected != nullptr) {
        std::vector<double> residual(pred.size(), Ostrin::Algorithm::Math::NAN);
        double reach = 0;
        for (std::size_t i = 0; i < pred.size(); ++i) {
            residual[i] = (*expected)[i] - pred[i];
            if (std::isfinite(residual[i])) reach = std::max(reach, std::fabs(residual[i]));
        }
        if (!(reach > 0)) reach = 1;
        PlotCurve r{"measured - predicted",
                    "#7d3c98",
                    std::move(residual),
                    target.unit,
                    -reach,
                    reach,
                    false};
        plot.tracks.push_back({target.mnemonic + " residual", {std::move(r)}, false, 0, "", false});
    }
    keep_rows(plot, in_interval(plot.depth, d.plot));
    return render_svg(plot);
}

// The test well becomes the output well rather than being copied, since a
// large well is the bulk of a run.
int write_results(const std::vector<RunWell>& wells, const Curves& c, std::size_t k,
                  const TestOutputs& to, GrnnColumns& g, const Width& w, TrendColumns& tc,
                  const std::string& svg) {
    if (to.out.empty()) return write_outputs("", nullptr, to.plot, svg);
    LasFile out = std::move(*wells[k].well);
    const LasItem& target = c.target;
    if (w.model) {
        std::vector<double> outside(tc.flags.size());
        for (std::size_t i = 0; i < outside.size(); ++i)
            outside[i] = isnan(tc.flags[i])
                             ? Ostrin::Algorithm::Math::NAN
                             : ((static_cast<int>(tc.flags[i]) & Tsl::kFlagExtrapolated) != 0);
        put_curve(out,
                  {target.mnemonic + "_PRED", target.unit, "",
                   target.mnemonic + " predicted by " +
                       (w.trend == Tsl::kTrendLinear ? "a linear trend and GRNN" : "GRNN") +
                       " from " + training_title(wells)},
                  std::move(g.prediction));
        put_curve(out,
                  {target.mnemonic + "_STD", target.unit, "",
                   "Spread of the training targets around the prediction"},
                  std::move(tc.spread));
        put_curve(out,
                  {target.mnemonic + "_COVERAGE", "", "",
                   "Training density here over its median at the training samples"},
                  std::move(tc.coverage));
        put_curve(out,
                  {target.mnemonic + "_EXTRAPOLATED", "", "",
                   "1 where an input lies outside the training range"},
                  std::move(outside));
        return write_outputs(to.out, &out, to.plot, svg);
    }
    put_curve(out,
              {target.mnemonic + "_PRED", target.unit, "",
               target.mnemonic + " predicted by GRNN from " + training_title(wells)},
              std::move(g.prediction));
    put_curve(out, {target.mnemonic + "_CLOSENESS", "", "", "GRNN closeness sum"},
              std::move(g.closeness));
    put_curve(out, {target.mnemonic + "_SUPPORT", "", "", "GRNN training samples used"},
              std::move(g.support));
    return write_outputs(to.out, &out, to.plot, svg);
}

// Predictions and measured values of every test well, for the figures of
// all of them together.
struct Pooled {
    GrnnColumns g;
    std::vector<double> expected;
    std::size_t with_expected = 0;  // test wells that hold the target
};

void pool(const GrnnColumns& g, const std::vector<double>* expected, Pooled& p) {
    p.g.prediction.insert(p.g.prediction.end(), g.prediction.begin(), g.prediction.end());
    if (expected != nullptr) {
        p.expected.insert(p.expected.end(), expected->begin(), expected->end());
        ++p.with_expected;
    } else {
        p.expected.insert(p.expected.end(), g.prediction.size(), Ostrin::Algorithm::Math::NAN);
    }
}

// Test well k: predict, score, print, plot and write. kExitError (after
// the report) when nothing was predicted, the other wells still run.
int run_test_well(const PredictOptions& o, const Depths& d, const std::vector<RunWell>& wells,
                  const ModelCurves& mc, const Curves& c, std::size_t k, const TestOutputs& to,
                  unsigned workers, CMatrix& X, CMatrix& Y, const Width& width,
                  ConsoleProgress& progress, Pooled& pooled) {
    GrnnColumns g;
    TrendColumns tc;
    if (const int rc = predict_well(o, wells, mc, c, k, workers, X, Y, width, progress, g, tc);
        rc != kExitOk)
        return rc;
    LasFile& test = *wells[k].well;
    const int e = mc.target_in[k].column;
    std::vector<double>* expected = e > 0 ? &test.columns[static_cast<std::size_t>(e)] : nullptr;
    Scores s = score(g.prediction, expected, progress);
    if (s.predicted == 0) s.nothing = why_nothing(o, wells, mc, c, k, g, width);
    std::FILE* const fig = figures_stream(to.out, to.plot);
    if (o.test.size() > 1) {
        std::fprintf(fig, "\n");
        print_test_line(fig, d, wells[k]);
    }
    print_figures(fig, c, s, g, expected, wells[k].argument);
    if (width.model && s.nothing.empty()) {
        print_trend(fig, c, width, tc, g.prediction, expected);
        std::fflush(fig);
    }
    if (o.test.size() > 1) pool(g, expected, pooled);
    if (!s.nothing.empty()) {
        report_error(o.test.size() > 1
                         ? "nothing predicted in " + wells[k].argument + ": " + s.nothing
                         : "nothing predicted: " + s.nothing);
        return kExitError;
    }
    const std::string svg = to.plot.empty()
                                ? std::string()
                                : plot_svg(d, wells, mc, c, k, width, g.prediction, expected);
    return write_results(wells, c, k, to, g, width, tc, svg);
}

// The figures of every test well together (several test wells only).
void print_pooled(const PredictOptions& o, const Curves& c, Pooled& p, ConsoleProgress& progress) {
    std::FILE* const fig = figures_stream(o.out, o.plot);
    std::vector<double>* expected = p.with_expected > 0 ? &p.expected : nullptr;
    const Scores s = score(p.g.prediction, expected, progress);
    std::fprintf(fig, "\nall wells    %zu test wells: %zu samples\n", o.test.size(),
                 p.g.prediction.size());
    print_figures(fig, c, s, p.g, expected, "no test well");
}

}  // namespace

int run_predict(const PredictOptions& o) {
    Depths d;
    FamilyTable table;
    std::vector<TestOutputs> outs;
    if (const int rc = resolve_inputs(o, d, table, outs); rc != kExitOk) return rc;
    ConsoleProgress progress("predict", o.quiet);
    std::vector<LasFile> store;
    std::vector<RunWell> wells;
    if (const int rc = load_run_wells(o, d, outs, progress, store, wells); rc != kExitOk) return rc;
    ModelCurves mc;
    Curves c;
    if (const int rc = check_curves(o, table, wells, mc, c); rc != kExitOk) return rc;
    std::size_t largest = 0;
    for (const RunWell& w : wells)
        if (!w.training) largest = std::max(largest, w.well->record_count());
    unsigned workers = 1;
    if (const int rc = estimate(o, mc, c, largest, workers); rc != kExitOk) return rc;
    OwnedMatrix X, Y;
    if (const int rc = gather_training(wells, mc, c, X.M, Y.M); rc != kExitOk) return rc;
    Width width;
    if (const int rc = resolve_width(o, X.M, Y.M, progress, width); rc != kExitOk) return rc;
    print_header(figures_stream(o.out, o.plot), o, d, wells, mc, c, width);
    Pooled pooled;
    int status = kExitOk;
    for (std::size_t k = o.train.size(); k < wells.size(); ++k) {
        const int rc = run_test_well(o, d, wells, mc, c, k, outs[k - o.train.size()], workers, X.M,
                                     Y.M, width, progress, pooled);
        if (rc == kExitCanceled) return rc;
        if (rc != kExitOk) status = rc;
        // Each test well's values go once its results are written.
        std::vector<std::vector<double>>().swap(wells[k].well->columns);
    }
    if (o.test.size() > 1) print_pooled(o, c, pooled, progress);
    return status;
}

}  // namespace tessel_cli
