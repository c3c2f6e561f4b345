// Which copies of the program run on a data folder.
//
// Every copy holds, for as long as it runs, a read lock on one byte of the folder's lock file
// (kFolderLockFile), the running byte. The folder lock (FolderLock) is the share byte of the same
// file, and the two never meet. A copy that wants to know whether it is alone asks whether any
// other open holds the running byte (F_OFD_GETLK for a write lock: what an exclusive lock would
// find in its way), after taking its own: two copies that start at the same moment therefore
// each see the other, never neither. Asking instead of taking the byte exclusively works with a
// lock file another user made and this one may only read, which can hold read locks only.
//
// Like every lock of the program it is an open-file-description byte-range lock: it ends with the
// process however the process ends, conflicts between two opens in one process as between two
// processes, and reaches the server on NFS and SMB, so copies on other machines count as well.
#pragma once

#include <cstdint>
#include <string>

#include "platform/share_lock.h"

namespace qx::platform {

// DO NOT CHANGE THIS VALUE: every copy of the program on a folder locks this byte of its lock
// file. Past the share byte and its marker (share_lock.h), which the folder lock uses.
inline constexpr std::uint64_t kRunningCopyOffset = kShareLockOffset + 16;

class RunningCopies {
  public:
    RunningCopies() = default;
    ~RunningCopies() { leave(); }
    RunningCopies(const RunningCopies&) = delete;
    RunningCopies& operator=(const RunningCopies&) = delete;

    // Counts this copy as running on `folder` from now on. False, with the reason in `why`,
    // when the folder's lock file can be neither made nor opened, or not locked.
    bool join(const std::string& folder, std::string& why);
    // Whether another copy runs on the folder: one that joined and has not left, in this process
    // or another, on this machine or another. True when it cannot be told (not joined, or the
    // question failed): whoever asks is about to do what only a copy alone may do.
    bool othersRunning() const;
    // Stops counting this copy; ending the process does the same.
    void leave();

    bool joined() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace qx::platform
