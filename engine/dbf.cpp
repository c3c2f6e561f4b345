/*
 * Reads and writes dBASE table files through a DbfDescriptor, which holds the open file, its
 * header, the field table and one record image, `raw`. OpenDbf checks the header and lays out the
 * fields both in the file record and in the caller's slot buffer. Reading runs GetDbfRecord or
 * TakeRecordBytes, then DecodeRecord; writing runs EncodeRecord, then PutDbfRecord, so `raw` must
 * hold the right record between the two steps. The descriptor also remembers the record's file
 * bytes, so that unchanged fields are written back as they were. Its `state` tells FlushDbf and
 * CloseDbf whether the header and the end marker must still be written.
 */
#include "engine/dbf.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "engine/codec.h"
#include "engine/dates.h"
#include "engine/error.h"
#include "engine/hooks.h"
#include "engine/settings.h"
#include "platform/clock.h"
#include "platform/codepage.h"

namespace qx {
namespace {

using platform::WinError;

// Record numbers are signed 32-bit and the phantom record past the last is count + 1, so a count
// read from a header or a file size is held below the largest record number.
constexpr std::uint64_t kMaxRecordCount = 0x7FFFFFFE;

// The minimum is taken in 64 bits, before the narrowing: a header count of 0xFFFFFFFF becomes
// 0x7FFFFFFE instead of turning into -1.
std::int32_t clampedCount(std::uint64_t count) {
    return static_cast<std::int32_t>(std::min(count, kMaxRecordCount));
}

// Case matters here: a lower-case 'c' in a file is rejected. The letters that stand for memo-like
// fields must already have gone through readFieldType.
constexpr bool isValidType(char t) {
    return t == 'C' || t == 'D' || t == 'F' || t == 'L' || t == 'M' || t == 'N';
}

// Binary and picture fields of other writers hold memo block numbers like M fields.
constexpr char readFieldType(std::uint8_t t) {
    switch (t) {
        case 'B': case 'G': case 'P': case 'b': case 'g': case 'p': return 'M';
        // Any other byte passes through unchanged, so that isValidType can reject it.
        default: return static_cast<char>(t);
    }
}

std::string baseNameOf(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// A custom byte of 0 means none is set, so a file whose version byte is 0 cannot match by
// accident. Custom bytes add to the built-in versions and do not replace them.
bool isAcceptedVersion(std::uint8_t v) {
    const EngineSettings& s = engineSettings();
    if (s.customVersionByte != 0 && v == s.customVersionByte) return true;
    if (s.customMemoVersionByte != 0 && v == s.customMemoVersionByte) return true;
    return v == kVersionDbase3 || v == kVersionDbase3Memo || v == kVersionDbase4Memo ||
           v == kVersionFoxProMemo || v == kVersionOld || v == kVersionLevel7;
}

// The custom memo byte is tested first because it need not have the high bit set, which is what
// marks a memo table otherwise.
bool versionHasMemo(std::uint8_t v) {
    const EngineSettings& s = engineSettings();
    if (s.customMemoVersionByte != 0 && v == s.customMemoVersionByte) return true;
    return (v & 0x80) != 0;
}

// Setting either custom byte makes every table Standard, even one whose version byte equals
// kVersionOld or kVersionLevel7.
DbfLayout layoutOf(std::uint8_t v) {
    const EngineSettings& s = engineSettings();
    if (s.customVersionByte != 0 || s.customMemoVersionByte != 0) return DbfLayout::Standard;
    if (v == kVersionOld) return DbfLayout::Old;
    if (v == kVersionLevel7) return DbfLayout::Level7;
    return DbfLayout::Standard;
}

// A disk that fills up mid-write is reported like the short write it is.
std::uint16_t writeErrorCode(WinError err) {
    return err == platform::kErrDiskFull ? 101 : static_cast<std::uint16_t>(err);
}

// Leaves the descriptor holding no open table; the error is recorded last because the handler
// may raise.
void failOpen(DbfDescriptor& d, std::uint16_t code, const std::string& message) {
    d.file.close();
    d.fields.clear();
    d.raw.clear();
    d.fieldCount = 0;
    d.state = DbfState::Closed;
    SetEngineError(code, message);
}

// Works in place and starts at byte 1, because byte 0 is the deletion flag and not text. The hook
// runs before the code page change, so it sees the bytes as the file holds them.
void translateForRead(DbfDescriptor& d) {
    if (d.raw.size() < 2) return;
    if (d.readHook) d.readHook(d.raw.data() + 1, d.raw.size() - 1);
    if (d.oemTranslation) platform::oemToAnsi(d.raw.data() + 1, d.raw.size() - 1);
}

// The exact reverse of translateForRead: code page first, hook last. Changing the order in one of
// the two without the other would break the round trip.
void translateForWrite(DbfDescriptor& d) {
    if (d.raw.size() < 2) return;
    if (d.oemTranslation) platform::ansiToOem(d.raw.data() + 1, d.raw.size() - 1);
    if (d.writeHook) d.writeHook(d.raw.data() + 1, d.raw.size() - 1);
}

// The record just read (or written) is in `raw` as the file holds it: it becomes the stored
// record, and `raw` its ANSI text.
void takeStored(DbfDescriptor& d) {
    // The copy must come first, since translateForRead overwrites `raw`.
    d.stored = d.raw;
    translateForRead(d);
    d.storedText = d.raw;
    d.decodedValid = false;  // until DecodeRecord decodes this record
}

// Fields whose text is the stored record's go to the file with the stored record's bytes.
void putBackStoredFields(DbfDescriptor& d) {
    // Runs after translateForWrite, so the kept bytes replace the translated ones and are not
    // translated themselves. PutDbfRecord empties keepField after use, so a write with no new
    // EncodeRecord before it stops here and sends `raw` as translated.
    if (d.keepField.size() != d.fields.size() || d.stored.size() != d.raw.size()) return;
    for (std::size_t i = 0; i < d.fields.size(); ++i) {
        if (!d.keepField[i]) continue;
        const DbfField& f = d.fields[i];
        std::memcpy(d.raw.data() + f.offset, d.stored.data() + f.offset, f.length);
    }
}

// Record numbers start at 1. With a header of 97 bytes and records of 20, record 3 starts at 97 +
// 2 * 20 = 137. Passing the count plus 1 gives the position just past the last record. The product
// is formed in 64 bits because a large table exceeds 32.
std::uint64_t recordOffset(const DbfDescriptor& d, std::int32_t n) {
    return d.headerLength + static_cast<std::uint64_t>(n - 1) * d.recordLength;
}

// Brings the header's date and count, and for appended tables the end marker, up to date.
//
// On a table other programs may be appending to, the count is taken from the file size under the
// append lock, so that the end marker cannot land on a record another program has just added.
// When another program holds that lock it is appending and will write both itself.
WinError writeHeader(DbfDescriptor& d) {
    const bool shared = d.shared() && engineSettings().networkMode;
    if (shared) {
        if (d.file.lock(kAppendLockOffset, 1) != 0) return 0;
        RecountFromFileSize(d);
    }
    const platform::LocalDateTime now = platform::clock().localNow();
    WinError err = 0;
    std::size_t done = 0;
    if (d.layout == DbfLayout::Old) {
        // The old layout has room for 65,535 records; readers of larger tables go by the size.
        codec::putLe16(&d.header[1], static_cast<std::uint16_t>(std::min(d.recordCount, 0xFFFF)));
        // This layout stores month, day, year, while the one below stores year, month, day. The
        // year is kept as an offset from 1900 in one byte, so 2026 is written as 126.
        d.header[3] = static_cast<std::uint8_t>(now.month);
        d.header[4] = static_cast<std::uint8_t>(now.day);
        d.header[5] = static_cast<std::uint8_t>((now.year - 1900) & 0xFF);
        err = d.file.writeAt(0, d.header.data(), kOldPrologSize, done);
    } else {
        d.header[1] = static_cast<std::uint8_t>((now.year - 1900) & 0xFF);
        d.header[2] = static_cast<std::uint8_t>(now.month);
        d.header[3] = static_cast<std::uint8_t>(now.day);
        codec::putLe32(&d.header[4], static_cast<std::uint32_t>(d.recordCount));
        err = d.file.writeAt(0, d.header.data(), kDbfHeaderSize, done);
    }
    // Only an append moves the end of the data, so a table that is merely Modified keeps the
    // marker it has.
    if (err == 0 && d.state == DbfState::Appended) {
        const std::uint8_t eof = kEndOfFile;
        err = d.file.writeAt(recordOffset(d, d.recordCount + 1), &eof, 1, done);
    }
    // The lock covers the count, the header and the marker together; releasing it earlier would
    // let an append slip in between them.
    if (shared) d.file.unlock(kAppendLockOffset, 1);
    return err;
}

// The outcome of readFields. It is returned and not raised on the spot, so that OpenDbf can close
// the file before the error handler runs.
struct FieldWalk {
    bool ok = true;
    std::uint16_t code = 0;
    std::string message;
};

// Fills the field table from the descriptor bytes. `stride` is the descriptor size; the type,
// length and decimals sit at the given offsets; the name fills the bytes before the type.
FieldWalk readFields(DbfDescriptor& d, const std::uint8_t* area, std::size_t areaSize,
                     std::size_t stride, std::size_t typeAt, std::size_t lengthAt,
                     std::size_t decimalsAt, std::size_t maxFields, bool& terminated) {
    FieldWalk walk;
    terminated = false;
    // Both positions start at 1 because byte 0 of the file record and of the slot buffer is the
    // deletion flag. For fields C 10, N 5 with 2 decimals and D 8, the record offsets are 1, 11
    // and 16, and the slot offsets are 1, 12 and 20.
    std::uint32_t offset = 1;
    std::uint32_t slot = 1;
    // The second condition admits only descriptors that lie wholly inside the area, so maxFields
    // may be an overestimate.
    for (std::size_t i = 0; i < maxFields && (i + 1) * stride <= areaSize; ++i) {
        const std::uint8_t* p = area + i * stride;
        if (p[0] == kHeaderTerminator) {
            terminated = true;
            break;
        }
        DbfField f;
        // The scan stops at the type byte at the latest, so a name without a closing zero does not
        // run into the bytes after it. Longer names are cut to kMaxFieldName.
        const std::size_t nameMax = std::min<std::size_t>(typeAt, kMaxFieldName + 1);
        std::size_t len = 0;
        while (len < nameMax && p[len] != 0) ++len;
        f.name = platform::ansiUpper(
            std::string_view(reinterpret_cast<const char*>(p), std::min(len, kMaxFieldName)));
        f.type = readFieldType(p[typeAt]);
        f.length = p[lengthAt];
        f.decimals = p[decimalsAt];
        // The message shows the byte from the file, not the type readFieldType made of it.
        if (!isValidType(f.type)) {
            walk.ok = false;
            walk.code = 211;
            walk.message = "Field: " + f.name + " [" + std::string(1, static_cast<char>(p[typeAt])) +
                           "] in " + d.fileName + " is not a valid field type";
            return walk;
        }
        f.offset = static_cast<std::uint16_t>(offset);
        f.slotOffset = static_cast<std::uint16_t>(slot);
        offset += f.length;
        slot += SlotSize(f);
        // Checked after each field is added, so the next field's offsets and the final buffer size
        // are known to fit 16 bits before they are narrowed.
        if (offset > 0xFFFF || slot > 0xFFFF) {
            walk.ok = false;
            walk.code = 210;
            walk.message = baseNameOf(d.fileName) +
                           " is not a dBASE database. (Record length does not match the fields) "
                           "[Use/OpenDbf]";
            return walk;
        }
        d.fields.push_back(std::move(f));
    }
    // Fits one byte for the standard layouts because OpenDbf passes an upper limit of at most 255
    // fields.
    d.fieldCount = static_cast<std::uint8_t>(d.fields.size());
    d.bufferSize = static_cast<std::uint16_t>(slot);
    return walk;
}

}  // namespace

// Bytes a field takes in the slot buffer, which differs from its length in the file. Text has a
// leading length byte, so C 10 takes 11. Numbers become a double (8) with decimals and a 32-bit
// integer (4) without, so N 5 with 2 decimals takes 8 and N 5 without takes 4. readFields sums
// these sizes without padding, which is why numbers are loaded and stored unaligned.
std::uint16_t SlotSize(const DbfField& field) {
    switch (field.type) {
        case 'C': return static_cast<std::uint16_t>(field.length + 1);
        case 'D': return kDateSlotSize;
        case 'N':
        case 'F': return field.decimals > 0 ? 8 : 4;
        case 'L': return 1;
        default: return 4;  // M
    }
}

// "orders" becomes "orders.DBF", while "orders.old" stays as it is. A path that ends in a
// separator has no file name and is returned unchanged.
std::string WithDefaultExtension(const std::string& fileName, const char* ext) {
    std::filesystem::path p(fileName);
    if (p.has_filename() && !p.has_extension()) return fileName + ext;
    return fileName;
}

// Replaces the last extension only: "a.b.dbf" with ".dbt" gives "a.b.dbt".
std::string WithExtension(const std::string& fileName, const char* ext) {
    std::filesystem::path p(fileName);
    return p.replace_extension(ext).string();
}

// Builds and checks the whole header in memory before it touches the disk, so a bad definition
// leaves no file behind. The descriptor is reset at the start and the table is closed again at the
// end; the caller must use OpenDbf to work with it.
void CreateDbf(DbfDescriptor& d, const std::string& fileName, std::span<const DbfFieldDef> defs) {
    d = DbfDescriptor{};
    ClearEngineError();

    bool valid = !defs.empty() && defs.size() <= 255;
    bool memo = false;
    const std::size_t count = defs.size();
    // 32 bytes of prolog, 32 for each field and one terminator: 3 fields give 129 bytes. The limit
    // of 255 fields gives 8193, which fits the 16-bit header length.
    std::vector<std::uint8_t> header(valid ? 32 * count + 33 : 0, 0);
    // Starts at 1 for the deletion flag. Even 255 fields of 255 bytes add up to 65,026, within the
    // 16-bit record length.
    std::uint32_t recordLength = 1;
    for (std::size_t i = 0; valid && i < count; ++i) {
        const DbfFieldDef& def = defs[i];
        std::uint8_t* desc = &header[32 * (i + 1)];
        std::string_view name = def.name;
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        // The cut comes before leading blanks are removed, so those blanks count towards the
        // name's length.
        name = name.substr(0, kMaxFieldName);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        if (name.empty()) {
            // This specific message is only noted; the general error 211 set after the loop
            // follows it.
            NoteEngineError(220, "Empty field name [CreateDbf(" + fileName + ")]");
            valid = false;
            break;
        }
        const std::string upper = platform::ansiUpper(name);
        std::memcpy(desc, upper.data(), upper.size());
        const char type = static_cast<char>(platform::ansiUpper(static_cast<std::uint8_t>(def.type)));
        desc[11] = static_cast<std::uint8_t>(type);
        // The caller's length counts only for C, F and N, where 0 is refused. D, L and M have
        // fixed lengths, whatever the definition says.
        std::uint8_t length = def.length;
        switch (type) {
            case 'C': case 'F': case 'N':
                if (length == 0) valid = false;
                break;
            case 'D': length = 8; break;
            case 'L': length = 1; break;
            case 'M': length = 10; memo = true; break;
            default: valid = false; break;
        }
        if (!valid) break;
        desc[16] = length;
        recordLength += length;
        desc[17] = (type == 'N' || type == 'F') ? def.decimals : 0;
    }
    if (!valid) {
        SetEngineError(211, "Invalid dBASE field definition [CreateDBF]");
        return;
    }
    header[32 * count + 32] = kHeaderTerminator;
    codec::putLe16(&header[8], static_cast<std::uint16_t>(32 * count + 33));
    const EngineSettings& s = engineSettings();
    std::uint8_t version = memo ? s.memoVersionByte : kVersionDbase3;
    if (s.customVersionByte != 0) version = memo ? s.customMemoVersionByte : s.customVersionByte;
    header[0] = version;
    codec::putLe16(&header[10], static_cast<std::uint16_t>(recordLength));

    std::string name = std::string(codec::trimBlanks(fileName));
    name = WithDefaultExtension(name, ".DBF");
    WinError err = d.file.create(name);
    std::size_t done = 0;
    if (err == 0) err = d.file.writeAt(0, header.data(), header.size(), done);
    if (err != 0) {
        d.file.close();
        SetEngineError(writeErrorCode(err), "Error writing " + fileName + ". [CreateDbf]");
        return;
    }
    d.fileName = d.file.path();
    // writeHeader later rewrites the prolog from d.header, so the descriptor needs its own copy of
    // these bytes.
    std::copy_n(header.begin(), kDbfHeaderSize, d.header.begin());
    d.headerLength = static_cast<std::uint16_t>(header.size());
    d.recordLength = static_cast<std::uint16_t>(recordLength);
    d.hasMemo = memo;
    d.recordCount = 0;
    d.openMode = platform::kAccessReadWrite | platform::kShareExclusive;
    // No record was added, but this state makes CloseDbf write the date, the count and the end
    // marker, which lands directly after the header because the count is 0.
    d.state = DbfState::Appended;
    CloseDbf(d);
    // The memo file is made only when the table was written and closed without error. The hook is
    // optional and gets the name with its extension.
    if (memo && EngineErrorCode() == 0 && engineHooks().memo.create)
        engineHooks().memo.create(name);
}

// The caller sets fileName and openMode beforehand. On failure the table is closed and an engine
// error is recorded. On success the position is record 1 but no record has been read, so
// GetDbfRecord or TakeRecordBytes must come before DecodeRecord.
void OpenDbf(DbfDescriptor& d) {
    const std::uint32_t mode = d.openMode;
    d.fileName = WithDefaultExtension(d.fileName, ".DBF");
    d.fields.clear();
    d.raw.clear();
    d.state = DbfState::Closed;
    WinError err = d.file.open(d.fileName, mode);
    if (err != 0) {
        SetEngineError(static_cast<std::uint16_t>(err),
                       "Failure to open " + d.fileName + " [USE/OpenDbf]");
        return;
    }
    d.fileName = d.file.path();
    const std::string notDbase = d.fileName + " is not a dBASE database.";

    std::size_t got = 0;
    err = d.file.readAt(0, d.header.data(), kDbfHeaderSize, got);
    if (err != 0 || got < kDbfHeaderSize) {
        failOpen(d, 210, notDbase + " (Prolog is less than 32 bytes) [USE/OpenDBF]");
        return;
    }
    const std::uint8_t version = d.header[0];
    if (!isAcceptedVersion(version)) {
        failOpen(d, 210, notDbase + "(Invalid version byte)+ [USE/OpenDBF]");
        return;
    }
    d.hasMemo = versionHasMemo(version);
    d.layout = layoutOf(version);

    std::vector<std::uint8_t> area;
    bool terminated = false;
    FieldWalk walk;
    if (d.layout == DbfLayout::Old) {
        std::uint64_t size = 0;
        d.file.size(size);
        if (size < kOldHeaderLength) {
            failOpen(d, 210, notDbase + " (Header is less than 521 bytes) [Use/OpenDBF]");
            return;
        }
        d.recordCount = codec::getLe16(&d.header[1]);
        d.recordLength = codec::getLe16(&d.header[6]);
        d.headerLength = kOldHeaderLength;
        area.resize(kOldFieldSize * kOldMaxFields);
        err = d.file.readAt(kOldPrologSize, area.data(), area.size(), got);
        if (err != 0 || got < area.size()) {
            failOpen(d, err ? static_cast<std::uint16_t>(err) : 100,
                     "Error reading " + d.fileName + " [Use/OpenDbf]");
            return;
        }
        walk = readFields(d, area.data(), area.size(), kOldFieldSize, 11, 12, 15, kOldMaxFields,
                          terminated);
        if (walk.ok && !terminated) {
            failOpen(d, 210, baseNameOf(d.fileName) +
                                 " is not a dBASE database. (Number of fields is out of range) "
                                 "[Use/OpenDbf]");
            return;
        }
    } else {
        d.headerLength = codec::getLe16(&d.header[8]);
        d.recordLength = codec::getLe16(&d.header[10]);
        d.recordCount = clampedCount(codec::getLe32(&d.header[4]));
        const std::size_t stride = d.layout == DbfLayout::Level7 ? kLevel7FieldSize : kDbfFieldSize;
        // An upper bound on the fields. The integer division drops the terminator byte: a header
        // of 129 bytes gives 97 / 32 = 3. For Level7 it also counts the skipped bytes, so it can
        // come out high; readFields then stops at the terminator or the end of the area.
        const long estimate = (static_cast<long>(d.headerLength) - 32) / static_cast<long>(stride);
        if (d.headerLength < 32 || estimate < 1 || estimate > 255) {
            failOpen(d, 210, baseNameOf(d.fileName) +
                                 " is not a dBASE database. (Number of fields is out of range) "
                                 "[Use/OpenDbf]");
            return;
        }
        area.resize(d.headerLength - kDbfHeaderSize);
        err = d.file.readAt(kDbfHeaderSize, area.data(), area.size(), got);
        if (err != 0 || got < area.size()) {
            failOpen(d, err ? static_cast<std::uint16_t>(err) : 100,
                     "Error reading " + d.fileName + " [Use/OpenDbf]");
            return;
        }
        if (d.layout == DbfLayout::Level7) {
            // Limiting the skip to the area's size keeps the unsigned subtraction below from
            // wrapping on a short header.
            const std::size_t skip = std::min(kLevel7Skip, area.size());
            walk = readFields(d, area.data() + skip, area.size() - skip, kLevel7FieldSize, 32, 33,
                              34, static_cast<std::size_t>(estimate), terminated);
        } else {
            walk = readFields(d, area.data(), area.size(), kDbfFieldSize, 11, 16, 17,
                              static_cast<std::size_t>(estimate), terminated);
        }
    }
    if (!walk.ok) {
        if (walk.code == 211) {
            // The field's own message is noted; the open's follows it and is the one reported.
            NoteEngineError(walk.code, walk.message);
            failOpen(d, walk.code, "Error reading " + d.fileName + " [Use/OpenDbf]");
        } else {
            failOpen(d, walk.code, walk.message);
        }
        return;
    }
    // Reached when the terminator is the very first byte after the prolog, for example.
    if (d.fields.empty()) {
        failOpen(d, 222, "Error reading " + d.fileName + " [Use/OpenDbf]");
        return;
    }
    // Every field must lie inside the record, or reading one would run past it.
    const std::uint32_t needed = d.fields.back().offset + d.fields.back().length;
    // If the last field starts at 16 and is 8 long, the record needs at least 24 bytes. A longer
    // record is accepted.
    if (d.recordLength < needed || d.recordLength < 1) {
        failOpen(d, 210, baseNameOf(d.fileName) +
                             " is not a dBASE database. (Record length does not match the fields) "
                             "[Use/OpenDbf]");
        return;
    }
    // Fixes the size of `raw` for as long as the table is open. The read, write and copy routines
    // take their byte count from it, not from recordLength.
    d.raw.assign(d.recordLength, kLiveFlag);
    d.state = DbfState::Clean;
    // The file size is the truth about the count, whatever the header says. Appends do not
    // rewrite the header, so a writer that died leaves a header that counts too few records: an
    // exclusive user, which never looks at the file size again, would append over them. A header
    // that counts too many (a damaged file) would send appends far past the end of the file.
    RecountFromFileSize(d);
    if (d.recordCount >= 1) {
        d.recordNumber = 1;
        d.eof = d.bof = false;
    } else {
        // An empty table is at both ends at once, with record number 0, which GetDbfRecord
        // refuses.
        d.recordNumber = 0;
        d.eof = d.bof = true;
    }
}

// The header must go out while the file is still open. The file is closed even if that write
// fails, and the first of the two errors is the one reported.
void CloseDbf(DbfDescriptor& d) {
    WinError err = 0;
    if (d.file.isOpen() && (d.state == DbfState::Modified || d.state == DbfState::Appended))
        err = writeHeader(d);
    const WinError closeErr = d.file.close();
    if (err == 0) err = closeErr;
    d.state = DbfState::Closed;
    d.raw.clear();
    d.raw.shrink_to_fit();
    d.fields.clear();
    d.fields.shrink_to_fit();
    if (err != 0)
        SetEngineError(static_cast<std::uint16_t>(err),
                       "File:  " + d.fileName + " [CloseDbf(" + d.fileName + ")]");
}

// recordNumber changes only after a complete read, so it keeps its old value on failure. By then
// eof and bof are already cleared, and `raw` may have been partly overwritten. A read that comes
// up short without a system error is reported as 213.
void GetDbfRecord(DbfDescriptor& d, std::int32_t n) {
    if (n < 1 || n > d.recordCount) {
        SetEngineError(212, "Invalid record number = " + std::to_string(n) + " (" + d.fileName +
                                ")  [GetDbfRecord]");
        return;
    }
    d.eof = d.bof = false;
    std::size_t got = 0;
    const WinError err = d.file.readAt(recordOffset(d, n), d.raw.data(), d.raw.size(), got);
    if (err != 0 || got < d.raw.size()) {
        SetEngineError(err ? static_cast<std::uint16_t>(err) : 213,
                       "File:  " + d.fileName + "  [GetDbfRecord]");
        return;
    }
    d.recordNumber = n;
    takeStored(d);
}

// Does what GetDbfRecord does after its read, for bytes the caller already has. They must be
// untranslated, as in the file, and at least raw.size() long. The record number is not checked.
void TakeRecordBytes(DbfDescriptor& d, std::int32_t n, const char* bytes) {
    std::memcpy(d.raw.data(), bytes, d.raw.size());
    d.eof = d.bof = false;
    d.recordNumber = n;
    takeStored(d);
}

void PutDbfRecord(DbfDescriptor& d, std::int32_t n) {
    const bool append = n > d.recordCount;
    if (append && static_cast<std::uint64_t>(d.recordCount) >= kMaxRecordCount) {
        SetEngineError(212, d.fileName + " holds the largest number of records " +
                                "[Replace/Append/PutDbfRecord]");
        return;
    }
    // Any number past the end means the next free record: with 10 records, n = 15 writes record
    // 11, so no gap can form.
    if (append) n = d.recordCount + 1;
    // The order matters: translate everything, then put the untouched fields' original bytes over
    // the result. The marks are then cleared, since they are valid for this one write only.
    translateForWrite(d);
    putBackStoredFields(d);
    d.keepField.clear();
    std::size_t done = 0;
    const WinError err = d.file.writeAt(recordOffset(d, n), d.raw.data(), d.raw.size(), done);
    // `raw` is in file form here and must become ANSI text again either way. Only a successful
    // write makes it the new stored record; after a failure the earlier stored copy remains the
    // one to compare with.
    if (err == 0)
        takeStored(d);
    else
        translateForRead(d);
    if (err != 0) {
        SetEngineError(writeErrorCode(err),
                       "File:  " + d.fileName + " [Replace/Append/PutDbfRecord]");
        return;
    }
    // The count grows only once the record is in the file, so a failed append leaves the table's
    // size as it was.
    if (append) {
        d.recordCount = n;
        d.recordNumber = n;
        d.state = DbfState::Appended;
        // An append also needs the header and end marker brought up to date, which FlushDbf does.
        // Overwriting a record changes neither the count nor the end, so below only the file is
        // flushed and the header waits.
        if (engineSettings().flushAfterWrite) FlushDbf(d);
    } else {
        // Appended must not drop back to Modified, or writeHeader would leave out the end marker.
        if (d.state != DbfState::Appended) d.state = DbfState::Modified;
        if (engineSettings().flushAfterWrite) FlushFile(d.file);
    }
}

void AppendDbfRecord(DbfDescriptor& d) { PutDbfRecord(d, d.recordCount + 1); }

// Writes the first byte of `raw` and nothing else, so the caller must have put the wanted flag
// there. The rest of the record in the file stays untouched.
void PutDeletionFlag(DbfDescriptor& d, std::int32_t n) {
    std::size_t done = 0;
    const WinError err = d.file.writeAt(recordOffset(d, n), d.raw.data(), 1, done);
    if (err != 0) {
        SetEngineError(writeErrorCode(err), "File:  " + d.fileName + " [DeleteRec/RecallRec]");
        return;
    }
    if (d.state != DbfState::Appended) d.state = DbfState::Modified;
    if (engineSettings().flushAfterWrite) FlushFile(d.file);
}

// A Clean table returns at once. The state becomes Clean only after writeHeader reports success,
// so after a failure the next flush or the close tries again.
void FlushDbf(DbfDescriptor& d) {
    if (d.state != DbfState::Modified && d.state != DbfState::Appended) return;
    const WinError err = writeHeader(d);
    if (err != 0) {
        SetEngineError(writeErrorCode(err),
                       "File:  " + d.fileName + " [CloseDbf(" + d.fileName + ")]");
        return;
    }
    d.state = DbfState::Clean;
    FlushFile(d.file);
}

void FlushFile(platform::File& file) {
    const WinError err = file.flush();
    if (err != 0) SetEngineError(static_cast<std::uint16_t>(err), "Unable to flush file [FlushFile]");
}

// The division drops the end marker and any partly written record. With a header of 97 bytes,
// records of 20 and a file of 158, the result is 61 / 20 = 3. If the size cannot be read, the old
// count stays.
void RecountFromFileSize(DbfDescriptor& d) {
    std::uint64_t size = 0;
    if (d.recordLength == 0 || d.file.size(size) != 0) return;
    const std::uint64_t count = size > d.headerLength ? (size - d.headerLength) / d.recordLength : 0;
    d.recordCount = clampedCount(count);
}

// Fills the caller's buffer, which must hold d.bufferSize bytes, with one slot per field at the
// offsets readFields assigned.
void DecodeRecord(DbfDescriptor& d, std::uint8_t* buffer) {
    const char* raw = d.raw.data();
    buffer[0] = raw[0] == kDeletedFlag ? 1 : 0;
    for (const DbfField& f : d.fields) {
        std::uint8_t* slot = buffer + f.slotOffset;
        const char* src = raw + f.offset;
        switch (f.type) {
            case 'C':
                // The length is the full field width, so trailing blanks stay part of the value.
                slot[0] = f.length;
                std::memcpy(slot + 1, src, f.length);
                break;
            case 'D': {
                // A date field of another width is padded with blanks or cut to eight characters,
                // because DateTextFromYmd expects exactly eight.
                char ymd[8];
                std::memset(ymd, ' ', sizeof ymd);
                std::memcpy(ymd, src, std::min<std::size_t>(f.length, sizeof ymd));
                const std::string text = DateTextFromYmd(std::string_view(ymd, sizeof ymd));
                const std::size_t len = std::min<std::size_t>(text.size(), kDateSlotSize - 1);
                slot[0] = static_cast<std::uint8_t>(len);
                std::memcpy(slot + 1, text.data(), len);
                break;
            }
            case 'N':
            case 'F':
                if (f.decimals > 0)
                    codec::storeUnaligned(slot, codec::parseDecimal({src, f.length}));
                else
                    codec::storeUnaligned(slot, codec::parseInteger({src, f.length}));
                break;
            case 'L': {
                // Anything but T or Y in either case counts as false, including a blank, a '?' and
                // a field of length 0.
                const char c = f.length ? src[0] : ' ';
                slot[0] = (c == 'T' || c == 't' || c == 'Y' || c == 'y') ? 1 : 0;
                break;
            }
            default:  // M
                codec::storeUnaligned(slot, codec::parseInteger({src, f.length}));
                break;
        }
    }
    // The snapshot is kept only while `raw` is still the record as it was read. If it was edited
    // in between, the decoded values say nothing about the stored bytes, and EncodeRecord must not
    // compare against them.
    d.decodedValid = d.raw == d.storedText;
    if (d.decodedValid) d.decoded.assign(buffer, buffer + d.bufferSize);
}

namespace {

// Lets encodeField tell an empty date, which is stored as blanks, from text it still has to
// interpret. It knows the pictures of both year widths and all separators, so one left from
// another date format also counts as empty.
bool isBlankDatePicture(std::string_view text) {
    static constexpr std::string_view kPictures[] = {
        "        ", "          ", "  /  /  ", "  /  /    ",
        "  -  -  ", "  -  -    ", "  .  .  ", "  .  .    ",
    };
    if (text.empty()) return true;
    return std::find(std::begin(kPictures), std::end(kPictures), text) != std::end(kPictures);
}

// One field's value as the record's text.
void encodeField(const DbfField& f, const std::uint8_t* slot, char* dst) {
    switch (f.type) {
        case 'C': {
            // The length byte comes from the caller's buffer; capping it keeps a longer value from
            // running into the next field.
            const std::size_t len = std::min<std::size_t>(slot[0], f.length);
            std::memcpy(dst, slot + 1, len);
            std::memset(dst + len, ' ', f.length - len);
            break;
        }
        case 'D': {
            const std::size_t len = std::min<std::size_t>(slot[0], kDateSlotSize - 1);
            const std::string_view view(reinterpret_cast<const char*>(slot + 1), len);
            char ymd[8];
            std::memset(ymd, ' ', sizeof ymd);
            // The quick conversion handles dates in the current layout. Other text that is not a
            // blank picture goes through DateToYmd, after CheckDate if its length is unusual; if
            // CheckDate refuses it, the date is stored as blanks.
            if (!YmdFromDateText(view, ymd) && !isBlankDatePicture(view)) {
                std::string text(view);
                const std::size_t expected = dateSettings().centuryOn ? 10 : 8;
                if (text.size() == expected || CheckDate(text)) {
                    const std::string general = DateToYmd(text);
                    std::memcpy(ymd, general.data(), std::min<std::size_t>(general.size(), 8));
                }
            }
            const std::size_t n = std::min<std::size_t>(f.length, 8);
            std::memcpy(dst, ymd, n);
            std::memset(dst + n, ' ', f.length - n);
            break;
        }
        case 'N':
        case 'F':
            if (f.decimals > 0)
                codec::formatDecimal(dst, f.length, f.decimals, codec::loadUnaligned<double>(slot));
            else
                codec::formatInteger(dst, f.length, codec::loadUnaligned<std::int32_t>(slot));
            break;
        case 'L':
            if (f.length) dst[0] = slot[0] ? 'T' : 'F';
            if (f.length > 1) std::memset(dst + 1, ' ', f.length - 1);
            break;
        default: {  // M: no memo is a blank pointer, as every other program writes it
            const auto block = codec::loadUnaligned<std::int32_t>(slot);
            if (block == 0)
                std::memset(dst, ' ', f.length);
            else
                codec::formatInteger(dst, f.length, block);
            break;
        }
    }
}

}  // namespace

// Turns the slot buffer into `raw` and marks in keepField the fields whose value did not change.
// PutDbfRecord gives those their original file bytes, which matters because a trip through two
// code pages need not return the same bytes. The deletion flag is taken from the buffer without
// such a comparison.
void EncodeRecord(DbfDescriptor& d, const std::uint8_t* buffer) {
    char* raw = d.raw.data();
    raw[0] = buffer[0] ? kDeletedFlag : kLiveFlag;
    // Without a stored record of matching size there is nothing to compare with, so every field is
    // written as newly encoded.
    const bool stored = d.storedText.size() == d.raw.size() && d.stored.size() == d.raw.size();
    const bool decoded = stored && d.decodedValid && d.decoded.size() == d.bufferSize;
    d.keepField.assign(d.fields.size(), 0);
    for (std::size_t i = 0; i < d.fields.size(); ++i) {
        const DbfField& f = d.fields[i];
        const std::uint8_t* slot = buffer + f.slotOffset;
        char* dst = raw + f.offset;
        encodeField(f, slot, dst);
        // The same text as stored, or the same text as the value decoded from it gives (a
        // date of another format, a number written another way): the field was not changed,
        // and keeps its bytes.
        if (!stored) continue;
        const char* before = d.storedText.data() + f.offset;
        bool same = std::memcmp(dst, before, f.length) == 0;
        if (!same && decoded) {
            // Large enough because a field's length comes from a single byte and is at most 255.
            char again[256];
            // Encodes the originally decoded value the same way. A logical field stored as '?'
            // decodes to 0 and encodes as 'F', which differs from the file; the snapshot also
            // gives 'F', so the field counts as unchanged and keeps its '?'.
            encodeField(f, d.decoded.data() + f.slotOffset, again);
            same = std::memcmp(dst, again, f.length) == 0;
        }
        if (same) {
            std::memcpy(dst, before, f.length);
            d.keepField[i] = 1;
        }
    }
}

}  // namespace qx
