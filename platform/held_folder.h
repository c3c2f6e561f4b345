// A folder held open, and the files in it reached through the held descriptor, for folders in
// which a name must not lead anywhere else: the user's private folders, and folders that other
// users may write into.
//
// Nothing here follows a link. The folder itself is opened without following one (or, for a
// private folder, every folder from the base down), and every file in it by its name alone with
// O_NOFOLLOW; once open, the folder stays the one held even if it is renamed or another is put in
// its place. A file is read only when it is a regular file, and never past a limit the caller
// sets, so that a link to a device, a pipe or a file of gigabytes costs nothing. Only regular
// files are removed: whatever else stands in the folder (a link, a folder, a device) was put
// there by someone else and stays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/winerror.h"

namespace qx::platform {

// Which file a name led to, and whether the effective user owns it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // the last change, in nanoseconds since 1970
    bool ours = false;
};

class HeldFolder {
  public:
    HeldFolder() = default;
    ~HeldFolder();
    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    enum class Open { Done, Missing, Link, NotAFolder, Failed };
    // Opens the folder at `path`. Its last name must be a folder, not a link to one (Link); the
    // folders on the way to it are taken as the system finds them.
    Open open(const std::string& path);

    // Opens `base`, made with mode 0700 (and any missing folder above it) when it is not there,
    // then each of `parts` below it in turn: made with mode 0700 when missing, opened without
    // following a link, and checked on the open folder itself to be a real folder of the
    // effective user that nobody else may read, write or enter (as MakePrivateFolder checks a
    // path). Checking the open folder rather than the name, nothing put in its place between the
    // look and the use is ever taken. False, with the reason in `why`, when a folder cannot be
    // made or is not to be trusted; a folder refused is left as it was.
    bool openPrivate(const std::string& base, const std::vector<std::string>& parts,
                     std::string& why);

    bool isOpen() const { return fd_ >= 0; }
    // The path the folder was opened by, with a trailing '/'.
    const std::string& path() const { return path_; }

    // The names in the folder, "." and ".." left out, in no particular order.
    WinError list(std::vector<std::string>& names) const;

    enum class Read { Done, Missing, NotAFile, NotOurs, TooLarge, Failed };
    // The bytes of the regular file `name`, at most `limit` of them. A link (to whatever), a
    // folder, a device or a pipe is NotAFile and is never opened; with `oursOnly`, a file of
    // another user is NotOurs and is not opened either; a file larger than `limit` is TooLarge
    // without a byte read. `identity` (when given) gets the file that was found, for every result
    // but Missing and Failed.
    Read readFile(const std::string& name, std::size_t limit, std::string& bytes,
                  FileIdentity* identity = nullptr, bool oursOnly = false) const;

    // Puts `bytes` in place of the file `name` through the file `temp` beside it: written, then
    // renamed over `name`, so that the name holds the old bytes or the new ones, never a part.
    // The file gets mode 0600. Not synced: a killed process still leaves what it wrote, which is
    // what these files are for; a machine that stops may lose the last one.
    WinError replaceFile(const std::string& name, const std::string& temp, std::string_view bytes);
    // Removes `name` when it is a regular file, and with `expected` only when it is still that
    // file (the same device and inode). Anything else there stays (kErrAccessDenied).
    WinError removeFile(const std::string& name, const FileIdentity* expected = nullptr);
    // Gives the entry `from` the name `to`, which must be free (kErrFileExists otherwise). A link
    // is renamed itself, never what it points at.
    WinError renameFile(const std::string& from, const std::string& to);

  private:
    friend class HeldLock;
    int fd_ = -1;
    std::string path_;
};

// The exclusive share lock (see share_lock.h) of one file of a held folder, taken as LockFile
// takes it on a path: a byte-range lock that ends with the process however the process ends, on
// a file made when it is missing and never reached through a link. The holder writes `note` into
// the file for whoever looks; nobody relies on it.
class HeldLock {
  public:
    HeldLock() = default;
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    enum class Result { Locked, HeldElsewhere, Failed };
    Result tryLock(const HeldFolder& folder, const std::string& name, std::string_view note = {});
    // Removes the file and gives the lock up (removed while still held, so that nobody locks a
    // file that is about to go); nothing when no lock is held.
    void release();

    bool locked() const { return fd_ >= 0; }

  private:
    int folder_ = -1;
    int fd_ = -1;
    std::string name_;
};

}  // namespace qx::platform
