// The matrix text file and the printed form of a matrix.
//
// A file row is " v1\t v2\t ... vn\r" and the line end; NaN is " NaN". The
// reader is given m and n (the file has no header), fills line k into row
// k - 1, and leaves NaN wherever the file has nothing; see tokenizer.h for
// the token rules. Loading reports through the matrix's callback and polls
// it for cancellation once per line.
#include <cstdio>
#include <new>
#include <string>

#include "frame/cancel.h"
#include "frame/memory.h"
#include "dense/tokenizer.h"
#include "tessel/matrix.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

namespace {

// Closes a FILE on every path out.
struct FileCloser {
    std::FILE* f;
    ~FileCloser() {
        if (f != nullptr) std::fclose(f);
    }
};

// The loader reports progress once per this many lines: often enough for
// a progress bar, rare enough to cost nothing against the parsing.
constexpr unsigned long long kProgressLines = 1000;

// Flush threshold of the writer's buffer.
constexpr std::size_t kWriteChunk = std::size_t(1) << 16;

// Appends one row: `lead` before each value, `nan_text` for a NaN, tabs
// between elements, then "\r\n".
void append_row(std::string& out, const double* row, unsigned int n, const char* lead,
                const char* nan_text) {
    char text[textfile::kValueChars];
    for (unsigned int j = 0; j < n; ++j) {
        if (j != 0) out.push_back('\t');
        if (isnan(row[j])) {
            out.append(nan_text);
        } else {
            out.append(lead);
            out.append(text, textfile::format_value(text, row[j]));
        }
    }
    // The row's own CR, then the line end. Written in text mode, so where
    // text mode translates '\n' the file gets CR CR LF, as files from the
    // Windows build always had; the reader takes either.
    out.append("\r\n");
}

}  // namespace

int CMatrix::SaveToTextFile(const char* filename) {
    std::FILE* f = filename != nullptr ? std::fopen(filename, "w") : nullptr;
    if (f == nullptr) return kSaveOpen;
    bool ok = true;
    if (!isempty()) {
        try {
            std::string out;
            out.reserve(kWriteChunk + std::size_t(n) * (textfile::kValueChars + 2));
            for (unsigned int i = 0; i < m && ok; ++i) {
                append_row(out, rows[i].data, n, " ", " NaN");
                if (out.size() >= kWriteChunk) {
                    ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
                    out.clear();
                }
            }
            if (ok && !out.empty()) ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    // A file that could not be written in full (disk full, a failed flush)
    // is reported like one that could not be opened, never as saved.
    if (std::fclose(f) != 0) ok = false;
    return ok ? kNormal : kSaveOpen;
}

CMatrix& CMatrix::LoadFromTextFile(const char* filename, unsigned int m_, unsigned int n_,
                                   int& status) {
    IAbsProgressEvents_AutoTime* cb = callback;
    if (cb != nullptr) cb->Message("Loading matrix from file...");
    FileCloser file{filename != nullptr ? std::fopen(filename, "rb") : nullptr};
    auto cannot_open = [&] {
        status = kLoadOpen;
        if (cb != nullptr) cb->Message("ERROR: File cannot be found or bad file name.");
    };
    if (file.f == nullptr) {
        cannot_open();
        return *this;
    }
    try {
        textfile::LineReader lines(file.f);
        if (lines.out_of_memory()) {
            status = kOutOfMemory;
            return *this;
        }
        if (!lines.start()) {
            cannot_open();
            return *this;
        }
        if (m_ == 0 || n_ == 0) {
            status = kLoadSize;
            return *this;
        }
        if (!detail::matrix_fits(m_, n_)) {
            // Refused before anything is allocated, with what a failed
            // Resize leaves: on an overcommitting system the rows would be
            // granted and filling them would bring the out-of-memory killer.
            zap();
            error_code = kOutOfMemory;
            if (cb != nullptr) cb->Message("Memory allocation failure.");
            status = kOutOfMemory;
            return *this;
        }
        Resize(m_, n_);
        if (error_code != 0) {
            // Resize has left the matrix empty with 1023 and told the callback.
            status = kOutOfMemory;
            return *this;
        }
        textfile::Scratch scratch;
        if (cb != nullptr) cb->Start();
        const char* b;
        const char* e;
        // k runs to m + 1: the line after the last one used is still read
        // and still reported and polled, as hosts have always seen it.
        for (unsigned long long k = 1; lines.next(b, e); ++k) {
            if (cb != nullptr) {
                if (k % kProgressLines == 0) cb->Progress(static_cast<unsigned int>(k), m_);
                if (detail::cancel_requested(cb)) {
                    status = kCanceled;
                    return *this;
                }
            }
            if (k > m_) break;
            textfile::fill_row(b, e, rows[k - 1].data, n_, scratch);
        }
        if (lines.out_of_memory()) {
            // A line too long to hold in memory: the rows read so far stay.
            status = kOutOfMemory;
            return *this;
        }
    } catch (const std::bad_alloc&) {
        // A token's scratch text could not grow: as for a long line, the
        // rows read so far stay.
        status = kOutOfMemory;
        return *this;
    }
    status = kNormal;
    if (cb != nullptr) cb->Finish();
    return *this;
}

std::string CMatrix::ToString() const {
    // No exception may reach the host: a text too large for memory comes
    // back empty, which no printed matrix is (it always has its first line).
    try {
        std::string out = name.empty() ? std::string("ans = \r\n") : name + "=\r\n";
        if (isempty()) {
            out.append("[]\r\n");
            return out;
        }
        for (unsigned int i = 0; i < m; ++i) append_row(out, rows[i].data, n, "", "NAN");
        return out;
    } catch (const std::bad_alloc&) {
        return std::string();
    }
}

// Hooks a host may call while debugging; deliberately silent.
void CMatrix::DebugOutput() {}
void CVec::DebugOutput() {}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
