// Whole numbers in text the user typed or a table holds.
#pragma once

#include <QString>

namespace qx::app {

// The leading decimal integer of a text after leading blanks (an optional sign included); 0
// when there is none.
long long TextInt(const QString& text);

}  // namespace qx::app
