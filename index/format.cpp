/*
 * Builds and reads the byte images of a multiple-index file: the header with its tag table, a
 * tag's anchor, and the key bytes that order its tree. Header and Anchor work directly on raw
 * arrays, so a changed field is at once in the bytes to be written. Their create() functions start
 * from zeroed bytes and leave the block count and the root to setBlockCount and setRoot.
 * EncodeDecimalKey, CompareDecimalKeys and DecodeDecimalKey share one decimal layout and have to
 * change together; CompareKeys selects the comparison by key type.
 */
#include "index/format.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "platform/codepage.h"

namespace qx::mdx {
namespace {

constexpr std::size_t kAnchorExprOffset = 24;
constexpr std::size_t kAnchorForOffset = 762;
constexpr std::size_t kExprField = 221;
constexpr int kMaxDigits = 20;
constexpr std::uint8_t kExponentBase = 0x34;

// A field filled to its last byte has no NUL; the search stops at `max` and the whole field is the
// text.
std::string cString(const std::uint8_t* p, std::size_t max) {
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(p, 0, max));
    return std::string(reinterpret_cast<const char*>(p),
                       end ? static_cast<std::size_t>(end - p) : max);
}

// Zeroes the field first so no tail of an older, longer text survives, and copies at most field -
// 1 bytes so a NUL always remains: an expression in a 221-byte field is cut at 220.
void putCString(std::uint8_t* p, std::size_t field, std::string_view text) {
    std::memset(p, 0, field);
    std::memcpy(p, text.data(), std::min(text.size(), field - 1));
}

}  // namespace

std::string Header::tagName(int n) const { return cString(entry(n) + 4, kTagNameLength + 1); }

Header Header::create(const std::string& tableFileName, int year, int month, int day) {
    Header h;
    std::uint8_t* b = h.bytes.data();
    b[0] = 2;
    b[1] = static_cast<std::uint8_t>(year % 100);
    b[2] = static_cast<std::uint8_t>(month);
    b[3] = static_cast<std::uint8_t>(day);
    std::string base = tableFileName;
    // The folder goes before the extension: cutting "data.v1/orders" at its last dot first would
    // leave "data".
    if (const std::size_t slash = base.find_last_of('/'); slash != std::string::npos)
        base.erase(0, slash + 1);
    if (const std::size_t dot = base.find_last_of('.'); dot != std::string::npos)
        base.erase(dot);
    std::memcpy(b + 4, base.data(), std::min<std::size_t>(base.size(), 16));
    codec::putLe16(b + 20, 2);
    codec::putLe16(b + 22, kNodeSize);
    b[24] = 1;
    b[25] = kMaxTags + 1;
    codec::putLe16(b + 26, kTagEntrySize);
    b[44] = b[1];
    b[45] = b[2];
    b[46] = b[3];
    // Same root link that rebuildNameTree sets, present even while there are no tags.
    h.entry(0)[17] = 1;
    return h;
}

// Keeps entries 1..count dense by moving the last one into the gap, so that tag's number changes.
// The tree links still hold the old numbers until rebuildNameTree runs. Numbers outside 1..count,
// entry 0 included, are ignored.
void Header::removeTag(int n) {
    const int count = tagCount();
    if (n < 1 || n > count) return;
    if (n != count) std::memcpy(entry(n), entry(count), kTagEntrySize);
    std::memset(entry(count), 0, kTagEntrySize);
    bytes[kTagCountOffset] = static_cast<std::uint8_t>(count - 1);
}

void Header::addTag(std::string_view name, std::uint32_t anchorBlock, char keyType) {
    // Cut to 10 bytes and upper-cased before the search, so the duplicate test sees the name in
    // its stored form; the eleventh byte stays NUL from the memset below.
    std::string upper(name.substr(0, kTagNameLength));
    platform::ansiUpper(upper.data(), upper.size());
    for (int n = 1; n <= tagCount(); ++n) {
        if (tagName(n) == upper) {
            removeTag(n);
            break;
        }
    }
    // Counted after the removal: replacing one of three tags gives entry 3 again.
    const int n = tagCount() + 1;
    bytes[kTagCountOffset] = static_cast<std::uint8_t>(n);
    std::uint8_t* e = entry(n);
    std::memset(e, 0, kTagEntrySize);
    codec::putLe32(e, anchorBlock);
    std::memcpy(e + 4, upper.data(), upper.size());
    e[19] = 2;
    e[20] = static_cast<std::uint8_t>(keyType);
    rebuildNameTree();
}

// Reinserts the tags in entry order into an unbalanced binary tree with entry 1 as root. Names B,
// A, C in entries 1 to 3 give entry 1 left child 2 and right child 3. All links are cleared first,
// because a leftover child number would send the descent below to the wrong entry.
void Header::rebuildNameTree() {
    const int count = tagCount();
    for (int n = 1; n <= count; ++n) {
        entry(n)[16] = entry(n)[17] = entry(n)[18] = 0;
    }
    entry(0)[16] = entry(0)[18] = 0;
    entry(0)[17] = 1;
    for (int n = 2; n <= count; ++n) {
        int at = 1;
        for (;;) {
            const bool lower = std::memcmp(entry(n) + 4, entry(at) + 4, kTagNameLength + 1) < 0;
            std::uint8_t& child = entry(at)[lower ? 16 : 17];
            // 0 can mean "no child" because entry 0 is never a tag.
            if (child == 0) {
                child = static_cast<std::uint8_t>(n);
                entry(n)[18] = static_cast<std::uint8_t>(at);
                break;
            }
            at = child;
        }
    }
}

std::string Anchor::keyExpression() const {
    return cString(bytes.data() + kAnchorExprOffset, kExprField);
}

std::string Anchor::forExpression() const {
    return hasFor() ? cString(bytes.data() + kAnchorForOffset, kExprField) : std::string();
}

// A C key of length 10 takes 4 + 12 = 16 bytes, an N key 4 + 12 + 4 = 20, a D key 4 + 8 = 12;
// MaxEntries then gives 63, 50 and 84.
std::uint16_t ItemLength(char keyType, std::uint16_t keyLength) {
    const std::uint16_t rounded = static_cast<std::uint16_t>((keyLength + 3) / 4 * 4);
    return static_cast<std::uint16_t>(4 + rounded + (keyType == 'N' ? 4 : 0));
}

Anchor Anchor::create(char keyType, std::uint16_t keyLength, bool descending, bool unique,
                      std::string_view keyExpression, std::string_view forExpression,
                      bool forNotEmpty) {
    Anchor a;
    std::uint8_t* b = a.bytes.data();
    // Uniqueness is written here and in byte 23, and unique() accepts either, so both must change
    // together.
    b[8] = static_cast<std::uint8_t>(kFormatBase | (descending ? kFormatDescending : 0) |
                                     (unique ? kFormatUnique : 0));
    b[9] = static_cast<std::uint8_t>(keyType);
    codec::putLe16(b + 12, keyLength);
    const std::uint16_t item = ItemLength(keyType, keyLength);
    codec::putLe16(b + 14, MaxEntries(item));
    codec::putLe16(b + 16, keyType == 'C' ? 0 : 1);
    codec::putLe16(b + 18, item);
    b[23] = unique ? 1 : 0;
    putCString(b + kAnchorExprOffset, kExprField, keyExpression);
    // Without a condition the flags stay 0, hasFor() is false and `forNotEmpty` is dropped.
    if (!forExpression.empty()) {
        b[245] = 1;
        b[246] = forNotEmpty ? 1 : 0;
        putCString(b + kAnchorForOffset, kExprField, forExpression);
    }
    return a;
}

// Byte 0 is the biased exponent, byte 1 the sign bit, digit count and a low 1 bit, bytes 2 to 11
// twenty packed digits. The value reads as 0.ddd times a power of ten: "-123.45" with 2 decimals
// gives 37 95 12 34 50, then zeros. `out` needs room for 12 bytes.
void EncodeDecimalKey(std::string_view text, int decimals, std::uint8_t* out) {
    std::memset(out, 0, kNumKeyLength);
    std::size_t i = 0;
    const auto at = [&] { return i < text.size() ? text[i] : '\0'; };
    while (at() == ' ') ++i;
    if (at() == '+') {
        ++i;
    } else if (at() == '-') {
        out[1] |= 0x80;
        ++i;
    }
    while (at() == ' ' || at() == '0') ++i;
    int exponent = kExponentBase;
    bool pointSeen = false;
    int zerosAfterPoint = 0;
    if (at() == '.') {
        pointSeen = true;
        ++i;
        while (at() == '0') {
            ++zerosAfterPoint;
            ++i;
        }
    }
    int stored = 0;
    int trailingZeros = 0;
    for (;; ++i) {
        const char c = at();
        if (c >= '0' && c <= '9') {
            // Twenty digits fill the ten digit bytes; one more would be written past the key.
            if (stored == kMaxDigits) break;
            // Applied at the first significant digit only, so "0.05" gets 0x33 while a zero keeps
            // 0x34.
            if (stored == 0) exponent -= zerosAfterPoint;
            const int digit = c - '0';
            out[2 + stored / 2] |= static_cast<std::uint8_t>(stored % 2 == 0 ? digit << 4 : digit);
            ++stored;
            if (!pointSeen) ++exponent;
            trailingZeros = digit == 0 ? trailingZeros + 1 : 0;
        } else if (c == '.' && !pointSeen) {
            pointSeen = true;
        } else {
            break;
        }
    }
    int digits = 0;
    // With 2 decimals "1.50" counts all 3 digits, but "1.00" drops its zeros to 1 digit and is
    // raised to 10. The count does not alter the order, as unused digits are zero.
    if (pointSeen && trailingZeros < decimals) {
        digits = stored;
    } else {
        digits = stored - trailingZeros;
        if (digits >= 1 && digits <= 9) digits = 10;
    }
    digits = std::min(digits, kMaxDigits);
    // "-0.00" must not keep its sign, or it would sort below zero.
    if (digits == 0) out[1] &= 0x7F;
    out[0] = static_cast<std::uint8_t>(exponent);
    out[1] = static_cast<std::uint8_t>((out[1] & 0x80) | (digits << 2) | 1);
}

void EncodeDecimalKey(double value, int decimals, std::uint8_t* out) {
    EncodeDecimalKey(codec::fixedText(value, decimals), decimals, out);
}

// Sign decides first, then exponent, then digits, the last two reversed for negatives: -123.45 has
// a higher exponent than -2 and so sorts lower.
int CompareDecimalKeys(const std::uint8_t* a, const std::uint8_t* b) {
    const bool negA = (a[1] & 0x80) != 0;
    const bool negB = (b[1] & 0x80) != 0;
    if (negA != negB) return negA ? -1 : 1;
    const int countA = (a[1] >> 2) & 0x1F;
    const int countB = (b[1] >> 2) & 0x1F;
    // A zero's stored exponent 0x34 would put it above 0.05 with 0x33; taken as 0 it sorts below
    // every positive key with a nonzero exponent byte.
    const int expA = countA == 0 ? 0 : a[0];
    const int expB = countB == 0 ? 0 : b[0];
    if (expA != expB) {
        const int r = expA > expB ? 1 : -1;
        return negA ? -r : r;
    }
    // Covers the longer digit count, rounded up to whole bytes, so 1.5 and 1.50 compare equal.
    const std::size_t bytes =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(countA, countB) + 1) / 2, 10);
    const int r = std::memcmp(a + 2, b + 2, bytes);
    const int sign = r < 0 ? -1 : (r > 0 ? 1 : 0);
    return negA ? -sign : sign;
}

double DecodeDecimalKey(const std::uint8_t* key) {
    const int count = (key[1] >> 2) & 0x1F;
    if (count == 0) return 0.0;
    double mantissa = 0.0;
    // Reads all twenty digits whatever the count says; the first weighs 0.1, matching the
    // encoder's exponent.
    for (int d = 0; d < kMaxDigits; ++d) {
        const int digit = d % 2 == 0 ? key[2 + d / 2] >> 4 : key[2 + d / 2] & 0x0F;
        mantissa += digit * std::pow(10.0, -(d + 1));
    }
    const double value = mantissa * std::pow(10.0, key[0] - kExponentBase);
    return (key[1] & 0x80) ? -value : value;
}

// `length` matters only for text keys. The result is ascending; for a descending tag the caller
// reverses it.
int CompareKeys(char keyType, const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
    switch (keyType) {
        case 'N':
            return CompareDecimalKeys(a, b);
        case 'D': {
            // A key starts 4 bytes into its item, at node offset 12 for the first, so a double
            // there may be unaligned.
            const double x = codec::loadUnaligned<double>(a);
            const double y = codec::loadUnaligned<double>(b);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        default: {
            const int r = std::memcmp(a, b, length);
            return r < 0 ? -1 : (r > 0 ? 1 : 0);
        }
    }
}

// For example, `upper( name ) + 'x y'` becomes `UPPER(NAME)+"x y"`, while `a .and. b` keeps its
// blanks as `A .AND. B`.
std::string NormalizeStoredExpression(std::string_view text) {
    // Characters that make up names, numbers, literals and the dotted operators (.AND., .T.):
    // two of them may not meet where a blank stood.
    const auto joins = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return std::isalnum(u) || c == '_' || c == '.' || c == '"' || c == '\'' || u >= 0x80;
    };
    std::string out;
    out.reserve(text.size());
    bool pendingBlank = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t') {
            pendingBlank = true;
            continue;
        }
        // The blank is decided only when the next character is known, which also drops leading and
        // trailing blanks.
        if (pendingBlank && !out.empty() && joins(out.back()) && joins(c)) out += ' ';
        pendingBlank = false;
        if (c == '"' || c == '\'') {
            // Literal text is copied untouched, case and blanks included. Without a closing quote
            // it runs to the end of the text and none is added.
            const std::size_t end = text.find(c, i + 1);
            const std::size_t stop = end == std::string_view::npos ? text.size() : end;
            std::string_view body = text.substr(i + 1, stop - i - 1);
            // A literal holding a double quote keeps its single quotes.
            const char quote = (c == '\'' && body.find('"') == std::string_view::npos) ? '"' : c;
            out += quote;
            out += body;
            if (end != std::string_view::npos) out += quote;
            i = stop;
            continue;
        }
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

}  // namespace qx::mdx
