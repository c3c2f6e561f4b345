// The settings file from outside: any bytes as config.cfg must read without a crash, and every
// write must touch only its own line.
//
// A handful of keys is read first. Then one key is written (a name of the program's, or the first
// section and key names found in the input): it must read back as written, the other keys must
// read as before, and every line of the old file must still be there, in order, but for the one
// line of the key when it was already there (which keeps its name up to the '='). New lines may
// only be the key's, after its section's header and a blank line when the section is new. Then
// the key, or its whole section, is removed: it reads as missing, the other keys as before, and
// the file lost lines without any other change. No temporary file may be left behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/scratch_folder.h"
#include "platform/codepage.h"
#include "platform/profile.h"
#include "platform/whole_file.h"

namespace {

using qx::fuzz::folder;
using qx::platform::ProfileFile;

struct Key {
    std::string section;
    std::string key;
};

const Key kProgramKeys[] = {
    {"Configuration", "Language"},
    {"configuration", "AUTOSAVE"},
    {"Reminder", "Interval"},
    {"Reminder", "Sound"},
    {"Status", "Visible"},
    {"Screens", "Count"},
    {"Screens", "Screen1"},
    {"S", "A"},
    {"New", "Key"},
};

constexpr std::string_view kMissing = "\x01missing";

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

bool sameKey(const Key& a, const Key& b) {
    return qx::platform::ansiUpper(a.section) == qx::platform::ansiUpper(b.section) &&
           qx::platform::ansiUpper(a.key) == qx::platform::ansiUpper(b.key);
}

// The first section and key names of the input, roughly: what follows the first '[', and what
// precedes the first '=' on its line.
Key namesFromInput(std::string_view text) {
    Key found;
    if (const std::size_t open = text.find('['); open != std::string_view::npos) {
        const std::size_t close = text.find_first_of("]\r\n", open + 1);
        found.section = trimmed(text.substr(
            open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1));
    }
    if (const std::size_t eq = text.find('='); eq != std::string_view::npos) {
        const std::size_t lf = text.rfind('\n', eq);
        const std::size_t start = lf == std::string_view::npos ? 0 : lf + 1;
        found.key = trimmed(text.substr(start, eq - start));
    }
    return found;
}

// What the writer must refuse: names it could not read back.
bool refusable(const Key& k, std::string_view value) {
    return k.section.empty() || k.key.empty() ||
           k.section.find_first_of("]\r\n") != std::string::npos ||
           k.key.find_first_of("=\r\n") != std::string::npos || k.key.front() == ';' ||
           k.key.front() == '[' || value.find_first_of("\r\n") != std::string_view::npos;
}

// Lines with their line endings; the last may have none.
std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        const std::size_t len = lf == std::string_view::npos ? text.size() : lf + 1;
        lines.emplace_back(text.substr(0, len));
        text.remove_prefix(len);
    }
    return lines;
}

std::string readFile(const std::string& path) {
    const std::vector<std::uint8_t> bytes = qx::fuzz::readWhole(path);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> readAll(const ProfileFile& profile) {
    std::vector<std::string> values;
    for (const Key& k : kProgramKeys)
        values.push_back(profile.readString(k.section, k.key, kMissing));
    return values;
}

// The program's keys other than `changed` read as they did.
void checkOthersUnchanged(const ProfileFile& profile, const std::vector<std::string>& before,
                          const Key& changed, bool wholeSection) {
    const std::vector<std::string> after = readAll(profile);
    for (std::size_t i = 0; i < before.size(); ++i) {
        const Key& k = kProgramKeys[i];
        const bool touched = wholeSection ? qx::platform::ansiUpper(k.section) ==
                                                qx::platform::ansiUpper(changed.section)
                                          : sameKey(k, changed);
        if (!touched && after[i] != before[i]) std::abort();
    }
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool isLineOf(std::string_view line, std::string_view text) {
    return line == std::string(text) + "\r\n" || line == std::string(text) + "\n";
}

// The new file is the old one with the key's line replaced, or with the key's line (and its new
// section's header) put in.
void checkWrite(const std::string& oldText, const std::string& newText, const Key& k,
                std::string_view value) {
    // The key was there with this value already.
    if (newText == oldText) return;
    const std::vector<std::string> before = linesOf(oldText);
    const std::vector<std::string> after = linesOf(newText);
    const bool openEnd = !oldText.empty() && oldText.back() != '\n';
    // A last line without a line ending may have been given one.
    const auto samePrefixLine = [&](std::size_t i) {
        if (before[i] == after[i]) return true;
        return openEnd && i + 1 == before.size() && isLineOf(after[i], before[i]);
    };
    std::size_t prefix = 0;
    while (prefix < before.size() && prefix < after.size() && samePrefixLine(prefix)) ++prefix;
    std::size_t suffix = 0;
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    const std::size_t oldMiddle = before.size() - prefix - suffix;
    const std::size_t newMiddle = after.size() - prefix - suffix;

    if (oldMiddle > 1) std::abort();
    if (oldMiddle == 1) {
        // The value replaced in place: the name and '=' as they were, the same line ending.
        if (newMiddle != 1) std::abort();
        const std::string& was = before[prefix];
        const std::string& now = after[prefix];
        const std::size_t eq = was.find('=');
        if (eq == std::string::npos || !startsWith(now, was.substr(0, eq + 1))) std::abort();
        const bool wasEnded = !was.empty() && was.back() == '\n';
        const bool nowEnded = !now.empty() && now.back() == '\n';
        if (wasEnded != nowEnded ||
            (wasEnded && (was.size() > 1 && was[was.size() - 2] == '\r') !=
                             (now.size() > 1 && now[now.size() - 2] == '\r')))
            std::abort();
        return;
    }
    // Put in: the key's line, after its section's header when the section is new, after a blank
    // line when something came before.
    if (newMiddle < 1 || newMiddle > 3) std::abort();
    if (!isLineOf(after[prefix + newMiddle - 1], k.key + "=" + std::string(value))) std::abort();
    if (newMiddle >= 2 && !isLineOf(after[prefix + newMiddle - 2], "[" + k.section + "]"))
        std::abort();
    if (newMiddle == 3 && !isLineOf(after[prefix], "")) std::abort();
}

// The new file is the old one less some lines.
void checkOnlyRemoved(const std::string& oldText, const std::string& newText) {
    const std::vector<std::string> before = linesOf(oldText);
    const std::vector<std::string> after = linesOf(newText);
    std::size_t i = 0;
    for (const std::string& line : after) {
        while (i < before.size() && before[i] != line) ++i;
        if (i == before.size()) std::abort();
        ++i;
    }
}

// The file itself and the folder's lock file, which stays once made; nothing else.
void checkNoStrayFiles() {
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder())) {
        if (entry.path().filename() != qx::platform::kFolderLockFile) ++entries;
    }
    if (entries > 1) std::abort();
}

std::uint32_t hashOf(const std::uint8_t* data, std::size_t size) {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qx::fuzz::makeFolder("profile");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = (folder() / "config.cfg").string();
    if (!qx::fuzz::writeFile(path, data, size)) std::abort();
    const std::string original(reinterpret_cast<const char*>(data), size);
    // Another spelling of the same file.
    ProfileFile profile((folder() / "Config.cfg").string());
    const std::vector<std::string> before = readAll(profile);
    for (const Key& k : kProgramKeys) {
        (void)profile.readInt(k.section, k.key, -1);
        (void)profile.readBool(k.section, k.key, true);
    }

    const std::uint32_t h = hashOf(data, size);
    const std::size_t choices = std::size(kProgramKeys) + 1;
    const bool fromInput = h % choices == std::size(kProgramKeys);
    const Key k = fromInput ? namesFromInput(original) : kProgramKeys[h % choices];
    // A value from the input's own bytes, as it reads back: one line, no blanks around it.
    std::string value;
    if (size > 0) {
        const std::size_t from = (h >> 8) % size;
        for (std::size_t i = from; i < size && i < from + 12; ++i) {
            if (data[i] != '\r' && data[i] != '\n') value += static_cast<char>(data[i]);
        }
        value = trimmed(value);
    }

    if (!profile.writeString(k.section, k.key, value)) {
        // Only for names that could not be read back, and the file stays as it was.
        if (!fromInput || !refusable(k, value) || readFile(path) != original) std::abort();
        checkNoStrayFiles();
        return 0;
    }
    if (profile.readString(k.section, k.key, kMissing) != value) std::abort();
    const std::string written = readFile(path);
    checkWrite(original, written, k, value);
    checkOthersUnchanged(profile, before, k, false);
    const std::vector<std::string> afterWrite = readAll(profile);

    const bool wholeSection = (h >> 24) & 1;
    if (!(wholeSection ? profile.removeSection(k.section) : profile.removeKey(k.section, k.key)))
        std::abort();
    if (profile.readString(k.section, k.key, kMissing) != kMissing) std::abort();
    checkOnlyRemoved(written, readFile(path));
    checkOthersUnchanged(profile, afterWrite, k, wholeSection);
    checkNoStrayFiles();
    return 0;
}
