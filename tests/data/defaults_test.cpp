// The note templates as the build makes them (defaults.dbf, .dbt, .mdx in the build's data
// folder), read through the engine from a copy, so that no test can change what is installed.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/codec.h"
#include "index/index_fixture.h"

namespace qx::test {
namespace {

// A macro set by the build names this folder. The tests only read from it: SetUp copies the three
// files out and opens the copy.
const std::filesystem::path kDataDir = QX_DATA_DIR;

// One expected column. Fields are matched by place, so the entry at index 0 describes field 1.
// Decimals differ from zero only for NUM3, NUM4 and CAPFONTSIZ.
struct NoteField {
    const char* name;
    char type;
    int length;
    int decimals;
};

// The note record of the program, field by field.
const NoteField kNoteFields[] = {
    {"DESC", 'C', 50, 0},       {"MEMO", 'M', 10, 0},       {"COLOR", 'N', 10, 0},
    {"LEFT", 'N', 10, 0},       {"TOP", 'N', 10, 0},        {"WIDTH", 'N', 10, 0},
    {"HEIGHT", 'N', 10, 0},     {"MINIMIZED", 'C', 1, 0},   {"SHOWING", 'C', 1, 0},
    {"DATECREATE", 'D', 8, 0},  {"NOTEBOARD", 'C', 50, 0},  {"ALARMACT", 'C', 1, 0},
    {"ALARMTYPE", 'N', 1, 0},   {"ALARMDATE", 'D', 8, 0},   {"ALARMTIME", 'C', 12, 0},
    {"STAYONTOP", 'C', 1, 0},   {"HANDLE", 'N', 10, 0},     {"READ", 'C', 1, 0},
    {"CHAR1", 'C', 40, 0},      {"CHAR2", 'C', 40, 0},      {"CHAR3", 'C', 20, 0},
    {"CHAR4", 'C', 10, 0},      {"NUM1", 'N', 10, 0},       {"NUM2", 'N', 10, 0},
    {"NUM3", 'N', 15, 2},       {"NUM4", 'N', 15, 2},       {"EXPIRES", 'C', 1, 0},
    {"EXPIREDATE", 'D', 8, 0},  {"EXPIRETIME", 'C', 12, 0}, {"EXPIRETYPE", 'N', 1, 0},
    {"EXPIRETRSH", 'C', 1, 0},  {"CAPFONTNAM", 'C', 50, 0}, {"CAPFONTSIZ", 'N', 5, 2},
    {"CAPFONTCOL", 'N', 10, 0}, {"DATEALMACT", 'D', 8, 0},  {"DATE1", 'D', 8, 0},
    {"TIMEALMACT", 'C', 12, 0},
};

// What a template row sets; every other field stays blank, zero or "N".
struct TemplateRow {
    // Record number in the table, counted from 1. The row test looks a template up by this value,
    // not by its place in the array.
    int number;
    // Null for an unset row. The expected text is then built from the row number.
    const char* desc;
    // Red sits in the low byte and blue in the third: 0x99FFFF is red FF, green FF, blue 99, a
    // light yellow.
    std::int32_t color;
    // Compared with the LEFT field, which holds a place code from 0 to 4 here and not a
    // coordinate.
    std::int32_t position;
    std::int32_t width;
    std::int32_t height;
    const char* captionFont;
    // Compared exactly with the field's value. That works because the sizes are small whole
    // numbers, which a double holds without rounding.
    double captionSize;
    // Same byte order as color, so 0x000080 is a dark red and 0x800000 a dark blue.
    std::int32_t captionColor;
    std::vector<std::string> memoHolds;  // empty: no memo
};

// clang-format off
const TemplateRow kSetTemplates[] = {
    {1, "Yellow Note", 0x99FFFF, 0, 180, 160, "Sans Serif", 8, 0x000000, {}},
    {2, "To Do List", 0xCCFFCC, 2, 220, 220, "DejaVu Sans", 9, 0x006400,
     {"\\b To Do\\b0\\par", "1. <C>\\par", "2. \\par"}},
    {3, "Phone Message", 0xE0D0FF, 0, 240, 210, "DejaVu Sans", 9, 0x000080,
     {"Phone message taken <DATE> at <TIME>\\par", "From: <C>\\par"}},
    {4, "Journal Entry", 0xFFE5CC, 1, 260, 240, "DejaVu Serif", 10, 0x800000,
     {"\\b <LONGDATE>\\b0\\par", "\r\n<C>\\par"}},
    {5, "Shopping List", 0xB0E0FF, 4, 200, 240, "Sans Serif", 9, 0x000000,
     {"\\b Shopping List\\b0\\par", "\\'95 <C>\\par"}},
};
// clang-format on

// The row the template dialog's Remove Template leaves (its DESC is "Template N - Not Set").
TemplateRow unsetRow(int number) {
    // The null desc tells the caller to build the text itself, and the empty memo list makes the
    // row test demand that MEMO is 0.
    return {number, nullptr, 0x99FFFF, 0, 120, 120, "MS Sans Serif", 8, 0, {}};
}

// One-character fields compared without trimming, so a blank does not pass for "N". These four
// lists name 28 fields. With the nine that the row test compares, they cover the 37 of the note
// record, so a new field belongs in one of the two places.
const char* const kFlags[] = {"MINIMIZED", "SHOWING", "ALARMACT",  "STAYONTOP",
                              "READ",      "EXPIRES", "EXPIRETRSH"};
// Compared after trailing blanks are cut, so a field filled with blanks counts as empty whatever
// its length.
const char* const kBlankTexts[] = {"NOTEBOARD", "ALARMTIME", "CHAR1",      "CHAR2",
                                   "CHAR3",     "CHAR4",     "EXPIRETIME", "TIMEALMACT"};
// TOP is here while LEFT is not: LEFT carries the place code and is checked row by row.
const char* const kZeroNumbers[] = {"TOP",  "ALARMTYPE", "HANDLE", "NUM1",
                                    "NUM2", "NUM3",      "NUM4",   "EXPIRETYPE"};
// An unset date is stored as eight blanks, not as zeros.
const char* const kBlankDates[] = {"DATECREATE", "ALARMDATE", "EXPIREDATE", "DATEALMACT", "DATE1"};

// Gives each test a fresh copy of the table, opened as the current work area. The reading helpers
// work on the current record of that area, so a test has to call GO before it uses them.
class DefaultsTable : public IndexTest {
  protected:
    void SetUp() override {
        IndexTest::SetUp();
        for (const char* name : {"defaults.dbf", "defaults.dbt", "defaults.mdx"}) {
            // Stops here with the full path when the build has not made a file. Otherwise
            // copy_file would throw with a less direct message.
            ASSERT_TRUE(std::filesystem::exists(kDataDir / name)) << (kDataDir / name);
            std::filesystem::copy_file(kDataDir / name, dir_.path() / name);
        }
        // Opened after the three copies are in place, because the tests expect the table to come
        // up with its memo file and production index.
        use(dir_.file("defaults.dbf"));
    }

    // Numbers start at 1, and 0 stands for an unknown name. EXPECT is used because the ASSERT
    // macros need a function that returns void.
    static int fieldNo(const char* name) {
        const int n = FieldNo(name);
        EXPECT_NE(n, 0) << name;
        return n;
    }
    // The field's bytes in the current record, as stored (after the engine's OEM translation).
    static std::string stored(const char* name) {
        const WorkArea& area = *CurrentArea();
        // Field numbers count from 1, the vector from 0. The result has the field's full length,
        // padding included: DESC gives 50 bytes.
        const DbfField& f = area.dbf.fields[static_cast<std::size_t>(fieldNo(name) - 1)];
        return std::string(area.dbf.raw.data() + f.offset, f.length);
    }
    static std::string text(const char* name) {
        // Cuts trailing blanks and leaves leading ones, so a text stored too far right still fails
        // a comparison.
        std::string s = stored(name);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    static std::int32_t integer(const char* name) { return getInt(fieldNo(name)); }
    static double decimal(const char* name) { return getNum(fieldNo(name)); }

    // Reads the current record's whole memo. MEMO holds a block number, and 0 means that the
    // record has no memo, which gives an empty string without touching the memo file.
    static std::string memo() {
        const std::int32_t block = integer("MEMO");
        if (block == 0) return {};
        EXPECT_NE(CreateBlobDescriptor(true, block, 1), 0) << ErrorMessage();
        std::string out;
        char piece[4096];
        // Collects pieces of at most 4096 bytes, so the length of a memo is not limited here. Zero
        // or a negative result ends the loop, which is why the error code is checked afterwards.
        for (std::int32_t n; (n = ReadBlobStream(piece, sizeof piece)) > 0;) out.append(piece, n);
        // Pairs with the create call above, so that the next memo starts with a new descriptor.
        DestroyBlobDescriptor();
        EXPECT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        return out;
    }
};

TEST_F(DefaultsTable, HasTheNoteRecordLayoutWithMemoAndProductionIndex) {
    // Has to stop the test on a mismatch: the loop indexes kNoteFields by field number, and a
    // table with more fields would read past its end.
    ASSERT_EQ(FieldCount(), static_cast<int>(std::size(kNoteFields)));
    for (int n = 1; n <= FieldCount(); ++n) {
        const NoteField& want = kNoteFields[n - 1];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(Field(n), want.name);
        EXPECT_EQ(FieldType(n), want.type);
        EXPECT_EQ(FieldLen(n), want.length);
        EXPECT_EQ(FieldDec(n), want.decimals);
    }
    // The first header byte tells the kind of table, here one with a memo file.
    EXPECT_EQ(CurrentArea()->dbf.header[0], kVersionDbase4Memo);
    EXPECT_TRUE(MdxFlag());
}

TEST_F(DefaultsTable, RowNIsTemplateNSetOrUnset) {
    // The loop below goes to records 1 to 10, the same range the source parser accepts for NUMBER.
    ASSERT_EQ(RecCount(), 10);
    std::set<int> unset;
    for (int n = 1; n <= 10; ++n) {
        SCOPED_TRACE("template " + std::to_string(n));
        GO(n);
        // Ends the test when the move fails, since the checks below would then read some other
        // record.
        ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        EXPECT_FALSE(Deleted());

        // Stays null when the number is not in kSetTemplates, and the row is then expected to be
        // unset. With templates 1 to 5 listed, rows 6 to 10 take that way.
        const TemplateRow* set = nullptr;
        for (const TemplateRow& row : kSetTemplates)
            if (row.number == n) set = &row;
        if (!set) unset.insert(n);
        const TemplateRow want = set ? *set : unsetRow(n);
        // Built apart from want because the desc of an unset row is null.
        const std::string desc = set ? set->desc : "Template " + std::to_string(n) + " - Not Set";
        EXPECT_EQ(text("DESC"), desc);
        EXPECT_EQ(integer("COLOR"), want.color);
        EXPECT_EQ(integer("LEFT"), want.position);
        EXPECT_EQ(integer("WIDTH"), want.width);
        EXPECT_EQ(integer("HEIGHT"), want.height);
        EXPECT_EQ(text("CAPFONTNAM"), want.captionFont);
        EXPECT_EQ(decimal("CAPFONTSIZ"), want.captionSize);
        EXPECT_EQ(integer("CAPFONTCOL"), want.captionColor);

        const std::string rtf = memo();
        if (want.memoHolds.empty()) {
            // Checks the block number too: an empty memo() alone could also come from a memo that
            // exists but has no text.
            EXPECT_EQ(integer("MEMO"), 0);
        } else {
            // A search backwards from position 0 can match only at the very start, so this is a
            // "starts with" test.
            EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi", 0), 0u) << rtf;
            // The closing brace must be the last byte: no padding, line end or terminator may
            // follow the text.
            EXPECT_EQ(rtf.back(), '}');
            for (const std::string& piece : want.memoHolds)
                EXPECT_NE(rtf.find(piece), std::string::npos) << piece << " in " << rtf;
            // Each marker is filled in only where it first occurs: a template has it once.
            for (const char* marker : {"<C>", "<DATE>", "<TIME>", "<LONGDATE>"}) {
                // "<DATE>" does not match inside "<LONGDATE>", because the opening bracket is part
                // of the marker. A template may therefore hold both.
                const std::size_t at = rtf.find(marker);
                if (at != std::string::npos) {
                    EXPECT_EQ(rtf.find(marker, at + 1), std::string::npos) << marker;
                }
            }
        }
    }
    // Some rows stay unset, for the user's own templates.
    EXPECT_GE(unset.size(), 4u);
}

// What no template sets: a note made from a template starts hidden from nothing, with no
// reminder, no expiry and no dates until the program fills them in.
TEST_F(DefaultsTable, EveryOtherFieldIsBlankZeroOrN) {
    for (int n = 1; n <= RecCount(); ++n) {
        SCOPED_TRACE("template " + std::to_string(n));
        GO(n);
        // The stored byte itself is compared, so "n" or a blank fails.
        for (const char* name : kFlags) EXPECT_EQ(stored(name), "N") << name;
        for (const char* name : kBlankTexts) EXPECT_EQ(text(name), "") << name;
        for (const char* name : kBlankDates) EXPECT_EQ(stored(name), "        ") << name;
        for (const char* name : kZeroNumbers) {
            // Kept in a variable because number is a view and needs the characters to stay alive.
            const std::string field = stored(name);
            const std::string_view number = codec::trimBlanks(field);
            // "0.00" is the form of NUM3 and NUM4, which have two decimals. A blank number is
            // refused, although it might read as zero through the engine.
            EXPECT_TRUE(number == "0" || number == "0.00") << name << ": " << number;
        }
    }
}

// Checks that hold for any template row the sources may define.
TEST_F(DefaultsTable, EveryRowIsAUsableTemplate) {
    for (int n = 1; n <= RecCount(); ++n) {
        SCOPED_TRACE("template " + std::to_string(n));
        GO(n);
        EXPECT_FALSE(text("DESC").empty());
        // The five place codes, 0 for the centre and 1 to 4 for the corners.
        EXPECT_GE(integer("LEFT"), 0);
        EXPECT_LE(integer("LEFT"), 4);
        // This limit and the 15 for the height are the lowest values the source parser accepts.
        EXPECT_GE(integer("WIDTH"), 100);
        EXPECT_GE(integer("HEIGHT"), 15);
        for (const char* colour : {"COLOR", "CAPFONTCOL"}) {
            EXPECT_GE(integer(colour), 0) << colour;
            // Three colour bytes at most; anything in the fourth byte fails.
            EXPECT_LE(integer(colour), 0xFFFFFF) << colour;
        }
        // The range 6 to 12 is the one the parser enforces for CAPFONTSIZ.
        EXPECT_GE(decimal("CAPFONTSIZ"), 6);
        EXPECT_LE(decimal("CAPFONTSIZ"), 12);
        EXPECT_FALSE(text("CAPFONTNAM").empty());
    }
}

TEST_F(DefaultsTable, IndexHasTheProgramsTagsAndAgreesWithTheTable) {
    EXPECT_EQ(std::filesystem::path(ProductionIndexName()).filename(), "defaults.mdx");
    // The listing gives a line for each tag and an empty line after it, hence ten entries for five
    // tags. Expressions are compared as text, so the capital N in "upper(Noteboard)" matters.
    const std::vector<std::string> expected = {
        "BOARD,F,F,upper(Noteboard)",
        "",
        "HANDLE,F,F,handle",
        "",
        "SHOWING,F,F,showing",
        "",
        "ALARMACT,F,F,upper(alarmact)",
        "",
        "EXPIREACT,F,F,upper(expires)",
        "",
    };
    EXPECT_EQ(TagListing(ProductionIndexName()), expected);
    SetIndexTo();
    ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
    EXPECT_EQ(TagCount(), 5);
    // An empty list means that the check found nothing to report between index and table.
    EXPECT_EQ(CheckIndex(), std::vector<std::string>{});
    // No template row shows, so the program's start-up search for showing notes finds none here.
    ASSERT_TRUE(SetOrderToTag("SHOWING"));
    Find("Y");
    EXPECT_FALSE(Found());
    Find("N");
    EXPECT_TRUE(Found());
    // The rows share the key "N", and among equal keys the search stops at the lowest record
    // number.
    EXPECT_EQ(RecNo(), 1);
}

}  // namespace
}  // namespace qx::test
