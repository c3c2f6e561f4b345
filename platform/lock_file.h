// A lock file that one process at a time holds: the exclusive share lock of a file of its own
// (see share_lock.h), which ends with the process however the process ends, so a file left
// behind by a crash is simply taken over. The holder writes its process id into the file for
// whoever looks; nobody relies on it.
#pragma once

#include <string>

namespace qx::platform {

class LockFile {
  public:
    explicit LockFile(std::string path) : path_(std::move(path)) {}
    ~LockFile() { release(); }
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    enum class Result { Locked, HeldElsewhere, Failed };
    // Takes the lock without waiting. HeldElsewhere also when the file cannot be opened for
    // writing but another open holds its lock; Failed, with the reason in `why`, when the file
    // cannot be made or opened and nobody holds it.
    Result tryLock(std::string& why);
    // Removes the file and gives the lock up; nothing when it is not held.
    void release();

    bool locked() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace qx::platform
