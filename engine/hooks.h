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

namespace qx {

struct WorkArea;

// What another unit keeps in a work area (a compiled expression, an open memo file, the index
// state). The work area owns it and frees it when the area closes.
struct AreaAttachment {
    virtual ~AreaAttachment() = default;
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
    // Compacts the memo file of the current area after its table was packed.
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
