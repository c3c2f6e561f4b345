#include "platform/file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string_view>
#include <utility>

#include "platform/fault.h"
#include "platform/folder.h"
#include "platform/share_lock.h"
#include "platform/unique_fd.h"

namespace qx::platform {

namespace {

// The largest offset the kernel takes (off_t is signed). Larger ones are what Windows calls a
// negative seek.
constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

WinError lastError() {
    return winErrorFromErrno(errno);
}

int openFd(const std::string& path, int flags, mode_t permissions = 0) {
    return retryOnInterrupt([&] { return ::open(path.c_str(), flags | O_CLOEXEC, permissions); });
}

std::size_t lastComponentStart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

std::string folderOf(const std::string& path) {
    const std::size_t start = lastComponentStart(path);
    if (start == 0) return ".";
    if (start == 1) return "/";
    return path.substr(0, start - 1);
}

std::string baseNameOf(const std::string& path) {
    return path.substr(lastComponentStart(path));
}

// ENOENT says only that something on the way is missing; Windows tells a missing file (2) from
// a missing folder (3).
WinError notFound(const std::string& path) {
    struct stat st {};
    const bool folderExists = ::stat(folderOf(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return folderExists ? kErrFileNotFound : kErrPathNotFound;
}

WinError openError(const std::string& path) {
    return errno == ENOENT ? notFound(path) : lastError();
}

// The share lock an open of `mode` holds; see share_lock.h.
ShareLock shareLockFor(std::uint32_t mode) {
    if ((mode & kShareMask) == kShareDenyNone) return ShareLock::Shared;
    return (mode & kAccessMask) == kAccessRead ? ShareLock::ExclusiveReadOnly
                                               : ShareLock::Exclusive;
}

// Opens `path` on a descriptor of its own and takes the exclusive share lock, the test Windows
// applies before deleting or renaming: 32 while any open holds the file. `held` keeps the lock so
// that nobody opens the file between the test and the change. A file we may not read cannot be
// tested and counts as free, and so does a link, which is renamed itself; the change itself then
// decides.
WinError holdUnshared(const std::string& path, UniqueFd& held) {
    UniqueFd fd(openFd(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (fd.get() < 0) return errno == EACCES || errno == ELOOP ? kErrSuccess : openError(path);
    if (const WinError err =
            changeShareLock(fd.get(), ShareLock::None, ShareLock::ExclusiveReadOnly);
        err != kErrSuccess)
        return err;
    held.reset(fd.release());
    return kErrSuccess;
}

// Opens `path` with `flags`. A link in its last component is followed only when it is the
// user's own or root's: a table the user linked into a folder opens, a link that somebody else
// put into a folder they share with the user is refused (ELOOP). The link is read from the
// descriptor of the very link examined, so it cannot be swapped for another in between. Opened
// with O_NONBLOCK, so that a FIFO of the name cannot keep the open waiting.
int openNotFollowingOthersLinks(const std::string& path, int flags) {
    const int fd = openFd(path, flags | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0 || errno != ELOOP) return fd;
    UniqueFd link(openFd(path, O_PATH | O_NOFOLLOW));
    struct stat st {};
    if (link.get() < 0 || ::fstat(link.get(), &st) != 0) return -1;
    // No longer a link: somebody replaced it meanwhile; the file that is there now is opened.
    if (!S_ISLNK(st.st_mode)) return openFd(path, flags | O_NOFOLLOW | O_NONBLOCK);
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        errno = ELOOP;
        return -1;
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(link.get(), "", target.data(), target.size());
    if (length <= 0) return -1;
    target.resize(static_cast<std::size_t>(length));
    if (target.front() != '/') target = folderOf(path) + '/' + target;
    return openFd(target, flags | O_NONBLOCK);
}

// The open file's error: ELOOP is a link that was not followed.
WinError openFailure(const std::string& path) {
    return errno == ELOOP ? kErrStoppedOnSymlink : openError(path);
}

}  // namespace

File::~File() {
    close();
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      mode_(std::exchange(other.mode_, 0)),
      path_(std::exchange(other.path_, {})) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        mode_ = std::exchange(other.mode_, 0);
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

WinError File::open(const std::string& path, std::uint32_t mode) {
    close();
    const std::uint32_t access = mode & kAccessMask;
    const std::uint32_t share = mode & kShareMask;
    if (access > kAccessReadWrite || share > kShareDenyNone) return kErrInvalidAccess;

    const std::string resolved = resolveName(path);
    // A write-only open reads nothing, but the shared lock of its sharing needs a descriptor
    // open for reading; the descriptor is read/write and the mode keeps reads out.
    const int flags = access == kAccessRead ? O_RDONLY : O_RDWR;
    UniqueFd fd(openNotFollowingOthersLinks(resolved, flags | O_NOCTTY));
    if (fd.get() < 0) return openFailure(resolved);
    // A folder opens read-only here; Windows refuses it, and anything else that is no file.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return lastError();
    if (!S_ISREG(st.st_mode)) return kErrAccessDenied;
    const int status = ::fcntl(fd.get(), F_GETFL);
    if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return lastError();
    if (const WinError err = changeShareLock(fd.get(), ShareLock::None, shareLockFor(mode));
        err != kErrSuccess)
        return err;

    fd_ = fd.release();
    mode_ = mode;
    path_ = resolved;
    return kErrSuccess;
}

WinError File::create(const std::string& path) {
    close();
    if (const WinError err = faultPoint(kFaultCreate); err != kErrSuccess) return err;
    const std::string resolved = resolveName(path);
    Folder folder;
    if (const Obstacle problem = folder.open(folderOf(resolved))) return problem.code;
    const WinError err = createIn(folder, baseNameOf(resolved));
    if (err == kErrSuccess) path_ = resolved;
    return err;
}

WinError File::create(const Folder& folder, const std::string& name) {
    close();
    if (const WinError err = faultPoint(kFaultCreate); err != kErrSuccess) return err;
    return createIn(folder, folder.resolve(name));
}

WinError File::createIn(const Folder& folder, const std::string& name) {
    bool created = false;
    Obstacle problem;
    UniqueFd fd(openOwnFile(folder, name, created, problem));
    if (fd.get() < 0) return problem.code;
    if (const WinError err = changeShareLock(fd.get(), ShareLock::None, ShareLock::Exclusive);
        err != kErrSuccess)
        return err;
    // Emptied only now that we know nobody else holds it.
    if (!created && retryOnInterrupt([&] { return ::ftruncate(fd.get(), 0); }) != 0)
        return lastError();

    fd_ = fd.release();
    mode_ = kAccessReadWrite | kShareExclusive;
    path_ = folder.path() + name;
    return kErrSuccess;
}

WinError File::createUnique(const Folder& folder, const std::string& prefix, std::string& name) {
    close();
    if (const WinError err = faultPoint(kFaultCreate); err != kErrSuccess) return err;
    constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int kTries = 100;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        unsigned char random[6] = {};
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return lastError();
        std::string candidate = prefix;
        for (const unsigned char byte : random) candidate += kLetters[byte % (sizeof kLetters - 1)];
        UniqueFd fd(retryOnInterrupt([&] {
            return ::openat(folder.fd(), candidate.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        }));
        if (fd.get() < 0) {
            if (errno == EEXIST) continue;
            return folder.refusal(candidate, lastError()).code;
        }
        folder.shareWithTeam(fd.get(), false);
        if (const WinError err = changeShareLock(fd.get(), ShareLock::None, ShareLock::Exclusive);
            err != kErrSuccess)
            return err;
        fd_ = fd.release();
        mode_ = kAccessReadWrite | kShareExclusive;
        path_ = folder.path() + candidate;
        name = candidate;
        return kErrSuccess;
    }
    return kErrFileExists;
}

WinError File::changeShare(std::uint32_t mode) {
    if (fd_ < 0) return kErrInvalidHandle;
    if ((mode & kAccessMask) != (mode_ & kAccessMask) || (mode & kShareMask) > kShareDenyNone)
        return kErrInvalidAccess;
    // A refused change leaves the file with the lock it had.
    if (const WinError err = changeShareLock(fd_, shareLockFor(mode_), shareLockFor(mode));
        err != kErrSuccess)
        return err;
    mode_ = mode;
    return kErrSuccess;
}

WinError File::close() {
    if (fd_ < 0) return kErrSuccess;
    // Linux releases the descriptor even when close reports EINTR; it must not be closed again.
    const int result = ::close(std::exchange(fd_, -1));
    const WinError err = result != 0 && errno != EINTR ? lastError() : kErrSuccess;
    mode_ = 0;
    path_.clear();
    return err;
}

bool File::stillAtPath() const {
    if (fd_ < 0) return false;
    struct stat open {};
    struct stat named {};
    if (::fstat(fd_, &open) != 0 || ::stat(path_.c_str(), &named) != 0) return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

WinError File::readAt(std::uint64_t offset, void* buffer, std::size_t len,
                      std::size_t& done) const {
    done = 0;
    if (fd_ < 0) return kErrInvalidHandle;
    if ((mode_ & kAccessMask) == kAccessWrite) return kErrAccessDenied;
    if (offset > kMaxOffset) return kErrNegativeSeek;
    auto* bytes = static_cast<char*>(buffer);
    while (done < len) {
        const ssize_t n = ::pread(fd_, bytes + done, len - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        if (n == 0) break;  // end of file
        done += static_cast<std::size_t>(n);
    }
    return kErrSuccess;
}

WinError File::writeAt(std::uint64_t offset, const void* buffer, std::size_t len,
                       std::size_t& done) {
    done = 0;
    if (fd_ < 0) return kErrInvalidHandle;
    if (!writable()) return kErrAccessDenied;
    if (offset > kMaxOffset) return kErrNegativeSeek;
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t partial = 0;
    if (const WinError err = faultPoint(kFaultWrite, len, &partial); err != kErrSuccess) {
        if (partial == 0) return err;
        // A crash that cuts the write in two: its first part lands.
        len = partial;
        while (done < len) {
            const ssize_t n = ::pwrite(fd_, bytes + done, len - done, static_cast<off_t>(offset + done));
            if (n <= 0 && errno != EINTR) break;
            if (n > 0) done += static_cast<std::size_t>(n);
        }
        faultCrashNow();
    }
    while (done < len) {
        const ssize_t n =
            ::pwrite(fd_, bytes + done, len - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        // A regular file never takes nothing without saying why; do not spin on it.
        if (n == 0) return kErrDiskFull;
        done += static_cast<std::size_t>(n);
    }
    return kErrSuccess;
}

WinError File::size(std::uint64_t& out) const {
    out = 0;
    if (fd_ < 0) return kErrInvalidHandle;
    // Only the size is asked for. A stat that returns the change time obliges the file system to
    // give the next write a fresh fine-grained time stamp, which would cost every append that
    // follows a recount an inode update.
    struct statx st {};
    if (::statx(fd_, "", AT_EMPTY_PATH, STATX_SIZE, &st) != 0) return lastError();
    out = static_cast<std::uint64_t>(st.stx_size);
    return kErrSuccess;
}

WinError File::truncate(std::uint64_t length) {
    if (fd_ < 0) return kErrInvalidHandle;
    if (!writable()) return kErrAccessDenied;
    if (length > kMaxOffset) return kErrInvalidParameter;
    if (const WinError err = faultPoint(kFaultTruncate); err != kErrSuccess) return err;
    if (retryOnInterrupt([&] { return ::ftruncate(fd_, static_cast<off_t>(length)); }) != 0)
        return lastError();
    return kErrSuccess;
}

WinError File::setPermissions(std::uint32_t mode) {
    if (fd_ < 0) return kErrInvalidHandle;
    if (::fchmod(fd_, static_cast<mode_t>(mode & 07777)) != 0) return lastError();
    return kErrSuccess;
}

void File::adoptOwner(std::uint32_t uid, std::uint32_t gid) {
    if (fd_ < 0) return;
    // Refused both ways, the file stays the writer's and in its group, as any file it makes.
    const bool adopted = ::fchown(fd_, static_cast<uid_t>(uid), static_cast<gid_t>(gid)) == 0 ||
                         ::fchown(fd_, static_cast<uid_t>(-1), static_cast<gid_t>(gid)) == 0;
    (void)adopted;
}

WinError File::flush() {
    if (fd_ < 0) return kErrInvalidHandle;
    // A read-only open has written nothing that could be lost.
    if (!writable()) return kErrSuccess;
    if (const WinError err = faultPoint(kFaultSync); err != kErrSuccess) return err;
    // The data and the size, which is what a table needs after a crash; timestamps may lag.
    if (retryOnInterrupt([&] { return ::fdatasync(fd_); }) != 0) return lastError();
    return kErrSuccess;
}

namespace {

// A writer's range excludes everyone; a reader's only writers, since F_WRLCK needs a descriptor
// open for writing. A zero-length range locks nothing and so can never conflict.
WinError setRangeLock(int fd, std::uint64_t offset, std::uint64_t len, short type) {
    if (fd < 0) return kErrInvalidHandle;
    if (len == 0) return kErrSuccess;
    // The last byte, offset + len - 1, must still be an off_t.
    if (offset > kMaxOffset || len - 1 > kMaxOffset - offset) return kErrInvalidParameter;
    // The share-mode bytes are the open's own: a range over them would change or drop its
    // sharing.
    if (offset <= kShareMarkerOffset && offset + len > kShareLockOffset)
        return kErrInvalidParameter;
    if (ofdLock(fd, F_OFD_SETLK, type, offset, len) == 0) return kErrSuccess;
    return errno == EAGAIN || errno == EACCES ? kErrLockViolation : lastError();
}

}  // namespace

WinError File::lock(std::uint64_t offset, std::uint64_t len) {
    return setRangeLock(fd_, offset, len, writable() ? F_WRLCK : F_RDLCK);
}

WinError File::unlock(std::uint64_t offset, std::uint64_t len) {
    return setRangeLock(fd_, offset, len, F_UNLCK);
}

std::string resolveName(const std::string& path) {
    const std::size_t start = lastComponentStart(path);
    const std::string name = path.substr(start);
    if (name.empty() || name == "." || name == "..") return path;
    // The exact spelling wins even when other spellings exist beside it.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return path;
    Folder folder;
    if (folder.open(folderOf(path))) return path;
    return path.substr(0, start) + folder.resolve(name);
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(resolveName(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

WinError deleteFile(const std::string& path) {
    const std::string resolved = resolveName(path);
    Folder folder;
    if (const Obstacle problem = folder.open(folderOf(resolved))) return problem.code;
    return folder.remove(baseNameOf(resolved));
}

WinError renameFile(const std::string& from, const std::string& to) {
    const std::string source = resolveName(from);
    std::string target = resolveName(to);
    // The target names the source itself in another case: a change of spelling, which Windows
    // allows. Renaming a file to exactly its own name changes nothing.
    if (absolutePath(target) == absolutePath(source)) {
        if (absolutePath(to) == absolutePath(source)) return kErrSuccess;
        target = to;
    }
    // Windows will not rename a file that is open elsewhere.
    UniqueFd held;
    if (const WinError err = holdUnshared(source, held); err != kErrSuccess) return err;
    if (const WinError err = faultPoint(kFaultRename); err != kErrSuccess) return err;

    int result = ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL) {
        // A file system without RENAME_NOREPLACE: test and rename, which leaves a small window.
        struct stat st {};
        if (::lstat(target.c_str(), &st) == 0) return kErrFileExists;
        result = ::rename(source.c_str(), target.c_str());
    }
    if (result != 0) return errno == ENOENT ? notFound(target) : lastError();
    return kErrSuccess;
}

WinError replaceFile(const std::string& from, const std::string& to) {
    if (const WinError err = faultPoint(kFaultRename); err != kErrSuccess) return err;
    if (::rename(from.c_str(), to.c_str()) != 0) return errno == ENOENT ? notFound(from) : lastError();
    return kErrSuccess;
}

WinError syncFolder(const std::string& folder) {
    if (const WinError err = faultPoint(kFaultSync); err != kErrSuccess) return err;
    UniqueFd fd(openFd(folder, O_RDONLY | O_DIRECTORY));
    if (fd.get() < 0) return openError(folder);
    if (retryOnInterrupt([&] { return ::fsync(fd.get()); }) != 0) return lastError();
    return kErrSuccess;
}

std::string absolutePath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return path;
    return absolute.lexically_normal().string();
}

std::int64_t diskFreeKB(const std::string& folder) {
    struct statvfs info {};
    if (retryOnInterrupt([&] { return ::statvfs(folder.c_str(), &info); }) != 0) return -1;
    // The space an unprivileged user may fill, not the blocks kept back for root.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize /
                                     1024);
}

std::string tempFolder() {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string folder = tmpdir && *tmpdir ? tmpdir : "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder;
}

WinError uniqueTempFile(const std::string& folder, const std::string& prefix, std::string& out) {
    std::string name = folder.empty() ? tempFolder() : folder;
    if (name.back() != '/') name += '/';
    name += prefix;
    name += "XXXXXX";
    if (const WinError err = faultPoint(kFaultCreate); err != kErrSuccess) return err;
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? kErrPathNotFound : lastError();
    ::close(fd);
    out = name;
    return kErrSuccess;
}

}  // namespace qx::platform
