// The byte codecs of the table files: integers of both byte orders and the number text of N and
// F fields. Nothing else in the engine decodes these by hand.
//
// Integers in every file of the engine are little-endian, but for those of the FoxPro memo
// file, which are big-endian. Number fields hold text: the value right-aligned in the field with
// '.' as the point whatever the locale says, '*' in every position when it does not fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qx::codec {

inline std::uint16_t getLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t getLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void putLe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void putLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint16_t getBe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t getBe32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}
inline void putBe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
inline void putBe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Typed values in the record buffer sit at any byte offset: copy, never cast.
template <typename T>
T loadUnaligned(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T>
void storeUnaligned(std::uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// `text` without leading and trailing blanks (and NUL bytes, which some writers pad with).
std::string_view trimBlanks(std::string_view text);

// `value` with exactly `decimals` digits after a '.', rounded half away from zero as the decimal
// value of the double is written; a value that rounds to zero has no sign. Empty for NaN and
// infinities.
std::string fixedText(double value, int decimals);

// Writes `value` into the `width` bytes at `out`, right-aligned with exactly `decimals` digits
// after a '.', or all '*' when it does not fit.
void formatDecimal(char* out, int width, int decimals, double value);
// The same for an integer field.
void formatInteger(char* out, int width, std::int64_t value);

// Reads number text: blanks around it are ignored; text that is not a number reads as 0, a number
// followed by other characters as its leading number.
double parseDecimal(std::string_view text);
// As above, as a signed 32-bit integer; a value outside that range is clamped to it.
std::int32_t parseInteger(std::string_view text);

}  // namespace qx::codec
