#include "platform/winerror.h"

#include <cerrno>

namespace qx::platform {

// Linux gives these pairs one number each, so one case label covers both names.
static_assert(EWOULDBLOCK == EAGAIN && EOPNOTSUPP == ENOTSUP);

WinError winErrorFromErrno(int err) {
    switch (err) {
        case 0:
            return kErrSuccess;
        case ENOENT:
            return kErrFileNotFound;
        case ENOTDIR:
        case ELOOP:
            return kErrPathNotFound;
        case EMFILE:
        case ENFILE:
            return kErrTooManyOpenFiles;
        // Windows answers "access denied" when a folder is opened as a file.
        case EACCES:
        case EPERM:
        case EISDIR:
            return kErrAccessDenied;
        case EBADF:
            return kErrInvalidHandle;
        case ENOMEM:
            return kErrNotEnoughMemory;
        case EROFS:
            return kErrWriteProtect;
        case EBUSY:
        case ETXTBSY:
            return kErrSharingViolation;
        // A non-blocking lock that is held elsewhere. Callers that lock with fcntl, which may
        // also answer EACCES, map that case themselves.
        case EAGAIN:
            return kErrLockViolation;
        case ENOTSUP:
            return kErrNotSupported;
        case EEXIST:
            return kErrFileExists;
        case EINVAL:
        case EOVERFLOW:
            return kErrInvalidParameter;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return kErrDiskFull;
        case ENOTEMPTY:
            return kErrDirNotEmpty;
        case ENAMETOOLONG:
            return kErrFilenameTooLong;
        default:
            return kErrGeneralFailure;
    }
}

}  // namespace qx::platform
