// The matrix text file's reader and writer primitives, kept in one place so
// that the format (and its speed) is tuned here and nowhere else.
//
// Reading: the file is read in large binary blocks and split into lines at
// LF; a line's LF is not part of it. Within a line tab and CR separate
// tokens, and the line end acts as one more separator, so LF, CR LF and
// CR CR LF files read alike up to the empty tokens their CRs end. A token's
// value is what strtod reads at its start (0 when it reads nothing), except
// that a token holding "NAN" or "NaN" anywhere is NaN. NUL bytes inside a
// line are ignored, as if they were not there.
//
// Numbers go through std::from_chars, which is exact and locale-independent
// and so gives strtod's value bit for bit in the "C" locale; what from_chars
// does not take as strtod does (a leading '+', hexadecimal, "inf", "nan",
// results out of range) is handled here so the two never disagree.
//
// Writing: a value is printed as an ostream with default flags prints a
// double (printf's %.6g), which std::to_chars reproduces without consulting
// any locale.
//
// Internal header; nothing here is exported.
#ifndef TESSEL_SRC_DENSE_TOKENIZER_H
#define TESSEL_SRC_DENSE_TOKENIZER_H

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "frame/contract.h"
#include "tessel/status.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {
namespace textfile {

// ---- Characters -------------------------------------------------------

// Byte classes looked up while scanning a token: one table load per byte
// instead of several comparisons.
enum : unsigned char { kSeparator = 1, kNul = 2, kCapitalN = 4 };

struct ByteClasses {
    unsigned char of[256];
    constexpr ByteClasses() : of() {
        of[static_cast<unsigned char>('\t')] = kSeparator;
        of[static_cast<unsigned char>('\r')] = kSeparator;
        // A line never holds its LF, but a caller may hand in a raw buffer.
        of[static_cast<unsigned char>('\n')] = kSeparator;
        of[0] = kNul;
        // Both NaN spellings begin with a capital N: tokens without one need
        // no substring search.
        of[static_cast<unsigned char>('N')] = kCapitalN;
    }
};
inline constexpr ByteClasses kBytes{};

// The white space strtod skips in the "C" locale.
inline bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True when [b, e) holds "NAN" or "NaN".
inline bool holds_nan_spelling(const char* b, const char* e) {
    for (const char* p = b; e - p >= 3; ++p) {
        if (p[0] == 'N' && (p[1] == 'A' || p[1] == 'a') && p[2] == 'N') return true;
    }
    return false;
}

// ---- Numbers ----------------------------------------------------------

// from_chars reports out_of_range, and leaves the value alone, exactly
// where strtod returns +-HUGE_VAL or +-0 with ERANGE; subnormal results
// come back normally. [b, e) is the decimal text it consumed (digits,
// point, exponent; no sign). Decides which side of the range the number
// fell off by its decimal order of magnitude, which is far from 0 in
// either case, so a rough count suffices.
inline bool decimal_overflows(const char* b, const char* e) {
    long long order = 0;  // decimal exponent of the leading nonzero digit
    bool point = false, nonzero = false;
    const char* p = b;
    for (; p < e && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            point = true;
        } else if (!nonzero) {
            if (*p != '0') {
                nonzero = true;
                if (point) --order;  // counts the leading digit's own place
            } else if (point) {
                --order;
            }
        } else if (!point) {
            ++order;
        }
    }
    long long exponent = 0;
    if (p < e) {
        ++p;
        bool negative = false;
        if (p < e && (*p == '+' || *p == '-')) negative = *p++ == '-';
        for (; p < e && is_digit(*p); ++p) {
            if (exponent < 1000000000) exponent = exponent * 10 + (*p - '0');
        }
        if (negative) exponent = -exponent;
    }
    return order + exponent > 0;
}

// Reused buffers for the rare tokens that need a copy, so that reading a
// file allocates per buffer growth, never per token.
struct Scratch {
    std::string clean;  // a token with its NULs dropped
    std::string cstr;   // a zero-terminated copy for strtod
};

// strtod on a zero-terminated copy, for the spellings outside the decimal
// format (hexadecimal, infinities, lowercase nan): rare, so the copy and
// the C library's own parser cost nothing that matters. Only a hexadecimal
// fraction depends on the C library's current locale here.
inline double strtod_copy(const char* b, const char* e, Scratch& scratch) {
    scratch.cstr.assign(b, e);
    return std::strtod(scratch.cstr.c_str(), nullptr);
}

// strtod's value of the text [b, e), which holds no NUL.
inline double parse_number(const char* b, const char* e, Scratch& scratch) {
    const char* p = b;
    while (p < e && is_c_space(*p)) ++p;
    const char* signed_start = p;
    bool negative = false;
    if (p < e && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p == e) return 0.0;
    const char c = *p;
    if (is_digit(c) || c == '.') {
        if (c == '0' && e - p >= 2 && (p[1] == 'x' || p[1] == 'X'))
            return strtod_copy(signed_start, e, scratch);
        double v = 0.0;
        const std::from_chars_result r = std::from_chars(p, e, v, std::chars_format::general);
        if (r.ec == std::errc()) return negative ? -v : v;
        if (r.ec == std::errc::result_out_of_range) {
            v = decimal_overflows(p, r.ptr) ? HUGE_VAL : 0.0;
            return negative ? -v : v;
        }
        return 0.0;  // "." or ".e1": strtod converts nothing either
    }
    if (c == 'i' || c == 'I' || c == 'n' || c == 'N') return strtod_copy(signed_start, e, scratch);
    return 0.0;
}

// The value of one token [b, e), NULs included: NaN when the token, its
// NULs dropped, holds a NaN spelling, else strtod's value of it.
inline double token_value(const char* b, const char* e, Scratch& scratch) {
    bool has_nul = false;
    for (const char* p = b; p < e; ++p) {
        if (*p == '\0') {
            has_nul = true;
            break;
        }
    }
    if (!has_nul) {
        if (holds_nan_spelling(b, e)) return NAN;
        return parse_number(b, e, scratch);
    }
    std::string& clean = scratch.clean;
    clean.clear();
    for (const char* p = b; p < e; ++p)
        if (*p != '\0') clean.push_back(*p);
    const char* cb = clean.data();
    const char* ce = cb + clean.size();
    if (holds_nan_spelling(cb, ce)) return NAN;
    return parse_number(cb, ce, scratch);
}

// Fills row[0..n) from the tokens of one line [b, e), its LF excluded.
// Each separator ends the token before it, which is stored even when
// empty; the line end ends the last one. Columns the line does not reach
// are left as they are; tokens after the n-th are ignored.
inline void fill_row(const char* b, const char* e, double* row, unsigned int n, Scratch& scratch) {
    const char* p = b;
    for (unsigned int j = 0; j < n; ++j) {
        // Fast path for the common token: optional blanks and '-', then a
        // decimal number parsed where it stands, and only the bytes after
        // it scanned for the separator.
        const char* q = p;
        while (q < e && *q == ' ') ++q;
        bool negative = false;
        if (q < e && *q == '-') {
            negative = true;
            ++q;
        }
        double v = 0.0;
        bool parsed = false;
        if (q < e && is_digit(*q) && !(*q == '0' && e - q >= 2 && (q[1] == 'x' || q[1] == 'X'))) {
            const std::from_chars_result r = std::from_chars(q, e, v, std::chars_format::general);
            if (r.ec == std::errc()) {
                parsed = true;
                if (negative) v = -v;
                q = r.ptr;
            }
        }
        if (!parsed) q = p;
        unsigned char seen = 0;
        for (; q < e; ++q) {
            const unsigned char k = kBytes.of[static_cast<unsigned char>(*q)];
            if (k & kSeparator) break;
            seen |= k;
        }
        // Anything unusual (a NUL, a capital N, a token the fast path could
        // not take) goes through the general evaluation.
        if (!parsed || seen != 0) v = token_value(p, q, scratch);
        row[j] = v;
        if (q == e) return;  // the line end ended this token
        p = q + 1;
    }
}

// ---- Lines ------------------------------------------------------------

// Splits a file into lines while reading it in large blocks. A line may be
// of any length: the buffer grows to hold the longest one. A last line
// without LF is still a line; a file ending in LF has no empty line after
// it. Reading ends early when the buffer cannot be had, at the start or
// for a line too long to hold in memory; out_of_memory() then says so.
class LineReader {
public:
    explicit LineReader(std::FILE* f)
        : f_(f), buf_(detail::try_new_array<char>(kBlock)), size_(buf_ ? kBlock : 0), start_(0),
          end_(0), eof_(false), out_of_memory_(!buf_) {}

    // True when a buffer could not be allocated; nothing more is read. The
    // caller must not call start() on a reader that is out of memory from
    // the start.
    bool out_of_memory() const { return out_of_memory_; }

    // Reads the first block. False when nothing at all can be read from the
    // file (a directory opens on some systems, then fails to read): the
    // caller treats that as a file that cannot be opened.
    bool start() {
        refill();
        return !(end_ == 0 && std::ferror(f_) != 0);
    }

    // The next line as [b, e), valid until the next call; false at the end.
    bool next(const char*& b, const char*& e) {
        for (;;) {
            char* s = buf_.get() + start_;
            const std::size_t avail = end_ - start_;
            if (avail != 0) {
                char* lf = static_cast<char*>(std::memchr(s, '\n', avail));
                if (lf != nullptr) {
                    b = s;
                    e = lf;
                    start_ = static_cast<std::size_t>(lf - buf_.get()) + 1;
                    return true;
                }
            }
            if (eof_) {
                if (avail == 0) return false;
                b = s;
                e = s + avail;
                start_ = end_;
                return true;
            }
            refill();
            if (out_of_memory_) return false;
        }
    }

private:
    static constexpr std::size_t kBlock = std::size_t(1) << 20;

    // Keeps the unfinished line, then reads as much as fits behind it. The
    // buffer is left uninitialised: only bytes fread wrote are ever looked at.
    void refill() {
        const std::size_t avail = end_ - start_;
        if (start_ != 0) {
            if (avail != 0) std::memmove(buf_.get(), buf_.get() + start_, avail);
            start_ = 0;
            end_ = avail;
        }
        if (end_ == size_) {
            std::unique_ptr<char[]> bigger(detail::try_new_array<char>(size_ * 2));
            if (!bigger) {
                out_of_memory_ = true;
                return;
            }
            std::memcpy(bigger.get(), buf_.get(), end_);
            buf_ = std::move(bigger);
            size_ *= 2;
        }
        const std::size_t got = std::fread(buf_.get() + end_, 1, size_ - end_, f_);
        end_ += got;
        // A read error ends the file as its end would: what was read is used.
        if (got == 0) eof_ = true;
    }

    std::FILE* f_;
    std::unique_ptr<char[]> buf_;
    std::size_t size_;
    std::size_t start_, end_;
    bool eof_;
    bool out_of_memory_;
};

// ---- Values out -------------------------------------------------------

// Room for the longest %.6g text, "-1.79769e+308", and then some.
constexpr std::size_t kValueChars = 32;

// Writes x as an ostream with default flags would ("%.6g") and returns the
// end of the text. NaN is the caller's business.
inline char* format_value(char* out, double x) {
    const std::to_chars_result r = std::to_chars(out, out + kValueChars, x,
                                                 std::chars_format::general, 6);
    return r.ptr;
}

}  // namespace textfile
}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SRC_DENSE_TOKENIZER_H
