// Opening an index, the controlling order, Find, and moving through the records in key order.
#include <gtest/gtest.h>

#include "index_fixture.h"

namespace qx {
namespace {

using test::IndexTest;

// The fixed field order matters here: the tests and add() reach word, num and day by position, as
// fields 1, 2 and 3.
class SearchTest : public IndexTest {
protected:
    void SetUp() override {
        IndexTest::SetUp();
        create("words.dbf", {{"word", 'C', 8, 0}, {"num", 'N', 8, 2}, {"day", 'D', 8, 0}});
        use(dir_.file("words.dbf"));
    }
    // Appends records with a word, a number and a date each.
    void add(const std::vector<std::tuple<std::string, double, std::string>>& rows) {
        // One append lock covers the whole batch. A failed ASSERT leaves only this helper, so the
        // calling test carries on with the rows added so far.
        ASSERT_TRUE(ALock());
        for (const auto& [word, num, day] : rows) {
            ClearRecord();
            setC(1, word);
            setNum(2, num);
            // A date goes into its slot as a length byte followed by the text: "01/02/1999" stores
            // 10 and then ten characters. An empty string stores just the zero length, which gives
            // a blank date.
            std::uint8_t* slot = FieldAddress(3);
            const std::string text = day;
            slot[0] = static_cast<std::uint8_t>(text.size());
            std::memcpy(slot + 1, text.data(), text.size());
            Append();
            ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        }
        Unlock();
    }
};

TEST_F(SearchTest, FindMatchesPrefixesUnlessExact) {
    // Ascending key order is AA, ABC, AC, B, and descending is B, AC, ABC, AA; neither matches the
    // order of appending.
    appendNames({"AC", "ABC", "AA", "B"});
    index({{"WORD", "word", "", false, false}, {"DESC", "word", "", true, false}});
    struct Case {
        std::string tag, key;
        bool exact, found;
        std::string at;  // the record's word when found
    };
    // A prefix stops at the first match in the tag's own direction, so "A" gives AA under WORD but
    // AC under DESC. "ZZ" and "0" miss beyond the two ends of the keys.
    const Case cases[] = {
        {"WORD", "AB", false, true, "ABC"},  {"WORD", "AB", true, false, ""},
        {"WORD", "ABC", true, true, "ABC"},  {"WORD", "A", false, true, "AA"},
        {"WORD", "ZZ", false, false, ""},    {"WORD", "0", false, false, ""},
        {"DESC", "A", false, true, "AC"},    {"DESC", "AB", false, true, "ABC"},
        {"DESC", "B", true, true, "B"},      {"DESC", "C", false, false, ""},
    };
    for (const Case& c : cases) {
        SetOrderToTag(c.tag);
        SetExactMatch(c.exact);
        Find(c.key);
        // Exact matching is switched off again straight after the search, so that it cannot affect
        // the next case or the Find after the loop.
        SetExactMatch(false);
        EXPECT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        EXPECT_EQ(Found(), c.found) << c.tag << " " << c.key;
        if (c.found) {
            EXPECT_EQ(name(), c.at) << c.tag << " " << c.key;
            EXPECT_FALSE(dEOF());
        } else {
            EXPECT_TRUE(dEOF()) << c.tag << " " << c.key;
            // A miss leaves the area at end of file, numbered one past the last record: 5 for
            // these four.
            EXPECT_EQ(RecNo(), RecCount() + 1);
        }
    }
    // From a found record, the order goes on in key order.
    SetOrderToTag("word");
    Find("AB");
    SKIP(1);
    EXPECT_EQ(name(), "AC");
}

TEST_F(SearchTest, FindByNumberAndDateAndSkipsHiddenRecords) {
    // Records 1 and 4 share both number and date, so they show which duplicate is found first;
    // record 3 has the blank date.
    add({{"x", 10, "01/02/1999"}, {"y", -0.05, "12/31/1998"}, {"z", 123.45, ""}, {"w", 10, "01/02/1999"}});
    index({{"NUM", "num", "", false, false}, {"DAY", "day", "", false, false}});
    // The key is given as text even for a numeric tag, and "10" matches the stored 10.00.
    Find("10");
    EXPECT_TRUE(Found());
    EXPECT_EQ(RecNo(), 1);
    Find("11");
    EXPECT_FALSE(Found());
    SetOrderToTag("DAY");
    Find("01/02/1999");
    EXPECT_TRUE(Found());
    EXPECT_EQ(RecNo(), 1);
    // The blank date sorts after every date.
    EXPECT_EQ(recnos(), (std::vector<int>{2, 1, 4, 3}));
    // A deleted record is passed over while deleted records are hidden.
    deleteRecords({1});
    engineSettings().hideDeleted = true;
    Find("01/02/1999");
    EXPECT_TRUE(Found());
    // Record 4 has the same date as the deleted record 1, so the search moves on to the next match
    // instead of failing.
    EXPECT_EQ(RecNo(), 4);
}

TEST_F(SearchTest, OrdersAreChosenByNameAndNumber) {
    appendNames({"b", "c", "a"});
    index({{"WORD", "word", "", false, false}, {"DESC", "word", "", true, false}});
    // With no order chosen yet, the first tag of the index is in control.
    EXPECT_EQ(CurrentOrder(), 1);
    EXPECT_EQ(CurrentTagName(), "WORD");
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(SetOrderToTag("desc"));
    EXPECT_EQ(CurrentTagName(), "DESC");
    EXPECT_EQ(names(), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(recnosBackward(), (std::vector<int>{3, 1, 2}));
    // Order 0 keeps the index open but walks the table in record order. Find then has no keys to
    // search and records 254 without throwing.
    Set_Order_To(0);
    EXPECT_EQ(CurrentOrder(), 0);
    EXPECT_EQ(CurrentTagName(), "");
    EXPECT_EQ(names(), (std::vector<std::string>{"b", "c", "a"}));
    Find("a");
    EXPECT_EQ(EngineErrorCode(), 254);
    // After moving in natural order, the tag order starts from where the area stands.
    GO(1);
    Set_Order_To(1);
    // Record 1 holds "b", so the next key is "c". Had the change of order gone back to the top, at
    // "a", this skip would land on "b".
    SKIP(1);
    EXPECT_EQ(name(), "c");

    // An unknown name interrupts with 220 and keeps the order.
    try {
        SetOrderToTag("nosuch");
        ADD_FAILURE() << "no exception";
    } catch (const EQuorvexError& e) {
        // rfind with position 0 tests only the start of the message, so this checks a prefix.
        EXPECT_EQ(std::string(e.what()).rfind("Error # 220 (Invalid parameter)\r\n", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find("[SetOrderToTag(NOSUCH)]"), std::string::npos);
    }
    EXPECT_EQ(CurrentTagName(), "WORD");
    // There are two tags, so 3 is out of range. Unlike an unknown name, a bad number only records
    // 220 and does not throw.
    Set_Order_To(3);
    EXPECT_EQ(EngineErrorCode(), 220);
    EXPECT_EQ(CurrentTagName(), "WORD");
}

TEST_F(SearchTest, MovesStopAtBothEnds) {
    appendNames({"b", "a", "c"});
    index({{"WORD", "word", "", false, false}});
    GoBottom();
    EXPECT_EQ(name(), "c");
    SKIP(1);
    EXPECT_TRUE(dEOF());
    EXPECT_EQ(RecNo(), 4);
    // From the position past the end, one step back lands on the last record, not the one before
    // it.
    SKIP(-1);
    EXPECT_EQ(name(), "c");
    GoTop();
    // Stepping back from the first key sets the beginning-of-file flag but stays on "a", which is
    // why the following skip of 2 reaches "c".
    SKIP(-1);
    EXPECT_TRUE(dBOF());
    EXPECT_EQ(name(), "a");
    SKIP(2);
    EXPECT_EQ(name(), "c");
    GO(1);
    SKIP(-1);
    EXPECT_EQ(name(), "a");
}

TEST_F(SearchTest, NoIndexAndEmptyTablesAreHandled) {
    try {
        // Searching with no index open throws, while naming an index file that does not exist only
        // records an error code.
        Find("x");
        ADD_FAILURE() << "no exception";
    } catch (const EQuorvexError& e) {
        EXPECT_NE(std::string(e.what()).find("Index not open"), std::string::npos);
    }
    SetIndexTo("nosuch");
    EXPECT_EQ(EngineErrorCode(), 2);
    index({{"WORD", "word", "", false, false}});
    // With no records, both end flags are true at once.
    EXPECT_TRUE(dEOF());
    EXPECT_TRUE(dBOF());
    Find("a");
    EXPECT_FALSE(Found());
    EXPECT_TRUE(names().empty());
    // The index was built over an empty table, so this append has to put the first key into it.
    appendNames({"q"});
    EXPECT_EQ(names(), (std::vector<std::string>{"q"}));
    expectSound();
}

TEST_F(SearchTest, AnEmptyForTagFindsNothing) {
    appendNames({"a", "b"});
    // No word equals "z", so the tag holds no keys although the table has two records.
    index({{"NONE", "word", "word = 'z'", false, false}});
    EXPECT_TRUE(dEOF());
    Find("a");
    EXPECT_EQ(EngineErrorCode(), 0) << ErrorMessage();
    EXPECT_FALSE(Found());
    EXPECT_TRUE(dEOF());
    EXPECT_TRUE(recnos().empty());
    // GO can still reach a record that the tag leaves out; moving on from it in tag order runs
    // straight into end of file.
    GO(1);
    SKIP(1);
    EXPECT_TRUE(dEOF());
}

TEST_F(SearchTest, KeyTextFollowsTheKeyType) {
    add({{"abc", -12.5, "03/04/2005"}});
    index({{"WORD", "word", "", false, false}, {"NUM", "num", "", false, false},
           {"DAY", "day", "", false, false}});
    GoTop();
    // KeyText takes the tag's number. Text is padded to the field width of 8, the number is
    // right-aligned in 8 places with two decimals, and the date shows a two-digit year although it
    // was stored with four.
    EXPECT_EQ(KeyText(1), "abc     ");
    EXPECT_EQ(KeyText(2), "  -12.50");
    EXPECT_EQ(KeyText(3), "03/04/05");
}

}  // namespace
}  // namespace qx
