// The source form of the shipped note templates: what a file gives the table row, and the files
// the generator refuses.
#include "tools/mkdata/template_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx::mkdata {
namespace {

const std::vector<std::string> kHeader = {
    "# A comment line.", "NUMBER: 7",           "DESC: Meeting Notes",   "COLOR: #123456",
    "WIDTH: 300",        "HEIGHT: 200",         "POSITION: bottom-left", "CAPFONTNAM: DejaVu Sans",
    "CAPFONTSIZ: 10",    "CAPFONTCOL: #FF0000",
};
// Valid RTF with the cases a parser can trip over: nested groups, two blanks before a \par, and
// escaped braces and backslashes that must not count as structure.
const std::vector<std::string> kBody = {
    "{\\rtf1\\ansi{\\fonttbl{\\f0 Sans;}}",
    "\\pard\\f0 Agenda for <DATE>:\\par",
    "1. <C>  \\par",
    "\\{braces\\} and \\\\ stay text\\par",
    "}",
};

// The source of kHeader and kBody, with the header line starting with `key` replaced by `line`
// (dropped when empty), lines ended by `eol`.
std::string source(const std::string& key = {}, const std::string& line = {},
                   std::vector<std::string> body = kBody, const std::string& eol = "\n") {
    std::string out;
    for (const std::string& h : kHeader) {
        // The colon is part of the match, so a key cannot hit a longer key that begins with it.
        // With an empty key no line is replaced.
        if (!key.empty() && h.rfind(key + ":", 0) == 0) {
            // The replacement may contain line ends of its own, which is how one case gives WIDTH
            // twice.
            if (!line.empty()) out += line + eol;
        } else {
            out += h + eol;
        }
    }
    // Without a body the separating empty line is left out too, so the source ends with its last
    // header line.
    if (!body.empty()) {
        out += eol;
        for (const std::string& b : body) out += b + eol;
    }
    return out;
}

TEST(TemplateSource, EveryKeyReachesItsField) {
    const NoteTemplate t = ParseTemplate(source());
    EXPECT_EQ(t.number, 7);
    EXPECT_EQ(t.desc, "Meeting Notes");
    EXPECT_EQ(t.color, 0x563412u);  // #RRGGBB becomes 0x00BBGGRR
    EXPECT_EQ(t.width, 300);
    EXPECT_EQ(t.height, 200);
    EXPECT_EQ(t.position, NotePosition::BottomLeft);
    EXPECT_EQ(t.captionFont, "DejaVu Sans");
    EXPECT_EQ(t.captionSize, 10);
    // The source says #FF0000, a pure red, and red belongs in the low byte.
    EXPECT_EQ(t.captionColor, 0x0000FFu);
    // Lines are joined with CR LF though the source used LF, and none follows the last brace. The
    // blanks before \par and the escapes come through unchanged.
    EXPECT_EQ(t.memo,
              "{\\rtf1\\ansi{\\fonttbl{\\f0 Sans;}}\r\n\\pard\\f0 Agenda for <DATE>:\\par\r\n"
              "1. <C>  \\par\r\n\\{braces\\} and \\\\ stay text\\par\r\n}");
}

TEST(TemplateSource, WindowsLineEndsAndTrailingEmptyLinesChangeNothing) {
    std::vector<std::string> body = kBody;
    // An empty line and one of blanks after the closing brace. They must be dropped: kept, they
    // would lengthen the memo or count as text after the brace.
    body.insert(body.end(), {"", "  "});
    EXPECT_EQ(ParseTemplate(source({}, {}, body, "\r\n")).memo, ParseTemplate(source()).memo);
}

TEST(TemplateSource, AHeaderAloneIsATemplateWithoutText) {
    // No text is allowed and gives an empty memo. Text that is present has to be RTF, as the
    // refusal cases show.
    EXPECT_EQ(ParseTemplate(source({}, {}, {})).memo, "");
}

TEST(TemplateSource, PositionWordsAreTheLeftFieldsCodes) {
    // The codes are what the table stores in LEFT. The cast below ties them to the values of the
    // enumerators, so reordering the enum would change the table and fail here.
    const struct {
        const char* word;
        int code;
    } cases[] = {
        {"center", 0}, {"top-left", 1}, {"top-right", 2}, {"bottom-left", 3}, {"bottom-right", 4}};
    for (const auto& c : cases) {
        const NoteTemplate t =
            ParseTemplate(source("POSITION", std::string("POSITION: ") + c.word));
        EXPECT_EQ(static_cast<int>(t.position), c.code) << c.word;
    }
}

// Sources are UTF-8 and the result has one byte per character: C3 A9 becomes E9, and C3 BC becomes
// FC.
TEST(TemplateSource, TextIsTheProgramsWindows1252) {
    // The literal is split before "ber" because b and e are hex digits and would otherwise be
    // taken into the escape \xBC.
    const NoteTemplate t = ParseTemplate(source("DESC",
                                                "DESC: Caf\xC3\xA9 \xC3\xBC"
                                                "ber"));
    EXPECT_EQ(t.desc,
              "Caf\xE9 \xFC"
              "ber");
}

TEST(TemplateSource, UnsetRowIsWhatRemoveTemplateLeaves) {
    const NoteTemplate t = UnsetTemplate(7);
    EXPECT_EQ(t.number, 7);
    EXPECT_EQ(t.desc, "Template 7 - Not Set");
    // The same as 0x99FFFF, the colour that the table test expects in its unset rows.
    EXPECT_EQ(t.color, 10092543u);
    EXPECT_EQ(t.width, 120);
    EXPECT_EQ(t.height, 120);
    EXPECT_EQ(t.position, NotePosition::Center);
    EXPECT_EQ(t.captionFont, "MS Sans Serif");
    EXPECT_EQ(t.captionSize, 8);
    EXPECT_EQ(t.captionColor, 0u);
    EXPECT_EQ(t.memo, "");
}

TEST(TemplateSource, RefusesWhatTheTableCannotHold) {
    // One character more than the 50 that DESC can hold.
    const std::string longName(51, 'x');
    // A character has to exist in both code pages: the euro sign and the three-quarters sign are
    // in Windows-1252 but not in 437, and are refused. For a repeated key the line is that of the
    // second one, 6 for WIDTH. An escaped brace does not close a group, so "{\rtf1 text\}" stays
    // open.
    const struct {
        // Names the case in the trace when it fails.
        const char* what;
        std::string source;
        int line;  // 0: the file as a whole
        // A fragment that the error text must contain; the rest of the wording is free.
        const char* message;
    } cases[] = {
        {"missing key", source("COLOR", ""), 0, "COLOR is missing"},
        {"unknown key", source("COLOR", "COLOUR: #123456"), 4, "unknown key 'COLOUR'"},
        {"key twice", source("WIDTH", "WIDTH: 300\nWIDTH: 310"), 6, "WIDTH is given twice"},
        {"no colon", source("WIDTH", "WIDTH 300"), 5, "KEY: value"},
        {"number 0", source("NUMBER", "NUMBER: 0"), 2, "NUMBER is a whole number from 1 to 10"},
        {"number 11", source("NUMBER", "NUMBER: 11"), 2, "from 1 to 10"},
        {"number text", source("NUMBER", "NUMBER: 2x"), 2, "not '2x'"},
        {"colour without #", source("COLOR", "COLOR: 123456"), 4, "COLOR is a colour #RRGGBB"},
        {"colour not hex", source("CAPFONTCOL", "CAPFONTCOL: #12345G"), 10, "CAPFONTCOL"},
        {"too narrow", source("WIDTH", "WIDTH: 99"), 5, "WIDTH is a whole number from 100"},
        {"too low", source("HEIGHT", "HEIGHT: 14"), 6, "HEIGHT is a whole number from 15"},
        {"position", source("POSITION", "POSITION: middle"), 7, "not 'middle'"},
        {"font too big", source("CAPFONTSIZ", "CAPFONTSIZ: 13"), 9, "from 6 to 12"},
        {"font size decimals", source("CAPFONTSIZ", "CAPFONTSIZ: 8.5"), 9, "CAPFONTSIZ"},
        {"name empty", source("DESC", "DESC:"), 3, "DESC is 1 to 50 characters long"},
        {"name too long", source("DESC", "DESC: " + longName), 3, "1 to 50"},
        {"not in 1252", source("DESC", "DESC: \xE2\x86\x92"), 3, "Windows-1252"},
        {"not in 437", source("DESC", "DESC: 5 \xE2\x82\xAC"), 3, "code page 437"},
        {"font not in 437", source("CAPFONTNAM", "CAPFONTNAM: \xC2\xBE"), 8, "code page 437"},
        {"not RTF", source({}, {}, {"plain text"}), 12, "{\\rtf1"},
        {"open brace", source({}, {}, {"{\\rtf1 text\\par"}), 12, "braces"},
        {"escaped brace", source({}, {}, {"{\\rtf1 text\\}"}), 12, "braces"},
        {"text after", source({}, {}, {"{\\rtf1 a}", "b"}), 12, "after its closing brace"},
        {"8-bit RTF", source({}, {}, {"{\\rtf1 caf\xC3\xA9}"}), 12, "\\'xx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            ParseTemplate(c.source);
            // Reached when the parser took a source it should refuse. The failure is not fatal, so
            // the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const SourceError& e) {
            // Tells the place as well as the reason. A missing key belongs to no line, so it is
            // reported with 0.
            EXPECT_EQ(e.line(), c.line) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace qx::mkdata
