// The hook tables through which the index engine, the expression parser and the memo unit attach
// to the work-area layer. Each unit fills its table in one explicit initialisation call; while a
// table is empty the work-area layer works without it (natural record order, no filters, no memo
// files).
//
// Every hook acts on the current work area.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qx {

struct WorkArea;

// What another unit keeps in a work area (a compiled expression, an open memo file, the index
// state). The work area owns it and frees it when the area closes.
struct AreaAttachment {
    virtual ~AreaAttachment() = default;
};

// An index that a pack builds anew beside the packed table (pack.cpp).
struct IndexRebuild {
    std::string file;               // the index file, as the file system spells it
    std::vector<std::string> tags;  // its tags, two lines each as TagListing gives them
    std::string controlling;        // the controlling tag when it is open (empty: natural order)
    bool open = false;              // the work area has it open
    bool production = false;        // it is the table's production index
};

struct IndexHooks {
    bool (*indexActive)() = nullptr;
    void (*setReadSemaphore)(bool on) = nullptr;
    void (*setLockSemaphore)(bool on) = nullptr;
    std::int32_t (*indexFirst)() = nullptr;
    std::int32_t (*indexLast)() = nullptr;
    std::int32_t (*indexNext)() = nullptr;
    std::int32_t (*indexPrev)() = nullptr;
    bool (*indexEof)() = nullptr;
    bool (*indexBof)() = nullptr;
    void (*indexSetEof)() = nullptr;
    void (*indexSetBof)() = nullptr;
    void (*indexReposition)() = nullptr;
    void (*indexSync)() = nullptr;
    void (*indexBeforeReplace)() = nullptr;
    void (*indexAfterReplace)() = nullptr;
    void (*indexAfterAppend)() = nullptr;
    void (*indexCloseAll)() = nullptr;
    void (*indexReindexAll)() = nullptr;
    // Pack: the index of the current area to build anew for the packed table: the open one, or,
    // when none is open, the production index the table's header names. False: none.
    bool (*indexPackPlan)(IndexRebuild& plan) = nullptr;
    // Pack: builds the plan's tags into `file` (created or emptied, then synced and closed) over
    // the records the current area's table file holds; the area's open index is left alone.
    // False with the error recorded.
    bool (*indexBuildFile)(const IndexRebuild& plan, const std::string& file) = nullptr;
    // Pack: closes the current area's index before the switch, the area keeping its place among
    // the programs that share the index (its semaphore login) for indexReopen; indexCloseAll
    // ends that place as well, and so does an indexReopen that cannot open the index.
    void (*indexSetAside)() = nullptr;
    // Pack: opens the plan's index again in the current area, with its controlling tag.
    void (*indexReopen)(const IndexRebuild& plan) = nullptr;
};

struct ParserHooks {
    // Compiles a filter expression; null (with the engine error set) when it does not compile.
    std::unique_ptr<AreaAttachment> (*compile)(const std::string& text) = nullptr;
    // Evaluates a compiled logical expression against the current record.
    bool (*evaluate)(AreaAttachment& expression) = nullptr;
};

struct MemoHooks {
    // Creates the memo file of a new table.
    void (*create)(const std::string& tableFileName) = nullptr;
    // Opens the memo file of the table in the current area; null (with the engine error set) on
    // failure.
    std::unique_ptr<AreaAttachment> (*open)(WorkArea& area) = nullptr;
    // Closes the memo file of the current area.
    void (*close)() = nullptr;
    // Compacts the memo file of the current area (PackMemofile; Pack copies the memos itself).
    void (*pack)() = nullptr;
    // Around the write of the current area's current record over what the file holds (Replace):
    // before it, the memo pointers the record holds on disk are noted; after it (`written`: the
    // write succeeded) the memo groups the record no longer points at are given back to the memo
    // file's free space. Neither changes the engine error.
    void (*beforeRecordWrite)(WorkArea& area) = nullptr;
    void (*afterRecordWrite)(WorkArea& area, bool written) = nullptr;
};

struct EngineHooks {
    IndexHooks index;
    ParserHooks parser;
    MemoHooks memo;
};

EngineHooks& engineHooks();

}  // namespace qx
