// Code pages: the program's "ANSI" text is Windows-1252 bytes; the "OEM" code page of the tables
// is 437 (866 for the Russian day and month names). Each page is a 256-entry table to Unicode;
// the reverse directions are built from them. ANSI <-> OEM works like CharToOemBuff/OemToCharBuff:
// characters the target page lacks take a best-fit look-alike (an accented letter its base letter,
// a box-drawing line + - |), else '?'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qx::platform {

char32_t cp1252ToUnicode(std::uint8_t c);
char32_t cp437ToUnicode(std::uint8_t c);
char32_t cp866ToUnicode(std::uint8_t c);
// The byte for a code point, or -1 when the page has none.
int unicodeToCp1252(char32_t u);
int unicodeToCp437(char32_t u);
int unicodeToCp866(char32_t u);

// In place, like CharToOemBuff / OemToCharBuff (1252 <-> 437).
void ansiToOem(char* buffer, std::size_t len);
void oemToAnsi(char* buffer, std::size_t len);
std::string ansiToOem(std::string_view text);
std::string oemToAnsi(std::string_view text);

// CharUpperA / CharLowerA for Windows-1252: a-z, the accented letters, s/z/oe with caron and
// ligature, y with diaeresis. Other bytes (sharp s, micro sign, digits) are unchanged.
std::uint8_t ansiUpper(std::uint8_t c);
std::uint8_t ansiLower(std::uint8_t c);
std::string ansiUpper(std::string_view text);
std::string ansiLower(std::string_view text);
// Whether two texts are alike but for the case of their letters, as CharUpperA sees case.
bool ansiEqualIgnoringCase(std::string_view a, std::string_view b);
// In place, for texts converted over and over (index keys, expressions).
void ansiUpper(char* buffer, std::size_t len);
void ansiLower(char* buffer, std::size_t len);

// UTF-8 at the program's edges. A character that Windows-1252 cannot hold, and any malformed
// UTF-8 sequence, becomes '?'.
std::string utf8FromAnsi(std::string_view ansi);
std::string ansiFromUtf8(std::string_view utf8);
std::string utf8FromCp437(std::string_view oem);
std::string utf8FromCp866(std::string_view oem);
std::string cp437FromUtf8(std::string_view utf8);
std::string cp866FromUtf8(std::string_view utf8);

}  // namespace qx::platform
