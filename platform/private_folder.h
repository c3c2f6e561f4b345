// A folder only its user can reach, for what must not be shared with other users of the machine:
// the single-instance lock and the socket that carries commands to the running program.
#pragma once

#include <string>

namespace qx::platform {

// Makes `path` (absolute) a folder with mode 0700 when there is nothing there, the folders above
// it that are missing as well, then checks that what is there can be trusted:
//   - a real folder (not a link to one), owned by the effective user, that no one else may read,
//     write or enter;
//   - every folder above it owned by root or the user and writable by nobody else, unless it is
//     sticky as /tmp is (where nobody may rename or remove another's entry). Somebody who could
//     rename a folder on the way could put a folder of their own in the private one's place.
// The folders above are checked along the real path, every link on the way resolved; `real` gets
// that path, which the caller uses from then on, so that a link somebody else may change later
// leads nowhere new. A folder another user made first, or one the user left open to others, is
// not repaired but refused: somebody may already have put something in it. False, with the
// reason in `why`, when the folder cannot be made or is not to be trusted.
bool MakePrivateFolder(const std::string& path, std::string& why, std::string* real = nullptr);

}  // namespace qx::platform
