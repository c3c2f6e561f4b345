/*
 * Turns the grammar's actions into typed postfix code. Each action checks its operand types
 * against a table, appends an instruction to the target expression and returns a one-letter result
 * type, which serves as an operand type for the enclosing construct. A failed check appends
 * nothing, records a message and returns 0; errorMessage later combines that message with an
 * excerpt of the text. Alongside, a counter follows the depth the value stack will have at run
 * time, and its peak is the number of cells a run needs.
 */
#include "parser/compiler.h"

#include <algorithm>

namespace qx::parser {
namespace {

// Both operand letters have to match exactly, so order matters: N + D and D + N need a row each,
// and D - N has a row while N - D has none.
struct OperatorRow {
    BinaryOp op;
    char left;
    char right;
    char result;
    Op code;
};

// Every legal operand combination; anything else is a type error.
constexpr OperatorRow kOperators[] = {
    {BinaryOp::Plus, 'N', 'N', 'N', Op::AddNN},
    {BinaryOp::Plus, 'N', 'D', 'D', Op::AddND},
    {BinaryOp::Plus, 'D', 'N', 'D', Op::AddDN},
    {BinaryOp::Plus, 'C', 'C', 'C', Op::AddCC},
    {BinaryOp::Minus, 'N', 'N', 'N', Op::SubNN},
    {BinaryOp::Minus, 'D', 'N', 'D', Op::SubDN},
    {BinaryOp::Minus, 'D', 'D', 'N', Op::SubDD},
    {BinaryOp::Minus, 'C', 'C', 'C', Op::SubCC},
    {BinaryOp::Times, 'N', 'N', 'N', Op::Mul},
    {BinaryOp::Divide, 'N', 'N', 'N', Op::Div},
    {BinaryOp::Power, 'N', 'N', 'N', Op::Pow},
    {BinaryOp::Equal, 'N', 'N', 'L', Op::EqN},
    {BinaryOp::Equal, 'D', 'D', 'L', Op::EqN},
    {BinaryOp::Equal, 'C', 'C', 'L', Op::EqC},
    {BinaryOp::Equal, 'L', 'L', 'L', Op::EqL},
    {BinaryOp::Exact, 'C', 'C', 'L', Op::ExactC},
    {BinaryOp::Contains, 'C', 'C', 'L', Op::Contains},
    {BinaryOp::Less, 'N', 'N', 'L', Op::LtN},
    {BinaryOp::Less, 'D', 'D', 'L', Op::LtN},
    {BinaryOp::Less, 'C', 'C', 'L', Op::LtC},
    {BinaryOp::Greater, 'N', 'N', 'L', Op::GtN},
    {BinaryOp::Greater, 'D', 'D', 'L', Op::GtN},
    {BinaryOp::Greater, 'C', 'C', 'L', Op::GtC},
    {BinaryOp::LessEqual, 'N', 'N', 'L', Op::LeN},
    {BinaryOp::LessEqual, 'D', 'D', 'L', Op::LeN},
    {BinaryOp::LessEqual, 'C', 'C', 'L', Op::LeC},
    {BinaryOp::GreaterEqual, 'N', 'N', 'L', Op::GeN},
    {BinaryOp::GreaterEqual, 'D', 'D', 'L', Op::GeN},
    {BinaryOp::GreaterEqual, 'C', 'C', 'L', Op::GeC},
    {BinaryOp::NotEqual, 'N', 'N', 'L', Op::NeN},
    {BinaryOp::NotEqual, 'D', 'D', 'L', Op::NeN},
    {BinaryOp::NotEqual, 'C', 'C', 'L', Op::NeC},
    {BinaryOp::NotEqual, 'L', 'L', 'L', Op::NeL},
    {BinaryOp::And, 'L', 'L', 'L', Op::And},
    {BinaryOp::Or, 'L', 'L', 'L', Op::Or},
};

std::string_view operatorName(BinaryOp op) {
    switch (op) {
        case BinaryOp::Or:
            return ".OR.";
        case BinaryOp::And:
            return ".AND.";
        case BinaryOp::Equal:
            return "=";
        case BinaryOp::NotEqual:
            return "<>";
        case BinaryOp::Exact:
            return "==";
        case BinaryOp::Contains:
            return "$";
        case BinaryOp::Less:
            return "<";
        case BinaryOp::Greater:
            return ">";
        case BinaryOp::LessEqual:
            return "<=";
        case BinaryOp::GreaterEqual:
            return ">=";
        case BinaryOp::Plus:
            return "+";
        case BinaryOp::Minus:
            return "-";
        case BinaryOp::Times:
            return "*";
        case BinaryOp::Divide:
            return "/";
        case BinaryOp::Power:
            return "** or ^";
    }
    return "?";
}

// One row describes one argument form; a function may have several rows under the same opcode, as
// STR has for one, two and three numbers. IIF lists only character branches, so numeric branches
// are a type error.
struct FunctionForm {
    Op fn;
    std::string_view name;
    std::string_view args;  // argument types in order
    char result;            // '=' : the type of the first argument
};

constexpr FunctionForm kFunctions[] = {
    {Op::Abs, "ABS", "N", 'N'},
    {Op::Asc, "ASC", "C", 'N'},
    {Op::At, "AT", "CC", 'N'},
    {Op::Cdow, "CDOW", "D", 'C'},
    {Op::Chr, "CHR", "N", 'C'},
    {Op::Cmonth, "CMONTH", "D", 'C'},
    {Op::Ctod, "CTOD", "C", 'D'},
    {Op::Date, "DATE", "", 'D'},
    {Op::Day, "DAY", "D", 'N'},
    {Op::Deleted, "DELETED", "", 'L'},
    {Op::Dow, "DOW", "D", 'N'},
    {Op::Dtoc, "DTOC", "D", 'C'},
    {Op::Dtos, "DTOS", "D", 'C'},
    {Op::Iif, "IIF", "LCC", 'C'},
    {Op::Int, "INT", "N", 'N'},
    {Op::Left, "LEFT", "CN", 'C'},
    {Op::Len, "LEN", "C", 'N'},
    {Op::Lower, "LOWER", "C", 'C'},
    {Op::Ltrim, "LTRIM", "C", 'C'},
    {Op::Max, "MAX", "NN", 'N'},
    {Op::Max, "MAX", "DD", 'D'},
    {Op::Min, "MIN", "NN", 'N'},
    {Op::Min, "MIN", "DD", 'D'},
    {Op::Mod, "MOD", "NN", 'N'},
    {Op::Month, "MONTH", "D", 'N'},
    {Op::Recno, "RECNO", "", 'N'},
    {Op::Replicate, "REPLICATE", "CN", 'C'},
    {Op::Right, "RIGHT", "CN", 'C'},
    {Op::Round, "ROUND", "NN", 'N'},
    {Op::Rtrim, "RTRIM", "C", 'C'},
    {Op::Soundex, "SOUNDEX", "C", 'C'},
    {Op::Space, "SPACE", "N", 'C'},
    {Op::Str, "STR", "N", 'C'},
    {Op::Str, "STR", "NN", 'C'},
    {Op::Str, "STR", "NNN", 'C'},
    {Op::Stuff, "STUFF", "CNNC", 'C'},
    {Op::Substr, "SUBSTR", "CNN", 'C'},
    {Op::Trim, "TRIM", "C", 'C'},
    {Op::Upper, "UPPER", "C", 'C'},
    {Op::Val, "VAL", "C", 'N'},
    {Op::Year, "YEAR", "D", 'N'},
};

// How much of the text the error window shows, and how far back it reaches.
constexpr std::size_t kWindowWidth = 51;
constexpr std::size_t kWindowStartsAt = 50;

}  // namespace

// The target is held by reference and filled in place, so it has to outlive the compiler. The
// reader gets the target's literal buffer, the one PushC instructions index at run time.
Compiler::Compiler(CompiledExpr& target, std::string_view text)
    : target_(target), reader_(text, target.literals_) {}

// Models an instruction that takes `pops` values and leaves one. A binary operator at depth 2
// gives 2 + 1 - 2 = 1; DATE() pops nothing and raises the depth, which is why the peak is updated
// here too.
void Compiler::emit(Op op, std::int32_t argc, char type, int pops) {
    Instr instr;
    instr.op = op;
    instr.argc = argc;
    instr.type = type;
    target_.code_.push_back(instr);
    depth_ = depth_ + 1 - static_cast<std::size_t>(pops);
    maxDepth_ = std::max(maxDepth_, depth_);
}

char Compiler::push(const Instr& operand) {
    target_.code_.push_back(operand);
    maxDepth_ = std::max(maxDepth_, ++depth_);
    return operand.type;
}

char Compiler::pushLogical(bool value) {
    Instr instr;
    instr.op = Op::PushL;
    instr.type = 'L';
    instr.logical = value ? 1 : 0;
    return push(instr);
}

char Compiler::unary(UnaryOp op, char operand) {
    switch (op) {
        case UnaryOp::Not:
            if (operand == 'L') {
                emit(Op::Not, 1, 'L', 1);
                return 'L';
            }
            failure_ = "PARSER:Type mismatch in expression \".NOT.\"";
            return 0;
        case UnaryOp::Plus:
            if (operand == 'N') return 'N';  // the operand itself: nothing to do
            failure_ = "PARSER:Type mismatch in expression \"Unary +\"";
            return 0;
        case UnaryOp::Minus:
            if (operand == 'N') {
                emit(Op::Negate, 1, 'N', 1);
                return 'N';
            }
            failure_ = "PARSER:Type mismatch in expression \"Unary -\"";
            return 0;
    }
    return 0;
}

char Compiler::binary(BinaryOp op, char left, char right) {
    for (const OperatorRow& row : kOperators) {
        if (row.op == op && row.left == left && row.right == right) {
            emit(row.code, 2, row.result, 2);
            return row.result;
        }
    }
    // No row matched, so nothing was emitted and the depth is unchanged. An operand type of 0
    // matches no row either and ends here.
    failure_ = "PARSER:Type mismatch in expression \"" + std::string(operatorName(op)) + "\"";
    return 0;
}

char Compiler::call(Op fn, std::initializer_list<char> args) {
    const std::string_view types(args.begin(), args.size());
    std::string_view name;
    for (const FunctionForm& form : kFunctions) {
        if (form.fn != fn) continue;
        // Kept even when this form does not fit, so that the error can name the function. STR(5,
        // 3) has the types NN: it passes over the N form, takes the NN form and emits argc 2,
        // which tells the evaluator that a width was given.
        name = form.name;
        if (form.args != types) continue;
        const char result = form.result == '=' ? types.front() : form.result;
        const auto argc = static_cast<std::int32_t>(args.size());
        emit(form.fn, argc, result, argc);
        return result;
    }
    failure_ = "PARSER:Type mismatch in function \"" + std::string(name) + "\"";
    return 0;
}

void Compiler::finish(char type) {
    // End counts one value out and one back, so the depth stays as it was. The evaluator stops on
    // it without touching the stack, which leaves the result in the bottom cell.
    emit(Op::End, 0, 0, 1);
    resultType_ = type;
}

void Compiler::noteSyntaxError() {
    // A type error recorded by an action says more than the general message, so it is kept.
    if (failure_.empty()) failure_ = "Syntax error";
}

void Compiler::noteStackOverflow() {
    failure_ = "Parser_stack_overflow";
}

std::string Compiler::errorMessage() const {
    const std::string_view text = reader_.text();
    // Held to the text length because substr throws when its start lies beyond the end.
    const std::size_t pos = std::min(reader_.position(), text.size());
    std::string window = "\r\n[";
    std::size_t start = 0;
    if (pos > kWindowStartsAt) {
        // The excerpt ends at the error position: at 60 it covers characters 9 to 59, with dots in
        // front and, if the text is longer than 60, dots behind.
        start = pos - kWindowWidth;
        window += "...";
    }
    window.append(text.substr(start, kWindowWidth));
    window += text.size() > start + kWindowWidth ? "...]" : "]";
    window += "\r\n";
    return "Error in expression : " + failure_ + window + " [AssignExpr]";
}

}  // namespace qx::parser
