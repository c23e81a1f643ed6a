#include "progress.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include <unistd.h>

#include "output.h"

namespace tessel_cli {

namespace {

// The live progress object, reachable from the signal handler. A lock-free
// atomic pointer may be read in a handler.
std::atomic<ConsoleProgress*> g_active{nullptr};
// Atomic rather than volatile sig_atomic_t: the handler may run on any of
// the library's threads while the main thread reads the flag.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the SIGINT handler stores this flag");

// Ends the process on sig as the default action would, after removing the
// staged temporaries, so no signal leaves a half-written output behind.
void die_by(int sig) {
    remove_staged_temporaries();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

extern "C" void on_signal(int sig) {
    // SIGTERM and SIGHUP end the run at once, whatever it is doing; so does
    // a second Ctrl-C, for a user who will not wait for the next poll.
    if (sig != SIGINT || g_interrupted.load()) {
        die_by(sig);
        return;
    }
    g_interrupted.store(true);
    ConsoleProgress* p = g_active.load();
    if (p != nullptr) {
        // The library polls these two plain bools between rows; its
        // interface offers nothing else, so the handler writes them
        // directly. A bool store is a single byte store here, and the
        // library re-reads the flags at every poll.
        p->cancelFlagA = true;
        p->cancelFlagB = true;
    }
}

std::string human_rate(double rate) {
    char buf[32];
    if (rate >= 1e6)
        std::snprintf(buf, sizeof buf, "%.1fM", rate / 1e6);
    else if (rate >= 1e3)
        std::snprintf(buf, sizeof buf, "%.1fk", rate / 1e3);
    else
        std::snprintf(buf, sizeof buf, "%.0f", rate);
    return buf;
}

std::string human_time(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%ldh%02ldm", s / 3600, (s % 3600) / 60);
    else if (s >= 60)
        std::snprintf(buf, sizeof buf, "%ldm%02lds", s / 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%lds", s);
    return buf;
}

unsigned percent(unsigned current, unsigned total) {
    if (total == 0) return 100;
    return static_cast<unsigned>((100ull * current) / total);
}

}  // namespace

void install_interrupt_handler() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    // One handler at a time: a SIGTERM arriving inside the SIGINT handler
    // waits for it to return.
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&sa.sa_mask, sig);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

bool interrupted() { return g_interrupted.load(); }
const std::atomic<bool>& interrupt_flag() { return g_interrupted; }

std::string format_progress_line(const std::string& label, unsigned current, unsigned total,
                                 double rate) {
    std::string s = label + ": " + std::to_string(percent(current, total)) + "% (" +
                    std::to_string(current) + "/" + std::to_string(total) + " rows";
    if (rate > 0) {
        s += ", " + human_rate(rate) + " rows/s, " +
             human_time(static_cast<double>(total - std::min(current, total)) / rate) + " left";
    }
    return s + ")";
}

std::string format_progress_bar(unsigned current, unsigned total, double rate, unsigned width) {
    const unsigned p = percent(current, total);
    const unsigned filled = std::min(width, p * width / 100);
    std::string s = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "] ";
    char pct[8];
    std::snprintf(pct, sizeof pct, "%3u%%", p);
    s += pct;
    if (rate > 0) {
        s += "  " + human_rate(rate) + " rows/s  " +
             human_time(static_cast<double>(total - std::min(current, total)) / rate) + " left";
    }
    return s;
}

ConsoleProgress::ConsoleProgress(std::string label, bool quiet)
    : label_(std::move(label)), quiet_(quiet), tty_(::isatty(STDERR_FILENO) == 1) {
    install_interrupt_handler();
    // A Ctrl-C that came before this object existed still cancels its run.
    if (interrupted()) cancelFlagA = cancelFlagB = true;
    g_active.store(this);
}

ConsoleProgress::~ConsoleProgress() {
    ConsoleProgress* self = this;
    g_active.compare_exchange_strong(self, nullptr);
    clear_bar();
}

void ConsoleProgress::clear_bar() {
    if (bar_shown_) {
        std::fputs("\r\033[K", stderr);
        bar_shown_ = false;
    }
}

void ConsoleProgress::Start() {
    started_ = std::chrono::steady_clock::now();
    last_tenth_ = 0;
    total_ = 0;
}

void ConsoleProgress::Progress(unsigned int current, unsigned int total) {
    if (quiet_) return;
    total_ = total;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const double rate = elapsed > 0 ? current / elapsed : 0;
    if (tty_) {
        std::fprintf(stderr, "\r%s: %s", label_.c_str(),
                     format_progress_bar(current, total, rate, 30).c_str());
        std::fflush(stderr);
        bar_shown_ = true;
        return;
    }
    const int tenth = total == 0 ? 10 : static_cast<int>((10ull * current) / total);
    if (tenth > last_tenth_) {
        last_tenth_ = tenth;
        std::fprintf(stderr, "%s\n", format_progress_line(label_, current, total, rate).c_str());
        std::fflush(stderr);
    }
}

void ConsoleProgress::Message(const char* text) {
    if (quiet_ || text == nullptr) return;
    clear_bar();
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
}

void ConsoleProgress::Finish() {
    if (quiet_) return;
    if (total_ == 0) return;  // short runs send no Progress: nothing to close
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const double rate = elapsed > 0 ? total_ / elapsed : 0;
    if (tty_) {
        std::fprintf(stderr, "\r%s: %s\n", label_.c_str(),
                     format_progress_bar(total_, total_, rate, 30).c_str());
        bar_shown_ = false;
    } else if (last_tenth_ < 10) {
        std::fprintf(stderr, "%s\n", format_progress_line(label_, total_, total_, rate).c_str());
    }
    std::fflush(stderr);
    total_ = 0;
}

}  // namespace tessel_cli
