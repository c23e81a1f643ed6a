// tessel._core.density: the library's Gaussian kernel density of probe rows
// among base rows, on the normalized (and, past three columns, principal
// component) space or on the values as they are, on several threads; and
// the coverage the tool reports, density over the median density of the
// base's own samples measured in the same call.
//
// Threads. A probe row's density depends on its own row and the base alone:
// the divisor N c^((n+1)/2) sigma^(n+1) and the set of complete base rows
// are the base's, and each row's sum runs over the base rows in order. So
// the probe rows are cut into chunks, each chunk one call of the library's
// density on a thread of its own, and the result is the same to the bit for
// every thread count. The normalization and the principal components are
// made once, over base and probe together, by the library's own functions
// in the order pca_normalized_density documents; with one thread the call
// is pca_normalized_density itself.
//
// Coverage. As `tessel density` measures it: the reference rows are 500
// evenly spaced complete base rows, appended to the probe rows so that they
// share the call's normalization, and the coverage of a probe row is its
// density over the median density of the reference rows.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <tessel/tessel.h>

#include "arrays.h"
#include "bindings.h"
#include "host.h"
#include "resources.h"

namespace tessel_python {

namespace {

using Ostrin::Algorithm::kCanceled;
using Ostrin::Algorithm::kNormal;
namespace Math = Ostrin::Algorithm::Math;
namespace Tessel = Ostrin::Algorithm::Tessel;

// Probe rows of one library call on a worker: long enough that the copy of
// the base rows each call makes is small beside its kernel work.
constexpr unsigned int kChunkRows = 1024;
// Progress reaches the host every this many probe rows, as from the library.
constexpr unsigned int kProgressStep = 100;
// The reference rows of the coverage, as the tool takes them.
constexpr std::size_t kReferenceRows = 500;

// A worker's events object: it hears the library's Progress on its own
// thread, adds the rows done to the run's count and, once the run is to
// stop, sets its own cancellation flags there, so the library reads them on
// the thread that wrote them.
class WorkerEvents final : public Ostrin::IAbsProgressEvents_AutoTime {
public:
    WorkerEvents(std::atomic<bool>& stop, std::atomic<std::uint64_t>& done)
        : stop_(stop), done_(done) {}
    void Start() override {}
    void Progress(unsigned int current, unsigned int) override {
        done_ += current - counted_;
        counted_ = current;
        if (stop_.load()) cancelFlagA = cancelFlagB = true;
    }
    void Message(const char*) override {}
    void Finish() override {}
    // Adds the rest of a finished chunk of `rows` rows; ready for the next.
    void chunk_done(unsigned int rows) {
        done_ += rows - counted_;
        counted_ = 0;
    }

private:
    std::atomic<bool>& stop_;
    std::atomic<std::uint64_t>& done_;
    unsigned int counted_ = 0;
};

// Chunks of the probe rows on worker threads; the caller's thread reports
// the rows done to the host and passes on its cancellation.
class Crew {
public:
    Crew(Math::CMatrix& base, Math::CMatrix& probe, Math::CMatrix& D, double sigma)
        : base_(base), probe_(probe), D_(D), sigma_(sigma),
          chunks_((probe.M() + kChunkRows - 1) / kChunkRows) {}

    // Returns 0, -1 or the first failing chunk's status; -2 when no worker
    // could be started (nothing was computed).
    int run(unsigned int threads, Host& host) {
        std::vector<std::thread> workers;
        const unsigned int wanted = std::min(threads, chunks_);
        for (unsigned int w = 0; w < wanted; ++w) {
            // Counted before it starts: a worker may be done before the
            // next one is started.
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                ++running_;
            }
            // Fewer threads change nothing but the time taken.
            try {
                workers.emplace_back(&Crew::work, this);
            } catch (const std::exception&) {
                const std::lock_guard<std::mutex> lock(mutex_);
                --running_;
                break;
            }
        }
        if (workers.empty()) return kNoWorker;
        const std::uint64_t total = probe_.M();
        std::uint64_t reported = 0;
        host.Start();
        for (bool finished = false; !finished;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait_for(lock, std::chrono::milliseconds(20));
                finished = running_ == 0;
            }
            const std::uint64_t done = done_.load();
            // The reports the library sends on one thread: every multiple
            // of the step below the total, in order.
            while (!host.failed() && reported + kProgressStep <= done &&
                   reported + kProgressStep < total) {
                reported += kProgressStep;
                host.Progress(static_cast<unsigned int>(reported),
                              static_cast<unsigned int>(total));
            }
            if (host.failed()) stop_.store(true);
        }
        for (std::thread& w : workers) w.join();
        if (host.failed() || canceled_) return kCanceled;
        if (status_ != kNormal) return status_;
        host.Finish();
        return kNormal;
    }

    static constexpr int kNoWorker = -2;

private:
    void work() {
        WorkerEvents events(stop_, done_);
        OwnedMatrix Dc;
        for (;;) {
            const unsigned int c = next_.fetch_add(1);
            if (c >= chunks_ || stop_.load()) break;
            const unsigned int i0 = c * kChunkRows;
            const unsigned int rows = std::min(kChunkRows, probe_.M() - i0);
            // The chunk's rows are the probe's own row handles: nothing copied.
            Math::CMatrix view(probe_.rows + i0, rows, probe_.N());
            const int status = Tessel::density(base_, view, Dc.M, sigma_, &events);
            if (status != kNormal) {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (status == kCanceled)
                    canceled_ = true;
                else if (status_ == kNormal)
                    status_ = status;
                stop_.store(true);
                break;
            }
            for (unsigned int i = 0; i < rows; ++i) D_.rows[i0 + i].data[0] = Dc.M.rows[i].data[0];
            events.chunk_done(rows);
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            --running_;
        }
        changed_.notify_all();
    }

    Math::CMatrix& base_;
    Math::CMatrix& probe_;
    Math::CMatrix& D_;
    const double sigma_;
    const unsigned int chunks_;
    std::atomic<unsigned int> next_{0};
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> done_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned int running_ = 0;  // guarded by mutex_
    bool canceled_ = false;     // guarded by mutex_
    int status_ = kNormal;      // guarded by mutex_
};

// The library's density of the probe rows on `threads` threads (see the
// file's head); status as the library's density.
int threaded_density(Math::CMatrix& base, Math::CMatrix& probe, Math::CMatrix& D, double sigma,
                     unsigned int threads, Host& host) {
    const bool empty = base.M() == 0 || base.N() == 0 || probe.M() == 0 || probe.N() != base.N();
    if (threads > 1 && !empty && probe.M() > kChunkRows) {
        D.Resize(probe.M(), 1);
        if (D.GetErrorCode() != 0) return Ostrin::Algorithm::kOutOfMemory;
        Crew crew(base, probe, D, sigma);
        const int status = crew.run(threads, host);
        if (status != Crew::kNoWorker) return status;
    }
    return Tessel::density(base, probe, D, sigma, &host);
}

// pca_normalized_density in its documented steps, with the density on
// `threads` threads; with one thread, the library's call itself.
int threaded_pca_density(Math::CMatrix& B, Math::CMatrix& P, Math::CMatrix& D, double sigma,
                         unsigned int threads, Host& host) {
    if (threads <= 1 || P.M() <= kChunkRows)
        return Tessel::pca_normalized_density(B, P, D, sigma, &host);
    OwnedMatrix stacked, normalized, T, V, E, base, probe;
    const int concat = Math::m_concat(B, P, stacked.M);
    if (concat == Ostrin::Algorithm::kMConcatSize) return Ostrin::Algorithm::kPcaDensityDimension;
    if (concat != kNormal) return concat;
    const unsigned int mB = B.M(), mP = P.M(), n = B.N();
    Math::minmax_normalization(stacked.M, normalized.M);
    int pca_status = kNormal;
    Math::CMatrix* scores = &normalized.M;
    unsigned int c0 = 0;
    if (n >= 4) {
        pca_status = Math::pca(normalized.M, T.M, V.M, E.M, nullptr);
        scores = &T.M;
        c0 = n - 3;
    }
    if (mB > 0 && c0 < scores->N())
        Math::submatrix(*scores, 0, mB - 1, c0, scores->N() - 1, base.M);
    if (mP > 0 && c0 < scores->N())
        Math::submatrix(*scores, mB, mB + mP - 1, c0, scores->N() - 1, probe.M);
    if (sigma < 0) return Ostrin::Algorithm::kPcaStd;
    const int st = threaded_density(base.M, probe.M, D, sigma, threads, host);
    if (st == kCanceled) return kCanceled;
    if (pca_status != kNormal) return Ostrin::Algorithm::kPcaTransform;
    if (st != kNormal) return Ostrin::Algorithm::kPcaDensity;
    return kNormal;
}

// The tool's quantile: linear between the two nearest of the sorted values.
double quantile(std::vector<double> v, double q) {
    if (v.empty()) return Math::NAN;
    std::sort(v.begin(), v.end());
    const double pos = q * static_cast<double>(v.size() - 1);
    const std::size_t i = static_cast<std::size_t>(pos);
    const double f = pos - static_cast<double>(i);
    return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
}

// (densities, coverage, base median) or densities alone.
py::object density(const py::object& Bo, const py::object& Po, double sigma, bool pca,
                   bool relative, long long threads_arg, const py::object& progress) {
    const Input b = matrix_input(Bo, "base", true);
    require_rows_and_columns(b);
    const Input p = matrix_input(Po, "probe", true);
    require_rows_and_columns(p);
    if (p.cols != b.cols)
        raise_value("probe has " + std::to_string(p.cols) + " columns, base has " +
                    std::to_string(b.cols));
    require_numbers_in_every_column(b);
    require_numbers_in_every_column(p);
    require_finite(b);
    require_finite(p);
    require_a_complete_row(b, nullptr, "base");
    const unsigned int wanted = count_option(threads_arg, 1, "threads");

    std::vector<py::ssize_t> reference;
    if (relative) {
        std::vector<py::ssize_t> complete;
        for (py::ssize_t i = 0; i < b.rows; ++i)
            if (b.complete(i)) complete.push_back(i);
        const std::size_t nref = std::min(kReferenceRows, complete.size());
        for (std::size_t r = 0; r < nref; ++r)
            reference.push_back(complete[r * complete.size() / nref]);
    }
    const std::uint64_t mB = static_cast<std::uint64_t>(b.rows);
    const std::uint64_t mP = static_cast<std::uint64_t>(p.rows) + reference.size();
    const std::uint64_t n = static_cast<std::uint64_t>(b.cols);
    if (mP > static_cast<std::uint64_t>(kMaxExtent))
        raise_value("probe is too large for the library");
    // The copies, the stacked and normalized matrices, the scores and the
    // two parts; per thread the library's copy of the complete base rows.
    Footprint need;
    need.shared = 4 * matrix_bytes(mB + mP, n) + 2 * matrix_bytes(mB + mP, 1) +
                  matrix_bytes(mP, 1) + 2 * mP * sizeof(double);
    need.per_thread = mB * n * sizeof(double) + matrix_bytes(kChunkRows, 1);
    const unsigned int threads = threads_that_fit(need, wanted, "density");

    OwnedMatrix B, P, D;
    fill(B.M, b);
    fill(P.M, p);
    if (!reference.empty()) {
        // The reference rows below the probe's, in one matrix.
        OwnedMatrix R;
        R.M.Resize(static_cast<unsigned int>(reference.size()), static_cast<unsigned int>(n));
        if (R.M.GetErrorCode() != 0) throw std::bad_alloc();
        for (std::size_t r = 0; r < reference.size(); ++r)
            for (py::ssize_t j = 0; j < b.cols; ++j) R.M.rows[r].data[j] = b.at(reference[r], j);
        OwnedMatrix stacked;
        if (Math::m_concat(P.M, R.M, stacked.M) != kNormal) throw std::bad_alloc();
        std::swap(P.M, stacked.M);
    }
    Host host(progress, "tessel.density", static_cast<unsigned int>(mP));
    int status;
    {
        py::gil_scoped_release nogil;
        status = pca ? threaded_pca_density(B.M, P.M, D.M, sigma, threads, host)
                     : threaded_density(B.M, P.M, D.M, sigma, threads, host);
    }
    check_status(status, &host);
    if (!relative) return to_vector(D.M, false);

    const auto mp = static_cast<unsigned int>(p.rows);
    std::vector<double> ref;
    for (std::size_t r = 0; r < reference.size(); ++r) {
        const double d = D.M.rows[mp + r].data[0];
        if (!Math::isnan(d)) ref.push_back(d);
    }
    const double scale = quantile(ref, 0.5);
    py::array_t<double> dens(static_cast<py::ssize_t>(mp));
    py::array_t<double> rel(static_cast<py::ssize_t>(mp));
    double* d = dens.mutable_data();
    double* c = rel.mutable_data();
    for (unsigned int i = 0; i < mp; ++i) {
        d[i] = D.M.rows[i].data[0];
        c[i] = Math::isnan(d[i]) || !(scale > 0) ? Math::NAN : d[i] / scale;
    }
    return py::make_tuple(dens, rel, scale, ref.size());
}

}  // namespace

void bind_density(py::module_& m) {
    m.def("density", &density, py::arg("base"), py::arg("probe"), py::arg("sigma"), py::kw_only(),
          py::arg("pca"), py::arg("relative"), py::arg("threads"), py::arg("progress"),
          "density(base, probe, sigma, *, pca, relative, threads, progress): the densities, or "
          "with relative (densities, coverage, base median, reference rows with a density).");
}

}  // namespace tessel_python
