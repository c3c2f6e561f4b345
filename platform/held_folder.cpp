#include "platform/held_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/fault.h"
#include "platform/folder.h"
#include "platform/share_lock.h"
#include "platform/unique_fd.h"

namespace qx::platform {
namespace {

// How often a lock file that a releasing holder removed between our open and our lock is made
// anew before giving up (as LockFile does).
constexpr int kLockAttempts = 10;

WinError lastError() {
    return winErrorFromErrno(errno);
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

FileIdentity identityOf(const struct stat& st) {
    FileIdentity id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::uint64_t>(st.st_size);
    id.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.ours = st.st_uid == ::geteuid();
    return id;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the regular file `name` of `folder` is still `st`.
bool stillNamed(int folder, const std::string& name, const struct stat& st) {
    struct stat named {};
    return ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(named, st);
}

// Why an open of `name` in `folder` with O_DIRECTORY | O_NOFOLLOW failed with `error`: for a link
// Linux reports ENOTDIR or ELOOP, depending on what the link points at.
bool isLink(int folder, const char* name, int error) {
    if (error == ELOOP) return true;
    struct stat st {};
    return error == ENOTDIR && ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(st.st_mode);
}

std::string withSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// Makes every missing folder of `path` with mode 0700, from the top down.
bool makeFolders(const std::string& path, std::string& why) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            why = part + " could not be made: " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos) return true;
    }
}

}  // namespace

HeldFolder::~HeldFolder() {
    closeFd(fd_);
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
        closeFd(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

HeldFolder::Open HeldFolder::open(const std::string& path) {
    closeFd(fd_);
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    const int fd = retryOnInterrupt(
        [&] { return ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
    if (fd < 0) {
        const int error = errno;
        if (isLink(AT_FDCWD, name.c_str(), error)) return Open::Link;
        if (error == ENOENT) return Open::Missing;
        return error == ENOTDIR ? Open::NotAFolder : Open::Failed;
    }
    fd_ = fd;
    path_ = withSlash(name);
    return Open::Done;
}

bool HeldFolder::openPrivate(const std::string& base, const std::vector<std::string>& parts,
                             std::string& why) {
    closeFd(fd_);
    if (base.empty() || base.front() != '/') {
        why = "the folder \"" + base + "\" is not an absolute path";
        return false;
    }
    if (!makeFolders(base, why)) return false;
    int fd =
        retryOnInterrupt([&] { return ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) {
        why = base + " cannot be opened: " + std::strerror(errno);
        return false;
    }
    std::string path = withSlash(base);
    for (const std::string& part : parts) {
        path += part;
        if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos) {
            why = path + " is not a name of a folder";
            ::close(fd);
            return false;
        }
        if (::mkdirat(fd, part.c_str(), 0700) != 0 && errno != EEXIST) {
            why = path + " could not be made: " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        const int next = retryOnInterrupt([&] {
            return ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        });
        const int error = errno;
        const bool link = next < 0 && isLink(fd, part.c_str(), error);
        ::close(fd);
        if (next < 0) {
            why = link               ? path + " is a link"
                  : error == ENOTDIR ? path + " is not a folder"
                                     : path + " cannot be opened: " + std::strerror(error);
            return false;
        }
        fd = next;
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            why = path + " cannot be examined: " + std::strerror(errno);
        } else if (st.st_uid != ::geteuid()) {
            why = path + " belongs to another user";
        } else if ((st.st_mode & 077) != 0) {
            why = path + " is open to other users";
        } else {
            path += '/';
            continue;
        }
        ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = path;
    return true;
}

WinError HeldFolder::list(std::vector<std::string>& names) const {
    names.clear();
    if (fd_ < 0) return kErrInvalidHandle;
    // An open of its own: reading a directory moves the offset of the description it reads.
    const int fd =
        retryOnInterrupt([&] { return ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return lastError();
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const WinError err = lastError();
        ::close(fd);
        return err;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    const WinError err = errno != 0 ? lastError() : kErrSuccess;
    ::closedir(dir);
    return err;
}

HeldFolder::Read HeldFolder::readFile(const std::string& name, std::size_t limit,
                                      std::string& bytes, FileIdentity* identity,
                                      bool oursOnly) const {
    bytes.clear();
    if (fd_ < 0) return Read::Failed;
    // Looked at before it is opened: opening a device or a pipe may already do something.
    struct stat named {};
    if (::fstatat(fd_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Read::Missing : Read::Failed;
    if (identity) *identity = identityOf(named);
    if (!S_ISREG(named.st_mode)) return Read::NotAFile;
    if (oursOnly && named.st_uid != ::geteuid()) return Read::NotOurs;
    if (static_cast<std::uint64_t>(named.st_size) > limit) return Read::TooLarge;
    const int fd = retryOnInterrupt([&] {
        return ::openat(fd_, name.c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    if (fd < 0) {
        if (errno == ENOENT) return Read::Missing;
        return errno == ELOOP ? Read::NotAFile : Read::Failed;
    }
    // What was opened is what was looked at: nothing was swapped in between.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !sameFile(st, named) ||
        st.st_uid != named.st_uid) {
        ::close(fd);
        return Read::NotAFile;
    }
    if (identity) *identity = identityOf(st);
    // One byte beyond the limit tells a file that grew since.
    bytes.resize(limit + 1 < limit ? limit : limit + 1);
    std::size_t have = 0;
    Read result = Read::Done;
    while (have < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            result = Read::Failed;
            break;
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (result == Read::Done && have > limit) result = Read::TooLarge;
    bytes.resize(result == Read::Done ? have : 0);
    return result;
}

WinError HeldFolder::replaceFile(const std::string& name, const std::string& temp,
                                 std::string_view bytes) {
    if (fd_ < 0) return kErrInvalidHandle;
    if (const WinError err = faultPoint(kFaultCreate); err != kErrSuccess) return err;
    // O_NONBLOCK: a pipe in the temporary file's place must not hold the program up.
    const int fd = retryOnInterrupt([&] {
        return ::openat(fd_, temp.c_str(),
                        O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    });
    if (fd < 0) return lastError();
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return kErrAccessDenied;
    }
    WinError err = kErrSuccess;
    if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, 0) != 0) err = lastError();
    std::size_t done = 0;
    std::size_t length = bytes.size();
    std::size_t partial = 0;
    if (!err) {
        if (const WinError fault = faultPoint(kFaultWrite, length, &partial);
            fault != kErrSuccess) {
            if (partial == 0) {
                err = fault;
            } else {
                // A crash that cuts the write in two: its first part lands.
                (void)!::write(fd, bytes.data(), partial);
                faultCrashNow();
            }
        }
    }
    while (!err && done < length) {
        const ssize_t n = ::write(fd, bytes.data() + done, length - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = lastError();
        } else if (n == 0) {
            err = kErrDiskFull;
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    if (::close(fd) != 0 && !err) err = lastError();
    if (!err) err = faultPoint(kFaultRename);
    if (!err && ::renameat(fd_, temp.c_str(), fd_, name.c_str()) != 0) err = lastError();
    if (err && stillNamed(fd_, temp, st)) ::unlinkat(fd_, temp.c_str(), 0);
    return err;
}

WinError HeldFolder::removeFile(const std::string& name, const FileIdentity* expected) {
    if (fd_ < 0) return kErrInvalidHandle;
    struct stat st {};
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return lastError();
    if (!S_ISREG(st.st_mode)) return kErrAccessDenied;
    if (expected &&
        (identityOf(st).device != expected->device || identityOf(st).inode != expected->inode))
        return kErrAccessDenied;
    if (const WinError err = faultPoint(kFaultUnlink); err != kErrSuccess) return err;
    if (::unlinkat(fd_, name.c_str(), 0) != 0) return lastError();
    return kErrSuccess;
}

WinError HeldFolder::renameFile(const std::string& from, const std::string& to) {
    return renameWithin(fd_, from, to);
}

HeldLock::Result HeldLock::tryLock(const HeldFolder& folder, const std::string& name,
                                   std::string_view note) {
    if (fd_ >= 0) return Result::Locked;
    if (folder.fd_ < 0) return Result::Failed;
    const int dir = ::fcntl(folder.fd_, F_DUPFD_CLOEXEC, 0);
    if (dir < 0) return Result::Failed;
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        const int fd = retryOnInterrupt([&] {
            return ::openat(dir, name.c_str(),
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                            0600);
        });
        if (fd < 0) break;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            break;
        }
        const WinError err = changeShareLock(fd, ShareLock::None, ShareLock::Exclusive);
        if (err != kErrSuccess) {
            ::close(fd);
            ::close(dir);
            return err == kErrSharingViolation ? Result::HeldElsewhere : Result::Failed;
        }
        // The holder before us removes the file before it lets go: the lock is worth something
        // only on the file that still has the name.
        if (stillNamed(dir, name, st)) {
            if (::ftruncate(fd, 0) == 0 && !note.empty())
                (void)!::pwrite(fd, note.data(), note.size(), 0);
            folder_ = dir;
            fd_ = fd;
            name_ = name;
            return Result::Locked;
        }
        ::close(fd);
    }
    ::close(dir);
    return Result::Failed;
}

void HeldLock::release() {
    if (fd_ < 0) return;
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && stillNamed(folder_, name_, st))
        ::unlinkat(folder_, name_.c_str(), 0);
    closeFd(fd_);
    closeFd(folder_);
}

}  // namespace qx::platform
