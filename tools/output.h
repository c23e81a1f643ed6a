// Output files that appear whole or not at all.
//
// Each output is first written to a temporary file beside its final path
// (same folder, so the rename stays on one file system and is atomic) and
// renamed into place by commit(). An output set that is destroyed without
// commit() removes its temporaries, so an error, a cancellation or an
// exception leaves neither a half-written output nor a stray temporary.
#ifndef TESSEL_TOOLS_OUTPUT_H
#define TESSEL_TOOLS_OUTPUT_H

#include <string>
#include <vector>

namespace tessel_cli {

class OutputSet {
public:
    OutputSet() = default;
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;
    ~OutputSet();

    // Writes text to a new temporary beside path. Returns false with a
    // one-line reason in error when the folder is not writable or the write
    // fails.
    bool stage(const std::string& path, const std::string& text, std::string& error);
    // Renames every staged temporary onto its path, in staging order.
    bool commit(std::string& error);
    // Removes every staged temporary (also done by the destructor).
    void discard();

private:
    struct Staged {
        std::string path;
        std::string temporary;
    };
    std::vector<Staged> staged_;
};

}  // namespace tessel_cli

#endif  // TESSEL_TOOLS_OUTPUT_H
