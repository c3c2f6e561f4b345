#include "platform/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qx::platform {

bool MakePrivateFolder(const std::string& path, std::string& why) {
    if (path.empty()) {
        why = "no folder was named";
        return false;
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        why = path + " could not be made: " + std::strerror(errno);
        return false;
    }
    // lstat, not stat: a link planted in the folder's place would lead somewhere else.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        why = path + " cannot be examined: " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = path + " is not a folder";
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        why = path + " belongs to another user";
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        why = path + " is open to other users";
        return false;
    }
    return true;
}

}  // namespace qx::platform
