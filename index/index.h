// The index engine: multiple-index files (format.h) opened per work area.
//
// A work area opens one index file with all its tags (SetIndexTo). One tag is the controlling
// order; the table engine then moves through the records in that tag's key order, and every
// append and replace keeps all open tags in step with the table. Order 0 is natural record order:
// the tags are still maintained, but navigation ignores them.
//
// Tags are B-trees of (key, record number). Each open tag keeps a cursor (the descent path from
// the root to a leaf entry) and the key under it, so that it can find its place again after the
// tree changed under it. In shared mode the trees are guarded by the semaphore file (semaphore.h);
// when another program has written the index, the anchors are read again before the next move.
//
// Every operation acts on the current work area. Failures go through the engine's error state;
// those that must interrupt (an index that is not open where one is needed, an invalid order, a
// damaged index file on open, every semaphore failure) raise EQuorvexError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qx {

// Fills the engine's index hooks (and the parser's). Idempotent.
void InitIndexEngine();
// Back to the start values of the index engine's own settings (tests).
void ResetIndexEngine();

struct TagDef {
    std::string name;        // at most 10 characters, stored in upper case
    std::string expression;  // the key expression, at most 220 characters; type C, D or N
    std::string forCondition;
    bool descending = false;
    bool unique = false;
};

// Creates the index file (the table's production index for an empty name) and builds every tag
// into it; true when all were built. The index is left closed.
bool MakeIndex(const std::vector<TagDef>& tags, const std::string& fileName = {});
// Rebuilds every tag of the open index and restores the controlling tag.
void Reindex();
// Opens an index file with all its tags; the first becomes the controlling order and the area
// goes to its first visible record.
void SetIndexTo(const std::string& fileName = {});
// Writes what changed and closes the area's index.
void CloseIndex();
bool IndexOpen();
// The production index of the current area's table: its name with the extension MDX (.mdx
// beside a lower-case extension), as the file system spells it when the file exists.
std::string ProductionIndexName();
// The index file's full name, empty when none is open.
std::string IndexFileName();

// The progress callback of builds: called exactly `steps` times per tag; 0 steps: none.
void SetMakeIndexProgress(std::function<void()> callback, int steps);

// The number of sorted runs the last tag build wrote to its temporary file (0: sorted in memory).
std::size_t LastBuildRuns();

// The tag definitions stored in an index file, two lines per tag: "NAME,F,T,expression" (the
// descending and unique flags) and the FOR condition (empty when none). Nothing for a missing
// file.
std::vector<std::string> TagListing(const std::string& fileName);

void Set_Order_To(int order);
bool SetOrderToTag(const std::string& name);
int CurrentOrder();
std::string CurrentTagName();
int TagCount();
// Tag number n's name (1-based, in the file's order).
std::string TagName(int n);

// Searches the controlling tag; Found() tells the outcome. Not found: the area is at the end of
// file.
void Find(const std::string& key);
bool Found();
// While on, Find matches only whole keys.
void SetExactMatch(bool on);
bool ExactMatch();

// The current record's key for tag number n as text: C as is, N with the expression's length
// and decimals, D as date text.
std::string KeyText(int tag);

// Positions the controlling tag (or every tag) on the current record.
void SyncIndex(bool allTags);
void SoftSyncIndex();

}  // namespace qx
