// A host progress-events object that records every event as a line of
// text, so tests can compare whole event sequences.
#ifndef TESSEL_TESTS_RECORDER_H
#define TESSEL_TESTS_RECORDER_H

#include <string>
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

#endif  // TESSEL_TESTS_RECORDER_H
