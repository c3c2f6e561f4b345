#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string_view>
#include <utility>

#include "platform/codepage.h"
#include "platform/fault.h"
#include "platform/share_lock.h"

namespace qx::platform {

namespace {

// The largest offset the kernel takes (off_t is signed). Larger ones are what Windows calls a
// negative seek.
constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

WinError lastError() {
    return winErrorFromErrno(errno);
}

// Runs a system call again for as long as a signal interrupts it.
template <typename Call>
auto retryOnInterrupt(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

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
// tested and counts as free; the change itself then decides.
WinError holdUnshared(const std::string& path, UniqueFd& held) {
    UniqueFd fd(openFd(path, O_RDONLY | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return errno == EACCES ? kErrSuccess : openError(path);
    if (const WinError err =
            changeShareLock(fd.get(), ShareLock::None, ShareLock::ExclusiveReadOnly);
        err != kErrSuccess)
        return err;
    held.reset(fd.release());
    return kErrSuccess;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ansiUpper(static_cast<std::uint8_t>(a[i])) !=
            ansiUpper(static_cast<std::uint8_t>(b[i])))
            return false;
    }
    return true;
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
    UniqueFd fd(openFd(resolved, flags | O_NOCTTY));
    if (fd.get() < 0) return openError(resolved);
    // A folder opens read-only here; Windows refuses it.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return lastError();
    if (S_ISDIR(st.st_mode)) return kErrAccessDenied;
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
    // No O_TRUNC: the file may only be emptied once we know nobody else holds it.
    UniqueFd fd(openFd(resolved, O_RDWR | O_CREAT | O_NOCTTY, 0666));
    // With O_CREAT, ENOENT can only mean a missing folder.
    if (fd.get() < 0) return errno == ENOENT ? kErrPathNotFound : lastError();
    if (const WinError err = changeShareLock(fd.get(), ShareLock::None, ShareLock::Exclusive);
        err != kErrSuccess)
        return err;
    if (retryOnInterrupt([&] { return ::ftruncate(fd.get(), 0); }) != 0) return lastError();

    fd_ = fd.release();
    mode_ = kAccessReadWrite | kShareExclusive;
    path_ = resolved;
    return kErrSuccess;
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
    const std::string_view name = std::string_view(path).substr(start);
    if (name.empty() || name == "." || name == "..") return path;
    // The exact spelling wins even when other spellings exist beside it.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return path;

    DIR* folder = ::opendir(folderOf(path).c_str());
    if (!folder) return path;
    std::string best;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view candidate(entry->d_name);
        if (!sameIgnoringCase(candidate, name)) continue;
        // Byte order, so that the choice does not depend on the order of the folder's entries.
        if (best.empty() || candidate < best) best = candidate;
    }
    ::closedir(folder);
    return best.empty() ? path : path.substr(0, start) + best;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(resolveName(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

WinError deleteFile(const std::string& path) {
    const std::string resolved = resolveName(path);
    UniqueFd held;
    if (const WinError err = holdUnshared(resolved, held); err != kErrSuccess) return err;
    if (const WinError err = faultPoint(kFaultUnlink); err != kErrSuccess) return err;
    if (::unlink(resolved.c_str()) != 0) return openError(resolved);
    return kErrSuccess;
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
