// tessel predict end to end: figures, outputs, threads, Ctrl-C, memory,
// and the library's own prediction bit for bit.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <tessel/tessel.h>

#include "resources.h"
#include "run_tool.h"
#include "wellio.h"

using namespace tool_test;

// L07-04 -> L07-05, DT from GR, RHOB, NPHI: the figures of a working
// pipeline, the output well and the plot; the info/curves form of the same
// wells gives the same prediction.
TEST_F(ToolTest, PredictExampleWells) {
    const Result r = run_tool({"predict", "--train", kData + "/L07-04.las", "--test",
                               kData + "/L07-05.las", "--target", "DT", "--inputs", "GR,RHOB,NPHI",
                               "--sigma", "0.1", "--out", path("pred.las"), "--plot",
                               path("pred.svg")},
                              dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    // Figures a broken pipeline (unscaled inputs, shifted rows, wrong
    // target) lands far below; a plain GRNN reaches about 0.8.
    EXPECT_GT(figure(r.out, "correlation"), 0.7) << r.out;
    EXPECT_GT(figure(r.out, "accuracy"), 0.85) << r.out;
    EXPECT_LT(figure(r.out, "rms error"), 8.0) << r.out;
    EXPECT_GE(figure(r.out, "predicted"), 2124) << r.out;

    tessel_cli::LasFile out;
    std::string error;
    ASSERT_TRUE(tessel_cli::read_las(path("pred.las"), out, error)) << error;
    ASSERT_EQ(out.record_count(), 3820u);
    const int p = out.find_curve("DT_PRED");
    ASSERT_EQ(p, 6);
    EXPECT_EQ(out.curves[6].unit, "US/F");
    EXPECT_EQ(out.find_curve("DT_CLOSENESS"), 7);
    EXPECT_EQ(out.find_curve("DT_SUPPORT"), 8);
    std::size_t predicted = 0;
    for (double x : out.columns[6]) predicted += std::isnan(x) ? 0 : 1;
    EXPECT_EQ(static_cast<double>(predicted), figure(r.out, "predicted"));
    // A row with all three inputs present is predicted, one without is not.
    for (std::size_t i = 0; i < out.record_count(); ++i) {
        const bool complete = !std::isnan(out.columns[1][i]) && !std::isnan(out.columns[3][i]) &&
                              !std::isnan(out.columns[5][i]);
        if (!complete) {
            EXPECT_TRUE(std::isnan(out.columns[6][i])) << i;
        }
    }

    TOOL_TEST_NEEDS(kPython, "python3");
    const std::string texts = svg_texts(path("pred.svg"));
    for (const char* t : {"track-title:GR", "track-title:RHOB / NPHI", "track-title:DT",
                          "legend:DT measured", "legend:DT predicted"})
        EXPECT_NE(texts.find(t), std::string::npos) << t << "\n" << texts;
    EXPECT_EQ(texts.find("PARSE ERROR"), std::string::npos) << texts;
    EXPECT_NE(slurp(path("pred.svg")).find("DEPT (M)"), std::string::npos);

    // Same wells as info/curves pairs: same figures, output as a pair.
    const Result r2 = run_tool({"predict", "--train", kData + "/L07-04", "--test",
                                kData + "/L07-05", "--target", "DT", "--inputs", "GR,RHOB,NPHI",
                                "--sigma", "0.1", "--out", path("pred")},
                               dir_);
    ASSERT_EQ(r2.status, 0) << r2.err;
    EXPECT_EQ(figure(r2.out, "correlation"), figure(r.out, "correlation"));
    const std::string info = slurp(path("pred_info.txt"));
    EXPECT_EQ(info.rfind("3820 9 DEPT GR DT RHOB DRHO NPHI DT_PRED DT_CLOSENESS DT_SUPPORT", 0), 0u)
        << info;
    tessel_cli::LasFile pair;
    ASSERT_TRUE(tessel_cli::load_well(path("pred"), pair, error)) << error;
    ASSERT_EQ(pair.curves.size(), 9u);
    for (std::size_t i = 0; i < out.record_count(); ++i) {
        const double a = out.columns[6][i];
        const double b = pair.columns[6][i];
        ASSERT_EQ(std::isnan(a), std::isnan(b)) << i;
        if (!std::isnan(a)) {
            ASSERT_EQ(a, b) << i;
        }
    }
}

// Without the target in the test well the prediction still runs and says
// that no score is possible; default inputs are the shared curves.
TEST_F(ToolTest, PredictWithoutExpectedValuesAndDefaultInputs) {
    const Result r = run_tool({"predict", "--train", kData + "/las/odd_null.las", "--test",
                               kData + "/L07-05.las", "--target", "CALI", "--sigma", "0.5", "--raw",
                               "-q"},
                              dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("inputs       GR\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("accuracy     n/a"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

// The thread count changes nothing a user gets: printed figures, output
// files (LAS and info/curves) and plot are byte for byte those of one
// thread, for uneven slices, sample selection, raw units, and a well with
// fewer rows than threads; the library's messages still come once.
TEST_F(ToolTest, PredictThreadCountDoesNotChangeResults) {
    // Five complete rows of L07-05, then the GR of one of them removed: more
    // threads than rows, and a row that cannot be predicted.
    tessel_cli::LasFile full, tiny;
    std::string error;
    ASSERT_TRUE(tessel_cli::read_las(kData + "/L07-05.las", full, error)) << error;
    tiny = full;
    for (auto& c : tiny.columns) c.clear();
    const std::size_t gr = static_cast<std::size_t>(full.find_curve("GR"));
    for (std::size_t i = 0; i < full.record_count() && tiny.record_count() < 5; ++i) {
        bool complete = true;
        for (const char* c : {"GR", "RHOB", "NPHI", "DT"})
            complete = complete &&
                       !std::isnan(full.columns[static_cast<std::size_t>(full.find_curve(c))][i]);
        if (!complete) continue;
        for (std::size_t j = 0; j < full.columns.size(); ++j)
            tiny.columns[j].push_back(full.columns[j][i]);
    }
    tiny.columns[gr][2] = std::nan("");
    ASSERT_EQ(tiny.record_count(), 5u);
    std::ofstream(path("tiny.las"), std::ios::binary) << tessel_cli::format_las(tiny);

    const std::string train = kData + "/L07-04.las";
    const std::string test = kData + "/L07-05.las";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<const char*> threads;  // compared with --threads 1
        std::vector<const char*> files;    // outputs, under the test folder
    };
    const Case cases[] = {
        {"normalized, LAS and plot",
         {"--train", train, "--test", test, "--target", "DT", "--inputs", "GR,RHOB,NPHI", "--sigma",
          "0.1", "--out", path("p.las"), "--plot", path("p.svg")},
         {"4", "7"},
         {"p.las", "p.svg"}},
        {"selection, info/curves",
         {"--train", kData + "/L07-04", "--test", kData + "/L07-05", "--target", "DT", "--inputs",
          "GR,RHOB,NPHI", "--sigma", "0.05", "--threshold", "0.02", "--out", path("p")},
         {"3"},
         {"p_info.txt", "p_curves.txt"}},
        {"raw units",
         {"--train", train, "--test", test, "--target", "DT", "--inputs", "GR,RHOB,NPHI", "--sigma",
          "4", "--raw", "--out", path("p.las")},
         {"5"},
         {"p.las"}},
        {"fewer rows than threads",
         {"--train", train, "--test", path("tiny.las"), "--target", "DT", "--inputs",
          "GR,RHOB,NPHI", "--sigma", "0.1", "--out", path("p.las"), "--plot", path("p.svg")},
         {"2", "8", "300"},
         {"p.las", "p.svg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = [&](const char* threads) {
            std::vector<std::string> args = {"predict"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            args.push_back("--threads");
            args.push_back(threads);
            Result r = run_tool(args, dir_);
            std::vector<std::string> files;
            for (const char* f : c.files) {
                files.push_back(slurp(path(f)));
                std::remove(path(f).c_str());
            }
            return std::make_pair(r, files);
        };
        const auto one = run("1");
        ASSERT_EQ(one.first.status, 0) << one.first.err;
        ASSERT_NE(one.first.out.find("accuracy     0."), std::string::npos) << one.first.out;
        for (const std::string& f : one.second) ASSERT_FALSE(f.empty());
        for (const char* threads : c.threads) {
            SCOPED_TRACE(std::string("--threads ") + threads);
            const auto many = run(threads);
            ASSERT_EQ(many.first.status, 0) << many.first.err;
            EXPECT_EQ(many.first.out, one.first.out);
            for (std::size_t k = 0; k < c.files.size(); ++k)
                EXPECT_TRUE(many.second[k] == one.second[k]) << c.files[k] << " differs";
            for (const char* m : {"GRNN is running...", "GRNN: Calculating the accuracy..."})
                EXPECT_EQ(occurrences(many.first.err, m), 1u) << m << "\n" << many.first.err;
            EXPECT_EQ(occurrences(many.first.err, "GRNN: Normalizing data..."),
                      occurrences(one.first.err, "GRNN: Normalizing data..."));
            EXPECT_EQ(occurrences(many.first.err, "100%"), occurrences(one.first.err, "100%"));
        }
    }
}

// Ctrl-C during a long prediction, on one thread and on several: the
// library's cancellation message once, status 130, and neither the output
// nor a temporary in the folder.
TEST_F(ToolTest, InterruptCancelsWithoutOutput) {
    // Large synthetic wells, so the run lasts many seconds: 20000 x 20000 rows.
    std::ofstream(path("big.las"), std::ios::binary)
        << tessel_cli::format_las(synthetic_well(20000));

    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("--threads ") + threads);
        // Wait for the first progress line, so the signal lands inside the run.
        const Interrupted run = interrupt_when({"predict", "--train", path("big.las"), "--test",
                                                path("big.las"), "--target", "Y", "--sigma", "0.05",
                                                "--out", path("pred.las"), "--plot",
                                                path("pred.svg"), "--threads", threads},
                                               {"predict: ", "%"});
        const std::string& err = run.err;
        ASSERT_TRUE(run.seen) << err;
        EXPECT_EQ(run.status, 130) << err;
        EXPECT_NE(err.find("Canceled by user."), std::string::npos) << err;
        EXPECT_EQ(occurrences(err, "Cancel the GRNN."), 1u) << err;
        EXPECT_EQ(err.find("100%"), std::string::npos) << "the run finished before the signal";
        EXPECT_EQ(list_dir(dir_), std::vector<std::string>{"big.las"});
    }
}

// Threads share one training set, down to the library's compacted copy of
// the usable training rows: a run on many threads takes a few kB per
// thread beyond one thread's (its kernel scratch and the touched part of
// its stack), never a copy of the training rows per thread, which here
// would be 4.8 MB each (two inputs and the target of 200,000 rows).
TEST_F(ToolTest, PredictMemoryDoesNotMultiplyWithThreads) {
    if (kSanitized) GTEST_SKIP() << "peak memory means nothing under the sanitizer";
    const std::size_t rows = 200000;
    std::ofstream(path("train.las"), std::ios::binary)
        << tessel_cli::format_las(synthetic_well(rows));
    tessel_cli::LasFile test = synthetic_well(rows);
    for (auto& c : test.columns) c.resize(4096);
    std::ofstream(path("test.las"), std::ios::binary) << tessel_cli::format_las(test);
    auto peak = [&](const char* threads) {
        const Result r = run_tool({"predict", "-q", "--train", path("train.las"), "--test",
                                   path("test.las"), "--target", "Y", "--sigma", "0.1", "--threads",
                                   threads},
                                  dir_);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.peak_kb * 1024.0;
    };
    const double one = peak("1");
    const double many = peak("64");
    const double per_copy = static_cast<double>(rows) * 3 * sizeof(double);
    EXPECT_LE(many - one, per_copy / 2)
        << "one thread " << one / 1e6 << " MB, 64 threads " << many / 1e6 << " MB on "
        << tessel_cli::usable_cores() << " cores";
}

// A run that cannot fit in the memory left is refused before it allocates,
// with the figures, instead of failing (or being killed) half way.
TEST_F(ToolTest, PredictRefusesARunThatCannotFit) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer cannot start under an address-space cap";
    // 1,500,000 rows predicting themselves: 48 MB in each loaded well,
    // about 230 MB of matrices to predict, and an address space of 200 MB
    // that holds the program and both wells with about 90 MB to spare.
    std::ofstream(path("big.las"), std::ios::binary)
        << tessel_cli::format_las(synthetic_well(1500000));
    Limits limits;
    limits.address_space = rlim_t{200} << 20;
    limits.alarm_seconds = 60;
    const Result r = run_tool({"predict", "--train", path("big.las"), "--test", path("big.las"),
                               "--target", "Y", "--sigma", "0.1", "--threads", "1", "--out",
                               path("out.las")},
                              dir_, limits);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("tessel: predict needs about "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the address-space limit (ulimit -v) leaves about"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(list_dir(dir_), std::vector<std::string>{"big.las"});
}

// The memory estimate charges a run for its own sizes: under an address
// space of 1 GB, which the estimate then reads as the memory left, a small
// pair of real wells and a well of 99,998 inputs and three rows both run
// (a charge of whole 16,384-row chunks asked 20 GB for the wide one).
TEST_F(ToolTest, PredictFitsItsOwnSizesUnderACappedAddressSpace) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer cannot start under an address-space cap";
    const std::size_t curves = 100000;
    std::ofstream(path("wide.las"), std::ios::binary) << wide_las_text(curves);
    Limits limits;
    limits.address_space = rlim_t{1} << 30;
    limits.alarm_seconds = 60;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* predicted;
    };
    const Case cases[] = {
        {"small",
         {"predict", "-q", "--train", kData + "/L07-04.las", "--test", kData + "/L07-05.las",
          "--target", "DT", "--sigma", "0.1", "--threads", "4"},
         "predicted    2124 of 3820 samples"},
        {"wide",
         {"predict", "-q", "--train", path("wide.las"), "--test", path("wide.las"), "--target",
          "C99999", "--sigma", "1"},
         "predicted    3 of 3 samples"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = run_tool(c.args, dir_, limits);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(c.predicted), std::string::npos) << r.out.substr(0, 300);
    }
}

// A run that predicts nothing fails with the reason instead of printing
// the 0.90 that missing predictions score, and writes no output.
TEST_F(ToolTest, NothingPredictedIsAFailureWithItsReason) {
    // Training samples on a grid of A, test samples half way between them:
    // at sigma 1e-4 every weight underflows.
    auto grid = [](double offset, bool target_missing, bool input_missing) {
        tessel_cli::LasFile w = synthetic_well(101);
        for (std::size_t i = 0; i < 101; ++i) {
            w.columns[1][i] = input_missing ? std::nan("")
                                            : (static_cast<double>(i) + offset) / 100;
            w.columns[2][i] = 0.5;
            if (target_missing) w.columns[3][i] = std::nan("");
        }
        return w;
    };
    std::ofstream(path("train.las"), std::ios::binary)
        << tessel_cli::format_las(grid(0, false, false));
    std::ofstream(path("between.las"), std::ios::binary)
        << tessel_cli::format_las(grid(0.5, false, false));
    std::ofstream(path("no_target.las"), std::ios::binary)
        << tessel_cli::format_las(grid(0, true, false));
    std::ofstream(path("no_input.las"), std::ios::binary)
        << tessel_cli::format_las(grid(0, false, true));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* reason;
    };
    const Case cases[] = {
        {"no usable training sample",
         {"--train", path("no_target.las"), "--test", path("between.las"), "--sigma", "0.1"},
         "no usable training sample: none in "},
        {"no complete test sample",
         {"--train", path("train.las"), "--test", path("no_input.las"), "--sigma", "0.1"},
         "no test sample in "},
        {"every weight underflows",
         {"--train", path("train.las"), "--test", path("between.las"), "--sigma", "1e-4"},
         "every weight underflows at sigma 1e-04"},
        {"nothing within the threshold",
         {"--train", path("train.las"), "--test", path("between.las"), "--sigma", "0.1",
          "--threshold", "1e-9"},
         "no training sample lies within --threshold 1e-09"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"predict",  "-q",  "--target", "Y",
                                         "--inputs", "A,B", "--out",    path("out.las")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = run_tool(args, dir_);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find("predicted    0 of 101 samples\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(std::string("accuracy     n/a (") + c.reason), std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("accuracy     0"), std::string::npos) << r.out;
        EXPECT_EQ(r.err.rfind(std::string("tessel: nothing predicted: ") + c.reason, 0), 0u)
            << r.err;
        EXPECT_FALSE(std::ifstream(path("out.las")).good());
    }
    // Some predictions missing: the score says how many it counted as errors.
    const Result partial = run_tool({"predict", "-q", "--train", kData + "/L07-04.las", "--test",
                                     kData + "/L07-05.las", "--target", "DT", "--inputs",
                                     "GR,RHOB,NPHI", "--sigma", "0.1"},
                                    dir_);
    ASSERT_EQ(partial.status, 0) << partial.err;
    EXPECT_NE(partial.out.find("have no prediction, each scored as an error of 0.1)"),
              std::string::npos)
        << partial.out;
}

// Chunked and on several threads, the tool's prediction is bit for bit
// the library's own normalizing driver on the whole test well.
TEST_F(ToolTest, PredictionIsTheLibraryDriversBitForBit) {
    tessel_cli::LasFile train = synthetic_well(3000);
    tessel_cli::LasFile test = synthetic_well(40000);
    for (std::size_t i = 0; i < test.record_count(); ++i) {
        test.columns[1][i] = 1.1 * std::sin(static_cast<double>(i) * 0.0031 + 0.4);
        if (i % 97 == 0) test.columns[2][i] = std::nan("");
    }
    for (std::size_t i = 0; i < train.record_count(); i += 53) train.columns[3][i] = std::nan("");
    std::ofstream(path("train.las"), std::ios::binary) << tessel_cli::format_las(train);
    std::ofstream(path("test.las"), std::ios::binary) << tessel_cli::format_las(test);
    const Result r = run_tool({"predict", "-q", "--train", path("train.las"), "--test",
                               path("test.las"), "--target", "Y", "--sigma", "0.07", "--threads",
                               "6", "--out", path("out.las")},
                              dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    tessel_cli::LasFile out;
    std::string error;
    ASSERT_TRUE(tessel_cli::read_las(path("out.las"), out, error)) << error;

    using Ostrin::Algorithm::Math::CMatrix;
    auto matrix = [](const tessel_cli::LasFile& w, std::vector<std::size_t> cols) {
        CMatrix M;
        M.Resize(static_cast<unsigned>(w.record_count()), static_cast<unsigned>(cols.size()));
        for (unsigned i = 0; i < M.M(); ++i)
            for (unsigned j = 0; j < M.N(); ++j) M.element(i, j) = w.columns[cols[j]][i];
        return M;
    };
    // The driver on the usable training rows: theirs are the ranges the
    // tool scales by.
    const std::vector<double> y = train.columns[3];
    for (std::vector<double>& col : train.columns) {
        std::size_t o = 0;
        for (std::size_t i = 0; i < col.size(); ++i)
            if (!std::isnan(y[i])) col[o++] = col[i];
        col.resize(o);
    }
    CMatrix X = matrix(train, {1, 2}), Y = matrix(train, {3}), T = matrix(test, {1, 2});
    CMatrix P, S, C;
    ASSERT_EQ(Ostrin::Algorithm::Tessel::GRNN(X, Y, T, P, S, C, 0.07, nullptr), 0);
    const int p = out.find_curve("Y_PRED"), sc = out.find_curve("Y_CLOSENESS"),
              c = out.find_curve("Y_SUPPORT");
    ASSERT_GT(p, 0);
    std::size_t predicted = 0;
    for (unsigned i = 0; i < P.M(); ++i) {
        const double got[] = {out.columns[static_cast<std::size_t>(p)][i],
                              out.columns[static_cast<std::size_t>(sc)][i],
                              out.columns[static_cast<std::size_t>(c)][i]};
        const double want[] = {P.element(i, 0), S.element(i, 0), C.element(i, 0)};
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(std::isnan(got[k]), std::isnan(want[k])) << i << " " << k;
            if (!std::isnan(want[k])) {
                ASSERT_EQ(got[k], want[k]) << i << " " << k;
            }
        }
        predicted += std::isnan(want[0]) ? 0 : 1;
    }
    EXPECT_GT(predicted, 30000u);
    for (CMatrix* m : {&X, &Y, &T, &P, &S, &C}) m->zap();
}
