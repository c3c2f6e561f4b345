#include "engine/codec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace qx::codec {

std::string_view trimBlanks(std::string_view text) {
    auto isPad = [](char c) { return c == ' ' || c == '\0'; };
    while (!text.empty() && isPad(text.front())) text.remove_prefix(1);
    while (!text.empty() && isPad(text.back())) text.remove_suffix(1);
    return text;
}

std::string fixedText(double value, int decimals) {
    if (!std::isfinite(value)) return {};
    decimals = std::clamp(decimals, 0, 255);
    // Thirty digits more than wanted show which side of the half the double lies on; the C
    // library prints them exactly.
    std::vector<char> buffer(static_cast<std::size_t>(decimals) + 360);
    const int n = std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals + 30,
                                std::fabs(value));
    if (n <= 0) return {};
    std::string digits(buffer.data(), static_cast<std::size_t>(n));
    const std::size_t point = digits.find('.');
    const std::size_t keep = point + (decimals > 0 ? static_cast<std::size_t>(decimals) + 1 : 0);
    const bool up = digits[point + static_cast<std::size_t>(decimals) + 1] >= '5';
    digits.resize(keep);
    if (up) {
        std::size_t i = digits.size();
        while (i > 0) {
            --i;
            if (digits[i] == '.') continue;
            if (digits[i] == '9') {
                digits[i] = '0';
                continue;
            }
            ++digits[i];
            break;
        }
        if (i == 0 && digits[0] == '0') digits.insert(0, 1, '1');  // 9.96 -> 10.0
    }
    const bool zero = digits.find_first_not_of("0.") == std::string::npos;
    if (value < 0 && !zero) digits.insert(0, 1, '-');
    return digits;
}

void formatDecimal(char* out, int width, int decimals, double value) {
    if (width <= 0) return;
    const std::string text = fixedText(value, decimals);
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

double parseDecimal(std::string_view text) {
    text = trimBlanks(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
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
