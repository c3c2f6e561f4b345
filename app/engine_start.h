// Starting the table engine for the program: its units, then the date settings the tables are
// read and written with, taken once from the user's locale.
#pragma once

#include <QLocale>

namespace qx::app {

void StartEngine(const QLocale& locale = QLocale());

}  // namespace qx::app
