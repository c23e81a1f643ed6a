// The chunked prediction's parts that the end-to-end runs cannot pin
// down: how the events of several library calls merge into one run's, and
// what a run is charged for its memory.
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chunked_predict.h"
#include "progress.h"
#include "recorder.h"
#include "resources.h"

using tessel_cli::chunked_footprint;
using tessel_cli::ChunkEvents;
using tessel_cli::kChunkTestRows;

namespace {

// One library call's events, in order: "M text", "S", "P row", "F".
struct Call {
    unsigned rows;
    std::vector<const char*> events;
};

// Plays the calls through one ChunkEvents, as predict_in_chunks makes
// them, and returns what the host received.
std::vector<std::string> play(const std::vector<Call>& calls) {
    Recorder host;
    unsigned total = 0;
    for (const Call& c : calls) total += c.rows;
    ChunkEvents ev(host, total);
    unsigned offset = 0;
    for (std::size_t k = 0; k < calls.size(); ++k) {
        ev.begin_chunk(offset, k + 1 == calls.size());
        for (const std::string e : calls[k].events) {
            if (e[0] == 'M') ev.Message(e.substr(2).c_str());
            if (e[0] == 'S') ev.Start();
            if (e[0] == 'P') ev.Progress(std::stoul(e.substr(2)), calls[k].rows);
            if (e[0] == 'F') ev.Finish();
        }
        offset += calls[k].rows;
    }
    ev.flush();
    return host.events;
}

}  // namespace

// The calls of a chunked run reach the host as one run: one Start, rows
// counted through the whole run, Finish only from the last call, each
// message once, and a closing message of an earlier call held until the
// run's Finish (or the end of a cancelled run).
TEST(ChunkEventsTest, CallsMergeIntoOneRun) {
    struct Case {
        const char* name;
        std::vector<Call> calls;
        std::vector<std::string> host;
    };
    const Call first{250, {"M N", "M R", "S", "P 100", "P 200", "F", "M D"}};
    const std::vector<Case> cases = {
        {"one call",
         {first},
         {"Message N", "Message R", "Start", "Progress 100/250", "Progress 200/250", "Finish",
          "Message D"}},
        {"two calls",
         {first, {120, {"M N", "M R", "S", "P 100", "F", "M D"}}},
         {"Message N", "Message R", "Start", "Progress 100/370", "Progress 200/370",
          "Progress 350/370", "Finish", "Message D"}},
        {"raw calls without closing messages",
         {{150, {"M R", "S", "P 100", "F"}}, {50, {"M R", "S", "F"}}},
         {"Message R", "Start", "Progress 100/200", "Finish"}},
        {"cancelled in the second call",
         {first, {300, {"M N", "M R", "S", "P 100", "M C", "M D"}}},
         {"Message N", "Message R", "Start", "Progress 100/550", "Progress 200/550",
          "Progress 350/550", "Message C", "Message D"}},
        {"a last call of no rows",
         {first, {0, {"M N", "M R", "S", "F", "M D"}}},
         {"Message N", "Message R", "Start", "Progress 100/250", "Progress 200/250", "Finish",
          "Message D"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(play(c.calls), c.host);
    }
}

// Ctrl-C reaches the library through the chunk events: both flags are
// set at the next event (and at the next chunk), never by the handler
// itself. Run in a child: the handler is process-wide.
TEST(ChunkEventsDeathTest, SigintSetsBothFlagsAtTheNextEvent) {
    EXPECT_EXIT(
        {
            tessel_cli::ConsoleProgress console("test", true);
            ChunkEvents ev(console, 100);
            ev.begin_chunk(0, true);
            const bool before = ev.cancelFlagA || ev.cancelFlagB;
            std::raise(SIGINT);
            const bool by_handler = ev.cancelFlagA || ev.cancelFlagB;
            ev.Progress(50, 100);
            std::exit(!before && !by_handler && ev.cancelFlagA && ev.cancelFlagB ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// A run is charged for the rows it really chunks: a wide well of three
// rows costs a few copies of its own values, not a chunk of 16,384 rows
// (which for 99,998 inputs would be 13 GB); beyond one chunk only the
// result columns grow; and a raw run saves the library's normalized
// copies, at least one training matrix.
TEST(ChunkedFootprintTest, ChargesTheRunsOwnSizes) {
    const std::uint64_t n = 99998;
    const std::uint64_t values = 3 * n * sizeof(double);
    const std::uint64_t wide = chunked_footprint(3, 3, n, 3, true).shared;
    EXPECT_GE(wide, 4 * values);
    EXPECT_LE(wide, 8 * values);

    const std::uint64_t c = kChunkTestRows;
    for (bool normalized : {false, true}) {
        SCOPED_TRACE(normalized ? "normalized" : "raw");
        const std::uint64_t one = chunked_footprint(5000, 4000, 4, c, normalized).shared;
        const std::uint64_t two = chunked_footprint(5000, 4000, 4, 2 * c, normalized).shared;
        EXPECT_EQ(two - one, 3 * c * sizeof(double));
        EXPECT_LT(chunked_footprint(5000, 4000, 4, 10, normalized).shared, one);
    }
    EXPECT_GE(chunked_footprint(5000, 4000, 4, 100, true).shared -
                  chunked_footprint(5000, 4000, 4, 100, false).shared,
              tessel_cli::matrix_bytes(5000, 4));
}
