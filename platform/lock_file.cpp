#include "platform/lock_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/share_lock.h"

namespace qx::platform {
namespace {

// How often a lock file that a releasing holder removed between our open and our lock is made
// anew before giving up.
constexpr int kAttempts = 10;

// Whether another open holds the lock of the file at `path`, asked through a descriptor open
// only for reading.
bool heldByAnother(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    short found = F_UNLCK;
    const bool held =
        ofdLock(fd, F_OFD_GETLK, F_WRLCK, kShareLockOffset, 1, &found) == 0 && found != F_UNLCK;
    ::close(fd);
    return held;
}

}  // namespace

LockFile::Result LockFile::tryLock(std::string& why) {
    if (fd_ >= 0) return Result::Locked;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        int fd;
        do {
            fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            const int error = errno;
            // A lock file this process may not write (a folder or file the user made read-only)
            // may still be held by a copy that opened it before: that copy runs, whatever
            // keeps this one from taking the lock.
            if (heldByAnother(path_)) return Result::HeldElsewhere;
            why = std::strerror(error);
            return Result::Failed;
        }
        const WinError err = changeShareLock(fd, ShareLock::None, ShareLock::Exclusive);
        if (err != kErrSuccess) {
            const int error = errno;
            ::close(fd);
            if (err == kErrSharingViolation) return Result::HeldElsewhere;
            why = std::strerror(error);
            return Result::Failed;
        }
        // The holder before us removes the file before it lets go: the lock is worth something
        // only on the file that still has the name.
        struct stat open {};
        struct stat named {};
        if (::fstat(fd, &open) == 0 && ::stat(path_.c_str(), &named) == 0 &&
            open.st_dev == named.st_dev && open.st_ino == named.st_ino) {
            const std::string pid = std::to_string(::getpid()) + "\n";
            if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
            fd_ = fd;
            return Result::Locked;
        }
        ::close(fd);
    }
    why = "the lock file keeps disappearing";
    return Result::Failed;
}

void LockFile::release() {
    if (fd_ < 0) return;
    // Removed while still held, so that nobody locks a file that is about to go.
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

}  // namespace qx::platform
