// A fuzz target's own folder under the system's temporary folder: made once when the target
// starts, removed with everything in it when the process ends.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qx::fuzz {

inline std::filesystem::path& folder() {
    static std::filesystem::path path;
    return path;
}

inline void removeFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
}

// Makes "qxfuzz-<name>.XXXXXX" with mkdtemp and arranges its removal at exit.
inline void makeFolder(const std::string& name) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("qxfuzz-" + name + ".XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) std::abort();
    folder() = pattern;
    std::atexit(removeFolder);
}

}  // namespace qx::fuzz
