// A host progress-events object that records every event as a line of
// text, so tests can compare whole event sequences; and one that also
// notes the thread of every event, for the multi-threaded runs.
#ifndef TESSEL_TESTS_RECORDER_H
#define TESSEL_TESTS_RECORDER_H

#include <string>
#include <thread>
#include <vector>

#include <tessel/progress.h>

struct Recorder : Ostrin::IAbsProgressEvents_AutoTime {
    std::vector<std::string> events;
    void Start() override { events.push_back("Start"); }
    void Progress(unsigned c, unsigned t) override {
        events.push_back("Progress " + std::to_string(c) + "/" + std::to_string(t));
    }
    void Message(const char* s) override { events.push_back(std::string("Message ") + s); }
    void Finish() override { events.push_back("Finish"); }
};

// Records every event with the thread it came on; cancels at the given
// Progress (0: never).
struct ThreadRecorder : Recorder {
    unsigned int cancel_at = 0;
    unsigned int seen = 0;
    std::vector<std::thread::id> on;
    void Start() override {
        note();
        Recorder::Start();
    }
    void Message(const char* s) override {
        note();
        Recorder::Message(s);
    }
    void Finish() override {
        note();
        Recorder::Finish();
    }
    void Progress(unsigned c, unsigned t) override {
        note();
        Recorder::Progress(c, t);
        if (++seen == cancel_at) cancelFlagA = cancelFlagB = true;
    }
    void note() { on.push_back(std::this_thread::get_id()); }
};

#endif  // TESSEL_TESTS_RECORDER_H
