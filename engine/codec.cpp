#include "engine/codec.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace qx::codec {

std::string_view trimBlanks(std::string_view text) {
    auto isPad = [](char c) { return c == ' ' || c == '\0'; };
    while (!text.empty() && isPad(text.front())) text.remove_prefix(1);
    while (!text.empty() && isPad(text.back())) text.remove_suffix(1);
    return text;
}

namespace {

constexpr int kMaxDecimals = 255;
// Thirty digits more than wanted show which side of the half the double lies on: doubles near a
// half point lie about 17 significant digits apart, so one that is not exactly on it differs from
// it well within the guard digits, and only one exactly on it reads as 5 followed by zeros.
constexpr int kGuardDigits = 30;
// A sign, a carry digit, the 309 integer digits of the largest double, the point, the decimals
// and the guard digits.
constexpr std::size_t kFixedBufferSize = 2 + 309 + 1 + kMaxDecimals + kGuardDigits;

// The text of fixedText, built in `buffer` and returned as a view of it; empty for NaN and
// infinities. Every number field of every record written comes through here, so it neither
// allocates nor goes through printf, whose %f would also follow the C locale's decimal point.
std::string_view fixedDigits(double value, int decimals,
                             std::array<char, kFixedBufferSize>& buffer) {
    if (!std::isfinite(value)) return {};
    decimals = std::clamp(decimals, 0, kMaxDecimals);
    // Two bytes stay free in front for a carry digit and the sign.
    char* const first = buffer.data() + 2;
    // to_chars prints the exact decimal value of the double, as printf does.
    const auto [last, ec] = std::to_chars(first, buffer.data() + buffer.size(), std::fabs(value),
                                          std::chars_format::fixed, decimals + kGuardDigits);
    if (ec != std::errc{}) return {};
    const std::size_t point = static_cast<std::size_t>(std::find(first, last, '.') - first);
    const std::size_t d = static_cast<std::size_t>(decimals);
    const bool up = first[point + d + 1] >= '5';
    char* begin = first;
    char* end = first + point + (d > 0 ? d + 1 : 0);
    if (up) {
        char* p = end;
        while (p > begin) {
            --p;
            if (*p == '.') continue;
            if (*p == '9') {
                *p = '0';
                continue;
            }
            ++*p;
            break;
        }
        if (p == begin && *begin == '0') *--begin = '1';  // 9.96 -> 10.0
    }
    const bool zero = std::all_of(begin, end, [](char c) { return c == '0' || c == '.'; });
    if (value < 0 && !zero) *--begin = '-';
    return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace

std::string fixedText(double value, int decimals) {
    std::array<char, kFixedBufferSize> buffer;
    return std::string(fixedDigits(value, decimals, buffer));
}

void formatDecimal(char* out, int width, int decimals, double value) {
    if (width <= 0) return;
    std::array<char, kFixedBufferSize> buffer;
    const std::string_view text = fixedDigits(value, decimals, buffer);
    const int n = static_cast<int>(text.size());
    if (text.empty() || n > width) {
        std::memset(out, '*', static_cast<std::size_t>(width));
        return;
    }
    std::memset(out, ' ', static_cast<std::size_t>(width - n));
    std::memcpy(out + (width - n), text.data(), static_cast<std::size_t>(n));
}

void formatInteger(char* out, int width, std::int64_t value) {
    if (width <= 0) return;
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    const int n = static_cast<int>(end - text);
    if (ec != std::errc{} || n > width) {
        std::memset(out, '*', static_cast<std::size_t>(width));
        return;
    }
    std::memset(out, ' ', static_cast<std::size_t>(width - n));
    std::memcpy(out + (width - n), text, static_cast<std::size_t>(n));
}

namespace {

// Number text as number fields hold it, read directly: sign, at most 15 digits, one point. The
// digits and the power of ten are both exact doubles, so their quotient is the correctly rounded
// value, as the general conversion would give. False for anything else.
bool parsePlainDecimal(std::string_view text, double& value) {
    static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) ++i;
    std::uint64_t digits = 0;
    int count = 0;
    int decimals = -1;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            if (++count > 15) return false;
            digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
            if (decimals >= 0) ++decimals;
        } else if (c == '.' && decimals < 0) {
            decimals = 0;
        } else {
            return false;
        }
    }
    if (count == 0) return false;
    value = static_cast<double>(digits) / kPowers[decimals > 0 ? decimals : 0];
    if (negative) value = -value;
    return true;
}

}  // namespace

double parseDecimal(std::string_view text) {
    text = trimBlanks(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (double value = 0; parsePlainDecimal(text, value)) return value;
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                     std::chars_format::fixed);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) {
        return text.front() == '-' ? -std::numeric_limits<double>::max()
                                   : std::numeric_limits<double>::max();
    }
    return ec == std::errc{} ? value : 0.0;
}

std::int32_t parseInteger(std::string_view text) {
    text = trimBlanks(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) {
        value = !text.empty() && text.front() == '-' ? std::numeric_limits<std::int64_t>::min()
                                                     : std::numeric_limits<std::int64_t>::max();
    } else if (ec != std::errc{}) {
        return 0;
    }
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

}  // namespace qx::codec
