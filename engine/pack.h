// Whole-table operations of a work area: packing, scanning for a field value, and reading or
// writing one field of any record straight in the file. All act on the current work area.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qx {

// Removes the deleted records (and their memos) for good. The packed table, memo file and
// index are written as new files beside the old ones and switched in through a journal, so that
// a pack that is killed, or stopped by a full disk, leaves the files as they were before or as
// they are after, never a mix (pack_internal.h); the next USE finishes an interrupted one.
bool Pack();
// `fields` holds one or more field names separated by ';', each with its value in `values`.
bool Locate(const std::string& fields, const std::vector<std::string>& values, bool noCase,
            bool exact);
bool Continue();
// The raw bytes of a field (0: the deletion flag) of a record, as stored (no translation).
std::string Peek(int field, std::int32_t record);
void Poke(const std::string& text, int field, std::int32_t record);
// Reopens the current table's file exclusive or in the default mode; 0 or a system error code.
std::uint32_t ReopenTable(bool exclusive);
// True while the index engine rebuilds the indexes of a table just packed.
bool PackReindexing();

}  // namespace qx
