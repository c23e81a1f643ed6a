// The LAS 2.0 reader and writer (rules in tessel/well/las.h).
//
// The reader is a line-driven state machine over the "~" sections: header
// lines are split into mnemonic, unit, value and description; ~Ascii
// records are gathered value by value, so a wrapped record and a one-line
// record go through the same path, and the column count is checked when a
// record closes. Tokens are checked against the decimal grammar before
// they are converted, so nothing a LAS writer does not mean as a value
// (inf, hexadecimal) gets through. The writer recomputes STRT, STOP and
// STEP from the index and prints each value in its shortest round-trip
// form (std::to_chars).
#include "tessel/well/las.h"

#include "tessel/well/text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <limits>

#include <sys/stat.h>

namespace tessel::well {

namespace {

std::string trim(const std::string& s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}


// "MNEM.UNIT  DATA : DESCRIPTION". The unit starts right after the first dot
// and ends at the first blank; the description starts after the last colon,
// so times such as 10:30 in the data field survive only when a description
// colon follows them, which is how LAS 2.0 writers lay the line out.
bool parse_item(const std::string& line, LasItem& item) {
    const std::size_t dot = line.find('.');
    if (dot == std::string::npos) return false;
    item.mnemonic = trim(line.substr(0, dot));
    // A blank inside the mnemonic means the dot found belongs to a number
    // ("VERS 2.0"), not to a header line.
    if (item.mnemonic.empty() || item.mnemonic.find_first_of(" \t") != std::string::npos)
        return false;
    std::size_t p = dot + 1;
    std::size_t unit_end = p;
    while (unit_end < line.size() && !std::isspace(static_cast<unsigned char>(line[unit_end])) &&
           line[unit_end] != ':')
        ++unit_end;
    item.unit = line.substr(p, unit_end - p);
    const std::size_t colon = line.rfind(':');
    if (colon == std::string::npos || colon < unit_end) {
        item.value = trim(line.substr(unit_end));
        item.description.clear();
    } else {
        item.value = trim(line.substr(unit_end, colon - unit_end));
        item.description = trim(line.substr(colon + 1));
    }
    return true;
}

// Decimal numbers ("12", "-0.5", "1.2E+03", ".5") and the NaN spellings
// ("NaN", "nan", "-nan") only: strtod would also take "inf", hexadecimal
// floats and a token cut short by a NUL byte, none of which a LAS writer
// means as a log value.
bool parse_number(const std::string& token, double& x) {
    std::size_t i = 0;
    const std::size_t n = token.size();
    if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
    if (iequals(token.substr(i), "nan")) {
        x = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    auto digits = [&]() {
        const std::size_t b = i;
        while (i < n && token[i] >= '0' && token[i] <= '9') ++i;
        return i - b;
    };
    std::size_t mantissa = digits();
    if (i < n && token[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i < n && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    if (i != n) return false;
    char* end = nullptr;
    x = std::strtod(token.c_str(), &end);
    // A decimal beyond the double range comes back as infinity, which is
    // refused as a token is, and which the writer could not give back.
    return end == token.c_str() + n && !std::isinf(x);
}

// A token as it can be shown in a one-line message: bytes outside printable
// ASCII as \xHH.
std::string printable(const std::string& token) {
    std::string s;
    for (unsigned char c : token) {
        if (c >= 0x20 && c < 0x7f) {
            s += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            s += buf;
        }
    }
    return s;
}

bool is_null(double x, double null_value) {
    // Files write the NULL of the header with other digit counts
    // (-999.2500 vs -999.250000); both parse to the same double, and the
    // tolerance covers writers that print it rounded.
    return std::fabs(x - null_value) <= 1e-9 * std::max(1.0, std::fabs(null_value));
}

}  // namespace

int LasFile::find_curve(const std::string& mnemonic) const {
    const std::string key = upper_ascii(mnemonic);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (indexed_count != curves.size() + 1) {
            curve_index.clear();
            curve_index.reserve(curves.size());
            for (std::size_t j = 0; j < curves.size(); ++j)
                curve_index.emplace(upper_ascii(curves[j].mnemonic), static_cast<int>(j));
            indexed_count = curves.size() + 1;
        }
        const auto it = curve_index.find(key);
        if (it == curve_index.end()) return -1;
        const std::size_t j = static_cast<std::size_t>(it->second);
        if (j < curves.size() && upper_ascii(curves[j].mnemonic) == key) return it->second;
        indexed_count = 0;  // a curve was renamed in place: rebuild once
    }
    return -1;
}

const LasItem* LasFile::find_well_item(const std::string& mnemonic) const {
    for (const LasItem& it : well)
        if (iequals(it.mnemonic, mnemonic)) return &it;
    return nullptr;
}

std::string LasFile::well_name() const {
    const LasItem* w = find_well_item("WELL");
    if (w == nullptr) return "";
    return w->value.empty() ? w->description : w->value;
}

namespace {

// A file whose data end short of its STOP depth by more than one step lost
// its tail (a copy cut short); it still reads, so say so.
void check_stop(LasFile& las, const std::string& name) {
    const std::size_t r = las.record_count();
    const LasItem* stop_item = las.find_well_item("STOP");
    if (r == 0 || stop_item == nullptr) return;
    double stop = 0;
    if (!parse_number(stop_item->value, stop) || std::isnan(stop)) return;
    if (las.has_null && is_null(stop, las.null_value)) return;
    const std::vector<double>& d = las.columns[0];
    const double first = d.front();
    const double last = d.back();
    if (std::isnan(first) || std::isnan(last)) return;
    double step = 0;
    const LasItem* step_item = las.find_well_item("STEP");
    if (step_item == nullptr || !parse_number(step_item->value, step) || std::isnan(step)) step = 0;
    step = std::fabs(step);
    if (step == 0 && r > 1) step = std::fabs(last - first) / static_cast<double>(r - 1);
    // Distance still to go from the last record towards STOP, in the
    // direction the index runs.
    const double towards = stop >= first ? stop - last : last - stop;
    const double slack = 1e-9 * std::max(1.0, std::fabs(stop));
    if (towards > step + slack)
        las.warnings.push_back(name + ": the data end at " + las.curves[0].mnemonic + " " +
                               shortest_decimal(last) + ", short of STOP " +
                               shortest_decimal(stop) +
                               " by more than one step; the file may "
                               "be truncated");
}

}  // namespace

namespace {

// The reader's state between lines: a LAS is parsed one line at a time, as
// the lines arrive, so a file is never held whole beside its values.
class LasParser {
public:
    LasParser(const std::string& name, LasFile& las, std::string& error)
        : name_(name), las_(las), error_(error) {
        las_ = LasFile();
    }

    // `expected_records` (0: unknown) lets the columns be sized once when
    // the data section starts, instead of growing by doubling.
    void expect_bytes(std::uint64_t bytes) { bytes_ = bytes; }

    // One line without its LF (a CR before it is dropped here); consumed
    // is the count of bytes read so far, the LF included.
    bool line(std::string& raw, std::uint64_t consumed);
    // last is the file's last byte ('\n' for an empty file).
    bool finish(char last);

private:
    bool fail(std::size_t line_no, const std::string& what) {
        error_ = name_ + ":" + std::to_string(line_no) + ": " + what;
        return false;
    }
    bool start_data();
    bool data_line(const char* b, const char* e, std::uint64_t consumed);

    const std::string& name_;
    LasFile& las_;
    std::string& error_;
    char section_ = 0;
    bool seen_version_ = false;
    bool seen_data_ = false;
    bool have_null_ = false;
    bool sized_ = false;
    std::uint64_t bytes_ = 0;
    std::uint64_t data_start_ = 0;
    std::vector<double> record_;
    std::size_t record_line_ = 0;
    std::size_t line_no_ = 0;
    std::size_t null_line_ = 0;
    std::string token_;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

bool LasParser::start_data() {
    if (las_.curves.empty()) return fail(line_no_, "data section before any curve");
    seen_data_ = true;
    las_.columns.assign(las_.curves.size(), std::vector<double>());
    // Case-folded names seen so far, so that a file of many curves is
    // checked in one pass.
    std::unordered_map<std::string, std::size_t> first;
    for (std::size_t j = 0; j < las_.curves.size(); ++j) {
        const auto ins = first.emplace(upper_ascii(las_.curves[j].mnemonic), j);
        if (!ins.second)
            las_.warnings.push_back(name_ + ": curve " + las_.curves[j].mnemonic +
                                    " appears twice (columns " +
                                    std::to_string(ins.first->second + 1) + " and " +
                                    std::to_string(j + 1) + "); the first is used");
    }
    const LasItem* null_item = las_.find_well_item("NULL");
    if (null_item != nullptr) {
        double nv = 0;
        if (!parse_number(null_item->value, nv))
            return fail(null_line_, "NULL is not a number: '" + printable(null_item->value) + "'");
        las_.null_value = nv;
        las_.has_null = true;
        have_null_ = true;
    }
    return true;
}

bool LasParser::data_line(const char* b, const char* e, std::uint64_t consumed) {
    const bool first_of_record = record_.empty();
    const char* p = b;
    while (true) {
        while (p < e && is_blank(*p)) ++p;
        if (p == e) break;
        const char* q = p;
        while (q < e && !is_blank(*q)) ++q;
        token_.assign(p, q);
        p = q;
        double x = 0;
        if (!parse_number(token_, x))
            return fail(line_no_, "not a number: '" + printable(token_) + "'");
        if (have_null_ && is_null(x, las_.null_value)) x = std::numeric_limits<double>::quiet_NaN();
        record_.push_back(x);
    }
    if (first_of_record) record_line_ = line_no_;
    const std::size_t k = las_.curves.size();
    if (!las_.wrapped && record_.size() != k)
        return fail(line_no_, std::to_string(record_.size()) + " values where " +
                                  std::to_string(k) + " curves are declared");
    if (record_.size() > k)
        return fail(line_no_, "a wrapped record holds more values than the " + std::to_string(k) +
                                  " curves declared");
    if (record_.size() == k) {
        if (!sized_ && bytes_ > consumed) {
            // The first record's length tells how many the rest of the
            // file holds, near enough to size every column once.
            sized_ = true;
            const std::uint64_t per = consumed - data_start_;
            if (per > 0) {
                const std::uint64_t more = (bytes_ - consumed) / per + 16;
                for (std::vector<double>& col : las_.columns)
                    col.reserve(
                        static_cast<std::size_t>(std::min<std::uint64_t>(more + 1, 1ull << 32)));
            }
        }
        for (std::size_t j = 0; j < k; ++j) las_.columns[j].push_back(record_[j]);
        record_.clear();
    }
    return true;
}

bool LasParser::line(std::string& raw, std::uint64_t consumed) {
    ++line_no_;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const char* b = raw.data();
    const char* e = b + raw.size();
    while (b < e && std::isspace(static_cast<unsigned char>(*b))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(e[-1]))) --e;
    // A CR inside a line is a file whose lines end in CR alone: read as
    // one line it would be misreported as a file without data.
    if (b != e && std::memchr(b, '\r', static_cast<std::size_t>(e - b)) != nullptr)
        return fail(line_no_, "a CR inside the line: the lines end in CR alone (old Mac "
                              "text); LAS lines end in LF or CR LF");
    if (b == e || *b == '#') {
        if (section_ == 'A' && !sized_) data_start_ = consumed;
        return true;
    }
    if (*b == '~') {
        if (section_ == 'A') return fail(line_no_, "a section follows the data section");
        section_ = e - b > 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(b[1])))
                             : '?';
        if (section_ == 'V') seen_version_ = true;
        if (section_ == 'A') {
            data_start_ = consumed;
            return start_data();
        }
        return true;
    }
    if (section_ == 'A') return data_line(b, e, consumed);

    const std::string t(b, e);
    LasItem item;
    switch (section_) {
    case 'V':
    case 'W':
    case 'C':
    case 'P':
        if (!parse_item(t, item))
            return fail(line_no_, "not a 'MNEM.UNIT DATA : DESCRIPTION' line");
        break;
    case 'O': las_.other.push_back(raw); return true;
    case 0: return fail(line_no_, "text before the first section");
    default: return true;  // unknown sections are skipped, as LAS readers must
    }
    if (section_ == 'V') {
        if (iequals(item.mnemonic, "VERS")) {
            double v = 0;
            if (!parse_number(item.value, v) || (v != 1.2 && v != 2.0))
                return fail(line_no_,
                            "unsupported LAS version '" + item.value + "' (1.2 and 2.0 are read)");
        } else if (iequals(item.mnemonic, "WRAP")) {
            const std::string w = upper_ascii(item.value);
            if (w == "YES")
                las_.wrapped = true;
            else if (w == "NO")
                las_.wrapped = false;
            else
                return fail(line_no_, "WRAP must be YES or NO, not '" + item.value + "'");
        }
        las_.version.push_back(item);
    } else if (section_ == 'W') {
        // The first NULL is the one used; a refusal of it names its line.
        if (null_line_ == 0 && iequals(item.mnemonic, "NULL")) null_line_ = line_no_;
        las_.well.push_back(item);
    } else if (section_ == 'C') {
        las_.curves.push_back(item);
    } else {
        las_.parameters.push_back(item);
    }
    return true;
}

bool LasParser::finish(char last) {
    if (!seen_version_) return fail(line_no_, "no ~Version section");
    if (!seen_data_) return fail(line_no_, "no ~Ascii data section");
    if (!record_.empty())
        return fail(record_line_, "the last record holds " + std::to_string(record_.size()) +
                                      " of " + std::to_string(las_.curves.size()) + " values");
    for (std::vector<double>& col : las_.columns) col.shrink_to_fit();
    // A copy cut short stops inside a value; a last line that ends in a
    // blank (writers pad their columns) ended after its last value, line
    // end or not.
    if (last != '\n' && !is_blank(last))
        las_.warnings.push_back(name_ +
                                ": the last line has no line end; the file may be truncated");
    check_stop(las_, name_);
    return true;
}

// Lines polled for Ctrl-C: often enough to react within a fraction of a
// second on any file.
constexpr std::size_t kPollLines = 4096;

}  // namespace

bool read_las(const std::string& path, LasFile& las, std::string& error,
              const std::atomic<bool>* cancel) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = path + ": cannot open the file";
        return false;
    }
    struct Close {
        std::FILE* f;
        ~Close() { std::fclose(f); }
    } close{f};
    LasParser parser(path, las, error);
    struct stat st;
    if (::fstat(::fileno(f), &st) == 0 && S_ISREG(st.st_mode))
        parser.expect_bytes(static_cast<std::uint64_t>(st.st_size));
    std::string line;
    std::uint64_t consumed = 0;
    char last = '\n';  // an empty file ends with nothing to end
    std::size_t lines = 0;
    char buf[1 << 16];
    std::size_t k;
    while ((k = std::fread(buf, 1, sizeof buf, f)) > 0) {
        const char* p = buf;
        const char* end = buf + k;
        while (p < end) {
            const char* nl = static_cast<const char*>(
                std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (nl == nullptr) {
                line.append(p, end);
                consumed += static_cast<std::uint64_t>(end - p);
                last = end[-1];
                break;
            }
            line.append(p, nl);
            consumed += static_cast<std::uint64_t>(nl - p) + 1;
            p = nl + 1;
            last = '\n';
            if (!parser.line(line, consumed)) return false;
            line.clear();
            if (++lines % kPollLines == 0 && cancel != nullptr && cancel->load()) {
                error = path + ": cancelled";
                return false;
            }
        }
    }
    if (std::ferror(f)) {
        error = path + ": read failed (" + std::strerror(errno) + ")";
        return false;
    }
    if (!line.empty() && !parser.line(line, consumed)) return false;
    return parser.finish(last);
}

bool looks_like_las(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    // Comments and blanks before ~V are few in practice; a file that has
    // a megabyte of them first is not taken for LAS.
    constexpr long kLookAhead = 1L << 20;
    bool in_comment = false;
    bool las = false;
    int c;
    long read = 0;
    while ((c = std::fgetc(f)) != EOF && read++ < kLookAhead) {
        if (read == 1 && c == 0xEF) {
            // UTF-8 byte-order mark: EF BB BF.
            if (std::fgetc(f) == 0xBB && std::fgetc(f) == 0xBF) continue;
            break;
        }
        if (c == '\n') {
            in_comment = false;
            continue;
        }
        if (in_comment || is_blank(static_cast<char>(c))) continue;
        // The first character that is not a blank decides the line.
        if (c == '#') {
            in_comment = true;
            continue;
        }
        las = c == '~' && std::toupper(std::fgetc(f)) == 'V';
        break;
    }
    std::fclose(f);
    return las;
}

bool parse_las(const std::string& text, const std::string& name, LasFile& las, std::string& error) {
    LasParser parser(name, las, error);
    std::size_t pos = 0;
    std::string line;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        line.assign(text, pos, eol - pos);
        pos = eol + 1;
        if (!parser.line(line, pos)) return false;
    }
    return parser.finish(text.empty() ? '\n' : text.back());
}

bool parse_las_number(const std::string& token, double& x) { return parse_number(token, x); }

std::string shortest_decimal(double x) {
    if (std::isnan(x)) return "NaN";
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, r.ptr);
}

namespace {

// The columns a section's lines share: "MNEM.UNIT", then the value, each
// at least the customary 10 and 30 characters and as wide as the section's
// longest, so every ':' of a section stands in one column.
struct ItemWidths {
    std::size_t head = 10;
    std::size_t value = 30;
};

ItemWidths widths_of(const std::vector<LasItem>& items) {
    ItemWidths w;
    for (const LasItem& it : items) {
        w.head = std::max(w.head, it.mnemonic.size() + 1 + it.unit.size());
        w.value = std::max(w.value, it.value.size());
    }
    return w;
}

void put_item(TextOut& out, const LasItem& it, const ItemWidths& w) {
    std::string head = it.mnemonic + "." + it.unit;
    head.resize(w.head, ' ');
    std::string value = it.value;
    value.resize(w.value, ' ');
    out += head;
    out += ' ';
    out += value;
    out += " :";
    if (!it.description.empty()) out += ' ';
    out += it.description;
    out += "\r\n";
}

void put_section(TextOut& out, const std::vector<LasItem>& items) {
    const ItemWidths w = widths_of(items);
    for (const LasItem& it : items) put_item(out, it, w);
}

// The width of each data column: its longest written value, and at least
// 13 characters, so that the columns of every record line up while every
// value keeps its shortest exact form.
std::vector<std::size_t> column_widths(const LasFile& las, const std::string& null_text) {
    std::vector<std::size_t> widths(las.columns.size(), 13);
    char buf[64];
    for (std::size_t j = 0; j < las.columns.size(); ++j) {
        std::size_t w = std::max<std::size_t>(widths[j], null_text.size());
        for (double x : las.columns[j])
            if (!std::isnan(x))
                w = std::max(
                    w, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, x).ptr - buf));
        widths[j] = w;
    }
    return widths;
}

LasItem number_item(const std::string& mnem, const std::string& unit, double x,
                    const std::string& description) {
    return LasItem{mnem, unit, shortest_decimal(x), description};
}

}  // namespace

double written_null(const LasFile& las) {
    auto taken = [&](double v) {
        for (const std::vector<double>& col : las.columns)
            for (double x : col)
                if (!std::isnan(x) && is_null(x, v)) return true;
        return false;
    };
    double v = las.null_value;
    if (std::isnan(v) || !taken(v)) return std::isnan(v) ? -999.25 : v;
    // -999.25, -9999.25, ...: the customary NULL with more nines, until
    // one is free; a finite count of values cannot take them all.
    for (double nines = 999;; nines = nines * 10 + 9) {
        v = -(nines + 0.25);
        if (!taken(v)) return v;
    }
}

std::string format_las(const LasFile& las) {
    StringSink s;
    write_las(las, s);
    return std::move(s.text);
}

bool write_las(const LasFile& las, TextSink& sink) {
    TextOut out(sink);
    const std::size_t k = las.curves.size();
    const std::size_t r = las.record_count();
    const std::string index_unit = k > 0 ? las.curves[0].unit : "";

    out += "~Version Information\r\n";
    std::vector<LasItem> version = {{"VERS", "", "2.0", "CWLS LOG ASCII STANDARD - VERSION 2.0"},
                                    {"WRAP", "", "NO", "ONE LINE PER DEPTH STEP"}};
    for (const LasItem& it : las.version)
        if (!iequals(it.mnemonic, "VERS") && !iequals(it.mnemonic, "WRAP")) version.push_back(it);
    put_section(out, version);

    // STRT/STOP/STEP describe the data written, not the file once read; a
    // step that varies along the well is written as 0, as LAS asks.
    double strt = std::numeric_limits<double>::quiet_NaN();
    double stop = strt;
    double step = 0;
    if (k > 0 && r > 0) {
        const std::vector<double>& d = las.columns[0];
        strt = d.front();
        stop = d.back();
        if (r > 1) {
            const double s = (d[r - 1] - d[0]) / static_cast<double>(r - 1);
            bool uniform = true;
            for (std::size_t i = 1; i < r && uniform; ++i)
                uniform = std::fabs((d[i] - d[i - 1]) - s) <= 1e-6 * std::max(1.0, std::fabs(s));
            if (uniform) step = s;
        }
    }
    out += "~Well Information\r\n";
    std::vector<LasItem> well = las.well;
    auto set_item = [&](const LasItem& item) {
        for (LasItem& it : well)
            if (iequals(it.mnemonic, item.mnemonic)) {
                it.unit = item.unit;
                it.value = item.value;
                if (it.description.empty()) it.description = item.description;
                return;
            }
        well.insert(well.begin() + std::min<std::size_t>(well.size(), 4), item);
    };
    set_item(number_item("STRT", index_unit, strt, "First Index Value"));
    set_item(number_item("STOP", index_unit, stop, "Last Index Value"));
    set_item(number_item("STEP", index_unit, step, "Frame Spacing"));
    const double null_value = written_null(las);
    set_item(number_item("NULL", "", null_value, "Absent Value"));
    for (LasItem& it : well)
        if (std::isnan(strt) && (iequals(it.mnemonic, "STRT") || iequals(it.mnemonic, "STOP")))
            it.value = shortest_decimal(null_value);
    put_section(out, well);

    out += "~Curve Information\r\n";
    put_section(out, las.curves);
    if (!las.parameters.empty()) {
        out += "~Parameter Information\r\n";
        put_section(out, las.parameters);
    }
    if (!las.other.empty()) {
        out += "~Other Information\r\n";
        for (const std::string& line : las.other) out += line + "\r\n";
    }
    out += "~Ascii Log Data\r\n";
    const std::string null_text = shortest_decimal(null_value);
    const std::vector<std::size_t> widths = column_widths(las, null_text);
    for (std::size_t i = 0; i < r; ++i) {
        for (std::size_t j = 0; j < k; ++j) {
            const double x = las.columns[j][i];
            std::string v = std::isnan(x) ? null_text : shortest_decimal(x);
            if (v.size() < widths[j]) v.insert(0, widths[j] - v.size(), ' ');
            if (j > 0) out += ' ';
            out += v;
        }
        out += "\r\n";
        if (!out.line_done()) return false;
    }
    return out.finish();
}

}  // namespace tessel::well
