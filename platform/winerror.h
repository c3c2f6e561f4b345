// Windows error numbers, as the table engine reports them.
//
// The engine keeps the numbers its callers and its message table know (2 file not found,
// 32 sharing violation, ...). Everything below the engine speaks errno; this is the one place
// that turns one into the other.
#pragma once

#include <cstdint>

namespace qx::platform {

using WinError = std::uint32_t;  // 0 means success

// DO NOT CHANGE THESE VALUES: they are the numbers the engine reports and shows.
inline constexpr WinError kErrSuccess = 0;
inline constexpr WinError kErrFileNotFound = 2;
inline constexpr WinError kErrPathNotFound = 3;
inline constexpr WinError kErrTooManyOpenFiles = 4;
inline constexpr WinError kErrAccessDenied = 5;
inline constexpr WinError kErrInvalidHandle = 6;
inline constexpr WinError kErrNotEnoughMemory = 8;
inline constexpr WinError kErrInvalidAccess = 12;
inline constexpr WinError kErrInvalidData = 13;
inline constexpr WinError kErrWriteProtect = 19;
inline constexpr WinError kErrGeneralFailure = 31;
inline constexpr WinError kErrSharingViolation = 32;
inline constexpr WinError kErrLockViolation = 33;
inline constexpr WinError kErrHandleEof = 38;
inline constexpr WinError kErrNotSupported = 50;
inline constexpr WinError kErrFileExists = 80;
inline constexpr WinError kErrInvalidParameter = 87;
inline constexpr WinError kErrDiskFull = 112;
inline constexpr WinError kErrInvalidName = 123;
inline constexpr WinError kErrNegativeSeek = 131;
inline constexpr WinError kErrDirNotEmpty = 145;
inline constexpr WinError kErrAlreadyExists = 183;
inline constexpr WinError kErrFilenameTooLong = 206;
// A symbolic link where a file of the program's belongs, refused rather than followed.
inline constexpr WinError kErrStoppedOnSymlink = 681;

// The Windows number for an errno value (EACCES -> 5, EAGAIN on a lock -> 33, ...).
// Anything without a counterpart becomes kErrGeneralFailure.
WinError winErrorFromErrno(int err);

}  // namespace qx::platform
