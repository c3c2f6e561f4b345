// Folders under a data folder, and what the program makes, removes and replaces in them.
//
// A data folder may be shared with other users (a team's folder, a folder on a file server), and
// whoever may write it may put anything there: a link where the program is about to make a file,
// a folder of their own where it would make its Backup. The data folder's own path is the
// user's and is taken as named, links and all. What lies under it is reached from the folder's
// descriptor (openat, mkdirat, unlinkat, renameat) and never through a link, so that nothing
// outside the folder is written, emptied or removed through it:
//
//   - a link where an entry of the program belongs is refused, never followed (removing a name
//     removes the link itself, which touches nothing it leads to);
//   - an entry of another user is used only when an ordinary user could write it: through its
//     group when the user is a member, else through the permissions of everybody. Root is held
//     to the same rule: that root could write another user's file is no reason to write into it.
//
// A refusal is an Obstacle, which says what stands in the way and whose it is, so that the user
// can be told what to fix.
//
// Team folders. A folder that its group may write but not everybody (typically setgid, mode
// 2770) is shared by its group: what the program makes there gets the folder's group and read and
// write for the group (a folder also search, and the folder's setgid bit), whatever the user's
// umask, so that the other members of the group can go on using it. In any other folder a new
// entry gets what the umask gives.
#pragma once

#include <cstdint>
#include <string>

#include "platform/winerror.h"

namespace qx::platform {

// What keeps the program from making or writing an entry.
struct Obstacle {
    enum class Kind {
        None,
        Link,     // a symbolic link stands where a file or folder of the program belongs
        Foreign,  // the entry belongs to another user and an ordinary user could not write it
        Failed,   // anything else: `code` says what
    };
    Kind kind = Kind::None;
    std::string path;         // the entry in the way
    bool folder = false;      // it is (or was to be) a folder
    std::uint32_t owner = 0;  // its owner's user id (Link, Foreign)
    // The Windows number the engine reports for it: 681 for a link, 5 for another user's entry.
    WinError code = kErrSuccess;

    explicit operator bool() const { return kind != Kind::None; }
};

// The login name of the user `uid`, or the number when the system knows no name for it.
std::string userName(std::uint32_t uid);

// An open folder. Every entry is named relative to it and reached without following a link.
class Folder {
  public:
    Folder() = default;
    ~Folder();
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // Opens the folder at `path` as named: links on the way are followed, the path is the user's.
    Obstacle open(const std::string& path);
    // Opens the folder `name` of `parent`, made first when nothing has the name (a team folder's
    // rules given to it). A link in its place, something that is not a folder, and a folder of
    // another user that an ordinary user could not write into are refused.
    Obstacle openSub(const Folder& parent, const std::string& name);

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // The path it was opened by, with a trailing '/'.
    const std::string& path() const { return path_; }
    // Shared by its group: see above.
    bool team() const;
    // `mode` with what a team folder adds to an entry made in it: the group's read and write (and
    // search, and the setgid bit, for a folder). Unchanged in any other folder.
    std::uint32_t teamMode(std::uint32_t mode, bool forFolder = false) const;
    // Gives the entry just made here on `fd` the folder's group and teamMode, in a team folder.
    // Best effort: a group the user is not a member of cannot be given.
    void shareWithTeam(int fd, bool forFolder) const;

    // The name of the entry that matches `name` without regard to case (see resolveName): the
    // exact spelling first, else the first match in byte order, else `name` itself.
    std::string resolve(const std::string& name) const;
    // The Obstacle that the entry `name` is now, as something the program would write: a link, or
    // another user's entry that an ordinary user could not write. None for anything else, a
    // missing entry included.
    Obstacle examine(const std::string& name) const;
    // Why an operation on `name` failed with `err`: what examine finds there, else this folder
    // when it is another user's and refused the change, else `err` itself. An empty name stands
    // for a new entry the folder would not take.
    Obstacle refusal(const std::string& name, WinError err) const;

    // Removes the entry `name`: a link itself, never what it leads to. 32 while another open
    // holds the file, 2 when there is nothing of the name.
    WinError remove(const std::string& name) const;
    // Renames `from` to `to`, both in this folder; 80 when `to` exists.
    WinError rename(const std::string& from, const std::string& to) const;
    // Renames `from` over `to` in one step, both in this folder.
    WinError replace(const std::string& from, const std::string& to) const;
    // Puts the folder's entries on the disk.
    WinError sync() const;

  private:
    int fd_ = -1;
    std::string path_;
    std::uint32_t mode_ = 0;
    std::uint32_t group_ = 0;
};

// Renames `from` to `to` within the folder open as `folderFd`, never over an entry of that name
// (kErrFileExists then): the rename that every folder of the program makes.
WinError renameWithin(int folderFd, const std::string& from, const std::string& to);

// Opens the file `name` of `folder` for reading and writing, made first when nothing has the name
// (`created` then true, and a team folder's rules given to it). A link in its place, anything but
// a file, and another user's file that an ordinary user could not write are refused. The
// descriptor, or -1 with the reason in `problem`.
int openOwnFile(const Folder& folder, const std::string& name, bool& created, Obstacle& problem);

}  // namespace qx::platform
