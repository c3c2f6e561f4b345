#include "parser/compiler.h"

#include <algorithm>

namespace qx::parser {
namespace {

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

struct FunctionForm {
    Function fn;
    std::string_view name;
    Op code;
    std::string_view args;  // argument types in order
    char result;            // '=' : the type of the first argument
};

constexpr FunctionForm kFunctions[] = {
    {Function::Abs, "ABS", Op::Abs, "N", 'N'},
    {Function::Asc, "ASC", Op::Asc, "C", 'N'},
    {Function::At, "AT", Op::At, "CC", 'N'},
    {Function::Cdow, "CDOW", Op::Cdow, "D", 'C'},
    {Function::Chr, "CHR", Op::Chr, "N", 'C'},
    {Function::Cmonth, "CMONTH", Op::Cmonth, "D", 'C'},
    {Function::Ctod, "CTOD", Op::Ctod, "C", 'D'},
    {Function::Date, "DATE", Op::Date, "", 'D'},
    {Function::Day, "DAY", Op::Day, "D", 'N'},
    {Function::Deleted, "DELETED", Op::Deleted, "", 'L'},
    {Function::Dow, "DOW", Op::Dow, "D", 'N'},
    {Function::Dtoc, "DTOC", Op::Dtoc, "D", 'C'},
    {Function::Dtos, "DTOS", Op::Dtos, "D", 'C'},
    {Function::Iif, "IIF", Op::Iif, "LCC", 'C'},
    {Function::Int, "INT", Op::Int, "N", 'N'},
    {Function::Left, "LEFT", Op::Left, "CN", 'C'},
    {Function::Len, "LEN", Op::Len, "C", 'N'},
    {Function::Lower, "LOWER", Op::Lower, "C", 'C'},
    {Function::Ltrim, "LTRIM", Op::Ltrim, "C", 'C'},
    {Function::Max, "MAX", Op::Max, "NN", 'N'},
    {Function::Max, "MAX", Op::Max, "DD", 'D'},
    {Function::Min, "MIN", Op::Min, "NN", 'N'},
    {Function::Min, "MIN", Op::Min, "DD", 'D'},
    {Function::Mod, "MOD", Op::Mod, "NN", 'N'},
    {Function::Month, "MONTH", Op::Month, "D", 'N'},
    {Function::Recno, "RECNO", Op::Recno, "", 'N'},
    {Function::Replicate, "REPLICATE", Op::Replicate, "CN", 'C'},
    {Function::Right, "RIGHT", Op::Right, "CN", 'C'},
    {Function::Round, "ROUND", Op::Round, "NN", 'N'},
    {Function::Rtrim, "RTRIM", Op::Rtrim, "C", 'C'},
    {Function::Soundex, "SOUNDEX", Op::Soundex, "C", 'C'},
    {Function::Space, "SPACE", Op::Space, "N", 'C'},
    {Function::Str, "STR", Op::Str, "N", 'C'},
    {Function::Str, "STR", Op::Str, "NN", 'C'},
    {Function::Str, "STR", Op::Str, "NNN", 'C'},
    {Function::Stuff, "STUFF", Op::Stuff, "CNNC", 'C'},
    {Function::Substr, "SUBSTR", Op::Substr, "CNN", 'C'},
    {Function::Trim, "TRIM", Op::Rtrim, "C", 'C'},
    {Function::Upper, "UPPER", Op::Upper, "C", 'C'},
    {Function::Val, "VAL", Op::Val, "C", 'N'},
    {Function::Year, "YEAR", Op::Year, "D", 'N'},
};

// How much of the text the error window shows, and how far back it reaches.
constexpr std::size_t kWindowWidth = 51;
constexpr std::size_t kWindowStartsAt = 50;

}  // namespace

Compiler::Compiler(CompiledExpr& target, std::string_view text)
    : target_(target), reader_(text, target.literals_) {}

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
    failure_ = "PARSER:Type mismatch in expression \"" + std::string(operatorName(op)) + "\"";
    return 0;
}

char Compiler::call(Function fn, std::initializer_list<char> args) {
    const std::string_view types(args.begin(), args.size());
    std::string_view name;
    for (const FunctionForm& form : kFunctions) {
        if (form.fn != fn) continue;
        name = form.name;
        if (form.args != types) continue;
        const char result = form.result == '=' ? types.front() : form.result;
        const auto argc = static_cast<std::int32_t>(args.size());
        emit(form.code, argc, result, argc);
        return result;
    }
    failure_ = "PARSER:Type mismatch in function \"" + std::string(name) + "\"";
    return 0;
}

void Compiler::finish(char type) {
    emit(Op::End, 0, 0, 1);
    resultType_ = type;
}

void Compiler::noteSyntaxError() {
    if (failure_.empty()) failure_ = "Syntax error";
}

void Compiler::noteStackOverflow() {
    failure_ = "Parser_stack_overflow";
}

std::string Compiler::errorMessage() const {
    const std::string_view text = reader_.text();
    const std::size_t pos = std::min(reader_.position(), text.size());
    std::string window = "\r\n[";
    std::size_t start = 0;
    if (pos > kWindowStartsAt) {
        start = pos - kWindowWidth;
        window += "...";
    }
    window.append(text.substr(start, kWindowWidth));
    window += text.size() > start + kWindowWidth ? "...]" : "]";
    window += "\r\n";
    return "Error in expression : " + failure_ + window + " [AssignExpr]";
}

}  // namespace qx::parser
