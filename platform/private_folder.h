// A folder only its user can reach, for what must not be shared with other users of the machine:
// the single-instance lock and the socket that carries commands to the running program.
#pragma once

#include <string>

namespace qx::platform {

// Makes `path` a folder with mode 0700 when there is nothing there, then checks that what is
// there can be trusted: a real folder (not a link to one), owned by the effective user, that no
// one else may read, write or enter. A folder another user made first, or one the user left open
// to others, is not repaired but refused: somebody may already have put something in it. False,
// with the reason in `why`, when the folder cannot be made or is not to be trusted.
bool MakePrivateFolder(const std::string& path, std::string& why);

}  // namespace qx::platform
