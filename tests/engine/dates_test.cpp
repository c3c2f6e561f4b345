/*
 * Runs the engine's date and number-text functions over tables of inputs and expected results. The
 * settings, the error state and the clock are shared by the whole program, so a test first puts
 * them in place, then calls a function, then compares the returned text and, where it matters, the
 * recorded error. The fixture restores the defaults before and after each test, and a derived
 * fixture does the same for the locale variable. The later tests join functions together: stored
 * dates go to text and back, engine settings are derived from application patterns, and a fast
 * conversion is held against the general one.
 */
#include "engine/dates.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/error.h"
#include "platform/clock.h"

namespace {

using qx::platform::LocalDateTime;

// Stands in for the system clock so that results depending on today can be written down as
// constants. The tests install the address of a local object, so that object has to exist for as
// long as engine calls may ask for the time.
class FixedClock : public qx::platform::Clock {
  public:
    explicit FixedClock(LocalDateTime now) : now_(now) {}
    std::uint64_t tickMs() override { return 0; }
    LocalDateTime localNow() override { return now_; }

  private:
    LocalDateTime now_;
};

// Only the date and an hour of noon are set; the other members keep what LocalDateTime gives them
// on construction.
LocalDateTime dayOf(int year, int month, int day) {
    LocalDateTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = 12;
    return t;
}

// Every test starts from format 0, two-digit years, pivot 1956, '.' as the decimal point, a
// clean error state with reporting off (so a failure is only recorded) and the system clock.
class DatesTest : public ::testing::Test {
  protected:
    // Resetting on both sides means a test neither inherits settings left by others in the same
    // process nor leaves its own behind.
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset() {
        qx::ResetEngineErrors();
        qx::SetErrorReporting(false);
        // Assigning a fresh structure restores all members at once, including the decimal
        // character that the NumberText table changes row by row.
        qx::dateSettings() = qx::DateSettings{};
        qx::appDateSettings() = qx::AppDateSettings{};
        // Clocks installed by the tests are locals of the test body, so the pointer has to be
        // dropped here before anything asks for the time again.
        qx::platform::setClock(nullptr);
    }

    // Writes the engine settings directly instead of going through SetDateFormat. The application
    // pattern therefore stays as it was, and out-of-range values arrive unchanged, which the
    // out-of-range test needs. A call without a pivot puts 1956 back.
    static void use(int format, bool century, int pivot = 1956) {
        qx::dateSettings().dateFormat = format;
        qx::dateSettings().centuryOn = century;
        qx::dateSettings().centuryPivot = pivot;
    }
};

// ---------------------------------------------------------------------------------------------
// DateFrom and TodayText

TEST_F(DatesTest, DateFromWritesTheCurrentFormatAndReportsNonDates) {
    struct Case {
        int format;
        bool century;
        int year, month, day;
        // Compared for rejected dates as well, because DateFrom returns text either way and
        // signals the failure only through the error state.
        std::string text;
        std::string message;  // empty: accepted, error code 0
    };
    // The century setting matters only to years below 100: with it off 26 stays "26", with it on
    // 26 lies below 56 and becomes 2026, while 60 becomes 1960. Year 10000 shows two separate
    // limits: the date text keeps the first four characters, "1000", but the message prints the
    // number in full.
    const std::vector<Case> cases = {
        // A year given with four digits keeps them even with two-digit years in force.
        {5, false, 2026, 3, 5, "05.03.2026", ""},
        {0, false, 2026, 3, 5, "03/05/2026", ""},
        {0, false, 26, 3, 5, "03/05/26", ""},
        {0, true, 26, 3, 5, "03/05/2026", ""},
        {0, true, 60, 1, 2, "01/02/1960", ""},
        {1, false, 1999, 12, 31, "1999.12.31", ""},
        {1, true, 99, 12, 31, "1999.12.31", ""},
        {2, false, 24, 7, 4, "04/07/24", ""},
        {3, false, 2024, 2, 29, "29-02-2024", ""},
        {8, true, 2024, 2, 29, "29.02.2024", ""},
        {0, false, 100, 1, 1, "01/01/0100", ""},
        // Year 00 is 2000 in the 1956 window: a leap year.
        {0, false, 0, 2, 29, "02/29/00", ""},
        {0, false, 2024, 2, 29, "02/29/2024", ""},
        // Invalid dates still give their text; the message carries the blank-padded texts.
        {0, false, 2025, 2, 29, "02/29/2025", "[DateFrom(2025, 2,29)]"},
        {5, false, 2025, 2, 29, "29.02.2025", "[DateFrom(2025, 2,29)]"},
        {0, false, 2024, 4, 31, "04/31/2024", "[DateFrom(2024, 4,31)]"},
        {0, false, 2024, 13, 1, "13/01/2024", "[DateFrom(2024,13, 1)]"},
        {0, false, 2024, 0, 10, "00/10/2024", "[DateFrom(2024, 0,10)]"},
        {0, false, 2024, 1, 0, "01/00/2024", "[DateFrom(2024, 1, 0)]"},
        {0, false, 2100, 2, 29, "02/29/2100", "[DateFrom(2100, 2,29)]"},
        {0, false, 10000, 1, 1, "01/01/1000", "[DateFrom(10000, 1, 1)]"},
        {0, false, -1, 1, 1, "01/01/-1", "[DateFrom(-1, 1, 1)]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " century " << c.century << " "
                                        << c.year << "-" << c.month << "-" << c.day);
        use(c.format, c.century);
        // Clears what the previous row recorded, so that an accepted row can demand an empty
        // message and not just a zero code.
        qx::ResetEngineErrors();
        qx::SetErrorReporting(false);
        EXPECT_EQ(qx::DateFrom(c.year, c.month, c.day), c.text);
        if (c.message.empty()) {
            EXPECT_EQ(qx::EngineErrorCode(), 0);
            EXPECT_EQ(qx::ErrorMessage(), "");
        } else {
            EXPECT_EQ(qx::EngineErrorCode(), 220);
            // The table holds only the second line of the message; the first line is the same for
            // all rejected rows and is put in front here.
            EXPECT_EQ(qx::ErrorMessage(), "Error # 220 (Invalid parameter)\r\n" + c.message);
        }
    }
}

TEST_F(DatesTest, DateFromClearsAnEarlierErrorCodeWhenValid) {
    qx::DateFrom(2025, 2, 29);
    // Without an error on record first, the final check for 0 would pass even if DateFrom never
    // touched the code. No reset stands between the two calls, so the valid one has to clear it
    // itself.
    ASSERT_EQ(qx::EngineErrorCode(), 220);
    qx::DateFrom(2024, 2, 29);
    EXPECT_EQ(qx::EngineErrorCode(), 0);
}

TEST_F(DatesTest, DateFromRaisesThroughTheHandlerWhenReportingIsOn) {
    qx::SetErrorReporting(true);
    // Reporting has to be on as well: with it off a failure is only recorded, as in the table
    // above, and the call would return normally.
    qx::SetRaiseErrors(true);
    try {
        qx::DateFrom(2025, 2, 29);
        // Reached only when the call returns. Without this line a missing exception would let the
        // test pass with nothing checked.
        FAIL() << "no EQuorvexError";
    } catch (const qx::EQuorvexError& e) {
        // The exception carries the same two-line text that ErrorMessage gives when the failure is
        // merely recorded.
        EXPECT_EQ(e.message(), "Error # 220 (Invalid parameter)\r\n[DateFrom(2025, 2,29)]");
    }
}

// Unlike DateFrom, which keeps a year of 2026 at four digits even without the century setting,
// TodayText cuts the year of the clock to fit: 5 March 2026 in format 5 gives "05.03.26", while
// DateFrom(2026, 3, 5) gives "05.03.2026".
TEST_F(DatesTest, TodayTextFollowsTheCenturySetting) {
    FixedClock clock(dayOf(2026, 3, 5));
    qx::platform::setClock(&clock);
    use(5, false);
    EXPECT_EQ(qx::TodayText(), "05.03.26");
    use(5, true);
    EXPECT_EQ(qx::TodayText(), "05.03.2026");
    use(1, false);
    EXPECT_EQ(qx::TodayText(), "26.03.05");
    // Checked once for the three calls above: today's date must not be recorded as an invalid
    // parameter in any of these settings.
    EXPECT_EQ(qx::EngineErrorCode(), 0);
}

TEST_F(DatesTest, TodayTextOnALeapDayWithTwoDigitYears) {
    FixedClock clock(dayOf(2000, 2, 29));
    qx::platform::setClock(&clock);
    // A pivot of 1930 covers 1930 to 2029, so the short year 00 means 2000, a leap year, and 29
    // February stands. Under a pivot of 1900 the same 00 would mean 1900, which has no such day.
    use(0, false, 1930);
    EXPECT_EQ(qx::TodayText(), "02/29/00");
    EXPECT_EQ(qx::EngineErrorCode(), 0);
}

// ---------------------------------------------------------------------------------------------
// CheckDate

TEST_F(DatesTest, CheckDateAcceptsCalendarDatesAndNormalisesThem) {
    struct Case {
        int format;
        bool century;
        std::string input;
        std::optional<std::string> normalised;  // nullopt: rejected, text left as it was
    };
    // Validity depends on the order of the parts: "12/31/99" fails in format 2 because 31 is read
    // as the month. A blank date counts as valid and is brought to the picture of the current
    // setting, whereas an empty string is refused. "03/15/202" is refused with two-digit years,
    // yet with the century on its year is filled to "0202".
    const std::vector<Case> cases = {
        {0, false, "02/30/24", std::nullopt},
        {0, false, "04/31/24", std::nullopt},
        {0, false, "06/31/24", std::nullopt},
        {0, false, "09/31/24", std::nullopt},
        {0, false, "11/31/24", std::nullopt},
        {0, false, "12/31/24", "12/31/24"},
        {0, false, "02/29/24", "02/29/24"},
        {0, false, "02/29/23", std::nullopt},
        {0, false, "02/29/00", "02/29/00"},  // 2000 in the 1956 window
        {0, false, "02/29/56", "02/29/56"},  // 1956
        {0, false, "  /  /  ", "  /  /  "},
        {0, false, "  /  /    ", "  /  /  "},
        {0, true, "  /  /  ", "  /  /    "},
        {0, false, "13/01/24", std::nullopt},
        {0, false, "00/10/24", std::nullopt},
        {0, false, "01/00/24", std::nullopt},
        {0, false, "01/32/24", std::nullopt},
        {0, false, "ab/cd/ef", std::nullopt},
        {0, false, "1a/02/24", std::nullopt},
        {0, false, "20260315", std::nullopt},
        {0, false, "", std::nullopt},
        {0, false, "03/15/202", std::nullopt},  // three-digit year: 9 characters
        {0, false, "2/3/24", "02/03/24"},
        {0, false, " 03/15/2026 ", "03/15/26"},   // ten characters lose the century
        {0, false, "03/15/2026xyz", "03/15/26"},  // only the first ten characters count
        {0, true, "03/15/26", "03/15/2026"},
        {0, true, "03/15/60", "03/15/1960"},
        {0, true, "03/15/202", "03/15/0202"},
        {0, true, "02/29/1900", std::nullopt},
        {1, false, "26.02.29", std::nullopt},
        {1, false, "24.02.29", "24.02.29"},
        {1, true, "2024.2.29", "2024.02.29"},
        {2, false, "31/12/99", "31/12/99"},
        {2, false, "12/31/99", std::nullopt},
        {3, false, "29-02-2024", "29-02-24"},
        {3, false, "  -  -  ", "  -  -  "},
        {5, false, "5.3.26", "05.03.26"},
        {5, false, "31.04.26", std::nullopt},
        {5, true, "  .  .  ", "  .  .    "},
        {8, false, "30.09.26", "30.09.26"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " century " << c.century
                                        << " \"" << c.input << "\"");
        use(c.format, c.century);
        // CheckDate rewrites its argument, so it works on a copy and the table row stays available
        // for the comparison.
        std::string text = c.input;
        const bool ok = qx::CheckDate(text);
        EXPECT_EQ(ok, c.normalised.has_value());
        // One comparison covers both outcomes: an accepted text must equal the normalised form,
        // and a rejected one must still equal the input, blanks included.
        EXPECT_EQ(text, c.normalised.value_or(c.input));
    }
}

// ---------------------------------------------------------------------------------------------
// American layout

TEST_F(DatesTest, AmericanLayoutForEveryFormat) {
    struct Case {
        int format;
        bool century;
        std::string text;      // in the format
        std::string american;  // the same date as format 0
    };
    // Each row is used in both directions, so its texts must already have full width: "5.3.26"
    // could not come back from "03/05/26". Formats 4 to 8 share one layout and therefore one
    // expectation. For blank dates the four year blanks move too, from the front in format 1 to
    // the back in format 0.
    const std::vector<Case> cases = {
        {0, false, "03/15/26", "03/15/26"}, {0, true, "03/15/2026", "03/15/2026"},
        {1, false, "26.03.15", "03/15/26"}, {1, true, "2026.03.15", "03/15/2026"},
        {2, false, "15/03/26", "03/15/26"}, {2, true, "15/03/2026", "03/15/2026"},
        {3, false, "15-03-26", "03/15/26"}, {3, true, "15-03-2026", "03/15/2026"},
        {4, false, "15.03.26", "03/15/26"}, {4, true, "15.03.2026", "03/15/2026"},
        {5, false, "15.03.26", "03/15/26"}, {5, true, "15.03.2026", "03/15/2026"},
        {6, false, "15.03.26", "03/15/26"}, {6, true, "15.03.2026", "03/15/2026"},
        {7, false, "15.03.26", "03/15/26"}, {7, true, "15.03.2026", "03/15/2026"},
        {8, false, "15.03.26", "03/15/26"}, {8, true, "15.03.2026", "03/15/2026"},
        {0, false, "  /  /  ", "  /  /  "}, {1, true, "    .  .  ", "  /  /    "},
        {3, false, "  -  -  ", "  /  /  "}, {5, true, "  .  .    ", "  /  /    "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " century " << c.century);
        use(c.format, c.century);
        EXPECT_EQ(qx::ToAmericanDate(c.text), c.american);
        // The reverse call starts from the expected American text and not from the previous
        // result, so a fault in one direction cannot cancel a fault in the other.
        EXPECT_EQ(qx::FromAmericanDate(c.american), c.text);
    }
}

// These rows run in one direction only, since padding, trimming and widening lose the way the text
// was written.
TEST_F(DatesTest, ToAmericanDateNormalisesParts) {
    struct Case {
        int format;
        bool century;
        std::string text;
        std::string american;
    };
    // A missing year becomes "00" when another part holds text, as in "1-2/3", but a lone "/" has
    // three empty parts and gives the blank picture. Widening with the century on happens after
    // padding: "5.3.2" becomes 02 and then 2002, while the three digits of "5.3.202" only receive
    // a leading zero.
    const std::vector<Case> cases = {
        {5, false, "5.3.26", "03/05/26"},
        {5, true, "5.3.26", "03/05/2026"},  // a two-digit year gets its century
        {5, true, "5.3.60", "03/05/1960"},
        {5, true, "5.3.2", "03/05/2002"},    // padded to two digits, then widened
        {5, true, "5.3.202", "03/05/0202"},  // three digits: filled with a zero
        {5, false, "5.3.2026", "03/05/2026"},
        {5, false, " 5 . 3 . 26 ", "03/05/26"},
        {0, false, "123456/7/8", "1234/07/08"},  // parts keep at most four characters
        {0, false, "1-2/3", "1-2/03/00"},        // '/' wins over '-' as the separator
        {5, false, "1.2-3", "03/1.2/00"},        // '-' wins over '.'; day 1.2, month 3
        {0, false, "hello", "hello"},            // no separator: unchanged
        {0, false, "", ""},
        {0, false, "/", "  /  /  "},
        {0, false, "1/2/3/4", "01/02/3/4"},  // a third separator stays in the year part
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " century " << c.century
                                        << " \"" << c.text << "\"");
        use(c.format, c.century);
        EXPECT_EQ(qx::ToAmericanDate(c.text), c.american);
    }
}

// The slash is what marks a text as American. Without one the input comes back untouched, so a
// date already in format 5 survives a second conversion; with slashes even blank parts are
// rebuilt, each two blanks wide with the separator of the format.
TEST_F(DatesTest, FromAmericanDateLeavesNonAmericanTextAlone) {
    use(5, false);
    EXPECT_EQ(qx::FromAmericanDate("15.03.26"), "15.03.26");
    EXPECT_EQ(qx::FromAmericanDate(""), "");
    EXPECT_EQ(qx::FromAmericanDate("3/5/26"), "05.03.26");
    EXPECT_EQ(qx::FromAmericanDate(" / / "), "  .  .  ");
}

// ---------------------------------------------------------------------------------------------
// Century window and the stored form

TEST_F(DatesTest, CenturyWindow) {
    struct Case {
        int pivot;
        std::string year;
        // The first year of the century, ready to be added to the two digits: "55" with pivot 1956
        // yields 2000, so the full year is 2055.
        int century;
    };
    // The window is the hundred years starting at the pivot. Short years from the pivot's last two
    // digits upward stay in its century and smaller ones move to the next: with 1956, "56" is 1956
    // and "55" is 2055; with 2030, "30" is 2030 and "29" is 2129. A pivot of 1900 never moves a
    // year on.
    const std::vector<Case> cases = {
        {1956, "00", 2000}, {1956, "55", 2000}, {1956, "56", 1900}, {1956, "99", 1900},
        {1956, "ab", 2000},  // not a number: counts as 0
        {1956, "", 2000},   {1956, "  ", 2000}, {1990, "89", 2000}, {1990, "90", 1900},
        {1900, "00", 1900}, {1900, "99", 1900}, {2030, "29", 2100}, {2030, "30", 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pivot " << c.pivot << " \"" << c.year << "\"");
        use(0, false, c.pivot);
        EXPECT_EQ(qx::CenturyOf(c.year), c.century);
    }
}

TEST_F(DatesTest, DateToYmd) {
    struct Case {
        int format;
        bool century;
        int pivot;
        std::string text;
        std::string ymd;
    };
    // Two-digit years pass through the window, so neighbouring texts can lie a century apart:
    // "03/15/55" is stored as 2055 and "03/15/56" as 1956. Four digits are taken as they are even
    // when the century setting is off. The order of the parts comes from the format: "01-02-03" in
    // format 3 is 1 February 2003.
    const std::vector<Case> cases = {
        {0, false, 1956, "03/15/55", "20550315"},
        {0, false, 1956, "03/15/56", "19560315"},
        {0, false, 1956, "03/15/2026", "20260315"},
        {0, true, 1956, "03/15/2026", "20260315"},
        {1, false, 1956, "99.12.31", "19991231"},
        {3, false, 1956, "01-02-03", "20030201"},
        {5, true, 1956, "15.03.2026", "20260315"},
        {8, false, 1956, "15.03.26", "20260315"},
        // A blank date keeps the century digits without the century setting.
        {0, false, 1956, "  /  /  ", "20      "},
        {5, false, 1956, "  .  .  ", "20      "},
        {0, false, 1900, "  /  /  ", "19      "},
        {0, true, 1956, "  /  /    ", "        "},
        {1, true, 1956, "    .  .  ", "        "},
        {0, false, 1956, "", "20      "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " century " << c.century
                                        << " \"" << c.text << "\"");
        use(c.format, c.century, c.pivot);
        // The result is eight characters wide for blank input too, which a fixed-width date column
        // depends on.
        EXPECT_EQ(qx::DateToYmd(c.text), c.ymd);
    }
}

TEST_F(DatesTest, DateTextFromYmd) {
    struct Case {
        int format;
        bool century;
        std::string ymd;
        std::string text;
    };
    // The characters are cut out by position, four for the year and two each for month and day.
    // With two-digit years the first two are dropped, so "2026" alone leaves 26 in the year and
    // blanks in the other parts.
    const std::vector<Case> cases = {
        {0, false, "20260315", "03/15/26"},   {0, true, "20260315", "03/15/2026"},
        {1, false, "20260315", "26.03.15"},   {1, true, "20260315", "2026.03.15"},
        {2, false, "20260315", "15/03/26"},   {3, true, "20260315", "15-03-2026"},
        {4, false, "20260315", "15.03.26"},   {8, true, "19991231", "31.12.1999"},
        {0, false, "20261399", "13/99/26"},    // no validation
        {0, false, "2026031599", "03/15/26"},  // only eight characters count
        {0, false, "2026", "  /  /26"},        // short input reads as blanks
        {0, false, "", "  /  /  "},           {0, true, "        ", "  /  /    "},
        {1, false, "        ", "  .  .  "},   {3, true, "        ", "  -  -    "},
        {8, false, "        ", "  .  .  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " century " << c.century
                                        << " \"" << c.ymd << "\"");
        use(c.format, c.century);
        EXPECT_EQ(qx::DateTextFromYmd(c.ymd), c.text);
    }
}

TEST_F(DatesTest, StoredFormRoundTripsInEveryFormat) {
    // With two-digit years a date survives only inside the 1956 window, so the list includes its
    // first and last years, 1956 and 2055. A date such as 20560101 would be written with 56 and
    // come back as 19560101.
    const std::vector<std::string> dates = {"20260315", "19991231", "20000229",
                                            "19560101", "20551130", "        "};
    for (int format = 0; format <= 8; ++format) {
        for (bool century : {false, true}) {
            use(format, century);
            for (const std::string& ymd : dates) {
                SCOPED_TRACE(testing::Message()
                             << "format " << format << " century " << century << " " << ymd);
                const std::string text = qx::DateTextFromYmd(ymd);
                const std::string back = qx::DateToYmd(text);
                if (ymd == "        ") {
                    EXPECT_EQ(text, qx::DatePicture(format));
                    // Blank is the one value here that does not return unchanged: without the
                    // century setting DateToYmd puts the digits of the window's century in front
                    // of six blanks.
                    EXPECT_EQ(back, century ? "        " : "20      ");
                } else {
                    EXPECT_EQ(back, ymd);
                    std::string checked = text;
                    EXPECT_TRUE(qx::CheckDate(checked));
                    // Text built from a stored date must already be in normal form, so CheckDate
                    // has to accept it and find nothing to rewrite.
                    EXPECT_EQ(checked, text);
                }
            }
        }
    }
}

TEST_F(DatesTest, IsLeapYear) {
    // 1900 and 2100 divide by 100 but not by 400 and are ordinary years; 2000 and 2400 divide by
    // 400 and are leap years. Year 0 follows the same arithmetic and counts as leap.
    const std::vector<std::pair<int, bool>> cases = {
        {2000, true}, {2400, true},  {1900, false}, {2100, false},
        {2024, true}, {2023, false}, {4, true},     {0, true},
    };
    for (const auto& [year, leap] : cases) EXPECT_EQ(qx::IsLeapYear(year), leap) << year;
}

// ---------------------------------------------------------------------------------------------
// Date parts and names

TEST_F(DatesTest, WeekdayAndNamesAcrossLanguages) {
    struct Case {
        int format;
        bool century;
        std::string text;
        // Counts from 1 for Sunday to 7 for Saturday; 0 is kept for a date without a weekday.
        int dow;
        std::string cdow;  // OEM bytes, padded to the language's width
        std::string cmonth;
    };
    // The format number also selects the language: formats 4 to 8 share the layout dd.MM.yy but
    // answer in French, German, Spanish, French and Russian. Names are padded to the width of
    // their language, so French weekdays take 8 characters and Russian ones 11. The literal for
    // December in French is split because the "ce" after \x82 would otherwise be read as further
    // hexadecimal digits.
    const std::vector<Case> cases = {
        {0, false, "01/01/24", 2, "Monday   ", "January  "},
        {0, false, "01/06/24", 7, "Saturday ", "January  "},
        {0, false, "07/01/60", 6, "Friday   ", "July     "},  // 1960 by the window
        {1, true, "1999.12.31", 6, "Friday   ", "December "},
        {2, false, "29/02/00", 3, "Tuesday  ", "February "},
        {3, false, "19-05-26", 3, "Martedi  ", "Maggio   "},
        {4, false, "11.02.26", 4, "Mercredi", "F\x82vrier  "},
        {5, false, "05.03.26", 5, "Donnerstag", "M\x84rz     "},
        {6, true, "16.09.2026", 4, "Miercoles", "Septiembre"},
        {7, false, "16.08.26", 1, "Dimanche", "Ao\x96t     "},
        {7, false, "25.12.26", 6, "Vendredi",
         "D\x82"
         "cembre "},
        // Воскресенье, Сентябрь in code page 866
        {8, false, "20.09.26", 1, "\x82\xae\xe1\xaa\xe0\xa5\xe1\xa5\xad\xec\xa5",
         "\x91\xa5\xad\xe2\xef\xa1\xe0\xec"},
        // Пятница, Июль
        {8, true, "01.07.1960", 6, "\x8f\xef\xe2\xad\xa8\xe6\xa0    ", "\x88\xee\xab\xec    "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " \"" << c.text << "\"");
        use(c.format, c.century);
        EXPECT_EQ(qx::DOW(c.text), c.dow);
        EXPECT_EQ(qx::CDOW(c.text), c.cdow);
        EXPECT_EQ(qx::CMONTH(c.text), c.cmonth);
    }
}

// Callers get blanks of a fixed width, ten for the weekday and nine for the month, whatever the
// language, so these widths differ from those of real names in some formats.
TEST_F(DatesTest, BlankDateHasNoNames) {
    for (int format = 0; format <= 8; ++format) {
        for (bool century : {false, true}) {
            SCOPED_TRACE(testing::Message() << "format " << format << " century " << century);
            use(format, century);
            // The blank text has to be fetched after the settings change, because the picture
            // depends on the century flag as well as on the format.
            const std::string blank = qx::DatePicture(format);
            EXPECT_EQ(qx::DOW(blank), 0);
            EXPECT_EQ(qx::CDOW(blank), std::string(10, ' '));
            EXPECT_EQ(qx::CMONTH(blank), std::string(9, ' '));
            EXPECT_EQ(qx::MONTH(blank), 0);
            EXPECT_EQ(qx::DAY(blank), 0);
            EXPECT_EQ(qx::YEAR(blank), 0);
        }
    }
}

// No century window is applied here: "15.03.26" gives the year 26, not 2026, and four digits give
// 2026 whatever the setting. Parts that are not numbers give 0 instead of an error.
TEST_F(DatesTest, MonthDayYearReadTheTextAsWritten) {
    struct Case {
        int format;
        bool century;
        std::string text;
        int month, day, year;
    };
    const std::vector<Case> cases = {
        {5, false, "15.03.26", 3, 15, 26}, {5, true, "15.03.2026", 3, 15, 2026},
        {1, false, "24.12.01", 12, 1, 24}, {0, false, "03/15/2026", 3, 15, 2026},
        {5, false, "ab.cd.ef", 0, 0, 0},   {0, false, "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " \"" << c.text << "\"");
        use(c.format, c.century);
        EXPECT_EQ(qx::MONTH(c.text), c.month);
        EXPECT_EQ(qx::DAY(c.text), c.day);
        EXPECT_EQ(qx::YEAR(c.text), c.year);
    }
}

// Text that is no date must never make a date function read out of bounds or crash; the answers
// stay inside their documented shapes.
TEST_F(DatesTest, GarbageTextIsSafeEverywhere) {
    // The explicit length 7 keeps the embedded zero bytes, at which a plain literal would end. The
    // 300-character strings go far beyond the ten characters of a full date, and 9999999999 does
    // not fit a 32-bit integer.
    const std::vector<std::string> garbage = {
        "",
        " ",
        "/",
        "//",
        "///",
        "...",
        "-",
        "1",
        "12/",
        "/12",
        "1/2",
        "abc",
        "\xff\xfe",
        std::string("1\0/2\0/3", 7),
        "99/99/9999",
        "1.2-3/4",
        "----------",
        std::string(300, '/'),
        std::string(300, '9'),
        "9999999999/1/1",
    };
    for (int format = 0; format <= 8; ++format) {
        for (bool century : {false, true}) {
            use(format, century);
            for (const std::string& g : garbage) {
                SCOPED_TRACE(testing::Message() << "format " << format << " century " << century
                                                << " \"" << g << "\"");
                std::string text = g;
                // Whether a text is accepted is left open, since that varies with the format; what
                // must hold is that a refused text is not altered.
                if (!qx::CheckDate(text)) {
                    EXPECT_EQ(text, g);
                }
                EXPECT_EQ(qx::DateToYmd(g).size(), 8u);
                const int dow = qx::DOW(g);
                EXPECT_GE(dow, 0);
                EXPECT_LE(dow, 7);
                const std::size_t dayWidth = qx::CDOW(g).size();
                // The bounds are the narrowest and widest weekday names, 8 for French and 11 for
                // Russian; the blank answer of 10 lies between them.
                EXPECT_GE(dayWidth, 8u);
                EXPECT_LE(dayWidth, 11u);
                const std::size_t monthWidth = qx::CMONTH(g).size();
                // Month names run from 8 characters in Russian to 10 in Spanish, with the blank
                // answer at 9.
                EXPECT_GE(monthWidth, 8u);
                EXPECT_LE(monthWidth, 10u);
                // The results of these four calls are ignored on purpose: returning at all on such
                // input is what is being tested.
                qx::MONTH(g);
                qx::DAY(g);
                qx::YEAR(g);
                qx::FromAmericanDate(g);
                const std::string fromYmd = qx::DateTextFromYmd(g);
                // Even input with no usable digits must fill the whole picture, eight characters
                // with two-digit years and ten with the century.
                EXPECT_EQ(fromYmd.size(), century ? 10u : 8u);
            }
        }
    }
}

// A setting that nothing valid would store still leaves every function safe: a format outside
// 0-8 behaves as format 0, a pivot is a 16-bit year.
TEST_F(DatesTest, OutOfRangeSettingsBehaveAsTheNearestValidOnes) {
    use(42, false, std::numeric_limits<int>::max());
    EXPECT_EQ(qx::DateTextFromYmd("20260315"), "03/15/26");
    EXPECT_EQ(qx::DatePicture(qx::dateSettings().dateFormat), "  /  /  ");
    EXPECT_EQ(qx::CDOW("01/01/2024"), "Monday   ");
    // This is what the window gives for a pivot held at 32767: its last two digits are 67, 0 lies
    // below them, so the century moves from 32700 on to 32800.
    EXPECT_EQ(qx::CenturyOf("00"), 32800);
    EXPECT_EQ(qx::DateFrom(2024, 2, 29), "02/29/2024");
    use(-7, true, std::numeric_limits<int>::min());
    // The lower limit works the same way: -32768 divided by 100 and cut towards zero gives -327,
    // and the remainder -68 is not above 0, so the century stays at -32700.
    EXPECT_EQ(qx::CenturyOf("00"), -32700);
    EXPECT_EQ(qx::ToAmericanDate("03/15/2026"), "03/15/2026");
}

// ---------------------------------------------------------------------------------------------
// Settings

TEST_F(DatesTest, DatePictureOfEveryFormat) {
    // Indexed by format; the first text of a pair is for two-digit years and the second for four.
    // In format 1 the year leads, so its extra blanks stand at the front.
    const std::vector<std::pair<std::string, std::string>> pictures = {
        {"  /  /  ", "  /  /    "}, {"  .  .  ", "    .  .  "}, {"  /  /  ", "  /  /    "},
        {"  -  -  ", "  -  -    "}, {"  .  .  ", "  .  .    "}, {"  .  .  ", "  .  .    "},
        {"  .  .  ", "  .  .    "}, {"  .  .  ", "  .  .    "}, {"  .  .  ", "  .  .    "},
    };
    for (int format = 0; format <= 8; ++format) {
        // The stored format stays at 0 while the argument runs from 0 to 8, which shows that
        // DatePicture takes the layout from its argument and only the century flag from the
        // settings.
        use(0, false);
        EXPECT_EQ(qx::DatePicture(format), pictures[format].first) << format;
        use(0, true);
        EXPECT_EQ(qx::DatePicture(format), pictures[format].second) << format;
    }
    use(0, false);
    EXPECT_EQ(qx::DatePicture(9), "  /  /  ");
    EXPECT_EQ(qx::DatePicture(-1), "  /  /  ");
}

TEST_F(DatesTest, SetDateFormatRewritesTheApplicationPattern) {
    struct Case {
        int format;
        bool century;
        int expectedFormat;
        std::string pattern;
        char separator;
    };
    // The century flag decides between yy and yyyy and is left as it was. Numbers outside 0 to 8
    // are not kept: 9 and -3 are both stored as 0, so later readers find a valid format.
    const std::vector<Case> cases = {
        {0, false, 0, "MM/dd/yy", '/'},  {0, true, 0, "MM/dd/yyyy", '/'},
        {1, false, 1, "yy.MM.dd", '.'},  {1, true, 1, "yyyy.MM.dd", '.'},
        {2, true, 2, "dd/MM/yyyy", '/'}, {3, false, 3, "dd-MM-yy", '-'},
        {4, true, 4, "dd.MM.yyyy", '.'}, {5, false, 5, "dd.MM.yy", '.'},
        {6, false, 6, "dd.MM.yy", '.'},  {7, false, 7, "dd.MM.yy", '.'},
        {8, true, 8, "dd.MM.yyyy", '.'}, {9, false, 0, "MM/dd/yy", '/'},
        {-3, false, 0, "MM/dd/yy", '/'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " century " << c.century);
        // Starting from format 5 means that a row expecting 0 cannot pass unless SetDateFormat
        // really stores it.
        use(5, c.century);
        // Junk in both application members shows that they are replaced outright and not edited.
        qx::appDateSettings().shortDatePattern = "something else";
        qx::appDateSettings().dateSeparator = '#';
        qx::SetDateFormat(c.format);
        EXPECT_EQ(qx::dateSettings().dateFormat, c.expectedFormat);
        EXPECT_EQ(qx::appDateSettings().shortDatePattern, c.pattern);
        EXPECT_EQ(qx::appDateSettings().dateSeparator, c.separator);
    }
}

TEST_F(DatesTest, SyncDateSettingsFromApplicationPatterns) {
    struct Case {
        std::string pattern;
        char separator;
        int format;
        bool century;
        std::string rewritten;
        char rewrittenSeparator;
    };
    // The order of the parts and the separator select the format, and the application's pattern is
    // then replaced by that format's own. "yyyy-MM-dd" starts with the year, so it becomes format
    // 1 and its hyphens turn into dots; "d MMM yyyy" is day first with a blank as separator and
    // ends as format 2 with slashes.
    const std::vector<Case> cases = {
        {"d.M.yyyy", '.', 5, true, "dd.MM.yyyy", '.'},
        {"yyyy-MM-dd", '-', 1, true, "yyyy.MM.dd", '.'},
        {"M/d/yy", '/', 0, false, "MM/dd/yy", '/'},
        {"dd-MM-yy", '-', 3, false, "dd-MM-yy", '-'},
        {"dd/MM/yyyy", '/', 2, true, "dd/MM/yyyy", '/'},
        {"DD.MM.YYYY", '.', 5, true, "dd.MM.yyyy", '.'},
        {"YY/MM/DD", '/', 1, false, "yy.MM.dd", '.'},
        {"dd.MM.yyy", '.', 5, false, "dd.MM.yy", '.'},  // three y are no four-digit year
        {"d MMM yyyy", ' ', 2, true, "dd/MM/yyyy", '/'},
        {"", '/', 0, false, "MM/dd/yy", '/'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << c.pattern << "\" separator " << c.separator);
        // Starts from a format that no row expects and from the opposite century flag, so both
        // have to be written by the call and cannot be right by chance.
        use(8, !c.century);
        qx::AppDateSettings& app = qx::appDateSettings();
        app.shortDatePattern = c.pattern;
        app.dateSeparator = c.separator;
        qx::SyncDateSettings();
        EXPECT_EQ(qx::dateSettings().dateFormat, c.format);
        EXPECT_EQ(qx::dateSettings().centuryOn, c.century);
        EXPECT_EQ(app.shortDatePattern, c.rewritten);
        EXPECT_EQ(app.dateSeparator, c.rewrittenSeparator);
    }
}

TEST_F(DatesTest, SyncDateSettingsTakesTheApplicationsNumberSeparators) {
    qx::AppDateSettings& app = qx::appDateSettings();
    app.shortDatePattern = "dd.MM.yyyy";
    app.dateSeparator = '.';
    app.decimalSeparator = ',';
    app.thousandSeparator = ' ';
    qx::SyncDateSettings();
    EXPECT_EQ(qx::dateSettings().decimalChar, ',');
    EXPECT_EQ(qx::dateSettings().thousandsChar, ' ');
    // Shows that the adopted comma reaches the output: 3.5 with two decimals is "3,50", padded on
    // the left to eight characters.
    EXPECT_EQ(qx::NumberText(3.5, 8, 2), "    3,50");
}

// LC_ALL belongs to the whole process, so it is saved before and restored after each test that
// changes it.
class InitDateSettingsTest : public DatesTest {
  protected:
    void SetUp() override {
        DatesTest::SetUp();
        // The text is copied because the pointer from getenv may stop being valid once the test
        // calls setenv.
        if (const char* old = std::getenv("LC_ALL")) savedLcAll_ = old;
    }
    void TearDown() override {
        if (savedLcAll_) {
            setenv("LC_ALL", savedLcAll_->c_str(), 1);
        } else {
            // No saved value means that the variable did not exist, which is different from an
            // empty one, so it has to be removed and not set to "".
            unsetenv("LC_ALL");
        }
        DatesTest::TearDown();
    }

  private:
    std::optional<std::string> savedLcAll_;
};

TEST_F(InitDateSettingsTest, FormatAndSeparatorsFromTheLanguage) {
    struct Case {
        std::string locale;
        int format;
        std::string pattern;
        char decimal;
        char thousands;
    };
    // The region matters as well as the language: en_US gives format 0 but en_GB 2, and fr_FR
    // gives 4 but fr_CA 7. A language without a format of its own, such as ja_JP, gets the same
    // result as "C".
    const std::vector<Case> cases = {
        {"de_DE.UTF-8", 5, "dd.MM.yy", ',', '.'}, {"en_US.UTF-8", 0, "MM/dd/yy", '.', ','},
        {"en_GB.UTF-8", 2, "dd/MM/yy", '.', ','}, {"es_ES.UTF-8", 6, "dd.MM.yy", ',', '.'},
        {"fr_FR.UTF-8", 4, "dd.MM.yy", ',', '.'}, {"fr_CA.UTF-8", 7, "dd.MM.yy", '.', ','},
        {"it_IT.UTF-8", 3, "dd-MM-yy", ',', '.'}, {"ru_RU.UTF-8", 8, "dd.MM.yy", '.', ' '},
        {"ja_JP.UTF-8", 0, "MM/dd/yy", '.', ','}, {"C", 0, "MM/dd/yy", '.', ','},
    };
    // The year fixes the expected pivot, which lies 70 years back: 2026 gives 1956.
    FixedClock clock(dayOf(2026, 3, 5));
    qx::platform::setClock(&clock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        // The final 1 allows overwriting; without it the rows after the first would keep the
        // earlier locale.
        setenv("LC_ALL", c.locale.c_str(), 1);
        // Leftovers that engine start must replace.
        use(1, true, 1800);
        qx::dateSettings().decimalChar = ';';
        qx::appDateSettings().decimalSeparator = ';';
        qx::InitDateSettings();
        const qx::DateSettings& s = qx::dateSettings();
        EXPECT_EQ(s.dateFormat, c.format);
        EXPECT_FALSE(s.centuryOn);
        EXPECT_EQ(s.centuryPivot, 1956);
        // The locale's separators go to the application settings only. The engine keeps '.' and
        // ',' for each row, German included, until SyncDateSettings copies the others over.
        EXPECT_EQ(s.decimalChar, '.');
        EXPECT_EQ(s.thousandsChar, ',');
        const qx::AppDateSettings& app = qx::appDateSettings();
        EXPECT_EQ(app.shortDatePattern, c.pattern);
        EXPECT_EQ(app.decimalSeparator, c.decimal);
        EXPECT_EQ(app.thousandSeparator, c.thousands);
    }
}

TEST_F(InitDateSettingsTest, PivotFollowsTheClock) {
    setenv("LC_ALL", "C", 1);
    FixedClock clock(dayOf(2071, 1, 1));
    qx::platform::setClock(&clock);
    qx::InitDateSettings();
    // 2071 less 70 is 2001, so the window runs from 2001 to 2100: "00" falls at its far end, in
    // 2100, and "01" at its start.
    EXPECT_EQ(qx::dateSettings().centuryPivot, 2001);
    EXPECT_EQ(qx::CenturyOf("00"), 2100);
    EXPECT_EQ(qx::CenturyOf("01"), 2000);
}

// ---------------------------------------------------------------------------------------------
// NumberText

TEST_F(DatesTest, NumberText) {
    struct Case {
        double value;
        int width;
        int decimals;
        char point;
        std::string text;
    };
    // Halves are rounded away from zero, 2.5 to 3 and -2.5 to -3, and a value that rounds to zero
    // loses its minus sign. The width is a minimum: longer numbers are written out in full, and a
    // width of zero or less adds no padding. Negative decimals count as none. 1e20 lies beyond a
    // 64-bit integer and must still print in full.
    const std::vector<Case> cases = {
        {3.5, 8, 2, ',', "    3,50"},
        {3.5, 8, 2, '.', "    3.50"},
        {-12.346, 8, 2, '.', "  -12.35"},
        {1234567.891, 5, 2, '.', "1234567.89"},  // longer than the width, never starred
        {42.0, 5, 0, ',', "   42"},              // no decimals: no point to replace
        {2.5, 4, 0, '.', "   3"},
        {-2.5, 4, 0, '.', "  -3"},
        {-0.001, 6, 2, '.', "  0.00"},
        {-0.4, 3, 0, '.', "  0"},
        {0.0, 0, 3, ',', "0,000"},
        {7.0, -5, 0, '.', "7"},
        {1.25, 6, -1, '.', "     1"},
        {1e20, 5, 0, '.', "100000000000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " " << c.width << " " << c.decimals);
        qx::dateSettings().decimalChar = c.point;
        EXPECT_EQ(qx::NumberText(c.value, c.width, c.decimals), c.text);
    }
}

// The record writer's fast conversion gives what the general one gives, for every layout.
TEST_F(DatesTest, FastStoredFormAgreesWithDateToYmd) {
    // Chosen inside the default window, 1956 to 2055, so that the two-digit texts lead back to the
    // same years.
    const int dates[][3] = {{2026, 3, 5}, {1956, 12, 31}, {2055, 1, 1}, {2000, 2, 29}};
    for (int format = 0; format <= 8; ++format) {
        for (bool century : {false, true}) {
            qx::SetDateFormat(format);
            qx::dateSettings().centuryOn = century;
            for (const auto& d : dates) {
                // DateFrom would keep a four-digit year even with the century off, so the year is
                // cut first: 2026 % 100 is 26, and 2000 % 100 is 0, written as "00".
                const std::string text = qx::DateFrom(century ? d[0] : d[0] % 100, d[1], d[2]);
                const std::string slow = qx::DateToYmd(text);
                char fast[8];
                // Has to stop the test on failure, because the next line reads the buffer, which
                // may not have been filled.
                ASSERT_TRUE(qx::YmdFromDateText(text, fast)) << format << " " << text;
                // The buffer holds exactly eight characters and no terminating zero, hence the
                // explicit length.
                EXPECT_EQ(std::string(fast, 8), slow) << format << " " << text;
            }
            char ignored[8];
            // The fast path answers only for complete dates in the exact layout. It refuses the
            // blank picture, parts that are not padded and separators that do not match, even at
            // the right length, although DateToYmd has an answer for a blank date.
            EXPECT_FALSE(qx::YmdFromDateText(qx::DatePicture(format), ignored));
            EXPECT_FALSE(qx::YmdFromDateText("3/5/26", ignored));
            EXPECT_FALSE(qx::YmdFromDateText(century ? "03/05.2026" : "03/05.26", ignored));
        }
    }
}

}  // namespace
