// Helpers that several test programs share: owned matrices, exact and
// NaN-aware comparisons, files, and an address-space cap for the
// out-of-memory death tests (which, in the sanitizer build, need the
// allocator options of cmake/TesselSanitizers.cmake that CTest sets).
#ifndef TESSEL_TESTS_SUPPORT_H
#define TESSEL_TESTS_SUPPORT_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <tessel/matrix.h>

// Defined in the sanitizer build, for tests whose verdict differs there.
#if defined(__SANITIZE_ADDRESS__)
#define TESSEL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSEL_TEST_ASAN 1
#endif
#endif

namespace tessel_test {

using Ostrin::Algorithm::Math::CMatrix;
using Ostrin::Algorithm::Math::CVec;

// A matrix written as its rows, one inner vector per row.
using Rows = std::vector<std::vector<double>>;

// A vector that releases its storage when the test leaves its scope: a
// copy of v, n zeros, or an operator's result taken over.
struct Vec : CVec {
    explicit Vec(const std::vector<double>& v) : CVec(static_cast<unsigned int>(v.size())) {
        for (unsigned int i = 0; i < length; ++i) data[i] = v[i];
    }
    // The tag keeps a braced list of entries from reading as a size.
    struct Zeros {};
    Vec(Zeros, unsigned int n) : CVec(n) {}
    Vec(Ostrin::Algorithm::Math::CTempVec&& t)
        : CVec(static_cast<Ostrin::Algorithm::Math::CTempVec&&>(t)) {}
    Vec(const Vec&) = delete;
    Vec& operator=(const Vec&) = delete;
    ~Vec() { zap(); }
    std::vector<double> values() const { return std::vector<double>(data, data + length); }
};

// A matrix that releases its rows when the test leaves its scope.
struct Owned : CMatrix {
    Owned() = default;
    // m x n zeros. A template, so that a braced list of rows never reads as a size.
    template <class Int, class = std::enable_if_t<std::is_integral<Int>::value>>
    Owned(Int m, Int n) : CMatrix(static_cast<unsigned int>(m), static_cast<unsigned int>(n)) {}
    // m x n, row-major from data.
    explicit Owned(const double* data, unsigned int m, unsigned int n) : CMatrix(data, m, n) {}
    // The given rows under the given name; with no rows, a 0 x n_if_empty matrix.
    explicit Owned(const Rows& values, const char* label = "", unsigned int n_if_empty = 0) {
        const unsigned int m = static_cast<unsigned int>(values.size());
        const unsigned int n = m == 0 ? n_if_empty : static_cast<unsigned int>(values[0].size());
        Resize(m, n);
        for (unsigned int i = 0; i < m; ++i)
            for (unsigned int j = 0; j < n; ++j) rows[i][j] = values[i][j];
        SetName(label);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { zap(); }
};

// Releases an object's storage (a matrix's rows, a well's table) however the test ends.
template <class T>
struct Zap {
    T& object;
    explicit Zap(T& o) : object(o) {}
    Zap(const Zap&) = delete;
    Zap& operator=(const Zap&) = delete;
    ~Zap() { object.zap(); }
};

// Resizes X to m x n and fills it from v, row-major.
inline void set(CMatrix& X, unsigned int m, unsigned int n, const std::vector<double>& v) {
    X.Resize(m, n);
    for (unsigned int i = 0; i < m; ++i)
        for (unsigned int j = 0; j < n; ++j) X[i][j] = v[std::size_t(i) * n + j];
}

// Row i of A as a vector, for whole-row comparisons.
inline std::vector<double> row_of(const CMatrix& A, unsigned int i) {
    return std::vector<double>(A.rows[i].data, A.rows[i].data + A.N());
}

// Column j of A as a vector, for whole-column comparisons.
inline std::vector<double> column_of(const CMatrix& A, unsigned int j) {
    std::vector<double> v;
    for (unsigned int i = 0; i < A.M(); ++i) v.push_back(A[i][j]);
    return v;
}

// A quiet NaN for inputs and expected values. Every comparison here, like
// the library's isnan, takes any NaN for a missing value, so its payload
// does not matter; a test of the library's own NaN bits uses Math::NAN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The bit pattern of d, for checks that tell NaN payloads and signed zeros apart.
inline std::uint64_t bits_of(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// How Holds compares a number got with the number want.
enum class Within {
    Absolute,  // |got - want| <= tol; tol 0 asks for the value (0 and -0 agree)
    Relative,  // |got - want| <= tol * max(1, |want|)
    Bits,      // the same bit pattern (tol unused): -0 differs from 0
};

namespace detail {

// One element under Holds' rule; a NaN in want asks for a NaN, any NaN.
inline bool agrees(double got, double want, double tol, Within how) {
    if (std::isnan(want)) return std::isnan(got);
    switch (how) {
    case Within::Absolute: return got == want || std::fabs(got - want) <= tol;
    case Within::Relative:
        return got == want || std::fabs(got - want) <= tol * std::fmax(1.0, std::fabs(want));
    case Within::Bits: return bits_of(got) == bits_of(want);
    }
    return false;
}

}  // namespace detail

// The one comparison of vectors and matrices: the length (shape) and every
// element of got against want, under `how` with tolerance tol; a NaN in
// want asks for a NaN, and a NaN in got fails against a number. The
// failure names the first element that differs.
inline testing::AssertionResult Holds(const std::vector<double>& got,
                                      const std::vector<double>& want, double tol = 0.0,
                                      Within how = Within::Absolute) {
    if (got.size() != want.size())
        return testing::AssertionFailure() << "length " << got.size() << ", want " << want.size();
    for (std::size_t i = 0; i < got.size(); ++i)
        if (!detail::agrees(got[i], want[i], tol, how))
            return testing::AssertionFailure()
                   << "element " << i << " is " << got[i] << ", want " << want[i];
    return testing::AssertionSuccess();
}

// As above for a matrix against its rows.
inline testing::AssertionResult Holds(const CMatrix& A, const Rows& want, double tol = 0.0,
                                      Within how = Within::Absolute) {
    const unsigned int m = static_cast<unsigned int>(want.size());
    if (A.M() != m) return testing::AssertionFailure() << "rows " << A.M() << ", want " << m;
    for (unsigned int i = 0; i < m; ++i) {
        if (A.N() != want[i].size())
            return testing::AssertionFailure()
                   << "columns " << A.N() << ", want " << want[i].size();
        for (unsigned int j = 0; j < A.N(); ++j)
            if (!detail::agrees(A[i][j], want[i][j], tol, how))
                return testing::AssertionFailure()
                       << "(" << i << ", " << j << ") is " << A[i][j] << ", want " << want[i][j];
    }
    return testing::AssertionSuccess();
}

// The double whose bit pattern is b, for NaNs with a chosen sign and payload.
inline double from_bits(std::uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// Bit-for-bit equality: -0 differs from 0, and one NaN from another.
inline bool same_bits(double a, double b) { return bits_of(a) == bits_of(b); }

// The rows of a well's curves file (tab-separated numbers, "NaN" for a
// missing value, CR LF or LF line ends) in the file's order.
inline Rows read_curves_file(const std::string& path) {
    std::ifstream in(path);
    Rows rows;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<double> row;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t'))
            row.push_back(field == "NaN" ? Ostrin::Algorithm::Math::NAN : std::stod(field));
        rows.push_back(row);
    }
    return rows;
}

// Writes bytes to path exactly, replacing what was there.
inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Room a capped process keeps above what it mapped when capped: the test's
// own small allocations fit, a large block does not.
constexpr std::uint64_t kCapHeadroom = 256ull << 20;

namespace capped {

// The soft address-space limit as it was before cap().
inline rlimit& saved_limit() {
    static rlimit saved{};
    return saved;
}

// Lowers the soft address-space limit to what the process maps now plus
// kCapHeadroom. False when the limit could not be read or set.
inline bool cap() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return false;
    unsigned long long pages = 0;
    const bool read = std::fscanf(f, "%llu", &pages) == 1;
    std::fclose(f);
    if (!read) return false;
    if (getrlimit(RLIMIT_AS, &saved_limit()) != 0) return false;
    rlimit lim = saved_limit();
    lim.rlim_cur = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) + kCapHeadroom;
    return setrlimit(RLIMIT_AS, &lim) == 0;
}

// Only the soft limit was lowered, so it can be raised again.
inline void uncap() { setrlimit(RLIMIT_AS, &saved_limit()); }

}  // namespace capped

// The one way the out-of-memory tests starve an allocation, for the child
// of a death test:
//
//     EXPECT_EXIT(run_capped([] { ...; return failed; }), testing::ExitedWithCode(0), "");
//
// Caps the address space at what the process maps now plus kCapHeadroom,
// so a large request fails for certain whatever memory the machine has (a
// relative cap, so it holds under the sanitizer's large reservations too),
// runs body (any callable returning int), lifts the cap (the leak checker
// that runs at exit under ASan needs room of its own) and exits with body's
// result: 0 when every check held. Exits with 100 when no cap could be set.
template <class Body>
[[noreturn]] void run_capped(Body&& body) {
    if (!capped::cap()) {
        std::fprintf(stderr, "cannot cap the address space\n");
        std::exit(100);
    }
    const int failed = body();
    capped::uncap();
    std::exit(failed);
}

// A logically m x n matrix whose row handles all point at one zeroed buffer
// of n doubles: cheap to hold however large it claims to be. Never zapped,
// since its rows share their storage.
struct SharedRowMatrix {
    CMatrix A;
    SharedRowMatrix(unsigned int m, unsigned int n) {
        CVec* rows = new CVec[m];
        double* buffer = new double[n]();
        for (unsigned int i = 0; i < m; ++i) rows[i].init(n, buffer);
        A = CMatrix(rows, m, n);
    }
    SharedRowMatrix(const SharedRowMatrix&) = delete;
    SharedRowMatrix& operator=(const SharedRowMatrix&) = delete;
    ~SharedRowMatrix() {
        delete[] A.rows[0].data;
        delete[] A.rows;
    }
};

}  // namespace tessel_test

#endif  // TESSEL_TESTS_SUPPORT_H
