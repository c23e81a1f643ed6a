// The text files the library's loaders read (a matrix file, a well's
// info/curves pair), sized before they are read: the loaders allocate what
// their caller or the info file declares, so a count that the file cannot
// possibly hold is a damaged or mistyped size, best refused before the
// allocation. Shared by the tool and the Python module, which word their
// own messages.
#ifndef TESSEL_WELL_TEXT_FILES_H
#define TESSEL_WELL_TEXT_FILES_H

#include <cstdint>
#include <string>

namespace tessel::well {

// Lines of the file at path as the matrix loader counts them: each LF ends
// one, and a last line without one counts too. Read in blocks, so a file
// of any size costs no memory; a file that cannot be read has none.
std::uint64_t count_lines(const std::string& path);

// False when path is a regular file too short for `rows` lines: each line
// but the last takes at least its LF, so it holds at most its size + 1.
// bytes is then its size. True otherwise, also when path is no regular
// file (a pipe is never sized) or cannot be looked at.
bool holds_rows(const std::string& path, std::uint64_t rows, std::uint64_t& bytes);

}  // namespace tessel::well

#endif  // TESSEL_WELL_TEXT_FILES_H
