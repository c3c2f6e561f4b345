// A fuzz target's own folder under the system's temporary folder: made once when the target
// starts, removed with everything in it when the process ends.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

// The whole content of a file; empty when it cannot be read.
inline std::vector<std::uint8_t> readWhole(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<std::uint8_t>(c));
        std::fclose(f);
    }
    return bytes;
}

inline bool writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace qx::fuzz
