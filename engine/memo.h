// Memo files: the text of M fields, kept beside the table (.DBT, .FPT for FoxPro tables).
//
// The record holds only a block number (10 characters, right-aligned; 0 for none); the block
// number times the block size is the offset of the memo in the memo file. Three layouts are read
// and written, chosen by the table's version byte (0x8B dBASE IV, 0x83 dBASE III, 0xF5 FoxPro;
// any other byte takes the layout of engineSettings().memoVersionByte). The byte layouts are
// described in memo_format.h.
//
// Every operation acts on the current work area. Writers are serialised by the memo lock
// (kMemoLockOffset below); readers take no lock.
//
// A memo is never written over and its blocks are never given up before the record points
// elsewhere: a write puts the new memo into free space (a verified free group, or the end of the
// file) and returns its block; the caller puts that into the record buffer and writes the record
// (Replace); only then, through the memo hooks of the work-area layer, are the blocks the record
// pointed at before given back, and only when they are verified to be that memo's own group which
// no other record's memo reaches into. A write that fails leaves the record buffer and the old
// memo as they were; a process that dies at any point leaves every record on its old memo or its
// new one, and at most some blocks that nothing uses, which the next pack reclaims.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/hooks.h"
#include "platform/file.h"

namespace qx {

// The memo lock, the one lock region of a memo file: byte 10, held by a writer from the start of
// a write to its end. DO NOT CHANGE THIS VALUE: every program sharing the memo file uses it.
inline constexpr std::uint64_t kMemoLockOffset = 10;

enum class MemoLayout : std::uint8_t { Dbase3, Dbase4, FoxPro };

// OEM translation of a streamed memo's text. Decide becomes On with the first piece of text that
// holds no byte 0 (binary data is left alone until then).
enum class MemoTranslation : std::uint8_t { Off, On, Decide };

// The one stream a work area can have open over one memo (CreateBlobDescriptor ..
// DestroyBlobDescriptor). Offsets within the text count from its first byte.
struct BlobDescriptor {
    bool open = false;
    int mode = 0;                  // 1 read, 2 write
    std::int64_t length = -1;      // text length when known; -1 until a 0x1A ends the text
    std::uint64_t dataStart = 0;   // file offset of the first text byte
    std::uint32_t headerSize = 0;  // 8 when the memo has a group header, else 0
    std::int64_t position = 0;
    std::int32_t startBlock = 0;  // the memo's block (always positive)
    MemoTranslation translation = MemoTranslation::Off;
    // Writing: how far the text reaches (the group header's length) and whether any byte came.
    std::int64_t written = 0;
    bool wroteAny = false;
    // One unit of the text, only for tables with record translation hooks, which are applied to
    // the memo a unit at a time. `bufferedBlock` is the unit's index (-1: none), `pendingBytes`
    // the bytes of it that hold text, `dirty` that they still have to be written.
    std::vector<char> blockBuffer;
    std::int64_t bufferedBlock = -1;
    std::size_t pendingBytes = 0;
    bool dirty = false;
};

// The open memo file of a work area's table; kept in WorkArea::memo.
struct MemoContext : AreaAttachment {
    platform::File file;
    std::string fileName;
    std::uint8_t kind = 0;  // the version byte that chose the layout (GetMemoType)
    MemoLayout layout = MemoLayout::Dbase4;
    std::uint32_t blockSize = 512;
    // Blocks before this one hold the file header; no memo, free group or pointer may lie there.
    std::uint32_t firstDataBlock = 1;
    bool locked = false;      // the memo lock byte is held (or counts as held: exclusive use)
    bool systemLock = false;  // ... and the operating system holds it for us
    BlobDescriptor blob;
    std::uint32_t blocksReadByGetMemo = 0;  // added to the dBASE IV counter by the next EditMemo
    // A record write in progress (Replace): the record and the memo pointers of its M fields as
    // the file held them before (field index, block), noted by the memo hook before the write so
    // that the hook after it can give back what the record no longer points at.
    std::int32_t replacedRecord = 0;
    std::vector<std::pair<std::size_t, std::int32_t>> replacedPointers;
    // The file size at which no record's memo was found to claim bytes past the end of the file
    // (a file cut short); while the file does not shrink below it, appends need not look again.
    // 0: not known.
    std::uint64_t claimsClearAt = 0;
};

// Installs the memo unit's hooks (memo files are created, opened, closed and packed with their
// tables). Called by InitEngine; calling it again changes nothing.
void InitMemoUnit();

// Creates an empty memo file named `fileName` of the layout of memoVersionByte.
void CreateMemofile(const std::string& fileName);
// Opens the memo file of the current area's table (`tableFileName` with the memo extension).
void OpenMemofile(const std::string& tableFileName);
void CloseMemofile();
std::uint8_t GetMemoType();

// Streams over one memo of the current table; one at a time per work area.
// Mode 1 reads the memo at `block`; mode 2 writes a new memo that is to replace the one at
// `block` and returns the block number the record must now hold. 0 on failure. The new memo goes
// at the end of the file; the old one stays untouched until the record is written with the new
// block (see above).
std::int32_t CreateBlobDescriptor(bool translate, std::int32_t block, int mode);
std::int32_t ReadBlobStream(void* buffer, std::int32_t count);
// The caller's buffer is converted to OEM in place when the memo is translated. Fewer bytes than
// `count` (0) with the engine error set: the write failed, the stream is closed and its memo must
// not be used.
std::int32_t WriteBlobStream(void* buffer, std::int32_t count);
std::int32_t SeekBlobStream(std::int32_t offset, int origin);
// Finishes the stream: a write gets its group header and is flushed to disk before the memo lock
// is given up. The engine error set: the memo is not complete and must not be used.
void DestroyBlobDescriptor();
// Ends the stream without finishing it: a write gets no group header (its blocks stay unused
// until a pack) and gives up the memo lock. The engine error stays as it is.
void AbandonBlobDescriptor();

// The line-oriented interface: a text file bound to the memo slot of a record buffer.
class MemoTextFile {
  public:
    // Reading: loads the memo (GetMemo) and delivers it line by line, each line followed by
    // CR LF (0x8D LF after a soft break).
    void reset();
    // The next line without its line end; false at the end.
    bool readLine(std::string& line);
    // Writing: starts an empty line table for a new memo.
    void rewrite();
    // Text as written to a text file: CR LF (or CR or LF alone) ends a line, 0x8D LF ends one
    // with a soft break. More than 1024 lines is the input/output error 101; the file then
    // stores nothing.
    void write(std::string_view text);
    void writeLine(std::string_view line);
    // Finishes: after writing, stores the lines as a new memo (EditMemo/CloseMemo) and puts its
    // block number into the slot.
    void close();

  private:
    friend void AssignMemo(MemoTextFile& file, std::uint8_t* memoSlot);
    void endLine(bool soft);
    void addChar(char c);
    std::uint8_t* slot_ = nullptr;
    enum class Mode { Closed, Reading, Writing } mode_ = Mode::Closed;
    std::size_t next_ = 0;
    std::string pending_;
    bool skipLf_ = false;       // a CR ended the last line: an LF right after it belongs to it
    bool softPending_ = false;  // a 0x8D came last: a soft break if an LF follows
    bool failed_ = false;
};

void AssignMemo(MemoTextFile& file, std::uint8_t* memoSlot);

// The line table shared by GetMemo and EditMemo/CloseMemo.
struct MemoLine {
    std::string text;
    bool softBreak = false;  // the line ended with 0x8D (a soft line break), not CR
};
std::vector<MemoLine>& MemoLines();
// Loads the memo at `block` into the line table.
void GetMemo(std::int32_t block);
// Stores the line table as a new memo to replace the one at `oldBlock` (which stays untouched);
// the new block number.
std::int32_t EditMemo_CloseMemo(std::int32_t oldBlock);

// Stores a whole text (ANSI; converted to OEM when `translate`) as a new memo to replace the one
// at `oldBlock` (which stays untouched), in the memo file's own layout, so that every reader of
// that layout finds it (dBASE III memos end with 0x1A and have positive block numbers). Lines are
// not split. The block number the record must now hold; 0 for an empty text or on failure.
std::int32_t WriteMemoText(std::int32_t oldBlock, std::string text, bool translate);

// Compacts the memo file of the current table, switched in with the table as Pack does it
// (pack.cpp, memo_pack.cpp); the table is held alone meanwhile.
void PackMemofile();

}  // namespace qx
