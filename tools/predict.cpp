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

// The kernel width and how it is shown.
struct Width {
    double sigma = 0;
    std::string text;
    std::string note;
};

// Figures of a prediction against the expected values.
struct Scores {
    double accuracy = 0;
    double spread = 0;
    double correlation = 0;
    std::size_t predicted = 0;
    std::size_t both = 0;  // measured and predicted
    double rms = 0;        // root mean squared error over `both`
    std::string nothing;   // why nothing was predicted, when so
};

std::string joined(const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += (s.empty() ? "" : ", ") + n;
    return s;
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
    store.assign(o.train.size() + o.test.size(), LasFile());
    std::vector<WellToLoad> loads;
    for (std::size_t k = 0; k < store.size(); ++k) {
        const bool training = k < o.train.size();
        const std::string& arg = training ? o.train[k] : o.test[k - o.train.size()];
        loads.push_back({arg, store[k], training ? "--train-depth" : "--test-depth",
                         training ? &d.train : &d.test});
        wells.push_back({arg, &store[k], training});
    }
    if (const int rc = load_wells(progress, loads, "predict"); rc != kExitOk) return rc;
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
    if (const int rc = resolve_model_curves(table, wells, o.target, o.inputs, o.linear_inputs, mc);
        rc != kExitOk)
        return rc;
    for (const RunWell& w : wells)
        if (w.well->record_count() == 0) {
            report_error("no samples in " + w.argument);
            return kExitError;
        }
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
    if (!o.sigma_auto) return kExitOk;
    return auto_sigma(X, Y, static_cast<unsigned>(o.threads), progress, w.sigma, w.text, w.note);
}

// Every row of test well k. With robust scaling the inputs arrive mapped
// and the library predicts in those units, the target as it is.
int predict_well(const PredictOptions& o, const std::vector<RunWell>& wells, const ModelCurves& mc,
                 const Curves& c, std::size_t k, unsigned workers, CMatrix& X, CMatrix& Y,
                 const Width& width, ConsoleProgress& progress, GrnnColumns& out) {
    InputColumns cols;
    input_columns(wells, mc, k, cols);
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
    const bool selected = std::any_of(g.support.begin(), g.support.end(),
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

// v times the power of two that brings its largest magnitude into [1, 2)
// (v itself when it holds no nonzero number): exact, and the sums of
// squares of values of any size stay finite.
std::vector<double> unit_scaled(const std::vector<double>& v) {
    double top = 0;
    for (double x : v)
        if (!isnan(x)) top = std::max(top, std::fabs(x));
    if (!(top > 0) || std::isinf(top)) return v;
    std::vector<double> s(v);
    const int e = std::ilogb(top);
    for (double& x : s) x = std::ldexp(x, -e);
    return s;
}

Scores score(std::vector<double>& pred, std::vector<double>* expected, ConsoleProgress& progress) {
    Scores s;
    if (expected != nullptr) {
        progress.Message("GRNN: Calculating the accuracy...");
        ColumnView P(pred), E(*expected);
        // The correlation ignores a positive scale of either column, which
        // keeps its sums of squares finite on 1e301-scale curves.
        std::vector<double> ps = unit_scaled(pred), es = unit_scaled(*expected);
        ColumnView PS(ps), ES(es);
        Ostrin::Algorithm::Math::abs_corrcoef(PS.M, ES.M, s.correlation);
        Tsl::normalized_accuracy(P.M, E.M, s.accuracy, s.spread);
    }
    double top = 0;  // the largest error, by which the squares are scaled
    for (std::size_t i = 0; i < pred.size(); ++i) {
        if (isnan(pred[i])) continue;
        ++s.predicted;
        if (expected != nullptr && !isnan((*expected)[i])) {
            top = std::max(top, std::fabs(pred[i] - (*expected)[i]));
            ++s.both;
        }
    }
    if (s.both > 0 && top > 0 && !std::isinf(top)) {
        const int e = std::ilogb(top);
        double sq = 0;
        for (std::size_t i = 0; i < pred.size(); ++i)
            if (!isnan(pred[i]) && !isnan((*expected)[i])) {
                const double d = std::ldexp(pred[i] - (*expected)[i], -e);
                sq += d * d;
            }
        s.rms = std::ldexp(std::sqrt(sq / static_cast<double>(s.both)), e);
    } else if (s.both > 0) {
        s.rms = top;  // 0, or infinite when an error is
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
    else
        std::fprintf(fig, "correlation  %.4f\n", s.correlation);
    if (s.both > 0)
        std::fprintf(fig, "rms error    %.4g %s (over %zu samples)\n", s.rms, c.target.unit.c_str(),
                     s.both);
}

std::string within(const DepthInterval& di, const LasFile& w) {
    return di.given && !w.curves.empty() ? " in " + w.curves[0].mnemonic + " " + di.text
                                         : std::string();
}

void print_test_line(std::FILE* fig, const Depths& d, const RunWell& w) {
    std::fprintf(fig, "test         %s: %zu samples%s\n", w.argument.c_str(),
                 w.well->record_count(), within(d.test, *w.well).c_str());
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
                     c.train_rows[k++], within(d.train, *rw.well).c_str());
    }
    if (o.test.size() == 1) print_test_line(fig, d, wells.back());
    std::fprintf(fig, "target       %s\n", c.target.mnemonic.c_str());
    std::fprintf(fig, "inputs       %s\n", input_list(mc).c_str());
    const std::string logs = log10_list(mc);
    if (!logs.empty())
        std::fprintf(fig,
                     "log10        %s (resistivities enter as log10; --linear-inputs keeps "
                     "them linear)\n",
                     logs.c_str());
    std::fprintf(fig, "sigma        %s (%s)\n", w.text.c_str(), w.note.c_str());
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

// The log plot: the inputs, the measured and predicted target, and their
// residual on a scale symmetric about 0, so the sign of an error reads at
// a glance.
std::string plot_svg(const Depths& d, const std::vector<RunWell>& wells, const ModelCurves& mc,
                     const Curves& c, std::size_t k, const Width& w,
                     const std::vector<double>& pred, const std::vector<double>* expected) {
    const LasItem& target = c.target;
    const LasFile& test = *wells[k].well;
    Plot plot;
    plot.title = well_title(test, wells[k].argument) + ": " + target.mnemonic + " predicted from " +
                 training_title(wells) + " (sigma " + w.text + ")";
    plot.depth_label = test.curves[0].mnemonic;
    plot.depth_unit = test.curves[0].unit;
    plot.depth = test.columns[0];
    std::vector<LogCurve> logs;
    for (const ResolvedCurve& r : mc.inputs_in[k]) {
        const std::size_t j = static_cast<std::size_t>(r.column);
        logs.push_back({test.curves[j].mnemonic, test.curves[j].unit, &test.columns[j]});
    }
    plot.tracks = log_tracks(logs);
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
                  const TestOutputs& to, GrnnColumns& g, const std::string& svg) {
    if (to.out.empty()) return write_outputs("", nullptr, to.plot, svg);
    LasFile out = std::move(*wells[k].well);
    const LasItem& target = c.target;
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
    if (const int rc = predict_well(o, wells, mc, c, k, workers, X, Y, width, progress, g);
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
    return write_results(wells, c, k, to, g, svg);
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
