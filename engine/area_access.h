// Shared by the work-area, field and lock code: the current area, checked.
#pragma once

#include "engine/workarea.h"

namespace qx::detail {

// The current area's open table, or null after recording code 215 for the operation.
WorkArea* RequireArea(const char* operation);

// The record is in the area's list of locked records (an append lock does not count).
bool HoldsRecordLock(const WorkArea& area, std::int32_t n);

// Forgets the Peek cache when it holds records of the table with this alias.
void DropPeekCache(const std::string& alias);

// Set while the index engine rebuilds the indexes after a pack.
bool& PackReindexing();

}  // namespace qx::detail
