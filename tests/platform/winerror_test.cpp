#include "platform/winerror.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace qx::platform {
namespace {

TEST(WinError, FromErrno) {
    const struct {
        int err;
        WinError expected;
    } cases[] = {
        {0, kErrSuccess},
        {ENOENT, kErrFileNotFound},
        {ENOTDIR, kErrPathNotFound},
        {EMFILE, kErrTooManyOpenFiles},
        {ENFILE, kErrTooManyOpenFiles},
        {EACCES, kErrAccessDenied},
        {EPERM, kErrAccessDenied},
        {EISDIR, kErrAccessDenied},
        {EBADF, kErrInvalidHandle},
        {ENOMEM, kErrNotEnoughMemory},
        {EROFS, kErrWriteProtect},
        {EBUSY, kErrSharingViolation},
        {ETXTBSY, kErrSharingViolation},
        {EAGAIN, kErrLockViolation},
        {EWOULDBLOCK, kErrLockViolation},
        {EEXIST, kErrFileExists},
        {EINVAL, kErrInvalidParameter},
        {ENOSPC, kErrDiskFull},
        {EDQUOT, kErrDiskFull},
        {ENOTEMPTY, kErrDirNotEmpty},
        {ENAMETOOLONG, kErrFilenameTooLong},
        {EIO, kErrGeneralFailure},
        {EXDEV, kErrGeneralFailure},
        {-1, kErrGeneralFailure},
    };
    for (const auto& c : cases) EXPECT_EQ(winErrorFromErrno(c.err), c.expected) << c.err;
}

}  // namespace
}  // namespace qx::platform
