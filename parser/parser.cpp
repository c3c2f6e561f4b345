// The public face of the expression language: compiling, freeing and evaluating expressions,
// the filter check, and the hooks through which work areas use filters.
#include "parser/parser.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "engine/error.h"
#include "parser/compiler.h"
#include "parser/evaluator.h"

namespace qx {
namespace {

constexpr std::uint16_t kInitialMemoSizeLimit = 256;
constexpr std::uint16_t kFirstParserError = 350;
constexpr std::uint16_t kLastParserError = 363;
constexpr std::uint16_t kEmptyFilter = 359;
constexpr std::uint16_t kFilterNotLogical = 362;

// Callers read and write the one value through the returned reference. An M expression takes the
// limit when it is compiled; changing it later does not resize pools already made.
std::uint16_t& memoSizeLimit() {
    static std::uint16_t limit = kInitialMemoSizeLimit;
    return limit;
}

CompiledExpr*& currentKey() {
    static CompiledExpr* key = nullptr;
    return key;
}

// Head of the ring of live compiled expressions (null while there is none).
CompiledExpr*& ringHead() {
    static CompiledExpr* head = nullptr;
    return head;
}

// Compares addresses only and never reads through `expr`, so it can be asked about a pointer that
// is not in the ring.
bool inRing(const CompiledExpr* expr) {
    const CompiledExpr* head = ringHead();
    if (!head || !expr) return false;
    const CompiledExpr* e = head;
    do {
        if (e == expr) return true;
        e = e->next_;
    } while (e != head);
    return false;
}

std::unique_ptr<AreaAttachment> compileFilter(const std::string& text) {
    return std::unique_ptr<AreaAttachment>(AssignExpr(text));
}

bool evaluateFilter(AreaAttachment& attachment) {
    auto* expr = dynamic_cast<CompiledExpr*>(&attachment);
    // Only a logical expression selects records; anything else hides none.
    if (!expr || expr->type_ != 'L') return true;
    return *static_cast<const std::int32_t*>(Evaluate(expr)) != 0;
}

}  // namespace

// Links the new expression in just before the head, which is the end of the ring: with A and B
// present, C goes between B and A. A lone expression points to itself both ways, so links within
// the ring are not null.
CompiledExpr::CompiledExpr() {
    CompiledExpr*& head = ringHead();
    if (!head) {
        head = prev_ = next_ = this;
        return;
    }
    next_ = head;
    prev_ = head->prev_;
    prev_->next_ = this;
    head->prev_ = this;
}

// Unlinks the expression however it is destroyed, also when an area frees it through its base
// class. The current key is cleared too, so EvaluateCurrentKey then returns null instead of
// following a dangling pointer.
CompiledExpr::~CompiledExpr() {
    CompiledExpr*& head = ringHead();
    if (next_ == this) {
        head = nullptr;
    } else {
        prev_->next_ = next_;
        next_->prev_ = prev_;
        if (head == this) head = next_;
    }
    if (currentKey() == this) currentKey() = nullptr;
}

void InitParser() {
    engineHooks().parser.compile = &compileFilter;
    engineHooks().parser.evaluate = &evaluateFilter;
}

CompiledExpr* AssignExpr(const std::string& text) {
    EngineErrorState& errors = engineErrors();
    // Only a leftover error from 350 to 363 is cleared; any other engine error stays set.
    if (errors.code >= kFirstParserError && errors.code <= kLastParserError) errors.code = 0;

    auto expr = std::make_unique<CompiledExpr>();
    parser::Compiler compiler(*expr, text);
    if (!parser::Parse(compiler)) {
        // The compiler was built over `*expr`, so its message is copied out before the expression
        // is destroyed.
        const std::string message = compiler.errorMessage();
        expr.reset();
        SetEngineError(351, message);
        return nullptr;
    }
    const parser::Reader& reader = compiler.reader();
    expr->text_ = text;
    const char type = compiler.resultType();
    const std::uint32_t pool = type == 'M' ? memoSizeLimit() : reader.poolBytes();
    expr->poolSize_ = static_cast<std::uint16_t>(
        std::min<std::uint32_t>(pool, std::numeric_limits<std::uint16_t>::max()));
    // At least one byte and one cell exist even when the computed size is 0, as for an M
    // expression compiled within FilterCheck.
    expr->pool_.assign(std::max<std::size_t>(expr->poolSize_, 1), '\0');
    expr->stack_.assign(std::max<std::size_t>(compiler.stackDepth(), 1), parser::Cell{});
    expr->type_ = type;
    expr->decimals_ = 0;
    switch (type) {
        // A 10-character field alone counts 11 pool bytes and length 10, and 11 == 10 + 1 gives
        // 10. Joined with the literal 'ab' the pool is 14, the test fails and the length stays 0.
        case 'C':
            // Known only when the value is one character field, maybe inside functions that
            // need no pool of their own; else the first evaluation tells.
            expr->length_ =
                expr->poolSize_ == reader.resultLength() + 1u ? reader.resultLength() : 0;
            break;
        case 'D':
            expr->length_ = 8;
            break;
        case 'L':
            expr->length_ = 1;
            break;
        case 'M':
            expr->length_ = expr->poolSize_;
            break;
        // Decimals above 18, such as the unset mark 19, become 2. A numeric field 8 wide with 2
        // decimals keeps 8, since 8 >= 4; a plain number has length 0 and 2 decimals, so it gets 2
        // + 11 = 13.
        default: {
            const std::uint8_t decimals =
                reader.decimals() <= 18 ? reader.decimals() : std::uint8_t{2};
            expr->decimals_ = decimals;
            expr->length_ = reader.resultLength() >= decimals + 2u
                                ? reader.resultLength()
                                : static_cast<std::uint16_t>(decimals + 11u);
            break;
        }
    }
    return expr.release();
}

void FreeExpr(CompiledExpr*& expr) {
    if (!inRing(expr)) return;
    delete expr;
    expr = nullptr;
}

const void* Evaluate(CompiledExpr* expr) {
    if (!expr) return nullptr;
    return parser::Run(*expr);
}

char ExprType(const CompiledExpr& expr) {
    return expr.type_;
}
std::uint16_t ExprLength(const CompiledExpr& expr) {
    return expr.length_;
}
std::uint8_t ExprDecimals(const CompiledExpr& expr) {
    return expr.decimals_;
}
const std::string& ExprText(const CompiledExpr& expr) {
    return expr.text_;
}

void SetCurrentKey(CompiledExpr* expr) {
    currentKey() = expr;
}
const void* EvaluateCurrentKey() {
    return Evaluate(currentKey());
}

std::uint16_t FilterCheck(const std::string& text) {
    // Quiet and without memo room for the duration, whatever happens inside.
    struct Restore {
        bool reporting = SetErrorReporting(false);
        std::uint16_t limit = std::exchange(memoSizeLimit(), std::uint16_t{0});
        // Runs after the return value has been formed, so FilterCheck can still return
        // EngineErrorCode() before the error is cleared here.
        ~Restore() {
            memoSizeLimit() = limit;
            SetErrorReporting(reporting);
            ClearEngineError();
        }
    } restore;

    std::string_view trimmed = text;
    // Without the cast, bytes from 128 up would be negative where char is signed, and would be
    // trimmed as blanks.
    while (!trimmed.empty() && static_cast<unsigned char>(trimmed.back()) <= ' ')
        trimmed.remove_suffix(1);
    if (trimmed.empty()) return kEmptyFilter;
    CompiledExpr* expr = AssignExpr(std::string(trimmed));
    if (!expr) return EngineErrorCode();
    const std::uint16_t code = expr->type_ == 'L' ? 0 : kFilterNotLogical;
    FreeExpr(expr);
    return code;
}

void SetMemoSizeLimit(std::uint16_t limit) {
    memoSizeLimit() = limit;
}
std::uint16_t MemoSizeLimit() {
    return memoSizeLimit();
}

}  // namespace qx
