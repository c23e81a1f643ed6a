#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessel_cli {

OutputSet::~OutputSet() { discard(); }

bool OutputSet::stage(const std::string& path, const std::string& text, std::string& error) {
    // mkstemp gives a unique name even when two runs write beside each other.
    std::string pattern = path + ".tmp-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error = path + ": cannot create a file there (" + std::strerror(errno) + ")";
        return false;
    }
    const std::string temporary(name.data());
    staged_.push_back({path, temporary});
    // mkstemp creates 0600; outputs are ordinary files for the user's umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            error = path + ": write failed (" + std::strerror(errno) + ")";
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    if (::close(fd) != 0) {
        error = path + ": write failed (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

bool OutputSet::commit(std::string& error) {
    for (std::size_t i = 0; i < staged_.size(); ++i) {
        if (std::rename(staged_[i].temporary.c_str(), staged_[i].path.c_str()) != 0) {
            error = staged_[i].path + ": cannot write (" + std::strerror(errno) + ")";
            staged_.erase(staged_.begin(), staged_.begin() + static_cast<long>(i));
            discard();
            return false;
        }
    }
    staged_.clear();
    return true;
}

void OutputSet::discard() {
    for (const Staged& s : staged_) std::remove(s.temporary.c_str());
    staged_.clear();
}

}  // namespace tessel_cli
