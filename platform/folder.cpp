#include "platform/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/fault.h"
#include "platform/share_lock.h"
#include "platform/unique_fd.h"

namespace qx::platform {
namespace {

// How often a file that another program removes between our two opens is made anew before
// giving up.
constexpr int kAttempts = 10;

WinError lastError() {
    return winErrorFromErrno(errno);
}

bool inGroup(gid_t group) {
    if (::getegid() == group) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<std::size_t>(i)] == group) return true;
    }
    return false;
}

// Whether an ordinary user with our ids may write the entry `name` of the folder `dirfd` (and
// enter it, when it is a folder). The kernel answers for everyone but root, access lists
// included; root, whom the kernel lets in everywhere, is answered from the permission bits as
// the kernel would answer a member of the groups root is in.
bool ordinaryUserMayWrite(int dirfd, const char* name, const struct stat& st) {
    if (st.st_uid == ::geteuid()) return true;
    const bool folder = S_ISDIR(st.st_mode);
    if (::geteuid() != 0)
        return ::faccessat(dirfd, name, W_OK | (folder ? X_OK : 0),
                           AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
    const mode_t bits = inGroup(st.st_gid) ? (st.st_mode >> 3) & 07 : st.st_mode & 07;
    const mode_t wanted = folder ? 03 : 02;
    return (bits & wanted) == wanted;
}

Obstacle failed(std::string path, bool folder, WinError code) {
    return {Obstacle::Kind::Failed, std::move(path), folder, 0, code};
}

}  // namespace

std::string userName(std::uint32_t uid) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found && found->pw_name && *found->pw_name)
        return found->pw_name;
    return std::to_string(uid);
}

Folder::~Folder() {
    if (fd_ >= 0) ::close(fd_);
}

Folder::Folder(Folder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      mode_(other.mode_),
      group_(other.group_) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        mode_ = other.mode_;
        group_ = other.group_;
    }
    return *this;
}

Obstacle Folder::open(const std::string& path) {
    *this = Folder();
    UniqueFd fd(
        retryOnInterrupt([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (fd.get() < 0) {
        const WinError code = errno == ENOENT ? kErrPathNotFound : lastError();
        return failed(path, true, code);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return failed(path, true, lastError());
    fd_ = fd.release();
    path_ = path.empty() || path.back() != '/' ? path + '/' : path;
    mode_ = st.st_mode;
    group_ = st.st_gid;
    return {};
}

Obstacle Folder::openSub(const Folder& parent, const std::string& name) {
    *this = Folder();
    const std::string path = parent.path_ + name;
    const bool made = ::mkdirat(parent.fd_, name.c_str(), 0777) == 0;
    if (!made && errno != EEXIST) {
        Obstacle problem = parent.refusal(name, lastError());
        problem.folder = problem.folder || problem.path == path;
        return problem;
    }
    UniqueFd fd(retryOnInterrupt([&] {
        return ::openat(parent.fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }));
    if (fd.get() < 0) {
        const WinError code = lastError();
        if (Obstacle problem = parent.examine(name)) return problem;
        return failed(path, true, code);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return failed(path, true, lastError());
    if (!ordinaryUserMayWrite(parent.fd_, name.c_str(), st))
        return {Obstacle::Kind::Foreign, path, true, st.st_uid, kErrAccessDenied};
    if (made) {
        parent.shareWithTeam(fd.get(), true);
        if (::fstat(fd.get(), &st) != 0) return failed(path, true, lastError());
    }
    fd_ = fd.release();
    path_ = path + '/';
    mode_ = st.st_mode;
    group_ = st.st_gid;
    return {};
}

bool Folder::team() const {
    return fd_ >= 0 && (mode_ & S_IWGRP) != 0 && (mode_ & S_IWOTH) == 0;
}

std::uint32_t Folder::teamMode(std::uint32_t mode, bool forFolder) const {
    if (!team()) return mode;
    return mode | (forFolder ? S_IRWXG | (mode_ & S_ISGID) : S_IRGRP | S_IWGRP);
}

void Folder::shareWithTeam(int fd, bool forFolder) const {
    if (!team()) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    // The group first: a change of group may clear the setgid bit the mode then sets.
    // A writer outside the folder's group cannot give it the group: the file stays in its own.
    const bool grouped = st.st_gid == group_ || ::fchown(fd, static_cast<uid_t>(-1), group_) == 0;
    (void)grouped;
    (void)::fchmod(fd, static_cast<mode_t>(teamMode(st.st_mode & 07777, forFolder)));
}

std::string Folder::resolve(const std::string& name) const {
    if (fd_ < 0 || name.empty() || name == "." || name == "..") return name;
    // The exact spelling wins even when other spellings exist beside it.
    struct stat st {};
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
    const int listing = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return name;
    DIR* folder = ::fdopendir(listing);
    if (!folder) {
        ::close(listing);
        return name;
    }
    std::string best;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view candidate(entry->d_name);
        if (!ansiEqualIgnoringCase(candidate, name)) continue;
        // Byte order, so that the choice does not depend on the order of the folder's entries.
        if (best.empty() || candidate < best) best = candidate;
    }
    ::closedir(folder);
    return best.empty() ? name : best;
}

Obstacle Folder::examine(const std::string& name) const {
    struct stat st {};
    if (fd_ < 0 || ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
    if (S_ISLNK(st.st_mode))
        return {Obstacle::Kind::Link, path_ + name, false, st.st_uid, kErrStoppedOnSymlink};
    if (!ordinaryUserMayWrite(fd_, name.c_str(), st))
        return {Obstacle::Kind::Foreign, path_ + name, S_ISDIR(st.st_mode), st.st_uid,
                kErrAccessDenied};
    return {};
}

Obstacle Folder::refusal(const std::string& name, WinError err) const {
    if (Obstacle problem = examine(name)) return problem;
    // Nothing wrong with the entry: a folder that we may not change refused it.
    struct stat st {};
    if (err == kErrAccessDenied && fd_ >= 0 && ::fstat(fd_, &st) == 0 &&
        !ordinaryUserMayWrite(AT_FDCWD, path_.c_str(), st))
        return {Obstacle::Kind::Foreign, path_.substr(0, path_.size() - 1), true, st.st_uid,
                kErrAccessDenied};
    if (name.empty()) return failed(path_.substr(0, path_.size() - 1), true, err);
    return failed(path_ + name, false, err);
}

WinError Folder::remove(const std::string& name) const {
    if (fd_ < 0) return kErrInvalidHandle;
    // Windows will not delete a file that is open: the exclusive share lock, held until the name
    // is gone, so that nobody opens it between the test and the change. A link holds nothing (it
    // goes itself); a file we may not read cannot be tested and counts as free.
    UniqueFd held(retryOnInterrupt([&] {
        return ::openat(fd_, name.c_str(),
                        O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    }));
    if (held.get() >= 0) {
        if (const WinError err =
                changeShareLock(held.get(), ShareLock::None, ShareLock::ExclusiveReadOnly);
            err != kErrSuccess)
            return err;
    } else if (errno == ENOENT) {
        return kErrFileNotFound;
    } else if (errno != ELOOP && errno != EACCES) {
        return lastError();
    }
    if (const WinError err = faultPoint(kFaultUnlink); err != kErrSuccess) return err;
    if (::unlinkat(fd_, name.c_str(), 0) != 0)
        return errno == ENOENT ? kErrFileNotFound : lastError();
    return kErrSuccess;
}

WinError renameWithin(int folderFd, const std::string& from, const std::string& to) {
    if (folderFd < 0) return kErrInvalidHandle;
    if (const WinError err = faultPoint(kFaultRename); err != kErrSuccess) return err;
    int result = ::renameat2(folderFd, from.c_str(), folderFd, to.c_str(), RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL) {
        // A file system without RENAME_NOREPLACE: test and rename, which leaves a small window.
        struct stat st {};
        if (::fstatat(folderFd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return kErrFileExists;
        result = ::renameat(folderFd, from.c_str(), folderFd, to.c_str());
    }
    if (result == 0) return kErrSuccess;
    if (errno == ENOENT) return kErrFileNotFound;
    return errno == EEXIST ? kErrFileExists : lastError();
}

WinError Folder::rename(const std::string& from, const std::string& to) const {
    return renameWithin(fd_, from, to);
}

WinError Folder::replace(const std::string& from, const std::string& to) const {
    if (fd_ < 0) return kErrInvalidHandle;
    if (const WinError err = faultPoint(kFaultRename); err != kErrSuccess) return err;
    if (::renameat(fd_, from.c_str(), fd_, to.c_str()) != 0)
        return errno == ENOENT ? kErrFileNotFound : lastError();
    return kErrSuccess;
}

WinError Folder::sync() const {
    if (fd_ < 0) return kErrInvalidHandle;
    if (const WinError err = faultPoint(kFaultSync); err != kErrSuccess) return err;
    if (retryOnInterrupt([&] { return ::fsync(fd_); }) != 0) return lastError();
    return kErrSuccess;
}

int openOwnFile(const Folder& folder, const std::string& name, bool& created, Obstacle& problem) {
    created = false;
    problem = {};
    const std::string path = folder.path() + name;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // O_EXCL, so that we know whether the file is ours to give the team's rules; it refuses a
        // link of the name, whatever the link leads to.
        const int made = retryOnInterrupt([&] {
            return ::openat(folder.fd(), name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        });
        if (made >= 0) {
            created = true;
            folder.shareWithTeam(made, false);
            return made;
        }
        if (errno != EEXIST) {
            problem = folder.refusal(name, lastError());
            return -1;
        }
        // O_NONBLOCK: a FIFO planted under the name must not keep the open waiting.
        UniqueFd fd(retryOnInterrupt([&] {
            return ::openat(folder.fd(), name.c_str(),
                            O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        }));
        if (fd.get() < 0) {
            if (errno == ENOENT) continue;  // removed meanwhile: made anew
            problem = folder.refusal(name, errno == ELOOP ? kErrStoppedOnSymlink : lastError());
            return -1;
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) {
            problem = failed(path, false, lastError());
            return -1;
        }
        if (!S_ISREG(st.st_mode)) {
            problem = failed(path, false, kErrAccessDenied);
            return -1;
        }
        if (!ordinaryUserMayWrite(folder.fd(), name.c_str(), st)) {
            problem = {Obstacle::Kind::Foreign, path, false, st.st_uid, kErrAccessDenied};
            return -1;
        }
        const int flags = ::fcntl(fd.get(), F_GETFL);
        if (flags >= 0) (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
        return fd.release();
    }
    problem = failed(path, false, kErrGeneralFailure);
    return -1;
}

}  // namespace qx::platform
