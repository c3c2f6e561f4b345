// Runs the postfix code of a compiled expression against the current record.
#pragma once

#include <string>
#include <string_view>

#include "parser/program.h"

namespace qx::parser {

// Dates are Julian day numbers; this one stands for the blank date.
inline constexpr double kBlankDate = 1.0E+100;
// The quotient that a division by zero yields.
inline constexpr double kDivideByZeroQuotient = 1.0E+250;

// CTOD: date text in the current format to a Julian day number (the blank date when invalid).
double JulianFromDateText(std::string_view text);
// DTOC: a Julian day number as date text in the current format (blanks for the blank date).
std::string DateTextFromJulian(double julian);

// The result pointer of `expr` after running it (see Evaluate in parser.h).
const void* Run(CompiledExpr& expr);

}  // namespace qx::parser
