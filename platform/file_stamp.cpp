#include "platform/file_stamp.h"

#include <sys/stat.h>

#include "platform/file.h"

namespace qx::platform {

FileStamp StampOf(const std::string& path) {
    struct stat st {};
    if (::stat(resolveName(path).c_str(), &st) != 0) return {};
    FileStamp stamp;
    stamp.exists = true;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modifiedNs =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changedNs =
        static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}

}  // namespace qx::platform
