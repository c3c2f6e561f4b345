// Pack, Locate/Continue, Peek/Poke and ReopenTable.
#include "engine/pack.h"

#include <gtest/gtest.h>

#include "platform/ui_hooks.h"
#include "support/child_process.h"
#include "support/engine_fixture.h"

namespace qx {
namespace {

class PackTest : public test::EngineTest {
protected:
    // NAME C(8), QTY N(6,1), WHEN D, OK L with five records "a".."e", opened shared.
    void openFive() {
        path_ = create("five.dbf",
                       {{"name", 'C', 8, 0}, {"qty", 'N', 6, 1}, {"when", 'D', 8, 0}, {"ok", 'L', 1, 0}});
        use(path_);
        ASSERT_TRUE(ALock());
        // Records 2 and 4 differ only in the case of the first letter, which the Locate cases with
        // and without noCase rely on.
        const char* names[] = {"apple", "Banana", "cherry", "banana", "melon"};
        for (int i = 0; i < 5; ++i) {
            ClearRecord();
            setC(1, names[i]);
            // qty runs 0, 1.5, 3, 4.5, 6, the dates run from 1 to 5 March 2026, and ok is true for
            // records 1, 3 and 5. Tests look these up by value, so a change here changes the
            // records they expect.
            setNum(2, i * 1.5);
            setC(3, "03/0" + std::to_string(i + 1) + "/26");
            setL(4, i % 2 == 0);
            Append();
            ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        }
        Unlock();
    }
    std::string path_;
};

TEST_F(PackTest, PackKeepsLiveRecordsInOrder) {
    openFive();
    deleteRecords({2, 4});
    // Starting from the last record shows that Pack() goes to the first one rather than keeping
    // the position.
    GO(5);
    ASSERT_TRUE(Pack());
    EXPECT_EQ(RecCount(), 3);
    EXPECT_EQ(RecNo(), 1);
    EXPECT_FALSE(dEOF() || dBOF());
    std::vector<std::string> names;
    for (GoTop(); !dEOF(); SKIP(1)) names.push_back(name());
    EXPECT_EQ(names, (std::vector<std::string>{"apple", "cherry", "melon"}));
    const DbfDescriptor& d = CurrentArea()->dbf;
    const std::vector<std::uint8_t> f = readFile(path_);
    // A record takes 24 bytes, the deletion flag plus 8, 6, 8 and 1, so three records and the end
    // marker make 73 bytes after the header. A file not cut back would be longer.
    EXPECT_EQ(f.size(), d.headerLength + 3u * d.recordLength + 1);
    EXPECT_EQ(f.back(), 0x1A);
    EXPECT_EQ(codec::getLe32(&f[4]), 3u);
    // The table is shared again: another area opens it.
    Select(2);
    use(path_ + " ALIAS AGAIN");
}

TEST_F(PackTest, PackingEverythingAwayLeavesAnEmptyTable) {
    openFive();
    deleteRecords({1, 2, 3, 4, 5});
    ASSERT_TRUE(Pack());
    EXPECT_EQ(RecCount(), 0);
    EXPECT_EQ(RecNo(), 0);
    EXPECT_TRUE(dEOF() && dBOF());
    EXPECT_FALSE(Pack());  // nothing to pack
    // False from Pack() does not by itself mean an error, so a caller has to look at the error
    // code as well.
    EXPECT_EQ(EngineErrorCode(), 0);
}

TEST_F(PackTest, PackRefusedWhileAnotherProcessHasTheTable) {
    openFive();
    deleteRecords({1});
    const std::vector<std::uint8_t> before = readFile(path_);
    const std::string path = path_;
    test::ChildProcess other([path](const test::ChildProcess::Report& report) {
        Select(9);
        USE(path + " ALIAS OTHER");
        report(EngineErrorCode());
    });
    ASSERT_EQ(other.result(), 0u);
    EXPECT_FALSE(Pack());
    EXPECT_EQ(EngineErrorCode(), 0);
    EXPECT_EQ(readFile(path_), before);
    ASSERT_TRUE(other.finish());
    // The same call works once the child is gone, so the refusal left the area usable. Five
    // records less one make four.
    EXPECT_TRUE(Pack());
    EXPECT_EQ(RecCount(), 4);
}

TEST_F(PackTest, PackMovesStoredBytesUntouched) {
    // A byte of code page 437 with no Windows-1252 counterpart (a box-drawing corner) must survive
    // the move; passing the record through the ANSI buffer would turn it into '+'.
    openFive();
    deleteRecords({1});
    GO(2);
    ASSERT_TRUE(RLock());
    // Overwrites the first three bytes of "Banana" in field 1 of record 2, which has to be locked
    // for it. Once record 1 is packed away this record is number 1, so Peek() asks for it there.
    Poke(std::string("\xC9\xCD\xBB"), 1, 2);
    Unlock();
    ASSERT_TRUE(Pack());
    EXPECT_EQ(Peek(1, 1).substr(0, 3), "\xC9\xCD\xBB");
}

TEST_F(PackTest, PackAsksFirstWhenConfirmationIsOn) {
    struct Refuse : platform::UiHooks {
        std::string asked;
        bool confirm(const std::string& text, const std::string&) override {
            asked = text;
            return false;
        }
    } refuse;
    openFive();
    deleteRecords({1});
    engineSettings().packConfirm = true;
    platform::setUiHooks(&refuse);
    EXPECT_FALSE(Pack());
    // Taken out before `refuse` goes out of scope, so that no pointer to a dead object stays
    // behind.
    platform::setUiHooks(nullptr);
    EXPECT_EQ(refuse.asked, "PACK " + path_);
    EXPECT_EQ(RecCount(), 5);
    Select(2);
    use(path_ + " ALIAS AGAIN");  // shared again after the refusal
}

TEST_F(PackTest, ReopenTable) {
    openFive();
    EXPECT_EQ(ReopenTable(true), 0u);
    EXPECT_TRUE(CurrentArea()->exclusive);
    Select(2);
    USE(path_ + " ALIAS AGAIN");
    // Exclusive use shuts out other areas of the same process too, with the same code 32 that
    // another process gets.
    EXPECT_EQ(EngineErrorCode(), 32);
    Select(1);
    EXPECT_EQ(ReopenTable(false), 0u);
    EXPECT_FALSE(CurrentArea()->exclusive);
    USE(path_ + " EXCLUSIVE");
    // Here USE itself asked for EXCLUSIVE, and the change to shared is answered with 5. Above, the
    // table had been opened shared and ReopenTable(true) could be undone.
    EXPECT_EQ(ReopenTable(false), 5u);
}

TEST_F(PackTest, LocateMatchesByFieldType) {
    openFive();
    // Without EXACT a value matches the start of a name: "ban" finds record 4 when case counts,
    // and 2 and 4 when it does not. "3" finds the stored 3.0. With two names one match is enough:
    // record 5 is found by its qty of 6 although its name is not "zzz".
    const struct {
        const char* fields;
        std::vector<std::string> values;
        bool noCase, exact;
        std::vector<int> records;  // Locate, then Continue until nothing more is found
    } cases[] = {
        {"name", {"ban"}, false, false, {4}},
        {"name", {"ban"}, true, false, {2, 4}},
        {"name", {"banana"}, false, true, {}},             // EXACT: the blanks count too
        {"name", {"banana  "}, false, true, {4}},
        {"name CONTAINED", {"an"}, false, false, {2, 4}},
        {"qty", {"3"}, false, false, {3}},
        {"when", {"03/05/26"}, false, false, {5}},
        {"ok", {"T"}, false, false, {1, 3, 5}},
        {"nothing;name", {"x", "melon"}, false, false, {}},  // the first name stops it
        {"name;qty", {"zzz", "6"}, false, false, {5}},
    };
    for (const auto& c : cases) {
        std::vector<int> found;
        bool ok = Locate(c.fields, c.values, c.noCase, c.exact);
        // Checked apart, since an empty list would also fit a search that ran and found nothing.
        if (std::string(c.fields) == "nothing;name") {
            EXPECT_EQ(EngineErrorCode(), 220);
            EXPECT_EQ(TakeLastMessage(), "Unrecognized field name [Locate/Count/Sum(NOTHING)]");
            continue;
        }
        for (; ok; ok = Continue()) found.push_back(RecNo());
        EXPECT_EQ(found, c.records) << c.fields << " " << c.values[0];
        EXPECT_TRUE(dEOF()) << c.fields;
    }
}

TEST_F(PackTest, LocateEdges) {
    openFive();
    EXPECT_FALSE(Continue());
    EXPECT_EQ(EngineErrorCode(), 220);
    EXPECT_EQ(TakeLastMessage(), "Call to CONTINUE not preceeded by call to LOCATE. [Continue]");
    EXPECT_FALSE(Locate("  ", {"x"}, false, false));
    EXPECT_EQ(TakeLastMessage(), "No field name specified [Locate/Count/Sum]");
    // Nothing found: the area stands at the end, and Continue finds nothing either.
    EXPECT_FALSE(Locate("name", {"kiwi"}, false, false));
    EXPECT_EQ(EngineErrorCode(), 0);
    EXPECT_TRUE(dEOF());
    EXPECT_FALSE(Continue());
    // Hidden records are passed over.
    deleteRecords({2});
    engineSettings().hideDeleted = true;
    // Record 2, "Banana", would be the first hit with case ignored, but it is deleted and hidden,
    // so the search goes on to record 4.
    EXPECT_TRUE(Locate("name", {"ban"}, true, false));
    EXPECT_EQ(RecNo(), 4);
}

TEST_F(PackTest, LocateComparesTheProgramsTextWithOemStorage) {
    path_ = create("oem.dbf", {{"name", 'C', 8, 0}});
    use(path_);
    appendNames({"caf\xE9", "\xE9t\xE9"});  // "café", "été" in Windows-1252
    // The search text differs from the name in case, and the stored bytes are in another code
    // page, so a match needs both the conversion and case folding of accented letters.
    EXPECT_TRUE(Locate("name", {"\xC9T\xC9"}, true, false));  // "ÉTÉ"
    EXPECT_EQ(RecNo(), 2);
}

TEST_F(PackTest, PeekAndPoke) {
    openFive();
    // Peek() takes the field first, then the record. Standing on record 3 shows that reading
    // record 2 does not depend on the current one.
    GO(3);
    EXPECT_EQ(Peek(1, 2), "Banana  ");
    EXPECT_EQ(Peek(2, 2), "   1.5");
    EXPECT_EQ(Peek(3, 2), "20260302");
    // Field 0 is the deletion flag, blank for a live record.
    EXPECT_EQ(Peek(0, 2), " ");
    // Record 0, field 9 and record 6 do not exist: each gives an empty string and leaves the error
    // code at 0.
    EXPECT_EQ(Peek(1, 0), "");
    EXPECT_EQ(Peek(9, 1), "");
    EXPECT_EQ(Peek(1, 6), "");
    EXPECT_EQ(EngineErrorCode(), 0);
    Poke("kiwi", 1, 2);
    EXPECT_EQ(EngineErrorCode(), 1200);
    EXPECT_EQ(TakeLastMessage(), "Record not locked [Poke(kiwi,1,2)]");
    GO(2);
    ASSERT_TRUE(RLock());
    Poke("kiwi", 1, 2);
    Poke("*", 0, 2);
    // Text longer than the field is cut to its 8 characters, "waytoolo", without an error.
    Poke("waytoolongtext", 1, 2);
    EXPECT_EQ(EngineErrorCode(), 0);
    Unlock();
    EXPECT_EQ(Peek(1, 2), "waytoolo");
    EXPECT_EQ(RecNo(), 2);
    // Skipping by zero comes before Deleted(), so that the flag written by Poke() is seen in the
    // current record.
    SKIP(0);
    EXPECT_TRUE(Deleted());
}

TEST_F(PackTest, PeekCacheServesRunsAndFollowsPoke) {
    openFive();
    // Room for two records, 48 bytes here: reading record 1 brings in record 2 as well, and
    // reading record 5 later replaces that run.
    engineSettings().peekCacheSize = 2 * CurrentArea()->dbf.recordLength;
    EXPECT_EQ(Peek(1, 1), "apple   ");
    EXPECT_EQ(Peek(1, 2), "Banana  ");  // from the cache
    GO(2);
    ASSERT_TRUE(RLock());
    Poke("fig", 1, 2);
    Unlock();
    // "fig" covers three bytes of "Banana  " and leaves the rest. The new text must come back even
    // though record 2 was already in the cache.
    EXPECT_EQ(Peek(1, 2), "figana  ");
    EXPECT_EQ(Peek(1, 5), "melon   ");
    // A change written past the engine shows once the cache moves on: the run 1-2 was dropped.
    EXPECT_EQ(Peek(1, 1), "apple   ");
}

}  // namespace
}  // namespace qx
