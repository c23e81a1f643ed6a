// The built tessel binary, run as a user runs it.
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
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <tessel/tessel.h>

#include "well_names.h"
#include "resources.h"
#include "run_tool.h"
#include "wellio.h"

namespace {

using namespace tool_test;

std::size_t line_count(const std::string& s) {
    std::size_t n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

std::size_t occurrences(const std::string& s, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

// The number after `key` on its line of the tool's figures, or NaN.
double figure(const std::string& out, const std::string& key) {
    const std::size_t p = out.find("\n" + key);
    const std::size_t q = p == std::string::npos ? out.rfind(key, 0) : p + 1;
    if (q == std::string::npos) return std::nan("");
    const char* b = out.c_str() + q + key.size();
    char* e = nullptr;
    const double x = std::strtod(b, &e);
    return e == b ? std::nan("") : x;
}

// A smooth synthetic well of n rows: DEPT, inputs A and B, target Y.
tessel_cli::LasFile synthetic_well(std::size_t n) {
    tessel_cli::LasFile w;
    w.well.push_back({"WELL", "", "SYNTH", ""});
    w.curves = {{"DEPT", "M", "", ""}, {"A", "", "", ""}, {"B", "", "", ""}, {"Y", "", "", ""}};
    w.columns.assign(4, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i);
        w.columns[0][i] = 1000 + 0.1 * t;
        w.columns[1][i] = std::sin(t * 0.01);
        w.columns[2][i] = std::cos(t * 0.013);
        w.columns[3][i] = std::sin(t * 0.007) + 0.5 * std::cos(t * 0.02);
    }
    return w;
}

class ToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "tessel-tool-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        ASSERT_NE(::mkdtemp(buf.data()), nullptr);
        dir_ = buf.data();
    }
    void TearDown() override {
        for (const std::string& f : list_dir(dir_)) std::remove((dir_ + "/" + f).c_str());
        ::rmdir(dir_.c_str());
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // Parses the SVG with Python's XML parser and returns the track titles
    // and legend texts, one per line; "PARSE ERROR" when it is not XML.
    std::string svg_texts(const std::string& svg) {
        const std::string script = path("check_svg.py");
        std::ofstream(script) << "import sys, xml.etree.ElementTree as ET\n"
                                 "ns = '{http://www.w3.org/2000/svg}'\n"
                                 "try:\n"
                                 "    root = ET.parse(sys.argv[1]).getroot()\n"
                                 "except ET.ParseError as e:\n"
                                 "    print('PARSE ERROR', e); sys.exit(0)\n"
                                 "assert root.tag == ns + 'svg'\n"
                                 "for t in root.iter(ns + 'text'):\n"
                                 "    if t.get('class') in ('track-title', 'legend'):\n"
                                 "        print(t.get('class') + ':' + (t.text or ''))\n"
                                 "print('polylines:%d' % len(list(root.iter(ns + 'polyline'))))\n";
        const Result r = run_program({kPython, script, svg}, dir_);
        std::remove(script.c_str());
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    std::string dir_;
};

// Every subcommand answers --help with its own options and exit status 0.
TEST_F(ToolTest, HelpOnEverySubcommand) {
    struct Case {
        std::vector<std::string> args;
        std::vector<const char*> expected;
    };
    const Case cases[] = {
        {{"--help"}, {"predict", "density", "info", "convert"}},
        {{"predict", "--help"},
         {"--train", "--test", "--target", "--inputs", "--sigma", "--threshold", "--raw",
          "--normalized", "--out", "--plot", "--threads", "--train-depth", "--test-depth",
          "--plot-depth", "--force"}},
        {{"density", "--help"},
         {"--base", "--probe", "--sigma", "--low", "--out", "--plot", "--base-depth",
          "--probe-depth", "--plot-depth", "--force"}},
        {{"info", "--help"}, {"well", "info/curves"}},
        {{"convert", "--help"}, {"in", "out", "LAS"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        const Result r = run_tool(c.args, dir_);
        EXPECT_EQ(r.status, 0) << r.err;
        for (const char* e : c.expected) EXPECT_NE(r.out.find(e), std::string::npos) << e;
    }
}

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

// LAS -> info/curves -> LAS through the binary keeps every value and NULL.
TEST_F(ToolTest, ConvertRoundTrip) {
    for (const char* file : {"L07-04.las", "las/wrapped.las"}) {
        SCOPED_TRACE(file);
        const Result a = run_tool({"convert", kData + "/" + file, path("w")}, dir_);
        ASSERT_EQ(a.status, 0) << a.err;
        const Result b = run_tool({"convert", path("w"), path("back.las")}, dir_);
        ASSERT_EQ(b.status, 0) << b.err;
        tessel_cli::LasFile orig, back;
        std::string error;
        ASSERT_TRUE(tessel_cli::read_las(kData + "/" + file, orig, error)) << error;
        ASSERT_TRUE(tessel_cli::read_las(path("back.las"), back, error)) << error;
        ASSERT_EQ(back.curves.size(), orig.curves.size());
        ASSERT_EQ(back.record_count(), orig.record_count());
        for (std::size_t j = 0; j < orig.curves.size(); ++j) {
            EXPECT_EQ(back.curves[j].mnemonic, orig.curves[j].mnemonic);
            for (std::size_t i = 0; i < orig.record_count(); ++i) {
                const double x = orig.columns[j][i];
                const double y = back.columns[j][i];
                ASSERT_EQ(std::isnan(x), std::isnan(y)) << j << "," << i;
                if (!std::isnan(x)) {
                    ASSERT_EQ(x, y) << j << "," << i;
                }
            }
        }
    }
}

// info shows the counts, the depth direction, missing shares and ranges.
TEST_F(ToolTest, InfoOnRealWell) {
    const Result r = run_tool({"info", kData + "/L07-04.las"}, dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* t : {"samples   5821", "decreasing", "4182 to 3600.0003 M", "RHOB", "G/C3",
                          "12.9%", "143.178894"})
        EXPECT_NE(r.out.find(t), std::string::npos) << t << "\n" << r.out;
}

// Bad arguments and missing inputs: one clear line, a nonzero status, no
// output file and no temporary left behind.
TEST_F(ToolTest, BadArgumentsGiveOneLine) {
    const std::string train = kData + "/L07-04.las";
    const std::string test = kData + "/L07-05.las";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* fragment;
    };
    const Case cases[] = {
        {"unknown target",
         {"predict", "--train", train, "--test", test, "--target", "SP", "--sigma", "0.1"},
         2,
         "unknown curve 'SP'"},
        {"unknown input",
         {"predict", "--train", train, "--test", test, "--target", "DT", "--inputs", "GR,FOO",
          "--sigma", "0.1"},
         2,
         "unknown curve 'FOO'"},
        {"target as input",
         {"predict", "--train", train, "--test", test, "--target", "DT", "--inputs", "GR,DT",
          "--sigma", "0.1"},
         2,
         "cannot also be an input"},
        {"zero sigma",
         {"predict", "--train", train, "--test", test, "--target", "DT", "--sigma", "0"},
         2,
         "--sigma must be"},
        {"negative sigma",
         {"density", "--base", train, "--probe", test, "--sigma", "-1"},
         2,
         "--sigma must be"},
        {"missing LAS file",
         {"predict", "--train", kData + "/nope.las", "--test", test, "--target", "DT", "--sigma",
          "0.1"},
         1,
         "nope.las: cannot open"},
        {"missing info file",
         {"predict", "--train", kData + "/nope", "--test", test, "--target", "DT", "--sigma",
          "0.1"},
         1,
         "nope_info.txt: cannot open the info file; CMatrix::LoadFromTextFile: File cannot open. (status 1011)"},
        {"missing sigma",
         {"predict", "--train", train, "--test", test, "--target", "DT"},
         2,
         "--sigma"},
        {"zero threads",
         {"predict", "--train", train, "--test", test, "--target", "DT", "--sigma", "0.1",
          "--threads", "0"},
         2,
         "--threads must be at least 1, got 0"},
        {"raw and normalized",
         {"predict", "--train", train, "--test", test, "--target", "DT", "--sigma", "1", "--raw",
          "--normalized"},
         2,
         "excludes"},
        {"no subcommand", {}, 2, "subcommand"},
        {"empty input name",
         {"predict", "--train", train, "--test", test, "--target", "DT", "--inputs", "GR,,NPHI",
          "--sigma", "0.1"},
         2,
         "--inputs 'GR,,NPHI' holds an empty curve name"},
        {"empty inputs",
         {"density", "--base", train, "--probe", test, "--inputs", "", "--sigma", "0.1"},
         2,
         "holds an empty curve name"},
        {"repeated input",
         {"predict", "--train", train, "--test", test, "--target", "DT", "--inputs", "GR,RHOB,gr",
          "--sigma", "0.1"},
         2,
         "--inputs 'GR,RHOB,gr' names gr twice"},
        {"sigma underflows",
         {"predict", "--train", train, "--test", test, "--target", "DT", "--sigma", "1e-160"},
         2,
         "the smallest usable value is 1.05476866148"},
        {"sigma underflows in density",
         {"density", "--base", train, "--probe", test, "--sigma", "1e-155"},
         2,
         "--sigma 1e-155 is too small"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back("--out");
        args.push_back(path("out.las"));
        if (c.args.empty() || c.args[0] == "info") args.resize(c.args.size());
        const Result r = run_tool(args, dir_);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(line_count(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("tessel: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
        EXPECT_TRUE(list_dir(dir_).empty());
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
        int err_pipe[2];
        ASSERT_EQ(::pipe(err_pipe), 0);
        const int out_fd = ::open("/dev/null", O_WRONLY);
        const pid_t pid = spawn({kTool, "predict", "--train", path("big.las"), "--test",
                                 path("big.las"), "--target", "Y", "--sigma", "0.05", "--out",
                                 path("pred.las"), "--plot", path("pred.svg"), "--threads",
                                 threads},
                                out_fd, err_pipe[1]);
        ::close(out_fd);
        ::close(err_pipe[1]);

        // Wait for the first progress line, so the signal lands inside the run.
        std::string err;
        bool started = false;
        for (int waited = 0; waited < 120000 && !started;) {
            pollfd pfd{err_pipe[0], POLLIN, 0};
            if (::poll(&pfd, 1, 100) <= 0) {
                waited += 100;
                continue;
            }
            char buf[512];
            const ssize_t k = ::read(err_pipe[0], buf, sizeof buf);
            if (k <= 0) break;
            err.append(buf, static_cast<std::size_t>(k));
            started = err.find("predict: ") != std::string::npos &&
                      err.find("%") != std::string::npos;
        }
        ASSERT_TRUE(started) << err;
        ASSERT_EQ(::kill(pid, SIGINT), 0);
        char buf[512];
        ssize_t k;
        while ((k = ::read(err_pipe[0], buf, sizeof buf)) > 0)
            err.append(buf, static_cast<std::size_t>(k));
        ::close(err_pipe[0]);
        int ws = 0;
        ::waitpid(pid, &ws, 0);
        EXPECT_EQ(decode(ws), 130) << err;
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

// Data that read but look wrong are named on standard error, and the run
// goes on: units that differ between the wells, a LAS cut short, a curve
// named twice, an info/curves pair with fewer lines than it declares. A LAS
// without a NULL line keeps every number through info and convert.
TEST_F(ToolTest, DataChecksWarnAndTheRunGoesOn) {
    tessel_cli::LasFile a = synthetic_well(200);
    a.curves[1].unit = "G/C3";
    tessel_cli::LasFile b = a;
    b.curves[1].unit = "K/M3";
    b.curves[3].unit = "US/F";
    a.curves[3].unit = "us/f";  // the same unit in another case
    std::ofstream(path("a.las"), std::ios::binary) << tessel_cli::format_las(a);
    std::ofstream(path("b.las"), std::ios::binary) << tessel_cli::format_las(b);
    const Result units = run_tool({"predict", "-q", "--train", path("a.las"), "--test",
                                   path("b.las"), "--target", "Y", "--sigma", "0.1"},
                                  dir_);
    EXPECT_EQ(units.status, 0) << units.err;
    EXPECT_EQ(units.err, "tessel: warning: A is in G/C3 in " + path("a.las") + " but in K/M3 in " +
                             path("b.las") + "; the values are compared as they are\n");
    const Result dens = run_tool(
        {"density", "-q", "--base", path("a.las"), "--probe", path("b.las"), "--sigma", "0.1"},
        dir_);
    EXPECT_EQ(dens.status, 0) << dens.err;
    EXPECT_NE(dens.err.find("warning: A is in G/C3"), std::string::npos) << dens.err;

    // Cut short: the last 20 records and the final line end gone.
    const std::string text = tessel_cli::format_las(a);
    std::size_t cut = text.size() - 2;
    for (int k = 0; k < 20; ++k) cut = text.rfind("\r\n", cut - 1);
    std::ofstream(path("cut.las"), std::ios::binary) << text.substr(0, cut);
    std::string dup = text;
    dup.replace(dup.find("B."), 2, "A.");
    std::ofstream(path("dup.las"), std::ios::binary) << dup;
    const std::string short_pair = path("short");
    std::ofstream(short_pair + "_info.txt", std::ios::binary) << "5 2 DEPT GR\r\n";
    std::ofstream(short_pair + "_curves.txt", std::ios::binary) << "1\t2\r\n2\t3\r\n3\t4\r\n";
    struct Case {
        const char* name;
        std::string well;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"cut short",
         path("cut.las"),
         {"cut.las: the last line has no line end",
          "cut.las: the data end at DEPT 1017.9, short of STOP 1019.9"}},
        {"curve named twice",
         path("dup.las"),
         {"dup.las: curve A appears twice (columns 2 and 3)"}},
        {"short curves file",
         short_pair,
         {"short_curves.txt: 3 lines where " + short_pair +
          "_info.txt declares 5 samples; the last 2 samples are missing"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = run_tool({"info", c.well}, dir_);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(line_count(r.err), c.warnings.size()) << r.err;
        for (const std::string& w : c.warnings)
            EXPECT_NE(r.err.find(w), std::string::npos) << w << "\n" << r.err;
    }

    // No NULL line: -999.25 is a value; info says so and convert keeps it.
    std::ofstream(path("nonull.las"), std::ios::binary)
        << "~V\nVERS. 2.0 :\n~C\nDEPT.M :\nX. :\n~A\n1 -999.25\n2 3\n";
    const Result info = run_tool({"info", path("nonull.las")}, dir_);
    EXPECT_NE(info.out.find("null      none\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("-999.25"), std::string::npos) << info.out;
    ASSERT_EQ(run_tool({"convert", path("nonull.las"), path("back.las")}, dir_).status, 0);
    const Result back = run_tool({"info", path("back.las")}, dir_);
    EXPECT_NE(back.out.find("null      -9999.25\n"), std::string::npos) << back.out;
    EXPECT_NE(back.out.find("2     0.0%        -999.25"), std::string::npos) << back.out;
}

// Where outputs go: through a symbolic link to its target, keeping an
// existing file's mode; into a FIFO or a device without replacing it; "-"
// is standard output (the figures then go to standard error).
TEST_F(ToolTest, OutputsLandWhereTheyPoint) {
    const std::string well = kData + "/las/odd_null.las";
    std::ofstream(path("real.las")) << "old\n";
    ASSERT_EQ(::chmod(path("real.las").c_str(), 0640), 0);
    ASSERT_EQ(::symlink("real.las", path("link.las").c_str()), 0);
    ASSERT_EQ(run_tool({"convert", well, path("link.las")}, dir_).status, 0);
    struct stat st;
    ASSERT_EQ(::lstat(path("link.las").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(path("real.las").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    tessel_cli::LasFile back;
    std::string error;
    EXPECT_TRUE(tessel_cli::read_las(path("real.las"), back, error)) << error;
    EXPECT_EQ(back.record_count(), 6u);

    // A FIFO with a reader waiting: written into, still a FIFO after.
    ASSERT_EQ(::mkfifo(path("pipe.las").c_str(), 0600), 0);
    const int reader = ::open(path("pipe.las").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(run_tool({"convert", well, path("pipe.las")}, dir_).status, 0);
    std::string got;
    char buf[4096];
    ssize_t k;
    while ((k = ::read(reader, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(k));
    ::close(reader);
    EXPECT_EQ(got.rfind("~Version", 0), 0u) << got;
    ASSERT_EQ(::lstat(path("pipe.las").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // A device, as a plot and through a link named as a LAS well.
    ASSERT_EQ(::symlink("/dev/null", path("null.las").c_str()), 0);
    const Result null_dev = run_tool({"convert", well, path("null.las")}, dir_);
    EXPECT_EQ(null_dev.status, 0) << null_dev.err;
    const Result null_plot = run_tool({"predict", "-q", "--train", kData + "/L07-04.las", "--test",
                                       kData + "/L07-05.las", "--target", "DT", "--sigma", "0.1",
                                       "--plot", "/dev/null"},
                                      dir_);
    EXPECT_EQ(null_plot.status, 0) << null_plot.err;
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    std::remove(path("null.las").c_str());

    const Result las = run_tool({"convert", well, "-"}, dir_);
    EXPECT_EQ(las.status, 0) << las.err;
    EXPECT_EQ(las.out.rfind("~Version", 0), 0u) << las.out;
    EXPECT_NE(las.err.find(" -> -: 6 samples"), std::string::npos) << las.err;
    const Result svg = run_tool({"predict", "-q", "--train", kData + "/L07-04.las", "--test",
                                 kData + "/L07-05.las", "--target", "DT", "--inputs",
                                 "GR,RHOB,NPHI", "--sigma", "0.1", "--plot", "-"},
                                dir_);
    EXPECT_EQ(svg.status, 0) << svg.err;
    EXPECT_EQ(svg.out.rfind("<?xml", 0), 0u) << svg.out.substr(0, 200);
    EXPECT_NE(svg.err.find("accuracy     0."), std::string::npos) << svg.err;
    for (const char* f : {"pipe.las", "link.las", "real.las"}) std::remove(path(f).c_str());
    EXPECT_TRUE(list_dir(dir_).empty());
}

// Outputs that would destroy something are refused before any work:
// --out equal to --plot, an output that is an input (unless --force), a
// well prefix without a name; a failed write to standard output fails.
TEST_F(ToolTest, UnsafeOutputsAreRefused) {
    std::ofstream(path("w.las"), std::ios::binary) << slurp(kData + "/las/odd_null.las");
    const std::string original = slurp(path("w.las"));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* fragment;
    };
    const std::string train = kData + "/L07-04.las";
    const Case cases[] = {
        {"out is the plot",
         {"predict", "--train", train, "--test", path("w.las"), "--target", "DT", "--sigma", "0.1",
          "--out", path("o.las"), "--plot", dir_ + "/./o.las"},
         "are one file"},
        {"out is the test well",
         {"predict", "--train", train, "--test", path("w.las"), "--target", "DT", "--sigma", "0.1",
          "--out", path("w.las")},
         "w.las is also an input"},
        {"plot is the base well",
         {"density", "--base", path("w.las"), "--probe", train, "--sigma", "0.1", "--plot",
          path("w.las")},
         "w.las is also an input"},
        {"convert onto itself",
         {"convert", path("w.las"),
          dir_ + "/../" + dir_.substr(dir_.find_last_of('/') + 1) + "/w.las"},
         "is also an input"},
        {"no well name",
         {"convert", path("w.las"), path("")},
         "an output well needs a name after the folder"},
        {"both on standard output",
         {"predict", "--train", train, "--test", path("w.las"), "--target", "DT", "--sigma", "0.1",
          "--out", "-", "--plot", "-"},
         "are one file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = run_tool(c.args, dir_);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
        EXPECT_EQ(line_count(r.err), 1u) << r.err;
        EXPECT_EQ(list_dir(dir_), std::vector<std::string>{"w.las"});
        EXPECT_EQ(slurp(path("w.las")), original);
    }
    const Result forced = run_tool({"convert", "--force", path("w.las"), path("w.las")}, dir_);
    EXPECT_EQ(forced.status, 0) << forced.err;
    tessel_cli::LasFile back;
    std::string error;
    EXPECT_TRUE(tessel_cli::read_las(path("w.las"), back, error)) << error;
    EXPECT_EQ(back.record_count(), 6u);

    const int full = ::open("/dev/full", O_WRONLY);
    if (full < 0) GTEST_SKIP() << "no /dev/full here";
    const int err_fd = ::open(path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = spawn({kTool, "info", path("w.las")}, full, err_fd);
    ::close(full);
    ::close(err_fd);
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    EXPECT_EQ(decode(ws), 1);
    EXPECT_NE(slurp(path("err")).find("tessel: standard output: write failed"), std::string::npos)
        << slurp(path("err"));
}

// A signal that lands while an output is being written leaves neither the
// output nor its temporary: Ctrl-C (cancelled, status 130), SIGTERM and
// SIGHUP (the process ends by the signal), in convert as elsewhere.
TEST_F(ToolTest, SignalsDuringTheWriteLeaveNoTemporary) {
    // Large enough that writing it takes a while.
    std::ofstream(path("big.las"), std::ios::binary)
        << tessel_cli::format_las(synthetic_well(1500000));
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(std::string("signal ") + std::to_string(sig));
        const int null_fd = ::open("/dev/null", O_WRONLY);
        const pid_t pid = spawn({kTool, "convert", path("big.las"), path("out.las")}, null_fd,
                                null_fd);
        ::close(null_fd);
        // Wait for the temporary to appear, then signal at once.
        bool seen = false;
        for (int waited = 0; waited < 60000 && !seen; ++waited) {
            for (const std::string& f : list_dir(dir_))
                seen = seen || f.rfind("out.las.tmp-", 0) == 0;
            if (!seen) ::usleep(1000);
        }
        ASSERT_TRUE(seen) << "no temporary appeared";
        ASSERT_EQ(::kill(pid, sig), 0);
        int ws = 0;
        ::waitpid(pid, &ws, 0);
        EXPECT_EQ(decode(ws), sig == SIGINT ? 130 : 128 + sig);
        EXPECT_EQ(list_dir(dir_), std::vector<std::string>{"big.las"});
        std::remove(path("out.las").c_str());
    }
}

// Depth intervals: training on the deep half of a well and testing on its
// shallow half is one command; the output holds the test interval, the
// plot shows its window, and density takes the same intervals.
TEST_F(ToolTest, DepthIntervalsSelectTheSamples) {
    const std::string well = kData + "/L07-04.las";  // DEPT 4182 down to 3600.0003
    const Result r = run_tool({"predict",       "-q",
                               "--train",       well,
                               "--test",        well,
                               "--target",      "DT",
                               "--inputs",      "GR,RHOB,NPHI",
                               "--sigma",       "0.1",
                               "--train-depth", "3891:",
                               "--test-depth",  ":3891",
                               "--plot-depth",  "3700:3800",
                               "--out",         path("half.las"),
                               "--plot",        path("half.svg")},
                              dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    tessel_cli::LasFile full, half;
    std::string error;
    ASSERT_TRUE(tessel_cli::read_las(well, full, error)) << error;
    ASSERT_TRUE(tessel_cli::read_las(path("half.las"), half, error)) << error;
    std::size_t deep = 0, shallow = 0;
    for (double d : full.columns[0]) (d >= 3891 ? deep : shallow) += 1;
    EXPECT_NE(r.out.find("train        " + well + ": " + std::to_string(deep) +
                         " samples in DEPT 3891:\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("test         " + well + ": " + std::to_string(shallow) +
                         " samples in DEPT :3891\n"),
              std::string::npos)
        << r.out;
    ASSERT_EQ(half.record_count(), shallow);
    for (double d : half.columns[0]) EXPECT_LE(d, 3891.0);
    // The shallow rows of the well, in order, with their values.
    std::size_t k = 0;
    for (std::size_t i = 0; i < full.record_count(); ++i) {
        if (full.columns[0][i] >= 3891) continue;
        ASSERT_EQ(half.columns[0][k], full.columns[0][i]);
        const double a = half.columns[1][k], b = full.columns[1][i];
        ASSERT_TRUE((std::isnan(a) && std::isnan(b)) || a == b) << i;
        ++k;
    }
    // The depth labels of the plot lie in its window.
    const std::string script = path("labels.py");
    std::ofstream(script) << "import sys, xml.etree.ElementTree as ET\n"
                             "ns = '{http://www.w3.org/2000/svg}'\n"
                             "root = ET.parse(sys.argv[1]).getroot()\n"
                             "for g in root.iter(ns + 'g'):\n"
                             "    if g.get('class') == 'depth-axis':\n"
                             "        for t in g.iter(ns + 'text'):\n"
                             "            if t.get('text-anchor') == 'end': print(t.text)\n";
    const Result labels = run_program({kPython, script, path("half.svg")}, dir_);
    ASSERT_EQ(labels.status, 0) << labels.err;
    std::istringstream in(labels.out);
    std::size_t count = 0;
    for (double d; in >> d; ++count) {
        EXPECT_GE(d, 3700.0);
        EXPECT_LE(d, 3800.0);
    }
    EXPECT_GE(count, 3u) << labels.out;

    const Result dens = run_tool({"density", "-q", "--base", well, "--probe", kData + "/L07-05.las",
                                  "--base-depth", ":3891", "--probe-depth", "3600:3700", "--sigma",
                                  "0.1", "--out", path("d.las")},
                                 dir_);
    ASSERT_EQ(dens.status, 0) << dens.err;
    EXPECT_NE(dens.out.find("samples in DEPT :3891\n"), std::string::npos) << dens.out;
    tessel_cli::LasFile d;
    ASSERT_TRUE(tessel_cli::read_las(path("d.las"), d, error)) << error;
    ASSERT_GT(d.record_count(), 0u);
    for (double x : d.columns[0]) {
        EXPECT_GE(x, 3600.0);
        EXPECT_LE(x, 3700.0);
    }

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* fragment;
    };
    const Case cases[] = {
        {"not TOP:BASE", {"--train-depth", "3600"}, 2, "--train-depth '3600' is not TOP:BASE"},
        {"not a number", {"--test-depth", "top:3700"}, 2, "TOP and BASE must be numbers"},
        {"upside down", {"--test-depth", "3800:3700"}, 2, "TOP lies below BASE"},
        {"outside the well",
         {"--train-depth", "5000:"},
         1,
         "lies in --train-depth 5000: (its DEPT runs 3600.0003 to 4182 M)"},
        {"plot window outside the test interval",
         {"--test-depth", ":3700", "--plot-depth", "4000:", "--plot", path("p.svg")},
         1,
         "to plot lies in --plot-depth 4000:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"predict", "-q",       "--train", well,      "--test",
                                         well,      "--target", "DT",      "--sigma", "0.1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result e = run_tool(args, dir_);
        EXPECT_EQ(e.status, c.status) << e.err;
        EXPECT_NE(e.err.find(c.fragment), std::string::npos) << e.err;
    }
}

// Large files: a LAS is read in one pass without holding its text (the
// peak stays below the file's size), Ctrl-C stops the read within a moment,
// a well of 100,000 curves is handled in a blink, and an info file that
// declares more samples than its curves file can hold is refused before the
// loader allocates them.
TEST_F(ToolTest, LargeFilesAreReadInOnePass) {
    // 1,500,000 records of 4 values written 14 characters wide and more:
    // the file is about 110 MB, its values 48 MB.
    std::ofstream(path("big.las"), std::ios::binary)
        << tessel_cli::format_las(synthetic_well(1500000));
    struct stat st;
    ASSERT_EQ(::stat(path("big.las").c_str(), &st), 0);
    // The whole read, timed, so that the Ctrl-C bound below scales with how
    // fast this build and this machine read (a loaded machine or the
    // sanitizers read several times slower).
    timespec r0{}, r1{};
    ::clock_gettime(CLOCK_MONOTONIC, &r0);
    const Result r = run_tool({"info", path("big.las")}, dir_);
    ::clock_gettime(CLOCK_MONOTONIC, &r1);
    ASSERT_EQ(r.status, 0) << r.err;
    const double full_read = (r1.tv_sec - r0.tv_sec) + (r1.tv_nsec - r0.tv_nsec) / 1e9;
    if (!kSanitized) {
        EXPECT_LT(r.peak_kb * 1024.0, 0.9 * static_cast<double>(st.st_size))
            << "peak " << r.peak_kb / 1024 << " MB for a file of " << st.st_size / 1000000 << " MB";
    }

    int err_pipe[2];
    ASSERT_EQ(::pipe(err_pipe), 0);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    const pid_t pid = spawn({kTool, "info", path("big.las")}, null_fd, err_pipe[1]);
    ::close(null_fd);
    ::close(err_pipe[1]);
    ::usleep(150000);  // inside the read (it takes about a second)
    timespec t0{}, t1{};
    ::clock_gettime(CLOCK_MONOTONIC, &t0);
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    ::clock_gettime(CLOCK_MONOTONIC, &t1);
    std::string err;
    char buf[512];
    ssize_t k;
    while ((k = ::read(err_pipe[0], buf, sizeof buf)) > 0)
        err.append(buf, static_cast<std::size_t>(k));
    ::close(err_pipe[0]);
    EXPECT_EQ(decode(ws), 130) << err;
    EXPECT_EQ(err, "tessel: Canceled by user.\n");
    // A read that ignored Ctrl-C would run on to its end; one that polls
    // stops within a small share of it.
    EXPECT_LT((t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9,
              std::max(0.5, full_read / 3))
        << "the whole read takes " << full_read << " s";
    std::remove(path("big.las").c_str());

    // 100,000 curves and three records: every lookup by name is a map's.
    const std::size_t curves = 100000;
    std::string text = "~V\nVERS. 2.0 :\n~C\nDEPT.M :\n";
    for (std::size_t j = 1; j < curves; ++j) text += "C" + std::to_string(j) + ". :\n";
    text += "~A\n";
    for (int i = 0; i < 3; ++i) {
        text += std::to_string(100 + i);
        for (std::size_t j = 1; j < curves; ++j) text += " " + std::to_string((i * 7 + j) % 10);
        text += "\n";
    }
    std::ofstream(path("wide.las"), std::ios::binary) << text;
    Limits limits;
    limits.alarm_seconds = 60;
    const Result wide = run_tool({"predict", "-q", "--train", path("wide.las"), "--test",
                                  path("wide.las"), "--target", "C99999", "--sigma", "1"},
                                 dir_, limits);
    EXPECT_EQ(wide.status, 0) << wide.err;
    EXPECT_NE(wide.out.find("predicted    3 of 3 samples"), std::string::npos)
        << wide.out.substr(0, 300);
    std::remove(path("wide.las").c_str());

    std::ofstream(path("huge_info.txt"), std::ios::binary) << "2000000000 3 DEPT A B\r\n";
    std::ofstream(path("huge_curves.txt"), std::ios::binary) << "1\t2\t3\r\n";
    const Result huge = run_tool({"info", path("huge")}, dir_, limits);
    EXPECT_EQ(huge.status, 1) << huge.err;
    EXPECT_NE(huge.err.find("huge_info.txt: declares 2000000000 samples, more lines than"),
              std::string::npos)
        << huge.err;
}

// A log plot read at a glance: standard scales by curve family (GR 0-150,
// density and neutron on one track with the neutron reversed, DT reversed,
// resistivity logarithmic), divisions inside every track, labelled top and
// bottom depths, a residual track, a logarithmic coverage track, curves
// thinned to about two points per pixel row, a title that fits one track,
// and a Latin-1 well name kept well-formed. Every plot renders.
TEST_F(ToolTest, PlotsReadAtAGlance) {
    const std::size_t rows = 200000;
    tessel_cli::LasFile big;
    big.well.push_back({"WELL", "", "P\xe9trole 7", ""});
    big.curves = {{"DEPT", "M", "", ""},   {"GR", "GAPI", "", ""},  {"RHOB", "G/C3", "", ""},
                  {"NPHI", "V/V", "", ""}, {"ILD", "OHMM", "", ""}, {"DT", "US/F", "", ""}};
    big.columns.assign(6, std::vector<double>(rows));
    for (std::size_t i = 0; i < rows; ++i) {
        const double t = static_cast<double>(i);
        big.columns[0][i] = 1000 + 0.01 * t;
        big.columns[1][i] = 75 + 60 * std::sin(t * 0.001) + 10 * std::sin(t * 0.7);
        big.columns[2][i] = 2.45 + 0.3 * std::cos(t * 0.0007);
        big.columns[3][i] = 0.2 + 0.15 * std::sin(t * 0.0013);
        big.columns[4][i] = std::exp(2 + 2 * std::sin(t * 0.0003));
        big.columns[5][i] = 80 + 0.2 * big.columns[1][i] + 30 * big.columns[3][i];
    }
    std::ofstream(path("big.las"), std::ios::binary) << tessel_cli::format_las(big);
    tessel_cli::LasFile small = big;
    for (auto& c : small.columns) {
        std::vector<double> every;
        for (std::size_t i = 0; i < rows; i += 100) every.push_back(c[i]);
        c = every;
    }
    std::ofstream(path("small.las"), std::ios::binary) << tessel_cli::format_las(small);

    const Result pr = run_tool({"predict", "-q", "--train", path("small.las"), "--test",
                                path("big.las"), "--target", "DT", "--inputs", "GR,RHOB,NPHI,ILD",
                                "--sigma", "0.05", "--plot", path("p.svg")},
                               dir_);
    ASSERT_EQ(pr.status, 0) << pr.err;
    const Result de = run_tool({"density", "-q", "--base", path("small.las"), "--probe",
                                path("big.las"), "--inputs", "GR,NPHI", "--sigma", "0.02", "--low",
                                "0.5", "--plot", path("d.svg")},
                               dir_);
    ASSERT_EQ(de.status, 0) << de.err;
    const Result one = run_tool({"predict", "-q", "--train", path("small.las"), "--test",
                                 path("small.las"), "--target", "DT", "--inputs", "GR", "--sigma",
                                 "0.05", "--plot", path("one.svg")},
                                dir_);
    ASSERT_EQ(one.status, 0) << one.err;

    // Undecimated, 200,000 samples of five curves are some 12 MB of points.
    for (const char* f : {"p.svg", "d.svg"}) {
        struct stat st;
        ASSERT_EQ(::stat(path(f).c_str(), &st), 0);
        EXPECT_LT(st.st_size, 600000) << f;
    }

    // The structure, as a viewer's parser reads it.
    const std::string script = path("plot.py");
    std::ofstream(script) << R"PY(import sys, xml.etree.ElementTree as ET
ns = '{http://www.w3.org/2000/svg}'
root = ET.parse(sys.argv[1]).getroot()
print('width', float(root.get('width')))
for t in root.iter(ns + 'text'):
    c = t.get('class')
    if c in ('title', 'depth-top', 'depth-bottom'):
        print(c, t.text)
for g in root.iter(ns + 'g'):
    if g.get('class') != 'track':
        continue
    title = [t.text for t in g.iter(ns + 'text') if t.get('class') == 'track-title'][0]
    for s in g.iter(ns + 'g'):
        if s.get('class') == 'scale':
            texts = {t.get('class'): (t.text or '') for t in s.iter(ns + 'text')}
            print('scale', title, '|', texts['scale-left'], '|', texts['scale-unit'], '|', texts['scale-right'])
        if s.get('class') == 'divisions':
            print('divisions', title, len(list(s.iter(ns + 'line'))))
    points = sum(len(p.get('points').split()) for p in g.iter(ns + 'polyline'))
    print('points', title, points)
    print('bands', title, len([r for r in g.iter(ns + 'rect') if r.get('class') == 'low-coverage']))
)PY";
    auto structure = [&](const std::string& svg) {
        const Result r = run_program({kPython, script, svg}, dir_);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    };
    const std::string p = structure(path("p.svg"));
    for (const char* line :
         {"title P\u00e9trole 7: DT predicted from P\u00e9trole 7 (sigma 0.05)\n",
          "depth-top 1000\n", "depth-bottom 2999.99\n", "scale GR | 0 | GAPI | 150\n",
          "scale RHOB / NPHI | 1.95 | RHOB G/C3 | 2.95\n",
          "scale RHOB / NPHI | 0.45 | NPHI V/V | -0.15\n", "scale ILD | 0.2 | OHMM (log) | 2000\n",
          "scale DT | 140 | US/F | 40\n", "divisions GR 4\n", "divisions ILD 4\n",
          "divisions DT residual 4\n"})
        EXPECT_NE(p.find(line), std::string::npos) << line << "\n" << p;
    EXPECT_NE(p.find("scale DT residual | -"), std::string::npos) << p;
    // About two points per pixel row of the 800-row track, per curve.
    std::istringstream lines(p);
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind("points ", 0) != 0) continue;
        const std::string track = l.substr(7, l.rfind(' ') - 7);
        const long n = std::strtol(l.c_str() + l.rfind(' '), nullptr, 10);
        const long curves = track == "RHOB / NPHI" || track == "DT" ? 2 : 1;
        EXPECT_GT(n, 400) << l;
        EXPECT_LE(n, curves * 2 * 810) << l;
    }
    const std::string d = structure(path("d.svg"));
    EXPECT_NE(d.find("scale COVERAGE | 0.001 | x median (log) | 10\n"), std::string::npos) << d;
    EXPECT_EQ(d.find("bands COVERAGE 0\n"), std::string::npos) << d;
    const std::string o = structure(path("one.svg"));
    const double width = std::strtod(o.c_str() + o.find("width ") + 6, nullptr);
    EXPECT_GE(width, 10 + 0.6 * 16 * 47) << o;  // the title's 47 characters at 16 px

    for (const char* f : {"p.svg", "d.svg", "one.svg"}) {
        SCOPED_TRACE(f);
        const Result r = run_program({kRsvg, "-o", path(std::string(f) + ".png"), path(f)}, dir_);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(slurp(path(std::string(f) + ".png")).rfind("\x89PNG", 0), 0u);
    }
}

// Sliced, chunked and normalized once, the tool's prediction is bit for bit
// the library's own normalizing driver on the whole test well, for a test
// well of several chunks on several threads.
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

// density on the example wells: summary, output curves and a plot with a
// coverage track.
TEST_F(ToolTest, DensityExampleWells) {
    const Result r = run_tool({"density", "--base", kData + "/L07-04.las", "--probe",
                               kData + "/L07-05.las", "--inputs", "GR,RHOB,NPHI", "--sigma", "0.1",
                               "--out", path("dens.las"), "--plot", path("dens.svg")},
                              dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("density      min"), std::string::npos) << r.out;
    const double low = figure(r.out, "low coverage");
    EXPECT_GE(low, 0.0) << r.out;
    EXPECT_LE(low, 100.0) << r.out;
    tessel_cli::LasFile out;
    std::string error;
    ASSERT_TRUE(tessel_cli::read_las(path("dens.las"), out, error)) << error;
    const int d = out.find_curve("DENSITY");
    ASSERT_EQ(d, 6);
    ASSERT_EQ(out.find_curve("COVERAGE"), 7);
    std::size_t with = 0;
    for (std::size_t i = 0; i < out.record_count(); ++i) {
        const double x = out.columns[6][i];
        if (std::isnan(x)) continue;
        ++with;
        EXPECT_GE(x, 0.0);
    }
    EXPECT_EQ(with, 2124u);  // rows with GR, RHOB and NPHI all present
    const std::string texts = svg_texts(path("dens.svg"));
    EXPECT_EQ(texts.find("PARSE ERROR"), std::string::npos) << texts;
    for (const char* t : {"track-title:GR", "track-title:RHOB / NPHI", "track-title:COVERAGE"})
        EXPECT_NE(texts.find(t), std::string::npos) << t << "\n" << texts;
}

}  // namespace
