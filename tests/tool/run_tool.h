// Running the built tessel binary, and other programs, as a user runs them:
// the helpers the tool's end-to-end tests share, with the one scratch-folder
// fixture they run in and the one way they interrupt a run.
#ifndef TESSEL_TESTS_TOOL_RUN_TOOL_H
#define TESSEL_TESTS_TOOL_RUN_TOOL_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "well_names.h"

namespace tool_test {

const std::string kTool = TESSEL_TOOL_PATH;
const std::string kData = TESSEL_TEST_DATA_DIR;
// Empty when the program was not found at configure time: the checks
// that need it are then skipped (TOOL_TEST_NEEDS), not the build refused.
const std::string kPython = TESSEL_PYTHON3;
const std::string kRsvg = TESSEL_RSVG_CONVERT;

// Skips the rest of a test when a program it runs is missing, e.g.
//     TOOL_TEST_NEEDS(kPython, "python3");
// after the checks that need nothing, so those still run.
#define TOOL_TEST_NEEDS(program, name) \
    if ((program).empty()) GTEST_SKIP() << name << " is not installed; the rest is skipped"

struct Result {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
    long peak_kb = 0;  // the child's peak resident memory
};

// Limits for a child: its address space (0: as inherited) and a time after
// which SIGALRM ends it (0: none), so a run that should refuse at once
// cannot hang the suite when it does not.
struct Limits {
    rlim_t address_space = 0;
    unsigned alarm_seconds = 0;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> list_dir(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

inline int decode(int wstatus) {
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
    return -1;
}

inline pid_t spawn(const std::vector<std::string>& args, int out_fd, int err_fd,
                   const Limits& limits = {}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (limits.address_space != 0) {
            const rlimit r{limits.address_space, limits.address_space};
            ::setrlimit(RLIMIT_AS, &r);
        }
        if (limits.alarm_seconds != 0) ::alarm(limits.alarm_seconds);
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        const int null_in = ::open("/dev/null", O_RDONLY);
        ::dup2(null_in, 0);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Runs a program to its end, standard output and error into files.
inline Result run_program(std::vector<std::string> args, const std::string& dir,
                          const Limits& limits = {}) {
    const std::string out = dir + "/.stdout";
    const std::string err = dir + "/.stderr";
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = spawn(args, o, e, limits);
    ::close(o);
    ::close(e);
    int ws = 0;
    rusage usage{};
    ::wait4(pid, &ws, 0, &usage);
    Result r;
    r.status = decode(ws);
    r.peak_kb = usage.ru_maxrss;
    r.out = slurp(out);
    r.err = slurp(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}

inline Result run_tool(std::vector<std::string> args, const std::string& dir,
                       const Limits& limits = {}) {
    args.insert(args.begin(), kTool);
    return run_program(std::move(args), dir, limits);
}

// Runs the tool until its standard error shows every one of `shown`, then
// sends SIGINT and reads standard error to the end. seen is false (and no
// signal sent) when the texts did not come within two minutes or the run
// ended first.
struct Interrupted {
    int status = -1;
    std::string err;
    bool seen = false;
};
inline Interrupted interrupt_when(std::vector<std::string> args,
                                  const std::vector<std::string>& shown) {
    Interrupted r;
    int err_pipe[2];
    if (::pipe(err_pipe) != 0) return r;
    const int out_fd = ::open("/dev/null", O_WRONLY);
    args.insert(args.begin(), kTool);
    const pid_t pid = spawn(args, out_fd, err_pipe[1]);
    ::close(out_fd);
    ::close(err_pipe[1]);
    auto all_shown = [&]() {
        for (const std::string& t : shown)
            if (r.err.find(t) == std::string::npos) return false;
        return true;
    };
    char buf[512];
    for (int waited = 0; waited < 120000 && !r.seen;) {
        pollfd pfd{err_pipe[0], POLLIN, 0};
        if (::poll(&pfd, 1, 100) <= 0) {
            waited += 100;
            continue;
        }
        const ssize_t k = ::read(err_pipe[0], buf, sizeof buf);
        if (k <= 0) break;
        r.err.append(buf, static_cast<std::size_t>(k));
        r.seen = all_shown();
    }
    if (r.seen) ::kill(pid, SIGINT);
    ssize_t k;
    while ((k = ::read(err_pipe[0], buf, sizeof buf)) > 0)
        r.err.append(buf, static_cast<std::size_t>(k));
    ::close(err_pipe[0]);
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    r.status = decode(ws);
    return r;
}

// ---- Shared checks of the tool's text -----------------------------------

inline std::size_t line_count(const std::string& s) {
    std::size_t n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

inline std::size_t occurrences(const std::string& s, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

// The number after `key` on its line of the tool's figures, or NaN.
inline double figure(const std::string& out, const std::string& key) {
    const std::size_t p = out.find("\n" + key);
    const std::size_t q = p == std::string::npos ? out.rfind(key, 0) : p + 1;
    if (q == std::string::npos) return std::nan("");
    const char* b = out.c_str() + q + key.size();
    char* e = nullptr;
    const double x = std::strtod(b, &e);
    return e == b ? std::nan("") : x;
}

// A smooth synthetic well of n rows: DEPT, inputs A and B, target Y.
inline tessel_cli::LasFile synthetic_well(std::size_t n) {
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

// The text of a LAS file of three records and `curves` curves (DEPT and
// C1 .. C<curves-1>, small whole values): wide to index, cheap to read.
inline std::string wide_las_text(std::size_t curves) {
    std::string text = "~V\nVERS. 2.0 :\n~C\nDEPT.M :\n";
    for (std::size_t j = 1; j < curves; ++j) text += "C" + std::to_string(j) + ". :\n";
    text += "~A\n";
    for (int i = 0; i < 3; ++i) {
        text += std::to_string(100 + i);
        for (std::size_t j = 1; j < curves; ++j) text += " " + std::to_string((i * 7 + j) % 10);
        text += "\n";
    }
    return text;
}

// A fresh scratch folder per test, removed with its files afterwards;
// path(name) is a file in it.
class ScratchTest : public ::testing::Test {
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

    std::string dir_;
};

// The end-to-end tests of the tessel subcommands.
class ToolTest : public ScratchTest {
protected:
    // Parses the SVG with Python's XML parser and returns the track titles
    // and legend texts, one per line; "PARSE ERROR" when it is not XML.
    // Callers check kPython first (TOOL_TEST_NEEDS).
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
};

}  // namespace tool_test

#endif  // TESSEL_TESTS_TOOL_RUN_TOOL_H
