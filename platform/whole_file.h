// Files written whole: a new text put in place of a file in one step, so that a full disk or a
// crash leaves either the old file or the new one, never a mixture; and a lock that keeps two
// writers of such files in one folder from losing each other's changes.
#pragma once

#include <string>

#include "platform/folder.h"
#include "platform/winerror.h"

namespace qx::platform {

// The folder part of a path: "." for a bare name, "/" for a name in the root.
std::string folderOf(const std::string& path);

// Puts `text` in place of the file at `target` (which need not exist yet) through a temporary
// file in the same folder, written out to the disk before it is renamed over the old one, the
// rename itself then made durable. The file keeps its permissions and, where we may set them,
// its owner and group; a new one gets the permissions of a file created now (0666 less the
// umask). In a team folder either gets the folder's group and the group's read and write (see
// folder.h). A link in the target's place is refused (681), never followed or replaced; the
// temporary file is made without following a link too. `problem`, when given, gets what stood
// in the way.
WinError replaceWithText(const std::string& target, const std::string& text,
                         Obstacle* problem = nullptr);

// The empty file in a folder whose lock is the folder's (see FolderLock). It stays when the lock
// is given up: removing it would let two writers lock two different files of one name.
inline constexpr char kFolderLockFile[] = ".tackvelle.lock";

// An exclusive lock on a folder, held for its lifetime: from reading a file of the folder to
// renaming its new text over it, so that two writers of this program's files (in this process or
// another, on this machine or another that shares the folder) never lose each other's changes.
// It is the exclusive share lock of the folder's lock file, waited for, because the file written
// is replaced, and a lock on it would stay with the old one. held() is false when the lock file
// can be neither made nor opened for writing (whoever shares a folder must be able to write its
// files anyway); problem() then says why: a link in the lock file's place, or a lock file of
// another user that an ordinary user could not write (see folder.h), is refused, never followed
// or used. The lock is advisory: other programs ignore it, and at worst one of two simultaneous
// writes is lost, never the file.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder);
    explicit FolderLock(const Folder& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool held() const { return fd_ >= 0; }
    const Obstacle& problem() const { return problem_; }

private:
    void take(const Folder& folder);

    int fd_ = -1;
    Obstacle problem_;
};

}  // namespace qx::platform
