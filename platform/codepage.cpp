#include "platform/codepage.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qx::platform {

namespace {

// One code point per byte. All three pages agree with ASCII below 0x80, the bytes 0x00-0x1F and
// 0x7F included (they are control characters here, not the glyphs a DOS screen drew for them), so
// each page lists only its upper half.
using Page = std::array<char32_t, 256>;
using UpperHalf = std::array<char32_t, 128>;

constexpr Page makePage(const UpperHalf& upper) {
    Page page{};
    for (char32_t b = 0; b < 0x80; ++b) page[b] = b;
    for (std::size_t i = 0; i < 0x80; ++i) page[0x80 + i] = upper[i];
    return page;
}

// Windows-1252. Windows itself turns the five unassigned bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// into the C1 control characters of the same number, so they survive a trip through Unicode.
// 0xA0-0xFF are Latin-1.
constexpr UpperHalf cp1252Upper() {
    UpperHalf upper = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
    };
    for (char32_t b = 0xA0; b <= 0xFF; ++b) upper[b - 0x80] = b;
    return upper;
}

// Code page 437, the original IBM PC set.
constexpr UpperHalf kCp437Upper = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Code page 866, DOS Cyrillic: the box-drawing block 0xB0-0xDF is the same as in 437.
constexpr UpperHalf kCp866Upper = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 80
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // 88
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 90
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // 98
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // A0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // E0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // E8
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,  // F8
};

constexpr Page kCp1252 = makePage(cp1252Upper());
constexpr Page kCp437 = makePage(kCp437Upper);
constexpr Page kCp866 = makePage(kCp866Upper);

// The reverse direction of a page: its (code point, byte) pairs sorted by code point, searched
// by halving. Every page here maps its 256 bytes to 256 different code points.
using Reverse = std::array<std::pair<char32_t, std::uint8_t>, 256>;

constexpr Reverse makeReverse(const Page& page) {
    Reverse reverse{};
    for (std::size_t b = 0; b < 256; ++b) reverse[b] = {page[b], static_cast<std::uint8_t>(b)};
    std::sort(reverse.begin(), reverse.end());
    return reverse;
}

constexpr Reverse kCp1252Reverse = makeReverse(kCp1252);
constexpr Reverse kCp437Reverse = makeReverse(kCp437);
constexpr Reverse kCp866Reverse = makeReverse(kCp866);

constexpr int findByte(const Reverse& reverse, char32_t u) {
    if (u < 0x80) return static_cast<int>(u);
    const auto it =
        std::lower_bound(reverse.begin(), reverse.end(), u,
                         [](const auto& entry, char32_t key) { return entry.first < key; });
    if (it == reverse.end() || it->first != u) return -1;
    return it->second;
}

// Best-fit look-alikes for the characters one page of the pair 1252/437 has and the other lacks;
// accented letters and box drawing go by the rules below. Whatever is left (the euro sign, the
// section sign, shades and blocks, ...) becomes '?', as a look-alike that misleads is worse.
struct Fit {
    char32_t from;
    char32_t to;
};

constexpr Fit kBestFit[] = {
    // Latin-1 signs 437 lacks
    {0x00A6, '|'},   // ¦
    {0x00A8, '"'},   // ¨
    {0x00A9, 'c'},   // ©
    {0x00AD, '-'},   // soft hyphen
    {0x00AE, 'R'},   // ®
    {0x00AF, '-'},   // ¯
    {0x00B3, '3'},   // ³
    {0x00B4, '\''},  // ´
    {0x00B8, ','},   // ¸
    {0x00B9, '1'},   // ¹
    // Windows-1252 0x80-0x9F
    {0x0152, 'O'},     // Œ
    {0x0153, 'o'},     // œ
    {0x0160, 'S'},     // Š
    {0x0161, 's'},     // š
    {0x0178, 'Y'},     // Ÿ
    {0x017D, 'Z'},     // Ž
    {0x017E, 'z'},     // ž
    {0x02C6, '^'},     // ˆ
    {0x02DC, '~'},     // ˜
    {0x2013, '-'},     // –
    {0x2014, '-'},     // —
    {0x2018, '\''},    // ‘
    {0x2019, '\''},    // ’
    {0x201A, ','},     // ‚
    {0x201C, '"'},     // “
    {0x201D, '"'},     // ”
    {0x201E, '"'},     // „
    {0x2022, 0x2219},  // •
    {0x2026, '.'},     // …
    {0x2030, '%'},     // ‰
    {0x2039, '<'},     // ‹
    {0x203A, '>'},     // ›
    // Greek letters and mathematical signs of 437
    {0x0393, 'G'},     // Γ
    {0x0398, 'T'},     // Θ
    {0x03A3, 'S'},     // Σ
    {0x03A6, 'F'},     // Φ
    {0x03A9, 'O'},     // Ω
    {0x03B1, 'a'},     // α
    {0x03B4, 'd'},     // δ
    {0x03B5, 'e'},     // ε
    {0x03C0, 'p'},     // π
    {0x03C3, 's'},     // σ
    {0x03C4, 't'},     // τ
    {0x03C6, 'f'},     // φ
    {0x207F, 'n'},     // ⁿ
    {0x2219, 0x00B7},  // ∙
    {0x221A, 'v'},     // √
    {0x221E, '8'},     // ∞
    {0x2229, 'n'},     // ∩
    {0x2248, '~'},     // ≈
    {0x2261, '='},     // ≡
    {0x2264, '='},     // ≤
    {0x2265, '='},     // ≥
    {0x2310, 0x00AC},  // ⌐
};

// The base letter of each Latin-1 letter U+00C0-U+00FF; 0 where there is no sensible one.
constexpr char kLatin1Base[] =
    "AAAAAAACEEEEIIII"
    "DNOOOOOxOUUUUY\0s"
    "aaaaaaaceeeeiiii"
    "dnooooo\0ouuuuy\0y";

// A box-drawing character as the ASCII line that looks most like it.
constexpr char32_t boxDrawingFit(char32_t u) {
    if (u < 0x2500 || u > 0x257F) return 0;
    if (u == 0x2500 || u == 0x2550) return '-';
    if (u == 0x2502 || u == 0x2551) return '|';
    return '+';
}

constexpr std::uint8_t bestFitByte(char32_t u, const Reverse& target) {
    const int direct = findByte(target, u);
    if (direct >= 0) return static_cast<std::uint8_t>(direct);
    for (const Fit& fit : kBestFit) {
        if (fit.from != u) continue;
        const int b = findByte(target, fit.to);
        if (b >= 0) return static_cast<std::uint8_t>(b);
    }
    if (u >= 0xC0 && u <= 0xFF && kLatin1Base[u - 0xC0] != 0)
        return static_cast<std::uint8_t>(kLatin1Base[u - 0xC0]);
    if (const char32_t line = boxDrawingFit(u); line != 0) return static_cast<std::uint8_t>(line);
    return '?';
}

using Translation = std::array<std::uint8_t, 256>;

constexpr Translation makeTranslation(const Page& from, const Reverse& to) {
    Translation table{};
    for (std::size_t b = 0; b < 256; ++b) table[b] = bestFitByte(from[b], to);
    return table;
}

// These run over every record of a table scan, so they are plain byte lookups built once, at
// compile time.
constexpr Translation kAnsiToOem = makeTranslation(kCp1252, kCp437Reverse);
constexpr Translation kOemToAnsi = makeTranslation(kCp437, kCp1252Reverse);

// CharUpperA/CharLowerA on 1252: the Latin-1 letters pair up 0x20 apart except the signs × and ÷
// in their place; sharp s and the micro sign have no capital in the page and stay as they are.
constexpr Translation makeUpper() {
    Translation table{};
    for (std::size_t b = 0; b < 256; ++b) table[b] = static_cast<std::uint8_t>(b);
    for (std::size_t b = 'a'; b <= 'z'; ++b) table[b] = static_cast<std::uint8_t>(b - 0x20);
    for (std::size_t b = 0xE0; b <= 0xFE; ++b)
        if (b != 0xF7) table[b] = static_cast<std::uint8_t>(b - 0x20);
    table[0x9A] = 0x8A;  // š Š
    table[0x9C] = 0x8C;  // œ Œ
    table[0x9E] = 0x8E;  // ž Ž
    table[0xFF] = 0x9F;  // ÿ Ÿ
    return table;
}

constexpr Translation makeLower() {
    const Translation upper = makeUpper();
    Translation table{};
    for (std::size_t b = 0; b < 256; ++b) table[b] = static_cast<std::uint8_t>(b);
    for (std::size_t b = 0; b < 256; ++b)
        if (upper[b] != b) table[upper[b]] = static_cast<std::uint8_t>(b);
    return table;
}

constexpr Translation kUpper = makeUpper();
constexpr Translation kLower = makeLower();

void translate(char* buffer, std::size_t len, const Translation& table) {
    for (std::size_t i = 0; i < len; ++i)
        buffer[i] = static_cast<char>(table[static_cast<std::uint8_t>(buffer[i])]);
}

std::string translated(std::string_view text, const Translation& table) {
    std::string out(text);
    translate(out.data(), out.size(), table);
    return out;
}

void appendUtf8(std::string& out, char32_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

constexpr char32_t kMalformed = 0xFFFFFFFF;

// Decodes the character at `pos` and moves past it. A malformed sequence yields kMalformed once,
// consuming its longest valid-looking start (the "maximal subpart" rule of Unicode), so the byte
// that broke it begins the next character: "\xE2\x82" followed by "A" is one bad character and
// an 'A'. Overlong forms, surrogates and values above U+10FFFF are malformed.
char32_t decodeUtf8(std::string_view s, std::size_t& pos) {
    const auto lead = static_cast<std::uint8_t>(s[pos++]);
    if (lead < 0x80) return lead;
    int trail = 0;
    char32_t u = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trail = 1;
        u = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trail = 2;
        u = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trail = 3;
        u = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
        return kMalformed;
    }
    for (int k = 0; k < trail; ++k) {
        if (pos >= s.size()) return kMalformed;
        const auto b = static_cast<std::uint8_t>(s[pos]);
        if (b < low || b > high) return kMalformed;
        low = 0x80;
        high = 0xBF;
        u = (u << 6) | (b & 0x3F);
        ++pos;
    }
    return u;
}

std::string toUtf8(std::string_view text, const Page& page) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) appendUtf8(out, page[static_cast<std::uint8_t>(c)]);
    return out;
}

std::string fromUtf8(std::string_view utf8, const Reverse& reverse) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t u = decodeUtf8(utf8, pos);
        const int b = u == kMalformed ? -1 : findByte(reverse, u);
        out += b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
}

}  // namespace

char32_t cp1252ToUnicode(std::uint8_t c) {
    return kCp1252[c];
}
char32_t cp437ToUnicode(std::uint8_t c) {
    return kCp437[c];
}
char32_t cp866ToUnicode(std::uint8_t c) {
    return kCp866[c];
}

int unicodeToCp1252(char32_t u) {
    return findByte(kCp1252Reverse, u);
}
int unicodeToCp437(char32_t u) {
    return findByte(kCp437Reverse, u);
}
int unicodeToCp866(char32_t u) {
    return findByte(kCp866Reverse, u);
}

void ansiToOem(char* buffer, std::size_t len) {
    translate(buffer, len, kAnsiToOem);
}
void oemToAnsi(char* buffer, std::size_t len) {
    translate(buffer, len, kOemToAnsi);
}
std::string ansiToOem(std::string_view text) {
    return translated(text, kAnsiToOem);
}
std::string oemToAnsi(std::string_view text) {
    return translated(text, kOemToAnsi);
}

std::uint8_t ansiUpper(std::uint8_t c) {
    return kUpper[c];
}
std::uint8_t ansiLower(std::uint8_t c) {
    return kLower[c];
}
std::string ansiUpper(std::string_view text) {
    return translated(text, kUpper);
}
bool ansiEqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ansiUpper(static_cast<std::uint8_t>(a[i])) !=
            ansiUpper(static_cast<std::uint8_t>(b[i])))
            return false;
    }
    return true;
}
void ansiUpper(char* buffer, std::size_t len) {
    translate(buffer, len, kUpper);
}
void ansiLower(char* buffer, std::size_t len) {
    translate(buffer, len, kLower);
}
std::string ansiLower(std::string_view text) {
    return translated(text, kLower);
}

std::string utf8FromAnsi(std::string_view ansi) {
    return toUtf8(ansi, kCp1252);
}
std::string ansiFromUtf8(std::string_view utf8) {
    return fromUtf8(utf8, kCp1252Reverse);
}
std::string utf8FromCp437(std::string_view oem) {
    return toUtf8(oem, kCp437);
}
std::string utf8FromCp866(std::string_view oem) {
    return toUtf8(oem, kCp866);
}
std::string cp437FromUtf8(std::string_view utf8) {
    return fromUtf8(utf8, kCp437Reverse);
}
std::string cp866FromUtf8(std::string_view utf8) {
    return fromUtf8(utf8, kCp866Reverse);
}

}  // namespace qx::platform
