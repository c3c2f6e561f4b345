// The table file: creation, the header, damaged files, and the record codec.
#include "engine/dbf.h"

#include <gtest/gtest.h>

#include "engine/codec.h"
#include "platform/codepage.h"
#include "support/engine_fixture.h"

namespace qx {
namespace {

class DbfTest : public test::EngineTest {
protected:
    // A valid two-field table (NAME C(10), QTY N(8,2)) with `records` live records "r1".."rN".
    std::string sample(int records) {
        // Gives 19-byte records, a deletion flag plus 10 and 8 characters, behind a 97-byte
        // header. The tests that patch bytes in this file count on those positions.
        const std::string path =
            create("sample.dbf", {{"name", 'C', 10, 0}, {"qty", 'N', 8, 2}});
        use(path);
        for (int i = 1; i <= records; ++i) appendNames({"r" + std::to_string(i)});
        // Closing is what brings the record count into the header on disk, so callers can read or
        // patch a finished file.
        USE("");
        return path;
    }
};

TEST_F(DbfTest, CreateWritesHeaderTerminatorAndEndMarkerOnly) {
    const std::string path = create("t.dbf", {{"name", 'C', 20, 0},
                                              {"when", 'D', 5, 0},
                                              {"ok", 'L', 4, 3},
                                              {"amount", 'N', 10, 2},
                                              {"ratio", 'f', 6, 3}});
    const std::vector<std::uint8_t> f = readFile(path);
    // Five 32-byte descriptors, the 32-byte prolog, the 0x0D terminator and the 0x1A end marker:
    // 194 bytes and no records.
    ASSERT_EQ(f.size(), 32u * 5 + 34);
    EXPECT_EQ(f[0], 0x03);
    EXPECT_EQ(codec::getLe32(&f[4]), 0u);
    // The header length at offset 8 takes in the terminator but not the end marker, so it is one
    // less than the file size, 193.
    EXPECT_EQ(codec::getLe16(&f[8]), 32 * 5 + 33);
    // The leading 1 is the deletion flag. The date and logical fields count with their forced
    // lengths of 8 and 1, not the 5 and 4 asked for, which makes 46.
    EXPECT_EQ(codec::getLe16(&f[10]), 1 + 20 + 8 + 1 + 10 + 6);
    EXPECT_EQ(f[28], 0);
    EXPECT_EQ(f[32 * 6], 0x0D);
    EXPECT_EQ(f.back(), 0x1A);
    // name, type, length, decimals of each descriptor: D forced to 8, L to 1 with no decimals,
    // lower-case types upper-cased.
    const struct {
        const char* name;
        char type;
        int length, decimals;
    } want[] = {{"NAME", 'C', 20, 0}, {"WHEN", 'D', 8, 0}, {"OK", 'L', 1, 0},
                {"AMOUNT", 'N', 10, 2}, {"RATIO", 'F', 6, 3}};
    for (int i = 0; i < 5; ++i) {
        // Descriptor i starts after the prolog and i earlier descriptors. Within it the name comes
        // first, the type at 11, the length at 16 and the decimals at 17.
        const std::uint8_t* d = &f[32 * (i + 1)];
        EXPECT_STREQ(reinterpret_cast<const char*>(d), want[i].name);
        EXPECT_EQ(d[11], want[i].type);
        EXPECT_EQ(d[16], want[i].length);
        EXPECT_EQ(d[17], want[i].decimals);
    }
}

TEST_F(DbfTest, CreateWithMemoFieldUsesTheMemoVersionByte) {
    const std::string path = create("m.dbf", {{"text", 'M', 4, 0}});
    const std::vector<std::uint8_t> f = readFile(path);
    EXPECT_EQ(f[0], 0x8B);
    // The length of 4 asked for is replaced by 10, the width of the block number that a memo field
    // stores in the record.
    EXPECT_EQ(f[32 + 16], 10);
}

TEST_F(DbfTest, CreateRejectsBadDefinitionsAndWritesNothing) {
    // Zero lengths, a blank name, an unknown type and an empty list. The unknown type stands
    // behind a valid field, so checking the first definition alone would not find it.
    const std::vector<std::vector<DbfFieldDef>> bad = {
        {{"name", 'C', 0, 0}},
        {{"qty", 'N', 0, 0}},
        {{"   ", 'C', 5, 0}},
        {{"ok", 'C', 5, 0}, {"bad", 'X', 5, 0}},
        {},
    };
    for (std::size_t i = 0; i < bad.size(); ++i) {
        // A separate name per case keeps the check for a leftover file independent of the other
        // cases.
        const std::string path = dir_.file("bad" + std::to_string(i) + ".dbf");
        DbfDescriptor d;
        CreateDbf(d, path, bad[i]);
        EXPECT_EQ(EngineErrorCode(), 211) << i;
        EXPECT_EQ(TakeLastMessage(), "Invalid dBASE field definition [CreateDBF]") << i;
        EXPECT_FALSE(std::filesystem::exists(path)) << i;
    }
}

// The extension that is added is in upper case, which matters where file names are case-sensitive.
// A name that already has one, .tab here, is left alone.
TEST_F(DbfTest, CreateAddsTheExtensionOnlyWhenMissing) {
    create("plain", {{"a", 'C', 1, 0}});
    EXPECT_TRUE(std::filesystem::exists(dir_.file("plain.DBF")));
    create("other.tab", {{"a", 'C', 1, 0}});
    EXPECT_TRUE(std::filesystem::exists(dir_.file("other.tab")));
}

// Damaged files fail where they are opened with the code and message of their fault, and leave
// the area empty.
TEST_F(DbfTest, DamagedFilesAreRejectedAtOpen) {
    const std::string path = sample(2);
    const std::vector<std::uint8_t> good = readFile(path);
    const std::string name = dir_.file("bad.dbf");
    // Each fault is made in a fresh copy of the valid file, so a case carries its own damage and
    // none from the cases before it.
    auto patched = [&](auto change) {
        std::vector<std::uint8_t> f = good;
        change(f);
        return f;
    };
    // A header length of 40 leaves no room for one descriptor behind the 32-byte prolog, and 60
    // bytes of file end inside the first descriptor, which runs to 64. A record length of 5 falls
    // short of the 19 bytes the two fields need. The messages are compared exactly: some give the
    // whole path and others the bare file name.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::uint16_t code;
        std::string message;
    } cases[] = {
        {"short prolog", std::vector<std::uint8_t>(good.begin(), good.begin() + 20), 210,
         name + " is not a dBASE database. (Prolog is less than 32 bytes) [USE/OpenDBF]"},
        {"version 0x30", patched([](auto& f) { f[0] = 0x30; }), 210,
         name + " is not a dBASE database.(Invalid version byte)+ [USE/OpenDBF]"},
        {"no room for a field", patched([](auto& f) { codec::putLe16(&f[8], 40); }), 210,
         "bad.dbf is not a dBASE database. (Number of fields is out of range) [Use/OpenDbf]"},
        {"too many fields", patched([](auto& f) { codec::putLe16(&f[8], 32 * 300); }), 210,
         "bad.dbf is not a dBASE database. (Number of fields is out of range) [Use/OpenDbf]"},
        {"truncated descriptors",
         std::vector<std::uint8_t>(good.begin(), good.begin() + 60), 100,
         "Error reading " + name + " [Use/OpenDbf]"},
        {"bad field type", patched([](auto& f) { f[32 + 32 + 11] = 'X'; }), 211,
         "Error reading " + name + " [Use/OpenDbf]"},
        {"no fields", patched([](auto& f) { f[32] = 0x0D; }), 222,
         "Error reading " + name + " [Use/OpenDbf]"},
        {"record shorter than its fields", patched([](auto& f) { codec::putLe16(&f[10], 5); }),
         210,
         "bad.dbf is not a dBASE database. (Record length does not match the fields) "
         "[Use/OpenDbf]"},
        {"zero record length", patched([](auto& f) { codec::putLe16(&f[10], 0); }), 210,
         "bad.dbf is not a dBASE database. (Record length does not match the fields) "
         "[Use/OpenDbf]"},
    };
    for (const auto& c : cases) {
        writeFile(name, c.bytes);
        USE(name);
        EXPECT_EQ(EngineErrorCode(), c.code) << c.what;
        EXPECT_EQ(TakeLastMessage(), c.message) << c.what;
        // A failed open must not leave a half-opened table behind, and the next case writes over
        // the same file.
        EXPECT_EQ(CurrentArea(), nullptr) << c.what;
    }
}

TEST_F(DbfTest, BadFieldTypeNamesTheFieldFirst) {
    const std::string path = sample(0);
    std::vector<std::uint8_t> f = readFile(path);
    // Offset 11 of the first descriptor, the type of NAME.
    f[32 + 11] = 'Q';
    writeFile(path, f);
    // Opening reports twice, and the later message replaces the one that names the field, so the
    // earlier text can only be seen from a hook. The counter limits the check to the first report.
    engineErrors().hook = [] {
        static int n = 0;
        if (n++ == 0) {
            // At this moment the area still exists and its file name is filled in, which the
            // message itself depends on.
            EXPECT_EQ(engineErrors().lastMessage,
                      "Field: NAME [Q] in " + CurrentArea()->dbf.fileName +
                          " is not a valid field type");
        }
    };
    USE(path);
    EXPECT_EQ(EngineErrorCode(), 211);
}

// A header that promises more records than the file holds opens with the records the file
// holds, so that nothing is ever written past its end; a record that disappears from under an
// open table fails where it is read, with the short-read code.
TEST_F(DbfTest, CountBeyondTheFileIsCutToTheFile) {
    const std::string path = sample(2);
    std::vector<std::uint8_t> f = readFile(path);
    codec::putLe32(&f[4], 1000);
    writeFile(path, f);
    use(path + " EXCLUSIVE");  // exclusive: the count is not refreshed from the file size again
    EXPECT_EQ(CurrentArea()->dbf.recordCount, 2);
    EXPECT_EQ(getC(1), "r1        ");
    ClearRecord();
    setC(1, "r3");
    Append();
    ASSERT_EQ(EngineErrorCode(), 0);
    // The new record follows the two real ones. Had the header been believed, it would have been
    // number 1001, far beyond the end of the data.
    EXPECT_EQ(RecNo(), 3);
    const std::size_t record = CurrentArea()->dbf.recordLength;
    // Cuts the file in the middle of record 2: the header, one whole record and half of the next
    // remain, so GO(2) gets fewer bytes than a record.
    std::filesystem::resize_file(path, CurrentArea()->dbf.headerLength + record + record / 2);
    GO(2);
    EXPECT_EQ(EngineErrorCode(), 213);
    EXPECT_EQ(TakeLastMessage(), "File:  " + path + "  [GetDbfRecord]");
}

// A writer that dies leaves a header counting fewer records than it wrote: an exclusive user
// still sees them all, and appends after them.
TEST_F(DbfTest, HeaderCountingTooFewRecordsIsCorrectedAtOpen) {
    const std::string path = sample(3);
    std::vector<std::uint8_t> f = readFile(path);
    codec::putLe32(&f[4], 1);
    writeFile(path, f);
    use(path + " EXCLUSIVE");
    EXPECT_EQ(RecCount(), 3);
    ClearRecord();
    setC(1, "r4");
    Append();
    ASSERT_EQ(EngineErrorCode(), 0);
    GO(3);
    // Record 3 still holds its old text, so the append went behind it and did not overwrite record
    // 2, where the header's count of 1 would have put it.
    EXPECT_EQ(getC(1), "r3        ");
    EXPECT_EQ(RecCount(), 4);
}

TEST_F(DbfTest, BinaryAndPictureFieldsReadAsMemo) {
    const std::string path = create("g.dbf", {{"name", 'C', 4, 0}, {"pic", 'M', 10, 0}});
    std::vector<std::uint8_t> f = readFile(path);
    // Offset 11 of the second descriptor, which starts at 64. The type is changed on disk because
    // the test needs a file as another program would have written it.
    f[64 + 11] = 'G';
    writeFile(path, f);
    use(path);
    EXPECT_EQ(FieldType(2), 'M');
}

TEST_F(DbfTest, HeaderCountReachesTheDiskOnlyWhenClosed) {
    const std::string path = sample(0);
    use(path);
    appendNames({"a", "b", "c"});
    std::vector<std::uint8_t> f = readFile(path);
    // The three records are in the file while its header still says 0. A reader of an open table
    // therefore has to work the count out from the size, as the division below does.
    EXPECT_EQ(codec::getLe32(&f[4]), 0u);
    const std::size_t header = codec::getLe16(&f[8]);
    const std::size_t record = codec::getLe16(&f[10]);
    // Integer division drops an end marker behind the last record, since one byte is less than a
    // record.
    EXPECT_EQ((f.size() - header) / record, 3u);
    USE("");
    f = readFile(path);
    EXPECT_EQ(codec::getLe32(&f[4]), 3u);
    // Closing leaves one end marker behind the last record, so the size is exact.
    EXPECT_EQ(f.size(), header + 3 * record + 1);
    EXPECT_EQ(f.back(), 0x1A);
}

TEST_F(DbfTest, MdxFlagReachesTheDiskWithTheNextChange) {
    const std::string path = sample(1);
    use(path);
    SetMdxFlag(true);
    EXPECT_TRUE(MdxFlag());
    USE("");
    // Setting the flag changes only the open table in memory. Closing without a changed record
    // writes nothing, so byte 28 stays 0.
    EXPECT_EQ(readFile(path)[28], 0);
    use(path);
    SetMdxFlag(true);
    // The table is open for shared use, so the record is locked before it is replaced; that
    // replacement is what carries the flag to disk.
    ASSERT_TRUE(RLock());
    setC(1, "changed");
    Replace();
    ASSERT_EQ(EngineErrorCode(), 0);
    USE("");
    EXPECT_EQ(readFile(path)[28], 1);
}

// What each field type looks like on disk, and what it reads back as.
TEST_F(DbfTest, FieldEncodings) {
    const std::string path = create("enc.dbf", {{"c", 'C', 6, 0},
                                                {"n82", 'N', 8, 2},
                                                {"n5", 'N', 5, 0},
                                                {"l", 'L', 1, 0},
                                                {"d", 'D', 8, 0},
                                                {"m", 'M', 10, 0},
                                                {"f", 'F', 6, 1}});
    use(path);
    // A number that does not fit becomes asterisks instead of being cut: 1234567 with two decimals
    // needs ten characters in a field of eight, while 12345.678 rounds to exactly eight. Dates
    // lose their separators and gain a century through the window. A date that cannot be valid,
    // such as "2/30/2", is stored as blanks.
    const struct {
        const char* what;
        std::function<void()> set;
        int field;
        const char* stored;
    } cases[] = {
        {"text padded", [] { setC(1, "ab"); }, 1, "ab    "},
        {"text cut to the field", [] { setC(1, "abcdefgh"); }, 1, "abcdef"},
        {"decimals rounded", [] { setNum(2, 12345.678); }, 2, "12345.68"},
        {"overflow starred", [] { setNum(2, 1234567); }, 2, "********"},
        {"negative", [] { setNum(2, -3.5); }, 2, "   -3.50"},
        {"negative zero", [] { setNum(2, -0.001); }, 2, "    0.00"},
        {"integer", [] { setInt(3, -42); }, 3, "  -42"},
        {"integer overflow", [] { setInt(3, 123456); }, 3, "*****"},
        {"true", [] { setL(4, true); }, 4, "T"},
        {"false", [] { setL(4, false); }, 4, "F"},
        {"date", [] { setC(5, "03/05/26"); }, 5, "20260305"},
        {"date in the last century", [] { setC(5, "12/31/56"); }, 5, "19561231"},
        {"blank date", [] { setC(5, "  /  /  "); }, 5, "        "},
        {"empty date", [] { setC(5, ""); }, 5, "        "},
        {"short date normalised", [] { setC(5, "3/5/26"); }, 5, "20260305"},
        {"invalid short date", [] { setC(5, "2/30/2"); }, 5, "        "},
        {"no memo", [] { setInt(6, 0); }, 6, "          "},
        {"memo block", [] { setInt(6, 1234); }, 6, "      1234"},
        {"float", [] { setNum(7, 2.25); }, 7, "   2.3"},
    };
    ASSERT_TRUE(ALock());
    for (const auto& c : cases) {
        // Starts each case from an empty record, so that only the field under test has been set by
        // the caller.
        ClearRecord();
        c.set();
        Append();
        ASSERT_EQ(EngineErrorCode(), 0) << c.what;
        const DbfDescriptor& d = CurrentArea()->dbf;
        const DbfField& f = d.fields[c.field - 1];
        std::vector<std::uint8_t> file = readFile(d.fileName);
        // Finds the field in the record just appended. The field offset already counts the
        // deletion flag, so no further byte is added.
        const std::size_t at = d.headerLength + (d.recordCount - 1) * d.recordLength + f.offset;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[at]), f.length), c.stored)
            << c.what;
    }
    Unlock();
}

TEST_F(DbfTest, DecodedValues) {
    const std::string path = create("dec.dbf", {{"n82", 'N', 8, 2},
                                                {"n5", 'N', 5, 0},
                                                {"l", 'L', 1, 0},
                                                {"d", 'D', 8, 0},
                                                {"m", 'M', 10, 0}});
    use(path + " EXCLUSIVE");
    ClearRecord();
    // One blank record is enough; its bytes are overwritten on disk for each case below.
    Append();
    const DbfDescriptor& d = CurrentArea()->dbf;
    // Field by field as stored: N(8,2), N(5,0), L, D, M(10).
    const struct {
        std::vector<std::string> raw;
        double n82;
        std::int32_t n5;
        bool l;
        const char* date;
        std::int32_t memo;
    } cases[] = {
        {{"   12.50", "  -42", "T", "20240229", "         7"}, 12.5, -42, true, "02/29/24", 7},
        {{"        ", "?????", "y", "        ", ";         "}, 0, 0, true, "  /  /  ", 0},
        {{"********", "  +17", "t", "19991231", "          "}, 0, 17, true, "12/31/99", 0},
        {{"  1.5   ", "99999", "N", "20000101", "        -1"}, 1.5, 99999, false, "01/01/00", -1},
        {{"1e5     ", "12.70", "?", "2024    ", "  12abc   "}, 1, 12, false, "  /  /24", 12},
    };
    for (const auto& c : cases) {
        std::string raw;
        for (const std::string& piece : c.raw) raw += piece;
        // The pieces must fill the record exactly, 32 bytes without the deletion flag; a shorter
        // one would shift the fields after it.
        ASSERT_EQ(raw.size(), d.recordLength - 1u);
        std::vector<std::uint8_t> file = readFile(d.fileName);
        std::memcpy(&file[d.headerLength + 1], raw.data(), raw.size());
        writeFile(d.fileName, file);
        // The table is open while its file is changed, so the move has to read the record from
        // disk again and not reuse what is in memory.
        GO(1);
        ASSERT_EQ(EngineErrorCode(), 0) << raw;
        EXPECT_DOUBLE_EQ(getNum(1), c.n82) << raw;
        EXPECT_EQ(getInt(2), c.n5) << raw;
        // In memory a logical value is one byte that is zero for false, not the letter stored in
        // the file.
        EXPECT_EQ(*FieldAddress(3) != 0, c.l) << raw;
        EXPECT_EQ(getC(4), c.date) << raw;
        EXPECT_EQ(getInt(5), c.memo) << raw;
    }
}

// Text is stored in the OEM code page unless the table is opened as ANSI.
TEST_F(DbfTest, OemTranslation) {
    const std::string path = create("oem.dbf", {{"name", 'C', 4, 0}});
    for (bool ansi : {false, true}) {
        // Has to be set before the table is opened. Both passes use the same file, so the second
        // appends a second record, and the checks look at the last one.
        engineSettings().ansiTables = ansi;
        use(path);
        appendNames({"\xE9t\xE9"});  // "été" in Windows-1252
        const DbfDescriptor& d = CurrentArea()->dbf;
        const std::vector<std::uint8_t> file = readFile(path);
        const std::size_t at = d.headerLength + (d.recordCount - 1) * d.recordLength + 1;
        EXPECT_EQ(file[at], ansi ? 0xE9 : 0x82);  // 0x82 is é in code page 437
        GO(d.recordCount);
        // The caller sees Windows-1252 text in both passes, with the field's trailing blank; the
        // setting changes only the bytes on disk.
        EXPECT_EQ(getC(1), "\xE9t\xE9 ");
        USE("");
    }
}

// Fields the caller leaves alone keep the bytes another program wrote: text the code page
// translation cannot carry both ways (box drawing and Greek of code page 437 have no ANSI
// equivalent) and values written another way than ours.
TEST_F(DbfTest, AWriteChangesOnlyTheFieldsTheCallerChanged) {
    const std::string path = create("other.dbf", {{"box", 'C', 5, 0},
                                                  {"n82", 'N', 8, 2},
                                                  {"l", 'L', 1, 0},
                                                  {"d", 'D', 8, 0},
                                                  {"m", 'M', 10, 0},
                                                  {"note", 'C', 6, 0}});
    use(path + " EXCLUSIVE");
    ClearRecord();
    Append();
    const DbfDescriptor& d = CurrentArea()->dbf;
    // Where the first record starts in the file, at its deletion flag; the fields begin one byte
    // later.
    const std::size_t record = d.headerLength;
    const std::size_t noteAt = record + d.fields[5].offset;
    std::vector<std::uint8_t> file = readFile(path);
    // Valid values spelled differently from what this engine writes: 1.5 would be stored as "
    // 1.50", true as "T" and an empty memo as blanks. Writing the whole record anew from its
    // decoded values would therefore show.
    const std::string other =
        std::string("Box\xBE\xC4") + "  1.5   " + "y" + "20240229" + "0000000000" + "plain ";
    std::memcpy(&file[record + 1], other.data(), other.size());
    writeFile(path, file);
    // Every byte but those of the field that changed.
    const auto expectOnlyNoteChanged = [&](const std::vector<std::uint8_t>& before,
                                           const std::string& what) {
        const std::vector<std::uint8_t> after = readFile(path);
        ASSERT_EQ(after.size(), before.size()) << what;
        for (std::size_t i = record; i < after.size(); ++i) {
            // Skips the six bytes of NOTE, the one field that a case may change.
            if (i >= noteAt && i < noteAt + 6) continue;
            EXPECT_EQ(after[i], before[i]) << what << ": byte " << i - record << " of the record";
        }
    };
    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"nothing changed", [] {}},
        {"another field changed", [] { setC(6, "mine"); }},
        {"a value set to what it was",
         [] {
             // These are the values the foreign bytes decode to. Setting a field to what it
             // already holds must not count as a change, or "y" would turn into "T".
             setNum(2, 1.5);
             setL(3, true);
             setInt(5, 0);
         }},
        {"the date format changed since the read", [] { SetDateFormat(1); }},
    };
    for (const auto& c : cases) {
        GO(1);
        // Taken anew for each case, because an earlier one has already written its own text into
        // NOTE.
        const std::vector<std::uint8_t> before = readFile(path);
        c.change();
        Replace();
        ASSERT_EQ(EngineErrorCode(), 0) << c.what << ": " << ErrorMessage();
        expectOnlyNoteChanged(before, c.what);
        // Puts the format back so that the next GO decodes the date in the layout the test began
        // with.
        SetDateFormat(0);
    }
    // A copy appended from the record keeps its bytes as well.
    GO(1);
    setC(6, "copy");
    Append();
    ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
    file = readFile(path);
    // One record length further on, past the deletion flag, lies the first field of the copy. The
    // last six bytes are left out because NOTE was changed before the append.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[record + d.recordLength + 1]),
                          other.size() - 6),
              other.substr(0, other.size() - 6));
    // A changed field is written as ours.
    GO(1);
    setC(1, "new");
    setInt(5, 0);
    setNum(2, 2.5);
    Replace();
    file = readFile(path);
    // Thirteen bytes cover the first two fields, five of text and eight of number. The number now
    // has the engine's own layout, two decimals and aligned to the right.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[record + 1]), 13),
              std::string("new  ") + "    2.50");
}

TEST_F(DbfTest, FieldAccess) {
    create("f.dbf", {{"name", 'C', 12, 0}, {"born", 'D', 8, 0}, {"qty", 'N', 9, 3}});
    // Creating a table does not open it, so the count is 0 and an error is recorded as well.
    EXPECT_EQ(FieldCount(), 0);
    EXPECT_EQ(EngineErrorCode(), 215);
    EXPECT_EQ(TakeLastMessage(), "No database in use [FieldCount()]  WorkArea = 1");
    use(dir_.file("f.dbf"));
    EXPECT_EQ(FieldNo("born  "), 2);
    EXPECT_EQ(FieldNo("Qty"), 3);
    // A name that is not found is an ordinary answer, 0 without an error. An invalid field number,
    // tested below, does record one.
    EXPECT_EQ(FieldNo("absent"), 0);
    EXPECT_EQ(EngineErrorCode(), 0);
    EXPECT_EQ(Field(1), "NAME");
    EXPECT_EQ(FieldType(3), 'N');
    EXPECT_EQ(FieldDec(3), 3);
    EXPECT_EQ(FieldLen(2), 8);
    dateSettings().centuryOn = true;
    // For a date this is the length of its text in memory and not the 8 bytes on disk, so it grows
    // from 8 to 10 with the century setting.
    EXPECT_EQ(FieldLen(2), 10);
    EXPECT_EQ(FieldAddress(0), CurrentArea()->buffer);
    // Behind the deletion flag the twelve-character NAME takes 13 bytes in memory, one more than
    // on disk. Offsets in the buffer and in the file are therefore not interchangeable.
    EXPECT_EQ(FieldAddress(2), CurrentArea()->buffer + 1 + 13);
    const struct {
        const char* op;
        std::function<void()> call;
    } invalid[] = {
        {"FieldType(4)", [] { FieldType(4); }},   {"FieldLen(0)", [] { FieldLen(0); }},
        {"FieldDec(-1)", [] { FieldDec(-1); }},   {"FieldAddress(4)", [] { FieldAddress(4); }},
        {"Field(9)", [] { Field(9); }},
    };
    for (const auto& c : invalid) {
        c.call();
        EXPECT_EQ(EngineErrorCode(), 220) << c.op;
        EXPECT_EQ(TakeLastMessage(), std::string("Invalid field number. [") + c.op + "]");
    }
}

TEST_F(DbfTest, FieldTextByType) {
    create("ft.dbf", {{"c", 'C', 5, 0},
                      {"n", 'N', 8, 2},
                      {"i", 'N', 6, 0},
                      {"l", 'L', 1, 0},
                      {"m", 'M', 10, 0},
                      {"d", 'D', 8, 0}});
    use(dir_.file("ft.dbf"));
    ClearRecord();
    setC(1, "ab   ");
    setNum(2, 3.5);
    setInt(3, 42);
    setL(4, true);
    setInt(5, -2);
    setC(6, "12/24/26");
    EXPECT_EQ(FieldText(1), "ab   ");
    EXPECT_EQ(FieldText(2), "    3.50");
    dateSettings().decimalChar = ',';
    // The decimal character is applied when the text is made, so a change of the setting shows at
    // once without reading the record again.
    EXPECT_EQ(FieldText(2), "    3,50");
    EXPECT_EQ(FieldText(3), "    42");
    // A logical field is shown as Y although the file stores T.
    EXPECT_EQ(FieldText(4), "Y");
    // The sign of the block number selects the word: negative gives BLOB, zero gives none and
    // positive gives MEMO.
    EXPECT_EQ(FieldText(5), "BLOB");
    setInt(5, 0);
    EXPECT_EQ(FieldText(5), "none");
    setInt(5, 9);
    EXPECT_EQ(FieldText(5), "MEMO");
    EXPECT_EQ(FieldText(6), "12/24/26");
}

// The two read-only layouts of older writers.
TEST_F(DbfTest, OldAndLevel7LayoutsAreRead) {
    {
        // Version 0x02: 8-byte prolog, 16-byte descriptors from offset 8, records from 521.
        std::vector<std::uint8_t> f(521, 0);
        f[0] = 0x02;
        // In this layout the record count is a 16-bit number at offset 1 and the record length
        // stands at 6, here 9 for the flag and fields of 5 and 3.
        codec::putLe16(&f[1], 2);
        f[3] = 3;
        f[4] = 15;
        f[5] = 86;
        codec::putLe16(&f[6], 1 + 5 + 3);
        std::memcpy(&f[8], "NAME", 4);
        f[8 + 11] = 'C';
        f[8 + 12] = 5;
        std::memcpy(&f[24], "QTY", 3);
        f[24 + 11] = 'N';
        f[24 + 12] = 3;
        // The terminator follows two 16-byte descriptors that start at 8, so it lands on 40. The
        // rest up to 521 stays zero, because the records start there whatever the number of
        // fields.
        f[40] = 0x0D;
        // Two records of nine characters. The first character is the deletion flag, so the
        // asterisk marks the second record as deleted.
        const std::string rec = " alpha  1*beta   2";
        f.insert(f.end(), rec.begin(), rec.end());
        writeFile(dir_.file("old.dbf"), f);
        use(dir_.file("old.dbf"));
        EXPECT_EQ(RecCount(), 2);
        EXPECT_EQ(Field(2), "QTY");
        EXPECT_EQ(getC(1), "alpha");
        EXPECT_EQ(getInt(2), 1);
        SKIP(1);
        EXPECT_TRUE(Deleted());
        // The eight-byte prolog has no place for this flag, so it must read as false.
        EXPECT_FALSE(MdxFlag());
        USE("");
    }
    {
        // Level 7: 36 bytes after the header, 48-byte descriptors.
        const std::size_t headerLength = 32 + 36 + 48 + 1;
        std::vector<std::uint8_t> f(headerLength, 0);
        f[0] = 0x04;
        codec::putLe32(&f[4], 1);
        codec::putLe16(&f[8], static_cast<std::uint16_t>(headerLength));
        codec::putLe16(&f[10], 1 + 4);
        // The first descriptor begins at 68, after the 32-byte header and the 36 bytes that follow
        // it. Its name takes 32 bytes, which puts the type at 32 and the length at 33.
        std::memcpy(&f[68], "CODE", 4);
        f[68 + 32] = 'C';
        f[68 + 33] = 4;
        f[68 + 48] = 0x0D;
        const std::string rec = " abcd";
        f.insert(f.end(), rec.begin(), rec.end());
        writeFile(dir_.file("l7.dbf"), f);
        use(dir_.file("l7.dbf"));
        EXPECT_EQ(FieldCount(), 1);
        EXPECT_EQ(getC(1), "abcd");
    }
}

TEST_F(DbfTest, OldLayoutTooShortIsRejected) {
    // 300 bytes would hold the prolog and several descriptors, but records of this version start
    // at 521, so the file is refused for its size alone.
    std::vector<std::uint8_t> f(300, 0);
    f[0] = 0x02;
    writeFile(dir_.file("old.dbf"), f);
    USE(dir_.file("old.dbf"));
    EXPECT_EQ(EngineErrorCode(), 210);
    EXPECT_EQ(TakeLastMessage(), dir_.file("old.dbf") +
                                     " is not a dBASE database. (Header is less than 521 bytes) "
                                     "[Use/OpenDBF]");
}

}  // namespace
}  // namespace qx
