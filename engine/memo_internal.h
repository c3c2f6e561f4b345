// What the memo unit (memo.cpp) lends to the packs (memo_pack.cpp, pack.cpp): the current
// area's memo, its stream and lock, and creating and opening memo files.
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

}  // namespace qx::detail
