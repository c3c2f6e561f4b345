// The compiled form of an expression: postfix instructions, the literals they push, the value
// stack and the working pool that evaluation runs in.
//
// Evaluation works only inside memory sized at compile time: the value stack is as deep as the
// deepest point of the instruction list (counted while compiling), and character values live in
// the working pool, used as a stack (a pop sets the free mark back to the popped value's start).
// So the result pointer handed out for an expression never moves, and evaluating allocates
// nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/hooks.h"

namespace qx::parser {

// One opcode per operator and type combination, and one per function of the language by its full
// name: the grammar names the functions by these, the compiler's table of argument types is keyed
// by them.
enum class Op : std::int32_t {
    End = -1,
    PushC,
    PushN,
    PushL,
    FetchC,
    FetchN,
    FetchL,
    FetchD,
    FetchM,
    // Operators.
    AddNN,
    AddND,
    AddDN,
    AddCC,
    SubNN,
    SubDN,
    SubDD,
    SubCC,
    Mul,
    Div,
    Pow,
    EqN,
    EqC,
    EqL,
    ExactC,
    Contains,
    NeN,
    NeC,
    NeL,
    LtN,
    GtN,
    LeN,
    GeN,
    LtC,
    GtC,
    LeC,
    GeC,
    And,
    Or,
    Not,
    Negate,
    // Functions.
    Abs,
    Asc,
    At,
    Cdow,
    Chr,
    Cmonth,
    Ctod,
    Date,
    Day,
    Deleted,
    Dow,
    Dtoc,
    Dtos,
    Iif,
    Int,
    Left,
    Len,
    Lower,
    Ltrim,
    Max,
    Min,
    Mod,
    Month,
    Recno,
    Replicate,
    Right,
    Round,
    Rtrim,
    Soundex,
    Space,
    Str,
    Stuff,
    Substr,
    Trim,  // RTRIM under the name that errors show
    Upper,
    Val,
    Year,
};

// One postfix instruction. Pushes carry their operand: a number, a logical, a literal (offset
// and length in the literal store) or a field (0-based field index and its work area, 0 for the
// area current at evaluation time).
struct Instr {
    Op op = Op::End;
    std::int32_t argc = 0;
    char type = 0;
    double number = 0;
    std::int32_t logical = 0;
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
    std::int32_t field = 0;
    std::int32_t area = 0;
};

// A value-stack cell: a double (N, D), a logical, or a character value's place in the pool.
struct Cell {
    double number = 0;
    std::int32_t logical = 0;
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
};

// The semantic value of a grammar symbol: the type of an expression, or for a token the push
// instruction the reader prepared.
struct Value {
    char type = 0;
    Instr instr;
};

// The longest character value any operator or function produces or looks at.
inline constexpr std::size_t kMaxCharValue = 255;

}  // namespace qx::parser

namespace qx {

struct CompiledExpr : AreaAttachment {
    CompiledExpr();
    ~CompiledExpr() override;
    CompiledExpr(const CompiledExpr&) = delete;
    CompiledExpr& operator=(const CompiledExpr&) = delete;

    std::string text_;
    char type_ = 0;
    std::uint16_t length_ = 0;
    std::uint8_t decimals_ = 0;
    std::string literals_;  // every literal, each followed by a NUL
    std::vector<parser::Instr> code_;
    std::vector<parser::Cell> stack_;
    std::vector<char> pool_;
    std::uint16_t poolSize_ = 0;

    // The ring of live compiled expressions, so that FreeExpr can tell ours from others.
    CompiledExpr* prev_ = nullptr;
    CompiledExpr* next_ = nullptr;
};

}  // namespace qx
