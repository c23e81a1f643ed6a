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
//
// SlicedProgress shows several library runs on other threads, one per
// slice of the rows, as one run on one events object.
#ifndef TESSEL_TOOLS_PROGRESS_H
#define TESSEL_TOOLS_PROGRESS_H

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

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

// The events of one run split into slices of rows, each slice a library
// run of its own on its own thread, merged into the events of a single run
// on `target`:
//   - Start once, at the first slice's Start;
//   - Progress(sum of the rows each slice has reported, total rows), also
//     when a slice finishes (then counting all its rows), so slices too
//     short for a report of their own still move the display;
//   - Finish once, when the last slice finishes;
//   - each Message text once, at its first arrival; a text a slice sends
//     after its own Finish (the library's closing messages) is held until
//     every slice has finished, so it still follows the combined Finish.
// Every call into target is made under one lock, so target need not be
// thread-safe; no slice ever reads or writes target's cancel flags.
//
// Cancellation: the library polls each slice's own flags, which only that
// slice's thread touches. At each of its events (Start, every Progress,
// Message) a slice sets both of its flags when SIGINT has arrived
// (interrupted()) or stop() was called, so a slice stops at most one
// progress step after the request.
class SlicedProgress {
public:
    // rows[k] is the row count of slice k; total is their sum.
    SlicedProgress(Ostrin::IAbsProgressEvents_AutoTime& target, const std::vector<unsigned>& rows);
    SlicedProgress(const SlicedProgress&) = delete;
    SlicedProgress& operator=(const SlicedProgress&) = delete;
    ~SlicedProgress();

    // The events object to hand to slice k's library run.
    Ostrin::IAbsProgressEvents_AutoTime* slice(std::size_t k);
    // Cancels every slice at its next event, for a slice that failed: the
    // others' results are of no use. Their messages are dropped from then
    // on, so a failure is not reported as a cancellation.
    void stop();
    // Sends the held messages not yet sent; for when the runs have ended
    // without every slice finishing.
    void flush();

private:
    class Slice;
    friend class Slice;

    void send_once(const std::string& text);  // lock held

    Ostrin::IAbsProgressEvents_AutoTime& target_;
    std::vector<std::unique_ptr<Slice>> slices_;
    std::mutex mutex_;
    unsigned total_ = 0;
    bool started_ = false;
    std::size_t finished_ = 0;
    std::vector<std::string> held_;
    std::set<std::string> sent_;
    bool stopped_ = false;  // read by the slices' threads only under mutex_
};

}  // namespace tessel_cli

#endif  // TESSEL_TOOLS_PROGRESS_H
