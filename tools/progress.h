// Progress on standard error, and Ctrl-C as the library's cancellation.
//
// On a terminal the bar is redrawn in place: percentage, rows per second
// and time left. Elsewhere (a pipe, a log file) one plain line is written
// at each tenth of the run, "predict: 30% (1146/3820 rows, 2.1k rows/s,
// 2s left)", so logs stay short. The library's messages are written as
// plain lines in both modes.
//
// While a ConsoleProgress is alive it is the target of SIGINT: the handler
// sets both cancel flags, which the library polls between rows, and the
// process-wide interrupted() flag, which the tool checks between steps.
// SIGTERM, SIGHUP and a second SIGINT remove the staged output temporaries
// and end the process by the signal.
#ifndef TESSEL_TOOLS_PROGRESS_H
#define TESSEL_TOOLS_PROGRESS_H

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include <tessel/progress.h>

namespace tessel_cli {

// Installs the handler of SIGINT, SIGTERM and SIGHUP (every subcommand
// does, before it writes anything).
void install_interrupt_handler();
// True once SIGINT has been received. Safe to call from any thread.
bool interrupted();
// The flag behind interrupted(), for loops that poll it (the LAS reader).
const std::atomic<bool>& interrupt_flag();

// Pure text of one progress report, so the formats can be tested without a
// clock: percentage, done/total rows, rate (rows per second) and the time
// left; rate <= 0 leaves the rate and time out.
std::string format_progress_line(const std::string& label, unsigned current, unsigned total,
                                 double rate);
std::string format_progress_bar(unsigned current, unsigned total, double rate, unsigned width);

class ConsoleProgress final : public Ostrin::IAbsProgressEvents_AutoTime {
public:
    // quiet: no output at all, cancellation still works.
    ConsoleProgress(std::string label, bool quiet);
    ConsoleProgress(const ConsoleProgress&) = delete;
    ConsoleProgress& operator=(const ConsoleProgress&) = delete;
    ~ConsoleProgress();

    void Start() override;
    void Progress(unsigned int current, unsigned int total) override;
    void Message(const char* text) override;
    void Finish() override;

    void set_label(std::string label) { label_ = std::move(label); }

private:
    void clear_bar();

    std::string label_;
    bool quiet_;
    bool tty_;
    bool bar_shown_ = false;
    int last_tenth_ = 0;
    unsigned total_ = 0;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace tessel_cli

#endif  // TESSEL_TOOLS_PROGRESS_H
