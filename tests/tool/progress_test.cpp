// Progress reports of the tessel tool and Ctrl-C as cancellation.
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "progress.h"

using tessel_cli::format_progress_bar;
using tessel_cli::format_progress_line;
using tessel_cli::SlicedProgress;

namespace {

// Writes down every event it receives, one string each.
class Recorder final : public Ostrin::IAbsProgressEvents_AutoTime {
public:
    void Start() override { events.push_back("Start"); }
    void Progress(unsigned int current, unsigned int total) override {
        events.push_back(std::to_string(current) + "/" + std::to_string(total));
    }
    void Message(const char* text) override { events.push_back(text); }
    void Finish() override { events.push_back("Finish"); }

    std::vector<std::string> events;
};

bool cancelled(Ostrin::IAbsProgressEvents_AutoTime* cb) {
    return cb->cancelFlagA && cb->cancelFlagB;
}

}  // namespace

// The plain line and the bar: percentage rounded down, rate and time left,
// and no rate or time before one is known.
TEST(FormatProgress, LinesAndBars) {
    struct Case {
        unsigned current, total;
        double rate;
        const char* line;
        const char* bar;
    };
    const Case cases[] = {
        {1146, 3820, 2100, "predict: 30% (1146/3820 rows, 2.1k rows/s, 1s left)",
         "[###.......]  30%  2.1k rows/s  1s left"},
        {100, 250, 0, "predict: 40% (100/250 rows)", "[####......]  40%"},
        {999, 1000, 0.5, "predict: 99% (999/1000 rows, 0 rows/s, 2s left)",
         "[#########.]  99%  0 rows/s  2s left"},
        {3000, 30000, 10, "predict: 10% (3000/30000 rows, 10 rows/s, 45m00s left)",
         "[#.........]  10%  10 rows/s  45m00s left"},
        {5, 0, 0, "predict: 100% (5/0 rows)", "[##########] 100%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(format_progress_line("predict", c.current, c.total, c.rate), c.line);
        EXPECT_EQ(format_progress_bar(c.current, c.total, c.rate, 10), c.bar);
    }
}

// SIGINT while a progress object is alive sets both of its cancel flags,
// which is what the library polls. Run in a child: the handler is
// process-wide.
TEST(ConsoleProgressDeathTest, SigintSetsBothCancelFlags) {
    EXPECT_EXIT(
        {
            tessel_cli::ConsoleProgress p("test", true);
            const bool before = p.cancelFlagA || p.cancelFlagB || tessel_cli::interrupted();
            std::raise(SIGINT);
            std::exit(!before && p.cancelFlagA && p.cancelFlagB && tessel_cli::interrupted() ? 0
                                                                                             : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Two slices' library events, interleaved as two threads may send them,
// reach the target as one run: one Start, summed progress (a finishing
// slice counts all its rows), one Finish after the last slice, each message
// once, and the closing messages after the combined Finish.
TEST(SlicedProgress, MergesSlicesIntoOneRun) {
    Recorder target;
    SlicedProgress sp(target, {250, 120});
    auto* a = sp.slice(0);
    auto* b = sp.slice(1);
    a->Message("GRNN: Normalizing data...");
    b->Message("GRNN: Normalizing data...");
    a->Message("GRNN is running...");
    a->Start();
    b->Message("GRNN is running...");
    b->Start();
    a->Progress(100, 250);
    b->Progress(100, 120);
    a->Progress(200, 250);
    b->Finish();
    b->Message("GRNN: Denormalizing data...");  // held: slice a still runs
    a->Finish();
    a->Message("GRNN: Denormalizing data...");
    sp.flush();
    const std::vector<std::string> expected = {"GRNN: Normalizing data...",
                                               "GRNN is running...",
                                               "Start",
                                               "100/370",
                                               "200/370",
                                               "300/370",
                                               "320/370",
                                               "370/370",
                                               "Finish",
                                               "GRNN: Denormalizing data..."};
    EXPECT_EQ(target.events, expected);
    EXPECT_FALSE(target.cancelFlagA || target.cancelFlagB);
}

// stop() cancels each slice at its next event, not before, and silences
// the slices, so a failed slice is not followed by cancellation messages;
// held messages are dropped as well.
TEST(SlicedProgress, StopCancelsEverySliceAtItsNextEvent) {
    Recorder target;
    SlicedProgress sp(target, {300, 300, 300});
    for (std::size_t k = 0; k < 3; ++k) sp.slice(k)->Start();
    sp.slice(2)->Finish();
    sp.slice(2)->Message("GRNN: Denormalizing data...");
    sp.stop();
    EXPECT_FALSE(cancelled(sp.slice(0)));
    sp.slice(0)->Progress(100, 300);
    EXPECT_TRUE(cancelled(sp.slice(0)));
    EXPECT_FALSE(cancelled(sp.slice(1)));
    sp.slice(1)->Message("Cancel the GRNN.");
    EXPECT_TRUE(cancelled(sp.slice(1)));
    sp.flush();
    const std::vector<std::string> expected = {"Start", "300/900", "400/900"};
    EXPECT_EQ(target.events, expected);
}

// Slices on threads of their own: the target sees one Start, a progress
// count that never goes back and ends at the total, and one Finish. Under
// the thread sanitizer this also checks the locking.
TEST(SlicedProgress, ConcurrentSlicesGiveOneMonotoneRun) {
    Recorder target;
    const std::vector<unsigned> rows = {1000, 1234, 999, 1, 700, 2500};
    unsigned total = 0;
    for (unsigned r : rows) total += r;
    SlicedProgress sp(target, rows);
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < rows.size(); ++k)
        threads.emplace_back([&sp, &rows, k] {
            auto* cb = sp.slice(k);
            cb->Message("GRNN is running...");
            cb->Start();
            for (unsigned i = 100; i < rows[k]; i += 100) cb->Progress(i, rows[k]);
            cb->Finish();
            cb->Message("GRNN: Denormalizing data...");
        });
    for (std::thread& t : threads) t.join();
    sp.flush();

    ASSERT_GE(target.events.size(), 4u);
    EXPECT_EQ(target.events[0], "GRNN is running...");
    EXPECT_EQ(target.events[1], "Start");
    EXPECT_EQ(target.events[target.events.size() - 2], "Finish");
    EXPECT_EQ(target.events.back(), "GRNN: Denormalizing data...");
    unsigned last = 0;
    for (std::size_t i = 2; i + 2 < target.events.size(); ++i) {
        const std::string& e = target.events[i];
        const std::size_t slash = e.find('/');
        ASSERT_NE(slash, std::string::npos) << e;
        const unsigned current = static_cast<unsigned>(std::stoul(e.substr(0, slash)));
        EXPECT_GE(current, last) << i;
        EXPECT_EQ(e.substr(slash + 1), std::to_string(total));
        last = current;
    }
    EXPECT_EQ(last, total);
}

// Ctrl-C reaches every slice: each sets both of its flags at its next
// event, while the target (the console) gets its flags from the handler.
TEST(SlicedProgressDeathTest, SigintCancelsEverySlice) {
    EXPECT_EXIT(
        {
            tessel_cli::ConsoleProgress console("test", true);
            SlicedProgress sp(console, {100, 100});
            sp.slice(0)->Start();
            sp.slice(1)->Start();
            const bool before = cancelled(sp.slice(0)) || cancelled(sp.slice(1));
            std::raise(SIGINT);
            sp.slice(0)->Progress(100, 100);
            std::thread([&sp] { sp.slice(1)->Message("x"); }).join();
            std::exit(!before && cancelled(sp.slice(0)) && cancelled(sp.slice(1)) ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
