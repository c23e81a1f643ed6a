// Running the built tessel binary, and other programs, as a user runs them:
// the helpers the tool's end-to-end tests share.
#ifndef TESSEL_TESTS_TOOL_RUN_TOOL_H
#define TESSEL_TESTS_TOOL_RUN_TOOL_H

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tool_test {

const std::string kTool = TESSEL_TOOL_PATH;
const std::string kData = TESSEL_TEST_DATA_DIR;
const std::string kPython = TESSEL_PYTHON3;
const std::string kRsvg = TESSEL_RSVG_CONVERT;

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

}  // namespace tool_test

#endif  // TESSEL_TESTS_TOOL_RUN_TOOL_H
