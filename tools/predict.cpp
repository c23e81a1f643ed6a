// tessel predict: one curve of a test well from a training well.
#include <cmath>
#include <cstdio>

#include "commands.h"
#include "errors.h"
#include "progress.h"
#include "svg_plot.h"
#include "wellio.h"

namespace tessel_cli {

using Ostrin::Algorithm::Math::CMatrix;
namespace Tsl = Ostrin::Algorithm::Tessel;

namespace {

// What every block of test rows is predicted from.
struct Model {
    CMatrix* X;        // training inputs, m x n
    CMatrix* Y;        // training target, m x 1
    double sigma;
    bool has_threshold;
    double threshold;
    bool raw;
};

// Scores of one block; only meaningful when the block had expected values.
struct Scores {
    double accuracy = 0;
    double spread = 0;
    double correlation = 0;
};

// Predicts the rows of T (and scores them against E when E has rows) into
// P, S and C. This is the one call into the library per block of test rows,
// so a block can be given to a thread of its own with its own model: the
// normalizing drivers scale T by X's ranges, never by T's, so a block's
// prediction does not depend on the other blocks.
int predict_block(const Model& md, CMatrix& T, CMatrix& E, CMatrix& P, CMatrix& S, CMatrix& C,
                  Scores& sc, Ostrin::IAbsProgressEvents_AutoTime* cb) {
    if (md.raw) {
        // Raw units: the model is used as it is, without the [-1, 1] scaling
        // of the drivers, so sigma is measured in the curves' own units.
        Tsl::CGRNN model;
        model.LinkData(*md.X, *md.Y, T);
        model.SetCallBack(cb);
        if (md.has_threshold) model.set_SampleSelectionThreshold(md.threshold);
        const int status = model.predict(P, S, C, md.sigma);
        if (status == 0 && !E.isempty()) {
            if (cb != nullptr) cb->Message("GRNN: Calculating the accuracy...");
            Ostrin::Algorithm::Math::abs_corrcoef(P, E, sc.correlation);
            Tsl::normalized_accuracy(P, E, sc.accuracy, sc.spread);
        }
        return status;
    }
    if (md.has_threshold)
        return Tsl::GRNN(*md.X, *md.Y, T, E, P, S, C, md.sigma, md.threshold, sc.accuracy,
                         sc.spread, sc.correlation, cb);
    if (!E.isempty())
        return Tsl::GRNN(*md.X, *md.Y, T, E, P, S, C, md.sigma, sc.accuracy, sc.spread,
                         sc.correlation, cb);
    return Tsl::GRNN(*md.X, *md.Y, T, P, S, C, md.sigma, cb);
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
    if (!(o.sigma > 0) || !std::isfinite(o.sigma)) {
        report_error("--sigma must be a number greater than 0, got " + shortest_decimal(o.sigma));
        return kExitUsage;
    }
    if (o.has_threshold && !(o.threshold > 0)) {
        report_error("--threshold must be a number greater than 0, got " +
                     shortest_decimal(o.threshold));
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

    const Model model{&X.M, &Y.M, o.sigma, o.has_threshold, o.threshold, o.raw};
    Scores scores;
    const int status = predict_block(model, T.M, E.M, P.M, S.M, C.M, scores, &progress);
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
    std::printf("sigma        %s (%s)\n", shortest_decimal(o.sigma).c_str(),
                o.raw ? "raw units" : "normalized to [-1, 1]");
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
                     well_title(train, o.train) + " (sigma " + shortest_decimal(o.sigma) + ")";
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
