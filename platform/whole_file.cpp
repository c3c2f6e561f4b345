#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "platform/file.h"
#include "platform/share_lock.h"
#include "platform/unique_fd.h"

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

}  // namespace

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

WinError replaceWithText(const std::string& target, const std::string& text, Obstacle* problem) {
    Obstacle unused;
    Obstacle& why = problem ? *problem : unused;
    why = {};
    Folder folder;
    if ((why = folder.open(folderOf(target)))) return why.code;
    const std::string name = baseNameOf(target);
    struct stat old {};
    const bool exists = ::fstatat(folder.fd(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISLNK(old.st_mode)) {
        why = folder.refusal(name, kErrStoppedOnSymlink);
        return why.code;
    }
    std::string temp;
    File file;
    WinError err = file.createUnique(folder, "." + name + ".", temp);
    if (err) {
        why = folder.refusal(std::string(), err);
        return err;
    }
    std::size_t done = 0;
    err = file.writeAt(0, text.data(), text.size(), done);
    if (!err) err = file.flush();
    if (!err) {
        if (exists) {
            // Only root or the owner may give a file away; the group alone is tried as well. A
            // team folder's file keeps the folder's group, which it was made with.
            file.adoptOwner(old.st_uid,
                            folder.team() ? static_cast<std::uint32_t>(-1) : old.st_gid);
            err = file.setPermissions(folder.teamMode(old.st_mode & 07777));
        } else {
            err = file.setPermissions(folder.teamMode(newFilePermissions()));
        }
    }
    const WinError closed = file.close();
    if (!err) err = closed;
    if (!err) err = folder.replace(temp, name);
    if (err) {
        ::unlinkat(folder.fd(), temp.c_str(), 0);
        why = {Obstacle::Kind::Failed, target, false, 0, err};
        return err;
    }
    // The rename itself on the disk; the file is whole either way, so a failure here is none.
    (void)folder.sync();
    return kErrSuccess;
}

FolderLock::FolderLock(const std::string& folder) {
    Folder open;
    if ((problem_ = open.open(folder))) return;
    take(open);
}

FolderLock::FolderLock(const Folder& folder) {
    take(folder);
}

void FolderLock::take(const Folder& folder) {
    // Made like any file of the folder, so that whoever may write its files may lock it too.
    bool created = false;
    UniqueFd fd(openOwnFile(folder, kFolderLockFile, created, problem_));
    if (fd.get() < 0) return;
    if (const WinError err = waitForExclusiveShareLock(fd.get()); err != kErrSuccess) {
        problem_ = {Obstacle::Kind::Failed, folder.path() + kFolderLockFile, false, 0, err};
        return;
    }
    fd_ = fd.release();
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace qx::platform
