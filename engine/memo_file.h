// Inside the memo unit: what its files share about the open memo file of a work area. The memo
// file itself (memo_file.cpp): the current area's memo, messages, the memo lock, the fields of
// the header, finding a memo's text, creating and opening a file; its blocks (memo_blocks.cpp):
// taking blocks for a new memo and giving back those a record no longer points at; the streams
// (memo_stream.cpp). Also used by the packs (memo_pack.cpp, pack.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/memo.h"
#include "engine/memo_format.h"
#include "engine/workarea.h"
#include "platform/file.h"

namespace qx::detail {

// Bytes moved at a time when a memo is read, copied or padded.
inline constexpr std::size_t kCopyChunk = 1 << 16;
// Texts stay below 2 GiB so that positions and the group length fit their 32-bit fields.
inline constexpr std::int64_t kMaxTextLength =
    0x7FFFFFFF - static_cast<std::int64_t>(kGroupHeaderSize);

inline std::uint64_t RoundUp(std::uint64_t value, std::uint32_t unit) {
    return (value + unit - 1) / unit * unit;
}

// --- the memo file (memo_file.cpp) ---------------------------------------------------------

// The current area and its memo file, as an operation found them.
struct MemoTarget {
    WorkArea* area = nullptr;
    MemoContext* memo = nullptr;
    explicit operator bool() const { return memo != nullptr; }
};

MemoContext* MemoOf(WorkArea& a);
// The current area's memo, or none after recording 215 (no table) or 1019 (no memo file) with
// the operation's name.
MemoTarget RequireMemo(const char* op);

// "<block> <memo file> Record # <n> [<op>]" and "<memo file> [<op>]", the texts of memo errors.
std::string MemoBlockMessage(const MemoTarget& t, std::int64_t block, const char* op);
std::string MemoNameMessage(const MemoContext& m, const char* op);
// The error code of a failed write: a full disk is 1004.
std::uint16_t MemoWriteCode(platform::WinError err);

// Takes the memo lock (a system lock only in network mode on a shared table); 1017 when it
// stays refused.
bool LockMemo(const MemoTarget& t, const char* op);
// Gives up the memo lock; a failure to is reported (1018) only with `report`.
void ReleaseMemoLock(MemoContext& m, const char* op = "", bool report = false);
// Every memo error gives up the memo lock before it is recorded (recording may raise).
void FailMemo(MemoContext& m, std::uint16_t code, const std::string& message);

bool MemoFileSize(const MemoTarget& t, std::uint64_t& size, const std::string& where);
// A 32-bit field of the file in the layout's byte order. Bytes past the end read as zero (the
// dBASE IV counter lies beyond the 24 bytes of a new file).
bool ReadMemoField(const MemoTarget& t, std::uint64_t offset, std::uint32_t& value, const char* op);
bool WriteMemoField(const MemoTarget& t, std::uint64_t offset, std::uint32_t value, const char* op);
// The header's first (next) free block := the blocks the file occupies, a partial last block
// counting as one; what line-oriented writes and copies finish with.
bool SetFirstFreeToEnd(const MemoTarget& t);
// Adds to the dBASE IV counter of blocks given up; other layouts have none.
bool AddToGivenUp(const MemoTarget& t, std::uint32_t blocks);

// Where the text of a memo lies in the file.
struct MemoSpan {
    std::uint64_t dataStart = 0;
    std::int64_t length = -1;  // -1: the text runs to the first 0x1A
    std::uint32_t headerSize = 0;
    std::uint32_t block = 0;
};
// Finds the text of the memo at `block` (its sign dropped). A block inside the header or at the
// end of the file is code 1003; a group whose header or text the file does not hold whole is
// code 30.
bool LocateMemo(const MemoTarget& t, std::int32_t block, const char* op, MemoSpan& span);

// Creates an empty memo file of the same kind and block size as `m` and leaves it open
// (read/write, exclusive) in `out`; the error recorded on failure.
void CreateMemoFileLike(const MemoContext& m, const std::string& fileName, const char* op,
                        platform::File& out);
// Opens the memo file of the area's table as USE does; null with the error recorded.
std::unique_ptr<MemoContext> OpenMemoOf(WorkArea& a, const char* op);

// --- its blocks (memo_blocks.cpp) ----------------------------------------------------------

// Takes n blocks for a new memo (n == 0: an open length) and returns their first block in
// `start`: a free group of the dBASE IV chain, or the end of the file at `endBlock`.
bool AllocateBlocks(const MemoTarget& t, std::uint32_t endBlock, std::uint32_t n, const char* op,
                    std::uint32_t& start);

// The group of a memo that a record no longer points at, when it verifies as a memo's own group:
// a group header inside the file (after the file header) whose length the file holds. Only such
// a group is ever given back; anything else is left where it is.
struct OwnGroup {
    std::uint32_t block = 0;
    std::uint32_t blocks = 0;  // given back: (length - 8) div block size + 1
    std::uint64_t reach = 0;   // blocks its bytes reach into (one more when the length ends
                               // just past a block boundary)
};
bool VerifyOwnGroup(const MemoTarget& t, std::int32_t pointer, std::uint64_t size, OwnGroup& own);

// The memo hooks around a record write (Replace). Before it: the memos the record points at in
// the file are noted. After it, when it succeeded: those the record no longer points at are
// given back to the free chain, each only when it verifies as its own group that no record's
// memo reaches into, after the table file is on the disk. Whatever fails there leaves blocks
// unused (the next pack reclaims them) and is not reported: the record is written.
void NoteReplacedPointers(WorkArea& a);
void ReleaseReplacedMemos(WorkArea& a, bool written);

// Takes the memo lock and finds where a memo appended now starts: the end of the file (past what
// a memo cut short claims), which is first filled with zero bytes up to there (and never lies
// inside the header). A new dBASE III file's 0x1A at 512 is written over. Other writers append
// only under the lock, so the end found here stays the end until the lock is released.
bool LockPadAndSeekEof(const MemoTarget& t, const char* op, std::uint64_t& end);

// --- the streams (memo_stream.cpp) ---------------------------------------------------------

// Finishes the area's open memo stream, if any (a write gets its group header and goes to disk).
void FinishMemoStream(WorkArea& a);

}  // namespace qx::detail
