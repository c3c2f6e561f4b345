#include "tools/mkdata/template_source.h"

#include <array>
#include <charconv>
#include <optional>
#include <vector>

#include "platform/codepage.h"

namespace qx::mkdata {
namespace {

constexpr std::size_t kTextFieldWidth = 50;  // DESC and CAPFONTNAM

constexpr std::array<std::string_view, 9> kKeys = {
    "NUMBER",   "DESC",       "COLOR",      "WIDTH",      "HEIGHT",
    "POSITION", "CAPFONTNAM", "CAPFONTSIZ", "CAPFONTCOL",
};

constexpr std::array<std::string_view, 5> kPositions = {
    "center", "top-left", "top-right", "bottom-left", "bottom-right",
};

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::optional<int> wholeNumber(std::string_view text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return {};
    return value;
}

int numberIn(std::string_view text, int low, int high, int line, std::string_view key) {
    const std::optional<int> value = wholeNumber(text);
    if (!value || *value < low || *value > high)
        throw SourceError(line, std::string(key) + " is a whole number from " +
                                    std::to_string(low) + " to " + std::to_string(high) +
                                    ", not '" + std::string(text) + "'");
    return *value;
}

// UTF-8 source text as the program's Windows-1252 text, refused when the table cannot keep it.
std::string tableText(std::string_view utf8, std::size_t width, int line, std::string_view key) {
    const std::string ansi = platform::ansiFromUtf8(utf8);
    if (platform::utf8FromAnsi(ansi) != utf8)
        throw SourceError(line, std::string(key) + " holds a character Windows-1252 does not have");
    if (platform::oemToAnsi(platform::ansiToOem(ansi)) != ansi)
        throw SourceError(line,
                          std::string(key) + " holds a character code page 437 does not have");
    for (char c : ansi) {
        if (static_cast<unsigned char>(c) < 0x20)
            throw SourceError(line, std::string(key) + " holds a control character");
    }
    if (ansi.empty() || ansi.size() > width)
        throw SourceError(
            line, std::string(key) + " is 1 to " + std::to_string(width) + " characters long");
    return ansi;
}

std::uint32_t color(std::string_view text, int line, std::string_view key) {
    try {
        return ColorFromHex(text);
    } catch (const std::invalid_argument&) {
        throw SourceError(
            line, std::string(key) + " is a colour #RRGGBB, not '" + std::string(text) + "'");
    }
}

// The note text: plain 7-bit RTF (other characters are written as \'xx escapes), one group from
// the first byte to the last.
void checkRtf(std::string_view rtf, int line) {
    if (rtf.substr(0, 6) != "{\\rtf1")
        throw SourceError(line, "the text does not start with {\\rtf1");
    for (char c : rtf) {
        if (static_cast<unsigned char>(c) >= 0x80)
            throw SourceError(line,
                              "the RTF text holds a character outside ASCII; write it as \\'xx");
    }
    int depth = 0;
    for (std::size_t i = 0; i < rtf.size(); ++i) {
        const char c = rtf[i];
        if (depth == 0 && i > 0 && c != '\r' && c != '\n')
            throw SourceError(line, "the RTF text goes on after its closing brace");
        if (c == '\\') {
            ++i;  // an escaped brace or backslash, or the first letter of a control word
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            --depth;
        }
    }
    if (depth != 0) throw SourceError(line, "the braces of the RTF text do not match");
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

}  // namespace

std::uint32_t ColorFromHex(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') throw std::invalid_argument("not #RRGGBB");
    std::uint32_t rgb = 0;
    const auto [end, ec] = std::from_chars(text.data() + 1, text.data() + 7, rgb, 16);
    if (ec != std::errc{} || end != text.data() + 7) throw std::invalid_argument("not #RRGGBB");
    const std::uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return (b << 16) | (g << 8) | r;
}

NoteTemplate UnsetTemplate(int number) {
    NoteTemplate t;
    t.number = number;
    t.desc = "Template " + std::to_string(number) + " - Not Set";
    t.color = 0x99FFFF;
    t.width = 120;
    t.height = 120;
    t.position = NotePosition::Center;
    t.captionFont = "MS Sans Serif";
    t.captionSize = 8;
    t.captionColor = 0;
    return t;
}

NoteTemplate ParseTemplate(std::string_view text) {
    const std::vector<std::string_view> all = lines(text);
    std::array<std::optional<std::string_view>, kKeys.size()> values;
    std::array<int, kKeys.size()> lineOf{};
    std::size_t n = 0;
    for (; n < all.size() && !trim(all[n]).empty(); ++n) {
        const int line = static_cast<int>(n + 1);
        if (all[n].front() == '#') continue;
        const std::size_t colon = all[n].find(':');
        if (colon == std::string_view::npos) throw SourceError(line, "a header line is KEY: value");
        const std::string_view key = trim(all[n].substr(0, colon));
        std::size_t k = 0;
        while (k < kKeys.size() && kKeys[k] != key) ++k;
        if (k == kKeys.size()) throw SourceError(line, "unknown key '" + std::string(key) + "'");
        if (values[k]) throw SourceError(line, "the key " + std::string(key) + " is given twice");
        values[k] = trim(all[n].substr(colon + 1));
        lineOf[k] = line;
    }
    for (std::size_t k = 0; k < kKeys.size(); ++k) {
        if (!values[k]) throw SourceError(0, "the key " + std::string(kKeys[k]) + " is missing");
    }
    const auto value = [&values](std::size_t k) { return *values[k]; };

    NoteTemplate t;
    t.number = numberIn(value(0), 1, kTemplateCount, lineOf[0], kKeys[0]);
    t.desc = tableText(value(1), kTextFieldWidth, lineOf[1], kKeys[1]);
    t.color = color(value(2), lineOf[2], kKeys[2]);
    t.width = numberIn(value(3), 100, 9999, lineOf[3], kKeys[3]);
    t.height = numberIn(value(4), 15, 9999, lineOf[4], kKeys[4]);
    std::size_t p = 0;
    while (p < kPositions.size() && kPositions[p] != value(5)) ++p;
    if (p == kPositions.size())
        throw SourceError(lineOf[5],
                          "POSITION is center, top-left, top-right, bottom-left or "
                          "bottom-right, not '" +
                              std::string(value(5)) + "'");
    t.position = static_cast<NotePosition>(p);
    t.captionFont = tableText(value(6), kTextFieldWidth, lineOf[6], kKeys[6]);
    t.captionSize = numberIn(value(7), 6, 12, lineOf[7], kKeys[7]);
    t.captionColor = color(value(8), lineOf[8], kKeys[8]);

    // The body: everything after the empty line, with CR LF line ends and no trailing ones.
    std::size_t last = all.size();
    while (last > n + 1 && trim(all[last - 1]).empty()) --last;
    for (std::size_t i = n + 1; i < last; ++i) {
        if (i > n + 1) t.memo += "\r\n";
        t.memo += all[i];
    }
    if (!t.memo.empty()) checkRtf(t.memo, static_cast<int>(n + 2));
    return t;
}

}  // namespace qx::mkdata
