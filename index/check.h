// Verifying an open index against its table, tag by tag: every node within bounds, keys in
// order, every separator equal to the highest key below it, and exactly the entries the table's
// records call for (honouring FOR conditions and unique tags).
#pragma once

#include <string>
#include <vector>

namespace qx {

// An OEM table may hold characters of its code page that have no ANSI equivalent (box drawing,
// Greek, math signs of code page 437). This engine reads them as look-alikes and keys the
// translated text; another dBASE program keys the text as stored. Neither is wrong by the file
// format: an entry of such a record is accepted in either form, its place in the order is not
// judged (the other program may sort those characters its own way), and the entries accepted
// in the other form are counted as not judged.
struct IndexFileCheck {
    std::vector<std::string> problems;  // one line each; empty when every tag is sound
    std::vector<std::string> notes;     // per tag, the entries that could not be judged
};

// Checks the current area's open index. Leaves the area on the record it was on.
IndexFileCheck CheckIndexFile();
// What is wrong with it: CheckIndexFile's problems.
std::vector<std::string> CheckIndex();

}  // namespace qx
