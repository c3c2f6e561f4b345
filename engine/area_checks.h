// What an operation on the current work area checks first: that there is one, and that it holds
// the record's lock. Shared by the work-area, field, lock and pack code and the index engine.
#pragma once

#include "engine/workarea.h"

namespace qx::detail {

// The current area's open table, or null after recording code 215 for the operation.
WorkArea* RequireArea(const char* operation);

// The record is in the area's list of locked records (an append lock does not count).
bool HoldsRecordLock(const WorkArea& area, std::int32_t n);

}  // namespace qx::detail
