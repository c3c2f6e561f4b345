/*
 * Splits expression text into grammar tokens, one per call of next, and prepares the push
 * instruction that a literal or field carries. After skipping blanks, next goes by the first
 * character: quotes, digits and name characters have their own routines, the rest is matched as
 * operators. They share one read position that only moves forward. Along the way literals, fields
 * and keywords add to the pool byte total and overwrite the result length and decimals, so
 * AssignExpr must read these after parsing has finished.
 */
#include "parser/reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "engine/workarea.h"
#include "grammar.h"

namespace qx::parser {
namespace {

// Words are stored in upper case because readName folds the text before the lookup; an entry in
// lower case would not match.
struct Keyword {
    std::string_view word;
    int token;
    std::uint16_t poolBytes;  // room in the working pool for the function's own result
};

// Every accepted spelling, abbreviations included; nothing else abbreviates.
constexpr Keyword kKeywords[] = {
    {"ABS", TK_ABS, 0},
    {"ASC", TK_ASC, 0},
    {"AT", TK_AT, 0},
    {"CDOW", TK_CDOW, 15},
    {"CHR", TK_CHR, 2},
    {"CMON", TK_CMONTH, 15},
    {"CMONT", TK_CMONTH, 15},
    {"CMONTH", TK_CMONTH, 15},
    {"CTOD", TK_CTOD, 0},
    {"DATE", TK_DATE, 0},
    {"DAY", TK_DAY, 0},
    {"DELE", TK_DELETED, 0},
    {"DELET", TK_DELETED, 0},
    {"DELETE", TK_DELETED, 0},
    {"DELETED", TK_DELETED, 0},
    {"DOW", TK_DOW, 0},
    {"DTOC", TK_DTOC, 11},
    {"DTOS", TK_DTOS, 9},
    {"IIF", TK_IIF, 256},
    {"INT", TK_INT, 0},
    {"LEFT", TK_LEFT, 0},
    {"LEN", TK_LEN, 0},
    {"LOWE", TK_LOWER, 0},
    {"LOWER", TK_LOWER, 0},
    {"LTRI", TK_LTRIM, 0},
    {"LTRIM", TK_LTRIM, 0},
    {"MAX", TK_MAX, 0},
    {"MIN", TK_MIN, 0},
    {"MOD", TK_MOD, 0},
    {"MONT", TK_MONTH, 0},
    {"MONTH", TK_MONTH, 0},
    {"RECN", TK_RECNO, 0},
    {"RECNO", TK_RECNO, 0},
    {"REPL", TK_REPLICATE, 256},
    {"REPLI", TK_REPLICATE, 256},
    {"REPLIC", TK_REPLICATE, 256},
    {"REPLICA", TK_REPLICATE, 256},
    {"REPLICAT", TK_REPLICATE, 256},
    {"REPLICATE", TK_REPLICATE, 256},
    {"RIGH", TK_RIGHT, 0},
    {"RIGHT", TK_RIGHT, 0},
    {"ROUN", TK_ROUND, 0},
    {"ROUND", TK_ROUND, 0},
    {"RTRI", TK_RTRIM, 0},
    {"RTRIM", TK_RTRIM, 0},
    {"SOUN", TK_SOUNDEX, 15},
    {"SOUND", TK_SOUNDEX, 15},
    {"SOUNDE", TK_SOUNDEX, 15},
    {"SOUNDEX", TK_SOUNDEX, 15},
    {"SPAC", TK_SPACE, 256},
    {"SPACE", TK_SPACE, 256},
    {"STR", TK_STR, 256},
    {"STUF", TK_STUFF, 0},
    {"STUFF", TK_STUFF, 0},
    {"SUBS", TK_SUBSTR, 0},
    {"SUBST", TK_SUBSTR, 0},
    {"SUBSTR", TK_SUBSTR, 0},
    {"TRIM", TK_TRIM, 0},
    {"UPPE", TK_UPPER, 0},
    {"UPPER", TK_UPPER, 0},
    {"VAL", TK_VAL, 0},
    {"YEAR", TK_YEAR, 0},
    {".F.", TK_FALSE, 0},
    {".T.", TK_TRUE, 0},
    {".NOT.", TK_NOT, 0},
    {".OR.", TK_OR, 0},
    {".AND.", TK_AND, 0},
};

// These character tests cover ASCII only and ignore the locale, so a byte above 127 cannot be part
// of a name.
bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The set of stop bytes is given with its length 2, since its leading NUL would otherwise end it.
// When neither byte occurs, find_first_of returns npos and the minimum turns that into the full
// size.
std::string_view cutText(std::string_view text) {
    const std::size_t end =
        std::min(text.find_first_of(std::string_view("\0\xFF", 2)), text.size());
    return text.substr(0, std::min(end, kMaxExpressionText));
}

}  // namespace

// Keeps a view of the text and a reference to the literal store, so both must outlive the reader.
Reader::Reader(std::string_view text, std::string& literals)
    : text_(cutText(text)), literals_(literals) {}

int Reader::next(Value& value) {
    value = Value{};
    while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
    if (pos_ >= text_.size()) return 0;
    const char c = text_[pos_];
    if (c == '"' || c == '\'') return readString(c, value);
    if (isDigit(c)) return readNumber(value);
    // A leading point starts a name, which lets .AND. and .T. be read as words; it also means that
    // .5 is looked up as a word while 0.5 is a number.
    if (isLetter(c) || c == '_' || c == '.') return readName(value);
    ++pos_;
    // NUL can stand for the end here because cutText leaves none in the text.
    const char following = pos_ < text_.size() ? text_[pos_] : '\0';
    switch (c) {
        case '=':
            if (following == '=') {
                ++pos_;
                return TK_EXACT;
            }
            return '=';
        case '<':
            if (following == '>' || following == '=') {
                ++pos_;
                return following == '>' ? TK_NE : TK_LE;
            }
            return '<';
        case '>':
            if (following == '=') {
                ++pos_;
                return TK_GE;
            }
            return '>';
        case '#':
            return TK_NE;
        case '*':
            if (following == '*') {
                ++pos_;
                return '^';
            }
            return '*';
        case '$':
        case '+':
        case '-':
        case '/':
        case '^':
        case '(':
        case ')':
        case ',':
            return c;
        default:
            return TK_BADCHAR;
    }
}

// There is no escape character: the literal runs to the next quote of the same kind, so "it's"
// holds an apostrophe. The pool is charged for the full length plus a NUL, 3 bytes for 'ab'.
int Reader::readString(char quote, Value& value) {
    const std::size_t start = ++pos_;
    const std::size_t close = text_.find(quote, start);
    if (close == std::string_view::npos) {
        // Without its closing quote the literal swallows the rest: the text ends here.
        pos_ = text_.size();
        return TK_BADCHAR;
    }
    pos_ = close + 1;
    std::size_t length = close - start;
    poolBytes_ += static_cast<std::uint32_t>(length + 1);
    resultLength_ = 0;
    decimals_ = 2;
    // The literal store is a fixed budget: what does not fit (NUL included) is dropped.
    const std::size_t room =
        kLiteralBufferSize - 1 - std::min(literals_.size(), kLiteralBufferSize - 1);
    // One byte of the room is kept for the NUL. With 500 bytes stored the room is 511 - 500 = 11,
    // so at most 10 characters are copied.
    length = room == 0 ? 0 : std::min(length, room - 1);
    value.instr.op = Op::PushC;
    value.instr.type = 'C';
    // Taken before the append, so that it points to the literal's first character.
    value.instr.offset = static_cast<std::uint16_t>(literals_.size());
    value.instr.length = static_cast<std::uint16_t>(length);
    if (room > 0) {
        literals_.append(text_.substr(start, length));
        literals_.push_back('\0');
    } else {
        value.instr.offset = 0;  // an empty literal needs no room of its own
    }
    value.type = 'C';
    return TK_STRING;
}

// Takes digits, E and one point; a second point ends the number, so 1.2.3 gives 1.2 and then the
// word .3. A sign is not taken, so -5 reaches the grammar as a minus and a 5.
int Reader::readNumber(Value& value) {
    const std::size_t start = pos_;
    bool point = false;
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c == '.') {
            if (point) break;
            point = true;
        } else if (!isDigit(c) && c != 'E' && c != 'e') {
            break;
        }
        ++pos_;
    }
    double number = 0;
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    const auto result = std::from_chars(first, last, number, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Only huge exponents get here; tiny ones underflow to zero.
        const char* e = std::find_if(first, last, [](char c) { return c == 'E' || c == 'e'; });
        const bool tiny = e + 1 < last && e[1] == '0';
        number = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (result.ec != std::errc{}) {
        number = 0;
    }
    resultLength_ = 0;
    decimals_ = 2;
    value.type = 'N';
    value.instr.op = Op::PushN;
    value.instr.type = 'N';
    value.instr.number = number;
    return TK_NUMBER;
}

int Reader::readName(Value& value) {
    // Long enough for any name the text can hold.
    char name[kMaxExpressionText + 1];
    std::size_t length = 0;
    int area = 0;
    bool aliased = false;
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (!aliased && c == '-' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '>') {
            // The view shares the buffer that the field name will overwrite, so the areas are
            // searched before `length` is reset. Of several open areas with this alias the lowest
            // number wins.
            const std::string_view alias(name, std::min(length, kMaxAliasName));
            for (int n = 1; n <= kAliasAreas && area == 0; ++n) {
                const WorkArea* a = AreaAt(n);
                if (a && a->dbf.isOpen() && a->alias == alias) area = n;
            }
            aliased = true;
            length = 0;
            pos_ += 2;
            continue;
        }
        // After "->" a point ends the name: CUST->A.AND.B yields the field A and then the word
        // .AND.B, while A.AND.B without an alias is one word.
        const bool part = isLetter(c) || isDigit(c) || c == '_' || (!aliased && c == '.');
        if (!part) break;
        name[length++] = upper(c);
        ++pos_;
    }
    const std::string_view word(name, length);
    if (aliased) {
        // An alias that names no open work area makes the whole name an unknown word.
        if (area == 0 || openParenthesisFollows()) return TK_UNKNOWN;
        const int token = fieldToken(area, word, value);
        return token ? token : TK_UNKNOWN;
    }
    // Fields come before keywords unless a parenthesis follows, so a field called DATE is read by
    // DATE, and DATE() remains the function.
    if (!openParenthesisFollows()) {
        if (const int token = fieldToken(0, word, value)) return token;
    }
    return keywordToken(word);
}

// With area 0 the name is looked up in the area current while compiling, but the instruction keeps
// 0 and so fetches from the area current at evaluation. The field index is fixed here. Returning 0
// lets readName try the keywords or report an unknown word.
int Reader::fieldToken(int area, std::string_view name, Value& value) {
    const WorkArea* a = area ? AreaAt(area) : CurrentArea();
    if (!a || !a->dbf.isOpen()) return 0;
    const auto& fields = a->dbf.fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const DbfField& f = fields[i];
        if (f.name != name) continue;
        Op op = Op::End;
        char type = f.type;
        switch (f.type) {
            case 'C':
                op = Op::FetchC;
                break;
            case 'N':
            case 'F':
                op = Op::FetchN, type = 'N';
                break;
            case 'L':
                op = Op::FetchL;
                break;
            case 'D':
                op = Op::FetchD;
                break;
            case 'M':
                op = Op::FetchM;
                break;
            default:
                return 0;  // not a type the language knows
        }
        resultLength_ = f.length;
        // Memo fields add nothing, as AssignExpr sizes an M result from the memo limit.
        if (type == 'C') poolBytes_ += f.length + 1u;
        // Only a numeric field that comes before anything else has set the decimals keeps its own:
        // PRICE with 3 decimals gives 3, but PRICE * COST gives 2 at the second field.
        if (type == 'N') decimals_ = decimals_ == kDecimalsUnset ? f.decimals : 2;
        value.type = type;
        value.instr.op = op;
        value.instr.type = type;
        value.instr.field = static_cast<std::int32_t>(i);
        value.instr.area = area;
        value.instr.length = f.length;
        return TK_FIELD;
    }
    return 0;
}

int Reader::keywordToken(std::string_view word) {
    for (const Keyword& k : kKeywords) {
        if (k.word != word) continue;
        countKeyword(k.poolBytes);
        return k.token;
    }
    return TK_UNKNOWN;
}

// Resets what earlier tokens left, and a field read later sets the length again: UPPER(NAME) ends
// with the length of NAME, while NAME followed by a keyword ends with 0.
void Reader::countKeyword(std::uint16_t poolBytes) {
    poolBytes_ += poolBytes;
    resultLength_ = 0;
    decimals_ = 2;
}

// Looks ahead without moving the read position, so the parenthesis is still returned as the next
// token. Blanks may stand before it, as in LEFT (NAME, 3).
bool Reader::openParenthesisFollows() const {
    std::size_t p = pos_;
    while (p < text_.size() && isBlank(text_[p])) ++p;
    return p < text_.size() && text_[p] == '(';
}

}  // namespace qx::parser
