#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "platform/file.h"
#include "platform/share_lock.h"

namespace qx::platform {
namespace {

std::string baseNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The permissions a file created now gets: 0666 less the process's umask, which Linux shows in
// /proc/self/status (asking umask(2) would change it, for every thread, for a moment).
mode_t newFilePermissions() {
    mode_t mask = 022;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0) {
            mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
            break;
        }
    }
    return 0666 & ~mask;
}

WinError lastError() { return winErrorFromErrno(errno); }

}  // namespace

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

WinError replaceWithText(const std::string& target, const std::string& text) {
    const std::string folder = folderOf(target);
    std::string temp;
    if (const WinError err = uniqueTempFile(folder, "." + baseNameOf(target) + ".", temp))
        return err;
    WinError err = kErrSuccess;
    {
        File file;
        std::size_t done = 0;
        err = file.open(temp, kAccessReadWrite | kShareExclusive);
        if (!err) err = file.writeAt(0, text.data(), text.size(), done);
        if (!err) err = file.flush();
        if (!err) err = file.close();
    }
    if (!err) {
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0) {
            // Only root or the owner may give a file away; the group alone is tried as well.
            // Where that is refused too (the writer is not in the old file's group), the new
            // file stays the writer's, as any file it makes would: the text is saved all the
            // same.
            if (::chown(temp.c_str(), st.st_uid, st.st_gid) != 0 &&
                ::chown(temp.c_str(), static_cast<uid_t>(-1), st.st_gid) != 0) {
            }
            if (::chmod(temp.c_str(), st.st_mode & 07777) != 0) err = lastError();
        } else if (::chmod(temp.c_str(), newFilePermissions()) != 0) {
            err = lastError();
        }
    }
    if (!err) err = replaceFile(temp, target);
    if (err) {
        ::unlink(temp.c_str());
        return err;
    }
    // The rename itself on the disk; the file is whole either way, so a failure here is none.
    (void)syncFolder(folder);
    return kErrSuccess;
}

FolderLock::FolderLock(const std::string& folder) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    path += kFolderLockFile;
    // Made like any file of the folder, so that whoever may write its files may lock it too.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return;
    if (waitForExclusiveShareLock(fd) == kErrSuccess)
        fd_ = fd;
    else
        ::close(fd);
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace qx::platform
