// Output files that appear whole or not at all.
//
// Each output to a regular file (new or existing) is first written to a
// temporary file beside its final path (same folder, so the rename stays on
// one file system and is atomic) and renamed into place by commit(). An
// output set that is destroyed without commit() removes its temporaries, so
// an error, a cancellation or an exception leaves neither a half-written
// output nor a stray temporary; SIGTERM, SIGHUP and a second Ctrl-C remove
// them too (remove_staged_temporaries, from the signal handler).
//
// A path that is a symbolic link is written to the link's target, the link
// kept. An existing file keeps its permission bits. A path that exists and
// is neither a regular file nor a folder (a FIFO, a device such as
// /dev/null) is written directly at commit, never replaced, and "-" is
// standard output.
#ifndef TESSEL_TOOLS_OUTPUT_H
#define TESSEL_TOOLS_OUTPUT_H

#include <functional>
#include <string>
#include <vector>

#include "well_names.h"

namespace tessel_cli {

class OutputSet {
public:
    OutputSet() = default;
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;
    ~OutputSet();

    // Writes text to a new temporary beside path (or keeps it for a direct
    // write, see above). Returns false with a one-line reason in error when
    // the folder is not writable or the write fails.
    bool stage(const std::string& path, const std::string& text, std::string& error);
    // The same with the text made by write, piece by piece, so that it is
    // never held whole; write must stay callable until commit().
    bool stage(const std::string& path, std::function<bool(TextSink&)> write, std::string& error);
    // Renames every staged temporary onto its path, in staging order, then
    // makes the direct writes.
    bool commit(std::string& error);
    // Removes every staged temporary (also done by the destructor).
    void discard();

private:
    struct Staged {
        std::string path;                      // the final path (a link's target)
        std::string temporary;                 // empty for a direct write
        std::function<bool(TextSink&)> write;  // a direct write's text
        int slot;                              // in the signal handler's list, or -1
        bool direct;                           // written at commit, not renamed
    };
    std::vector<Staged> staged_;
};

// Removes the temporaries of every live OutputSet. Async-signal-safe: the
// signal handler calls it before the process ends on a signal.
void remove_staged_temporaries();

// The file a write to path lands on: the target of a symbolic link,
// followed link by link (a dangling link's target included); path itself
// otherwise.
std::string link_target(const std::string& path);

// Writes text to a file descriptor in full. Returns false with errno set.
bool write_all(int fd, const std::string& text);

}  // namespace tessel_cli

#endif  // TESSEL_TOOLS_OUTPUT_H
