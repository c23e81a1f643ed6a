// GRNN prediction of a long test well in chunks of rows, as one run.
//
// The test rows are handed to the library in chunks of at most
// kChunkTestRows, so that a call holds the outputs and the (normalized)
// inputs of one chunk and never of the whole test well. Each chunk is one
// call of the library's own prediction: CGRNN::normalized_predict on the
// training set as it is (the library normalizes X, Y and the chunk by X's
// and Y's ranges, maps the prediction back and keeps a constant target's
// value), or CGRNN::predict with raw units. The tool therefore holds none
// of the library's rules; it only gathers rows and concatenates results.
//
// Chunks cannot change a single bit of the result: each output row depends
// on its own test row and the training rows only, the library computes a
// row apart from its neighbours whatever its thread count, and the ranges
// are those of the whole training set in every call.
//
// Cost: one pass over the training rows per chunk for the library's
// normalized copy and its compacted usable rows, against the chunk's
// c x m x n kernel terms (c = 16,384), so well under a thousandth.
#ifndef TESSEL_TOOLS_CHUNKED_PREDICT_H
#define TESSEL_TOOLS_CHUNKED_PREDICT_H

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <tessel/matrix.h>
#include <tessel/progress.h>
#include <tessel/well/footprint.h>

namespace tessel_cli {

// Test rows one library call predicts.
constexpr unsigned kChunkTestRows = 16384;

// How the rows are predicted.
struct GrnnSettings {
    double sigma = 1;
    bool has_threshold = false;
    double threshold = 0;  // sample selection radius per input, when has_threshold
    bool normalized = true;
    unsigned threads = 1;
};

// One value per test row.
struct GrnnColumns {
    std::vector<double> prediction;  // NaN where nothing was predicted
    std::vector<double> closeness;
    std::vector<double> support;
};

// Predicts every test row into out (each column resized to the row count
// of the test columns), chunk by chunk, from the training inputs X (m x n)
// and targets Y (m x 1, every row: the library skips the unusable ones and
// takes the ranges over all of them). test holds the n input columns of
// the test well, each of the same length. progress receives the events of
// one run (see ChunkEvents) and its cancel flags follow Ctrl-C.
// Returns 0, -1 (kCanceled) after a cancellation, or the library's failure
// status (1023 when a chunk cannot be allocated); out is complete only on
// success. X and Y are read, never changed.
int predict_in_chunks(Ostrin::Algorithm::Math::CMatrix& X, Ostrin::Algorithm::Math::CMatrix& Y,
                      const std::vector<const std::vector<double>*>& test,
                      const GrnnSettings& settings, Ostrin::IAbsProgressEvents_AutoTime& progress,
                      GrnnColumns& out);

// What a chunked run adds at its peak to what the caller already holds
// besides X and Y: prediction_footprint (tessel/well/footprint.h) of
// chunks of at most kChunkTestRows test rows, so a chunk is charged for the
// rows it really holds.
using ChunkFootprint = tessel::well::Footprint;
ChunkFootprint chunked_footprint(std::uint64_t train_rows, std::uint64_t usable_rows,
                                 std::uint64_t n, std::uint64_t test_rows, bool normalized);

// The events of a prediction made in several library calls, as those of
// one call, on `inner`:
//   - Start at the first call's Start;
//   - Progress counted from the first row of the whole run (offset of the
//     chunk + the call's row) against the run's row count;
//   - Finish at the last call's Finish only;
//   - each message text once, at its first arrival; a text that a call
//     other than the last sends after its own Finish (the library's
//     closing messages) is held until the last call's Finish, or until
//     flush(), so it still follows the run's Finish.
// The cancel flags the library polls are set here, on the caller's
// thread, from interrupted() at every event: the SIGINT handler may run on
// one of the library's threads, so the console's own flags, which it
// writes, are not read across threads.
class ChunkEvents final : public Ostrin::IAbsProgressEvents_AutoTime {
public:
    ChunkEvents(Ostrin::IAbsProgressEvents_AutoTime& inner, unsigned rows);

    // Before each call: the call's first row in the run, and whether it is
    // the last call.
    void begin_chunk(unsigned offset, bool last);
    // Sends the held messages; for the end of a run that stopped early.
    void flush();

    void Start() override;
    void Progress(unsigned int current, unsigned int total) override;
    void Message(const char* text) override;
    void Finish() override;

private:
    void mirror();

    Ostrin::IAbsProgressEvents_AutoTime& inner_;
    unsigned rows_;
    unsigned offset_ = 0;
    bool last_ = false;
    bool started_ = false;
    bool chunk_finished_ = false;
    std::set<std::string> seen_;
    std::vector<std::string> held_;
};

}  // namespace tessel_cli

#endif  // TESSEL_TOOLS_CHUNKED_PREDICT_H
