// The dBASE table file (.DBF), the descriptor of an open table, the record primitives and the
// codec between raw records and the typed record buffer.
//
// File layout (all integers little-endian):
//
//   OFFSET  SIZE  DESCRIPTION
//   0       1     version byte: 0x03 no memo, 0x8B / 0x83 / 0xF5 with memo (written: 0x03, 0x8B)
//   1       3     date of last update: year - 1900 (mod 256), month, day
//   4       4     record count (unsigned)
//   8       2     header length = 32 + 32 * fields + 1 = offset of record 1
//   10      2     record length, deletion flag included
//   12      16    zero at creation; written back as read
//   28      1     1 when a production index (.MDX of the same name) belongs to the table
//   29      3     zero at creation; written back as read
//   32      32*n  field descriptors:
//                   0   11  name, upper case, NUL-padded (at most 10 characters)
//                   11  1   type C N F L D M (B G P b g p read as M)
//                   16  1   length
//                   17  1   decimals (N and F only)
//   32+32n  1     0x0D, the end of the descriptors
//   hdrlen  ...   the records, back to back: a flag byte (' ' live, '*' deleted), then the
//                 fields in descriptor order with no gaps
//   end     1     0x1A
//
// Two old layouts are read: version 0x02, an 8-byte prolog (version, 16-bit count, month, day,
// year - 1900, 16-bit record length), up to 32 descriptors of 16 bytes from offset 8 (name 0-10,
// type 11, length 12, decimals 15) and records from offset 521; and level 7 (0x04), where 36
// bytes follow the header and descriptors are 48 bytes (type at 32, length 33, decimals 34).
//
// The header's count, date and the 0x1A end marker are written only when the table is flushed or
// closed after a change. Between those points other programs take the true count from the file
// size: (size - header length) / record length, the end marker falling away in the division.
//
// The typed record buffer, which callers see instead of raw records, is a packed sequence of
// slots: the deletion flag (1 byte, boolean), then per field
//
//   C      length + 1   counted string: a length byte, then the characters
//   D      11           counted string: the date text of the current date format (dates.h)
//   N, F   8 / 4        IEEE double with decimals / signed 32-bit integer without
//   L      1            boolean
//   M      4            signed 32-bit memo block number; 0 (no memo) is stored as blanks
//
// Values sit at any offset: they are copied in and out, never cast.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/file.h"

namespace qx {

// DO NOT CHANGE THESE VALUES: they are embedded in the table files.
inline constexpr std::uint8_t kVersionDbase3 = 0x03;
inline constexpr std::uint8_t kVersionDbase3Memo = 0x83;
inline constexpr std::uint8_t kVersionDbase4Memo = 0x8B;
inline constexpr std::uint8_t kVersionFoxProMemo = 0xF5;
inline constexpr std::uint8_t kVersionOld = 0x02;
inline constexpr std::uint8_t kVersionLevel7 = 0x04;
inline constexpr std::size_t kDbfHeaderSize = 32;
inline constexpr std::size_t kDbfFieldSize = 32;
inline constexpr std::size_t kOldPrologSize = 8;
inline constexpr std::size_t kOldFieldSize = 16;
inline constexpr std::size_t kOldMaxFields = 32;
inline constexpr std::uint16_t kOldHeaderLength = 521;
inline constexpr std::size_t kLevel7Skip = 36;
inline constexpr std::size_t kLevel7FieldSize = 48;
inline constexpr std::uint8_t kHeaderTerminator = 0x0D;
inline constexpr std::uint8_t kEndOfFile = 0x1A;
inline constexpr char kLiveFlag = ' ';
inline constexpr char kDeletedFlag = '*';
inline constexpr std::size_t kMdxFlagOffset = 28;
inline constexpr std::size_t kMaxFieldName = 10;
inline constexpr std::size_t kDateSlotSize = 11;

// Byte-range lock regions of a table file, shared with every program that opens the table. They
// start at kLockBase, 1 GiB, far past the data of any table these programs write, so that a lock
// never covers bytes that are read:
//
//   OFFSET                        LENGTH         REGION
//   kLockBase                     1              table lock: LockTable, and the index engine while
//                                                it logs in to or out of the table's semaphore file
//   kLockBase + 1                 1              append lock: ALock, and the writing of the
//                                                header's count and end marker on a shared table
//   kLockBase + header length     record length  record n: RLock
//     + (n - 1) * record length
//
// The memo, semaphore and index files have lock regions of their own (kMemoLockOffset in memo.h,
// kSemaphoreLockOffset in index/semaphore.h, mdx::kAnchorLockOffset in index/format.h). Share
// modes hold two bytes far past all of these (platform/share_lock.h).
inline constexpr std::uint64_t kLockBase = 0x40000000;
inline constexpr std::uint64_t kAppendLockOffset = kLockBase + 1;
inline constexpr std::uint64_t kTableLockOffset = kLockBase;

enum class DbfState : std::uint8_t { Closed = 0, Clean = 1, Modified = 2, Appended = 3 };
enum class DbfLayout : std::uint8_t { Standard, Old, Level7 };

struct DbfField {
    std::string name;  // upper case, at most 10 characters
    char type = 'C';
    std::uint8_t length = 0;
    std::uint8_t decimals = 0;
    std::uint16_t offset = 0;      // in the raw record; the first field is at 1
    std::uint16_t slotOffset = 0;  // in the record buffer; the first field is at 1
};

struct DbfFieldDef {
    std::string name;
    char type = 'C';
    std::uint8_t length = 0;
    std::uint8_t decimals = 0;
};

// Optional translation of a record's bytes after the flag byte, in place.
using TranslateHook = void (*)(char* data, std::size_t len);

struct DbfDescriptor {
    std::string fileName;  // full path with extension
    std::array<std::uint8_t, kDbfHeaderSize> header{};
    bool hasMemo = false;
    std::uint16_t headerLength = 0;
    std::uint16_t recordLength = 0;
    std::uint8_t fieldCount = 0;
    std::vector<DbfField> fields;
    DbfState state = DbfState::Closed;
    std::vector<char> raw;  // the record last read or about to be written, in ANSI text
    // The record last read or written as the file holds it, its ANSI text, and the values
    // DecodeRecord made of it. A write puts back the stored bytes of every field whose value
    // the caller left as decoded, so that fields nobody changed keep bytes the translation
    // cannot carry both ways, and every other program's way of writing a value.
    std::vector<char> stored;
    std::vector<char> storedText;
    std::vector<std::uint8_t> decoded;
    bool decodedValid = false;            // `decoded` holds the values of `stored`
    std::vector<std::uint8_t> keepField;  // per field, set by EncodeRecord: write stored bytes
    std::int32_t recordCount = 0;
    std::int32_t recordNumber = 0;  // 1..count; count + 1 on the phantom record; 0 when empty
    bool eof = false;
    bool bof = false;
    std::uint32_t openMode = 0;  // the mode OpenDbf opens with; set by the caller
    bool oemTranslation = false;
    TranslateHook writeHook = nullptr;
    TranslateHook readHook = nullptr;
    DbfLayout layout = DbfLayout::Standard;
    std::uint16_t bufferSize = 0;  // size of the typed record buffer
    platform::File file;

    bool isOpen() const { return file.isOpen(); }
    // Opened deny-none: other programs may append while we hold the file.
    bool shared() const { return (openMode & platform::kShareMask) == platform::kShareDenyNone; }
};

// Slot size of one field in the typed record buffer.
std::uint16_t SlotSize(const DbfField& field);

void CreateDbf(DbfDescriptor& d, const std::string& fileName, std::span<const DbfFieldDef> defs);
void OpenDbf(DbfDescriptor& d);
void CloseDbf(DbfDescriptor& d);
void GetDbfRecord(DbfDescriptor& d, std::int32_t n);
// Record n read in bulk by another unit: its bytes as stored (record length) become the current
// record, translated as GetDbfRecord translates.
void TakeRecordBytes(DbfDescriptor& d, std::int32_t n, const char* bytes);
void PutDbfRecord(DbfDescriptor& d, std::int32_t n);
void AppendDbfRecord(DbfDescriptor& d);
void PutDeletionFlag(DbfDescriptor& d, std::int32_t n);
void FlushDbf(DbfDescriptor& d);
void FlushFile(platform::File& file);
void DecodeRecord(DbfDescriptor& d, std::uint8_t* buffer);
void EncodeRecord(DbfDescriptor& d, const std::uint8_t* buffer);
void RecountFromFileSize(DbfDescriptor& d);

// The file name with extension ext (".DBF", ".DBT", ...) added when its last component has none.
std::string WithDefaultExtension(const std::string& fileName, const char* ext);
// The file name with its extension replaced by ext.
std::string WithExtension(const std::string& fileName, const char* ext);

}  // namespace qx
