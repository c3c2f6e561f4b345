// Verifying an open index against its table, tag by tag: every node within bounds, keys in
// order, every separator equal to the highest key below it, and exactly the entries the table's
// records call for (honouring FOR conditions and unique tags).
#pragma once

#include <string>
#include <vector>

namespace qx {

// What is wrong with the current area's open index; empty when every tag is sound. Leaves the
// area on the record it was on.
std::vector<std::string> CheckIndex();

}  // namespace qx
