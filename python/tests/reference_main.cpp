// The C++ side of the Python module's agreement tests: the same
// computations on the real wells through the C++ API, printed exactly.
//
//   tessel_python_reference wells DATA_DIR
//       runs the cases below on DATA_DIR/L07-04 (training, base) and
//       DATA_DIR/L07-05 (test, probe) and prints one line per result:
//       "name rows cols v..." with every value in C's %a form, so the
//       Python side can compare bit for bit (counts and flags as numbers).
//   tessel_python_reference las FILE
//       reads FILE with the well component's LAS reader (the tool's) and
//       prints "columns records curves v..." (record by record, in %a) and
//       one "warning TEXT" line per warning; "error TEXT" when it fails.
//   tessel_python_reference bench X Y T ROWS COLS REPEATS
//       times REPEATS normalized GRNN predictions (sigma 0.25) on the raw
//       float64 files X (ROWS x COLS), Y (ROWS) and T (ROWS x COLS), and
//       prints the best time of one call in seconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <list>
#include <string>
#include <vector>

#include <tessel/tessel.h>
#include <tessel/well/las.h>

using namespace Ostrin::Algorithm;
using Math::CMatrix;

namespace {

void print(const char* name, const CMatrix& A) {
    std::printf("%s %u %u", name, A.M(), A.N());
    for (unsigned int i = 0; i < A.M(); ++i)
        for (unsigned int j = 0; j < A.N(); ++j) std::printf(" %a", A.element(i, j));
    std::printf("\n");
}

void print(const char* name, double v) { std::printf("%s 1 1 %a\n", name, v); }

void fail(const char* what, int code) {
    std::fprintf(stderr, "tessel_python_reference: %s: status %d\n", what, code);
    std::exit(1);
}

CMatrix columns(CMatrix& A, std::list<int> list) {
    CMatrix out;
    Math::select_columns(A, list, out);
    return out;
}

int wells(const std::string& dir) {
    Tessel::CWell train, test;
    train.set_folder(dir + "/");
    test.set_folder(dir + "/");
    train.load_curve("L07-04");
    test.load_curve("L07-05");
    if (train.GetErrorCode() != 0) fail("L07-04", train.GetErrorCode());
    if (test.GetErrorCode() != 0) fail("L07-05", test.GetErrorCode());
    print("train", train.curves);

    // DEPT GR DT RHOB DRHO NPHI: DT from GR, RHOB and NPHI.
    CMatrix X = columns(train.curves, {1, 3, 5});
    CMatrix Y = columns(train.curves, {2});
    CMatrix T = columns(test.curves, {1, 3, 5});
    CMatrix E = columns(test.curves, {2});
    CMatrix X4 = columns(train.curves, {1, 3, 4, 5});
    CMatrix T4 = columns(test.curves, {1, 3, 4, 5});
    CMatrix P, S, C, D, V, Dr, Di, A;
    double accuracy, spread, correlation;
    int st;

    st = Tessel::GRNN(X, Y, T, E, P, S, C, 0.1, accuracy, spread, correlation, nullptr);
    if (st != 0) fail("scored", st);
    print("scored.P", P), print("scored.S", S), print("scored.C", C);
    print("scored.accuracy", accuracy), print("scored.spread", spread);
    print("scored.correlation", correlation);

    st = Tessel::GRNN(X, Y, T, E, P, S, C, 0.1, 0.02, accuracy, spread, correlation, nullptr);
    if (st != 0) fail("selected", st);
    print("selected.P", P), print("selected.S", S), print("selected.C", C);
    print("selected.accuracy", accuracy), print("selected.spread", spread);
    print("selected.correlation", correlation);

    Tessel::CGRNN model;
    model.LinkData(X, Y, T);
    st = model.normalized_predict(P, S, C, 0.05);
    if (st != 0) fail("plain", st);
    print("plain.P", P), print("plain.S", S), print("plain.C", C);

    // On the raw values, scored the way the complete run scores.
    st = model.predict(P, S, C, 10.0);
    if (st != 0) fail("raw", st);
    Math::abs_corrcoef(P, E, correlation);
    Tessel::normalized_accuracy(P, E, accuracy, spread);
    print("raw.P", P), print("raw.S", S), print("raw.C", C);
    print("raw.accuracy", accuracy), print("raw.spread", spread);
    print("raw.correlation", correlation);

    // The width search on a coarser grid than the default, to keep the
    // Python tests quick; every field, and the curve as rows (sigma, rms,
    // coverage) in the order tried.
    Tessel::width_options wo;
    wo.folds = 4;
    wo.grid = 8;
    wo.refine = 4;
    Tessel::width_search ws;
    st = Tessel::choose_width(X, Y, wo, ws, nullptr);
    if (st != 0) fail("width", st);
    print("width.sigma", ws.sigma), print("width.rms", ws.rms);
    print("width.coverage", ws.coverage), print("width.rows", ws.rows);
    print("width.at_edge", ws.at_edge ? 1.0 : 0.0);
    A.Resize(static_cast<unsigned int>(ws.tried.size()), 3);
    for (unsigned int i = 0; i < A.M(); ++i) {
        A.element(i, 0) = ws.tried[i].sigma;
        A.element(i, 1) = ws.tried[i].rms;
        A.element(i, 2) = ws.tried[i].coverage;
    }
    print("width.curve", A);

    st = Tessel::pca_normalized_density(X, T, D, 0.1, nullptr);
    if (st != 0) fail("density3", st);
    print("density3", D);
    st = Tessel::pca_normalized_density(X4, T4, D, 0.1, nullptr);
    if (st != 0) fail("density4", st);
    print("density4", D);
    st = Tessel::density(X, T, D, 5.0, nullptr);
    if (st != 0) fail("density_raw", st);
    print("density_raw", D);

    st = Math::pca(X4, P, V, D, nullptr);
    if (st != 0) fail("pca", st);
    print("pca.T", P), print("pca.V", V), print("pca.D", D);

    // A symmetric and a general matrix, printed so the Python side
    // decomposes exactly the same numbers.
    Math::cov(X4, A);
    print("eig_sym.A", A);
    st = Math::eig(A, V, Dr, Di, nullptr);
    if (st != 0) fail("eig_sym", st);
    print("eig_sym.V", V), print("eig_sym.Dr", Dr), print("eig_sym.Di", Di);
    A.Resize(4, 4);
    for (unsigned int i = 0; i < 4; ++i)
        for (unsigned int j = 0; j < 4; ++j) A.element(i, j) = X4.element(2000 + 7 * i + j, j);
    print("eig_gen.A", A);
    st = Math::eig(A, V, Dr, Di, nullptr);
    if (st != 0) fail("eig_gen", st);
    print("eig_gen.V", V), print("eig_gen.Dr", Dr), print("eig_gen.Di", Di);

    for (CMatrix* M : {&X, &Y, &T, &E, &X4, &T4, &P, &S, &C, &D, &V, &Dr, &Di, &A}) M->zap();
    train.zap();
    test.zap();
    return 0;
}

std::vector<double> read_raw(const char* path, size_t count) {
    std::vector<double> v(count);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(v.data()),
            static_cast<std::streamsize>(count * sizeof(double)));
    if (!in) fail(path, 1011);
    return v;
}

int bench(char** argv) {
    const unsigned int m = static_cast<unsigned int>(std::atol(argv[5]));
    const unsigned int n = static_cast<unsigned int>(std::atol(argv[6]));
    const int repeats = std::atoi(argv[7]);
    const std::vector<double> x = read_raw(argv[2], size_t{m} * n);
    const std::vector<double> y = read_raw(argv[3], m);
    const std::vector<double> t = read_raw(argv[4], size_t{m} * n);
    CMatrix X(x.data(), m, n), Y(y.data(), m, 1), T(t.data(), m, n), P, S, C;
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        Tessel::CGRNN model;
        model.LinkData(X, Y, T);
        const int st = model.normalized_predict(P, S, C, 0.25);
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (st != 0) fail("bench", st);
        if (s < best) best = s;
    }
    std::printf("%.9f\n", best);
    for (CMatrix* M : {&X, &Y, &T, &P, &S, &C}) M->zap();
    return 0;
}

int las(const char* path) {
    tessel::well::LasFile w;
    std::string error;
    if (!tessel::well::read_las(path, w, error)) {
        std::printf("error %s\n", error.c_str());
        return 0;
    }
    std::printf("columns %zu %zu", w.record_count(), w.columns.size());
    for (std::size_t i = 0; i < w.record_count(); ++i)
        for (const std::vector<double>& col : w.columns) std::printf(" %a", col[i]);
    std::printf("\n");
    for (const std::string& text : w.warnings) std::printf("warning %s\n", text.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "wells") return wells(argv[2]);
    if (argc == 8 && std::string(argv[1]) == "bench") return bench(argv);
    if (argc == 3 && std::string(argv[1]) == "las") return las(argv[2]);
    std::fprintf(stderr, "usage: tessel_python_reference wells DATA_DIR\n"
                         "       tessel_python_reference las FILE\n"
                         "       tessel_python_reference bench X Y T ROWS COLS REPEATS\n");
    return 2;
}
