// Files with Windows open and share modes, and byte-range locks.
//
// Open modes are the Windows/DOS numbers the engine stores and compares:
//
//   bits 0-2  access   0 read, 1 write, 2 read/write
//   bits 4-6  sharing  0x00 compatibility, 0x10 deny all (exclusive), 0x20 deny write,
//                      0x30 deny read, 0x40 deny none
//
// so 2 is read/write compatibility, 18 (0x12) read/write exclusive, 64 (0x40) read deny-none and
// 66 (0x42) read/write deny-none.
//
// Sharing is emulated with byte-range locks on every open file description (see share_lock.h):
// a deny-none open shares, every other sharing mode (compatibility, deny write, deny read, deny
// all) excludes every other open, in this process or another. A conflict is the sharing
// violation 32. Deleting a file, or creating over one, while another open holds it fails the
// same way. A write-only open has a read/write descriptor underneath, which the shared lock
// needs; its mode still refuses reads.
//
// Byte-range locks (LockFile/UnlockFile) are open-file-description locks (F_OFD_SETLK): they
// conflict between two opens in one process and between processes, and closing one descriptor
// never drops another's locks. They are never waited for: a held range is the lock violation 33.
// The share locks sit far past any range the engine locks, so the two kinds never meet.
//
// Names are resolved without regard to case against the files already in their folder (see
// resolveName), so "notes.dbf" opens NOTES.DBF when that is what is there.
//
// Links. A file is created, emptied and deleted by the name itself, never through a link of the
// name, which is refused with 681 (see folder.h); an existing file opens through a link only when
// the link is the user's own or root's, so that a link somebody else put in a shared folder leads
// nowhere. The folders on the way are followed as named: a data folder may well be a link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/winerror.h"

namespace qx::platform {

class Folder;

// DO NOT CHANGE THESE VALUES: they are the Windows open-mode numbers.
inline constexpr std::uint32_t kAccessRead = 0x00;
inline constexpr std::uint32_t kAccessWrite = 0x01;
inline constexpr std::uint32_t kAccessReadWrite = 0x02;
inline constexpr std::uint32_t kAccessMask = 0x07;
inline constexpr std::uint32_t kShareCompat = 0x00;
inline constexpr std::uint32_t kShareExclusive = 0x10;
inline constexpr std::uint32_t kShareDenyWrite = 0x20;
inline constexpr std::uint32_t kShareDenyRead = 0x30;
inline constexpr std::uint32_t kShareDenyNone = 0x40;
inline constexpr std::uint32_t kShareMask = 0x70;

class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens an existing file with a Windows open mode. The name is resolved case-insensitively.
    WinError open(const std::string& path, std::uint32_t mode);
    // Creates a file, or empties an existing one, and opens it read/write exclusive. An existing
    // file that another open holds is left untouched and the result is 32. A link of the name is
    // refused (681), and so is another user's file that an ordinary user could not write (5); a
    // new file in a team folder gets the group's access (see folder.h).
    WinError create(const std::string& path);
    // The same for the file `name` of an open folder.
    WinError create(const Folder& folder, const std::string& name);
    // Creates a new file in `folder` named `prefix` and six random letters, with the owner's
    // permissions only (and a team folder's group access), and opens it read/write exclusive; its
    // name goes to `name`. Never an existing entry, never through a link.
    WinError createUnique(const Folder& folder, const std::string& prefix, std::string& name);
    // Changes the sharing of the open file to that of `mode` (whose access must be the one it
    // was opened with) without closing it: 32 when another open stands in the way, and the file
    // keeps its old sharing then.
    WinError changeShare(std::uint32_t mode);
    // Closes the file; its locks of both kinds go with it. Closing a closed file does nothing.
    WinError close();

    bool isOpen() const { return fd_ >= 0; }
    std::uint32_t mode() const { return mode_; }
    bool writable() const { return (mode_ & kAccessMask) != kAccessRead; }
    // The path that was actually opened (with the spelling found on disk).
    const std::string& path() const { return path_; }
    // The open file is still the one its path names: false once another file was renamed over
    // that name (or the name was removed) since it was opened.
    bool stillAtPath() const;
    // Tells the open file its new name after it was renamed (replaceFile) while open.
    void setPath(const std::string& path) { path_ = path; }

    // Positioned transfers; `done` gets the bytes moved. A read that meets the end of the file
    // returns 0 with done < len; a write returns an error or moves everything.
    WinError readAt(std::uint64_t offset, void* buffer, std::size_t len, std::size_t& done) const;
    WinError writeAt(std::uint64_t offset, const void* buffer, std::size_t len, std::size_t& done);

    WinError size(std::uint64_t& out) const;
    WinError truncate(std::uint64_t length);
    WinError flush();
    // The open file's permission bits (the low twelve bits of `mode`).
    WinError setPermissions(std::uint32_t mode);
    // Gives the open file the owner and group where the system lets us, else the group alone
    // where we may; nothing otherwise.
    void adoptOwner(std::uint32_t uid, std::uint32_t gid);

    // Byte-range lock of [offset, offset + len), never waiting. A read-only open takes a shared
    // range, which still excludes every writer's lock.
    WinError lock(std::uint64_t offset, std::uint64_t len);
    WinError unlock(std::uint64_t offset, std::uint64_t len);

private:
    WinError createIn(const Folder& folder, const std::string& name);

    int fd_ = -1;
    std::uint32_t mode_ = 0;
    std::string path_;
};

// The path with its last component replaced by the spelling of an existing entry of its folder
// that matches without regard to case (the exact spelling first, then the first match in
// byte order). Folders are never changed. Without a match the path comes back unchanged.
std::string resolveName(const std::string& path);

bool fileExists(const std::string& path);
// Deletes a file (a link itself, never what it leads to); 32 when another open holds it.
WinError deleteFile(const std::string& path);
// Renames a file; the target must not exist (80 otherwise).
WinError renameFile(const std::string& from, const std::string& to);

// Renames a file over another in one atomic step: a reader sees the old file or the new one,
// never neither (no share-mode test: the caller knows who holds the target). Unlike renameFile
// the names are taken as they are spelt.
WinError replaceFile(const std::string& from, const std::string& to);
// Puts the folder's entries (names made, renamed or removed) on the disk.
WinError syncFolder(const std::string& folder);

// An absolute, lexically normal form of the path (relative to the working folder).
std::string absolutePath(const std::string& path);

// Free space in KiB on the file system that holds the folder, or -1 when it cannot be told.
std::int64_t diskFreeKB(const std::string& folder);

// The system's temporary folder ($TMPDIR, else /tmp), with a trailing '/'.
std::string tempFolder();
// Creates a new, empty, unique file named prefix + random letters in the folder (the system's
// temporary folder when empty) with mkstemp, and returns its path in `out`. The file is created
// with the owner's permissions only and never by guessing a free name.
WinError uniqueTempFile(const std::string& folder, const std::string& prefix, std::string& out);

}  // namespace qx::platform
