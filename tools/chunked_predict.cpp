// The chunked GRNN run (see chunked_predict.h): for each chunk of test
// rows, gather its inputs, make one library call, copy the call's three
// columns into the run's, and merge the calls' events into one run's.
#include "chunked_predict.h"

#include <algorithm>
#include <new>

#include <tessel/grnn.h>
#include <tessel/status.h>
#include <tessel/well/owned_matrix.h>

#include "progress.h"
#include "resources.h"

namespace tessel_cli {

using Ostrin::Algorithm::kOutOfMemory;
using Ostrin::Algorithm::Math::CMatrix;
using tessel::well::OwnedMatrix;
namespace Tsl = Ostrin::Algorithm::Tessel;

namespace {

// T = rows first .. first + count - 1 of the test columns, as they are.
int gather_chunk(const std::vector<const std::vector<double>*>& test, unsigned first,
                 unsigned count, CMatrix& T) {
    const unsigned n = static_cast<unsigned>(test.size());
    T.Resize(count, n);
    if (T.GetErrorCode() != 0) return kOutOfMemory;
    // The test well is stored by column and T by row: row i of T takes entry first + i of every
    // column.
    for (unsigned i = 0; i < count; ++i)
        for (unsigned j = 0; j < n; ++j) T.element(i, j) = (*test[j])[first + i];
    return 0;
}

}  // namespace

int predict_in_chunks(CMatrix& X, CMatrix& Y, const std::vector<const std::vector<double>*>& test,
                      const GrnnSettings& settings, Ostrin::IAbsProgressEvents_AutoTime& progress,
                      GrnnColumns& out) {
    // The first column sets the row count for all. With no columns or no rows the loop never runs,
    // so the result is three empty columns, status 0 and no Start or Finish.
    const unsigned t = test.empty() ? 0 : static_cast<unsigned>(test[0]->size());
    int status = 0;
    try {
        // Filled before any call, so rows that a stopped run never reaches read as NaN with zero
        // closeness and support.
        out.prediction.assign(t, Ostrin::Algorithm::Math::NAN);
        out.closeness.assign(t, 0.0);
        out.support.assign(t, 0.0);
        ChunkEvents ev(progress, t);
        OwnedMatrix T, P, S, C;
        for (unsigned done = 0; done < t && status == 0;) {
            // For t = 40000 the chunks hold 16384, 16384 and 7232 rows; the third starts at 32768
            // and is the last, as 32768 + 7232 = 40000. Since c is at most t - done, the unsigned
            // difference cannot wrap.
            const unsigned c = std::min(kChunkTestRows, t - done);
            if (gather_chunk(test, done, c, T.M) != 0) {
                status = kOutOfMemory;
                break;
            }
            // Must come before the prediction: Progress adds this offset, and Message and Finish
            // act on the last flag.
            ev.begin_chunk(done, done + c == t);
            Tsl::CGRNN model;
            model.LinkData(X, Y, T.M);
            model.SetCallBack(&ev);
            model.set_threads(settings.threads);
            if (settings.has_threshold) model.set_SampleSelectionThreshold(settings.threshold);
            status = settings.normalized ? model.normalized_predict(P.M, S.M, C.M, settings.sigma)
                                         : model.predict(P.M, S.M, C.M, settings.sigma);
            // Leaves before the copy, so a failed or cancelled chunk writes nothing into the
            // columns.
            if (status != 0) break;
            for (unsigned i = 0; i < c; ++i) {
                out.prediction[done + i] = P.M.element(i, 0);
                out.closeness[done + i] = S.M.element(i, 0);
                out.support[done + i] = C.M.element(i, 0);
            }
            done += c;
        }
        ev.flush();
    } catch (const std::bad_alloc&) {
        // The result columns and the message set are standard containers.
        return kOutOfMemory;
    }
    return status;
}

ChunkFootprint chunked_footprint(std::uint64_t train_rows, std::uint64_t usable_rows,
                                 std::uint64_t n, std::uint64_t test_rows, bool normalized) {
    return tessel::well::prediction_footprint(train_rows, usable_rows, n, test_rows, kChunkTestRows,
                                              normalized);
}

// ---- ChunkEvents ---------------------------------------------------------

ChunkEvents::ChunkEvents(Ostrin::IAbsProgressEvents_AutoTime& inner, unsigned rows)
    : inner_(inner), rows_(rows) {
    mirror();
}

void ChunkEvents::begin_chunk(unsigned offset, bool last) {
    offset_ = offset;
    last_ = last;
    chunk_finished_ = false;
    // Picks up a cancellation that came between two calls.
    mirror();
}

void ChunkEvents::flush() {
    for (const std::string& text : held_) inner_.Message(text.c_str());
    held_.clear();
}

void ChunkEvents::Start() {
    if (!started_) inner_.Start();
    started_ = true;
    mirror();
}

void ChunkEvents::Progress(unsigned int current, unsigned int) {
    // The call's own total is dropped. Row 100 of a chunk starting at 16384 in a run of 40000 is
    // reported as 16484 of 40000.
    inner_.Progress(offset_ + current, rows_);
    mirror();
}

void ChunkEvents::Message(const char* text) {
    // Null is tested first because a std::string cannot be built from it. A held text already
    // counts as seen, so a later chunk repeating it adds no second copy.
    if (text != nullptr && seen_.insert(text).second) {
        if (chunk_finished_ && !last_)
            held_.emplace_back(text);
        else
            inner_.Message(text);
    }
    mirror();
}

void ChunkEvents::Finish() {
    chunk_finished_ = true;
    if (last_) {
        // Finish goes out before the held texts, which keeps them behind it; closing messages the
        // last call sends afterwards pass straight through.
        inner_.Finish();
        flush();
    }
    mirror();
}

void ChunkEvents::mirror() {
    // The flags are only ever raised here, so a cancellation once seen stays in force for the
    // remaining chunks.
    if (interrupted()) cancelFlagA = cancelFlagB = true;
}

}  // namespace tessel_cli
