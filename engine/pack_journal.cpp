// The switch of a pack: its journal, carrying it out, and finishing what an interrupted pack left.
//
// The journal ("<table>.PK$", beside the table) is text:
//
//   QXPACK 1
//   <new file> TAB <file it replaces>      one line per move, in the order of the moves
//   END <moves> <CRC-32 of every byte before "END", 8 hex digits>
//
// with the names of files in the table's folder, without the folder. A journal whose last line
// is not that END line, whose count or CRC does not match, or that names anything else, is one
// that was cut short: no file was replaced yet.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "engine/pack_internal.h"
#include "platform/codepage.h"

namespace qx::detail {
namespace {

using platform::WinError;

constexpr const char* kJournalMagic = "QXPACK 1\n";
constexpr std::size_t kMaxJournal = 1 << 16;
// Exclusive read/write: the mode in which the table is held while its switch is finished.
constexpr std::uint32_t kHoldMode = platform::kAccessReadWrite | platform::kShareExclusive;

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string baseName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

bool goodName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\t\n") == std::string::npos;
}

// The files of the pack that are there, as the folder spells them (empty: not there).
struct Leftovers {
    std::string journal;
    std::string newTable;
    std::string newMemo;
    std::string newIndex;

    bool any() const {
        return !journal.empty() || !newTable.empty() || !newMemo.empty() || !newIndex.empty();
    }
};

// One pass over the folder, names compared without regard to case (as the file layer opens).
Leftovers findLeftovers(const PackFiles& f) {
    Leftovers found;
    const std::pair<const std::string*, std::string*> wanted[] = {
        {&f.journal, &found.journal},
        {&f.newTable, &found.newTable},
        {&f.newMemo, &found.newMemo},
        {&f.newIndex, &found.newIndex},
    };
    std::array<std::string, 4> names;
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = platform::ansiUpper(baseName(*wanted[i].first));
    std::error_code error;
    for (std::filesystem::directory_iterator it(f.folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() != names[0].size() && name.size() != names[1].size() &&
            name.size() != names[2].size() && name.size() != names[3].size())
            continue;
        const std::string upper = platform::ansiUpper(name);
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::string& slot = *wanted[i].second;
            // The exact spelling wins, as in platform::resolveName.
            if (upper == names[i] && (slot.empty() || name == baseName(*wanted[i].first)))
                slot = f.folder + "/" + name;
        }
    }
    return found;
}

// Reads a journal; true (with its moves as full paths) only for a complete one.
bool readJournal(const std::string& path, const PackFiles& f, std::vector<PackMove>& moves) {
    moves.clear();
    platform::File file;
    if (file.open(path, platform::kAccessRead | platform::kShareDenyNone) != 0) return false;
    std::uint64_t size = 0;
    if (file.size(size) != 0 || size > kMaxJournal) return false;
    std::string text(static_cast<std::size_t>(size), '\0');
    std::size_t got = 0;
    if (file.readAt(0, text.data(), text.size(), got) != 0 || got != text.size()) return false;
    const std::size_t endAt = text.rfind("END ");
    if (endAt == std::string::npos ||
        text.compare(0, std::char_traits<char>::length(kJournalMagic), kJournalMagic) != 0)
        return false;
    const std::string body = text.substr(0, endAt);
    unsigned count = 0;
    unsigned crc = 0;
    char tail = 0;
    // The END line: "END <count> <crc>\n" and nothing after it.
    int used = 0;
    if (std::sscanf(text.c_str() + endAt, "END %u %8x%c%n", &count, &crc, &tail, &used) != 3 ||
        tail != '\n' || endAt + static_cast<std::size_t>(used) != text.size() || crc != crc32(body))
        return false;
    std::size_t at = std::char_traits<char>::length(kJournalMagic);
    while (at < body.size()) {
        const std::size_t stop = body.find('\n', at);
        if (stop == std::string::npos) return false;
        const std::string line = body.substr(at, stop - at);
        at = stop + 1;
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) return false;
        const std::string from = line.substr(0, tab);
        const std::string to = line.substr(tab + 1);
        if (!goodName(from) || !goodName(to)) return false;
        moves.emplace_back(f.folder + "/" + from, f.folder + "/" + to);
    }
    return moves.size() == count;
}

WinError removeIfThere(const std::string& path) {
    if (path.empty()) return 0;
    const WinError err = platform::deleteFile(path);
    return err == platform::kErrFileNotFound ? 0 : err;
}

}  // namespace

PackFiles PackFilesOf(const std::string& tableFile) {
    const std::filesystem::path path(tableFile);
    PackFiles f;
    f.folder = path.has_parent_path() ? path.parent_path().string() : ".";
    f.table = tableFile;
    const std::string ext = path.extension().string();
    const bool lower = ext.size() > 1 && ext[1] >= 'a' && ext[1] <= 'z';
    const auto named = [&](const char* upperExt) {
        std::string e = upperExt;
        if (lower)
            std::transform(e.begin(), e.end(), e.begin(), [](char c) {
                return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            });
        return f.folder + "/" + path.stem().string() + e;
    };
    f.newTable = named(kPackTableExt);
    f.newMemo = named(kPackMemoExt);
    f.newIndex = named(kPackIndexExt);
    f.journal = named(kPackJournalExt);
    return f;
}

WinError WritePackJournal(const PackFiles& f, const std::vector<PackMove>& moves) {
    std::string text = kJournalMagic;
    for (const auto& [from, to] : moves) {
        const std::string a = baseName(from);
        const std::string b = baseName(to);
        if (!goodName(a) || !goodName(b) ||
            std::filesystem::path(from).parent_path() !=
                std::filesystem::path(f.journal).parent_path() ||
            std::filesystem::path(to).parent_path() !=
                std::filesystem::path(f.journal).parent_path())
            return platform::kErrInvalidName;
        text += a + "\t" + b + "\n";
    }
    char end[40];
    std::snprintf(end, sizeof end, "END %u %08x\n", static_cast<unsigned>(moves.size()),
                  static_cast<unsigned>(crc32(text)));
    text += end;
    platform::File file;
    WinError err = file.create(f.journal);
    std::size_t done = 0;
    if (err == 0) err = file.writeAt(0, text.data(), text.size(), done);
    if (err == 0) err = file.flush();
    const WinError closed = file.close();
    if (err == 0) err = closed;
    if (err == 0) err = platform::syncFolder(f.folder);
    return err;
}

WinError CompletePackSwitch(const PackFiles& f, const std::vector<PackMove>& moves, bool& moved) {
    moved = false;
    for (const auto& [from, to] : moves) {
        if (const WinError err = platform::replaceFile(from, to); err != 0) return err;
    }
    moved = true;
    WinError err = platform::syncFolder(f.folder);
    if (err == 0) err = platform::deleteFile(f.journal);
    if (err == 0) err = platform::syncFolder(f.folder);
    return err;
}

WinError RemovePackLeftovers(const PackFiles& f) {
    const Leftovers found = findLeftovers(f);
    WinError err = 0;
    if (!found.journal.empty()) {
        err = removeIfThere(found.journal);
        if (err != 0) return err;
        // Gone for good before the new files go: with them half gone, a journal found after a
        // crash would complete a switch of the rest.
        err = platform::syncFolder(f.folder);
    }
    for (const std::string* path : {&found.newTable, &found.newMemo, &found.newIndex}) {
        const WinError e = removeIfThere(*path);
        if (err == 0) err = e;
    }
    return err;
}

bool PackLeftoversExist(const std::string& tableFile) {
    return findLeftovers(PackFilesOf(tableFile)).any();
}

WinError RecoverPack(const std::string& tableFile) {
    const std::string table = platform::resolveName(tableFile);
    const PackFiles f = PackFilesOf(table);
    const Leftovers before = findLeftovers(f);
    if (!before.any()) return 0;
    // The table alone, as the pack held it: a pack still at work keeps everybody out here.
    // Without a journal the table is whole as it is and the new files are of no use to anyone:
    // they can wait for an open that finds the table free.
    platform::File hold;
    if (const WinError err = hold.open(table, kHoldMode); err != 0)
        return before.journal.empty() ? 0 : err;
    const Leftovers found = findLeftovers(f);
    std::vector<PackMove> moves;
    if (!found.journal.empty() && readJournal(found.journal, f, moves)) {
        // Complete: every new file still there takes its place. The new table is held before it
        // takes the table's name, so that nobody opens it before the journal is gone.
        platform::File holdNew;
        for (const auto& [from, to] : moves) {
            const std::string source = platform::resolveName(from);
            if (!platform::fileExists(source)) continue;  // replaced already
            if (platform::absolutePath(to) == platform::absolutePath(table)) {
                if (const WinError err = holdNew.open(source, kHoldMode); err != 0) return err;
            }
            if (const WinError err = platform::replaceFile(source, to); err != 0) return err;
        }
        if (const WinError err = platform::syncFolder(f.folder); err != 0) return err;
        if (const WinError err = platform::deleteFile(found.journal); err != 0) return err;
        if (const WinError err = platform::syncFolder(f.folder); err != 0) return err;
    }
    // Cut short, or none: the new files are of no use.
    return RemovePackLeftovers(f);
}

}  // namespace qx::detail
