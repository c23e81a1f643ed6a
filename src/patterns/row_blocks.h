// The rows of one kernel call computed block by block, on the caller's
// thread alone or shared out among several (the GRNN's test rows, the
// density's probe rows).
//
// run_row_blocks(threads, rows, block_rows, set, announce, compute) walks
// the blocks [b0, b1) of block_rows rows in order. announce(b0, b1) sends
// the host its events for those rows and polls for a cancellation; it
// returns the row at which the host cancelled, or b1. compute(set, i0, i1)
// then writes the outputs of rows i0 .. i1 - 1 from a kernel set whose
// rows are those of `set`. Returns true when the host cancelled; the rows
// before the cancelled one are computed then, and no row after it.
//
// On one thread (threads <= 1, or a single block) this is the plain loop:
// announce a block, compute the rows announced. With more, the caller's
// thread alone calls announce, still block by block and in row order, and
// releases each block once announced; any thread, the caller's included,
// then computes released blocks, each on a kernel set of its own
// (BorrowedSet: the rows shared, the lanes scratch its own). As long as a
// row's outputs depend on its own input row and the set alone, no output
// bit depends on the thread count or on the thread that computed it, and
// the host hears exactly the events of one thread. The caller stays at
// most three blocks per thread ahead of the computation, so a cancellation
// still stops the work within about that many blocks. Threads are started
// by launch_workers (patterns/workers.h): one that cannot be had changes
// the time only.
//
// compute and announce must not throw. Internal to the library.
#ifndef TESSEL_SRC_PATTERNS_ROW_BLOCKS_H
#define TESSEL_SRC_PATTERNS_ROW_BLOCKS_H

#include <condition_variable>
#include <mutex>

#include "patterns/borrowed_set.h"
#include "patterns/kernel.h"
#include "patterns/workers.h"

namespace Ostrin {
namespace Algorithm {
namespace Tessel {
namespace kernel {

template <class Announce, class Compute>
class RowBlocks {
public:
    RowBlocks(unsigned int rows, unsigned int block_rows, TrainingSet& set, Announce& announce,
              Compute& compute)
        : rows_(rows), block_rows_(block_rows),
          blocks_(rows / block_rows + (rows % block_rows != 0 ? 1 : 0)), set_(set),
          announce_(announce), compute_(compute) {}
    RowBlocks(const RowBlocks&) = delete;
    RowBlocks& operator=(const RowBlocks&) = delete;

    bool run(unsigned int threads) {
        if (threads <= 1 || blocks_ <= 1) return run_alone();
        const unsigned int extra = (threads < blocks_ ? threads : blocks_) - 1;
        bool canceled = false;
        detail::launch_workers(
            extra, [this] { work(); },
            [&](unsigned int started) { canceled = release_and_compute(started); });
        return canceled;
    }

private:
    bool run_alone() {
        for (unsigned int i0 = 0; i0 < rows_; i0 += block_rows_) {
            const unsigned int i1 = rows_ - i0 < block_rows_ ? rows_ : i0 + block_rows_;
            const unsigned int end = announce_(i0, i1);
            compute_(set_, i0, end);
            if (end < i1) return true;
        }
        return false;
    }

    // Lock held.
    bool claim(unsigned int& i0, unsigned int& i1) {
        if (claimed_ >= released_) return false;
        const unsigned int b = claimed_++;
        i0 = b * block_rows_;
        i1 = b + 1 == released_ ? end_ : i0 + block_rows_;
        return true;
    }

    void done() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ++finished_;
        }
        changed_.notify_all();
    }

    // A worker's loop.
    void work() {
        // Without a scratch of its own the thread takes no block: the others
        // and the caller's thread do its share.
        BorrowedSet own(set_);
        if (!own.ok()) return;
        for (;;) {
            unsigned int i0 = 0, i1 = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return claimed_ < released_ || closed_; });
                if (!claim(i0, i1)) return;
            }
            compute_(own.set(), i0, i1);
            done();
        }
    }

    // The caller's part, with `workers` other threads started; true when
    // the host cancelled.
    bool release_and_compute(unsigned int workers) {
        // Enough released blocks to keep every thread busy while the
        // caller's thread computes one of its own.
        const unsigned int window = 3 * (workers + 1);

        bool canceled = false;
        bool closed = false;    // the caller's copy of closed_
        unsigned int next = 0;  // the next block to release
        for (;;) {
            // Release what the window allows. The events go out without the
            // lock, which a worker needs to take its next block; only this
            // thread changes what is released.
            while (!closed) {
                {
                    const std::lock_guard<std::mutex> lock(mutex_);
                    if (released_ - finished_ >= window) break;
                }
                const unsigned int b0 = next * block_rows_;
                const unsigned int b1 = rows_ - b0 < block_rows_ ? rows_ : b0 + block_rows_;
                const unsigned int end = announce_(b0, b1);
                canceled = end < b1;
                closed = canceled || next + 1 == blocks_;
                {
                    const std::lock_guard<std::mutex> lock(mutex_);
                    if (end > b0) {
                        released_ = ++next;
                        end_ = end;
                    }
                    closed_ = closed;
                }
                changed_.notify_all();
            }
            unsigned int i0 = 0, i1 = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (!claim(i0, i1)) {
                    if (closed_ && finished_ == released_) break;
                    changed_.wait(lock, [&] {
                        return claimed_ < released_ ||
                               (!closed_ && released_ - finished_ < window) ||
                               (closed_ && finished_ == released_);
                    });
                    continue;
                }
            }
            compute_(set_, i0, i1);
            done();
        }
        return canceled;
    }

    const unsigned int rows_;
    const unsigned int block_rows_;
    const unsigned int blocks_;
    TrainingSet& set_;  // the caller's, with its own scratch
    Announce& announce_;
    Compute& compute_;

    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_. Blocks are released and claimed in order: block b
    // is rows b * block_rows_ on, up to block_rows_ of them, and the last
    // block released ends at end_ (earlier after a cancellation).
    unsigned int released_ = 0;
    unsigned int claimed_ = 0;
    unsigned int finished_ = 0;
    unsigned int end_ = 0;
    bool closed_ = false;  // nothing more will be released
};

template <class Announce, class Compute>
bool run_row_blocks(unsigned int threads, unsigned int rows, unsigned int block_rows,
                    TrainingSet& set, Announce announce, Compute compute) {
    RowBlocks<Announce, Compute> blocks(rows, block_rows, set, announce, compute);
    return blocks.run(threads);
}

}  // namespace kernel
}  // namespace Tessel
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SRC_PATTERNS_ROW_BLOCKS_H
