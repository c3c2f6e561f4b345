// What the memo unit (memo.cpp) lends to the memo pack (memo_pack.cpp): the few rules of the
// memo file layouts that copying memos needs, so that they stay in one place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/memo.h"
#include "engine/workarea.h"
#include "platform/file.h"

namespace qx::detail {

// The current area's memo, or null after recording 215 (no table) or 1019 (no memo file) with
// the operation's name.
MemoContext* RequireMemo(const char* op);
MemoContext* MemoOf(WorkArea& a);
// Finishes the area's open memo stream, if any (a write gets its group header and goes to disk).
void FinishMemoStream(WorkArea& a);
// Gives up the memo lock without reporting a failure to.
void ReleaseMemoLock(MemoContext& m);

// Creates an empty memo file of the same kind and block size as `m` and leaves it open
// (read/write, exclusive) in `out`; the error recorded on failure.
void CreateMemoFileLike(const MemoContext& m, const std::string& fileName, const char* op,
                        platform::File& out);
// Opens the memo file of the area's table as USE does; null with the error recorded.
std::unique_ptr<MemoContext> OpenMemoOf(WorkArea& a, const char* op);

// Where the first memo goes in a new memo file of m's layout that is `size` bytes long.
std::uint64_t FirstMemoOffset(const MemoContext& m, std::uint64_t size);
// The bytes the memo at `offset` of m's file occupies, its header included; 0 for a text
// without a group header, which runs to its first 0x1A. False for a header that cannot be read
// or a group that runs past `fileSize`.
bool MemoGroupLength(const MemoContext& m, std::uint64_t offset, std::uint64_t fileSize,
                     std::uint64_t& length);
// Writes the header's first (next) free block of a memo file of m's layout.
platform::WinError WriteFirstFree(const MemoContext& m, platform::File& file, std::uint32_t block);

}  // namespace qx::detail
