/*
 * Executes the postfix code of a compiled expression and returns a pointer to its value. Run
 * builds a Machine over the expression's own cells and pool, and the Machine steps through the
 * instructions up to End, popping operands and pushing results. Numbers, dates and logicals fit in
 * a cell, dates as Julian day numbers; a character value keeps its bytes in the pool, which grows
 * and shrinks in step with the cells. That pairing requires values to be popped in the reverse
 * order of pushing. The result lies in the expression's storage, so the next run overwrites it.
 */
#include "parser/evaluator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "engine/codec.h"
#include "engine/dates.h"
#include "engine/error.h"
#include "engine/memo.h"
#include "engine/workarea.h"
#include "platform/clock.h"
#include "platform/codepage.h"

namespace qx::parser {
namespace {

// Julian day numbers that still have a calendar date in date text (0000-12-31 .. 9999-12-31).
constexpr double kFirstWritableDay = 1721425;
constexpr double kLastWritableDay = 5373484;
// Julian day number of 1970-01-01, the origin of the civil-date arithmetic below.
constexpr std::int64_t kUnixEpochDay = 2440588;
constexpr std::size_t kSoundexLength = 4;
constexpr std::size_t kSoundexInput = 100;
// Two digits, two digits, a four-digit year and two separators make ten characters; CTOD ignores
// what follows.
constexpr std::size_t kCtodInput = 10;
constexpr int kDefaultStrWidth = 10;
// ROUND beyond this many places changes nothing a double can show, and more multiplications
// by ten would overflow the fraction.
constexpr int kMaxRoundPlaces = 300;

// Counts, positions and codes: truncated toward zero and held to a range where every later
// sum stays exact; NaN counts as 0.
std::int64_t truncated(double v) {
    if (std::isnan(v)) return 0;
    constexpr double kLimit = 4.0e18;
    // Clamping comes before the cast because converting a double outside the 64-bit range is
    // undefined. Infinities end at the limit as well, and -2.7 becomes -2.
    return static_cast<std::int64_t>(std::clamp(std::trunc(v), -kLimit, kLimit));
}

struct Civil {
    int year = 0;
    int month = 0;
    int day = 0;
};

// False for the blank date and for numbers outside the writable range.
bool civilFromJulian(double julian, Civil& out) {
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // rejected too.
    if (!(julian >= kFirstWritableDay && julian <= kLastWritableDay)) return false;
    // The cast drops a time-like fraction: 2440588.75 becomes 2440588, which is day 0 of the civil
    // arithmetic, 1970-01-01.
    CivilFromDays(static_cast<std::int64_t>(julian) - kUnixEpochDay, out.year, out.month, out.day);
    return true;
}

// The month indexes the table, so it has to be 1 to 12 already.
int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

double julianFromCivil(int year, int month, int day) {
    // The order of the tests matters: the month is checked before daysInMonth uses it. An
    // impossible date such as February 30 becomes the blank date and is not carried over into
    // March.
    if (year < 0 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > daysInMonth(year, month))
        return kBlankDate;
    return static_cast<double>(
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
        kUnixEpochDay);
}

// Digits with blanks around them; false for anything else or no digit at all.
bool readNumberPart(std::string_view text, int& value) {
    text = codec::trimBlanks(text);
    // The limit of four digits keeps the value at 9999 or less, so the sum below cannot overflow.
    if (text.empty() || text.size() > 4) return false;
    // The output is written even when a later character is refused, so callers must look at the
    // return value first. " 7" gives 7, while "1 2" fails on the inner blank.
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// Fills from the right with leading zeros, so 5 in width 2 becomes "05". Digits that do not fit
// are dropped, no NUL is written, and the value must not be negative.
void putDigits(char* out, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// DTOC: the date in the current date format; returns the length written (at most 10).
std::size_t writeDateText(double julian, char* out) {
    const DateSettings& s = dateSettings();
    const int yearWidth = s.centuryOn ? 4 : 2;
    Civil c;
    const bool blank = !civilFromJulian(julian, c);
    const int year = s.centuryOn ? c.year : c.year % 100;
    // A blank date keeps its separators and gets blanks in place of the digits, so its text has
    // the same length as that of a real date.
    auto part = [&](char* at, int value, int width) {
        if (blank)
            std::memset(at, ' ', static_cast<std::size_t>(width));
        else
            putDigits(at, value, width);
    };
    switch (s.dateFormat) {
        case 1:  // yy.mm.dd
            part(out, year, yearWidth);
            out[yearWidth] = '.';
            part(out + yearWidth + 1, c.month, 2);
            out[yearWidth + 3] = '.';
            part(out + yearWidth + 4, c.day, 2);
            break;
        // Formats 2 to 8 put the day first; 0, negative numbers and those above 8 put the month
        // first. The separator is a dash for 3, a dot for 4 to 7 and a slash otherwise.
        default: {
            char sep = '/';
            if (s.dateFormat == 3) sep = '-';
            if (s.dateFormat >= 4 && s.dateFormat <= 7) sep = '.';
            const bool monthFirst = s.dateFormat == 0 || s.dateFormat < 0 || s.dateFormat > 8;
            part(out, monthFirst ? c.month : c.day, 2);
            out[2] = sep;
            part(out + 3, monthFirst ? c.day : c.month, 2);
            out[5] = sep;
            part(out + 6, year, yearWidth);
            break;
        }
    }
    // Two two-digit parts and two separators take 6 characters, so the total is 8 or 10. Callers
    // must supply room for 10.
    return static_cast<std::size_t>(6 + yearWidth);
}

// Expects an upper-case letter. Vowels, H, W and Y fall to '0', which soundex never writes as a
// digit but does remember as the previous code.
char soundexDigit(char c) {
    switch (c) {
        case 'B':
        case 'F':
        case 'P':
        case 'V':
            return '1';
        case 'C':
        case 'G':
        case 'J':
        case 'K':
        case 'Q':
        case 'S':
        case 'X':
        case 'Z':
            return '2';
        case 'D':
        case 'T':
            return '3';
        case 'L':
            return '4';
        case 'M':
        case 'N':
            return '5';
        case 'R':
            return '6';
        default:
            return '0';
    }
}

char upperLatin(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
bool isLatinUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

// The sound code of `text` into `out` (kSoundexLength characters).
void soundex(std::string_view text, char* out) {
    text = text.substr(0, std::min(text.size(), kSoundexInput));
    std::size_t n = 0;
    if (!text.empty()) {
        const char first = upperLatin(text[0]);
        out[n++] = first;
        // Starting from the first letter's own code drops a second letter that sounds the same: in
        // "Pfister" the F shares code 1 with P and adds nothing.
        char previous = isLatinUpper(first) ? soundexDigit(first) : '0';
        for (std::size_t i = 1; i < text.size() && n < kSoundexLength; ++i) {
            const char c = upperLatin(text[i]);
            // Characters that are not letters are passed over without changing the previous code,
            // so equal codes on both sides of a hyphen still count once.
            if (!isLatinUpper(c)) continue;
            const char digit = soundexDigit(c);
            if (digit != previous && digit != '0') out[n++] = digit;
            // A letter coded '0' also becomes the previous code, so equal codes on both sides of
            // it are both written. "Robert" gives R163, and "Ashcraft" gives A226 because the H
            // separates S from C.
            previous = digit;
        }
    }
    while (n < kSoundexLength) out[n++] = '0';
}

int compareBytes(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    // memcmp orders bytes as unsigned values, so accented characters sort above ASCII. When the
    // common part is equal the shorter text comes first: "AB" before "ABC".
    const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c != 0) return c;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Evaluation state of one run. Lives on the C++ stack; touches only the expression's own
// pool and cells.
class Machine {
  public:
    // The raw pointers refer to the expression's own buffers, so neither the pool nor the cell
    // stack may be resized while the machine exists.
    explicit Machine(CompiledExpr& e)
        : e_(e),
          pool_(e.pool_.data()),
          poolSize_(e.poolSize_),
          cells_(e.stack_.data()),
          capacity_(e.stack_.size()) {}

    bool run();

  private:
    void step(const Instr& in);

    // The pool used as a stack: reserves room for `length` characters and a NUL at the mark.
    char* reserve(std::size_t length) {
        // Checks for room but does not move the mark; commitC does that once the bytes are in
        // place. With a pool of 10 and the mark at 4, at most 5 characters fit, since the NUL
        // needs the last byte.
        if (next_ + length + 1 > poolSize_) {
            SetEngineError(354, "Working pool overflow [PARSER/Allocate]");
            failed_ = true;
            return nullptr;
        }
        return pool_ + next_;
    }
    // Pushes the character value being built at the mark (by reserve) with its length.
    void commitC(std::size_t length) {
        pool_[next_ + length] = '\0';
        // Offset and length are narrowed to 16 bits here, so the mark has to stay within that
        // range.
        pushCell(Cell{0, 0, static_cast<std::uint16_t>(next_), static_cast<std::uint16_t>(length)});
        next_ += length + 1;
    }
    // Pushes a copy of `text`, which may lie in the free part of the pool.
    void pushC(const char* text, std::size_t length) {
        length = std::min(length, kMaxCharValue);
        char* at = reserve(length);
        if (!at) return;
        // The source is often a value just popped, which lies at the mark or a little above it.
        // The ranges can overlap, hence memmove.
        if (length) std::memmove(at, text, length);
        commitC(length);
    }
    void pushN(double v) { pushCell(Cell{v, 0, 0, 0}); }
    void pushL(bool v) { pushCell(Cell{0, v ? 1 : 0, 0, 0}); }
    void pushCell(const Cell& c) {
        if (sp_ >= capacity_) {
            // The depth was counted at compile time; this cannot happen for our own code.
            failed_ = true;
            return;
        }
        cells_[sp_++] = c;
    }
    // There is no check for an empty stack: the instruction sequence has to supply every operand,
    // as the compiler's type checks arrange.
    Cell pop() { return cells_[--sp_]; }
    Cell popC() {
        const Cell c = pop();
        // Lowering the mark to the value's start releases its pool space. The bytes stay readable
        // until something is written at the mark, and several operators build their result from
        // them there.
        next_ = c.offset;
        return c;
    }
    double popN() { return pop().number; }
    bool popL() { return pop().logical != 0; }
    std::string_view view(const Cell& c) const { return {pool_ + c.offset, c.length}; }
    Cell& top() { return cells_[sp_ - 1]; }
    // Changes the top character value in place to `length` characters from `from`.
    void setTop(std::size_t from, std::size_t length) {
        Cell& c = top();
        // Text only moves toward the front, so `from + length` must not exceed the old length.
        // Nothing is reserved, as the value can only shrink.
        if (from && length) std::memmove(pool_ + c.offset, pool_ + c.offset + from, length);
        c.length = static_cast<std::uint16_t>(length);
        pool_[c.offset + length] = '\0';
        // The mark is set just past the new NUL, giving the cut-off bytes back to the pool. This
        // value has to be the last one in the pool, or later ones would be overwritten.
        next_ = c.offset + length + 1u;
    }

    void fetch(const Instr& in);
    void fetchMemo(int area, std::int32_t block);
    void dateText(double julian);

    CompiledExpr& e_;
    char* pool_;
    std::size_t poolSize_;
    std::size_t next_ = 0;
    Cell* cells_;
    std::size_t capacity_;
    std::size_t sp_ = 0;
    bool failed_ = false;
};

bool Machine::run() {
    for (const Instr& in : e_.code_) {
        if (in.op == Op::End) break;
        step(in);
        // Tested after each instruction, because a failed one may not have pushed the value that
        // the next one pops.
        if (failed_) return false;
    }
    return true;
}

void Machine::fetch(const Instr& in) {
    // Area 0 stands for whichever work area is current when the expression runs, not when it was
    // compiled.
    const WorkArea* a = in.area ? AreaAt(in.area) : CurrentArea();
    const DbfField* f = nullptr;
    if (a && a->dbf.isOpen() && a->dbf.recordCount > 0 &&
        static_cast<std::size_t>(in.field) < a->dbf.fields.size()) {
        f = &a->dbf.fields[static_cast<std::size_t>(in.field)];
        // The record buffer has to cover the entire field; if it is shorter, the field counts as
        // blank and nothing past the buffer is read.
        if (a->dbf.raw.size() < static_cast<std::size_t>(f->offset) + f->length) f = nullptr;
    }
    // Without a record every field has its blank value.
    if (!f) {
        switch (in.op) {
            case Op::FetchC: {
                // The width comes from the instruction, since there is no field description to
                // ask. A blank character field is therefore full of spaces, not empty.
                const std::size_t n = std::min<std::size_t>(in.length, kMaxCharValue);
                if (char* at = reserve(n)) {
                    std::memset(at, ' ', n);
                    commitC(n);
                }
                return;
            }
            case Op::FetchN:
                return pushN(0);
            case Op::FetchL:
                return pushL(false);
            case Op::FetchD:
                return pushN(kBlankDate);
            default:
                return fetchMemo(in.area, 0);
        }
    }
    const std::string_view bytes(a->dbf.raw.data() + f->offset, f->length);
    switch (in.op) {
        case Op::FetchC: {
            // Character values end at a NUL, as everywhere in the language.
            const std::size_t n = std::min(bytes.find('\0'), bytes.size());
            return pushC(bytes.data(), n);
        }
        case Op::FetchN:
            return pushN(codec::parseDecimal(bytes));
        case Op::FetchL: {
            const char c = bytes.empty() ? ' ' : bytes[0];
            return pushL(c == 'T' || c == 't' || c == 'Y' || c == 'y');
        }
        case Op::FetchD: {
            int y = 0, m = 0, d = 0;
            // The size test has to come first so that the parts exist. readNumberPart accepts
            // surrounding blanks, so the final search for a blank is what turns "2024 1 5" into a
            // blank date.
            const bool ok = bytes.size() >= 8 && readNumberPart(bytes.substr(0, 4), y) &&
                            readNumberPart(bytes.substr(4, 2), m) &&
                            readNumberPart(bytes.substr(6, 2), d) &&
                            bytes.substr(0, 8).find(' ') == std::string_view::npos;
            return pushN(ok ? julianFromCivil(y, m, d) : kBlankDate);
        }
        default:
            // A memo field holds the number of its block in the memo store; the text is fetched
            // from there.
            return fetchMemo(in.area, codec::parseInteger(bytes));
    }
}

void Machine::fetchMemo(int area, std::int32_t block) {
    // The memo text fills what the pool has left (the memo size limit for an M expression).
    const std::size_t room = poolSize_ > next_ + 1 ? poolSize_ - next_ - 1 : 0;
    const std::size_t limit = std::min(room, kMaxCharValue);
    std::size_t length = 0;
    if (block > 0 && limit > 0) {
        // GetMemo has no area argument and works on the selected area, so the field's area is
        // selected for the call and the earlier one restored right after it. Without the restore,
        // later instructions that use the current area would read another table.
        const int saved = SelectedArea();
        if (area) Select(area);
        GetMemo(block);
        if (area && saved != area) Select(saved);
        for (const MemoLine& line : MemoLines()) {
            if (length >= limit) break;
            // Lines are appended end to end with nothing added between them, and the last one is
            // cut where the limit falls.
            const std::size_t n = std::min({line.text.size(), kMaxCharValue, limit - length});
            std::memcpy(pool_ + next_ + length, line.text.data(), n);
            length += n;
        }
    }
    // A long memo is cut to fit, so the overflow is reported when the mark has reached the end of
    // the pool and not even the NUL has a place.
    if (next_ >= std::max<std::size_t>(poolSize_, 1)) {
        SetEngineError(354, "Working pool overflow [PARSER/Allocate]");
        failed_ = true;
        return;
    }
    commitC(length);
}

void Machine::dateText(double julian) {
    char text[10];
    pushC(text, writeDateText(julian, text));
}

void Machine::step(const Instr& in) {
    switch (in.op) {
        case Op::End:
            return;
        case Op::PushC:
            // The literal is copied because operators such as UPPER and TRIM change values in
            // place. The original has to stay intact for the next run.
            return pushC(e_.literals_.data() + in.offset, in.length);
        case Op::PushN:
            return pushN(in.number);
        case Op::PushL:
            return pushL(in.logical != 0);
        case Op::FetchC:
        case Op::FetchN:
        case Op::FetchL:
        case Op::FetchD:
        case Op::FetchM:
            return fetch(in);

        case Op::AddNN:
        case Op::AddND:
        case Op::AddDN: {
            // The right operand was pushed last and comes off first. Popping it in a statement of
            // its own fixes the order, which C++ leaves open within one expression. Dates need no
            // special treatment: a day number plus 7 is the date a week later.
            const double r = popN();
            return pushN(popN() + r);
        }
        case Op::SubNN:
        case Op::SubDN:
        case Op::SubDD: {
            const double r = popN();
            return pushN(popN() - r);
        }
        case Op::Mul: {
            const double r = popN();
            return pushN(popN() * r);
        }
        case Op::Div: {
            const double r = popN();
            const double l = popN();
            if (r == 0) {
                // Division by zero does not stop the run: a substitute quotient takes the result's
                // place, so the stack stays balanced and the rest of the expression is still
                // evaluated, with error 358 set.
                pushN(kDivideByZeroQuotient);
                SetEngineError(358, "Error during evaluation: Divide by 0 [Evaluate/Engine]");
                return;
            }
            return pushN(l / r);
        }
        case Op::Pow: {
            const double r = popN();
            const double l = popN();
            // The power is formed through base-2 logarithms: 2 ** 10 is exp2(10 * 1) = 1024. A
            // negative base has no real logarithm and gives NaN.
            return pushN(std::exp2(r * std::log2(l)));
        }
        case Op::AddCC: {
            const Cell r = popC();
            const Cell l = popC();
            const std::size_t take = std::min<std::size_t>(r.length, kMaxCharValue - l.length);
            // The left text is already in place, so only the right one slides down over the left
            // one's NUL. With "AB" at 0 and "CD" at 3, "CD" moves to 2 and the new NUL goes to 4.
            // No reserve is needed, as two texts and two NULs occupied more than the result does.
            std::memmove(pool_ + l.offset + l.length, pool_ + r.offset, take);
            next_ = l.offset;
            return commitC(l.length + take);
        }
        case Op::SubCC: {
            // The left operand's trailing blanks move behind the right operand.
            const Cell r = popC();
            const Cell l = popC();
            std::size_t base = l.length;
            while (base > 0 && pool_[l.offset + base - 1] == ' ') --base;
            const std::size_t blanks = l.length - base;
            const std::size_t take = std::min<std::size_t>(r.length, kMaxCharValue - base);
            // The right text has to move before the blanks are written, because they can land on
            // its old place. "AB  " - "CD" moves "CD" to offset 2 and then puts two blanks at 4
            // and 5, giving "ABCD  ".
            std::memmove(pool_ + l.offset + base, pool_ + r.offset, take);
            const std::size_t pad = std::min(blanks, kMaxCharValue - base - take);
            std::memset(pool_ + l.offset + base + take, ' ', pad);
            next_ = l.offset;
            return commitC(base + take + pad);
        }
        case Op::EqN:
        case Op::NeN:
        case Op::LtN:
        case Op::GtN:
        case Op::LeN:
        case Op::GeN: {
            const double r = popN();
            const double l = popN();
            switch (in.op) {
                case Op::EqN:
                    return pushL(l == r);
                case Op::NeN:
                    return pushL(l != r);
                case Op::LtN:
                    return pushL(l < r);
                case Op::GtN:
                    return pushL(l > r);
                case Op::LeN:
                    return pushL(l <= r);
                default:
                    return pushL(l >= r);
            }
        }
        case Op::EqC:
        case Op::ExactC:
        case Op::NeC:
        case Op::Contains:
        case Op::LtC:
        case Op::GtC:
        case Op::LeC:
        case Op::GeC: {
            const std::string_view r = view(popC());
            const std::string_view l = view(popC());
            // The views stay readable: nothing is written to the pool before the push below.
            switch (in.op) {
                case Op::EqC:
                    // True when the left text begins with the right one: "ABC" = "AB" holds, "AB"
                    // = "ABC" does not. An empty right side would match everything and is ruled
                    // out first.
                    return pushL(!r.empty() && l.substr(0, r.size()) == r);
                case Op::ExactC:
                    return pushL(l == r);
                case Op::NeC:
                    // Compares the complete texts, so it is not the negation of the prefix test
                    // above.
                    return pushL(l != r);
                case Op::Contains:
                    // The left operand is the one searched for: "B" $ "ABC" is true. An empty left
                    // text is never found.
                    return pushL(!l.empty() && r.find(l) != std::string_view::npos);
                case Op::LtC:
                    return pushL(compareBytes(l, r) < 0);
                case Op::GtC:
                    return pushL(compareBytes(l, r) > 0);
                case Op::LeC:
                    return pushL(compareBytes(l, r) <= 0);
                default:
                    return pushL(compareBytes(l, r) >= 0);
            }
        }
        case Op::EqL: {
            const bool r = popL();
            return pushL(popL() == r);
        }
        case Op::NeL: {
            const bool r = popL();
            return pushL(popL() != r);
        }
        case Op::And: {
            const bool r = popL();
            // Both sides were evaluated before this instruction, so there is no short circuit in
            // the language sense. The pop has to stand on the left of &&: with `r` first, a false
            // `r` would skip it and leave the operand on the stack.
            return pushL(popL() && r);
        }
        case Op::Or: {
            const bool r = popL();
            // The pop comes first for the same reason as in And; here a true `r` would skip it.
            return pushL(popL() || r);
        }
        case Op::Not:
            return pushL(!popL());
        case Op::Negate:
            return pushN(-popN());

        case Op::Abs:
            return pushN(std::fabs(popN()));
        case Op::Int:
            return pushN(std::trunc(popN()));
        case Op::Asc: {
            const std::string_view s = view(popC());
            // The cast keeps codes above 127 positive where char is signed, so the result is 0 to
            // 255.
            return pushN(s.empty() ? 0 : static_cast<std::uint8_t>(s[0]));
        }
        case Op::At: {
            const std::string_view target = view(popC());
            const std::string_view search = view(popC());
            // The text to look for is the first argument and therefore comes off second. AT("B",
            // "ABC") finds index 1 and returns 2; 0 means not found or nothing to look for.
            const std::size_t at = search.empty() ? std::string_view::npos : target.find(search);
            return pushN(at == std::string_view::npos ? 0 : static_cast<double>(at + 1));
        }
        case Op::Len:
            return pushN(popC().length);
        case Op::Val: {
            std::string_view s = view(popC());
            while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
            return pushN(codec::parseDecimal(s));
        }
        case Op::Chr: {
            // Codes wrap modulo 256: 321 gives 65, the letter A, and -1 gives 255. Code 0 gives an
            // empty value, as character values end at a NUL.
            const auto code = static_cast<char>(truncated(popN()) & 0xFF);
            return pushC(&code, code == '\0' ? 0 : 1);
        }
        case Op::Space: {
            const std::int64_t n = std::clamp<std::int64_t>(truncated(popN()), 0, kMaxCharValue);
            char* at = reserve(static_cast<std::size_t>(n));
            if (!at) return;
            std::memset(at, ' ', static_cast<std::size_t>(n));
            return commitC(static_cast<std::size_t>(n));
        }
        case Op::Replicate: {
            // More copies than the longest value could hold change nothing.
            const std::int64_t count = std::min<std::int64_t>(truncated(popN()), kMaxCharValue + 1);
            const Cell s = popC();
            const std::size_t total =
                count < 1 || s.length == 0
                    ? 0
                    : static_cast<std::size_t>(std::min<std::int64_t>(
                          count * s.length, static_cast<std::int64_t>(kMaxCharValue)));
            // popC has put the mark back at the text's own start, so `at` points to the text
            // itself. REPLICATE("AB", 3) has a total of 6 and fills indexes 2 to 5 from 0 to 3.
            char* at = reserve(total);
            if (!at) return;
            // The text already starts the result; each byte after it repeats the one a text
            // length before.
            for (std::size_t i = s.length; i < total; ++i) at[i] = at[i - s.length];
            return commitC(total);
        }
        case Op::Upper:
        case Op::Lower: {
            // Changed in the pool without a pop: the length stays the same, so neither the cell
            // nor the mark needs an update.
            const Cell& c = top();
            if (in.op == Op::Upper)
                platform::ansiUpper(pool_ + c.offset, c.length);
            else
                platform::ansiLower(pool_ + c.offset, c.length);
            return;
        }
        case Op::Ltrim: {
            const std::string_view s = view(top());
            // For a text of blanks alone the search finds nothing and `from` becomes the full
            // size, which leaves an empty value.
            const std::size_t from = std::min(s.find_first_not_of(' '), s.size());
            return setTop(from, s.size() - from);
        }
        case Op::Rtrim:
        case Op::Trim: {
            const std::string_view s = view(top());
            const std::size_t last = s.find_last_not_of(' ');
            return setTop(0, last == std::string_view::npos ? 0 : last + 1);
        }
        case Op::Left:
        case Op::Right: {
            // The count has to be popped before top() is used, since until then the top cell is
            // the count and not the text. For "HELLO" and 2, Left keeps from 0 and Right from 5 -
            // 2 = 3.
            const std::int64_t count = truncated(popN());
            const std::size_t length = top().length;
            const std::size_t n =
                static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, length));
            return setTop(in.op == Op::Left ? 0 : length - n, n);
        }
        case Op::Substr: {
            const std::int64_t count = truncated(popN());
            const std::int64_t start = std::max<std::int64_t>(truncated(popN()), 1);
            const auto length = static_cast<std::int64_t>(top().length);
            if (start > length || count < 1) return setTop(0, 0);
            // SUBSTR("HELLO", 2, 3) has min(3, 5 - 2 + 1) = 3 characters from index 1, "ELL". A
            // start below 1 was raised to 1, and a count running past the end is cut here.
            const std::int64_t n = std::min(count, length - start + 1);
            return setTop(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(n));
        }
        case Op::Stuff: {
            const Cell insert = popC();
            const std::int64_t count = std::max<std::int64_t>(truncated(popN()), 0);
            const std::int64_t start = std::max<std::int64_t>(truncated(popN()), 1);
            const Cell text = popC();
            const std::size_t at =
                static_cast<std::size_t>(std::min<std::int64_t>(start - 1, text.length));
            // STUFF("ABCDEF", 2, 3, "xy") has `at` 1 and `resume` 4, so "A", "xy" and "EF" make
            // "AxyEF". Both are held to the text length, so a start past the end appends.
            const std::size_t resume =
                static_cast<std::size_t>(std::min<std::int64_t>(at + count, text.length));
            // Built aside: the pieces overlap where they have to go.
            char built[kMaxCharValue];
            std::size_t n = 0;
            auto add = [&](const char* from, std::size_t len) {
                len = std::min(len, kMaxCharValue - n);
                std::memcpy(built + n, from, len);
                n += len;
            };
            add(pool_ + text.offset, at);
            add(pool_ + insert.offset, insert.length);
            add(pool_ + text.offset + resume, text.length - resume);
            return pushC(built, n);
        }
        case Op::Iif: {
            const Cell no = popC();
            const Cell yes = popC();
            const bool condition = popL();
            const Cell& chosen = condition ? yes : no;
            // Both branches were evaluated already, and this only keeps one. The mark is at the
            // start of `yes`, so choosing `no` slides it down, possibly over part of itself, which
            // pushC allows.
            return pushC(pool_ + chosen.offset, chosen.length);
        }
        case Op::Soundex: {
            char code[kSoundexLength];
            soundex(view(popC()), code);
            return pushC(code, kSoundexLength);
        }
        case Op::Str: {
            int decimals = 0;
            int width = kDefaultStrWidth;
            // The argument count tells which form was called. Optional arguments lie above the
            // value on the stack, so decimals come off first, then the width.
            if (in.argc >= 3)
                decimals =
                    static_cast<int>(std::clamp<std::int64_t>(truncated(popN()), 0, kMaxCharValue));
            if (in.argc >= 2)
                width =
                    static_cast<int>(std::clamp<std::int64_t>(truncated(popN()), 0, kMaxCharValue));
            const double value = popN();
            char* at = reserve(static_cast<std::size_t>(width));
            if (!at) return;
            codec::formatDecimal(at, width, decimals, value);
            return commitC(static_cast<std::size_t>(width));
        }
        case Op::Mod: {
            const std::int64_t r = truncated(popN());
            const std::int64_t l = truncated(popN());
            // A divisor that truncates to 0 has no remainder; 0 stands in for it.
            return pushN(r == 0 ? 0.0 : static_cast<double>(l % r));
        }
        case Op::Round: {
            const std::int64_t places = std::min<std::int64_t>(truncated(popN()), kMaxRoundPlaces);
            const double v = popN();
            const double whole = std::trunc(v);
            if (places <= 0) return pushN(whole);
            // Scaling only the fraction, which is below 1, keeps large numbers exact and the
            // product finite. Digits past `places` are cut off: 2.567 with 2 places has the
            // fraction 0.567, scaled to 56.7, cut to 56, giving 2.56.
            double fraction = v - whole;
            for (std::int64_t i = 0; i < places; ++i) fraction *= 10;
            fraction = std::trunc(fraction);
            for (std::int64_t i = 0; i < places; ++i) fraction /= 10;
            return pushN(whole + fraction);
        }
        case Op::Max: {
            const double r = popN();
            const double l = popN();
            return pushN(l > r ? l : r);
        }
        case Op::Min: {
            const double r = popN();
            const double l = popN();
            return pushN(l < r ? l : r);
        }
        case Op::Recno: {
            const WorkArea* a = CurrentArea();
            // Uses the area current at run time; without one, the record number is 0.
            return pushN(a ? a->dbf.recordNumber : 0);
        }
        case Op::Deleted: {
            const WorkArea* a = CurrentArea();
            // The first byte of the raw record is its deletion mark, ahead of the fields. An empty
            // buffer or a missing area counts as not deleted.
            return pushL(a && !a->dbf.raw.empty() && a->dbf.raw[0] == kDeletedFlag);
        }
        case Op::Date: {
            const platform::LocalDateTime now = platform::clock().localNow();
            return pushN(julianFromCivil(now.year, now.month, now.day));
        }
        case Op::Dtos: {
            // Laid out as year, month, day with no separators, whatever the date settings are, so
            // that text order equals date order. The blank date gives eight blanks.
            char text[8];
            Civil c;
            if (civilFromJulian(popN(), c)) {
                putDigits(text, c.year, 4);
                putDigits(text + 4, c.month, 2);
                putDigits(text + 6, c.day, 2);
            } else {
                std::memset(text, ' ', sizeof text);
            }
            return pushC(text, sizeof text);
        }
        case Op::Dtoc:
            return dateText(popN());
        case Op::Ctod: {
            const std::string_view s = view(popC());
            // The popped text is still intact here, since nothing is written to the pool while it
            // is parsed.
            return pushN(JulianFromDateText(s));
        }
        case Op::Day:
        case Op::Month:
        case Op::Year:
        case Op::Dow:
        case Op::Cdow:
        case Op::Cmonth: {
            // These read their parts back from the date text, as the date unit lays it out.
            char buffer[10];
            const std::string_view text(buffer, writeDateText(popN(), buffer));
            switch (in.op) {
                case Op::Day:
                    return pushN(DAY(text));
                case Op::Month:
                    return pushN(MONTH(text));
                case Op::Year:
                    return pushN(YEAR(text));
                case Op::Dow:
                    return pushN(DOW(text));
                case Op::Cdow: {
                    // The name is held in a local string so that its bytes last until pushC has
                    // copied them into the pool.
                    const std::string name = CDOW(text);
                    return pushC(name.data(), name.size());
                }
                default: {
                    const std::string name = CMONTH(text);
                    return pushC(name.data(), name.size());
                }
            }
        }
    }
}

}  // namespace

double JulianFromDateText(std::string_view s) {
    const std::string_view text = s.substr(0, std::min(s.size(), kCtodInput));
    // Four-digit years for the duration: two-digit ones get their century from the window.
    DateSettings& settings = dateSettings();
    const bool century = settings.centuryOn;
    // This changes the shared date settings, so the saved value has to be put back before
    // returning; otherwise every later date text would have a four-digit year.
    settings.centuryOn = true;
    const std::string american = ToAmericanDate(text);
    settings.centuryOn = century;
    const std::string_view a = american;
    int m = 0, d = 0, y = 0;
    // The size is tested first, so the fixed positions exist. "02/30/2024" passes this check and
    // is then turned into the blank date by julianFromCivil.
    const bool ok = a.size() == 10 && a[2] == '/' && a[5] == '/' &&
                    readNumberPart(a.substr(0, 2), m) && readNumberPart(a.substr(3, 2), d) &&
                    readNumberPart(a.substr(6), y);
    return ok ? julianFromCivil(y, m, d) : kBlankDate;
}

std::string DateTextFromJulian(double julian) {
    char text[16];
    return std::string(text, writeDateText(julian, text));
}

const void* Run(CompiledExpr& expr) {
    Machine machine(expr);
    const bool ok = machine.run();
    const bool character = expr.type_ == 'C' || expr.type_ == 'M';
    if (!ok) {
        // What the failed run left is no value: hand back a neutral one.
        if (!expr.pool_.empty()) expr.pool_[0] = '\0';
        // An emptied cell reads as 0 or false, so the caller gets a usable pointer for each result
        // type even after a failure.
        if (!expr.stack_.empty()) expr.stack_[0] = Cell{};
    }
    // The result is the one value left, so its text starts at offset 0 of the pool and the cell
    // need not be consulted.
    if (character) return expr.pool_.data();
    if (expr.type_ == 'L') return &expr.stack_[0].logical;
    return &expr.stack_[0].number;
}

}  // namespace qx::parser
