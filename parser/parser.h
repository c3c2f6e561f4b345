// The expression language: index keys, FOR conditions and filters.
//
// An expression is compiled once (AssignExpr) into postfix instructions and evaluated per record
// (Evaluate) against the current record of a work area. Evaluation allocates nothing once the
// value stack has grown to the expression's depth: character values live in a working pool whose
// size is fixed at compile time.
//
// Failures go through the engine's error state: 351 for compile errors (syntax, type, parse stack
// overflow), 354 working pool overflow, 358 division by zero (the quotient becomes 1.0E+250 and
// evaluation goes on).
#pragma once

#include <cstdint>
#include <string>

#include "engine/hooks.h"

namespace qx {

// A compiled expression. The work-area layer keeps one as its filter; it is an AreaAttachment so
// that the area frees it when it closes.
struct CompiledExpr;

// Fills the engine's parser hooks (filters in work areas). Idempotent.
void InitParser();

// Compiles `text`; null (with the engine error set) when it does not compile.
CompiledExpr* AssignExpr(const std::string& text);
// Frees a compiled expression and clears the reference; one not made by AssignExpr is left alone.
void FreeExpr(CompiledExpr*& expr);
// Evaluates against the current record; the result stays valid until the next evaluation of the
// same expression or its freeing. C and M: a NUL-terminated string (at most 255 characters for
// M); N and D: a double (D as a Julian day number); L: a 32-bit integer. Null for null.
const void* Evaluate(CompiledExpr* expr);

char ExprType(const CompiledExpr& expr);          // 'C', 'N', 'L', 'D' or 'M'
std::uint16_t ExprLength(const CompiledExpr& expr);
std::uint8_t ExprDecimals(const CompiledExpr& expr);
const std::string& ExprText(const CompiledExpr& expr);

// The index engine's current key: set before building or comparing keys.
void SetCurrentKey(CompiledExpr* expr);
const void* EvaluateCurrentKey();

// 0 when `text` is a logical expression that compiles; 359 for an empty text, 362 for another
// result type, else the compile error's number. Leaves no error behind.
std::uint16_t FilterCheck(const std::string& text);

// The working pool size of expressions whose result type is M (256 at start).
void SetMemoSizeLimit(std::uint16_t limit);
std::uint16_t MemoSizeLimit();

}  // namespace qx
