// The tool over a field: wells that name and scale one log differently,
// several training and test wells, the default inputs, resistivities as
// log10, the scaling ranges, and LAS files as users keep them.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "run_tool.h"
#include "wellio.h"

using namespace tool_test;

namespace {

tessel_cli::LasFile read_well(const std::string& file) {
    tessel_cli::LasFile w;
    std::string error;
    EXPECT_TRUE(tessel_cli::read_las(file, w, error)) << error;
    return w;
}

// Records first .. first + count - 1 of w.
tessel_cli::LasFile rows_of(const tessel_cli::LasFile& w, std::size_t first, std::size_t count) {
    tessel_cli::LasFile r = w;
    for (std::vector<double>& col : r.columns)
        col = std::vector<double>(col.begin() + static_cast<std::ptrdiff_t>(first),
                                  col.begin() + static_cast<std::ptrdiff_t>(first + count));
    return r;
}

// Renames curve `from` of w to `to` in `unit`, its values times factor.
void rename(tessel_cli::LasFile& w, const std::string& from, const std::string& to,
            const std::string& unit, double factor) {
    const int j = w.find_curve(from);
    ASSERT_GT(j, 0) << from;
    w.curves[static_cast<std::size_t>(j)].mnemonic = to;
    w.curves[static_cast<std::size_t>(j)].unit = unit;
    for (double& x : w.columns[static_cast<std::size_t>(j)]) x *= factor;
}

void write_well(const tessel_cli::LasFile& w, const std::string& file) {
    std::ofstream(file, std::ios::binary) << tessel_cli::format_las(w);
}

std::vector<double> curve(const std::string& file, const std::string& mnemonic) {
    const tessel_cli::LasFile w = read_well(file);
    const int j = w.find_curve(mnemonic);
    EXPECT_GT(j, 0) << mnemonic << " in " << file;
    return j > 0 ? w.columns[static_cast<std::size_t>(j)] : std::vector<double>();
}

// a and b hold NaN at the same places and agree elsewhere within rel.
::testing::AssertionResult close_curves(const std::vector<double>& a, const std::vector<double>& b,
                                        double rel) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << "lengths differ";
    std::size_t numbers = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::isnan(a[i]) != std::isnan(b[i]))
            return ::testing::AssertionFailure() << "NaN differs at " << i;
        if (std::isnan(a[i])) continue;
        ++numbers;
        if (std::fabs(a[i] - b[i]) > rel * std::fabs(b[i]))
            return ::testing::AssertionFailure()
                   << "row " << i << ": " << a[i] << " vs " << b[i] << " (relative "
                   << std::fabs(a[i] - b[i]) / std::fabs(b[i]) << ")";
    }
    if (numbers == 0) return ::testing::AssertionFailure() << "no value to compare";
    return ::testing::AssertionSuccess();
}

// The line of out that starts with prefix, without its line end ("" when
// there is none).
std::string line_of(const std::string& out, const std::string& prefix) {
    const std::size_t p = out.rfind(prefix, 0) == 0 ? 0 : out.find("\n" + prefix);
    if (p == std::string::npos) return "";
    const std::size_t b = p == 0 ? 0 : p + 1;
    return out.substr(b, out.find('\n', b) - b);
}

class FieldTest : public ToolTest {
protected:
    void TearDown() override {
        for (const std::string& sub : subfolders_) {
            for (const std::string& f : list_dir(path(sub)))
                std::remove((path(sub) + "/" + f).c_str());
            ::rmdir(path(sub).c_str());
        }
        ToolTest::TearDown();
    }
    // L07-04 cut in two: top.las, and bottom.las with RHOB as RHOZ in kg/m3.
    void write_halves_of_l0704() {
        const tessel_cli::LasFile whole = read_well(kData + "/L07-04.las");
        const std::size_t n = whole.record_count();
        tessel_cli::LasFile bottom = rows_of(whole, n / 2, n - n / 2);
        rename(bottom, "RHOB", "RHOZ", "KG/M3", 1000.0);
        write_well(rows_of(whole, 0, n / 2), path("top.las"));
        write_well(bottom, path("bottom.las"));
    }
    std::string folder(const std::string& name) {
        subfolders_.push_back(name);
        return path(name);
    }
    std::vector<std::string> subfolders_;
};

}  // namespace

// L07-04 cut into three training wells that name and scale its logs as
// other companies do (TNPH in %, RHOZ in kg/m3, DTC in us/m) predicts
// L07-05 as the one well does; every well's resolution is printed, and
// nothing warns about units the table converts.
TEST_F(FieldTest, RenamedAndRescaledWellsTrainAsOne) {
    const tessel_cli::LasFile whole = read_well(kData + "/L07-04.las");
    const std::size_t n = whole.record_count();
    tessel_cli::LasFile a = rows_of(whole, 0, n / 3);
    tessel_cli::LasFile b = rows_of(whole, n / 3, n / 3);
    tessel_cli::LasFile c = rows_of(whole, 2 * (n / 3), n - 2 * (n / 3));
    rename(b, "NPHI", "TNPH", "%", 100.0);
    rename(c, "RHOB", "RHOZ", "KG/M3", 1000.0);
    rename(c, "DT", "DTC", "US/M", 1 / 0.3048);
    // The test well spells its units another way.
    tessel_cli::LasFile test = read_well(kData + "/L07-05.las");
    test.curves[2].unit = "us/ft";
    test.curves[3].unit = "g/cc";
    test.curves[5].unit = "frac";
    write_well(a, path("a.las"));
    write_well(b, path("b.las"));
    write_well(c, path("c.las"));
    write_well(test, path("t.las"));

    const std::vector<std::string> common = {"--target", "DT",  "--inputs", "GR,RHOB,NPHI",
                                             "--sigma",  "0.1", "-q"};
    std::vector<std::string> one = {
        "predict", "--train",      kData + "/L07-04.las", "--test", kData + "/L07-05.las",
        "--out",   path("one.las")};
    std::vector<std::string> three = {"predict",
                                      "--train",
                                      path("a.las"),
                                      "--train",
                                      path("b.las") + "," + path("c.las"),
                                      "--test",
                                      path("t.las"),
                                      "--out",
                                      path("three.las")};
    one.insert(one.end(), common.begin(), common.end());
    three.insert(three.end(), common.begin(), common.end());
    const Result r1 = run_tool(one, dir_);
    const Result r3 = run_tool(three, dir_);
    ASSERT_EQ(r1.status, 0) << r1.err;
    ASSERT_EQ(r3.status, 0) << r3.err;
    EXPECT_EQ(r1.err, "");
    EXPECT_EQ(r3.err, "");
    EXPECT_TRUE(close_curves(curve(path("three.las"), "DT_PRED"), curve(path("one.las"), "DT_PRED"),
                             1e-12));

    EXPECT_EQ(line_of(r3.out, "curves       " + path("a.las")),
              "curves       " + path("a.las") + ": DT (US/F), GR (GAPI), RHOB (G/C3), NPHI (V/V)");
    EXPECT_EQ(line_of(r3.out, "curves       " + path("b.las")),
              "curves       " + path("b.las") +
                  ": DT (US/F), GR (GAPI), RHOB (G/C3), NPHI=TNPH (% -> v/v)");
    EXPECT_EQ(line_of(r3.out, "curves       " + path("c.las")),
              "curves       " + path("c.las") +
                  ": DT=DTC (US/M -> us/ft), GR (GAPI), RHOB=RHOZ (KG/M3 -> g/cm3), NPHI (V/V)");
    EXPECT_EQ(line_of(r3.out, "curves       " + path("t.las")),
              "curves       " + path("t.las") +
                  ": DT (us/ft), GR (GAPI), RHOB (g/cc), NPHI (frac)");
    for (const char* f : {"train        ", "predicted    ", "correlation  "})
        EXPECT_NE(line_of(r3.out, f), "") << f << "\n" << r3.out;
    EXPECT_EQ(figure(r3.out, "correlation"), figure(r1.out, "correlation"));

    // A unit the table does not know is compared as text and still warns.
    b.curves[1].unit = "CPS";
    write_well(b, path("b.las"));
    const Result unknown = run_tool(three, dir_);
    ASSERT_EQ(unknown.status, 0) << unknown.err;
    EXPECT_EQ(unknown.err, "tessel: warning: GR is in GAPI in " + path("a.las") +
                               " but in CPS in " + path("b.las") +
                               "; the values are compared as they are\n");
}

// Mnemonics and family names both reach a family's curve, and --alias puts
// a well's own mnemonic first; a family that no training well holds is
// refused with the curves it has.
TEST_F(FieldTest, FamiliesAndAliasesResolveInEveryWell) {
    tessel_cli::LasFile w = synthetic_well(400);
    w.curves[1] = {"NPHI_SAN", "V/V", "", ""};
    w.curves[2] = {"ECGR", "GAPI", "", ""};
    w.curves[3] = {"DTCO", "US/F", "", ""};
    // A second neutron that --alias prefers.
    w.curves.push_back({"CNC", "V/V", "", ""});
    w.columns.push_back(w.columns[1]);
    for (double& x : w.columns.back()) x = 0.5 * x + 0.1;
    write_well(w, path("w.las"));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* inputs_line;
        const char* curves;  // the well's resolution, after its name
    };
    const Case cases[] = {
        {"mnemonics",
         {"--target", "DT", "--inputs", "NPHI,GR"},
         "inputs       NPHI,GR",
         ": DT=DTCO (US/F), NPHI=NPHI_SAN (V/V), GR=ECGR (GAPI)"},
        {"family names",
         {"--target", "compressional_slowness", "--inputs", "neutron_porosity,gamma_ray"},
         "inputs       neutron_porosity,gamma_ray",
         ": compressional_slowness=DTCO (US/F), neutron_porosity=NPHI_SAN (V/V), "
         "gamma_ray=ECGR (GAPI)"},
        {"alias",
         {"--target", "DT", "--inputs", "NPHI,GR", "--alias", "neutron_porosity=CNC"},
         "inputs       NPHI,GR",
         ": DT=DTCO (US/F), NPHI=CNC (V/V), GR=ECGR (GAPI)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"predict", "-q",          "--train", path("w.las"),
                                         "--test",  path("w.las"), "--sigma", "0.2"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = run_tool(args, dir_);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(line_of(r.out, "inputs"), c.inputs_line) << r.out;
        EXPECT_EQ(line_of(r.out, "curves"), "curves       " + path("w.las") + c.curves) << r.out;
    }
    const Result missing = run_tool({"predict", "-q", "--train", path("w.las"), "--test",
                                     path("w.las"), "--target", "DT", "--inputs", "RHOB", "--sigma",
                                     "0.2"},
                                    dir_);
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "tessel: unknown curve 'RHOB' in " + path("w.las") +
                               " (curves: DEPT, NPHI_SAN, ECGR, DTCO, CNC)\n");
    const Result same = run_tool({"predict", "-q", "--train", path("w.las"), "--test",
                                  path("w.las"), "--target", "DT", "--inputs", "NPHI,NPHI_SAN",
                                  "--sigma", "0.2"},
                                 dir_);
    EXPECT_EQ(same.status, 2);
    EXPECT_EQ(same.err, "tessel: the inputs NPHI and NPHI_SAN are one curve, NPHI_SAN, in " +
                            path("w.las") + "\n");
    const Result bad = run_tool({"predict", "-q", "--train", path("w.las"), "--test", path("w.las"),
                                 "--target", "DT", "--alias", "CNC", "--sigma", "0.2"},
                                dir_);
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "tessel: --alias 'CNC' is not FAMILY=MNEM[,MNEM...]\n");
}

// Without --inputs: the common families both wells hold, in the table's
// order, one neutron of three variants, and never a slowness for a
// slowness target (DTS would leak the answer); nine inputs warn.
TEST_F(FieldTest, DefaultInputsAreTheCommonFamiliesWithoutTheTargetGroup) {
    const std::vector<std::pair<const char*, const char*>> curves = {
        {"DEPT", "M"},       {"DT", "US/F"}, {"DTS", "US/F"}, {"GR", "GAPI"},
        {"NPHI_SAN", "V/V"}, {"TNPH", "%"},  {"NPHI", "V/V"}, {"RHOB", "G/C3"},
        {"DRHO", "G/C3"},    {"CALI", "IN"}, {"SP", "MV"}};
    tessel_cli::LasFile w;
    const std::size_t n = 300;
    for (std::size_t j = 0; j < curves.size(); ++j) {
        w.curves.push_back({curves[j].first, curves[j].second, "", ""});
        std::vector<double> col(n);
        for (std::size_t i = 0; i < n; ++i)
            col[i] = j == 0 ? 1000 + 0.5 * static_cast<double>(i)
                            : 1 + std::sin(0.01 * static_cast<double>(i * (j + 1)));
        w.columns.push_back(col);
    }
    write_well(w, path("w.las"));
    const Result r = run_tool({"predict", "-q", "--train", path("w.las"), "--test", path("w.las"),
                               "--target", "DT", "--sigma", "0.2"},
                              dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(line_of(r.out, "inputs"), "inputs       GR,RHOB,NPHI") << r.out;
    EXPECT_EQ(r.err, "");
    // Target RHOB: its group (the density correction too) stays out, the
    // slownesses come in.
    const Result rho = run_tool({"predict", "-q", "--train", path("w.las"), "--test", path("w.las"),
                                 "--target", "RHOB", "--sigma", "0.2"},
                                dir_);
    ASSERT_EQ(rho.status, 0) << rho.err;
    EXPECT_EQ(line_of(rho.out, "inputs"), "inputs       GR,DT,DTS,NPHI") << rho.out;

    // All nine default families: a warning says so.
    for (const char* m : {"PEF", "RD", "RM", "RS"}) {
        w.curves.push_back({m, std::string(m) == "PEF" ? "B/E" : "OHMM", "", ""});
        w.columns.push_back(w.columns[1]);
    }
    write_well(w, path("all.las"));
    const Result many = run_tool({"predict", "-q", "--train", path("all.las"), "--test",
                                  path("all.las"), "--target", "CALI", "--sigma", "0.2"},
                                 dir_);
    ASSERT_EQ(many.status, 0) << many.err;
    EXPECT_EQ(line_of(many.out, "inputs"), "inputs       GR,DT,DTS,RHOB,NPHI,PEF,RD,RM,RS");
    EXPECT_EQ(many.err, "tessel: warning: 9 default inputs: more than 8 rarely help; choose "
                        "fewer with --inputs\n");
}

// A resistivity enters as log10: the prediction equals one made on a
// precomputed log10 curve under a name the table does not know, the run
// says so, and --linear-inputs keeps it linear.
TEST_F(FieldTest, ResistivityEntersAsLog10) {
    tessel_cli::LasFile w = synthetic_well(1500);
    w.curves[2] = {"RD", "OHMM", "", ""};
    for (std::size_t i = 0; i < w.record_count(); ++i) {
        const double t = static_cast<double>(i);
        w.columns[2][i] = std::pow(10.0, 2.5 * std::sin(t * 0.004));  // 0.003 .. 316 ohm.m
        w.columns[3][i] = std::log10(w.columns[2][i]) + 0.3 * w.columns[1][i];
    }
    w.columns[2][7] = -1;  // no logarithm: missing there
    w.curves.push_back({"LOGRD", "", "", ""});
    w.columns.push_back(std::vector<double>(w.record_count()));
    for (std::size_t i = 0; i < w.record_count(); ++i)
        w.columns[4][i] = w.columns[2][i] > 0 ? std::log10(w.columns[2][i]) : std::nan("");
    write_well(w, path("w.las"));
    auto run = [&](const std::string& inputs, const std::string& out, bool linear) {
        std::vector<std::string> args = {
            "predict", "-q",       "--train", path("w.las"), "--test", path("w.las"), "--target",
            "Y",       "--inputs", inputs,    "--sigma",     "0.05",   "--out",       path(out)};
        if (linear) args.push_back("--linear-inputs");
        return run_tool(args, dir_);
    };
    const Result log = run("A,RD", "log.las", false);
    const Result pre = run("A,LOGRD", "pre.las", false);
    const Result lin = run("A,RD", "lin.las", true);
    ASSERT_EQ(log.status, 0) << log.err;
    ASSERT_EQ(pre.status, 0) << pre.err;
    ASSERT_EQ(lin.status, 0) << lin.err;
    const std::vector<double> a = curve(path("log.las"), "Y_PRED");
    const std::vector<double> b = curve(path("pre.las"), "Y_PRED");
    EXPECT_TRUE(close_curves(a, b, 0.0));
    EXPECT_TRUE(std::isnan(a[7]));
    EXPECT_EQ(line_of(log.out, "log10"),
              "log10        RD (resistivities enter as log10; --linear-inputs keeps them linear)");
    EXPECT_EQ(line_of(pre.out, "log10"), "");
    EXPECT_EQ(line_of(lin.out, "log10"), "");
    EXPECT_FALSE(close_curves(curve(path("lin.las"), "Y_PRED"), b, 1e-6));
    EXPECT_GT(figure(log.out, "correlation"), figure(lin.out, "correlation"));
}

// The inputs are scaled by the rows the model can use: a caliper spike in
// a row without the target changes nothing. --scale robust maps by the
// 0.5 and 99.5 percentiles of the usable rows, as the same prediction in
// raw units on inputs mapped here shows.
TEST_F(FieldTest, UsableRowsSetTheRanges) {
    tessel_cli::LasFile w = synthetic_well(2000);
    tessel_cli::LasFile spiked = w;
    spiked.columns[1][1234] = 40.0;          // far beyond the others
    spiked.columns[3][1234] = std::nan("");  // ... in a row without the target
    tessel_cli::LasFile without = w;
    for (std::vector<double>& col : without.columns) col.erase(col.begin() + 1234);
    write_well(spiked, path("spiked.las"));
    write_well(without, path("without.las"));
    write_well(w, path("test.las"));
    auto run = [&](const std::string& train, const std::string& out,
                   std::vector<std::string> extra) {
        std::vector<std::string> args = {
            "predict",        "-q",       "--train", path(train), "--test",
            path("test.las"), "--target", "Y",       "--out",     path(out)};
        args.insert(args.end(), extra.begin(), extra.end());
        const Result r = run_tool(args, dir_);
        EXPECT_EQ(r.status, 0) << r.err;
        return curve(path(out), "Y_PRED");
    };
    EXPECT_TRUE(close_curves(run("spiked.las", "s.las", {"--sigma", "0.05"}),
                             run("without.las", "w.las", {"--sigma", "0.05"}), 0.0));

    // Robust ranges, computed here: percentiles by linear interpolation
    // between order statistics.
    tessel_cli::LasFile usable = without;
    usable.columns[1][100] = 25.0;  // a spike in a usable row this time
    write_well(usable, path("usable.las"));
    tessel_cli::LasFile mapped = usable;
    tessel_cli::LasFile mapped_test = w;
    for (std::size_t j : {1u, 2u}) {
        std::vector<double> v = usable.columns[j];
        std::sort(v.begin(), v.end());
        auto q = [&](double p) {
            const double h = p * static_cast<double>(v.size() - 1);
            const std::size_t i = static_cast<std::size_t>(h);
            return v[i] + (h - static_cast<double>(i)) * (v[i + 1] - v[i]);
        };
        const double lo = q(0.005), hi = q(0.995);
        for (double& x : mapped.columns[j]) x = 2 * (x - lo) / (hi - lo) - 1;
        for (double& x : mapped_test.columns[j]) x = 2 * (x - lo) / (hi - lo) - 1;
    }
    write_well(mapped, path("mapped.las"));
    write_well(mapped_test, path("mapped_test.las"));
    const std::vector<double> robust = run("usable.las", "r.las",
                                           {"--sigma", "0.05", "--scale", "robust"});
    const Result raw = run_tool({"predict", "-q", "--train", path("mapped.las"), "--test",
                                 path("mapped_test.las"), "--target", "Y", "--sigma", "0.05",
                                 "--raw", "--out", path("raw.las")},
                                dir_);
    ASSERT_EQ(raw.status, 0) << raw.err;
    EXPECT_TRUE(close_curves(robust, curve(path("raw.las"), "Y_PRED"), 1e-12));
    // The spike squeezes the min-max axis of A, not the robust one.
    EXPECT_FALSE(close_curves(run("usable.las", "m.las", {"--sigma", "0.05"}), robust, 1e-3));
    const Result auto_robust = run_tool({"predict", "-q", "--train", path("usable.las"), "--test",
                                         path("test.las"), "--target", "Y", "--sigma", "auto",
                                         "--scale", "robust"},
                                        dir_);
    EXPECT_EQ(auto_robust.status, 2);
}

// Several test wells: each gets its output well and plot in the folders
// named by --out and --plot, its own figures, and the figures of all of
// them come last; one training set serves them all.
TEST_F(FieldTest, SeveralTestWellsWriteIntoFolders) {
    const std::string out = folder("out");
    const std::string plots = folder("plots");
    const std::string w4 = kData + "/L07-04.las", w5 = kData + "/L07-05.las";
    const Result r = run_tool({"predict", "-q", "--train", w4, "--test", w5, "--test",
                               kData + "/L07-04", "--target", "DT", "--inputs", "GR,RHOB,NPHI",
                               "--sigma", "0.1", "--out", out, "--plot", plots},
                              dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> files = list_dir(out);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files,
              (std::vector<std::string>{"L07-04_curves.txt", "L07-04_info.txt", "L07-05.las"}));
    files = list_dir(plots);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"L07-04.svg", "L07-05.svg"}));
    EXPECT_EQ(occurrences(r.out, "\ntest         "), 2u) << r.out;
    EXPECT_EQ(occurrences(r.out, "\npredicted    "), 3u) << r.out;
    EXPECT_NE(r.out.find("\nall wells    2 test wells: 9641 samples\npredicted    7190 of 9641"),
              std::string::npos)
        << r.out;
    // Each well as it would be predicted alone.
    const Result alone = run_tool({"predict", "-q", "--train", w4, "--test", w5, "--target", "DT",
                                   "--inputs", "GR,RHOB,NPHI", "--sigma", "0.1", "--out",
                                   path("alone.las")},
                                  dir_);
    ASSERT_EQ(alone.status, 0) << alone.err;
    EXPECT_TRUE(close_curves(curve(out + "/L07-05.las", "DT_PRED"),
                             curve(path("alone.las"), "DT_PRED"), 0.0));
    const Result twice = run_tool({"predict", "-q", "--train", w4, "--test", w5, "--test", w5,
                                   "--target", "DT", "--sigma", "0.1", "--out", out},
                                  dir_);
    EXPECT_EQ(twice.status, 2);
    EXPECT_NE(twice.err.find("two test wells are named L07-05"), std::string::npos) << twice.err;
}

// The width search over several training wells is the search over their
// rows in order: cut in two, L07-04 chooses the width it chooses whole.
TEST_F(FieldTest, SigmaSearchesSeveralWellsAsOne) {
    write_halves_of_l0704();
    const std::vector<std::string> tail = {
        "--target", "DT", "--inputs", "GR,RHOB,NPHI", "--grid", "6", "--refine", "2", "-q"};
    std::vector<std::string> one = {"sigma", "--train", kData + "/L07-04.las"};
    std::vector<std::string> two = {"sigma", "--train", path("top.las"), "--train",
                                    path("bottom.las")};
    one.insert(one.end(), tail.begin(), tail.end());
    two.insert(two.end(), tail.begin(), tail.end());
    const Result r1 = run_tool(one, dir_);
    const Result r2 = run_tool(two, dir_);
    ASSERT_EQ(r1.status, 0) << r1.err;
    ASSERT_EQ(r2.status, 0) << r2.err;
    EXPECT_EQ(line_of(r2.out, "chosen sigma"), line_of(r1.out, "chosen sigma"));
    EXPECT_NE(line_of(r2.out, "curves       " + path("bottom.las")).find("RHOB=RHOZ"),
              std::string::npos)
        << r2.out;
    EXPECT_EQ(occurrences(r2.out, "\ntrain        "), 1u);  // the second of two lines
}

// A LAS file is known by its content: saved without the .las extension it
// still reads as LAS, for info as for predict.
TEST_F(FieldTest, LasWithoutItsExtensionIsLas) {
    std::ofstream(path("noext"), std::ios::binary) << slurp(kData + "/L07-04.las");
    const Result info = run_tool({"info", path("noext")}, dir_);
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("(LAS)"), std::string::npos) << info.out;
    const Result p = run_tool({"predict", "-q", "--train", path("noext"), "--test",
                               kData + "/L07-05.las", "--target", "DT", "--inputs", "GR,RHOB,NPHI",
                               "--sigma", "0.1"},
                              dir_);
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_GT(figure(p.out, "correlation"), 0.7);
}

// A last data line padded with blanks and no line end is a complete file:
// no truncation warning. One cut inside a number still warns.
TEST_F(FieldTest, PaddedLastLineIsNotTruncated) {
    std::string text = tessel_cli::format_las(synthetic_well(50));
    text.resize(text.size() - 2);  // the last CR LF
    std::ofstream(path("padded.las"), std::ios::binary) << text << "    ";
    std::ofstream(path("cut.las"), std::ios::binary) << text.substr(0, text.size() - 1);
    const Result padded = run_tool({"info", path("padded.las")}, dir_);
    ASSERT_EQ(padded.status, 0) << padded.err;
    EXPECT_EQ(padded.err, "");
    const Result cut = run_tool({"info", path("cut.las")}, dir_);
    ASSERT_EQ(cut.status, 0) << cut.err;
    EXPECT_NE(cut.err.find("the last line has no line end; the file may be truncated"),
              std::string::npos)
        << cut.err;
}

// info shows the header a user identifies a well by, when the file has
// it, the family and unit of each curve, and a curve table aligned however
// long the mnemonics are.
TEST_F(FieldTest, InfoShowsTheHeaderAndFamilies) {
    tessel_cli::LasFile w = synthetic_well(20);
    w.well = {{"WELL", "", "F-12", "Well"},
              {"UWI", "", "100/12-34-056-07W5/00", "UWI"},
              {"COMP", "", "NORTH SEA OIL", "Company"},
              {"FLD", "", "BRENT", "Field"},
              {"LOC", "", "Block 211/29", "Location"},
              {"SRVC", "", "ACME LOGGING", "Service"},
              {"DATE", "", "", "Log date"}};
    w.curves[1] = {"NPHI_SANDSTONE_CORRECTED", "PU", "", ""};
    w.curves[2] = {"RT", "OHMM", "", ""};
    write_well(w, path("w.las"));
    const Result r = run_tool({"info", path("w.las")}, dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("well      F-12 (LAS)\n"
                          "uwi       100/12-34-056-07W5/00\n"
                          "company   NORTH SEA OIL\n"
                          "field     BRENT\n"
                          "location  Block 211/29\n"
                          "service   ACME LOGGING\n"
                          "samples   20\n",
                          0),
              0u)
        << r.out;
    const std::string head = line_of(r.out, "curve ");
    const std::string rt = line_of(r.out, "RT ");
    const std::string long_name = line_of(r.out, "NPHI_SANDSTONE_CORRECTED ");
    ASSERT_FALSE(head.empty());
    // The "present" column ends at one offset on every line.
    const std::size_t end = head.find("present") + 7;
    EXPECT_EQ(rt.substr(end - 2, 3), "20 ") << rt;
    EXPECT_EQ(long_name.substr(end - 2, 3), "20 ") << long_name;
    EXPECT_NE(rt.find("deep_resistivity (ohm.m)"), std::string::npos) << rt;
    EXPECT_NE(long_name.find("  -"), std::string::npos) << long_name;
    EXPECT_NE(line_of(r.out, "Y ").find("  -"), std::string::npos);
}

// Values off a track's scale are drawn, not dropped: a DT that runs from
// 135 to 234 us/ft on the standard 140 to 40 scale re-enters from the
// other edge as dashed lines (every point inside the track), and those
// lines show in the rendered picture. A neutron in m3/m3 under a variant
// name joins the density track, and a resistivity in ohm.m is logarithmic.
TEST_F(FieldTest, OffScaleValuesWrapOntoABackupScale) {
    tessel_cli::LasFile w;
    w.well.push_back({"WELL", "", "WRAP-7", ""});
    w.curves = {{"DEPT", "M", "", ""},         {"GR", "GAPI", "", ""},    {"RHOB", "G/C3", "", ""},
                {"NPHI_SAN", "m3/m3", "", ""}, {"AF90", "ohm.m", "", ""}, {"DT", "US/F", "", ""}};
    const std::size_t n = 3000;
    w.columns.assign(6, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / n;
        w.columns[0][i] = 2000 + 0.15 * static_cast<double>(i);
        w.columns[1][i] = 60 + 50 * std::sin(9 * t);
        w.columns[2][i] = 2.4 + 0.2 * std::cos(7 * t);
        w.columns[3][i] = 0.2 + 0.1 * std::sin(5 * t);
        w.columns[4][i] = std::pow(10.0, 1 + 1.2 * std::sin(4 * t));  // 0.63 .. 158
        w.columns[5][i] = 184.5 + 49.5 * std::sin(11 * t);            // 135 .. 234
    }
    write_well(w, path("w.las"));
    const Result r = run_tool({"predict", "-q", "--train", path("w.las"), "--test", path("w.las"),
                               "--target", "DT", "--sigma", "0.1", "--plot", path("p.svg")},
                              dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    TOOL_TEST_NEEDS(kPython, "python3");
    const std::string script = path("paths.py");
    std::ofstream(script) << R"(import sys, copy, struct, zlib, xml.etree.ElementTree as ET
ns = '{http://www.w3.org/2000/svg}'
ET.register_namespace('', 'http://www.w3.org/2000/svg')
tree = ET.parse(sys.argv[1])
root = tree.getroot()
for g in root.iter(ns + 'g'):
    if g.get('class') != 'track':
        continue
    title = [t.text for t in g.iter(ns + 'text') if t.get('class') == 'track-title'][0]
    rect = g.find(ns + 'clipPath').find(ns + 'rect')
    x0, w = float(rect.get('x')), float(rect.get('width'))
    lines = list(g.iter(ns + 'polyline'))
    backup = [p for p in lines if p.get('class') == 'curve backup']
    xs = [float(pt.split(',')[0]) for p in lines for pt in p.get('points').split()]
    inside = all(x0 - 0.05 <= x <= x0 + w + 0.05 for x in xs)
    dashed = all(p.get('stroke-dasharray') for p in backup)
    notes = [t.text for t in g.iter(ns + 'text') if t.get('class') == 'backup-note']
    scales = '|'.join(t.text or '' for t in g.iter(ns + 'text') if t.get('class') == 'scale-unit')
    print('track %s: %d backup, inside %s, dashed %s, note %s, scales %s, x0 %g, w %g'
          % (title, len(backup), inside, dashed, notes != [], scales, x0, w))
# The same plot without its backup lines, to be rendered beside it.
for g in root.iter(ns + 'g'):
    for p in list(g):
        if p.tag == ns + 'polyline' and p.get('class') == 'curve backup':
            g.remove(p)
tree.write(sys.argv[2])
)";
    const Result py = run_program({kPython, script, path("p.svg"), path("bare.svg")}, dir_);
    ASSERT_EQ(py.status, 0) << py.err;
    EXPECT_NE(py.out.find("track DT: "), std::string::npos) << py.out;
    const std::string dt = line_of(py.out, "track DT:");
    EXPECT_EQ(dt.find("track DT: 0 backup"), std::string::npos) << dt;
    EXPECT_NE(dt.find("inside True, dashed True, note True"), std::string::npos) << dt;
    for (const char* t : {"track GR:", "track RHOB / NPHI_SAN:", "track AF90:"})
        EXPECT_NE(line_of(py.out, t).find("inside True"), std::string::npos) << py.out;
    EXPECT_NE(line_of(py.out, "track AF90:").find("(log)"), std::string::npos) << py.out;
    EXPECT_NE(line_of(py.out, "track AF90:").find(": 0 backup"), std::string::npos) << py.out;

    TOOL_TEST_NEEDS(kRsvg, "rsvg-convert");
    for (const char* f : {"p", "bare"}) {
        const Result png = run_program(
            {kRsvg, "-o", path(std::string(f) + ".png"), path(std::string(f) + ".svg")}, dir_);
        ASSERT_EQ(png.status, 0) << png.err;
    }
    // Pixels of the DT track that differ between the two pictures: the
    // backup lines as a viewer shows them.
    const double x0 = std::strtod(dt.c_str() + dt.find("x0 ") + 3, nullptr);
    const double width = std::strtod(dt.c_str() + dt.find(", w ") + 4, nullptr);
    std::ofstream(path("diff.py")) << R"(import sys, struct, zlib
def pixels(name):
    data = open(name, 'rb').read()
    pos, idat, w, h, bpp = 8, b'', 0, 0, 4
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b'IHDR':
            w, h, depth, colour = struct.unpack('>IIBB', body[:10])
            assert depth == 8 and colour in (2, 6), (depth, colour)
            bpp = 3 if colour == 2 else 4
        elif kind == b'IDAT':
            idat += body
        pos += 12 + n
    raw, stride = zlib.decompress(idat), bpp * w
    rows, prev, i = [], bytearray(stride), 0
    for y in range(h):
        f, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if f == 1: line[x] = (line[x] + a) & 255
            elif f == 2: line[x] = (line[x] + b) & 255
            elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return w, bpp, rows
w, bpp, a = pixels(sys.argv[1])
_, _, b = pixels(sys.argv[2])
x0, x1 = int(float(sys.argv[3])), int(float(sys.argv[3]) + float(sys.argv[4]))
print(sum(1 for y in range(len(a)) for x in range(x0, min(x1, w))
          if a[y][bpp * x:bpp * x + bpp] != b[y][bpp * x:bpp * x + bpp]))
)";
    const Result diff = run_program({kPython, path("diff.py"), path("p.png"), path("bare.png"),
                                     std::to_string(x0), std::to_string(width)},
                                    dir_);
    ASSERT_EQ(diff.status, 0) << diff.err;
    EXPECT_GT(std::strtol(diff.out.c_str(), nullptr, 10), 500) << diff.out;
}

// density over several base wells is the density over their rows
// together: L07-04 cut in two, one half with RHOB as RHOZ in kg/m3,
// covers L07-05 as the whole well does.
TEST_F(FieldTest, DensityTakesSeveralBaseWells) {
    write_halves_of_l0704();
    auto run = [&](std::vector<std::string> bases, const std::string& out) {
        std::vector<std::string> args = {"density", "-q"};
        for (const std::string& b : bases) args.insert(args.end(), {"--base", b});
        args.insert(args.end(), {"--probe", kData + "/L07-05.las", "--inputs", "GR,RHOB,NPHI",
                                 "--sigma", "0.1", "--out", path(out)});
        return run_tool(args, dir_);
    };
    const Result one = run({kData + "/L07-04.las"}, "one.las");
    const Result two = run({path("top.las"), path("bottom.las")}, "two.las");
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(two.err, "");
    EXPECT_EQ(occurrences(two.out, "base         "), 2u) << two.out;
    EXPECT_TRUE(
        close_curves(curve(path("two.las"), "DENSITY"), curve(path("one.las"), "DENSITY"), 1e-12));
}

// The plot knows a family's curve in every spelling of its unit, case
// aside: each neutron gets the standard porosity scale (a neutron in % or
// PU arrives in v/v, as every converted curve does), each resistivity the
// logarithmic one, a caliper in mm its scale in inches.
TEST_F(FieldTest, PlotScalesKnowEveryUnitSpelling) {
    struct Case {
        const char* mnemonic;
        const char* unit;
        const char* scale;  // left | unit | right, as the track's header prints it
    };
    constexpr Case kCases[] = {
        {"NPHI", "V/V", "0.45|V/V|-0.15"},
        {"TNPH", "m3/m3", "0.45|m3/m3|-0.15"},
        {"NPOR", "frac", "0.45|frac|-0.15"},
        {"NPHI_LIM", "PU", "0.45|v/v|-0.15"},
        {"NPHI_SAN", "%", "0.45|v/v|-0.15"},
        {"RD", "OHMM", "0.2|OHMM (log)|2000"},
        {"RM", "ohm.m", "0.2|ohm.m (log)|2000"},
        {"RS", "Ohm-M", "0.2|Ohm-M (log)|2000"},
        {"CALI", "mm", "6|in|16"},
    };
    tessel_cli::LasFile w = synthetic_well(500);
    w.curves.resize(2);
    w.columns.resize(2);
    w.curves[1] = {"GR", "GAPI", "", ""};
    std::string inputs;
    for (const Case& c : kCases) {
        w.curves.push_back({c.mnemonic, c.unit, "", ""});
        w.columns.push_back(w.columns[1]);
        for (double& x : w.columns.back()) x = 0.3 + 0.1 * x;
        inputs += (inputs.empty() ? "" : ",") + std::string(c.mnemonic);
    }
    write_well(w, path("w.las"));
    const Result r = run_tool({"predict", "-q", "--train", path("w.las"), "--test", path("w.las"),
                               "--target", "GR", "--inputs", inputs, "--sigma", "0.3", "--plot",
                               path("p.svg")},
                              dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    TOOL_TEST_NEEDS(kPython, "python3");
    std::ofstream(path("scales.py")) << R"(import sys, xml.etree.ElementTree as ET
ns = '{http://www.w3.org/2000/svg}'
for g in ET.parse(sys.argv[1]).getroot().iter(ns + 'g'):
    if g.get('class') != 'track':
        continue
    title = [t.text for t in g.iter(ns + 'text') if t.get('class') == 'track-title'][0]
    texts = {t.get('class'): t.text for t in g.iter(ns + 'text')}
    print('%s %s|%s|%s' % (title, texts['scale-left'], texts['scale-unit'], texts['scale-right']))
)";
    const Result py = run_program({kPython, path("scales.py"), path("p.svg")}, dir_);
    ASSERT_EQ(py.status, 0) << py.err;
    for (const Case& c : kCases)
        EXPECT_NE(("\n" + py.out).find(std::string("\n") + c.mnemonic + " " + c.scale + "\n"),
                  std::string::npos)
            << c.mnemonic << "\n"
            << py.out;
}
