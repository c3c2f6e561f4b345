#include "platform/share_lock.h"

#include <fcntl.h>

#include <cerrno>

namespace qx::platform {
namespace {

WinError lastError() {
    return winErrorFromErrno(errno);
}

// A lock another open holds is a sharing violation; anything else is the system's error.
WinError refusal() {
    return errno == EAGAIN || errno == EACCES ? kErrSharingViolation : lastError();
}

WinError setLock(int fd, short type, std::uint64_t offset, std::uint64_t len = 1) {
    return ofdLock(fd, F_OFD_SETLK, type, offset, len) == 0 ? kErrSuccess : refusal();
}

// Whether an open other than `fd`'s holds a lock on the byte at `offset` (a description never
// conflicts with itself, so its own locks are not reported).
WinError heldByOthers(int fd, std::uint64_t offset, bool& held) {
    short found = F_UNLCK;
    if (ofdLock(fd, F_OFD_GETLK, F_WRLCK, offset, 1, &found) != 0) return lastError();
    held = found != F_UNLCK;
    return kErrSuccess;
}

void releaseBoth(int fd) {
    ofdLock(fd, F_OFD_SETLK, F_UNLCK, kShareLockOffset, 2);
}

void releaseMarker(int fd) {
    ofdLock(fd, F_OFD_SETLK, F_UNLCK, kShareMarkerOffset, 1);
}

}  // namespace

int ofdLock(int fd, int command, short type, std::uint64_t offset, std::uint64_t len,
            short* found) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = static_cast<off_t>(len);
    range.l_pid = 0;  // required for open-file-description locks
    int result;
    do {
        result = ::fcntl(fd, command, &range);
    } while (result == -1 && errno == EINTR);
    if (result == 0 && found) *found = range.l_type;
    return result;
}

WinError changeShareLock(int fd, ShareLock from, ShareLock to) {
    if (fd < 0) return kErrInvalidHandle;
    if (from == to) return kErrSuccess;
    switch (to) {
        case ShareLock::None:
            releaseBoth(fd);
            return kErrSuccess;

        case ShareLock::Exclusive:
            // One step: a refused lock leaves the description's locks as they were.
            if (const WinError err = setLock(fd, F_WRLCK, kShareLockOffset); err != kErrSuccess)
                return err;
            if (from == ShareLock::ExclusiveReadOnly) releaseMarker(fd);
            return kErrSuccess;

        case ShareLock::Shared: {
            if (const WinError err = setLock(fd, F_RDLCK, kShareLockOffset); err != kErrSuccess)
                return err;
            // Holding the share byte alone or for writing, nobody else can hold the marker,
            // which goes only with a read lock on that byte; one that tries sees ours and yields.
            if (from == ShareLock::ExclusiveReadOnly) releaseMarker(fd);
            if (from != ShareLock::None) return kErrSuccess;
            bool held = false;
            WinError err = heldByOthers(fd, kShareMarkerOffset, held);
            if (err == kErrSuccess && held) err = kErrSharingViolation;
            if (err != kErrSuccess) releaseBoth(fd);
            return err;
        }

        case ShareLock::ExclusiveReadOnly: {
            // From nothing or from a shared open: the share byte is taken, or already ours.
            if (const WinError err = setLock(fd, F_RDLCK, kShareLockOffset); err != kErrSuccess)
                return err;
            bool held = false;
            WinError err = setLock(fd, F_RDLCK, kShareMarkerOffset);
            if (err == kErrSuccess) err = heldByOthers(fd, kShareLockOffset, held);
            if (err == kErrSuccess && held) err = kErrSharingViolation;
            if (err != kErrSuccess) {
                if (from == ShareLock::None)
                    releaseBoth(fd);
                else
                    releaseMarker(fd);
            }
            return err;
        }
    }
    return kErrInvalidParameter;
}

WinError waitForExclusiveShareLock(int fd) {
    if (fd < 0) return kErrInvalidHandle;
    if (ofdLock(fd, F_OFD_SETLKW, F_WRLCK, kShareLockOffset, 1) != 0) return lastError();
    return kErrSuccess;
}

}  // namespace qx::platform
