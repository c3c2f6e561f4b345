// The open index of a work area as the index engine keeps it (IndexState, its tags and their
// cursors), and the operations on it that the engine's source files share.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/error.h"
#include "engine/hooks.h"
#include "engine/workarea.h"
#include "index/format.h"
#include "parser/parser.h"
#include "platform/file.h"

namespace qx::mdx {

// One node of a tag's descent path. In a branch, `entry` is the child followed (count for the
// rightmost); in the leaf, the entry under the cursor.
struct PathLevel {
    std::uint32_t block = 0;
    Node node;
    std::uint32_t entry = 0;
};

// Deeper than any tree the engine can grow over 2^31 records: a path that goes on is a cycle.
inline constexpr std::size_t kMaxDepth = 64;
// Nodes a tag keeps in memory between reads.
inline constexpr std::size_t kCachedNodes = 256;

struct Tag {
    int number = 0;  // entry in the tag table
    std::string name;
    std::uint32_t anchorBlock = 0;
    Anchor anchor;
    CompiledExpr* key = nullptr;
    CompiledExpr* forCondition = nullptr;
    char keyType = 'C';
    bool descending = false;
    bool unique = false;
    std::size_t keyLength = 0;
    std::size_t itemLength = 0;
    std::uint32_t maxEntries = 0;
    bool anchorChanged = false;
    bool bof = false;
    bool eof = false;
    std::vector<PathLevel> path;  // root to leaf; empty while the tag has no cursor
    // Nodes read before, kept until another program writes the index (the anchors are read
    // again then); a full cache starts over.
    std::unordered_map<std::uint32_t, Node> cache;
    std::array<std::uint8_t, kMaxKeyLength + 1> savedKey{};
    // The record and its old key, noted before a replace.
    std::int32_t plantedRecord = 0;
    std::array<std::uint8_t, kMaxKeyLength> plantedKey{};

    Tag() = default;
    Tag(const Tag&) = delete;
    Tag& operator=(const Tag&) = delete;
    ~Tag();

    int compare(const std::uint8_t* a, const std::uint8_t* b) const {
        const int r = CompareKeys(keyType, a, b, keyLength);
        return descending ? -r : r;
    }
    // The cursor stands on an entry (an empty tag has none to stand on).
    bool hasCursor() const { return !path.empty() && path.back().node.count() > 0; }
    const PathLevel& leaf() const { return path.back(); }
    std::int32_t cursorRecord() const {
        const PathLevel& l = leaf();
        return static_cast<std::int32_t>(l.node.pointer(l.entry, itemLength));
    }
    const std::uint8_t* cursorKey() const {
        const PathLevel& l = leaf();
        return l.node.key(l.entry, itemLength);
    }
};

struct IndexState : AreaAttachment {
    std::string fileName;
    platform::File file;
    Header header;
    bool headerChanged = false;
    bool loggedIn = false;
    std::array<std::unique_ptr<Tag>, kMaxTags + 1> slots;  // slot 1 holds the controlling tag
    int tagCount = 0;
    bool natural = false;
    bool found = false;

    ~IndexState() override;
};

// The current area's index, or null.
IndexState* CurrentIndex();
WorkArea& Area();

// "<index file> [tag: NAME]", the tag's name in messages.
std::string TagText(const IndexState& ix, const Tag& tag);

// Node access; false after recording the failure (222 for what only a damaged file gives).
bool ReadNode(IndexState& ix, Tag& tag, std::uint32_t block, Node& node);
bool WriteNode(IndexState& ix, Tag& tag, std::uint32_t block, const Node& node);
// The block where the next node goes: the end of the file, rounded up to a whole node.
bool AllocateNode(IndexState& ix, std::uint32_t& block);
bool WriteAnchor(IndexState& ix, Tag& tag);
void WriteHeader(IndexState& ix);
// Reads every tag's anchor again after another program wrote the index.
void ReadAnchorNodes(IndexState& ix);

// Keys of the current record; false (266 with the operation's name) for a character key of
// another length than the tag's.
bool BuildKey(IndexState& ix, Tag& tag, std::uint8_t* out, const char* operation);
bool ForTrue(Tag& tag);

// Cursor movement inside a tag.
enum class SeekMode { Find, Insert };
// Descends to where `key` is or would go; true when the entry under the cursor has that key.
bool Seek(IndexState& ix, Tag& tag, const std::uint8_t* key, SeekMode mode = SeekMode::Find);
// Descends to the place of the entry (key, record) in the order of (key, record number), the
// order every tag keeps: the cursor on the first entry not below it, or after the last entry of
// the rightmost leaf. True when the cursor stands on that very entry. An older file that keeps
// equal keys in another order still gets a place among its equals, just not always this one.
// `newest`: the record is above every record in the tag (an append), its place is after all
// its equals.
bool SeekEntry(IndexState& ix, Tag& tag, const std::uint8_t* key, std::int32_t record,
               bool newest = false);
// First or last entry; false when the tag is empty (BOF and EOF set).
bool GoFirst(IndexState& ix, Tag& tag);
bool GoLast(IndexState& ix, Tag& tag);
// One entry forward or back; false at the end (EOF or BOF set, the cursor stays).
bool MoveNext(IndexState& ix, Tag& tag);
bool MovePrev(IndexState& ix, Tag& tag);
// The cursor on the last key with EOF set (or nothing in an empty tag).
void GoEof(IndexState& ix, Tag& tag);
// Refresh before moving: anchors again when another program wrote; true when it did.
bool RefreshIndex(IndexState& ix);

void StoreKeys(IndexState& ix, int slots, bool plant);

// Maintenance (update.cpp).
// `newest`: the current record is the table's last, appended just now.
int AppendIndex(IndexState& ix, Tag& tag, const std::uint8_t* key, bool controlling,
                bool newest = false);
int DeleteKey(IndexState& ix, Tag& tag, const std::uint8_t* key, std::int32_t record);
void AppendNewKey();
void BeforeReplace();
void CompareKeysAfterReplace();

// Opening and closing (index.cpp), shared with the build. An index closed to be opened again
// at once (a rebuild, a pack's switch) may leave its semaphore login to the area (`keepLogin`):
// the next SetIndexTo in the area takes it over, and DropKeptLogin ends it when none follows
// or the index did not open, so that the area's place among the programs sharing the index
// never lapses meanwhile and is never left behind.
void CloseIndexOf(WorkArea& area, bool keepLogin = false);
void DropKeptLogin(WorkArea& area);
// The index file name for a work area's table: the given one with the extension MDX (in the
// table's folder when it has none), or the table's own production index.
std::string CompleteIndexName(const WorkArea& area, const std::string& name);

// Fills the index hooks through which a pack builds the index anew beside the table (build.cpp).
void InstallPackHooks();

// Runs a semaphore step in the middle of an operation: the step starts by clearing the error
// code as every operation does, and the operation's own failure must survive it.
template <typename F>
void KeepingError(F&& step) {
    const std::uint16_t code = EngineErrorCode();
    step();
    if (EngineErrorCode() == 0) engineErrors().code = code;
}

// Inside the read (or write) semaphore of the current area's index for its lifetime.
class ReadSemaphore {
public:
    ReadSemaphore();
    ~ReadSemaphore();
    ReadSemaphore(const ReadSemaphore&) = delete;
    ReadSemaphore& operator=(const ReadSemaphore&) = delete;
};

// Positions a tag on the entry (key, record); false when there is none.
bool Locate(IndexState& ix, Tag& tag, const std::uint8_t* key, std::int32_t record,
            bool newest = false);
// A key as readable text for messages: C keys without trailing blanks, others as their value.
std::string KeyDisplay(const Tag& tag, const std::uint8_t* key);

}  // namespace qx::mdx
