// Share modes, and the locks that keep a file or a folder to one writer, made of byte-range
// locks only.
//
// Every open of a file holds an open-file-description lock (F_OFD_SETLK) on one byte far past any
// data and past the engine's lock region (which starts at 1 GiB): a shared open a read lock, an
// exclusive open a write lock, so that an exclusive open and any other open of the file exclude
// each other. A descriptor open only for reading cannot take a write lock; an exclusive open of
// that kind holds a read lock on the byte and a read lock on the marker byte after it, then asks
// (F_OFD_GETLK) whether any other open holds the first byte, and gives both up when one does.
// Every shared open in turn asks whether another open holds the marker. Each side takes its own
// lock before it looks for the other's, so two such opens never both succeed; when they race,
// both may fail, and the caller's retry settles it.
//
// Open-file-description locks belong to the open, not to the process: two opens in one process
// exclude each other as two processes do, and closing one descriptor never drops the locks of
// another. They are never flock(2) locks, which an NFS client (and an SMB mount since Linux 5.5)
// turns into a lock on the whole file that would collide with every record lock; a lock of one or
// two bytes travels to the server as it is and collides only with the same bytes.
#pragma once

#include <cstdint>

#include "platform/winerror.h"

namespace qx::platform {

// DO NOT CHANGE THESE VALUES: every copy of the program that opens the same files uses them.
// 0x6000000000000000: far from the byte ranges the engine and its callers lock, and from the
// largest offset.
inline constexpr std::uint64_t kShareLockOffset = std::uint64_t{3} << 61;
inline constexpr std::uint64_t kShareMarkerOffset = kShareLockOffset + 1;

enum class ShareLock {
    None,
    Shared,             // a read lock on the share byte
    Exclusive,          // a write lock on it; the descriptor must be open for writing
    ExclusiveReadOnly,  // read locks on the share byte and the marker, nobody else on either
};

// One open-file-description lock command (F_OFD_SETLK, F_OFD_SETLKW or F_OFD_GETLK) of `type`
// on `len` bytes from `offset`, again for as long as a signal interrupts it. 0 or -1 with errno,
// as fcntl; after F_OFD_GETLK `found` gets the type of a lock that stands in the way (F_UNLCK for
// none).
int ofdLock(int fd, int command, short type, std::uint64_t offset, std::uint64_t len,
            short* found = nullptr);

// Moves the open file description of `fd` from the share lock `from` (what it holds now) to
// `to`. A conflict with another open is the sharing violation 32; after any failure the
// description holds `from` as before.
WinError changeShareLock(int fd, ShareLock from, ShareLock to);

// Takes the exclusive share lock of a descriptor open for writing, waiting for as long as another
// open holds the byte.
WinError waitForExclusiveShareLock(int fd);

}  // namespace qx::platform
