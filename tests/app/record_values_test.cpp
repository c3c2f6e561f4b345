// The forms a note record's values are kept in: time text, date stamps and Windows colours.
#include "app/store/record_values.h"

#include <QtTest>

using namespace qx;

class RecordValuesTest : public QObject {
    Q_OBJECT

private slots:
    void timeText_data();
    void timeText();
    void dateStamps_data();
    void dateStamps();
    void colours();
};

void RecordValuesTest::timeText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QTime>("time");  // invalid: the text is refused
    QTest::newRow("9:5") << "9:5" << QTime(9, 5);
    QTest::newRow("midnight") << "0:0" << QTime(0, 0);
    QTest::newRow("empty is midnight") << "" << QTime(0, 0);
    QTest::newRow("14:30") << "14:30" << QTime(14, 30);
    QTest::newRow("leading zeros") << "09:05" << QTime(9, 5);
    QTest::newRow("two minute digits count") << "12:345" << QTime(12, 34);
    QTest::newRow("no colon: minutes") << "7" << QTime(0, 7);
    QTest::newRow("blanks after") << "8:15      " << QTime(8, 15);
    QTest::newRow("hour 24") << "24:0" << QTime();
    QTest::newRow("minute 60") << "5:60" << QTime();
    QTest::newRow("negative") << "-1:0" << QTime();
    QTest::newRow("letters") << "ab:cd" << QTime(0, 0);
}

void RecordValuesTest::timeText() {
    QFETCH(QString, text);
    QFETCH(QTime, time);
    if (!time.isValid()) {
        QVERIFY_THROWS_EXCEPTION(app::BadTimeText, app::NoteTextToTime(text));
        return;
    }
    QCOMPARE(app::NoteTextToTime(text), time);
    // Written back without leading zeros and seconds.
    QCOMPARE(app::NoteTextToTime(app::NoteTimeToText(time.addSecs(59))), time);
}

void RecordValuesTest::dateStamps_data() {
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<QDate>("date");
    QTest::newRow("plain") << "20261215" << QDate(2026, 12, 15);
    QTest::newRow("29 February of a leap year") << "20240229" << QDate(2024, 2, 29);
    QTest::newRow("30 February") << "20240230" << app::ZeroDate();
    QTest::newRow("29 February of 1900") << "19000229" << app::ZeroDate();
    QTest::newRow("blank") << "        " << app::ZeroDate();
    QTest::newRow("month 13") << "20261301" << app::ZeroDate();
}

void RecordValuesTest::dateStamps() {
    QFETCH(QString, stamp);
    QFETCH(QDate, date);
    QCOMPARE(app::NoteDateStamp(stamp.toStdString()), date);
    QVERIFY(app::ZeroDate() != QDate::currentDate());
}

void RecordValuesTest::colours() {
    QCOMPARE(app::WinFromColor(QColor(0xFF, 0xFF, 0x99)), 10092543);
    QCOMPARE(app::ColorFromWin(10092543, Qt::black), QColor(0xFF, 0xFF, 0x99));
    QCOMPARE(app::ColorFromWin(0x123456, Qt::black), QColor(0x56, 0x34, 0x12));
    // A system colour or a negative value from another program falls back.
    QCOMPARE(app::ColorFromWin(-16777208, Qt::red), QColor(Qt::red));
    QCOMPARE(app::ColorFromWin(0x80000008LL, Qt::red), QColor(Qt::red));
}

QTEST_MAIN(RecordValuesTest)
#include "record_values_test.moc"
