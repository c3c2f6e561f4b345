// Pack, Locate/Continue, Peek/Poke and ReopenTable.
#include "engine/pack.h"

#include <algorithm>
#include <cstring>

#include "engine/area_access.h"
#include "engine/codec.h"
#include "engine/dates.h"
#include "engine/error.h"
#include "engine/memo.h"
#include "engine/settings.h"
#include "platform/codepage.h"
#include "platform/ui_hooks.h"

namespace qx {
namespace {

using detail::RequireArea;

bool failed() {
    return EngineErrorCode() != 0;
}

// Peek's read-ahead: whole records of one table, from `first` on.
struct PeekCache {
    std::string alias;
    std::int32_t first = 0;
    std::int32_t count = 0;
    std::uint16_t recordLength = 0;
    std::vector<char> bytes;

    bool holds(const std::string& a, std::int32_t record) const {
        return count > 0 && alias == a && record >= first && record < first + count;
    }
    char* record(std::int32_t r) {
        return bytes.data() + static_cast<std::size_t>(r - first) * recordLength;
    }
};

PeekCache& peekCache() {
    static PeekCache cache;
    return cache;
}

// The last Locate, for Continue.
struct LocateState {
    int field = 0;  // 0: none
    bool noCase = false;
    bool exact = false;
    bool contained = false;
    std::string text;
};

LocateState& lastLocate() {
    static LocateState state;
    return state;
}

const DbfField* fieldOf(const WorkArea& a, int n) {
    if (n < 1 || n > a.dbf.fieldCount) return nullptr;
    return &a.dbf.fields[static_cast<std::size_t>(n - 1)];
}

std::uint64_t recordOffset(const WorkArea& a, std::int32_t record) {
    return a.dbf.headerLength + static_cast<std::uint64_t>(record - 1) * a.dbf.recordLength;
}

void refreshCount(WorkArea& a) {
    if (!a.exclusive) RecountFromFileSize(a.dbf);
}

// Moves the live records together, in order, straight as bytes: records are never translated
// on the way, so nothing the code pages cannot carry is lost. Returns the records kept.
std::int32_t compact(WorkArea& a, bool& moved) {
    DbfDescriptor& d = a.dbf;
    const std::size_t length = d.recordLength;
    const std::int32_t chunk =
        std::max<std::int32_t>(1, static_cast<std::int32_t>((1 << 16) / length));
    std::vector<char> in(static_cast<std::size_t>(chunk) * length);
    std::vector<char> out;
    out.reserve(in.size());
    std::int32_t kept = 0;
    std::int32_t write = 0;  // where the next live record goes once a deleted one was met
    moved = false;
    for (std::int32_t first = 1; first <= d.recordCount; first += chunk) {
        const std::int32_t n = std::min(chunk, d.recordCount - first + 1);
        std::size_t got = 0;
        const platform::WinError err = d.file.readAt(recordOffset(a, first), in.data(),
                                                     static_cast<std::size_t>(n) * length, got);
        if (err != 0 || got < static_cast<std::size_t>(n) * length) {
            SetEngineError(err ? static_cast<std::uint16_t>(err) : 213,
                           "File:  " + d.fileName + "  [GetDbfRecord]");
            return -1;
        }
        out.clear();
        std::int32_t outFirst = 0;
        for (std::int32_t i = 0; i < n; ++i) {
            const char* record = in.data() + static_cast<std::size_t>(i) * length;
            const std::int32_t number = first + i;
            if (record[0] == kDeletedFlag) {
                if (write == 0) write = number;
                continue;
            }
            ++kept;
            if (write == 0) continue;
            if (out.empty()) outFirst = write;
            out.insert(out.end(), record, record + length);
            ++write;
        }
        if (!out.empty()) {
            moved = true;
            std::size_t done = 0;
            const platform::WinError werr =
                d.file.writeAt(recordOffset(a, outFirst), out.data(), out.size(), done);
            if (werr != 0) {
                SetEngineError(
                    werr == platform::kErrDiskFull ? 101 : static_cast<std::uint16_t>(werr),
                    "File:  " + d.fileName + " [Replace/Append/PutDbfRecord]");
                return -1;
            }
        }
    }
    return kept;
}

void readCurrent(WorkArea& a, std::int32_t n) {
    GetDbfRecord(a.dbf, n);
    if (!failed()) DecodeRecord(a.dbf, a.buffer);
}

// One scan of the last Locate's field from record `from` on; the matching record or 0.
std::int32_t scan(WorkArea& a, std::int32_t from) {
    const LocateState& s = lastLocate();
    const DbfField& f = *fieldOf(a, s.field);
    refreshCount(a);
    for (std::int32_t r = std::max(from, 1); r <= a.dbf.recordCount; ++r) {
        std::string value = Peek(s.field, r);
        if (failed()) return 0;
        // Peek gives the bytes as stored; the search text is the program's ANSI text.
        if (a.dbf.oemTranslation) platform::oemToAnsi(value.data(), value.size());
        if (f.type == 'M') {
            const std::int32_t block = codec::parseInteger(value);
            if (block == 0) continue;
            GetMemo(block);
            if (failed()) return 0;
            for (const MemoLine& line : MemoLines()) {
                const std::string text = s.noCase ? platform::ansiUpper(line.text) : line.text;
                if (text.find(s.text) != std::string::npos) return r;
            }
            continue;
        }
        if (s.noCase) value = platform::ansiUpper(value);
        bool match = false;
        if (s.contained)
            match = value.find(s.text) != std::string::npos;
        else if (s.exact)
            match = value == s.text;
        else
            match = value.compare(0, s.text.size(), s.text) == 0;
        if (match) return r;
    }
    return 0;
}

// Goes to a found record, or on to the next visible match; false at the end.
bool settle(WorkArea& a, std::int32_t found) {
    if (found == 0) {
        lastLocate().field = 0;
        GoBottom();
        if (!dEOF() && a.dbf.recordCount > 0) SKIP(1);
        return false;
    }
    GO(found);
    while (!failed() && !RecordVisible() && !a.dbf.eof) {
        found = scan(a, a.dbf.recordNumber + 1);
        if (found == 0) return settle(a, 0);
        GO(found);
    }
    return !failed() && !a.dbf.eof;
}

}  // namespace

bool& detail::PackReindexing() {
    static bool reindexing = false;
    return reindexing;
}

bool PackReindexing() {
    return detail::PackReindexing();
}

void detail::DropPeekCache(const std::string& alias) {
    PeekCache& cache = peekCache();
    if (cache.alias == alias) cache = PeekCache{};
}

std::uint32_t ReopenTable(bool exclusive) {
    ClearEngineError();
    WorkArea* a = RequireArea("ReopenTable");
    if (!a) return 215;
    if (a->exclusiveByUse && !a->reopened) return platform::kErrAccessDenied;
    const std::uint32_t mode = exclusive ? 18 : engineSettings().defaultOpenMode;
    const platform::WinError err = a->dbf.file.changeShare(mode);
    if (err != 0) return err;
    a->dbf.openMode = mode;
    a->exclusive = exclusive;
    a->reopened = true;
    return 0;
}

bool Pack() {
    ClearEngineError();
    WorkArea* a = RequireArea("Pack");
    if (!a) return false;
    DbfDescriptor& d = a->dbf;
    refreshCount(*a);
    if (d.recordCount == 0) return false;
    const bool reopen = !a->exclusive;
    if (reopen && ReopenTable(true) != 0) return false;
    bool ok = false;
    const auto reopenShared = [&] {
        if (!reopen) return;
        const std::uint32_t err = ReopenTable(false);
        if (err != 0)
            SetEngineError(static_cast<std::uint16_t>(err),
                           "Cannot re-open database sharable. " + d.fileName + " [Pack]");
    };
    if (engineSettings().packConfirm && !platform::uiHooks().confirm("PACK " + d.fileName, "")) {
        reopenShared();
        return false;
    }
    bool moved = false;
    const std::int32_t kept = compact(*a, moved);
    if (kept < 0) {
        reopenShared();
        return false;
    }
    d.state = DbfState::Appended;
    const std::uint64_t end = recordOffset(*a, kept + 1);
    std::size_t done = 0;
    const std::uint8_t eof = kEndOfFile;
    platform::WinError err = d.file.truncate(end);
    if (err == 0) err = d.file.writeAt(end, &eof, 1, done);
    if (err != 0) {
        SetEngineError(static_cast<std::uint16_t>(err), "Error packing " + d.fileName);
        reopenShared();
        return false;
    }
    d.recordCount = kept;
    FlushDbf(d);
    if (moved) detail::DropPeekCache(a->alias);
    if (!failed() && d.hasMemo && a->memo && engineHooks().memo.pack) engineHooks().memo.pack();
    if (!failed()) {
        // The cursor stands on the first record, read after the memo file was renumbered.
        if (kept == 0) {
            std::fill(d.raw.begin(), d.raw.end(), ' ');
            DecodeRecord(d, a->buffer);
            d.eof = d.bof = true;
            d.recordNumber = 0;
        } else {
            readCurrent(*a, 1);
            d.eof = d.bof = false;
        }
    }
    if (!failed()) {
        ok = true;
        if (engineHooks().index.indexActive && engineHooks().index.indexActive() &&
            engineHooks().index.indexReindexAll) {
            detail::PackReindexing() = true;
            struct Reset {
                ~Reset() { detail::PackReindexing() = false; }
            } reset;
            engineHooks().index.indexReindexAll();
            ok = !failed();
        }
    }
    reopenShared();
    return ok && !failed();
}

bool Locate(const std::string& fields, const std::vector<std::string>& values, bool noCase,
            bool exact) {
    ClearEngineError();
    WorkArea* a = RequireArea("Locate");
    if (!a) return false;
    std::vector<std::string> names;
    for (std::size_t start = 0;;) {
        const std::size_t semi = fields.find(';', start);
        names.push_back(fields.substr(start, semi == std::string::npos ? semi : semi - start));
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The name is the first word; further words are options.
        std::string words = platform::ansiUpper(codec::trimBlanks(names[i]));
        if (noCase) words += " NOCASE";
        if (exact) words += " EXACT";
        const std::size_t blank = words.find(' ');
        const std::string name = words.substr(0, blank);
        const std::string options = blank == std::string::npos ? "" : words.substr(blank) + " ";
        if (name.empty()) {
            SetEngineError(220, "No field name specified [Locate/Count/Sum]");
            return false;
        }
        const int field = FieldNo(name);
        if (field == 0) {
            SetEngineError(220, "Unrecognized field name [Locate/Count/Sum(" + name + ")]");
            return false;
        }
        const DbfField& f = *fieldOf(*a, field);
        if (f.type == 'M' && !engineHooks().memo.open) {
            SetEngineError(220, "MEMO unit not linked in [Count/Sum/Continue]");
            return false;
        }
        LocateState s;
        s.field = field;
        s.noCase = options.find(" NOCASE ") != std::string::npos;
        s.exact = options.find(" EXACT ") != std::string::npos;
        s.contained = options.find(" CONTAINED ") != std::string::npos;
        const std::string value = i < values.size() ? values[i] : std::string();
        switch (f.type) {
            case 'D':
                s.text = DateToYmd(value);
                break;
            case 'N':
            case 'F': {
                s.text.assign(f.length, ' ');
                if (f.decimals > 0)
                    codec::formatDecimal(s.text.data(), f.length, f.decimals,
                                         codec::parseDecimal(value));
                else
                    codec::formatInteger(s.text.data(), f.length, codec::parseInteger(value));
                break;
            }
            case 'L': {
                const char c = value.empty() ? ' ' : value[0];
                s.text.assign(1, (c == 'T' || c == 't' || c == 'Y' || c == 'y') ? 'T' : 'F');
                break;
            }
            default:
                s.text = value;
                break;
        }
        if (!s.exact) {
            while (!s.text.empty() && s.text.back() == ' ') s.text.pop_back();
        }
        if (s.noCase) s.text = platform::ansiUpper(s.text);
        lastLocate() = s;
        const std::int32_t found = scan(*a, 1);
        if (failed()) return false;
        if (settle(*a, found)) return true;
        if (failed()) return false;
    }
    return false;
}

bool Continue() {
    ClearEngineError();
    WorkArea* a = RequireArea("Continue");
    if (!a) return false;
    if (lastLocate().field == 0 || lastLocate().field > a->dbf.fieldCount) {
        SetEngineError(220, "Call to CONTINUE not preceeded by call to LOCATE. [Continue]");
        return false;
    }
    const std::int32_t found = scan(*a, a->dbf.recordNumber + 1);
    if (failed()) return false;
    return settle(*a, found);
}

std::string Peek(int field, std::int32_t record) {
    ClearEngineError();
    WorkArea* a = RequireArea("Peek");
    if (!a) return {};
    if (record > a->dbf.recordCount) refreshCount(*a);
    if (record < 1 || record > a->dbf.recordCount || field < 0 || field > a->dbf.fieldCount)
        return {};
    const std::size_t offset = field == 0 ? 0 : fieldOf(*a, field)->offset;
    const std::size_t length = field == 0 ? 1 : fieldOf(*a, field)->length;
    const std::size_t cacheSize =
        static_cast<std::size_t>(std::max(0, engineSettings().peekCacheSize));
    PeekCache& cache = peekCache();
    if (cacheSize > 0) {
        if (!cache.holds(a->alias, record) || cache.recordLength != a->dbf.recordLength) {
            const std::size_t perRun =
                std::min<std::size_t>(cacheSize, 65520) / a->dbf.recordLength;
            const std::int32_t count = static_cast<std::int32_t>(std::min<std::int64_t>(
                std::max<std::size_t>(perRun, 1), a->dbf.recordCount - record + 1));
            cache = PeekCache{};
            cache.bytes.resize(static_cast<std::size_t>(count) * a->dbf.recordLength);
            std::size_t got = 0;
            const platform::WinError err = a->dbf.file.readAt(
                recordOffset(*a, record), cache.bytes.data(), cache.bytes.size(), got);
            const std::int32_t whole = static_cast<std::int32_t>(got / a->dbf.recordLength);
            if (whole == 0) {
                cache = PeekCache{};
                SetEngineError(err ? static_cast<std::uint16_t>(err) : 100,
                               "DBF: " + a->dbf.fileName + " [Peek(" + std::to_string(field) + "," +
                                   std::to_string(record) + ")]");
                return {};
            }
            cache.alias = a->alias;
            cache.first = record;
            cache.count = whole;
            cache.recordLength = a->dbf.recordLength;
        }
        return std::string(cache.record(record) + offset, length);
    }
    std::string bytes(length, ' ');
    std::size_t got = 0;
    const platform::WinError err =
        a->dbf.file.readAt(recordOffset(*a, record) + offset, bytes.data(), length, got);
    if (err != 0 || got < length) {
        SetEngineError(err ? static_cast<std::uint16_t>(err) : 100,
                       "DBF: " + a->dbf.fileName + " [Peek(" + std::to_string(field) + "," +
                           std::to_string(record) + ")]");
        return {};
    }
    return bytes;
}

void Poke(const std::string& text, int field, std::int32_t record) {
    ClearEngineError();
    WorkArea* a = RequireArea("Poke");
    if (!a) return;
    const std::string bracket =
        "[Poke(" + text + "," + std::to_string(field) + "," + std::to_string(record) + ")]";
    if (engineSettings().networkMode && !a->exclusive && !detail::HoldsRecordLock(*a, record)) {
        SetEngineError(1200, "Record not locked " + bracket);
        return;
    }
    if (record > a->dbf.recordCount) refreshCount(*a);
    if (record < 1 || record > a->dbf.recordCount || field < 0 || field > a->dbf.fieldCount) return;
    const std::size_t offset = field == 0 ? 0 : fieldOf(*a, field)->offset;
    const std::size_t length = std::min(
        text.size(), field == 0 ? std::size_t{1} : std::size_t{fieldOf(*a, field)->length});
    std::size_t done = 0;
    const platform::WinError err =
        a->dbf.file.writeAt(recordOffset(*a, record) + offset, text.data(), length, done);
    if (err != 0 || done < length) {
        SetEngineError(101, bracket);
        return;
    }
    PeekCache& cache = peekCache();
    if (cache.holds(a->alias, record))
        std::memcpy(cache.record(record) + offset, text.data(), length);
}

}  // namespace qx
