#include "platform/running_copies.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/folder.h"
#include "platform/whole_file.h"

namespace qx::platform {
namespace {

int openLockFile(const std::string& path, int flags) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

bool RunningCopies::join(const std::string& folder, std::string& why) {
    if (fd_ >= 0) return true;
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    path += kFolderLockFile;
    // Made like any file of the folder, a team folder's rules and all (as FolderLock makes it);
    // one that another user made and this one may not write is opened for reading, which a read
    // lock needs no more than.
    int fd = -1;
    Folder open;
    Obstacle problem = open.open(folder);
    if (!problem) {
        bool created = false;
        fd = openOwnFile(open, kFolderLockFile, created, problem);
    }
    if (fd < 0) fd = openLockFile(path, O_RDONLY);
    if (fd < 0) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    if (ofdLock(fd, F_OFD_SETLK, F_RDLCK, kRunningCopyOffset, 1) != 0) {
        why = path + " cannot be locked: " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool RunningCopies::othersRunning() const {
    if (fd_ < 0) return true;
    // A description never conflicts with itself: only the others' locks are found.
    short found = F_UNLCK;
    if (ofdLock(fd_, F_OFD_GETLK, F_WRLCK, kRunningCopyOffset, 1, &found) != 0) return true;
    return found != F_UNLCK;
}

void RunningCopies::leave() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

}  // namespace qx::platform
