// Checking a memo file against its table, and what the memo unit looks at before it gives blocks
// back or takes them from the free chain: which blocks the memos of the table's records occupy.
//
// A block belongs to a record's memo when the record points at the memo's first block (deleted
// records included: they own their memo until a pack). A memo with a group header occupies the
// blocks its length reaches into; a dBASE III text those up to its 0x1A. Blocks that no record
// and no free group holds (a write that was interrupted, a group given back while the chain was
// empty) are no problem: the next pack leaves them out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qx {

struct WorkArea;
struct MemoContext;

struct MemoFileCheck {
    std::vector<std::string> problems;  // one line each; empty when the file is sound
    std::int32_t memos = 0;             // memo pointers of the records, deleted ones included
    std::uint64_t blocks = 0;           // blocks the file occupies (a partial last one counts)
    std::uint64_t freeBlocks = 0;       // blocks in the dBASE IV free chain
};

// Checks the memo file of the current area's table: the memo of every M field of every record
// lies after the file header and inside the file, with a group header whose length the file
// holds (dBASE IV, FoxPro, and the streamed memos of dBASE III) or a text that ends with 0x1A
// inside the file (dBASE III); no two records' memos share a block; the dBASE IV free chain
// ascends, stays inside the file and touches no record's memo; the dBASE III and FoxPro next free
// block lies past every memo. Reads only. A table without memo file is engine error 1019, a
// table or memo file that cannot be read leaves its engine error and what was found before it.
MemoFileCheck CheckMemoFile();

namespace detail {

// One non-zero memo pointer of a record as stored (a dBASE III streamed memo's is negative).
struct MemoPointer {
    std::int32_t record = 0;
    std::size_t field = 0;  // index into the table's fields
    std::int32_t block = 0;
    bool wellFormed = true;  // the field holds blanks and a decimal number, nothing else
};

// Every non-zero memo pointer the records of the area's table hold in the file, deleted records
// too, read past the record buffer (and through the table's read hook). False when the table
// could not be read; `error` then says why.
bool ReadMemoPointers(WorkArea& area, std::vector<MemoPointer>& out, std::string& error);

// Where the memo at `pointer` (its sign dropped) lies in a memo file of `size` bytes.
struct MemoPlace {
    std::uint64_t first = 0;     // its first block
    std::uint64_t blocks = 0;    // the blocks it reaches into; 0 when it lies outside the file
    bool grouped = false;        // it has a group header (FoxPro: its type and length)
    std::uint64_t claimEnd = 0;  // a grouped memo: the file offset its length reaches, which
                                 // may lie past the end of a file cut short
    std::string problem;         // why it is not a sound memo; empty when it is
};
// A dBASE IV memo without group header counts as one block (its text would run to some 0x1A);
// a dBASE III text is searched for its 0x1A up to `scanLimit` (a file offset).
MemoPlace ExamineMemo(MemoContext& m, std::uint64_t size, std::int32_t pointer,
                      std::uint64_t scanLimit = UINT64_MAX);

}  // namespace detail
}  // namespace qx
