// The pack's inside, shared by pack.cpp (the table), memo_pack.cpp (the memo file),
// pack_journal.cpp (the switch and its recovery) and workarea.cpp (USE recovers; closing a table
// drops Peek's read-ahead).
//
// A pack never changes the files it packs. It writes the packed table, memo file and index as
// new files beside them, puts them on the disk, records the switch in a journal, puts that on
// the disk too, and only then renames the new files over the old ones; the journal goes last.
// Whoever opens the table next finds either no journal (the old files, or the new ones, whole)
// or a journal: complete, the switch is carried out to its end; incomplete, the new files are
// removed. Either way before the table is opened, and only by whoever holds the table alone.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/memo.h"
#include "engine/workarea.h"
#include "platform/file.h"

namespace qx::detail {

// DO NOT CHANGE THESE VALUES: a pack that was interrupted leaves files with these extensions,
// which the next open (of any version of the program) must recognise. The table's base name
// with extensions no dBASE program uses, in the case of the table's extension.
inline constexpr const char* kPackTableExt = ".DB$";    // the packed table
inline constexpr const char* kPackMemoExt = ".DT$";     // its memo file
inline constexpr const char* kPackIndexExt = ".MX$";    // its index
inline constexpr const char* kPackJournalExt = ".PK$";  // the switch

struct PackFiles {
    std::string folder;
    std::string table;
    std::string newTable;
    std::string newMemo;
    std::string newIndex;
    std::string journal;
};

// The files of a pack of `tableFile` (a full path).
PackFiles PackFilesOf(const std::string& tableFile);

// A new file and the file it replaces, both in the table's folder.
using PackMove = std::pair<std::string, std::string>;

// Writes the journal of a switch (the moves in their order), syncs it and then the folder.
platform::WinError WritePackJournal(const PackFiles& files, const std::vector<PackMove>& moves);
// Carries out a recorded switch: every move, a folder sync, the journal removed, a folder sync.
// `moved` tells whether every file was replaced (whatever failed after that).
platform::WinError CompletePackSwitch(const PackFiles& files, const std::vector<PackMove>& moves,
                                      bool& moved);
// Removes what a pack that did not switch left behind: the journal first (so that nothing can
// take the rest for a switch to complete), then the new files. The new files must be closed.
platform::WinError RemovePackLeftovers(const PackFiles& files);
// A journal or a new file of a pack is beside the table.
bool PackLeftoversExist(const std::string& tableFile);
// Finishes what an interrupted pack of the table left, before the table is opened: the switch is
// completed (a complete journal) or undone (none, or one cut short). Needs the table alone: 0
// when nothing was left or all is done, else the system error (32: another program has the
// table open, perhaps the one that is packing it).
platform::WinError RecoverPack(const std::string& tableFile);

// Copies the live memos of a table into a new memo file beside the old one (memo_pack.cpp).
class MemoRepack {
  public:
    explicit MemoRepack(MemoContext& memo) : m_(memo) {}
    // Creates the new file; false with the error recorded.
    bool begin(const std::string& fileName);
    // Copies the memo a record points at (`record` names the record in messages) and gives the
    // pointer that record must now hold; false with the error recorded.
    bool copy(std::int32_t pointer, std::int32_t record, std::int32_t& moved);
    // Writes the new file's first free block, puts the file on the disk and closes it.
    bool finish();
    // Closes the new file of a pack that failed.
    void abandon() { out_.close(); }

  private:
    bool error(std::uint16_t code, const std::string& message);

    MemoContext& m_;
    platform::File out_;
    std::uint64_t oldSize_ = 0;
    std::uint64_t outEnd_ = 0;
    std::vector<char> chunk_;
};

// A failure kept to be recorded once the table is shared again (recording may raise).
struct PackFailure {
    std::uint16_t code = 0;
    std::string message;
};

// Packs the current area's table, which it holds alone: its records (without the deleted ones
// when `dropDeleted`), their memos and, after dropping records, its index (indexPackPlan) are
// written anew and switched in; the cursor then stands on the first record (`dropDeleted`) or
// where it stood. Error reporting stays off meanwhile. True on success; on failure the files
// are as they were and `failure` tells why (nothing is recorded yet), unless the switch was
// recorded and could not be carried out or undone: then the area is closed (`closed`), and the
// next open finishes the switch.
bool RepackTable(WorkArea& area, bool dropDeleted, PackFailure& failure, bool& closed);

// Forgets Peek's read-ahead (pack.cpp) when it holds records of the table with this alias.
void DropPeekCache(const std::string& alias);

}  // namespace qx::detail
