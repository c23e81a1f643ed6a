// tessel predict: one curve of a test well from a training well.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "errors.h"
#include "progress.h"
#include "resources.h"
#include "svg_plot.h"
#include "wellio.h"

namespace tessel_cli {

using Ostrin::Algorithm::Math::CMatrix;
namespace Tsl = Ostrin::Algorithm::Tessel;

namespace {

using Ostrin::Algorithm::kCanceled;
using Ostrin::Algorithm::kOutOfMemory;

// How the test rows are predicted.
struct Model {
    double sigma;
    bool has_threshold;
    double threshold;
};

// Figures of the whole prediction against the expected values.
struct Scores {
    double accuracy = 0;
    double spread = 0;
    double correlation = 0;
};

// Rows the normalization maps at a time, so that a raw copy of a large
// well never exists beside its normalized one.
constexpr unsigned kChunkRows = 4096;

// out = the named columns of w at the given rows (all rows when rows is
// null), mapped onto [-1, 1] by the column ranges of R when R is given:
// the library's own normalization, so the values are the bits it would
// give for the whole matrix. Returns 0 or kOutOfMemory.
int gather_rows(const LasFile& w, const std::vector<std::size_t>& cols,
                const std::vector<unsigned>* rows, CMatrix* R, CMatrix& out) {
    const unsigned m = rows != nullptr ? static_cast<unsigned>(rows->size())
                                       : static_cast<unsigned>(w.record_count());
    const unsigned n = static_cast<unsigned>(cols.size());
    out.Resize(m, n);
    if (out.GetErrorCode() != 0) return kOutOfMemory;
    auto row_at = [&](unsigned i) { return rows != nullptr ? (*rows)[i] : i; };
    if (R == nullptr) {
        for (unsigned i = 0; i < m; ++i)
            for (unsigned j = 0; j < n; ++j) out.element(i, j) = w.columns[cols[j]][row_at(i)];
        return 0;
    }
    OwnedMatrix raw, mapped;
    for (unsigned i0 = 0; i0 < m; i0 += kChunkRows) {
        const unsigned c = std::min(kChunkRows, m - i0);
        raw.M.Resize(c, n);
        if (raw.M.GetErrorCode() != 0) return kOutOfMemory;
        for (unsigned i = 0; i < c; ++i)
            for (unsigned j = 0; j < n; ++j)
                raw.M.element(i, j) = w.columns[cols[j]][row_at(i0 + i)];
        if (Ostrin::Algorithm::Math::minmax_normalization(*R, raw.M, mapped.M) != 0)
            return kOutOfMemory;
        for (unsigned i = 0; i < c; ++i)
            for (unsigned j = 0; j < n; ++j) out.element(i0 + i, j) = mapped.M.element(i, j);
    }
    return 0;
}

// gather_rows for the count rows from first on.
int gather_range(const LasFile& w, const std::vector<std::size_t>& cols, unsigned first,
                 unsigned count, CMatrix* R, CMatrix& out) {
    std::vector<unsigned> rows(count);
    for (unsigned i = 0; i < count; ++i) rows[i] = first + i;
    return gather_rows(w, cols, &rows, R, out);
}

// R = 2 x n: the smallest and the largest number of each named column of w
// (NaN for a column without numbers), the only thing the library's
// normalization reads of its reference.
int column_ranges(const LasFile& w, const std::vector<std::size_t>& cols, CMatrix& R) {
    R.Resize(2, static_cast<unsigned>(cols.size()));
    if (R.GetErrorCode() != 0) return kOutOfMemory;
    for (std::size_t j = 0; j < cols.size(); ++j) {
        double lo = Ostrin::Algorithm::Math::NAN;
        double hi = lo;
        for (double x : w.columns[cols[j]]) {
            if (Ostrin::Algorithm::Math::isnan(x)) continue;
            if (Ostrin::Algorithm::Math::isnan(lo) || x < lo) lo = x;
            if (Ostrin::Algorithm::Math::isnan(hi) || x > hi) hi = x;
        }
        R.element(0, static_cast<unsigned>(j)) = lo;
        R.element(1, static_cast<unsigned>(j)) = hi;
    }
    return 0;
}

// Test rows one library call predicts: a call holds the outputs and
// normalized inputs of one chunk, not of the whole test well. Each call
// builds its own compacted copy of the training rows, one at a time, a
// cost of one pass over them against the call's chunk-times-training-rows
// kernel terms.
constexpr unsigned kChunkTestRows = 16384;

// The events of a prediction made in several library calls, as those of
// one call: Start at the first call's Start, progress counted from the
// first row of the whole run, Finish at the last call's Finish, and each
// message text once (every call says that the GRNN is running).
//
// The cancel flags the library polls are set here, on the caller's thread,
// from interrupted() at every event: the SIGINT handler may run on one of
// the library's threads, so the console's own flags, which it writes, are
// not read across threads.
class ChunkEvents final : public Ostrin::IAbsProgressEvents_AutoTime {
public:
    ChunkEvents(Ostrin::IAbsProgressEvents_AutoTime& inner, unsigned rows)
        : inner_(inner), rows_(rows) {
        mirror();
    }

    void begin_chunk(unsigned offset, bool last) {
        offset_ = offset;
        last_ = last;
        // Picks up a cancellation that came between two calls.
        mirror();
    }
    void Start() override {
        if (!started_) inner_.Start();
        started_ = true;
        mirror();
    }
    void Progress(unsigned int current, unsigned int) override {
        inner_.Progress(offset_ + current, rows_);
        mirror();
    }
    void Message(const char* text) override {
        if (sent_.insert(text).second) inner_.Message(text);
        mirror();
    }
    void Finish() override {
        if (last_) inner_.Finish();
        mirror();
    }

private:
    void mirror() {
        if (interrupted()) cancelFlagA = cancelFlagB = true;
    }

    Ostrin::IAbsProgressEvents_AutoTime& inner_;
    unsigned rows_;
    unsigned offset_ = 0;
    bool last_ = false;
    bool started_ = false;
    std::set<std::string> sent_;
};

// What the prediction reads: the one training set X, Y, the test well's
// input columns, and the ranges that normalize them and map the prediction
// back (none with raw units).
struct Problem {
    Model md;
    CMatrix& X;
    CMatrix& Y;
    const LasFile& test;
    const std::vector<std::size_t>& test_cols;
    CMatrix* RX;
    CMatrix* RY;
};

// Predicts every test row into pred, closeness and support (resized to the
// test well's record count), chunk by chunk of kChunkTestRows rows, each
// chunk one library call on `threads` threads.
//
// Neither the chunks nor the threads can change a single bit of the
// result: each output row depends on its own test row and the training
// data only, the library computes each test row apart from the rows beside
// it whatever its thread count, and the normalization and its inverse map
// each value on its own by the ranges.
//
// Returns 0, -1 after a cancellation or the failure's status; the outputs
// are complete only on success.
int predict_rows(const Problem& pb, std::vector<double>& pred, std::vector<double>& closeness,
                 std::vector<double>& support, ConsoleProgress& progress, unsigned threads) {
    const unsigned t = static_cast<unsigned>(pb.test.record_count());
    pred.assign(t, Ostrin::Algorithm::Math::NAN);
    closeness.assign(t, 0.0);
    support.assign(t, 0.0);
    try {
        ChunkEvents ev(progress, t);
        OwnedMatrix T, P, S, C, D;
        for (unsigned done = 0; done < t;) {
            const unsigned c = std::min(kChunkTestRows, t - done);
            if (gather_range(pb.test, pb.test_cols, done, c, pb.RX, T.M) != 0) return kOutOfMemory;
            ev.begin_chunk(done, done + c == t);
            Tsl::CGRNN model;
            model.LinkData(pb.X, pb.Y, T.M);
            model.SetCallBack(&ev);
            model.set_threads(threads);
            if (pb.md.has_threshold) model.set_SampleSelectionThreshold(pb.md.threshold);
            const int status = model.predict(P.M, S.M, C.M, pb.md.sigma);
            if (status != 0) return status;
            const CMatrix* mapped = &P.M;
            if (pb.RY != nullptr) {
                if (Ostrin::Algorithm::Math::denormalization(*pb.RY, P.M, D.M) != 0)
                    return kOutOfMemory;
                mapped = &D.M;
            }
            for (unsigned i = 0; i < c; ++i) {
                pred[done + i] = mapped->element(i, 0);
                closeness[done + i] = S.M.element(i, 0);
                support[done + i] = C.M.element(i, 0);
            }
            done += c;
        }
    } catch (const std::bad_alloc&) {
        // The row list of a chunk and the message set are standard
        // containers.
        return kOutOfMemory;
    }
    return 0;
}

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

// The single number of a column (NaN aside), or NaN when it holds none or
// several: a target without range normalizes to 0, and every weighted mean
// of it is that number.
double constant_of(const std::vector<double>& col) {
    double v = Ostrin::Algorithm::Math::NAN;
    for (double y : col) {
        if (Ostrin::Algorithm::Math::isnan(y)) continue;
        if (Ostrin::Algorithm::Math::isnan(v))
            v = y;
        else if (y != v)
            return Ostrin::Algorithm::Math::NAN;
    }
    return v;
}

// What a run on `threads` threads adds at its peak to the wells already
// loaded, in bytes: the training matrices and the result columns; for the
// library call of one chunk, its compacted copy of the usable training
// rows (inputs and target) with its row marks, and the chunk's matrices;
// per thread, the kernel's scratch and the resident part of a thread's
// stack. The scoring views and the plot's copies of the curves come after
// the prediction is done.
struct Footprint {
    std::uint64_t shared = 0;
    std::uint64_t per_thread = 0;
    std::uint64_t after = 0;
    std::uint64_t at(unsigned threads) const {
        return std::max(shared + per_thread * threads, shared + after);
    }
};

Footprint footprint(std::uint64_t usable, std::uint64_t n, std::uint64_t t, bool expected,
                    bool plot) {
    Footprint f;
    f.shared = matrix_bytes(usable, n) + matrix_bytes(usable, 1) + 3 * t * sizeof(double) +
               usable * (n + 1) * sizeof(double) + usable + matrix_bytes(kChunkTestRows, n) +
               4 * matrix_bytes(kChunkTestRows, 1) + 2 * matrix_bytes(kChunkRows, n);
    f.per_thread = 8 * n * sizeof(double) + 64 * 1024;
    f.after = (expected ? 2 * t * sizeof(Ostrin::Algorithm::Math::CVec) : 0) +
              (plot ? (n + 3) * t * sizeof(double) : 0);
    return f;
}

std::string well_title(const LasFile& w, const std::string& argument) {
    const std::string name = w.well_name();
    return name.empty() ? argument : name;
}

}  // namespace

int run_predict(const PredictOptions& o) {
    const int threads = o.threads;
    if (!o.sigma_auto) {
        std::string why;
        if (!check_sigma(o.sigma, why)) {
            report_error(why);
            return kExitUsage;
        }
    }
    if (o.has_threshold && !(o.threshold > 0)) {
        report_error("--threshold must be a number greater than 0, got " +
                     shortest_decimal(o.threshold));
        return kExitUsage;
    }
    if (threads < 1) {
        report_error("--threads must be at least 1, got " + std::to_string(threads));
        return kExitUsage;
    }
    {
        std::string why;
        if (!check_outputs({o.train, o.test}, o.out, o.plot, o.force, why)) {
            report_error(why);
            return kExitUsage;
        }
    }
    DepthInterval train_depth, test_depth, plot_depth;
    {
        std::string why;
        if (!parse_depth_interval("--train-depth", o.train_depth, train_depth, why) ||
            !parse_depth_interval("--test-depth", o.test_depth, test_depth, why) ||
            !parse_depth_interval("--plot-depth", o.plot_depth, plot_depth, why)) {
            report_error(why);
            return kExitUsage;
        }
    }
    // With an output on standard output the figures go to standard error.
    std::FILE* const fig = o.out == "-" || o.plot == "-" ? stderr : stdout;
    ConsoleProgress progress("predict", o.quiet);

    LasFile train;
    LasFile test;
    std::string error;
    progress.set_label("load " + o.train);
    if (!load_well(o.train, train, error, &progress)) {
        if (interrupted()) return report_error("Canceled by user."), kExitCanceled;
        report_error(error);
        return kExitError;
    }
    progress.set_label("load " + o.test);
    if (!load_well(o.test, test, error, &progress)) {
        if (interrupted()) return report_error("Canceled by user."), kExitCanceled;
        report_error(error);
        return kExitError;
    }
    report_warnings(train);
    report_warnings(test);
    if (!select_depths(train, o.train, "--train-depth", train_depth, error) ||
        !select_depths(test, o.test, "--test-depth", test_depth, error)) {
        report_error(error);
        return kExitError;
    }
    if (!o.plot.empty() && plot_depth.given) {
        const std::vector<bool> window = in_interval(test.columns[0], plot_depth);
        if (std::find(window.begin(), window.end(), true) == window.end()) {
            report_error("no sample of " + o.test + " to plot lies in --plot-depth " +
                         plot_depth.text);
            return kExitError;
        }
    }
    progress.set_label("predict");
    if (interrupted()) return report_error("Canceled by user."), kExitCanceled;

    const int target_col = find_target(train, o.train, o.target);
    if (target_col < 0) return kExitUsage;
    const LasItem target = train.curves[static_cast<std::size_t>(target_col)];
    std::vector<std::string> inputs;
    if (!choose_inputs(train, o.train, test, o.test, o.inputs, target.mnemonic, inputs, error)) {
        report_error(error);
        return kExitUsage;
    }
    {
        std::vector<std::string> compared = inputs;
        compared.push_back(target.mnemonic);
        check_units(train, o.train, test, o.test, compared);
    }
    if (train.record_count() == 0 || test.record_count() == 0) {
        report_error(std::string("no samples in ") +
                     (train.record_count() == 0 ? o.train : o.test));
        return kExitError;
    }

    // Columns of the inputs and the target in each well.
    std::vector<std::size_t> train_cols, test_cols;
    for (const std::string& c : inputs) {
        train_cols.push_back(static_cast<std::size_t>(train.find_curve(c)));
        test_cols.push_back(static_cast<std::size_t>(test.find_curve(c)));
    }
    const std::size_t target_index = static_cast<std::size_t>(target_col);
    const int expected_col = test.find_curve(target.mnemonic);
    const bool has_expected = expected_col > 0;

    // Only the usable training rows (target and every input a number) are
    // handed on: the library skips the others, and the normalization ranges
    // are taken over all rows first, so nothing a user sees changes.
    std::vector<unsigned> usable;
    for (std::size_t i = 0; i < train.record_count(); ++i) {
        bool ok = !Ostrin::Algorithm::Math::isnan(train.columns[target_index][i]);
        for (std::size_t j = 0; j < train_cols.size() && ok; ++j)
            ok = !Ostrin::Algorithm::Math::isnan(train.columns[train_cols[j]][i]);
        if (ok) usable.push_back(static_cast<unsigned>(i));
    }
    const std::size_t train_rows = train.record_count();
    const std::size_t usable_rows = usable.size();
    std::size_t complete_test = 0;
    for (std::size_t i = 0; i < test.record_count(); ++i) {
        bool ok = true;
        for (std::size_t j = 0; j < test_cols.size() && ok; ++j)
            ok = !Ostrin::Algorithm::Math::isnan(test.columns[test_cols[j]][i]);
        complete_test += ok ? 1 : 0;
    }
    const unsigned t = static_cast<unsigned>(test.record_count());
    const unsigned n = static_cast<unsigned>(inputs.size());

    // The width is chosen on every training row as it is, as tessel sigma
    // chooses it: the search skips the rows without a target or an input
    // itself, but all rows set its scaling, as they set the prediction's.
    double sigma = o.sigma;
    std::string sigma_text = shortest_decimal(sigma);
    std::string sigma_note = o.raw ? "raw units" : "normalized to [-1, 1]";
    if (o.sigma_auto) {
        OwnedMatrix AX, AY;
        const std::vector<std::size_t> ycol{target_index};
        if (gather_rows(train, train_cols, nullptr, nullptr, AX.M) != 0 ||
            gather_rows(train, ycol, nullptr, nullptr, AY.M) != 0) {
            report_error("predict: " + describe_status(kOutOfMemory));
            return kExitError;
        }
        const int st = auto_sigma(AX.M, AY.M, static_cast<unsigned>(threads), progress, sigma,
                                  sigma_text, sigma_note);
        if (st != kExitOk) return st;
    }

    // Threads beyond the cores only cost time.
    unsigned workers = std::max(1u, std::min(static_cast<unsigned>(threads), usable_cores()));
    const Footprint need = footprint(usable.size(), n, t, has_expected, !o.plot.empty());
    const MemoryBudget budget = memory_budget();
    if (budget.known && need.at(1) > budget.bytes) {
        report_error("predict needs about " + human_bytes(need.at(1)) + " for " +
                     std::to_string(usable.size()) + " usable training samples x " +
                     std::to_string(n) + " inputs and " + std::to_string(t) +
                     " test samples, but " + budget.source + " leaves about " +
                     human_bytes(budget.bytes) +
                     "; choose fewer samples with --train-depth or --test-depth");
        return kExitError;
    }
    if (budget.known) {
        unsigned fit = workers;
        while (fit > 1 && need.at(fit) > budget.bytes) --fit;
        if (fit < workers && !o.quiet)
            std::fprintf(stderr,
                         "tessel: warning: %u threads need about %s, %s leaves about %s; "
                         "predicting on %u threads\n",
                         workers, human_bytes(need.at(workers)).c_str(), budget.source.c_str(),
                         human_bytes(budget.bytes).c_str(), fit);
        workers = fit;
    }

    const double constant_target = constant_of(train.columns[target_index]);
    std::vector<double> pred, closeness, support;
    int status = 0;
    {
        // The one training set every chunk reads, normalized once.
        OwnedMatrix RX, RY, X, Y;
        const std::vector<std::size_t> ycol{target_index};
        if (!o.raw) {
            progress.Message("GRNN: Normalizing data...");
            if (column_ranges(train, train_cols, RX.M) != 0 ||
                column_ranges(train, ycol, RY.M) != 0)
                status = kOutOfMemory;
        }
        CMatrix* rx = o.raw ? nullptr : &RX.M;
        CMatrix* ry = o.raw ? nullptr : &RY.M;
        if (status == 0 && (gather_rows(train, train_cols, &usable, rx, X.M) != 0 ||
                            gather_rows(train, ycol, &usable, ry, Y.M) != 0))
            status = kOutOfMemory;
        // The raw training values are not needed from here on.
        std::vector<std::vector<double>>().swap(train.columns);
        std::vector<unsigned>().swap(usable);

        const Problem problem{
            {sigma, o.has_threshold, o.threshold}, X.M, Y.M, test, test_cols, rx, ry};
        if (status == 0)
            status = predict_rows(problem, pred, closeness, support, progress, workers);
        if (!o.raw) progress.Message("GRNN: Denormalizing data...");
    }
    if (status == 0 && !o.raw && !Ostrin::Algorithm::Math::isnan(constant_target))
        for (double& p : pred)
            if (!Ostrin::Algorithm::Math::isnan(p)) p = constant_target;
    if (status == Ostrin::Algorithm::kCanceled || interrupted()) {
        report_error("predict: " + describe_status(Ostrin::Algorithm::kCanceled));
        return kExitCanceled;
    }
    if (status != 0) {
        report_error("predict: " + describe_status(status));
        return kExitError;
    }
    std::vector<double> no_expected;
    std::vector<double>& expected = has_expected
                                        ? test.columns[static_cast<std::size_t>(expected_col)]
                                        : no_expected;
    Scores scores;
    if (has_expected) {
        progress.Message("GRNN: Calculating the accuracy...");
        ColumnView P(pred), E(expected);
        Ostrin::Algorithm::Math::abs_corrcoef(P.M, E.M, scores.correlation);
        Tsl::normalized_accuracy(P.M, E.M, scores.accuracy, scores.spread);
    }

    std::size_t predicted = 0;
    double sq = 0;
    std::size_t both = 0;
    for (std::size_t i = 0; i < pred.size(); ++i) {
        if (Ostrin::Algorithm::Math::isnan(pred[i])) continue;
        ++predicted;
        if (has_expected && !Ostrin::Algorithm::Math::isnan(expected[i])) {
            sq += (pred[i] - expected[i]) * (pred[i] - expected[i]);
            ++both;
        }
    }

    // Nothing predicted is a failed run, whatever a score of the missing
    // predictions would say (each counts as a tenth of the range).
    std::string nothing;
    if (predicted == 0) {
        bool selected = false;
        for (std::size_t i = 0; i < support.size() && !selected; ++i) selected = support[i] > 0;
        if (usable_rows == 0)
            nothing = "no usable training sample: none in " + o.train + " has " + target.mnemonic +
                      " and every input";
        else if (complete_test == 0)
            nothing = "no test sample in " + o.test + " has every input";
        else if (o.has_threshold && !selected)
            nothing = "no training sample lies within --threshold " +
                      shortest_decimal(o.threshold) + " of a test sample";
        else
            nothing = "every weight underflows at sigma " + sigma_text +
                      " (no training sample is near enough to a test sample); try a larger "
                      "--sigma";
    }

    std::string in_list;
    for (const std::string& c : inputs) in_list += (in_list.empty() ? "" : ",") + c;
    auto within = [&](const DepthInterval& d, const LasFile& w) {
        return d.given ? " in " + w.curves[0].mnemonic + " " + d.text : std::string();
    };
    std::fprintf(fig, "train        %s: %zu samples%s\n", o.train.c_str(), train_rows,
                 within(train_depth, train).c_str());
    std::fprintf(fig, "test         %s: %zu samples%s\n", o.test.c_str(), test.record_count(),
                 within(test_depth, test).c_str());
    std::fprintf(fig, "target       %s\n", target.mnemonic.c_str());
    std::fprintf(fig, "inputs       %s\n", in_list.c_str());
    std::fprintf(fig, "sigma        %s (%s)\n", sigma_text.c_str(), sigma_note.c_str());
    if (o.has_threshold)
        std::fprintf(fig, "threshold    %s\n", shortest_decimal(o.threshold).c_str());
    std::fprintf(fig, "predicted    %zu of %zu samples\n", predicted, pred.size());
    if (!nothing.empty()) {
        std::fprintf(fig, "accuracy     n/a (%s)\n", nothing.c_str());
    } else if (has_expected) {
        // The score counts a measured sample without a prediction as an
        // error of a tenth of the range: say how many there are.
        std::size_t measured = 0;
        std::size_t unpredicted = 0;
        for (std::size_t i = 0; i < pred.size(); ++i) {
            if (Ostrin::Algorithm::Math::isnan(expected[i])) continue;
            ++measured;
            unpredicted += Ostrin::Algorithm::Math::isnan(pred[i]) ? 1 : 0;
        }
        if (unpredicted > 0)
            std::fprintf(fig,
                         "accuracy     %.4f (%zu of the %zu samples with a measured %s have no "
                         "prediction, each scored as an error of 0.1)\n",
                         scores.accuracy, unpredicted, measured, target.mnemonic.c_str());
        else
            std::fprintf(fig, "accuracy     %.4f\n", scores.accuracy);
        std::fprintf(fig, "spread       %.4f\n", scores.spread);
        if (Ostrin::Algorithm::Math::isnan(scores.correlation))
            std::fprintf(fig,
                         "correlation  n/a (fewer than two samples both measured and predicted, "
                         "or one of them constant)\n");
        else
            std::fprintf(fig, "correlation  %.4f\n", scores.correlation);
        if (both > 0)
            std::fprintf(fig, "rms error    %.4g %s (over %zu samples)\n", std::sqrt(sq / both),
                         target.unit.c_str(), both);
    } else {
        std::fprintf(fig, "accuracy     n/a (%s has no %s curve)\n", o.test.c_str(),
                     target.mnemonic.c_str());
    }
    std::fflush(fig);
    if (!nothing.empty()) {
        report_error("nothing predicted: " + nothing);
        return kExitError;
    }

    std::string svg;
    if (!o.plot.empty()) {
        Plot plot;
        plot.title = well_title(test, o.test) + ": " + target.mnemonic + " predicted from " +
                     well_title(train, o.train) + " (sigma " + sigma_text + ")";
        plot.depth_label = test.curves[0].mnemonic;
        plot.depth_unit = test.curves[0].unit;
        plot.depth = test.columns[0];
        std::vector<LogCurve> logs;
        for (const std::string& c : inputs) {
            const std::size_t j = static_cast<std::size_t>(test.find_curve(c));
            logs.push_back({test.curves[j].mnemonic, test.curves[j].unit, &test.columns[j]});
        }
        plot.tracks = log_tracks(logs);
        PlotTrack tt{target.mnemonic, {}, false, 0, "", true};
        if (has_expected)
            tt.curves.push_back({target.mnemonic + " measured", "#222222", expected, target.unit});
        tt.curves.push_back({target.mnemonic + " predicted", "#d62728", pred, target.unit});
        for (PlotCurve& c : tt.curves) apply_standard_scale(c, target.mnemonic, target.unit);
        plot.tracks.push_back(std::move(tt));
        if (has_expected) {
            // Measured minus predicted on a scale symmetric about 0, so the
            // sign of an error reads at a glance.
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
            plot.tracks.push_back(
                {target.mnemonic + " residual", {std::move(r)}, false, 0, "", false});
        }
        keep_rows(plot, in_interval(plot.depth, plot_depth));
        svg = render_svg(plot);
    }
    // The test well becomes the output well rather than being copied,
    // since a large well is the bulk of a run.
    LasFile out = o.out.empty() ? LasFile() : std::move(test);
    if (!o.out.empty()) {
        put_curve(out,
                  {target.mnemonic + "_PRED", target.unit, "",
                   target.mnemonic + " predicted by GRNN from " + well_title(train, o.train)},
                  std::move(pred));
        put_curve(out, {target.mnemonic + "_CLOSENESS", "", "", "GRNN closeness sum"},
                  std::move(closeness));
        put_curve(out, {target.mnemonic + "_SUPPORT", "", "", "GRNN training samples used"},
                  std::move(support));
    }
    return write_outputs(o.out, o.out.empty() ? nullptr : &out, o.plot, svg);
}

}  // namespace tessel_cli
