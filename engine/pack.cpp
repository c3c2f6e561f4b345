// Pack, Locate/Continue, Peek/Poke and ReopenTable.
#include "engine/pack.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>

#include "engine/area_checks.h"
#include "engine/codec.h"
#include "engine/dates.h"
#include "engine/error.h"
#include "engine/memo.h"
#include "engine/memo_file.h"
#include "engine/pack_internal.h"
#include "engine/settings.h"
#include "platform/clock.h"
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

namespace {

// Set while the index engine rebuilds the indexes after a pack.
bool& reindexingFlag() {
    static bool reindexing = false;
    return reindexing;
}

}  // namespace

bool PackReindexing() {
    return reindexingFlag();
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

namespace {

// A pack of one table (RepackTable): the new files are written beside the old ones, the switch
// is recorded, carried out, and the work area goes on with the new files.
class Repacker {
  public:
    Repacker(WorkArea& a, bool dropDeleted)
        : a_(a),
          d_(a.dbf),
          dropDeleted_(dropDeleted),
          files_(detail::PackFilesOf(a.dbf.fileName)),
          memo_(a.dbf.hasMemo ? detail::MemoOf(a) : nullptr) {}

    bool run(detail::PackFailure& failure, bool& closed);

  private:
    bool build();
    bool copyRecords();
    bool renumber(char* record, std::int32_t number);
    bool writeHeader(std::uint64_t end);
    bool buildIndex();
    bool closeIndex();
    bool abandon();
    void closeArea(bool& closed);
    void adopt(platform::WinError late);

    // The first failure is the one reported; the engine's error state is taken over and cleared.
    bool fail(std::uint16_t code, const std::string& message) {
        if (failure_.code == 0) failure_ = {code, message};
        ClearEngineError();
        return false;
    }
    bool take() {
        const std::uint16_t code = EngineErrorCode();
        if (code == 0) return true;
        return fail(code, TakeLastMessage());
    }
    // A step that failed: its error, or a general one should it have recorded none.
    bool lost() {
        take();
        return fail(static_cast<std::uint16_t>(platform::kErrGeneralFailure), packing());
    }
    std::string packing() const { return "Error packing " + d_.fileName; }
    static std::uint16_t writeCode(platform::WinError err) {
        return err == platform::kErrDiskFull ? 101 : static_cast<std::uint16_t>(err);
    }
    IndexHooks& ix() { return engineHooks().index; }

    WorkArea& a_;
    DbfDescriptor& d_;
    const bool dropDeleted_;
    const detail::PackFiles files_;
    MemoContext* memo_;
    platform::File table_;  // the new table, held alone from its creation on
    std::optional<detail::MemoRepack> memoCopy_;
    IndexRebuild plan_;
    bool hasPlan_ = false;
    bool beside_ = false;  // the index is built anew beside the table and switched with it
    bool indexClosed_ = false;
    std::array<std::uint8_t, kDbfHeaderSize> header_{};
    std::int32_t kept_ = 0;
    std::vector<detail::PackMove> moves_;
    detail::PackFailure failure_;
    // Where the area stood, for a pack that fails.
    std::int32_t recordNumber_ = 0;
    bool eof_ = false;
    bool bof_ = false;
    std::vector<char> raw_;
    std::vector<std::uint8_t> buffer_;
};

bool Repacker::run(detail::PackFailure& failure, bool& closed) {
    closed = false;
    const bool reporting = SetErrorReporting(false);
    struct Restore {
        bool on;
        ~Restore() { SetErrorReporting(on); }
    } restore{reporting};
    recordNumber_ = d_.recordNumber;
    eof_ = d_.eof;
    bof_ = d_.bof;
    raw_ = d_.raw;
    buffer_.assign(a_.buffer, a_.buffer + a_.bufferSize);

    // 1. The new files, whole and on the disk; nothing of the old ones changes.
    bool ok = build() && closeIndex();
    // 2. The switch, recorded: from here on the next open completes it, whatever happens.
    if (ok) {
        const platform::WinError err = detail::WritePackJournal(files_, moves_);
        if (err != 0) ok = fail(writeCode(err), packing());
    }
    if (!ok) {
        if (!abandon()) closeArea(closed);
        failure = failure_;
        return false;
    }
    // 3. The new files take the old ones' names, the table last.
    bool moved = false;
    const platform::WinError err = detail::CompletePackSwitch(files_, moves_, moved);
    if (!moved) {
        // Half switched: the area cannot go on with files of which some are gone; the next
        // open (which runs the journal) finds them all switched.
        fail(static_cast<std::uint16_t>(err), packing());
        closeArea(closed);
        failure = failure_;
        return false;
    }
    adopt(err);
    failure = failure_;
    return failure_.code == 0;
}

bool Repacker::build() {
    // USE finished whatever an earlier pack left before this area opened the table, and nobody
    // packed it since (that needs it alone): new files found now are of no use. A journal is
    // never taken over.
    if (detail::PackLeftoversExist(d_.fileName)) {
        if (platform::fileExists(files_.journal))
            return fail(static_cast<std::uint16_t>(platform::kErrAlreadyExists), packing());
        detail::RemovePackLeftovers(files_);
    }
    if (memo_) {
        detail::FinishMemoStream(a_);
        if (!take()) return false;
    }
    if (dropDeleted_ && ix().indexPackPlan) {
        try {
            hasPlan_ = ix().indexPackPlan(plan_);
        } catch (const EQuorvexError&) {
            hasPlan_ = false;
        }
        ClearEngineError();
        const auto folder = [](const std::string& path) {
            return std::filesystem::path(platform::absolutePath(path)).parent_path();
        };
        beside_ = hasPlan_ && ix().indexBuildFile && folder(plan_.file) == folder(d_.fileName);
    }
    if (const platform::WinError err = table_.create(files_.newTable); err != 0)
        return fail(static_cast<std::uint16_t>(err), packing());
    if (memo_) {
        memoCopy_.emplace(*memo_);
        if (!memoCopy_->begin(files_.newMemo)) return lost();
    }
    if (!copyRecords()) return false;
    if (memoCopy_ && !memoCopy_->finish()) return lost();
    if (const platform::WinError err = table_.flush(); err != 0)
        return fail(writeCode(err), packing());
    if (beside_ && !buildIndex()) return false;
    // The switch, in its order (the journal makes any order whole; the table goes last).
    if (memo_) moves_.emplace_back(platform::resolveName(files_.newMemo), memo_->fileName);
    if (beside_) moves_.emplace_back(platform::resolveName(files_.newIndex), plan_.file);
    moves_.emplace_back(table_.path(), d_.fileName);
    return true;
}

// The records go over as they are stored, never translated, so that nothing the code pages
// cannot carry is lost; only memo pointers change.
bool Repacker::copyRecords() {
    const std::size_t length = d_.recordLength;
    const std::int32_t chunk =
        std::max<std::int32_t>(1, static_cast<std::int32_t>((1 << 16) / length));
    std::vector<char> in(static_cast<std::size_t>(chunk) * length);
    std::vector<char> out;
    out.reserve(in.size());
    std::uint64_t end = d_.headerLength;
    kept_ = 0;
    for (std::int32_t first = 1; first <= d_.recordCount; first += chunk) {
        const std::int32_t n = std::min(chunk, d_.recordCount - first + 1);
        std::size_t got = 0;
        const platform::WinError err = d_.file.readAt(recordOffset(a_, first), in.data(),
                                                      static_cast<std::size_t>(n) * length, got);
        if (err != 0 || got < static_cast<std::size_t>(n) * length)
            return fail(err ? static_cast<std::uint16_t>(err) : 213,
                        "File:  " + d_.fileName + "  [GetDbfRecord]");
        out.clear();
        for (std::int32_t i = 0; i < n; ++i) {
            const char* record = in.data() + static_cast<std::size_t>(i) * length;
            if (dropDeleted_ && record[0] == kDeletedFlag) continue;
            ++kept_;
            out.insert(out.end(), record, record + length);
            if (memoCopy_ && !renumber(out.data() + out.size() - length, first + i)) return false;
        }
        if (out.empty()) continue;
        std::size_t done = 0;
        if (const platform::WinError werr = table_.writeAt(end, out.data(), out.size(), done);
            werr != 0)
            return fail(writeCode(werr), packing());
        end += out.size();
    }
    return writeHeader(end);
}

// Copies the memos of a record and puts their new block numbers into it. A table with
// translation hooks stores its records translated: the pointers are read and written through
// them, the rest of the record stays as it was.
bool Repacker::renumber(char* record, std::int32_t number) {
    const std::size_t length = d_.recordLength;
    std::vector<char> plain(record, record + length);
    if (d_.readHook) d_.readHook(plain.data() + 1, length - 1);
    bool changed = false;
    for (const DbfField& f : d_.fields) {
        if (f.type != 'M') continue;
        const std::int32_t pointer =
            codec::parseInteger(std::string_view(plain.data() + f.offset, f.length));
        if (pointer == 0) continue;
        std::int32_t moved = 0;
        if (!memoCopy_->copy(pointer, number, moved)) return lost();
        codec::formatInteger(plain.data() + f.offset, f.length, moved);
        changed = true;
    }
    if (!changed) return true;
    if (d_.writeHook) d_.writeHook(plain.data() + 1, length - 1);
    std::memcpy(record, plain.data(), length);
    return true;
}

// The table's header as FlushDbf would write it for the records kept (count and date), the
// rest (field descriptors included) as the file holds it; the end marker after the records.
bool Repacker::writeHeader(std::uint64_t end) {
    std::vector<std::uint8_t> head(d_.headerLength);
    std::size_t got = 0;
    const platform::WinError err = d_.file.readAt(0, head.data(), head.size(), got);
    if (err != 0 || got < head.size())
        return fail(err ? static_cast<std::uint16_t>(err) : 213,
                    "File:  " + d_.fileName + "  [GetDbfRecord]");
    header_ = d_.header;
    const platform::LocalDateTime now = platform::clock().localNow();
    std::size_t prolog = kDbfHeaderSize;
    if (d_.layout == DbfLayout::Old) {
        codec::putLe16(&header_[1], static_cast<std::uint16_t>(std::min(kept_, 0xFFFF)));
        header_[3] = static_cast<std::uint8_t>(now.month);
        header_[4] = static_cast<std::uint8_t>(now.day);
        header_[5] = static_cast<std::uint8_t>((now.year - 1900) & 0xFF);
        prolog = kOldPrologSize;
    } else {
        header_[1] = static_cast<std::uint8_t>((now.year - 1900) & 0xFF);
        header_[2] = static_cast<std::uint8_t>(now.month);
        header_[3] = static_cast<std::uint8_t>(now.day);
        codec::putLe32(&header_[4], static_cast<std::uint32_t>(kept_));
        // A production index built with the table is named in its header, as MakeIndex does.
        if (beside_ && plan_.production) header_[kMdxFlagOffset] = 1;
    }
    std::copy_n(header_.begin(), std::min(prolog, head.size()), head.begin());
    const std::uint8_t eof = kEndOfFile;
    std::size_t done = 0;
    platform::WinError werr = table_.writeAt(end, &eof, 1, done);
    if (werr == 0) werr = table_.writeAt(0, head.data(), head.size(), done);
    if (werr != 0) return fail(writeCode(werr), packing());
    return true;
}

// The index is built over the new table: the area reads that file meanwhile.
bool Repacker::buildIndex() {
    const std::int32_t count = d_.recordCount;
    std::swap(d_.file, table_);
    d_.recordCount = kept_;
    reindexingFlag() = true;
    bool built = false;
    try {
        built = ix().indexBuildFile(plan_, files_.newIndex);
    } catch (const EQuorvexError&) {
        built = false;
    }
    reindexingFlag() = false;
    std::swap(d_.file, table_);
    d_.recordCount = count;
    if (!built) return lost();
    return take();
}

// The old index is closed before the switch (what it still had to write goes to it); a pack
// that stops before the switch opens it again.
bool Repacker::closeIndex() {
    if (!beside_ || !plan_.open || !ix().indexSetAside || !ix().indexReopen) return true;
    ix().indexSetAside();
    indexClosed_ = true;
    return take();
}

// Closes the work area of a pack whose journal could be run by the next open: the area must
// not write to files that may yet be replaced.
void Repacker::closeArea(bool& closed) {
    if (memoCopy_) memoCopy_->abandon();
    table_.close();
    // An index set aside is not opened again: the area's place beside it ends too.
    if (indexClosed_ && ix().indexCloseAll) ix().indexCloseAll();
    USE("");
    ClearEngineError();
    closed = true;
}

// False when the journal could not be removed (the area must not go on then).
bool Repacker::abandon() {
    if (memoCopy_) memoCopy_->abandon();
    table_.close();
    detail::RemovePackLeftovers(files_);
    if (platform::fileExists(files_.journal)) return false;
    if (indexClosed_ && ix().indexReopen) {
        try {
            ix().indexReopen(plan_);
        } catch (const EQuorvexError&) {
        }
    }
    // The area stands where it stood, its buffer as it was.
    d_.recordNumber = recordNumber_;
    d_.eof = eof_;
    d_.bof = bof_;
    d_.raw = raw_;
    std::copy(buffer_.begin(), buffer_.end(), a_.buffer);
    if (indexClosed_ && ix().indexReposition && ix().indexActive && ix().indexActive())
        ix().indexReposition();
    ClearEngineError();
    return true;
}

void Repacker::adopt(platform::WinError late) {
    // The table: the new file, which this area holds already, in the old one's share mode.
    const std::uint32_t mode = d_.file.mode();
    table_.setPath(d_.fileName);
    d_.file = std::move(table_);  // the old file closes; its locks go with it
    if (d_.file.mode() != mode) d_.file.changeShare(mode);
    d_.header = header_;
    d_.recordCount = kept_;
    d_.state = DbfState::Clean;
    a_.lockedRecords.clear();
    a_.lockState = LockState::None;
    detail::DropPeekCache(a_.alias);
    if (late != 0) fail(static_cast<std::uint16_t>(late), packing());
    // The memo file.
    if (memo_) {
        a_.memo.reset();
        memo_ = nullptr;
        std::unique_ptr<MemoContext> fresh = detail::OpenMemoOf(a_, "PackMemofile");
        if (fresh) a_.memo = std::move(fresh);
        take();
    }
    // The cursor: on the first record after dropping records, else where it was, read again
    // for the new memo pointers.
    if (dropDeleted_ && kept_ == 0) {
        std::fill(d_.raw.begin(), d_.raw.end(), ' ');
        DecodeRecord(d_, a_.buffer);
        d_.eof = d_.bof = true;
        d_.recordNumber = 0;
    } else if (dropDeleted_) {
        readCurrent(a_, 1);
        d_.eof = d_.bof = false;
        take();
    } else if (d_.recordNumber >= 1 && d_.recordNumber <= d_.recordCount) {
        readCurrent(a_, d_.recordNumber);
        take();
    }
    // The index.
    if (indexClosed_ && ix().indexReopen) {
        try {
            ix().indexReopen(plan_);
        } catch (const EQuorvexError&) {
        }
        take();
    } else if (hasPlan_ && !beside_ && plan_.open && ix().indexReindexAll) {
        // An index outside the table's folder is rebuilt in place, as it always was.
        reindexingFlag() = true;
        try {
            ix().indexReindexAll();
        } catch (const EQuorvexError&) {
        }
        reindexingFlag() = false;
        take();
    }
}

}  // namespace

bool detail::RepackTable(WorkArea& area, bool dropDeleted, PackFailure& failure, bool& closed) {
    return Repacker(area, dropDeleted).run(failure, closed);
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
    detail::PackFailure failure;
    const auto reopenShared = [&] {
        if (!reopen) return;
        const std::uint32_t err = ReopenTable(false);
        if (err != 0 && failure.code == 0)
            failure = {static_cast<std::uint16_t>(err),
                       "Cannot re-open database sharable. " + d.fileName + " [Pack]"};
    };
    if (engineSettings().packConfirm && !platform::uiHooks().confirm("PACK " + d.fileName, "")) {
        reopenShared();
        ClearEngineError();
        if (failure.code != 0) SetEngineError(failure.code, failure.message);
        return false;
    }
    bool closed = false;
    const bool ok = detail::RepackTable(*a, true, failure, closed);
    // The table is shared again before a failure is recorded, which may raise.
    if (!closed) reopenShared();
    ClearEngineError();
    if (failure.code != 0) SetEngineError(failure.code, failure.message);
    return ok && failure.code == 0;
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
