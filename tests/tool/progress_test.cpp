// Progress reports of the tessel tool and Ctrl-C as cancellation.
#include <csignal>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "progress.h"

using tessel_cli::format_progress_bar;
using tessel_cli::format_progress_line;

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
