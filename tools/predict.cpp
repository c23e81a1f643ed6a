// tessel predict: one curve of a test well from a training well.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <pthread.h>
#include <signal.h>

#include "commands.h"
#include "errors.h"
#include "progress.h"
#include "svg_plot.h"
#include "wellio.h"

namespace tessel_cli {

using Ostrin::Algorithm::Math::CMatrix;
namespace Tsl = Ostrin::Algorithm::Tessel;

namespace {

using Ostrin::Algorithm::kCanceled;
using Ostrin::Algorithm::kOutOfMemory;

// Each slice holds copies of the training data of its own (and the library
// its normalized copies), so memory grows with the slice count, while
// threads beyond the cores add no speed: this bounds what a mistyped count
// can cost.
constexpr unsigned kMaxThreads = 256;

// How every slice of test rows is predicted.
struct Model {
    double sigma;
    bool has_threshold;
    double threshold;
    bool raw;
};

// Figures of the whole prediction against the expected values.
struct Scores {
    double accuracy = 0;
    double spread = 0;
    double correlation = 0;
};

// Predicts the rows of T into P, S and C on a model of its own: the one
// call into the library per slice of test rows.
int predict_slice(const Model& md, CMatrix& X, CMatrix& Y, CMatrix& T, CMatrix& P, CMatrix& S,
                  CMatrix& C, Ostrin::IAbsProgressEvents_AutoTime* cb) {
    Tsl::CGRNN model;
    model.LinkData(X, Y, T);
    model.SetCallBack(cb);
    if (md.has_threshold) model.set_SampleSelectionThreshold(md.threshold);
    // Raw units: the model is used as it is, without the [-1, 1] scaling,
    // so sigma is measured in the curves' own units. Otherwise this is
    // what the library's GRNN driver does before it scores.
    return md.raw ? model.predict(P, S, C, md.sigma) : model.normalized_predict(P, S, C, md.sigma);
}

// One contiguous slice of the test rows and everything its run owns. The
// library's objects are used by one thread at a time, so a slice other
// than the first predicts from copies of X and Y of its own.
struct RowSlice {
    unsigned first = 0;
    unsigned rows = 0;
    OwnedMatrix X, Y, T, P, S, C;
    int status = 0;
};

// Blocks SIGINT on this thread for its lifetime. Threads started meanwhile
// inherit the mask, so Ctrl-C always reaches the main thread, which owns
// the console's progress object that the handler writes.
class SigintBlocked {
public:
    SigintBlocked() {
        sigset_t s;
        sigemptyset(&s);
        sigaddset(&s, SIGINT);
        pthread_sigmask(SIG_BLOCK, &s, &old_);
    }
    SigintBlocked(const SigintBlocked&) = delete;
    SigintBlocked& operator=(const SigintBlocked&) = delete;
    ~SigintBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

// Predicts every row of T into P, S and C in `threads` contiguous slices,
// each on a thread and a model of its own, then scores the whole
// prediction against E when E has rows.
//
// The slicing cannot change a single bit of the result: each output row
// depends on its own test row and the training data only. The normalizing
// model scales T by X's column ranges and maps the prediction back by Y's,
// never by T's, and the library computes each test row apart from the rows
// beside it. The figures are another matter (a mean of per-slice
// accuracies is not the accuracy of the whole), so they are computed here,
// once, on the joined prediction, as the library's scoring driver does.
//
// More threads than rows give one row per slice, and more than kMaxThreads
// give kMaxThreads. Returns the first
// failure of a slice in row order, else -1 when a slice was cancelled,
// else 0; P, S and C are written only on success.
int predict_rows(const Model& md, CMatrix& X, CMatrix& Y, CMatrix& T, CMatrix& E, CMatrix& P,
                 CMatrix& S, CMatrix& C, Scores& sc, ConsoleProgress& progress,
                 unsigned threads) {
    const unsigned t = T.M();
    const unsigned n = T.N();
    const unsigned count = std::max(1u, std::min({threads, t, kMaxThreads}));

    std::vector<std::unique_ptr<RowSlice>> slices;
    std::vector<unsigned> rows;
    for (unsigned k = 0; k < count; ++k) {
        auto s = std::make_unique<RowSlice>();
        s->first = static_cast<unsigned>(std::uint64_t{t} * k / count);
        s->rows = static_cast<unsigned>(std::uint64_t{t} * (k + 1) / count) - s->first;
        s->T.M.Resize(s->rows, n);
        if (s->T.M.GetErrorCode() != 0) return kOutOfMemory;
        for (unsigned i = 0; i < s->rows; ++i)
            for (unsigned j = 0; j < n; ++j) s->T.M.element(i, j) = T.element(s->first + i, j);
        if (k > 0) {
            s->X.M.CopyFrom(X);
            s->Y.M.CopyFrom(Y);
            if (s->X.M.GetErrorCode() != 0 || s->Y.M.GetErrorCode() != 0) return kOutOfMemory;
        }
        rows.push_back(s->rows);
        slices.push_back(std::move(s));
    }

    SlicedProgress events(progress, rows);
    auto run = [&](unsigned k) {
        RowSlice& s = *slices[k];
        try {
            s.status = predict_slice(md, k == 0 ? X : s.X.M, k == 0 ? Y : s.Y.M, s.T.M, s.P.M,
                                     s.S.M, s.C.M, events.slice(k));
        } catch (const std::bad_alloc&) {
            // Only the progress objects allocate; on a thread of its own
            // the exception would end the process.
            s.status = kOutOfMemory;
        }
        if (s.status != 0 && s.status != kCanceled) events.stop();
    };
    if (count == 1) {
        run(0);
    } else {
        std::vector<std::thread> workers;
        std::vector<unsigned> left;  // slices whose thread could not be started
        {
            const SigintBlocked blocked;
            for (unsigned k = 0; k < count; ++k) {
                try {
                    workers.emplace_back(run, k);
                } catch (const std::system_error&) {
                    left.push_back(k);
                }
            }
        }
        // Out of threads is no reason to fail: the results do not depend
        // on where a slice runs.
        for (unsigned k : left) run(k);
        for (std::thread& w : workers) w.join();
    }
    events.flush();

    int status = 0;
    for (const auto& s : slices)
        if (s->status != 0 && s->status != kCanceled) {
            status = s->status;
            break;
        }
    if (status == 0)
        for (const auto& s : slices)
            if (s->status == kCanceled) status = kCanceled;
    if (status != 0) return status;

    P.Resize(t, 1);
    S.Resize(t, 1);
    C.Resize(t, 1);
    if (P.GetErrorCode() != 0 || S.GetErrorCode() != 0 || C.GetErrorCode() != 0)
        return kOutOfMemory;
    for (const auto& s : slices)
        for (unsigned i = 0; i < s->rows; ++i) {
            P.element(s->first + i, 0) = s->P.M.element(i, 0);
            S.element(s->first + i, 0) = s->S.M.element(i, 0);
            C.element(s->first + i, 0) = s->C.M.element(i, 0);
        }

    if (!E.isempty()) {
        progress.Message("GRNN: Calculating the accuracy...");
        Ostrin::Algorithm::Math::abs_corrcoef(P, E, sc.correlation);
        Tsl::normalized_accuracy(P, E, sc.accuracy, sc.spread);
    }
    return 0;
}

std::vector<double> column0(const CMatrix& M) {
    std::vector<double> v(M.M());
    for (unsigned i = 0; i < M.M(); ++i) v[i] = M.element(i, 0);
    return v;
}

std::string well_title(const LasFile& w, const std::string& argument) {
    const std::string name = w.well_name();
    return name.empty() ? argument : name;
}

}  // namespace

int run_predict(const PredictOptions& o) {
    const int threads = o.threads;
    if (!o.sigma_auto && (!(o.sigma > 0) || !std::isfinite(o.sigma))) {
        report_error("--sigma must be a number greater than 0, got " + shortest_decimal(o.sigma));
        return kExitUsage;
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
    progress.set_label("predict");
    if (interrupted()) return report_error("Canceled by user."), kExitCanceled;

    const int target_col = train.find_curve(o.target);
    if (target_col < 0) {
        report_error("unknown curve '" + o.target + "' in the training well " + o.train +
                     " (curves: " + curve_list(train) + ")");
        return kExitUsage;
    }
    if (target_col == 0) {
        report_error("the target " + o.target + " is the depth index of " + o.train);
        return kExitUsage;
    }
    const LasItem target = train.curves[static_cast<std::size_t>(target_col)];
    std::vector<std::string> inputs;
    if (!choose_inputs(train, o.train, test, o.test, o.inputs, target.mnemonic, inputs, error)) {
        report_error(error);
        return kExitUsage;
    }
    if (train.record_count() == 0 || test.record_count() == 0) {
        report_error(std::string("no samples in ") + (train.record_count() == 0 ? o.train : o.test));
        return kExitError;
    }

    OwnedMatrix X, Y, T, E, P, S, C;
    fill_matrix(train, inputs, X.M);
    fill_matrix(train, {target.mnemonic}, Y.M);
    fill_matrix(test, inputs, T.M);
    const bool has_expected = test.find_curve(target.mnemonic) > 0;
    if (has_expected) fill_matrix(test, {target.mnemonic}, E.M);

    double sigma = o.sigma;
    std::string sigma_text = shortest_decimal(sigma);
    std::string sigma_note = o.raw ? "raw units" : "normalized to [-1, 1]";
    if (o.sigma_auto) {
        const int st = auto_sigma(X.M, Y.M, static_cast<unsigned>(threads), progress, sigma,
                                  sigma_text, sigma_note);
        if (st != kExitOk) return st;
    }

    const Model model{sigma, o.has_threshold, o.threshold, o.raw};
    Scores scores;
    const int status = predict_rows(model, X.M, Y.M, T.M, E.M, P.M, S.M, C.M, scores, progress,
                                    static_cast<unsigned>(threads));
    if (status == Ostrin::Algorithm::kCanceled || interrupted()) {
        report_error("predict: " + describe_status(Ostrin::Algorithm::kCanceled));
        return kExitCanceled;
    }
    if (status != 0) {
        report_error("predict: " + describe_status(status));
        return kExitError;
    }

    const std::vector<double> pred = column0(P.M);
    std::size_t predicted = 0;
    double sq = 0;
    std::size_t both = 0;
    const std::vector<double> expected = has_expected ? column0(E.M) : std::vector<double>();
    for (std::size_t i = 0; i < pred.size(); ++i) {
        if (Ostrin::Algorithm::Math::isnan(pred[i])) continue;
        ++predicted;
        if (has_expected && !Ostrin::Algorithm::Math::isnan(expected[i])) {
            sq += (pred[i] - expected[i]) * (pred[i] - expected[i]);
            ++both;
        }
    }

    std::string in_list;
    for (const std::string& c : inputs) in_list += (in_list.empty() ? "" : ",") + c;
    std::printf("train        %s: %zu samples\n", o.train.c_str(), train.record_count());
    std::printf("test         %s: %zu samples\n", o.test.c_str(), test.record_count());
    std::printf("target       %s\n", target.mnemonic.c_str());
    std::printf("inputs       %s\n", in_list.c_str());
    std::printf("sigma        %s (%s)\n", sigma_text.c_str(), sigma_note.c_str());
    if (o.has_threshold) std::printf("threshold    %s\n", shortest_decimal(o.threshold).c_str());
    std::printf("predicted    %zu of %zu samples\n", predicted, pred.size());
    if (has_expected) {
        std::printf("accuracy     %.4f\n", scores.accuracy);
        std::printf("spread       %.4f\n", scores.spread);
        std::printf("correlation  %.4f\n", scores.correlation);
        if (both > 0)
            std::printf("rms error    %.4g %s (over %zu samples)\n", std::sqrt(sq / both),
                        target.unit.c_str(), both);
    } else {
        std::printf("accuracy     n/a (%s has no %s curve)\n", o.test.c_str(),
                    target.mnemonic.c_str());
    }
    std::fflush(stdout);

    LasFile out = test;
    put_curve(out, {target.mnemonic + "_PRED", target.unit, "",
                    target.mnemonic + " predicted by GRNN from " + well_title(train, o.train)},
              pred);
    put_curve(out, {target.mnemonic + "_CLOSENESS", "", "", "GRNN closeness sum"}, column0(S.M));
    put_curve(out, {target.mnemonic + "_SUPPORT", "", "", "GRNN training samples used"},
              column0(C.M));

    std::string svg;
    if (!o.plot.empty()) {
        Plot plot;
        plot.title = well_title(test, o.test) + ": " + target.mnemonic + " predicted from " +
                     well_title(train, o.train) + " (sigma " + sigma_text + ")";
        plot.depth_label = test.curves[0].mnemonic;
        plot.depth_unit = test.curves[0].unit;
        plot.depth = test.columns[0];
        for (const std::string& c : inputs) {
            const LasItem& h = test.curves[static_cast<std::size_t>(test.find_curve(c))];
            plot.tracks.push_back({h.mnemonic, h.unit,
                                   {{h.mnemonic, "#1f4e9c", test.columns[static_cast<std::size_t>(test.find_curve(c))]}},
                                   false, 0, ""});
        }
        PlotTrack tt{target.mnemonic, target.unit, {}, false, 0, ""};
        if (has_expected) tt.curves.push_back({target.mnemonic + " measured", "#222222", expected});
        tt.curves.push_back({target.mnemonic + " predicted", "#d62728", pred});
        plot.tracks.push_back(std::move(tt));
        svg = render_svg(plot);
    }
    return write_outputs(o.out, o.out.empty() ? nullptr : &out, o.plot, svg);
}

}  // namespace tessel_cli
