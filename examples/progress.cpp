// Progress and cancellation: a host that shows the library's messages,
// given to a GRNN run, then the same run cancelled through the host's two
// flags at its first progress report.
//
// Where clang-format is off, the lines are the manual's text, laid out as
// docs/cpp-api.md shows it under "Progress and cancellation"
// (tests/docs_test.cpp keeps the two equal). The checks after it hold the
// manual's description of the events to what the library does.
#include <cstdio>
#include <string>
#include <vector>

#include <tessel/tessel.h>

#include "example_support.h"

// clang-format off
struct Host : Ostrin::IAbsProgressEvents_AutoTime {
    void Start() override {}
    void Progress(unsigned int i, unsigned int total) override { std::fprintf(stderr, "\r%u of %u", i, total); }
    void Message(const char* text) override { std::fprintf(stderr, "%s\n", text); }
    void Finish() override {}
};
// clang-format on

namespace {

// The host above, recording what reaches it; cancels at the first
// progress report when asked to.
struct Recorder : Host {
    bool cancel_at_first = false;
    int starts = 0, finishes = 0, reports = 0;
    bool every_100 = true;
    unsigned int total = 0;
    std::vector<std::string> messages;
    void Start() override {
        ++starts;
        Host::Start();
    }
    void Progress(unsigned int i, unsigned int n) override {
        ++reports;
        every_100 = every_100 && i % 100 == 0;
        total = n;
        if (cancel_at_first) cancelFlagA = cancelFlagB = true;
        Host::Progress(i, n);
    }
    void Message(const char* text) override {
        messages.push_back(text);
        Host::Message(text);
    }
    void Finish() override {
        ++finishes;
        Host::Finish();
    }
};

}  // namespace

int main() {
    using example::expect;
    using namespace Ostrin::Algorithm;
    const std::vector<std::string> inputs = {"GR", "RHOB", "NPHI"};
    Math::CMatrix X, Y, T, P, S, C;
    example::curves("L07-04", inputs, X);
    example::curves("L07-04", {"DT"}, Y);
    example::curves("L07-05", inputs, T);

    Recorder run;
    int st = Tessel::GRNN(X, Y, T, P, S, C, 0.1, &run);
    expect(st == 0 && run.starts == 1 && run.finishes == 1, "Start and Finish once");
    expect(run.reports > 0 && run.every_100 && run.total == T.M(),
           "Progress(i, total) every 100 rows");
    bool running = false;
    for (const std::string& m : run.messages) running = running || m == "GRNN is running...";
    expect(running, "the prediction's message reaches the host");

    Recorder cancelled;
    cancelled.cancel_at_first = true;
    st = Tessel::GRNN(X, Y, T, P, S, C, 0.1, &cancelled);
    expect(st == -1 && cancelled.reports == 1 && cancelled.finishes == 0,
           "both flags set: -1 at the next row, without Finish");
    for (Math::CMatrix* M : {&X, &Y, &T, &P, &S, &C}) M->zap();
    return example::status();
}
