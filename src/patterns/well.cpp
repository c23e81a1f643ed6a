// CWell: the curves of one well, from folder + name + "_info.txt" (sample
// count, curve count, curve names) and folder + name + "_curves.txt" (the
// table, a matrix text file).
//
// The info file is read and checked whole before anything in the well
// changes, and the table is loaded into a fresh matrix that replaces the
// old one only when the loader got as far as resizing it, so a malformed
// info file or an unallocatable table leaves the well as it was. A table
// that the curve file cannot fill, or that the memory left cannot hold, is
// refused before it is allocated.
#include <climits>
#include <cstdio>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "dense/owned.h"
#include "frame/contract.h"
#include "frame/memory.h"
#include "tessel/well.h"

namespace Ostrin {
namespace Algorithm {
namespace Tessel {

using Math::CMatrix;

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// What an info file says, once read and checked.
struct InfoFile {
    int samples = 0;
    int curves = 0;
    std::vector<std::string> names;  // exactly `curves` of them
};

enum class InfoResult { kOk, kCannotOpen, kMalformed };

// A whole word of optional sign and decimal digits that fits in an int.
bool parse_count(const std::string& word, int& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
    if (i == word.size()) return false;
    long long v = 0;
    for (; i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9') return false;
        v = v * 10 + (word[i] - '0');
        if (v > INT_MAX) return false;
    }
    value = static_cast<int>(negative ? -v : v);
    return true;
}

// Reads the sample count, the curve count and that many names, words
// separated by any white space. Words after the last name are not read.
// Never allocates for more names than the file holds, so a huge count
// cannot exhaust memory.
InfoResult read_info(const std::string& path, InfoFile& info) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return InfoResult::kCannotOpen;
    InfoResult result = InfoResult::kMalformed;
    try {
        std::string word;
        bool have_counts = false;
        int got = 0;
        auto take = [&]() -> bool {  // false once the file has said enough
            if (got == 0) {
                if (!parse_count(word, info.samples)) return false;
            } else if (got == 1) {
                if (!parse_count(word, info.curves)) return false;
                have_counts = true;
                if (info.samples < 0 || info.curves < 0) return false;
                if (info.curves == 0) return false;
            } else {
                info.names.push_back(word);
                if (info.names.size() == static_cast<std::size_t>(info.curves)) return false;
            }
            ++got;
            return true;
        };
        char block[1 << 14];
        bool more = true;
        std::size_t len;
        while (more && (len = std::fread(block, 1, sizeof block, f)) != 0) {
            for (std::size_t i = 0; i < len && more; ++i) {
                if (!is_space(block[i])) {
                    word.push_back(block[i]);
                } else if (!word.empty()) {
                    more = take();
                    word.clear();
                }
            }
        }
        if (more && !word.empty()) take();
        if (std::ferror(f) != 0)
            result = InfoResult::kCannotOpen;  // opened but unreadable, a directory say
        else if (have_counts && info.samples >= 0 && info.curves >= 0 &&
                 info.names.size() == static_cast<std::size_t>(info.curves))
            result = InfoResult::kOk;
    } catch (const std::bad_alloc&) {
        result = InfoResult::kMalformed;
    }
    std::fclose(f);
    return result;
}

// The size in bytes of a regular file, or -1 when it cannot be told (no
// such file, a pipe, a device).
long long file_size(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return -1;
    const std::streamoff end = in.tellg();
    return end >= 0 ? static_cast<long long>(end) : -1;
}

}  // namespace

CWell::CWell() : error_code(0), curve_names(nullptr), sample_count(0), curve_count(0) {}

void CWell::set_folder(const std::string& folder_) { folder = folder_; }

void CWell::load_curve(const std::string& name) { load(name, nullptr); }

void CWell::load_and_append_curve(const std::string& name, const std::string& extra_name) {
    load(name, &extra_name);
}

void CWell::load(const std::string& name, const std::string* extra_name) {
    const std::string info_path = folder + name + "_info.txt";
    const std::string curve_path = folder + name + "_curves.txt";
    error_code = kBadWellFiles;

    InfoFile info;
    switch (read_info(info_path, info)) {
    case InfoResult::kCannotOpen: error_code = kLoadOpen; return;
    case InfoResult::kMalformed: return;
    case InfoResult::kOk: break;
    }
    const bool append = extra_name != nullptr;
    if (append && info.curves == INT_MAX) return;
    const int columns = info.curves + (append ? 1 : 0);

    std::unique_ptr<std::string[]> names(
        detail::try_new_array<std::string>(static_cast<std::size_t>(columns)));
    if (!names) return;
    try {
        for (int j = 0; j < info.curves; ++j) names[j].swap(info.names[j]);
        if (append) names[info.curves] = *extra_name;
    } catch (const std::bad_alloc&) {
        return;
    }

    // Refused before anything is allocated, the well left as it was: a
    // sample count beyond the lines the curve file can hold (each takes at
    // least its line end) is a damaged pair, 1024; a table beyond the
    // memory left, 1023 (the allocation would be granted and then fill the
    // machine).
    const long long size = file_size(curve_path);
    if (size >= 0 && static_cast<long long>(info.samples) > size + 1) return;
    if (!detail::matrix_fits(static_cast<unsigned int>(info.samples),
                             static_cast<unsigned int>(columns))) {
        error_code = kOutOfMemory;
        return;
    }

    // The fresh table keeps the well's name and callback, so the host sees
    // the same events as from a load into `curves` itself.
    detail::OwnedMatrix fresh;
    fresh.name = curves.name;
    fresh.callback = curves.callback;
    int status = kNormal;
    fresh.LoadFromTextFile(curve_path.c_str(), static_cast<unsigned int>(info.samples),
                           static_cast<unsigned int>(columns), status);
    // The table cannot be had: keep the old one and everything else.
    if (status == kOutOfMemory) {
        error_code = kOutOfMemory;
        return;
    }

    // The info file has been taken: counts and names are replaced even when
    // the curve file then fails, so a host can see what was asked for.
    delete[] curve_names;
    curve_names = names.release();
    sample_count = info.samples;
    curve_count = columns;
    // Loaded, or cancelled part way: the loader had resized the table.
    if (fresh.rows != nullptr) fresh.give_to(curves);
    if (status == kNormal) error_code = kNormal;
}

void CWell::zap() {
    curves.zap();
    delete[] curve_names;
    curve_names = nullptr;
}

}  // namespace Tessel
}  // namespace Algorithm
}  // namespace Ostrin
