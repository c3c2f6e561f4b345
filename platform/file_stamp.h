// What a file's metadata says of its last change, to notice cheaply that somebody wrote it: a
// program that shares its tables with other programs looks at their stamps now and then instead
// of reading them.
#pragma once

#include <cstdint>
#include <string>

namespace qx::platform {

struct FileStamp {
    bool exists = false;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;  // the last write
    std::int64_t changedNs = 0;   // the last write or change of the file's metadata
    bool operator==(const FileStamp&) const = default;
};

// The stamp of `path` (its name resolved as every open resolves it); a file that is not there
// has the stamp of no file.
FileStamp StampOf(const std::string& path);

}  // namespace qx::platform
