// Another user of the machine, for what somebody who shares a data folder with the user may do
// to it: the body runs in a forked child that has become user and group 65534 (nobody/nogroup),
// which only root can arrange; without root a test that needs it skips.
//
// That user cannot enter the test's own temporary folder (0700, root's), so SharedFolder opens it
// for passing through (0711: entered by name, never listed) and makes a folder in it whose group
// is the other user's and which the group may write (root:65534, 0770, not sticky: the kernel's
// protection of links in sticky world-writable folders must not hide what the program does).
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/child_process.h"

namespace qx::test {

inline constexpr uid_t kOtherUser = 65534;
inline constexpr gid_t kOtherGroup = 65534;

inline bool canActAsAnotherUser() {
    return ::geteuid() == 0;
}

// Runs `body` as the other user, with the umask `mask`; true when the body returned true.
inline bool asOtherUser(const std::function<bool()>& body, mode_t mask = 022) {
    ChildProcess child([&](const ChildProcess::Report& report) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherGroup) != 0 ||
            ::setuid(kOtherUser) != 0) {
            report(2);
            return;
        }
        ::umask(mask);
        report(body() ? 1 : 0);
    });
    return child.result() == 1 && child.finish();
}

// `root` (a folder of the test's) opened for passing through, and the folder `name` in it made
// for the user and the other user's group to write. Its path, or empty on failure.
inline std::string SharedFolder(const std::string& root, const std::string& name,
                                mode_t mode = 0770) {
    const std::string path = root + "/" + name;
    if (::chmod(root.c_str(), 0711) != 0 || ::mkdir(path.c_str(), 0700) != 0 ||
        ::chown(path.c_str(), ::geteuid(), kOtherGroup) != 0 || ::chmod(path.c_str(), mode) != 0)
        return {};
    return path;
}

}  // namespace qx::test
