// Line counts and sizes of the loaders' text files (tessel/well/text_files.h),
// with stdio and stat only.
#include "tessel/well/text_files.h"

#include <sys/stat.h>

#include <cstdio>

namespace tessel::well {

std::uint64_t count_lines(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return 0;
    std::uint64_t lines = 0;
    // Starting at '\n' keeps an empty file at 0 lines; an unterminated last line adds one, so
    // "a\nb" gives 2.
    char last = '\n';
    char buf[1 << 16];
    std::size_t k;
    while ((k = std::fread(buf, 1, sizeof buf, f)) > 0) {
        for (std::size_t i = 0; i < k; ++i) lines += buf[i] == '\n';
        last = buf[k - 1];
    }
    std::fclose(f);
    return lines + (last != '\n' ? 1 : 0);
}

bool holds_rows(const std::string& path, std::uint64_t rows, std::uint64_t& bytes) {
    struct stat st;
    // With no rows, a failed stat or a non-regular file, nothing can be ruled out: the answer is
    // true and bytes keeps the caller's value.
    if (rows == 0 || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    bytes = static_cast<std::uint64_t>(st.st_size);
    // Even empty rows need a line end between them, so 5 bytes can hold 6 rows but not 7.
    return rows <= bytes + 1;
}

}  // namespace tessel::well
