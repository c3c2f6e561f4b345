/*
 * Checks the translations between the single-byte pages 1252, 437 and 866, Unicode and UTF-8, and
 * the case mapping of 1252. Tables of chosen bytes pin down single results, while loops over the
 * 256 byte values check that conversions undo each other. ANSI means page 1252 here and OEM means
 * page 437. For a character the target page lacks, the single-character functions answer -1, while
 * the string functions put a similar character or '?' in its place.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace qx::platform {
namespace {

// Holds each byte value once, at the index equal to its value. The NUL is the first byte, so a
// conversion that stopped at NUL would return an empty string and be noticed.
std::string allBytes() {
    std::string bytes(256, '\0');
    for (int b = 0; b < 256; ++b) bytes[b] = static_cast<char>(b);
    return bytes;
}

// The count constructor gives a string of length 1 even for byte 0, where a C string would come
// out empty.
std::string byte(int b) {
    return std::string(1, static_cast<char>(b));
}

// ---- the pages ---------------------------------------------------------------------------

struct PageCase {
    const char* page;
    std::uint8_t byte;
    char32_t unicode;
};

// Each row is tested in both directions, so the byte must also be what the code point maps back
// to. The 1252 bytes without a character, such as 0x81 and 0x8D, map to the control character of
// the same number, and low bytes in 437 and 866 stay controls instead of becoming pictures.
const PageCase kPageCases[] = {
    {"1252", 0x41, U'A'},   {"1252", 0x80, U'€'},   {"1252", 0x81, 0x0081}, {"1252", 0x8D, 0x008D},
    {"1252", 0x8F, 0x008F}, {"1252", 0x90, 0x0090}, {"1252", 0x9D, 0x009D}, {"1252", 0x8A, U'Š'},
    {"1252", 0x9F, U'Ÿ'},   {"1252", 0x96, U'–'},   {"1252", 0xE9, U'é'},   {"1252", 0xFF, U'ÿ'},
    {"437", 0x01, 0x0001},  {"437", 0x7F, 0x007F},  {"437", 0x80, U'Ç'},    {"437", 0x81, U'ü'},
    {"437", 0x82, U'é'},    {"437", 0x9E, U'₧'},    {"437", 0xB3, U'│'},    {"437", 0xC9, U'╔'},
    {"437", 0xDB, U'█'},    {"437", 0xE1, U'ß'},    {"437", 0xE6, U'µ'},    {"437", 0xFF, 0x00A0},
    {"866", 0x15, 0x0015},  {"866", 0x80, U'А'},    {"866", 0x9F, U'Я'},    {"866", 0xA0, U'а'},
    {"866", 0xAF, U'п'},    {"866", 0xB3, U'│'},    {"866", 0xE0, U'р'},    {"866", 0xEF, U'я'},
    {"866", 0xF0, U'Ё'},    {"866", 0xF1, U'ё'},    {"866", 0xFC, U'№'},    {"866", 0xFF, 0x00A0},
};

// The page is a std::string so that == compares text and not pointers. A name other than "1252"
// and "437" ends up at 866, so a mistyped page in a table would be tested as 866.
char32_t toUnicode(const std::string& page, std::uint8_t b) {
    if (page == "1252") return cp1252ToUnicode(b);
    if (page == "437") return cp437ToUnicode(b);
    return cp866ToUnicode(b);
}

// The result is an int because it needs room for -1 beside the byte values 0 to 255.
int fromUnicode(const std::string& page, char32_t u) {
    if (page == "1252") return unicodeToCp1252(u);
    if (page == "437") return unicodeToCp437(u);
    return unicodeToCp866(u);
}

TEST(CodePage, KnownBytes) {
    for (const PageCase& c : kPageCases) {
        // Without the cast to int the byte would be printed as a character.
        SCOPED_TRACE(testing::Message() << c.page << " byte " << int(c.byte));
        EXPECT_EQ(toUnicode(c.page, c.byte), c.unicode);
        EXPECT_EQ(fromUnicode(c.page, c.unicode), c.byte);
    }
}

TEST(CodePage, EveryByteRoundTripsThroughUnicode) {
    for (const char* page : {"1252", "437", "866"}) {
        for (int b = 0; b < 256; ++b) {
            // Success for all 256 bytes also proves that no two bytes of a page share a code
            // point. ASSERT stops at the first mismatch, which keeps a shifted table from printing
            // hundreds of failures.
            ASSERT_EQ(fromUnicode(page, toUnicode(page, static_cast<std::uint8_t>(b))), b)
                << page << " byte " << b;
        }
    }
}

TEST(CodePage, CodePointsAPageLacks) {
    // U+0080 is missing from 1252 because byte 0x80 is the euro sign there, although 0x81 does map
    // to U+0081. The А in the 1252 row is the Cyrillic letter; the Latin one would be found at
    // 0x41.
    const struct {
        const char* page;
        char32_t unicode;
    } cases[] = {
        {"1252", 0x0080}, {"1252", 0x0100}, {"1252", U'│'}, {"1252", U'А'}, {"437", U'€'},
        {"437", U'À'},    {"437", 0x0081},  {"866", U'é'},  {"866", U'€'},  {"866", 0x10FFFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fromUnicode(c.page, c.unicode), -1)
            << c.page << " U+" << std::hex << static_cast<std::uint32_t>(c.unicode);
}

// ---- ANSI <-> OEM ------------------------------------------------------------------------

TEST(AnsiOem, EveryAnsiCharacterThatOemHasRoundTrips) {
    int shared = 0;
    for (int b = 0; b < 256; ++b) {
        // Going through Unicode tells exact matches from substitutes: 0xE9 becomes U+00E9 and then
        // 0x82, so it counts, while 0xC0 (À) gives -1 and is left to the next test.
        const int oem = unicodeToCp437(cp1252ToUnicode(static_cast<std::uint8_t>(b)));
        if (oem < 0) continue;
        ++shared;
        SCOPED_TRACE(b);
        EXPECT_EQ(ansiToOem(byte(b)), byte(oem));
        EXPECT_EQ(oemToAnsi(byte(oem)), byte(b));
    }
    // ASCII and the controls; 54 letters and signs of 0x80-0xAF and 0xE0-0xFF in 437.
    EXPECT_EQ(shared, 128 + 54);
}

TEST(AnsiOem, BestFitToOem) {
    // One byte becomes exactly one byte, so Œ turns into a single 'O'. Characters with neither an
    // exact nor an accepted similar form become '?'.
    const struct {
        int ansi;
        int oem;
    } cases[] = {
        {0xE9, 0x82},  // é
        {0xFC, 0x81},  // ü
        {0xA0, 0xFF},  // no-break space
        {0xC0, 'A'},   // À
        {0xC3, 'A'},   // Ã
        {0xD5, 'O'},   // Õ
        {0xD8, 'O'},   // Ø
        {0xCA, 'E'},   // Ê
        {0xFD, 'y'},   // ý
        {0xF5, 'o'},   // õ
        {0xD7, 'x'},   // ×
        {0x8A, 'S'},   // Š
        {0x9E, 'z'},   // ž
        {0x9F, 'Y'},   // Ÿ
        {0x8C, 'O'},   // Œ
        {0x93, '"'},   // left double quotation mark
        {0x92, '\''},  // right single quotation mark
        {0x96, '-'},   // en dash
        {0x97, '-'},   // em dash
        {0x95, 0xF9},  // bullet -> bullet operator
        {0xA6, '|'},   // broken bar
        {0xAE, 'R'},   // registered sign
        {0x80, '?'},   // euro sign
        {0x81, '?'},   // unassigned
        {0xA7, '?'},   // section sign
        {0xDE, '?'},   // Þ
        {0xBE, '?'},   // three quarters
    };
    for (const auto& c : cases) EXPECT_EQ(ansiToOem(byte(c.ansi)), byte(c.oem)) << c.ansi;
}

TEST(AnsiOem, BestFitToAnsi) {
    // This direction loses information: single and double lines both become '-', and a '-'
    // translated back stays '-', so a frame cannot be restored.
    const struct {
        int oem;
        int ansi;
    } cases[] = {
        {0x82, 0xE9},  // é
        {0x9B, 0xA2},  // ¢
        {0xF8, 0xB0},  // °
        {0xC4, '-'},   // ─
        {0xCD, '-'},   // ═
        {0xB3, '|'},   // │
        {0xBA, '|'},   // ║
        {0xDA, '+'},   // ┌
        {0xC5, '+'},   // ┼
        {0xCE, '+'},   // ╬
        {0xB9, '+'},   // ╣
        {0xB0, '?'},   // ░
        {0xDB, '?'},   // █
        {0xFE, '?'},   // ■
        {0x9E, '?'},   // ₧
        {0xE0, 'a'},   // α
        {0xE3, 'p'},   // π
        {0xEA, 'O'},   // Ω
        {0xF9, 0xB7},  // ∙ -> middle dot
        {0xA9, 0xAC},  // ⌐ -> not sign
        {0xF2, '='},   // ≥
        {0xEC, '8'},   // ∞
        {0x15, 0x15},  // controls stay controls
    };
    for (const auto& c : cases) EXPECT_EQ(oemToAnsi(byte(c.oem)), byte(c.ansi)) << c.oem;
}

TEST(AnsiOem, InPlaceAndCopyingFormsAgree) {
    const std::string bytes = allBytes();
    std::string inPlace = bytes;
    // Translating in place is possible because the length never changes.
    ansiToOem(inPlace.data(), inPlace.size());
    EXPECT_EQ(inPlace, ansiToOem(bytes));
    inPlace = bytes;
    oemToAnsi(inPlace.data(), inPlace.size());
    EXPECT_EQ(inPlace, oemToAnsi(bytes));
    // Two exact translations, 0xE9 to 0x82 and 0xE8 to 0x8A, with one substitute between them,
    // 0xC0 to 'A'.
    EXPECT_EQ(ansiToOem("Caf\xE9 \xC0 la cr\xE8me"), "Caf\x82 A la cr\x8Ame");
    // The length is the caller's: embedded NULs are translated like any byte.
    EXPECT_EQ(ansiToOem(std::string("\xE9\0\xE9", 3)), std::string("\x82\0\x82", 3));
}

// ---- upper and lower case ----------------------------------------------------------------

TEST(AnsiCase, LetterPairs) {
    // The distance between the cases is not the same everywhere: é and É are 0x20 apart, š (0x9A)
    // and Š (0x8A) 0x10, and ÿ (0xFF) and Ÿ (0x9F) 0x60. A single offset would not do.
    const struct {
        int lower;
        int upper;
    } pairs[] = {
        {'a', 'A'},   {'z', 'Z'},   {0xE0, 0xC0}, {0xE9, 0xC9}, {0xF6, 0xD6}, {0xF8, 0xD8},
        {0xFE, 0xDE}, {0x9A, 0x8A}, {0x9C, 0x8C}, {0x9E, 0x8E}, {0xFF, 0x9F},
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.lower);
        EXPECT_EQ(ansiUpper(static_cast<std::uint8_t>(p.lower)), p.upper);
        EXPECT_EQ(ansiUpper(static_cast<std::uint8_t>(p.upper)), p.upper);
        EXPECT_EQ(ansiLower(static_cast<std::uint8_t>(p.upper)), p.lower);
        EXPECT_EQ(ansiLower(static_cast<std::uint8_t>(p.lower)), p.lower);
    }
}

TEST(AnsiCase, BytesWithoutACaseStayTheSame) {
    // ß, µ and ƒ are small letters whose capitals 1252 does not contain. ÷ (0xF7) and × (0xD7) lie
    // inside the letter ranges 0x20 apart, so a plain offset would turn one into the other. '@',
    // '[', '`' and '{' are the direct neighbours of A-Z and a-z and catch a range that is one too
    // wide.
    for (const int b : {0xDF, 0xB5, 0xF7, 0xD7, 0xAA, 0xBA, 0x83, 0x80, int{'1'}, int{'@'},
                        int{'['}, int{'`'}, int{'{'}}) {
        EXPECT_EQ(ansiUpper(static_cast<std::uint8_t>(b)), b) << b;
        EXPECT_EQ(ansiLower(static_cast<std::uint8_t>(b)), b) << b;
    }
}

TEST(AnsiCase, UpperAndLowerAreInverse) {
    int letters = 0;
    for (int b = 0; b < 256; ++b) {
        const auto c = static_cast<std::uint8_t>(b);
        // Only the small letter of a pair changes here, so each pair is counted once.
        if (ansiUpper(c) != c) {
            ++letters;
            EXPECT_EQ(ansiLower(ansiUpper(c)), c) << b;
        }
        if (ansiLower(c) != c) {
            EXPECT_EQ(ansiUpper(ansiLower(c)), c) << b;
        }
    }
    // 0xE0 to 0xFE are 31 bytes, and leaving out 0xF7 (÷) makes 30.
    EXPECT_EQ(letters, 26 + 30 + 4);  // a-z, à-þ without ÷, š œ ž ÿ
    // The literals are split because a hex escape swallows every hex digit that follows: "\xDFe"
    // would be read as one escape. The ß stays as it is in the upper-case result.
    EXPECT_EQ(ansiUpper("Stra\xDF"
                        "e \xFC"
                        "ber \x9Cuvre"),
              "STRA\xDF"
              "E \xDC"
              "BER \x8CUVRE");
    EXPECT_EQ(ansiLower("\xC9T\xC9 \x8A"), "\xE9t\xE9 \x9A");
}

// ---- UTF-8 -------------------------------------------------------------------------------

TEST(Utf8, ToAnsi) {
    // A well-formed character that 1252 lacks becomes one '?', and so does a correct beginning
    // that is cut off. Bytes that cannot form a valid sequence get one '?' each: in \xED\xA0\x80
    // the 0xA0 may not follow 0xED, so 0xED stands alone and the two continuation bytes after it
    // do too. The fields are std::string so that the last row can contain a NUL.
    const struct {
        std::string utf8;
        std::string ansi;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xE9"},
        {"\xE2\x82\xAC 5", "\x80 5"},  // euro sign
        {"\xC5\xA0", "\x8A"},          // Š
        {"\xC2\x81", "\x81"},          // the unassigned byte's control character
        {"\xE4\xB8\xAD", "?"},         // a character 1252 lacks
        {"a\xF0\x9F\x98\x80"
         "b",
         "a?b"},          // one '?' for a four-byte character
        {"\xC3", "?"},    // cut off at the end
        {"\xC3(", "?("},  // cut off by an ASCII byte
        {"\xE2\x82"
         "A",
         "?A"},                             // a two-byte start of a three-byte character
        {"\x80", "?"},                      // a continuation byte alone
        {"\xBF\x80", "??"},                 // two of them
        {"\xC0\xAF", "??"},                 // overlong '/'
        {"\xE0\x80\xAF", "???"},            // overlong '/'
        {"\xED\xA0\x80", "???"},            // a surrogate
        {"\xF4\x90\x80\x80", "????"},       // beyond U+10FFFF
        {"\xF8\x88\x80\x80\x80", "?????"},  // five-byte form
        {"\xFF"
         "x",
         "?x"},
        {"a\xF0\x9F\x98", "a?"},  // a four-byte character cut off
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(ansiFromUtf8(c.utf8), c.ansi) << c.utf8;
}

TEST(Utf8, FromEachPageAndBack) {
    EXPECT_EQ(utf8FromAnsi("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(utf8FromAnsi("\x81"), "\xC2\x81");
    EXPECT_EQ(utf8FromCp437("\x82\xC4\xE1"), "\xC3\xA9\xE2\x94\x80\xC3\x9F");
    // Byte 0x80 of page 866 is U+0410, which UTF-8 writes as 0xD0 0x90.
    EXPECT_EQ(utf8FromCp866("\x80\xAF\xF0"), "\xD0\x90\xD0\xBF\xD0\x81");
    EXPECT_EQ(cp437FromUtf8("\xC3\xA9\xE2\x82\xAC"), "\x82?");
    EXPECT_EQ(cp866FromUtf8("\xD0\x81\xD1\x91\xC3\xA9"), "\xF0\xF1?");

    const std::string bytes = allBytes();
    // Unassigned bytes and NUL survive as well, because each of them has a code point of its own.
    EXPECT_EQ(ansiFromUtf8(utf8FromAnsi(bytes)), bytes);
    EXPECT_EQ(cp437FromUtf8(utf8FromCp437(bytes)), bytes);
    EXPECT_EQ(cp866FromUtf8(utf8FromCp866(bytes)), bytes);
}

}  // namespace
}  // namespace qx::platform
