// What a user sees after a wrong command line: the parser's complaint with
// the arguments in the order they were typed, the option a misspelt one
// most likely meant, and the help of the subcommand at hand; and help that
// cannot be written is a failed run.
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "run_tool.h"

using namespace tool_test;

// Each bad command line gives exit status 2 and exactly this message.
TEST_F(ScratchTest, UsageErrorsPointToTheSubcommandsHelp) {
    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    const std::vector<std::string> run = {"predict",  "--train", "a.las",   "--test", "b.las",
                                          "--target", "DT",      "--sigma", "0.1"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> v = run;
        v.insert(v.end(), extra.begin(), extra.end());
        return v;
    };
    const std::vector<Case> cases = {
        {with({"--inputs", "GR", "--input", "GR"}),
         "tessel: The following arguments were not expected: --input GR; did you mean "
         "--inputs? (see tessel predict --help)\n"},
        {with({"--inptus", "GR,RHOB"}),
         "tessel: The following arguments were not expected: --inptus GR,RHOB; did you mean "
         "--inputs? (see tessel predict --help)\n"},
        {with({"--tset", "x", "--sigm=3"}),
         "tessel: The following arguments were not expected: --tset x --sigm=3; did you mean "
         "--test for --tset, --sigma for --sigm=3? (see tessel predict --help)\n"},
        {with({"--xyzzy"}),
         "tessel: The following argument was not expected: --xyzzy (see tessel predict "
         "--help)\n"},
        {{"sigma", "--train", "a.las", "--target", "DT", "--fold", "3"},
         "tessel: The following arguments were not expected: --fold 3; did you mean --folds? "
         "(see tessel sigma --help)\n"},
        {{"density", "--base", "a.las", "--probe", "b.las"},
         "tessel: --sigma is required (see tessel density --help)\n"},
        {{"-q", "info"}, "tessel: well is required (see tessel info --help)\n"},
        {{"densty", "--base", "a.las"},
         "tessel: unknown subcommand 'densty'; did you mean density? (see tessel --help)\n"},
        {{"--quiet"}, "tessel: A subcommand is required (see tessel --help)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const Result r = run_tool(c.args, dir_);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

// Help and the version written to a full disk fail (exit status 1, the
// reason on standard error) instead of reporting success.
TEST_F(ScratchTest, HelpToAFullDiskFails) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"}, {"predict", "--help"}, {"--version"}}) {
        SCOPED_TRACE(args[0]);
        std::vector<std::string> argv = args;
        argv.insert(argv.begin(), kTool);
        const int full = ::open("/dev/full", O_WRONLY);
        ASSERT_GE(full, 0);
        const std::string err_path = path("err");
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const pid_t pid = spawn(argv, full, err);
        ::close(full);
        ::close(err);
        int ws = 0;
        ::waitpid(pid, &ws, 0);
        EXPECT_EQ(decode(ws), 1);
        EXPECT_NE(slurp(err_path).find("standard output: write failed"), std::string::npos)
            << slurp(err_path);
    }
    const Result ok = run_tool({"--help"}, dir_);
    EXPECT_EQ(ok.status, 0);
    EXPECT_NE(ok.out.find("predict"), std::string::npos);
}
