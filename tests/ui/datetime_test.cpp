/*
 * Checks the functions that write and read dates and times by locale: a pattern and a value give
 * text, and text gives back a date or a time. In the table-driven tests a slot whose name ends in
 * _data fills the rows, then QtTest calls the slot of the same name without that ending once per
 * row, and QFETCH reads the columns by name. A stopped clock is installed before the first test
 * and taken out after the last, because the century of a two-digit year depends on the current
 * year. Further tests compare the output with Qt's own, read back what was written, and go through
 * the locales Qt knows.
 */
#include "ui/services/datetime.h"

#include <QRegularExpression>
#include <QtTest>

#include "platform/clock.h"

using namespace qx::ui;

namespace {

// A clock stopped in 2024, for the century of two-digit years.
class FixedClock : public qx::platform::Clock {
  public:
    // The tick stands still; the expected values below depend on the calendar date, not on elapsed
    // time.
    std::uint64_t tickMs() override { return 0; }
    qx::platform::LocalDateTime localNow() override {
        qx::platform::LocalDateTime now;
        // The expected centuries in parseDate and shortDateRoundTrips rest on this year. With 2025
        // here, a window of the same shape would start at 1975, and the row that reads 74 as 1974
        // would no longer fit.
        now.year = 2024;
        now.month = 6;
        now.day = 15;
        now.dayOfWeek = 6;
        return now;
    }
};

// The parts are chosen to tell mistakes apart: month 12 differs from minute 5, hour 23 from its
// 12-hour form 11, and the one-digit minute, second and millisecond show whether zeros are padded.
const QDateTime kEve(QDate(1999, 12, 31), QTime(23, 5, 9, 7));    // a Friday night
// Day 4 and month 3 are both one digit and differ, so padding and a swapped order both show. The
// 50 milliseconds tell a plain number, 50, from a padded one, 050.
const QDateTime kMorning(QDate(2024, 3, 4), QTime(8, 7, 6, 50));  // a Monday morning
// Midnight and noon are the two hours where the 12-hour clock writes 12 instead of the remainder
// 0.
const QDateTime kMidnight(QDate(2024, 3, 4), QTime(0, 0));
const QDateTime kNoon(QDate(2024, 3, 4), QTime(12, 0));

}  // namespace

// QtTest finds the private slots by name through the meta-object, so a test and its _data slot
// must keep matching names. A renamed _data slot would leave its test without rows.
class DateTimeTest : public QObject {
    Q_OBJECT

  private:
    // Installed by address, so it has to live as long as the tests run; as a member it lives as
    // long as the test object.
    FixedClock clock_;

  private slots:
    void withoutSeconds_data();
    void withoutSeconds();
    void editFormatsOfEveryLocale();

    // QtTest runs this before the first test whatever its place among the slots, so the year is
    // fixed before any text is parsed.
    void initTestCase() { qx::platform::setClock(&clock_); }
    // Runs after the last test and replaces the pointer to clock_ while the clock still exists.
    void cleanupTestCase() { qx::platform::setClock(nullptr); }

    // Each row streams its values in the order of the columns, and their types must match the
    // declared ones. Plain literals arrive as QString.
    void format_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QDateTime>("value");
        QTest::addColumn<QString>("expected");

        // Dates.
        QTest::newRow("long date, English")
            << "en_US"
            << "dddd, mmmm d, yyyy" << kEve << "Friday, December 31, 1999";
        // Only the names come from the locale; order and commas come from the pattern. The German
        // order, with the day first, appears in the dddddd row further down.
        QTest::newRow("long date, German")
            << "de_DE"
            << "dddd, mmmm d, yyyy" << kEve << "Freitag, Dezember 31, 1999";
        QTest::newRow("long date, French")
            << "fr_FR"
            << "dddd d mmmm yyyy" << kEve << QString::fromUtf8("vendredi 31 décembre 1999");
        QTest::newRow("leading zeros") << "en_US"
                                       << "dd/mm/yyyy" << kMorning << "04/03/2024";
        QTest::newRow("no leading zeros") << "en_US"
                                          << "d/m/yy" << kMorning << "4/3/24";
        QTest::newRow("short names") << "en_US"
                                     << "ddd mmm" << kEve << "Fri Dec";
        // The dot after Mo belongs to the locale's short day name, not to the pattern.
        QTest::newRow("short names, German") << "de_DE"
                                             << "ddd mmm" << kMorning << "Mo. März";
        // Odd lengths round up to the next known one: y works like yy and gives 99, yyy works like
        // yyyy and gives 1999.
        QTest::newRow("y and yyy") << "en_US"
                                   << "y yyy" << kEve << "99 1999";
        // A run of five m is still one month name. It is not split into mmmm and m, which would
        // give December12.
        QTest::newRow("more than four m") << "en_US"
                                          << "mmmmm" << kEve << "December";
        QTest::newRow("letters in any case") << "en_US"
                                             << "DD/MM/YYYY" << kEve << "31/12/1999";
        // The slash in a pattern stands for the locale's date separator, so d/m/yy comes out with
        // dots in German.
        QTest::newRow("date separator, German") << "de_DE"
                                                << "d/m/yy" << kEve << "31.12.99";
        // Five d are not a day but the locale's whole short date pattern, and six d are the long
        // one.
        QTest::newRow("short date pattern") << "en_US"
                                            << "ddddd" << kEve << "12/31/99";
        QTest::newRow("short date pattern, German") << "de_DE"
                                                    << "ddddd" << kEve << "31.12.99";
        QTest::newRow("long date pattern") << "en_US"
                                           << "dddddd" << kEve << "Friday, December 31, 1999";
        QTest::newRow("long date pattern, German")
            << "de_DE"
            << "dddddd" << kEve << "Freitag, 31. Dezember 1999";

        // Times.
        QTest::newRow("m after h is minutes") << "en_US"
                                              << "hh:mm" << kEve << "23:05";
        // Quoted text and blanks between the hour and m do not break the link, so m still gives
        // minute 5. The apostrophe is plain text inside double quotes.
        QTest::newRow("m after h across text") << "en_US"
                                               << "h \"o'clock\" m" << kEve << "23 o'clock 5";
        // A doubled quote is not an escape: 'it' and 's' are two quoted runs side by side, and no
        // quote reaches the output.
        QTest::newRow("no escaped quotes") << "en_US"
                                           << "'it''s'" << kEve << "its";
        // The unquoted x is copied, but it also cuts the link to the hour, so mm falls back to
        // month 12.
        QTest::newRow("a letter between ends it") << "en_US"
                                                  << "hh x mm" << kEve << "23 x 12";
        // The first mm uses up the link to the hour and gives minute 05; the second is the month
        // again.
        QTest::newRow("second m is the month") << "en_US"
                                               << "hh mm mm" << kEve << "23 05 12";
        QTest::newRow("m alone is the month") << "en_US"
                                              << "mm" << kMorning << "03";
        // Single letters write no leading zeros, and z is the count of milliseconds rather than a
        // decimal fraction: 6 seconds and 50 milliseconds give 6.50.
        QTest::newRow("n, s, z") << "en_US"
                                 << "h:n:s.z" << kMorning << "8:7:6.50";
        // Three z pad to three digits, so 7 milliseconds give 007.
        QTest::newRow("nn, ss, zzz") << "en_US"
                                     << "hh:nn:ss.zzz" << kEve << "23:05:09.007";
        QTest::newRow("am/pm evening") << "en_US"
                                       << "h:nn am/pm" << kEve << "11:05 PM";
        QTest::newRow("am/pm morning") << "en_US"
                                       << "h:nn am/pm" << kMorning << "8:07 AM";
        // The marker comes after nothing but still turns the later hour 23 into 11, so the choice
        // of clock has to be known before the hour is written.
        QTest::newRow("am/pm before the hour") << "en_US"
                                               << "am/pm h:nn" << kEve << "PM 11:05";
        QTest::newRow("ampm") << "en_US"
                              << "hh ampm" << kMorning << "08 AM";
        // The short marker keeps the case of the pattern: a/p gives p and A/P gives A. The long
        // am/pm gives capitals even when written small.
        QTest::newRow("a/p") << "en_US"
                             << "h a/p" << kEve << "11 p";
        QTest::newRow("A/P") << "en_US"
                             << "h A/P" << kMorning << "8 A";
        // Hour 0 is written as 12 with AM, and hour 12 in the next row stays 12 with PM.
        QTest::newRow("midnight is 12 AM") << "en_US"
                                           << "h:nn am/pm" << kMidnight << "12:00 AM";
        QTest::newRow("noon is 12 PM") << "en_US"
                                       << "h:nn am/pm" << kNoon << "12:00 PM";
        // A marker inside quotes is only text, so the hour stays 23.
        QTest::newRow("quoted am/pm keeps 24 hours") << "en_US"
                                                     << "h 'am/pm'" << kEve << "23 am/pm";
        // A lone a is no marker either: it is copied and the hour keeps its 24-hour form.
        QTest::newRow("a alone is copied") << "en_US"
                                           << "a h" << kEve << "a 23";
        // The colon stands for the locale's time separator, as the slash does for dates; Finnish
        // writes a dot.
        QTest::newRow("time separator, Finnish") << "fi_FI"
                                                 << "hh:nn" << kEve << "23.05";
        QTest::newRow("short time") << "en_US"
                                    << "t" << kEve << "11:05 PM";
        QTest::newRow("short time, German") << "de_DE"
                                            << "t" << kMorning << "08:07";
        QTest::newRow("long time") << "en_US"
                                   << "tt" << kEve << "11:05:09 PM";
        QTest::newRow("long time, German") << "de_DE"
                                           << "tt" << kEve << "23:05:09";
        QTest::newRow("c") << "en_US"
                           << "c" << kEve << "12/31/99 11:05:09 PM";
        // The pattern c joins the short date and the long time, but leaves out the time and the
        // blank before it when the time is exactly midnight.
        QTest::newRow("c at midnight") << "en_US"
                                       << "c" << kMidnight << "3/4/24";

        // Text.
        QTest::newRow("quoted letters") << "en_US"
                                        << "'dd' \"mm\" d" << kEve << "dd mm 31";
        // A quote that is never closed runs to the end of the pattern, so yyyy is copied as text.
        QTest::newRow("unterminated quote") << "en_US"
                                            << "d 'yyyy" << kEve << "31 yyyy";
        QTest::newRow("other characters") << "en_US"
                                          << "[d] - #x" << kEve << "[31] - #x";
        QTest::newRow("non-ASCII text")
            << "en_US" << QString::fromUtf8("d → é") << kEve << QString::fromUtf8("31 → é");
        QTest::newRow("empty pattern") << "en_US"
                                       << "" << kEve << "";
        // An invalid value gives empty text, without separators left over from the pattern.
        QTest::newRow("invalid value") << "en_US"
                                       << "dd/mm/yyyy" << QDateTime() << "";
    }
    void format() {
        QFETCH(QString, locale);
        QFETCH(QString, pattern);
        QFETCH(QDateTime, value);
        QFETCH(QString, expected);
        QCOMPARE(FormatDateTime(pattern, value, QLocale(locale)), expected);
    }

    // The expected patterns use n for minutes, so they read the same wherever they stand, while m
    // is left for the month.
    void patterns_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("shortDate");
        QTest::addColumn<QString>("longDate");
        QTest::addColumn<QString>("shortTime");
        QTest::addColumn<QString>("longTime");
        QTest::newRow("en_US") << "en_US"
                               << "m/d/yy"
                               << "dddd, mmmm d, yyyy"
                               << "h:nn am/pm"
                               << "h:nn:ss am/pm";
        QTest::newRow("de_DE") << "de_DE"
                               << "dd.mm.yy"
                               << "dddd, d. mmmm yyyy"
                               << "hh:nn"
                               << "hh:nn:ss";
        QTest::newRow("fr_FR") << "fr_FR"
                               << "dd/mm/yyyy"
                               << "dddd d mmmm yyyy"
                               << "hh:nn"
                               << "hh:nn:ss";
        // Quoted Qt text stays literal, its letters quoted; the time zone goes with its brackets.
        QTest::newRow("es_ES") << "es_ES"
                               << "d/m/yy"
                               << "dddd, d \"de\" mmmm \"de\" yyyy"
                               << "h:nn"
                               << "h:nn:ss";
        // Qt's single m is minutes without a leading zero; AP may stand in front.
        QTest::newRow("ko_KR") << "ko_KR"
                               << "yy. m. d." << QString::fromUtf8("yyyy년 m월 d일 dddd")
                               << "am/pm h:nn" << QString::fromUtf8("am/pm h시 n분 s초");
        // The zone in front goes with its blank.
        QTest::newRow("zh_CN") << "zh_CN"
                               << "yyyy/m/d" << QString::fromUtf8("yyyy年m月d日dddd") << "hh:nn"
                               << "hh:nn:ss";
    }
    // These patterns are what ddddd, dddddd, t and tt stand for in format, so a change here shows
    // there as well.
    void patterns() {
        QFETCH(QString, locale);
        QFETCH(QString, shortDate);
        QFETCH(QString, longDate);
        QFETCH(QString, shortTime);
        QFETCH(QString, longTime);
        const QLocale l(locale);
        QCOMPARE(ShortDatePattern(l), shortDate);
        QCOMPARE(LongDatePattern(l), longDate);
        QCOMPARE(ShortTimePattern(l), shortTime);
        QCOMPARE(LongTimePattern(l), longTime);
    }

    // Our patterns, written by our formatter, give what Qt writes with its own patterns.
    void patternsAgreeWithQt_data() {
        QTest::addColumn<QString>("locale");
        // shortDateRoundTrips takes its rows from this list too, so a locale added here is tested
        // in both.
        for (const char* name : {"en_US", "en_GB", "de_DE", "fr_FR", "es_ES", "it_IT", "nl_NL",
                                 "sv_SE", "fi_FI", "ru_RU", "ja_JP", "zh_CN", "hu_HU", "C"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void patternsAgreeWithQt() {
        QFETCH(QString, locale);
        const QLocale l(locale);
        // An evening, a morning and midnight cover both halves of the day and the hour that a
        // 12-hour locale writes as 12.
        for (const QDateTime& value : {kEve, kMorning, kMidnight}) {
            QCOMPARE(FormatShortDate(value.date(), l),
                     l.toString(value.date(), QLocale::ShortFormat));
            QCOMPARE(FormatDateTime(QStringLiteral("dddddd"), value, l),
                     l.toString(value.date(), QLocale::LongFormat));
            QCOMPARE(FormatDateTime(QStringLiteral("t"), value, l),
                     l.toString(value.time(), QLocale::ShortFormat));
        }
    }

    void separators_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QChar>("date");
        QTest::addColumn<QChar>("time");
        QTest::newRow("en_US") << "en_US" << QChar(u'/') << QChar(u':');
        QTest::newRow("de_DE") << "de_DE" << QChar(u'.') << QChar(u':');
        QTest::newRow("fi_FI") << "fi_FI" << QChar(u'.') << QChar(u'.');
        QTest::newRow("nl_NL") << "nl_NL" << QChar(u'-') << QChar(u':');
        // The separator has to be the visible slash, not one of the direction marks next to it.
        QTest::newRow("ar_EG, marks around the slash") << "ar_EG" << QChar(u'/') << QChar(u':');
    }
    void separators() {
        QFETCH(QString, locale);
        QFETCH(QChar, date);
        QFETCH(QChar, time);
        QCOMPARE(DateSeparator(QLocale(locale)), date);
        QCOMPARE(TimeSeparator(QLocale(locale)), time);
    }

    void formatShortDateAndLongTime() {
        const QLocale us(QStringLiteral("en_US"));
        QCOMPARE(FormatShortDate(QDate(2024, 3, 4), us), QStringLiteral("3/4/24"));
        QCOMPARE(FormatLongTime(QTime(15, 4, 5), us), QStringLiteral("3:04:05 PM"));
        const QLocale de(QStringLiteral("de_DE"));
        QCOMPARE(FormatShortDate(QDate(2024, 3, 4), de), QStringLiteral("04.03.24"));
        QCOMPARE(FormatLongTime(QTime(15, 4, 5), de), QStringLiteral("15:04:05"));
        // Null dates and times give empty text. QCOMPARE treats a null and an empty QString as
        // equal, so the test does not tell them apart.
        QCOMPARE(FormatShortDate(QDate(), us), QString());
        QCOMPARE(FormatLongTime(QTime(), us), QString());
    }

    // The locale decides the order of the parts, but not the separator: slashes, dashes and dots
    // are accepted in each other's place, even mixed.
    void parseDate_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("expected");  // invalid: the text is refused
        const QDate jan2(2024, 1, 2);
        QTest::newRow("US order") << "en_US"
                                  << "12/31/1999" << QDate(1999, 12, 31);
        QTest::newRow("one digit each") << "en_US"
                                        << "1/2/2024" << jan2;
        QTest::newRow("dashes") << "en_US"
                                << "01-02-2024" << jan2;
        QTest::newRow("dots") << "en_US"
                              << "1.2.2024" << jan2;
        QTest::newRow("mixed separators") << "en_US"
                                          << "1-2.2024" << jan2;
        QTest::newRow("blanks around") << "en_US"
                                       << "  1/2/2024 " << jan2;
        QTest::newRow("German order") << "de_DE"
                                      << "31.12.1999" << QDate(1999, 12, 31);
        QTest::newRow("German with slashes") << "de_DE"
                                             << "2/1/2024" << jan2;
        QTest::newRow("French") << "fr_FR"
                                << "02/01/2024" << jan2;
        // The written form ends in a dot and has blanks after the inner dots, and both must be
        // accepted.
        QTest::newRow("year first") << "hu_HU"
                                    << "2024. 01. 02." << jan2;
        // The short date of the C locale spells out the month, so a name is read there. Long names
        // and small letters are accepted as well.
        QTest::newRow("month name") << "C"
                                    << "2 Jan 2024" << jan2;
        QTest::newRow("long month name") << "C"
                                         << "2 january 2024" << jan2;
        // Two-digit years fall in 1974..2073 when it is 2024.
        QTest::newRow("99 is 1999") << "en_US"
                                    << "12/31/99" << QDate(1999, 12, 31);
        // The two ends of the window: 74 is its oldest year, 1974, and 73 its latest, 2073.
        QTest::newRow("74 is 1974") << "en_US"
                                    << "1/2/74" << QDate(1974, 1, 2);
        QTest::newRow("73 is 2073") << "en_US"
                                    << "1/2/73" << QDate(2073, 1, 2);
        QTest::newRow("00 is 2000") << "en_US"
                                    << "1/2/00" << QDate(2000, 1, 2);
        QTest::newRow("leap day") << "en_US"
                                  << "2/29/2024" << QDate(2024, 2, 29);

        // From here on the text must be refused, which shows as an invalid QDate. A month of 13 is
        // not rescued by swapping the parts: 13/1/2024 does not become 13 January.
        QTest::newRow("month 13") << "en_US"
                                  << "13/1/2024" << QDate();
        QTest::newRow("day 30 of February") << "en_US"
                                            << "2/30/2024" << QDate();
        QTest::newRow("no leap day") << "en_US"
                                     << "2/29/2023" << QDate();
        QTest::newRow("day 0") << "en_US"
                               << "1/0/2024" << QDate();
        QTest::newRow("two parts") << "en_US"
                                   << "1/2" << QDate();
        QTest::newRow("four parts") << "en_US"
                                    << "1/2/2024/5" << QDate();
        // A year has two or four digits; three digits or one are refused instead of being guessed
        // at.
        QTest::newRow("three-digit year") << "en_US"
                                          << "1/2/202" << QDate();
        QTest::newRow("one-digit year") << "en_US"
                                        << "1/2/4" << QDate();
        QTest::newRow("three-digit day") << "en_US"
                                         << "1/002/2024" << QDate();
        QTest::newRow("colon") << "en_US"
                               << "1:2:2024" << QDate();
        QTest::newRow("letters") << "en_US"
                                 << "a/b/c" << QDate();
        // Names count only where the locale's own short date has one, and the US pattern has
        // digits.
        QTest::newRow("month name where digits belong") << "en_US"
                                                        << "Jan/2/2024" << QDate();
        QTest::newRow("unknown month name") << "C"
                                            << "2 Foo 2024" << QDate();
        QTest::newRow("empty") << "en_US"
                               << "" << QDate();
        // Four digits are taken as they stand, without the two-digit window, and QDate has no year
        // 0.
        QTest::newRow("year 0000") << "en_US"
                                   << "1/2/0000" << QDate();
        QTest::newRow("Arabic-Indic digits") << "en_US" << QString::fromUtf8("١/٢/٢٠٢٤") << QDate();
    }
    void parseDate() {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(QDate, expected);
        QCOMPARE(ParseShortDate(text, QLocale(locale)), expected);
    }

    // What we write, we read back.
    void shortDateRoundTrips_data() { patternsAgreeWithQt_data(); }
    void shortDateRoundTrips() {
        QFETCH(QString, locale);
        const QLocale l(locale);
        // The years stay inside 1974 to 2073, since some locales write only two digits: 2073 goes
        // out as 73 and comes back, while 2074 would return as 1974. The second of January would
        // come back as the first of February if day and month were swapped.
        for (const QDate date : {QDate(1999, 12, 31), QDate(2024, 1, 2), QDate(2073, 7, 9)})
            QCOMPARE(ParseShortDate(FormatShortDate(date, l), l), date);
    }

    void parseTime_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QTime>("expected");
        QTest::newRow("24 hours") << "en_US"
                                  << "13:45" << QTime(13, 45);
        QTest::newRow("with seconds") << "en_US"
                                      << "23:59:59" << QTime(23, 59, 59);
        QTest::newRow("one digit each") << "en_US"
                                        << "1:2:3" << QTime(1, 2, 3);
        QTest::newRow("pm after") << "en_US"
                                  << "1:45 pm" << QTime(13, 45);
        QTest::newRow("PM stuck on") << "en_US"
                                     << "1:45PM" << QTime(13, 45);
        QTest::newRow("AM before") << "en_US"
                                   << "AM 9:05" << QTime(9, 5);
        QTest::newRow("12 AM is midnight") << "en_US"
                                           << "12:00 am" << QTime(0, 0);
        QTest::newRow("12 PM is noon") << "en_US"
                                       << "12:00 PM" << QTime(12, 0);
        // A marker makes an hour complete by itself, with minutes taken as 0. Without one, a lone
        // 3 is refused further down.
        QTest::newRow("hour with p") << "en_US"
                                     << "3 p" << QTime(15, 0);
        QTest::newRow("dot separator") << "en_US"
                                       << "1.30" << QTime(1, 30);
        QTest::newRow("Finnish") << "fi_FI"
                                 << "13.45.10" << QTime(13, 45, 10);
        // The locale's own marker text is understood, here standing before the time.
        QTest::newRow("Korean PM text")
            << "ko_KR" << QString::fromUtf8("오후 3:04") << QTime(15, 4);

        // From here on the text must be refused, which shows as an invalid QTime.
        QTest::newRow("hour 24") << "en_US"
                                 << "24:00" << QTime();
        QTest::newRow("minute 60") << "en_US"
                                   << "12:60" << QTime();
        // With a marker the hour must lie in 1 to 12, so 13 pm and 0 am are refused although both
        // hours are valid on the 24-hour clock.
        QTest::newRow("13 PM") << "en_US"
                               << "13:00 pm" << QTime();
        QTest::newRow("0 AM") << "en_US"
                              << "0:30 am" << QTime();
        QTest::newRow("hour alone") << "en_US"
                                    << "3" << QTime();
        QTest::newRow("marker alone") << "en_US"
                                      << "PM" << QTime();
        QTest::newRow("four parts") << "en_US"
                                    << "1:2:3:4" << QTime();
        QTest::newRow("three digits") << "en_US"
                                      << "100:00" << QTime();
        // An empty part is an error; it is neither skipped, which would give 1:02, nor read as 0.
        QTest::newRow("empty part") << "en_US"
                                    << "1::2" << QTime();
        QTest::newRow("letters") << "en_US"
                                 << "ab:cd" << QTime();
        QTest::newRow("empty") << "en_US"
                               << "" << QTime();
    }
    void parseTime() {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(QTime, expected);
        QCOMPARE(ParseTime(text, QLocale(locale)), expected);
    }
};

// Seconds and fractions go with their separator or unit; the rest of the format stays.
void DateTimeTest::withoutSeconds_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("minutes");
    QTest::newRow("no seconds") << "h:mm AP"
                                << "h:mm AP";
    QTest::newRow("24 hours") << "HH:mm:ss"
                              << "HH:mm";
    QTest::newRow("12 hours") << "h:mm:ss AP"
                              << "h:mm AP";
    QTest::newRow("am/pm first") << "AP h:mm:ss"
                                 << "AP h:mm";
    // Both .ss and .zzz go, each with the dot before it, so no separator is left at the end.
    QTest::newRow("dots and fractions") << "H.mm.ss.zzz"
                                        << "H.mm";
    // The quoted s is the unit of the seconds and goes with them, while the units of hours and
    // minutes stay.
    QTest::newRow("units") << "H 'h' mm 'min' ss 's'"
                           << "H 'h' mm 'min'";
    // Quoted text after the seconds is not dropped just for its place: 'Uhr' belongs to the whole
    // time and stays, with one blank before it.
    QTest::newRow("quoted s stays") << "'um' HH:mm:ss 'Uhr'"
                                    << "'um' HH:mm 'Uhr'";
    // This works on Qt's format letters, where t is the time zone. It stays here, unlike in the
    // patterns made for FormatDateTime.
    QTest::newRow("time zone kept") << "HH:mm:ss t"
                                    << "HH:mm t";
}

void DateTimeTest::withoutSeconds() {
    QFETCH(QString, format);
    QFETCH(QString, minutes);
    QCOMPARE(WithoutSeconds(format), minutes);
}

// Whatever the locale, the time editors' format has hours and minutes and no seconds, and the
// date editors' format the whole year.
void DateTimeTest::editFormatsOfEveryLocale() {
    const QList<QLocale> locales =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    // Guards against an empty or very short list, with which the loop would pass while checking
    // almost nothing.
    QVERIFY(locales.size() > 100);
    // C is appended so that it is checked whatever the list holds.
    for (const QLocale& locale : locales + QList<QLocale>{QLocale::c()}) {
        const QString time = MinuteTimeEditFormat(locale);
        QString unquoted = time;
        // Quoted words may contain s, z, h or m as plain letters, so they are removed before the
        // format letters are searched.
        unquoted.remove(QRegularExpression(QStringLiteral("'[^']*'")));
        // There are no data rows here, so the message names the locale and its format. The first
        // failure ends the test.
        QVERIFY2(!unquoted.contains(u's') && !unquoted.contains(u'z'),
                 qPrintable(locale.name() + ": " + time));
        // In Qt's formats a small m is the minute and a capital M the month, so m is searched with
        // its case. The hour may be h or H, depending on the clock.
        QVERIFY2(unquoted.contains(u'm') && unquoted.contains(u'h', Qt::CaseInsensitive),
                 qPrintable(locale.name() + ": " + time));
        QVERIFY2(ShortDateEditFormat(locale).contains(QLatin1String("yyyy")),
                 qPrintable(locale.name() + ": " + ShortDateEditFormat(locale)));
    }
    QCOMPARE(MinuteTimeEditFormat(QLocale::c()), QStringLiteral("HH:mm"));
    // The editor shows four year digits where ShortDatePattern for the same locale has only two.
    QCOMPARE(ShortDateEditFormat(QLocale(QLocale::English, QLocale::UnitedStates)),
             QStringLiteral("M/d/yyyy"));
    // The lists show dates as the editors do.
    QCOMPARE(FormatListDate(QDate(2024, 1, 13), QLocale(QLocale::English, QLocale::UnitedStates)),
             QStringLiteral("1/13/2024"));
    QCOMPARE(FormatListDate(QDate(2024, 1, 13), QLocale(QLocale::German, QLocale::Germany)),
             QStringLiteral("13.01.2024"));
    // A null date gives an empty cell text, here with the locale left to the default.
    QCOMPARE(FormatListDate(QDate()), QString());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(DateTimeTest)
#include "datetime_test.moc"
