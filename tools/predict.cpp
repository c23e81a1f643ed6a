// tessel predict: one curve of a test well from a training well.
//
// The run is a row of stages, each returning an exit status: resolve the
// options, load the wells, check the curves, estimate the memory, predict
// (choosing sigma first with --sigma auto), score, and write. The
// prediction itself is the library's, chunk by chunk (chunked_predict.h);
// this file only gathers its inputs and reports.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "chunked_predict.h"
#include "commands.h"
#include "errors.h"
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

// What the run reads of the two wells.
struct Curves {
    LasItem target;              // the training well's target header
    std::size_t target_col = 0;  // in the training well
    std::vector<std::string> inputs;
    std::vector<std::size_t> train_cols, test_cols;
    int expected_col = -1;  // the target in the test well, when above 0
    bool has_expected = false;
    std::size_t train_rows = 0;
    std::size_t usable_rows = 0;    // training rows with the target and every input
    std::size_t complete_test = 0;  // test rows with every input
};

// The kernel width and how it is shown.
struct Width {
    double sigma = 0;
    std::string text;
    std::string note;
};

// What the trend model adds to a prediction, when it predicts.
struct TrendColumns {
    bool used = false;
    int trend = Tsl::kTrendNone;
    bool searched = false;  // trend and width chosen by the cross-validation
    Tsl::model_search search;
    std::vector<double> spread, coverage, flags;
};

// Figures of the whole prediction against the expected values.
struct Scores {
    double accuracy = 0;
    double spread = 0;
    double correlation = 0;
    std::size_t predicted = 0;
    std::size_t both = 0;                               // measured and predicted
    std::size_t measured = 0;                           // with a measured target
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

int resolve_inputs(const PredictOptions& o, Depths& d) {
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
    if (o.trend == "linear" && o.raw) {
        report_error("--trend linear fits the trend on the normalized inputs: it cannot be "
                     "combined with --raw");
        return kExitUsage;
    }
    if (o.sigma_auto) {
        Tsl::width_options wo;
        if (const int rc = search_options(o.folds, o.low, o.high, o.grid, o.refine, o.threads, wo);
            rc != kExitOk)
            return rc;
    }
    return check_run_options({o.train, o.test}, o.out, o.plot, o.force,
                             {{"--train-depth", o.train_depth, d.train},
                              {"--test-depth", o.test_depth, d.test},
                              {"--plot-depth", o.plot_depth, d.plot}});
}

// ---- check -----------------------------------------------------------------

bool complete_row(const LasFile& w, const std::vector<std::size_t>& cols, std::size_t i) {
    for (std::size_t j : cols)
        if (isnan(w.columns[j][i])) return false;
    return true;
}

int check_curves(const PredictOptions& o, const LasFile& train, const LasFile& test, Curves& c) {
    const int target_col = find_target(train, o.train, o.target);
    if (target_col < 0) return kExitUsage;
    c.target_col = static_cast<std::size_t>(target_col);
    c.target = train.curves[c.target_col];
    std::string error;
    if (!choose_inputs(train, o.train, test, o.test, o.inputs, c.target.mnemonic, c.inputs,
                       error)) {
        report_error(error);
        return kExitUsage;
    }
    std::vector<std::string> compared = c.inputs;
    compared.push_back(c.target.mnemonic);
    check_units(train, o.train, test, o.test, compared);
    if (train.record_count() == 0 || test.record_count() == 0) {
        report_error(std::string("no samples in ") +
                     (train.record_count() == 0 ? o.train : o.test));
        return kExitError;
    }
    for (const std::string& name : c.inputs) {
        c.train_cols.push_back(static_cast<std::size_t>(train.find_curve(name)));
        c.test_cols.push_back(static_cast<std::size_t>(test.find_curve(name)));
    }
    c.expected_col = test.find_curve(c.target.mnemonic);
    c.has_expected = c.expected_col > 0;
    c.train_rows = train.record_count();
    for (std::size_t i = 0; i < c.train_rows; ++i)
        c.usable_rows += !isnan(train.columns[c.target_col][i]) &&
                                 complete_row(train, c.train_cols, i)
                             ? 1
                             : 0;
    for (std::size_t i = 0; i < test.record_count(); ++i)
        c.complete_test += complete_row(test, c.test_cols, i) ? 1 : 0;
    return kExitOk;
}

// ---- estimate --------------------------------------------------------------

// The threads the run may use: the requested ones, at most one per core,
// and fewer when they would not fit in the memory left; kExitError when
// one thread does not fit. The scoring views and the plot's copies of the
// curves come after the prediction's matrices are gone.
int estimate(const PredictOptions& o, const Curves& c, std::size_t test_rows, unsigned& workers) {
    const std::uint64_t n = c.inputs.size();
    const std::uint64_t t = test_rows;
    const ChunkFootprint f = chunked_footprint(c.train_rows, c.usable_rows, n, t, !o.raw);
    const std::uint64_t after = (c.has_expected ? 2 * t * sizeof(Ostrin::Algorithm::Math::CVec)
                                                : 0) +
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

// The width: --sigma as given, or chosen on every training row as it is,
// as tessel sigma chooses it (the search skips the rows without a target
// or an input itself, but all rows set its scaling, as they set the
// prediction's).
int resolve_width(const PredictOptions& o, CMatrix& X, CMatrix& Y, ConsoleProgress& progress,
                  Width& w) {
    w.sigma = o.sigma;
    w.text = shortest_decimal(o.sigma);
    w.note = o.raw ? "raw units" : "normalized to [-1, 1]";
    if (!o.sigma_auto) return kExitOk;
    return auto_sigma(X, Y, search_of(o), progress, w.sigma, w.text, w.note);
}

// The trend model's search (with --sigma auto) and prediction of every
// test row, in one library call each.
int predict_with_trend(const PredictOptions& o, const Curves& c, unsigned workers,
                       ConsoleProgress& progress, CMatrix& X, CMatrix& Y, const LasFile& test,
                       Width& width, GrnnColumns& out, TrendColumns& tc) {
    tc.used = true;
    OwnedMatrix T;
    if (!fill_matrix(test, c.test_cols, T.M))
        return library_outcome("predict", Ostrin::Algorithm::kOutOfMemory);
    tc.trend = Tsl::kTrendLinear;
    double scale = 1.0;
    width.sigma = o.sigma;
    width.text = shortest_decimal(o.sigma);
    width.note = "normalized to [-1, 1]";
    if (o.sigma_auto) {
        Tsl::model_options mo;
        mo.trend = o.trend == "linear" ? Tsl::kTrendLinear : Tsl::kTrendAuto;
        mo.width = search_of(o);
        progress.set_label("choose sigma");
        const int st = Tsl::choose_model(X, Y, mo, tc.search, &progress);
        progress.set_label("predict");
        if (st == Ostrin::Algorithm::kDensityIncomplete && !interrupted()) {
            report_error("predict: fewer training samples with the target and every input "
                         "than folds (" +
                         std::to_string(o.folds) + ")");
            return kExitError;
        }
        if (const int rc = library_outcome("predict", st); rc != kExitOk) return rc;
        tc.searched = true;
        tc.trend = tc.search.trend;
        scale = tc.search.spread_scale;
        width.sigma = tc.search.sigma;
        width.text = format_number("%.4g", width.sigma);
        width.note = "chosen by " + std::to_string(o.folds) +
                     "-fold cross-validation on the training well" +
                     (tc.search.at_edge ? ", at an end of the searched range" : "");
    }
    Tsl::model_settings s;
    s.trend = tc.trend;
    s.sigma = width.sigma;
    s.spread_scale = scale;
    s.selection = o.has_threshold;
    s.threshold = o.threshold;
    s.threads = workers;
    OwnedMatrix P, S, C, F;
    const int st = Tsl::model_predict(X, Y, T.M, s, P.M, S.M, C.M, F.M, &progress);
    if (const int rc = library_outcome("predict", st); rc != kExitOk) return rc;
    const unsigned t = P.M.M();
    out.prediction.resize(t);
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

// The training set (every row: the library skips the unusable ones and
// takes the ranges over all of them), the width, and the prediction of
// every test row. The training well's values are released once they are
// in X and Y, since a large well is the bulk of a run.
int predict_test_rows(const PredictOptions& o, const Curves& c, unsigned workers,
                      ConsoleProgress& progress, LasFile& train, const LasFile& test, Width& width,
                      GrnnColumns& out, TrendColumns& tc) {
    OwnedMatrix X, Y;
    if (!fill_matrix(train, c.train_cols, X.M) ||
        !fill_matrix(train, std::vector<std::size_t>{c.target_col}, Y.M)) {
        report_error("predict: " + describe_status(kOutOfMemory));
        return kExitError;
    }
    std::vector<std::vector<double>>().swap(train.columns);
    if (uses_model(o))
        return predict_with_trend(o, c, workers, progress, X.M, Y.M, test, width, out, tc);
    if (const int rc = resolve_width(o, X.M, Y.M, progress, width); rc != kExitOk) return rc;

    std::vector<const std::vector<double>*> inputs;
    for (std::size_t j : c.test_cols) inputs.push_back(&test.columns[j]);
    GrnnSettings s;
    s.sigma = width.sigma;
    s.has_threshold = o.has_threshold;
    s.threshold = o.threshold;
    s.normalized = !o.raw;
    s.threads = workers;
    return library_outcome("predict", predict_in_chunks(X.M, Y.M, inputs, s, progress, out));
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
std::string why_nothing(const PredictOptions& o, const Curves& c, const GrnnColumns& g,
                        const Width& w) {
    // The trend model has no support column: the trend predicts wherever
    // the inputs are known.
    const bool selected = g.support.empty() || std::any_of(g.support.begin(), g.support.end(),
                                                           [](double s) { return s > 0; });
    if (c.usable_rows == 0)
        return "no usable training sample: none in " + o.train + " has " + c.target.mnemonic +
               " and every input";
    if (c.complete_test == 0) return "no test sample in " + o.test + " has every input";
    if (o.has_threshold && !selected)
        return "no training sample lies within --threshold " + shortest_decimal(o.threshold) +
               " of a test sample";
    return "every weight underflows at sigma " + w.text +
           " (no training sample is near enough to a test sample); try a larger --sigma";
}

Scores score(const PredictOptions& o, const Curves& c, GrnnColumns& g,
             std::vector<double>& expected, const Width& w, ConsoleProgress& progress) {
    Scores s;
    if (c.has_expected) {
        progress.Message("GRNN: Calculating the accuracy...");
        ColumnView P(g.prediction), E(expected);
        Ostrin::Algorithm::Math::abs_corrcoef(P.M, E.M, s.correlation);
        Tsl::normalized_accuracy(P.M, E.M, s.accuracy, s.spread);
    }
    const std::vector<double>& pred = g.prediction;
    double sp = 0, se = 0;
    for (std::size_t i = 0; i < pred.size(); ++i) {
        if (c.has_expected && !isnan(expected[i])) ++s.measured;
        if (isnan(pred[i])) continue;
        ++s.predicted;
        if (c.has_expected && !isnan(expected[i])) {
            const double e = pred[i] - expected[i];
            s.sq += e * e;
            s.abs += std::fabs(e);
            sp += pred[i];
            se += expected[i];
            ++s.both;
        }
    }
    if (s.both > 0) {
        // Centred sums over the samples both measured and predicted, so no
        // large mean cancels the digits of a small spread.
        const double mp = sp / s.both, me = se / s.both;
        double spp = 0, see = 0, spe = 0;
        for (std::size_t i = 0; i < pred.size(); ++i) {
            if (isnan(pred[i]) || isnan(expected[i])) continue;
            spp += (pred[i] - mp) * (pred[i] - mp);
            see += (expected[i] - me) * (expected[i] - me);
            spe += (pred[i] - mp) * (expected[i] - me);
        }
        if (see > 0) s.r2 = 1.0 - s.sq / see;
        if (spp > 0 && see > 0) s.signed_corr = spe / std::sqrt(spp * see);
    }
    if (s.predicted == 0) s.nothing = why_nothing(o, c, g, w);
    return s;
}

// The accuracy lines, for a test well with the target measured.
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
        std::fprintf(fig, "rms error    %.4g %s (over %zu samples)\n", std::sqrt(s.sq / s.both),
                     unit, s.both);
        std::fprintf(fig, "mean abs err %.4g %s (over the same samples)\n", s.abs / s.both, unit);
        if (!isnan(s.r2)) std::fprintf(fig, "r2           %.4f (over the same samples)\n", s.r2);
    }
    if (s.measured > s.both)
        std::fprintf(fig, "unpredicted  %zu of the %zu samples with a measured %s\n",
                     s.measured - s.both, s.measured, c.target.mnemonic.c_str());
}

// What the trend model adds: the trend, the spread's calibration, the
// coverage and the extrapolated samples, and the rms error by coverage.
void print_trend(std::FILE* fig, const Curves& c, const TrendColumns& tc,
                 const std::vector<double>& pred, const std::vector<double>& expected) {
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
        if (c.has_expected && !isnan(expected[i])) {
            const double e = pred[i] - expected[i];
            sq[is_low ? 1 : 0] += e * e;
            ++n[is_low ? 1 : 0];
            if (!isnan(tc.spread[i])) {
                ++with_std;
                in1 += std::fabs(e) <= tc.spread[i] ? 1 : 0;
                in2 += std::fabs(e) <= 2 * tc.spread[i] ? 1 : 0;
            }
        }
    }
    if (tc.searched)
        std::fprintf(fig,
                     "calibration  %.1f%% / %.1f%% of the cross-validated errors within 1 / 2 "
                     "std (68.3%% / 95.4%% when Gaussian)\n",
                     100 * tc.search.within1, 100 * tc.search.within2);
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

// The score curve of the chosen trend when its width lies at an end of
// the range searched.
void print_edge_table(std::FILE* fig, const Curves& c, const TrendColumns& tc) {
    if (!tc.searched || !tc.search.at_edge) return;
    Tsl::width_search ws;
    ws.tried = tc.trend == Tsl::kTrendLinear ? tc.search.linear : tc.search.none;
    ws.sigma = tc.search.sigma;
    std::fprintf(fig,
                 "note         the chosen width is at an end of the range searched: the best "
                 "may lie outside (widen it with --low / --high); the scores:\n\n%s\n",
                 format_width_table(ws, c.target.unit).c_str());
}

void print_figures(const PredictOptions& o, const Depths& d, const LasFile& train,
                   const LasFile& test, const Curves& c, const Width& w, const Scores& s,
                   const GrnnColumns& g, const TrendColumns& tc,
                   const std::vector<double>& expected) {
    std::FILE* const fig = figures_stream(o.out, o.plot);
    std::string in_list;
    for (const std::string& name : c.inputs) in_list += (in_list.empty() ? "" : ",") + name;
    auto within = [&](const DepthInterval& di, const LasFile& wl) {
        return di.given ? " in " + wl.curves[0].mnemonic + " " + di.text : std::string();
    };
    std::fprintf(fig, "train        %s: %zu samples%s\n", o.train.c_str(), c.train_rows,
                 within(d.train, train).c_str());
    std::fprintf(fig, "test         %s: %zu samples%s\n", o.test.c_str(), test.record_count(),
                 within(d.test, test).c_str());
    std::fprintf(fig, "target       %s\n", c.target.mnemonic.c_str());
    std::fprintf(fig, "inputs       %s\n", in_list.c_str());
    std::fprintf(fig, "sigma        %s (%s)\n", w.text.c_str(), w.note.c_str());
    if (tc.used)
        std::fprintf(fig, "trend        %s (%s)\n",
                     tc.trend == Tsl::kTrendLinear ? "linear" : "none",
                     tc.searched && o.trend == "auto" ? "chosen with sigma by the cross-validation"
                                                      : "as --trend asks");
    else if (o.trend == "auto" || o.trend == "none")
        std::fprintf(fig, "trend        none (%s)\n",
                     o.trend == "none" ? "as --trend asks"
                                       : "the plain GRNN: --trend auto chooses only with "
                                         "--sigma auto");
    print_edge_table(fig, c, tc);
    if (o.has_threshold)
        std::fprintf(fig, "threshold    %s\n", shortest_decimal(o.threshold).c_str());
    std::fprintf(fig, "predicted    %zu of %zu samples\n", s.predicted, g.prediction.size());
    if (!s.nothing.empty())
        std::fprintf(fig, "accuracy     n/a (%s)\n", s.nothing.c_str());
    else if (c.has_expected)
        print_accuracy(fig, c, s, g.prediction, expected);
    else
        std::fprintf(fig, "accuracy     n/a (%s has no %s curve)\n", o.test.c_str(),
                     c.target.mnemonic.c_str());
    if (tc.used && s.nothing.empty()) print_trend(fig, c, tc, g.prediction, expected);
    std::fflush(fig);
}

// ---- write -----------------------------------------------------------------

std::string well_title(const LasFile& w, const std::string& argument) {
    const std::string name = w.well_name();
    return name.empty() ? argument : name;
}

// The log plot: the inputs, the measured and predicted target, and their
// residual on a scale symmetric about 0, so the sign of an error reads at
// a glance.
std::string plot_svg(const PredictOptions& o, const Depths& d, const LasFile& train,
                     const LasFile& test, const Curves& c, const Width& w,
                     const std::vector<double>& pred, const std::vector<double>& expected) {
    const LasItem& target = c.target;
    Plot plot;
    plot.title = well_title(test, o.test) + ": " + target.mnemonic + " predicted from " +
                 well_title(train, o.train) + " (sigma " + w.text + ")";
    plot.depth_label = test.curves[0].mnemonic;
    plot.depth_unit = test.curves[0].unit;
    plot.depth = test.columns[0];
    std::vector<LogCurve> logs;
    for (std::size_t j : c.test_cols)
        logs.push_back({test.curves[j].mnemonic, test.curves[j].unit, &test.columns[j]});
    plot.tracks = log_tracks(logs);
    PlotTrack tt{target.mnemonic, {}, false, 0, "", true};
    if (c.has_expected)
        tt.curves.push_back({target.mnemonic + " measured", "#222222", expected, target.unit});
    tt.curves.push_back({target.mnemonic + " predicted", "#d62728", pred, target.unit});
    for (PlotCurve& pc : tt.curves) apply_standard_scale(pc, target.mnemonic, target.unit);
    plot.tracks.push_back(std::move(tt));
    if (c.has_expected) {
        std::vector<double> residual(pred.size(), Ostrin::Algorithm::Math::NAN);
        double reach = 0;
        for (std::size_t i = 0; i < pred.size(); ++i) {
            residual[i] = expected[i] - pred[i];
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
int write_results(const PredictOptions& o, const LasFile& train, LasFile& test, const Curves& c,
                  GrnnColumns& g, TrendColumns& tc, const std::string& svg) {
    if (o.out.empty()) return write_outputs("", nullptr, o.plot, svg);
    LasFile out = std::move(test);
    const LasItem& target = c.target;
    if (tc.used) {
        std::vector<double> outside(tc.flags.size());
        for (std::size_t i = 0; i < outside.size(); ++i)
            outside[i] = isnan(tc.flags[i])
                             ? Ostrin::Algorithm::Math::NAN
                             : ((static_cast<int>(tc.flags[i]) & Tsl::kFlagExtrapolated) != 0);
        put_curve(out,
                  {target.mnemonic + "_PRED", target.unit, "",
                   target.mnemonic + " predicted by " +
                       (tc.trend == Tsl::kTrendLinear ? "a linear trend and GRNN" : "GRNN") +
                       " from " + well_title(train, o.train)},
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
        return write_outputs(o.out, &out, o.plot, svg);
    }
    put_curve(out,
              {target.mnemonic + "_PRED", target.unit, "",
               target.mnemonic + " predicted by GRNN from " + well_title(train, o.train)},
              std::move(g.prediction));
    put_curve(out, {target.mnemonic + "_CLOSENESS", "", "", "GRNN closeness sum"},
              std::move(g.closeness));
    put_curve(out, {target.mnemonic + "_SUPPORT", "", "", "GRNN training samples used"},
              std::move(g.support));
    return write_outputs(o.out, &out, o.plot, svg);
}

}  // namespace

int run_predict(const PredictOptions& o) {
    Depths d;
    if (const int rc = resolve_inputs(o, d); rc != kExitOk) return rc;
    ConsoleProgress progress("predict", o.quiet);
    LasFile train, test;
    if (const int rc = load_wells(
            progress,
            {{o.train, train, "--train-depth", &d.train}, {o.test, test, "--test-depth", &d.test}},
            "predict");
        rc != kExitOk)
        return rc;
    if (const int rc = check_plot_window(o.plot, d.plot, test, o.test); rc != kExitOk) return rc;
    Curves c;
    if (const int rc = check_curves(o, train, test, c); rc != kExitOk) return rc;
    unsigned workers = 1;
    if (const int rc = estimate(o, c, test.record_count(), workers); rc != kExitOk) return rc;
    Width width;
    GrnnColumns g;
    TrendColumns tc;
    if (const int rc = predict_test_rows(o, c, workers, progress, train, test, width, g, tc);
        rc != kExitOk)
        return rc;
    std::vector<double> no_expected;
    std::vector<double>& expected = c.has_expected
                                        ? test.columns[static_cast<std::size_t>(c.expected_col)]
                                        : no_expected;
    const Scores s = score(o, c, g, expected, width, progress);
    print_figures(o, d, train, test, c, width, s, g, tc, expected);
    if (!s.nothing.empty()) {
        report_error("nothing predicted: " + s.nothing);
        return kExitError;
    }
    const std::string svg = o.plot.empty()
                                ? std::string()
                                : plot_svg(o, d, train, test, c, width, g.prediction, expected);
    return write_results(o, train, test, c, g, tc, svg);
}

}  // namespace tessel_cli
