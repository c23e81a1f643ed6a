// The trend model on the project's wells: for each held-back split, the
// test rows' RMS error of the trend model with trend and width chosen by
// cross-validation ("auto"), of the GRNN alone (the constant trend, width
// chosen the same way), and the time of auto beside today's width search
// plus prediction (choose_width + normalized_predict), both on the same
// thread count in the same run.
//
//   tessel_model_wells WELL_DIR THREADS
// prints one tab-separated line per split and input set:
//   case inputs train_rows test_rows rms_auto trend sigma rms_grnn
//   sigma_grnn within1 within2 seconds_auto seconds_width
// Rows are those with the target and every input measured, in the file's
// order; bench/model_wells.py runs scikit-learn on the same rows.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <tessel/tessel.h>

#include "number_rows.h"

namespace {

namespace Tsl = Ostrin::Algorithm::Tessel;
const double kNoSplit = std::nan("");
using Ostrin::Algorithm::Math::CMatrix;

struct Well {
    std::vector<std::string> names;
    std::vector<std::vector<double>> rows;
    int col(const std::string& n) const {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == n) return static_cast<int>(i);
        std::fprintf(stderr, "no curve %s\n", n.c_str());
        std::exit(1);
    }
};

Well load(const std::string& dir, const std::string& name) {
    Well w;
    std::ifstream info(dir + "/" + name + "_info.txt");
    std::size_t r = 0, k = 0;
    info >> r >> k;
    w.names.resize(k);
    for (auto& n : w.names) info >> n;
    w.rows = bench::number_rows(dir + "/" + name + "_curves.txt", k);
    return w;
}

struct Owned : CMatrix {
    Owned() = default;
    ~Owned() { zap(); }
};

// Rows of w with the target and every input, deeper or shallower than
// `split` (both when split is NaN).
void take(const Well& w, const std::vector<std::string>& inputs, double split, bool deeper,
          Owned& X, Owned& Y) {
    std::vector<int> cols;
    for (const auto& n : inputs) cols.push_back(w.col(n));
    const int dt = w.col("DT");
    std::vector<const std::vector<double>*> keep;
    for (const auto& row : w.rows) {
        bool ok = !std::isnan(row[dt]);
        for (int c : cols) ok = ok && !std::isnan(row[c]);
        if (ok && !std::isnan(split)) ok = deeper ? row[0] >= split : row[0] < split;
        if (ok) keep.push_back(&row);
    }
    X.Resize(static_cast<unsigned>(keep.size()), static_cast<unsigned>(cols.size()));
    Y.Resize(static_cast<unsigned>(keep.size()), 1);
    for (std::size_t i = 0; i < keep.size(); ++i) {
        for (std::size_t k = 0; k < cols.size(); ++k)
            X[static_cast<unsigned>(i)][static_cast<unsigned>(k)] = (*keep[i])[cols[k]];
        Y[static_cast<unsigned>(i)][0] = (*keep[i])[dt];
    }
}

// The median depth of the rows with the target and every input.
double median_depth(const Well& w, const std::vector<std::string>& inputs) {
    std::vector<int> cols;
    for (const auto& n : inputs) cols.push_back(w.col(n));
    const int dt = w.col("DT");
    std::vector<double> d;
    for (const auto& row : w.rows) {
        bool ok = !std::isnan(row[dt]);
        for (int c : cols) ok = ok && !std::isnan(row[c]);
        if (ok) d.push_back(row[0]);
    }
    std::sort(d.begin(), d.end());
    return d[d.size() / 2];
}

double rms(const CMatrix& P, const CMatrix& E) {
    double sq = 0;
    for (unsigned i = 0; i < P.M(); ++i) sq += (P[i][0] - E[i][0]) * (P[i][0] - E[i][0]);
    return std::sqrt(sq / P.M());
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void run(const std::string& label, const std::string& in_text,
         const std::vector<std::string>& inputs, Owned& X, Owned& Y, Owned& T, Owned& E,
         unsigned threads, double split) {
    Tsl::model_options o;
    o.width.threads = threads;
    auto t0 = std::chrono::steady_clock::now();
    Tsl::model_search a;
    if (Tsl::choose_model(X, Y, o, a, nullptr) != 0) std::exit(1);
    Tsl::model_settings s;
    s.trend = a.trend;
    s.sigma = a.sigma;
    s.spread_scale = a.spread_scale;
    s.threads = threads;
    Owned P, S, C, F;
    if (Tsl::model_predict(X, Y, T, s, P, S, C, F, nullptr) != 0) std::exit(1);
    const double t_auto = seconds_since(t0);
    const double r_auto = rms(P, E);

    // Today's --sigma auto: the width search and the normalized GRNN.
    t0 = std::chrono::steady_clock::now();
    Tsl::width_options wo;
    wo.threads = threads;
    Tsl::width_search ws;
    if (Tsl::choose_width(X, Y, wo, ws, nullptr) != 0) std::exit(1);
    Owned P0, S0, C0;
    Tsl::CGRNN g;
    g.LinkData(X, Y, T);
    g.set_threads(threads);
    if (g.normalized_predict(P0, S0, C0, ws.sigma) != 0) std::exit(1);
    const double t_width = seconds_since(t0);

    // The GRNN alone on every test row: the constant trend where it has
    // no support (the plain GRNN gives no value there).
    s.trend = Tsl::kTrendNone;
    s.sigma = ws.sigma;
    Owned P1, S1, C1, F1;
    if (Tsl::model_predict(X, Y, T, s, P1, S1, C1, F1, nullptr) != 0) std::exit(1);
    std::printf("%s\t%s\t%u\t%u\t%.4f\t%s\t%.4g\t%.4f\t%.4g\t%.3f\t%.3f\t%.3f\t%.3f\t%.6g\n",
                label.c_str(), in_text.c_str(), X.M(), T.M(), r_auto,
                a.trend == Tsl::kTrendLinear ? "linear" : "none", a.sigma, rms(P1, E), ws.sigma,
                a.within1, a.within2, t_auto, t_width, split);
    std::fflush(stdout);
    (void)inputs;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tessel_model_wells WELL_DIR THREADS\n");
        return 2;
    }
    const std::string dir = argv[1];
    const unsigned threads = static_cast<unsigned>(std::atoi(argv[2]));
    const Well w4 = load(dir, "L07-04"), w5 = load(dir, "L07-05");
    const std::vector<std::vector<std::string>> sets = {{"GR", "RHOB", "NPHI"}, {"GR", "NPHI"}};
    for (const auto& in : sets) {
        std::string text;
        for (const auto& c : in) text += (text.empty() ? "" : "/") + c;
        {
            Owned X, Y, T, E;
            take(w4, in, kNoSplit, true, X, Y);
            take(w5, in, kNoSplit, true, T, E);
            run("L07-04 -> L07-05", text, in, X, Y, T, E, threads, kNoSplit);
        }
        {
            Owned X, Y, T, E;
            take(w5, in, kNoSplit, true, X, Y);
            take(w4, in, kNoSplit, true, T, E);
            run("L07-05 -> L07-04", text, in, X, Y, T, E, threads, kNoSplit);
        }
        for (const Well* w : {&w4, &w5}) {
            const double split = median_depth(*w, in);
            Owned X, Y, T, E;
            take(*w, in, split, true, X, Y);
            take(*w, in, split, false, T, E);
            run(std::string(w == &w4 ? "L07-04" : "L07-05") + " deeper -> shallower", text, in, X,
                Y, T, E, threads, split);
        }
    }
    return 0;
}
