#include "platform/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qx::platform {
namespace {

std::string failure(const std::string& path, const char* what) {
    return path + " " + what + ": " + std::strerror(errno);
}

// A folder on the way to a private one: only root and the user may change its entries. A sticky
// folder writable by all (/tmp) lets nobody rename or remove what another made in it.
// The folder itself, never what a link in its place leads to: false, and why, when it cannot be
// examined or is no folder.
bool examineFolder(const std::string& folder, struct stat& st, std::string& why) {
    if (::lstat(folder.c_str(), &st) != 0) {
        why = failure(folder, "cannot be examined");
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = folder + " is not a folder";
        return false;
    }
    return true;
}

bool trustedOnTheWay(const std::string& folder, std::string& why) {
    struct stat st {};
    if (!examineFolder(folder, st, why)) return false;
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
        why = folder + " belongs to another user";
        return false;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
        why = folder + " can be changed by other users";
        return false;
    }
    return true;
}

}  // namespace

bool MakePrivateFolder(const std::string& given, std::string& why, std::string* real) {
    if (given.empty()) {
        why = "no folder was named";
        return false;
    }
    if (given.front() != '/') {
        why = given + " is not an absolute path";
        return false;
    }
    std::string path = given;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path == "/") {
        why = "/ is no private folder";
        return false;
    }
    // Whatever is missing on the way is made for the user alone; what is there is judged below.
    for (std::string::size_type end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string part = path.substr(0, end);
        struct stat st {};
        if (::lstat(part.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                why = failure(part, "cannot be examined");
                return false;
            }
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
                why = failure(part, "could not be made");
                return false;
            }
        }
        if (end == std::string::npos) break;
    }

    const std::string::size_type cut = path.rfind('/');
    const std::string parent = cut == 0 ? std::string("/") : path.substr(0, cut);
    char* resolved = ::realpath(parent.c_str(), nullptr);
    if (resolved == nullptr) {
        why = failure(parent, "cannot be resolved");
        return false;
    }
    const std::string above = resolved;
    std::free(resolved);
    for (std::string::size_type end = 0;;) {
        if (!trustedOnTheWay(end == 0 ? std::string("/") : above.substr(0, end), why)) return false;
        if (end == above.size() || above == "/") break;
        end = above.find('/', end + 1);
        if (end == std::string::npos) end = above.size();
    }

    // lstat, not stat: a link planted in the folder's place would lead somewhere else.
    const std::string folder = (above == "/" ? std::string() : above) + path.substr(cut);
    struct stat st {};
    if (!examineFolder(folder, st, why)) return false;
    if (st.st_uid != ::geteuid()) {
        why = folder + " belongs to another user";
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        why = folder + " is open to other users";
        return false;
    }
    if (real) *real = folder;
    return true;
}

}  // namespace qx::platform
