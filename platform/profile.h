// The program's settings file (config.cfg): a Windows private profile ("INI") file, read and
// written one key at a time like GetPrivateProfileString / WritePrivateProfileString.
//
// The file is made of lines:
//
//   [Section]        a section header: the name runs to the first ']' (to the end of the line
//                    when there is none) and blanks around it do not count
//   Key=Value        a key line of the section above it: the key is what stands before the
//                    first '=', the value what follows it, both without surrounding blanks
//   ; comment        ignored, like blank lines and lines without '=' (which a write keeps)
//
// A line ends with LF or CR LF. Blanks are spaces, tabs and CRs. Section and key names match
// without regard to case (Windows-1252 letters included); the first matching section, and the
// first matching key in it, are the ones read and written. Key lines above the first section
// belong to none and are never read.
//
// Nothing is cached: every call reads the file again, so a read always sees the latest write,
// ours or another program's. A write changes only what it must: the value of an existing key is
// replaced in place (the line keeps its spelling, its blanks and its line ending), everything
// else stays byte for byte. The new file is written beside the old one and renamed over it, so
// a full disk or a crash leaves the old file whole. Bytes are passed through unchanged: values
// are the program's Windows-1252 text. A link in the file's place is never written through:
// the settings file is the folder's own (see folder.h), and a write refuses the link.
//
// The name is resolved without regard to case on every call (see platform::resolveName), so
// "Config.cfg" and "config.cfg" are one file; a new file takes the spelling given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/folder.h"

namespace qx::platform {

class ProfileFile {
  public:
    explicit ProfileFile(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }

    // The value of the key, or `fallback` when the file, the section or the key is missing.
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view fallback = {}) const;
    // The value as an integer: decimal with an optional sign, or hexadecimal after "0x"/"0X".
    // Like GetPrivateProfileInt, the leading integer counts and whatever follows it is ignored
    // ("12abc" is 12, "0x1Fz" is 31); digits past the range wrap around in 32 bits, so
    // "0xFFFFFFFF" is -1. A value that does not start with digits ("abc", "", "-") gives
    // `fallback`, as a missing key does.
    std::int32_t readInt(std::string_view section, std::string_view key,
                         std::int32_t fallback = 0) const;
    // readInt != 0.
    bool readBool(std::string_view section, std::string_view key, bool fallback = false) const;

    // Sets the key, adding it after the last key line of its section, or the section at the end
    // of the file, or creating the file (its folder must exist). The value is written as given;
    // blanks around it are not read back. False when the file cannot be read or written, or
    // when a name is empty or could not be read back as written (a line break anywhere, '=' in
    // the key or a key starting with ';' or '[', ']' in the section), or the value holds a line
    // break. Section and key names are taken without surrounding blanks.
    bool writeString(std::string_view section, std::string_view key, std::string_view value);
    bool writeInt(std::string_view section, std::string_view key, std::int32_t value);
    // "1" or "0".
    bool writeBool(std::string_view section, std::string_view key, bool value);

    // WritePrivateProfileString with no value: every line of the key in the section that reads
    // see goes, so the key reads as missing afterwards. A missing key is no failure.
    bool removeKey(std::string_view section, std::string_view key);
    // WritePrivateProfileString with no key: every section of the name goes, from its header to
    // its last line that is neither blank nor a comment, with the blank lines that follow it.
    // Comments and blank lines before the next header are left to that header.
    bool removeSection(std::string_view section);

    // What stood in the way of the last write or removal that failed: a link in the file's
    // place (never followed: the file is the folder's own), a lock file of another user, a
    // folder we may not write, ... Kept until the next write or removal.
    const Obstacle& problem() const { return problem_; }

  private:
    std::string path_;
    Obstacle problem_;
};

}  // namespace qx::platform
