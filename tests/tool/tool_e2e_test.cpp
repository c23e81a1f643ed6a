// The built tessel binary, run as a user runs it: what every subcommand
// shares (help, bad arguments, data checks, where outputs go, signals).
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

// Every subcommand answers --help with its own options and exit status 0.
TEST_F(ToolTest, HelpOnEverySubcommand) {
    struct Case {
        std::vector<std::string> args;
        // Texts that must stand somewhere in standard output; their order and surroundings are not
        // checked, so the help may be reworded around them.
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
        // The first case holds a single argument, so the second is read behind a size check;
        // indexing args[1] unconditionally would run past the end of that vector.
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        const Result r = run_tool(c.args, dir_);
        EXPECT_EQ(r.status, 0) << r.err;
        for (const char* e : c.expected) EXPECT_NE(r.out.find(e), std::string::npos) << e;
    }
}

// Bad arguments and missing inputs: one clear line, a nonzero status, no
// output file and no temporary left behind.
TEST_F(ToolTest, BadArgumentsGiveOneLine) {
    const std::string train = kData + "/L07-04.las";
    const std::string test = kData + "/L07-05.las";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // The expected status tells two kinds of failure apart: 2 when the command line itself is
        // unusable, 1 when the arguments are well formed but a file they name cannot be opened.
        int status;
        // Part of the message, searched for anywhere in standard error, so a case can leave out
        // wording that depends on the path or on the rest of the line.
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
        {"zero threads in density",
         {"density", "--base", train, "--probe", test, "--sigma", "0.1", "--threads", "0"},
         2,
         "--threads must be at least 1, got 0"},
        {"negative low coverage share",
         {"density", "--base", train, "--probe", test, "--sigma", "0.1", "--low", "-0.5"},
         2,
         "--low must be a number of at least 0, got -0.5"},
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
        // The table is const, so each case gets its own copy to extend. The appended --out gives
        // the tool somewhere to write: a run that went ahead instead of refusing would leave
        // out.las in the folder for the last check to find.
        std::vector<std::string> args = c.args;
        args.push_back("--out");
        args.push_back(path("out.las"));
        // Cuts the two appended arguments off again where --out has no place. For "no subcommand"
        // the list grows from 0 to 2 and is cut back to 0, so the tool really runs without any
        // argument.
        if (c.args.empty() || c.args[0] == "info") args.resize(c.args.size());
        const Result r = run_tool(args, dir_);
        EXPECT_EQ(r.status, c.status) << r.err;
        // Line ends are counted, not lines of text, so a message that lacks its final newline
        // gives 0 and fails just as a second line would.
        EXPECT_EQ(line_count(r.err), 1u) << r.err;
        // rfind with position 0 can match only at the very start, which makes this a prefix test:
        // the line must open with the program's name.
        EXPECT_EQ(r.err.rfind("tessel: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
        // run_program deletes its own .stdout and .stderr before it returns, so an empty folder
        // here means the tool itself left nothing, neither out.las nor a temporary.
        EXPECT_TRUE(list_dir(dir_).empty());
    }
}

// Data that read but look wrong are named on standard error, and the run
// goes on: units that differ between the wells, a LAS cut short, a curve
// named twice, an info/curves pair with fewer lines than it declares. A LAS
// without a NULL line keeps every number through info and convert.
TEST_F(ToolTest, DataChecksWarnAndTheRunGoesOn) {
    // With 200 rows the depths run from 1000 to 1019.9 in steps of 0.1; the cut-short case below
    // relies on these numbers.
    tessel_cli::LasFile a = synthetic_well(200);
    a.curves[1].unit = "G/C3";
    // The copy is taken after A got its unit and before Y gets one, so the lines below decide
    // exactly where the two wells differ: A in a different unit, Y in letter case alone.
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
    // The whole of standard error is compared, so this also proves that Y, in us/f in one well and
    // US/F in the other, raises no warning of its own.
    EXPECT_EQ(units.err, "tessel: warning: A is in G/C3 in " + path("a.las") + " but in K/M3 in " +
                             path("b.las") + "; the values are compared as they are\n");
    // density takes its wells as --base and --probe instead of --train and --test; the same
    // mismatch in A has to be noticed on that path too.
    const Result dens = run_tool(
        {"density", "-q", "--base", path("a.las"), "--probe", path("b.las"), "--sigma", "0.1"},
        dir_);
    EXPECT_EQ(dens.status, 0) << dens.err;
    EXPECT_NE(dens.err.find("warning: A is in G/C3"), std::string::npos) << dens.err;

    // Cut short: the last 20 records and the final line end gone.
    const std::string text = tessel_cli::format_las(a);
    // The text ends in a two-character line end, so size - 2 is where the last one starts. Each
    // turn steps back to the line end before it; after 20 turns cut stands at the end of the 180th
    // record, whose depth is 1000 + 0.1 * 179 = 1017.9. Keeping only what precedes cut drops that
    // line end as well, while the header still promises a STOP of 1019.9. Hence two warnings for
    // one file.
    std::size_t cut = text.size() - 2;
    for (int k = 0; k < 20; ++k) cut = text.rfind("\r\n", cut - 1);
    std::ofstream(path("cut.las"), std::ios::binary) << text.substr(0, cut);
    std::string dup = text;
    // Renames the first "B." in the text, which is the curve's line in the header, to "A.". Both
    // are two characters long, so nothing after it moves.
    dup.replace(dup.find("B."), 2, "A.");
    std::ofstream(path("dup.las"), std::ios::binary) << dup;
    const std::string short_pair = path("short");
    // The info file declares 5 samples of 2 curves while the curves file below holds 3 lines,
    // which leaves the last 2 samples missing.
    std::ofstream(short_pair + "_info.txt", std::ios::binary) << "5 2 DEPT GR\r\n";
    std::ofstream(short_pair + "_curves.txt", std::ios::binary) << "1\t2\r\n2\t3\r\n3\t4\r\n";
    struct Case {
        const char* name;
        // What info is given: a file name for a LAS well, but for an info/curves pair the common
        // prefix without _info.txt or _curves.txt.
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
        // Comparing the count as well as the texts makes an unexpected extra warning fail the
        // case.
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
    // A fatal check, because the info run after it reads the file this conversion writes.
    ASSERT_EQ(run_tool({"convert", path("nonull.las"), path("back.las")}, dir_).status, 0);
    const Result back = run_tool({"info", path("back.las")}, dir_);
    // The converted well does declare a null, but one that does not occur in the data, so -999.25
    // can still be read back as an ordinary value.
    EXPECT_NE(back.out.find("null      -9999.25\n"), std::string::npos) << back.out;
    EXPECT_NE(back.out.find("2     0.0%        -999.25"), std::string::npos) << back.out;
}

// Where outputs go: through a symbolic link to its target, keeping an
// existing file's mode; into a FIFO or a device without replacing it; "-"
// is standard output (the figures then go to standard error).
TEST_F(ToolTest, OutputsLandWhereTheyPoint) {
    const std::string well = kData + "/las/odd_null.las";
    std::ofstream(path("real.las")) << "old\n";
    // Mode 0640 is set explicitly, whatever the umask gave the new file, so the check after the
    // conversion has a known value to compare with.
    ASSERT_EQ(::chmod(path("real.las").c_str(), 0640), 0);
    // A relative link target is resolved from the folder that holds the link, so "real.las" means
    // the file beside it, wherever the tests are started from.
    ASSERT_EQ(::symlink("real.las", path("link.las").c_str()), 0);
    ASSERT_EQ(run_tool({"convert", well, path("link.las")}, dir_).status, 0);
    struct stat st;
    // lstat describes the link itself and stat what it points to. Both are needed: the link must
    // still be a link, and the file behind it must have kept its mode.
    ASSERT_EQ(::lstat(path("link.las").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(path("real.las").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries and leaves the permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    tessel_cli::LasFile back;
    std::string error;
    EXPECT_TRUE(tessel_cli::read_las(path("real.las"), back, error)) << error;
    // Six records can only come from the converted well, since the file held just "old" before;
    // this shows that the write went through the link.
    EXPECT_EQ(back.record_count(), 6u);

    // A FIFO with a reader waiting: written into, still a FIFO after.
    ASSERT_EQ(::mkfifo(path("pipe.las").c_str(), 0600), 0);
    // The reader has to be open before the tool starts, because opening a FIFO for writing
    // normally waits for one. O_NONBLOCK lets this open return at once although no writer exists
    // yet.
    const int reader = ::open(path("pipe.las").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // Nothing reads the FIFO until the tool has ended, so the output has to fit into the pipe's
    // buffer; a much larger well would block the tool and, with it, this test.
    EXPECT_EQ(run_tool({"convert", well, path("pipe.las")}, dir_).status, 0);
    std::string got;
    char buf[4096];
    ssize_t k;
    while ((k = ::read(reader, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(k));
    ::close(reader);
    // The bytes that came through the FIFO have to begin as a LAS file does, with its version
    // section.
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
    // stat looks at the device after both runs: had either put a regular file in its place, it
    // would no longer be a character device.
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // Removes the link only, not the device it points to.
    std::remove(path("null.las").c_str());

    const Result las = run_tool({"convert", well, "-"}, dir_);
    EXPECT_EQ(las.status, 0) << las.err;
    EXPECT_EQ(las.out.rfind("~Version", 0), 0u) << las.out;
    // With the well on standard output, the summary line must move to standard error, or it would
    // end up inside the LAS text.
    EXPECT_NE(las.err.find(" -> -: 6 samples"), std::string::npos) << las.err;
    const Result svg = run_tool({"predict", "-q", "--train", kData + "/L07-04.las", "--test",
                                 kData + "/L07-05.las", "--target", "DT", "--inputs",
                                 "GR,RHOB,NPHI", "--sigma", "0.1", "--plot", "-"},
                                dir_);
    EXPECT_EQ(svg.status, 0) << svg.err;
    // The document has to start at the first byte, so none of the figures may come before it on
    // standard output; the check after this finds them on standard error.
    EXPECT_EQ(svg.out.rfind("<?xml", 0), 0u) << svg.out.substr(0, 200);
    EXPECT_NE(svg.err.find("accuracy     0."), std::string::npos) << svg.err;
    for (const char* f : {"pipe.las", "link.las", "real.las"}) std::remove(path(f).c_str());
    // With the test's own files removed by name, whatever is still listed would be a temporary
    // left by one of the runs above.
    EXPECT_TRUE(list_dir(dir_).empty());
}

// Outputs that would destroy something are refused before any work:
// --out equal to --plot, an output that is an input (unless --force), a
// well prefix without a name; a failed write to standard output fails.
TEST_F(ToolTest, UnsafeOutputsAreRefused) {
    // Works on a copy in the scratch folder, because the cases aim outputs at this file and the
    // forced conversion really overwrites it.
    std::ofstream(path("w.las"), std::ios::binary) << slurp(kData + "/las/odd_null.las");
    const std::string original = slurp(path("w.las"));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* fragment;
    };
    const std::string train = kData + "/L07-04.las";
    // Several cases spell one file in two ways, so comparing the path texts would not be enough:
    // "/./o.las" against "/o.las", where neither exists yet, and a detour through the parent
    // folder, as in /tmp/x/../x/w.las for /tmp/x/w.las. path("") yields the folder with a trailing
    // slash, a prefix with no name after it.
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
        // The folder must hold the input and nothing else, and the next check compares its bytes,
        // so a refusal that came after the file was opened for writing would show.
        EXPECT_EQ(list_dir(dir_), std::vector<std::string>{"w.las"});
        EXPECT_EQ(slurp(path("w.las")), original);
    }
    // With --force the input may be overwritten; the six records read back afterwards show that
    // the well survived being converted onto itself.
    const Result forced = run_tool({"convert", "--force", path("w.las"), path("w.las")}, dir_);
    EXPECT_EQ(forced.status, 0) << forced.err;
    tessel_cli::LasFile back;
    std::string error;
    EXPECT_TRUE(tessel_cli::read_las(path("w.las"), back, error)) << error;
    EXPECT_EQ(back.record_count(), 6u);

    // On Linux, writes to /dev/full fail as if the disk were full, which gives a dependable write
    // error. Where the device is missing the test is skipped from here on, after the checks above
    // have run.
    const int full = ::open("/dev/full", O_WRONLY);
    if (full < 0) GTEST_SKIP() << "no /dev/full here";
    const int err_fd = ::open(path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Calls spawn directly because run_program connects standard output to a file of its own, and
    // here it has to be the full device.
    const pid_t pid = spawn({kTool, "info", path("w.las")}, full, err_fd);
    ::close(full);
    ::close(err_fd);
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    // The arguments are fine and only the write fails, so the status is 1 and not the 2 of a
    // refused command line.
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
    // Each signal gets a fresh run on the same big.las, so the folder has to be back to that one
    // file at the end of every turn.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(std::string("signal ") + std::to_string(sig));
        const int null_fd = ::open("/dev/null", O_WRONLY);
        // Uses spawn because the process has to be signalled while it is still running; run_tool
        // returns only after it has ended.
        const pid_t pid = spawn({kTool, "convert", path("big.las"), path("out.las")}, null_fd,
                                null_fd);
        ::close(null_fd);
        // Wait for the temporary to appear, then signal at once.
        bool seen = false;
        // Looks about once a millisecond, up to 60000 times, so a run that never makes a temporary
        // fails after a minute or somewhat more instead of hanging.
        for (int waited = 0; waited < 60000 && !seen; ++waited) {
            // The temporary is recognised by its prefix, the output's name followed by ".tmp-";
            // the rest of its name is left open.
            for (const std::string& f : list_dir(dir_))
                seen = seen || f.rfind("out.las.tmp-", 0) == 0;
            if (!seen) ::usleep(1000);
        }
        ASSERT_TRUE(seen) << "no temporary appeared";
        // The child has not been waited for yet, so its process id still belongs to it and the
        // signal cannot reach an unrelated process.
        ASSERT_EQ(::kill(pid, sig), 0);
        int ws = 0;
        ::waitpid(pid, &ws, 0);
        // decode reports death by a signal as 128 plus its number, so SIGTERM gives 128 + 15 = 143
        // and SIGHUP 128 + 1 = 129; for SIGINT the tool's cancelled status is 130.
        EXPECT_EQ(decode(ws), sig == SIGINT ? 130 : 128 + sig);
        EXPECT_EQ(list_dir(dir_), std::vector<std::string>{"big.las"});
        // Does nothing when the check above holds; after a failure it keeps a finished output from
        // spoiling the turn for the next signal.
        std::remove(path("out.las").c_str());
    }
}
