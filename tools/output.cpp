#include "output.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "progress.h"

namespace tessel_cli {

namespace {

// Temporaries the signal handler may remove. A slot's name is written
// before it is marked used and unmarked before it is reused, and only the
// main thread stages (the workers never receive the signals), so the
// handler never reads a name being written.
constexpr int kSlots = 8;
char g_names[kSlots][PATH_MAX];
std::atomic<bool> g_used[kSlots];

int claim_slot(const std::string& pattern) {
    if (pattern.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        if (g_used[i].load()) continue;
        std::memcpy(g_names[i], pattern.c_str(), pattern.size() + 1);
        g_used[i].store(true);
        return i;
    }
    return -1;
}

void release_slot(int slot) {
    if (slot >= 0) g_used[slot].store(false);
}

}  // namespace

void remove_staged_temporaries() {
    for (int i = 0; i < kSlots; ++i)
        if (g_used[i].load()) ::unlink(g_names[i]);
}

std::string link_target(const std::string& path) {
    std::string p = path;
    // As many links as the kernel itself follows.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size() - 1);
        if (n < 0) return p;
        std::string target(buf.data(), static_cast<std::size_t>(n));
        if (target.empty()) return p;
        if (target[0] != '/') {
            const std::size_t slash = p.find_last_of('/');
            if (slash != std::string::npos) target = p.substr(0, slash + 1) + target;
        }
        p = target;
    }
    return p;
}

bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    return true;
}

OutputSet::~OutputSet() { discard(); }

namespace {

// Hands text to a file descriptor; stops at the first failed write (errno
// kept) or once the run is cancelled.
class FdSink final : public TextSink {
public:
    explicit FdSink(int fd) : fd_(fd) {}
    bool put(const char* p, std::size_t n) override {
        if (interrupted()) {
            cancelled = true;
            return false;
        }
        return write_all(fd_, std::string(p, n));
    }
    bool cancelled = false;

private:
    int fd_;
};

}  // namespace

bool OutputSet::stage(const std::string& path, const std::string& text, std::string& error) {
    // The set keeps its own copy only for a direct write made at commit.
    auto shared = std::make_shared<const std::string>(text);
    return stage(
        path, [shared](TextSink& s) { return s.put(shared->data(), shared->size()); }, error);
}

bool OutputSet::stage(const std::string& path, std::function<bool(TextSink&)> write,
                      std::string& error) {
    if (path == "-") {
        staged_.push_back({path, "", std::move(write), -1, true});
        return true;
    }
    const std::string target = link_target(path);
    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        error = path + ": is a folder";
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // Replacing a FIFO or a device by a file would break what reads it.
        staged_.push_back({target, "", std::move(write), -1, true});
        return true;
    }
    // mkstemp gives a unique name even when two runs write beside each other.
    std::string pattern = target + ".tmp-XXXXXX";
    const int slot = claim_slot(pattern);
    std::vector<char> local(pattern.begin(), pattern.end());
    local.push_back('\0');
    char* name = slot >= 0 ? g_names[slot] : local.data();
    const int fd = ::mkstemp(name);
    if (fd < 0) {
        const int e = errno;
        release_slot(slot);
        error = path + ": cannot create a file there (" + std::strerror(e) + ")";
        return false;
    }
    staged_.push_back({target, std::string(name), nullptr, slot, false});
    // mkstemp creates 0600: an existing output keeps its mode, a new one
    // gets what the user's umask gives an ordinary file.
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    FdSink sink(fd);
    errno = 0;
    if (!write(sink)) {
        error = sink.cancelled ? path + ": cancelled"
                               : path + ": write failed (" + std::strerror(errno) + ")";
        ::close(fd);
        return false;
    }
    if (::close(fd) != 0) {
        error = path + ": write failed (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

bool OutputSet::commit(std::string& error) {
    for (std::size_t i = 0; i < staged_.size(); ++i) {
        Staged& s = staged_[i];
        if (s.direct) continue;
        if (std::rename(s.temporary.c_str(), s.path.c_str()) != 0) {
            error = s.path + ": cannot write (" + std::strerror(errno) + ")";
            discard();
            return false;
        }
        s.temporary.clear();
        release_slot(s.slot);
        s.slot = -1;
    }
    for (Staged& s : staged_) {
        if (!s.direct) continue;
        if (s.path == "-") {
            std::fflush(stdout);
            FdSink sink(STDOUT_FILENO);
            if (!s.write(sink)) {
                error = "standard output: write failed (" + std::string(std::strerror(errno)) + ")";
                staged_.clear();
                return false;
            }
            continue;
        }
        const int fd = ::open(s.path.c_str(), O_WRONLY | O_NOCTTY);
        FdSink sink(fd);
        if (fd < 0 || !s.write(sink)) {
            error = s.path + ": write failed (" + std::strerror(errno) + ")";
            if (fd >= 0) ::close(fd);
            staged_.clear();
            return false;
        }
        if (::close(fd) != 0) {
            error = s.path + ": write failed (" + std::strerror(errno) + ")";
            staged_.clear();
            return false;
        }
    }
    staged_.clear();
    return true;
}

void OutputSet::discard() {
    for (const Staged& s : staged_) {
        if (!s.temporary.empty()) std::remove(s.temporary.c_str());
        release_slot(s.slot);
    }
    staged_.clear();
}

}  // namespace tessel_cli
