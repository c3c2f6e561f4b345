// The compiler behind the grammar's actions: checks operand and argument types against the
// operator and function tables, emits postfix instructions, and counts the value-stack depth so
// that evaluation never has to grow it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "parser/program.h"
#include "parser/reader.h"

namespace qx::parser {

enum class BinaryOp : std::uint8_t {
    Or,
    And,
    Equal,
    NotEqual,
    Exact,
    Contains,
    Less,
    Greater,
    LessEqual,
    GreaterEqual,
    Plus,
    Minus,
    Times,
    Divide,
    Power,
};
enum class UnaryOp : std::uint8_t { Not, Plus, Minus };

class Compiler {
  public:
    Compiler(CompiledExpr& target, std::string_view text);

    Reader& reader() { return reader_; }

    // Each returns the type of the value it leaves, or 0 after recording a type error.
    char push(const Instr& operand);
    char pushLogical(bool value);
    char unary(UnaryOp op, char operand);
    char binary(BinaryOp op, char left, char right);
    // A function call: `fn` is one of the function opcodes (Op::Abs .. Op::Year).
    char call(Op fn, std::initializer_list<char> args);
    // The whole expression has been read.
    void finish(char type);

    void noteSyntaxError();
    void noteStackOverflow();
    // Empty while nothing failed, else the detail of the compile-error message.
    const std::string& failure() const { return failure_; }
    // The full text of error 351 for the recorded failure.
    std::string errorMessage() const;

    char resultType() const { return resultType_; }
    std::size_t stackDepth() const { return maxDepth_; }

  private:
    void emit(Op op, std::int32_t argc, char type, int pops);

    CompiledExpr& target_;
    Reader reader_;
    std::string failure_;
    char resultType_ = 0;
    std::size_t depth_ = 0;
    std::size_t maxDepth_ = 0;
};

// Runs the grammar over the compiler's text (grammar.y). True when it compiled; else the
// failure is recorded in the compiler.
bool Parse(Compiler& compiler);

}  // namespace qx::parser
