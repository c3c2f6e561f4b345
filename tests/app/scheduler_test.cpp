// The reminder and expiry checks on real tables, with the program's clock in the test's hand:
// which reminders come due when (every rule, month ends, 29 February, weekends, a clock change),
// the once-a-day rule and a changed time, no catching up, what firing writes and shows; expiry
// once and every day, hiding against trashing, the start-up pass before any window exists, refused
// locks, and a failing note or pass that must not stop the checks.
#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <functional>

#include "app/store/record_values.h"
#include "dialogs/alarm_window.h"
#include "platform/clock.h"
#include "support/app_fixture.h"
#include "support/fake_clock.h"
#include "ui/services/ansi.h"
#include "ui/services/handles.h"
#include "ui/widgets/rich_edit.h"

using namespace qx;
using app::TFrmAlarm;
using app::TFrmNote;
using test::AppFixture;
using test::FakeClock;

namespace {

QDateTime when(int y, int m, int d, int h, int min, int s = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min, s));
}

// Checks at the given times of every day from `first` to `last`.
QList<QDateTime> daily(QDate first, QDate last, const QList<QTime>& times) {
    QList<QDateTime> out;
    for (QDate d = first; d <= last; d = d.addDays(1))
        for (const QTime& t : times) out << QDateTime(d, t);
    return out;
}

// The moments in `checks` that fall on one of `days` at or after `time`, the first of each day.
QList<QDateTime> firstAtOrAfter(const QList<QDateTime>& checks, const QList<QDate>& days,
                                QTime time) {
    QList<QDateTime> out;
    for (const QDateTime& c : checks)
        if (days.contains(c.date()) && c.time() >= time &&
            (out.isEmpty() || out.last().date() != c.date()))
            out << c;
    return out;
}

QList<QDate> everyDay(QDate first, QDate last, const std::function<bool(QDate)>& keep) {
    QList<QDate> out;
    for (QDate d = first; d <= last; d = d.addDays(1))
        if (keep(d)) out << d;
    return out;
}

// What a note record holds besides what a test sets.
void plainNote(TQxDbf& t) {
    t.ClearRecord();
    t.SetCField("DESC", "A note");
    t.SetLongField("COLOR", 0x99FFFF);
    t.SetLongField("LEFT", 40);
    t.SetLongField("TOP", 40);
    t.SetLongField("WIDTH", 137);
    t.SetLongField("HEIGHT", 128);
    t.SetCField("SHOWING", "N");
    t.SetCField("MINIMIZED", "N");
    t.SetCField("STAYONTOP", "N");
    t.SetCField("ALARMACT", "N");
    t.SetCField("EXPIRES", "N");
    t.SetCField("EXPIRETRSH", "N");
    t.SetLongField("EXPIRETYPE", 1);
    t.SetCField("NOTEBOARD", "1");
}

}  // namespace

class SchedulerTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        platform::setClock(&clock_);
        f_ = std::make_unique<AppFixture>();
        f_->installTemplates();
    }
    void cleanup() {
        notesView_ = nullptr;
        f_.reset();
        platform::setClock(nullptr);
    }

    void reminderDue_data();
    void reminderDue();
    void remindersFireOnTheirDays_data();
    void remindersFireOnTheirDays();
    void restartDoesNotFireAgain();
    void newTimeFiresAgainTheSameDay();
    void firingWritesAndShows();
    void twoRemindersTwoWindows();
    void bookkeepingWithoutTheLock();

    void noteExpired_data();
    void noteExpired();
    void expiryHidesTheWindow_data();
    void expiryHidesTheWindow();
    void severalNotesExpireInOneCheck();
    void everyDayExpiryComesBackEachMorning();
    void hiddenExpiredNoteIsLeftAlone();
    void windowThatIsGoneLeavesTheNoteShowing();
    void expiryWithoutTheTrashLock();
    void startUpHidesBeforeAnyWindow_data();
    void startUpHidesBeforeAnyWindow();

    void timerCheckRunsBothPasses();
    void failingNotesDoNotStopTheOthers();
    void shutdownDuringAPassEndsTheChecks();

  private:
    app::TFrmNotesMain& main() { return *f_->main; }
    // The test's own view of the notes table, opened on first use.
    TQxDbf& notes() {
        if (!notesView_) notesView_ = &f_->view(app::NoteTable::Notes);
        return *notesView_;
    }
    // Closes the test's views, before the program ends.
    void closeViews() {
        notesView_ = nullptr;
        f_->views.clear();
    }

    // Appends a note made by `fill` and gives its record number.
    std::int32_t addNote(const std::function<void(TQxDbf&)>& fill) {
        TQxDbf& t = notes();
        plainNote(t);
        fill(t);
        if (!app::AppendLocked(t)) return 0;
        return t.recNo();
    }
    TQxDbf& record(std::int32_t number) {
        TQxDbf& t = notes();
        t.Go(number);
        return t;
    }
    void change(std::int32_t number, const std::function<void(TQxDbf&)>& fill) {
        TQxDbf& t = record(number);
        fill(t);
        QVERIFY(app::ReplaceLocked(t));
    }

    // The alarm windows open now; `closeAll` closes them afterwards (as the user would).
    QList<TFrmAlarm*> alarms() { return main().findChildren<TFrmAlarm*>(); }
    int takeAlarms() {
        const QList<TFrmAlarm*> open = alarms();
        for (TFrmAlarm* a : open) a->close();
        AppFixture::settle();
        return static_cast<int>(open.size());
    }
    // Runs the reminder check at `at` and says how many alarm windows it opened.
    int remindAt(const QDateTime& at) {
        clock_.at = at;
        main().scheduler().CheckReminders();
        return takeAlarms();
    }
    void timerCheckAt(const QDateTime& at) {
        clock_.at = at;
        QVERIFY(QMetaObject::invokeMethod(&main().TimerCheck, "timeout"));
        AppFixture::settle();
    }
    TFrmNote* windowOf(std::int32_t number) {
        for (TFrmNote* n : main().noteWindows())
            if (n->recordNumber == number) return n;
        return nullptr;
    }
    // Shows a note as the program does: marked showing, then its window opened.
    TFrmNote* showNote(std::int32_t number) {
        change(number, [](TQxDbf& t) { t.SetCField("SHOWING", "Y"); });
        return main().OpenNoteWindow(record(number));
    }

    FakeClock clock_;
    std::unique_ptr<AppFixture> f_;
    TQxDbf* notesView_ = nullptr;
};

// --- reminders -----------------------------------------------------------------------------------

void SchedulerTest::reminderDue_data() {
    QTest::addColumn<QString>("active");
    QTest::addColumn<int>("type");
    QTest::addColumn<QDate>("date");  // null: no date in the record
    QTest::addColumn<QString>("time");
    QTest::addColumn<QDate>("firedOn");  // null: never fired
    QTest::addColumn<QString>("firedAt");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("due");

    const QDate jun1(2027, 6, 1);  // a Tuesday
    const QDate none;
    QTest::newRow("once, before its time")
        << "Y" << 0 << jun1 << "10:0" << none << "" << when(2027, 6, 1, 9, 59, 59) << false;
    QTest::newRow("once, on the minute")
        << "Y" << 0 << jun1 << "10:0" << none << "" << when(2027, 6, 1, 10, 0) << true;
    QTest::newRow("once, later that day")
        << "Y" << 0 << jun1 << "10:0" << none << "" << when(2027, 6, 1, 23, 59) << true;
    QTest::newRow("once, the day before")
        << "Y" << 0 << jun1 << "10:0" << none << "" << when(2027, 5, 31, 23, 59) << false;
    QTest::newRow("once, the day after")
        << "Y" << 0 << jun1 << "10:0" << none << "" << when(2027, 6, 2, 10, 30) << false;
    QTest::newRow("once, fired already")
        << "Y" << 0 << jun1 << "10:0" << jun1 << "10:0" << when(2027, 6, 1, 11, 0) << false;
    QTest::newRow("once, fired at another time")
        << "Y" << 0 << jun1 << "10:5" << jun1 << "10:0" << when(2027, 6, 1, 11, 0) << true;
    QTest::newRow("once, fired record written as 10:00")
        << "Y" << 0 << jun1 << "10:0" << jun1 << "10:00" << when(2027, 6, 1, 11, 0) << false;
    QTest::newRow("not active") << "N" << 1 << jun1 << "10:0" << none << ""
                                << when(2027, 6, 1, 11, 0) << false;
    QTest::newRow("lower-case flag is no flag")
        << "y" << 1 << jun1 << "10:0" << none << "" << when(2027, 6, 1, 11, 0) << false;
    QTest::newRow("once without a date")
        << "Y" << 0 << none << "10:0" << none << "" << when(2027, 6, 1, 11, 0) << false;
    QTest::newRow("unknown type is once, on its day")
        << "Y" << 8 << jun1 << "10:0" << none << "" << when(2027, 6, 1, 11, 0) << true;
    QTest::newRow("unknown type is once, not the next day")
        << "Y" << 8 << jun1 << "10:0" << none << "" << when(2027, 6, 2, 11, 0) << false;
    QTest::newRow("daily, fired yesterday")
        << "Y" << 1 << jun1 << "9:0" << jun1 << "9:0" << when(2027, 6, 2, 9, 0) << true;
    QTest::newRow("daily, date in the future")
        << "Y" << 1 << QDate(2030, 1, 1) << "9:0" << none << "" << when(2027, 6, 2, 9, 0) << true;
    QTest::newRow("daily, without a date")
        << "Y" << 1 << none << "9:0" << none << "" << when(2027, 6, 2, 9, 0) << true;
    QTest::newRow("daily, midnight")
        << "Y" << 1 << jun1 << "0:0" << none << "" << when(2027, 6, 2, 0, 0) << true;
    QTest::newRow("daily, last minute, too early")
        << "Y" << 1 << jun1 << "23:59" << none << "" << when(2027, 6, 2, 23, 58, 59) << false;
    QTest::newRow("weekdays, Friday")
        << "Y" << 2 << QDate(2027, 6, 5) << "9:0" << none << "" << when(2027, 6, 4, 9, 0) << true;
    QTest::newRow("weekdays, Saturday even when dated Saturday")
        << "Y" << 2 << QDate(2027, 6, 5) << "9:0" << none << "" << when(2027, 6, 5, 9, 0) << false;
    QTest::newRow("weekdays, Sunday")
        << "Y" << 2 << jun1 << "9:0" << none << "" << when(2027, 6, 6, 9, 0) << false;
    QTest::newRow("weekdays, Monday")
        << "Y" << 2 << QDate(2027, 6, 6) << "9:0" << none << "" << when(2027, 6, 7, 9, 0) << true;
    QTest::newRow("weekly, same weekday a year on")
        << "Y" << 3 << QDate(2026, 6, 3) << "9:0" << none << "" << when(2027, 6, 2, 9, 0) << true;
    QTest::newRow("weekly, next day")
        << "Y" << 3 << QDate(2026, 6, 3) << "9:0" << none << "" << when(2027, 6, 3, 9, 0) << false;
    QTest::newRow("weekly, without a date")
        << "Y" << 3 << none << "9:0" << none << "" << when(2027, 6, 5, 9, 0) << false;
    QTest::newRow("monthly, 31st in a long month")
        << "Y" << 4 << QDate(2027, 1, 31) << "9:0" << none << "" << when(2027, 7, 31, 9, 0) << true;
    QTest::newRow("monthly, 31st never on the 30th")
        << "Y" << 4 << QDate(2027, 1, 31) << "9:0" << none << "" << when(2027, 6, 30, 9, 0)
        << false;
    QTest::newRow("monthly, without a date on the 30th")
        << "Y" << 4 << none << "9:0" << none << "" << when(2027, 6, 30, 9, 0) << false;
    QTest::newRow("yearly, 29 February in a leap year")
        << "Y" << 5 << QDate(2024, 2, 29) << "9:0" << none << "" << when(2028, 2, 29, 9, 0) << true;
    QTest::newRow("yearly, 29 February not on the 28th")
        << "Y" << 5 << QDate(2024, 2, 29) << "9:0" << none << "" << when(2027, 2, 28, 9, 0)
        << false;
    QTest::newRow("yearly, 29 February not on 1 March")
        << "Y" << 5 << QDate(2024, 2, 29) << "9:0" << none << "" << when(2027, 3, 1, 9, 0) << false;
    QTest::newRow("yearly, fired last year")
        << "Y" << 5 << QDate(2024, 2, 29) << "9:0" << QDate(2024, 2, 29) << "9:0"
        << when(2028, 2, 29, 9, 0) << true;
    QTest::newRow("fired record that does not read")
        << "Y" << 1 << jun1 << "9:0" << QDate(2027, 6, 2) << "99:99" << when(2027, 6, 2, 9, 0)
        << true;
}

void SchedulerTest::reminderDue() {
    QFETCH(QString, active);
    QFETCH(int, type);
    QFETCH(QDate, date);
    QFETCH(QString, time);
    QFETCH(QDate, firedOn);
    QFETCH(QString, firedAt);
    QFETCH(QDateTime, now);
    QFETCH(bool, due);
    f_->start();
    const std::int32_t n = addNote([&](TQxDbf& t) {
        t.SetCField("ALARMACT", active.toStdString());
        t.SetLongField("ALARMTYPE", type);
        if (date.isValid()) t.SetDField("ALARMDATE", app::DateToFieldText(date));
        t.SetCField("ALARMTIME", time.toStdString());
        if (firedOn.isValid()) t.SetDField("DATEALMACT", app::DateToFieldText(firedOn));
        t.SetCField("TIMEALMACT", firedAt.toStdString());
    });
    QVERIFY(n > 0);
    clock_.at = now;
    QCOMPARE(main().scheduler().ReminderDue(record(n)), due);
    // The check fires exactly what is due, once.
    QCOMPARE(remindAt(now), due ? 1 : 0);
    QCOMPARE(remindAt(now), 0);
}

// Every rule run over many days, checked the way the timer does: several times a day, or on some
// days only (the program was not running on the others).
void SchedulerTest::remindersFireOnTheirDays_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QList<QDateTime>>("checks");
    QTest::addColumn<QList<QDateTime>>("fires");

    const QList<QTime> times = {QTime(0, 0), QTime(8, 59), QTime(9, 0),
                                QTime(9, 1), QTime(13, 0), QTime(23, 59, 59)};
    const QTime nine(9, 0);
    {
        const auto checks = daily(QDate(2027, 12, 29), QDate(2028, 1, 3), times);
        QTest::newRow("once, over the new year")
            << 0 << QDate(2027, 12, 31) << nine << checks
            << firstAtOrAfter(checks, {QDate(2027, 12, 31)}, nine);
    }
    {
        const auto checks = daily(QDate(2028, 2, 26), QDate(2028, 3, 2), times);
        QTest::newRow("daily, over 29 February")
            << 1 << QDate(2028, 1, 1) << nine << checks
            << firstAtOrAfter(
                   checks,
                   everyDay(QDate(2028, 2, 26), QDate(2028, 3, 2), [](QDate) { return true; }),
                   nine);
    }
    {
        const QDate first(2027, 4, 24), last(2027, 5, 9);  // a month end, three weekends
        const auto checks = daily(first, last, times);
        QTest::newRow("weekdays, three weekends")
            << 2 << QDate(2027, 4, 25) << nine << checks
            << firstAtOrAfter(
                   checks, everyDay(first, last, [](QDate d) { return d.dayOfWeek() <= 5; }), nine);
    }
    {
        const QDate first(2027, 3, 20), last(2027, 5, 10);
        const auto checks = daily(first, last, {QTime(8, 0), QTime(12, 0)});
        QTest::newRow("weekly on Wednesdays, over month ends")
            << 3 << QDate(2027, 3, 3) << QTime(10, 30) << checks
            << firstAtOrAfter(checks,
                              everyDay(first, last, [](QDate d) { return d.dayOfWeek() == 3; }),
                              QTime(10, 30));
    }
    {
        const QDate first(2027, 1, 1), last(2027, 12, 31);
        const auto checks = daily(first, last, {QTime(7, 0), QTime(19, 0)});
        QTest::newRow("monthly on the 31st, a whole year")
            << 4 << QDate(2026, 10, 31) << QTime(18, 0) << checks
            << firstAtOrAfter(
                   checks,
                   {QDate(2027, 1, 31), QDate(2027, 3, 31), QDate(2027, 5, 31), QDate(2027, 7, 31),
                    QDate(2027, 8, 31), QDate(2027, 10, 31), QDate(2027, 12, 31)},
                   QTime(18, 0));
    }
    {
        QList<QDateTime> checks;
        for (int year = 2027; year <= 2032; ++year)
            checks << daily(QDate(year, 2, 27), QDate(year, 3, 1), {QTime(9, 30)});
        QTest::newRow("yearly on 29 February, six years")
            << 5 << QDate(2024, 2, 29) << nine << checks
            << QList<QDateTime>{when(2028, 2, 29, 9, 30), when(2032, 2, 29, 9, 30)};
    }
    {
        // The program ran on the 1st and then only on the 5th: the missed days are not made up.
        const QList<QDateTime> checks = {when(2027, 6, 1, 9, 30), when(2027, 6, 5, 8, 0),
                                         when(2027, 6, 5, 9, 30), when(2027, 6, 5, 10, 0)};
        QTest::newRow("daily, days without the program")
            << 1 << QDate(2027, 6, 1) << nine << checks
            << QList<QDateTime>{when(2027, 6, 1, 9, 30), when(2027, 6, 5, 9, 30)};
    }
    {
        const QList<QDateTime> checks = {when(2027, 6, 2, 8, 0), when(2027, 6, 2, 12, 0),
                                         when(2027, 6, 3, 12, 0)};
        QTest::newRow("once, day passed without the program")
            << 0 << QDate(2027, 6, 1) << nine << checks << QList<QDateTime>{};
    }
    // Clock changes: the local time jumps from 01:59 to 03:00 in spring and goes back from 02:59
    // to 02:00 in autumn; the checks see only the local time.
    {
        const QList<QDateTime> checks = {when(2027, 3, 28, 1, 58), when(2027, 3, 28, 1, 59),
                                         when(2027, 3, 28, 3, 0), when(2027, 3, 28, 3, 1),
                                         when(2027, 3, 29, 2, 30)};
        QTest::newRow("daily at 02:30, spring forward")
            << 1 << QDate(2027, 1, 1) << QTime(2, 30) << checks
            << QList<QDateTime>{when(2027, 3, 28, 3, 0), when(2027, 3, 29, 2, 30)};
    }
    {
        const QList<QDateTime> checks = {when(2027, 10, 31, 2, 29), when(2027, 10, 31, 2, 30),
                                         when(2027, 10, 31, 2, 59), when(2027, 10, 31, 2, 0),
                                         when(2027, 10, 31, 2, 30), when(2027, 10, 31, 3, 0)};
        QTest::newRow("daily at 02:30, fall back")
            << 1 << QDate(2027, 1, 1) << QTime(2, 30) << checks
            << QList<QDateTime>{when(2027, 10, 31, 2, 30)};
    }
    {
        const QList<QDateTime> checks = {when(2027, 10, 31, 2, 59), when(2027, 10, 31, 2, 0),
                                         when(2027, 10, 31, 2, 30)};
        QTest::newRow("once at 02:30 on the autumn change")
            << 0 << QDate(2027, 10, 31) << QTime(2, 30) << checks
            << QList<QDateTime>{when(2027, 10, 31, 2, 59)};
    }
}

void SchedulerTest::remindersFireOnTheirDays() {
    QFETCH(int, type);
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    QFETCH(QList<QDateTime>, checks);
    QFETCH(QList<QDateTime>, fires);
    f_->start();
    QVERIFY(addNote([&](TQxDbf& t) {
                t.SetCField("ALARMACT", "Y");
                t.SetLongField("ALARMTYPE", type);
                t.SetDField("ALARMDATE", app::DateToFieldText(date));
                t.SetCField("ALARMTIME", app::NoteTimeToText(time).toStdString());
            }) > 0);
    QList<QDateTime> fired;
    for (const QDateTime& at : checks) {
        const int opened = remindAt(at);
        QVERIFY2(opened <= 1, qPrintable(at.toString(Qt::ISODate)));
        if (opened) fired << at;
    }
    QCOMPARE(fired, fires);
}

void SchedulerTest::restartDoesNotFireAgain() {
    clock_.at = when(2027, 6, 1, 10, 30);
    f_->start();
    const std::int32_t n = addNote([](TQxDbf& t) {
        t.SetCField("ALARMACT", "Y");
        t.SetLongField("ALARMTYPE", 0);
        t.SetDField("ALARMDATE", app::DateToFieldText(QDate(2027, 6, 1)));
        t.SetCField("ALARMTIME", "10:0");
    });
    // Start-up itself fires nothing: the first reminder check comes with the timer.
    QVERIFY(alarms().isEmpty());
    timerCheckAt(when(2027, 6, 1, 10, 31));
    QCOMPARE(takeAlarms(), 1);
    closeViews();
    f_->shutdown();

    clock_.at = when(2027, 6, 1, 11, 0);
    f_->start();
    QVERIFY(alarms().isEmpty());
    timerCheckAt(when(2027, 6, 1, 11, 1));
    QCOMPARE(takeAlarms(), 0);
    QCOMPARE(app::FieldTextToDate(record(n).GetDField("DATEALMACT")), QDate(2027, 6, 1));
}

void SchedulerTest::newTimeFiresAgainTheSameDay() {
    f_->start();
    const std::int32_t n = addNote([](TQxDbf& t) {
        t.SetCField("ALARMACT", "Y");
        t.SetLongField("ALARMTYPE", 1);
        t.SetDField("ALARMDATE", app::DateToFieldText(QDate(2027, 6, 1)));
        t.SetCField("ALARMTIME", "9:0");
    });
    QCOMPARE(remindAt(when(2027, 6, 2, 9, 0)), 1);
    QCOMPARE(remindAt(when(2027, 6, 2, 9, 1)), 0);
    change(n, [](TQxDbf& t) { t.SetCField("ALARMTIME", "9:5"); });
    QCOMPARE(remindAt(when(2027, 6, 2, 9, 4)), 0);
    QCOMPARE(remindAt(when(2027, 6, 2, 9, 5)), 1);
    QCOMPARE(remindAt(when(2027, 6, 2, 9, 6)), 0);
    // Moved back to a time already passed today: due at once.
    change(n, [](TQxDbf& t) { t.SetCField("ALARMTIME", "9:0"); });
    QCOMPARE(remindAt(when(2027, 6, 2, 9, 7)), 1);
    QCOMPARE(remindAt(when(2027, 6, 3, 8, 59)), 0);
    QCOMPARE(remindAt(when(2027, 6, 3, 9, 0)), 1);
}

void SchedulerTest::firingWritesAndShows() {
    f_->start();
    const std::string order = main().QxNotes().CurrentTag();
    const QString rtf = QStringLiteral("{\\rtf1\\ansi Call {\\b Anna} back}");
    const std::int32_t n = addNote([&](TQxDbf& t) {
        t.SetCField("DESC", ui::ToAnsi(QStringLiteral("  Caf\u00e9 call  ")));
        t.SetLongField("COLOR", 0x80FF40);  // Windows order: blue 0x80, green 0xFF, red 0x40
        app::WriteMemo(t, rtf.toStdString());
        t.SetCField("ALARMACT", "Y");
        t.SetLongField("ALARMTYPE", 0);
        t.SetDField("ALARMDATE", app::DateToFieldText(QDate(2027, 6, 1)));
        t.SetCField("ALARMTIME", "14:30");
    });
    clock_.at = when(2027, 6, 1, 14, 45);
    main().scheduler().CheckReminders();
    AppFixture::settle();

    // The note is not showing; the reminder fires all the same.
    QVERIFY(main().noteWindows().isEmpty());
    const QList<TFrmAlarm*> open = alarms();
    QCOMPARE(open.size(), 1);
    TFrmAlarm* alarm = open.front();
    QCOMPARE(main().scheduler().currentAlarm(), alarm);
    QVERIFY(alarm->isVisible());
    QVERIFY(alarm->isWindow());
    QCOMPARE(alarm->LblCaption->text(), QStringLiteral("Caf\u00e9 call"));
    QCOMPARE(alarm->editor().backgroundColor(), QColor(0x40, 0xFF, 0x80));
    QCOMPARE(alarm->editor().plainText(), QStringLiteral("Call Anna back"));
    QCOMPARE(main().QxNotes().CurrentTag(), order);

    TQxDbf& r = record(n);
    QCOMPARE(app::FieldTextToDate(r.GetDField("DATEALMACT")), QDate(2027, 6, 1));
    QCOMPARE(test::Trimmed(r.GetCField("TIMEALMACT")), std::string("14:30"));
    QCOMPARE(r.GetCField("ALARMACT"), std::string("Y"));

    // Closing the alarm frees it; the controller forgets it.
    QPointer<TFrmAlarm> gone(alarm);
    alarm->BtnOk->click();
    AppFixture::settle();
    QVERIFY(gone.isNull());
    QVERIFY(!main().scheduler().currentAlarm());
}

void SchedulerTest::twoRemindersTwoWindows() {
    f_->start();
    for (const char* desc : {"First", "Second", "Not yet"}) {
        QVERIFY(addNote([desc](TQxDbf& t) {
                    t.SetCField("DESC", desc);
                    t.SetCField("ALARMACT", "Y");
                    t.SetLongField("ALARMTYPE", 1);
                    t.SetCField("ALARMTIME", std::string(desc) == "Not yet" ? "18:0" : "8:0");
                }) > 0);
    }
    // One showing in a window of its own.
    QVERIFY(addNote([](TQxDbf& t) {
                t.SetCField("DESC", "Shown");
                t.SetCField("SHOWING", "Y");
                t.SetCField("ALARMACT", "Y");
                t.SetLongField("ALARMTYPE", 1);
                t.SetCField("ALARMTIME", "8:0");
            }) > 0);
    showNote(notes().recNo());
    clock_.at = when(2027, 6, 1, 9, 0);
    main().scheduler().CheckReminders();
    AppFixture::settle();
    QStringList captions;
    for (TFrmAlarm* a : alarms()) captions << a->LblCaption->text();
    captions.sort();
    QCOMPARE(captions, QStringList({"First", "Second", "Shown"}));
    // Each opened where none covers another.
    const QList<TFrmAlarm*> ringing = alarms();
    for (int i = 0; i < ringing.size(); ++i)
        for (int j = 0; j < i; ++j)
            QVERIFY(!ringing[i]->frameGeometry().intersects(ringing[j]->frameGeometry()));
    QCOMPARE(main().noteWindows().size(), 1);
    QVERIFY(main().noteWindows().front()->isVisible());

    // Snoozing one and closing another leaves the third ringing.
    const QList<TFrmAlarm*> open = alarms();
    open[0]->BtnSnooze->click();
    open[1]->BtnOk->click();
    AppFixture::settle();
    QCOMPARE(alarms().size(), 2);
    QVERIFY(!open[0]->isVisible());
    QVERIFY(open[2]->isVisible());
}

// A record another program holds: the alarm shows, the bookkeeping waits, so the reminder comes
// again at the next check, and only until the write succeeds.
void SchedulerTest::bookkeepingWithoutTheLock() {
    f_->start();
    const std::int32_t n = addNote([](TQxDbf& t) {
        t.SetCField("ALARMACT", "Y");
        t.SetLongField("ALARMTYPE", 1);
        t.SetCField("ALARMTIME", "8:0");
    });
    TQxDbf& other = f_->view(app::NoteTable::Notes);
    other.Go(n);
    QVERIFY(other.RLock());
    QCOMPARE(remindAt(when(2027, 6, 1, 8, 0)), 1);
    QCOMPARE(remindAt(when(2027, 6, 1, 8, 1)), 1);
    other.UnLock();
    QVERIFY(record(n).GetDField("DATEALMACT").find_first_not_of(" /.-") == std::string::npos);
    QCOMPARE(remindAt(when(2027, 6, 1, 8, 2)), 1);
    QCOMPARE(remindAt(when(2027, 6, 1, 8, 3)), 0);
}

// --- expiry -------------------------------------------------------------------------------------

void SchedulerTest::noteExpired_data() {
    QTest::addColumn<QString>("expires");
    QTest::addColumn<int>("type");
    QTest::addColumn<QDate>("date");  // null: no date in the record
    QTest::addColumn<QString>("time");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("expired");

    const QDate jun1(2027, 6, 1);
    const QDate none;
    QTest::newRow("once, a minute early")
        << "Y" << 1 << jun1 << "17:0" << when(2027, 6, 1, 16, 59, 59) << false;
    QTest::newRow("once, on the minute")
        << "Y" << 1 << jun1 << "17:0" << when(2027, 6, 1, 17, 0) << true;
    QTest::newRow("once, after midnight")
        << "Y" << 1 << jun1 << "23:0" << when(2027, 6, 2, 0, 0) << true;
    QTest::newRow("once, years later")
        << "Y" << 1 << jun1 << "23:0" << when(2031, 1, 1, 0, 0) << true;
    QTest::newRow("once, the day before")
        << "Y" << 1 << jun1 << "0:0" << when(2027, 5, 31, 23, 59) << false;
    QTest::newRow("once, 29 February")
        << "Y" << 1 << QDate(2028, 2, 29) << "12:0" << when(2028, 2, 29, 12, 0) << true;
    QTest::newRow("once, before 29 February")
        << "Y" << 1 << QDate(2028, 2, 29) << "0:0" << when(2028, 2, 28, 23, 59) << false;
    QTest::newRow("once, over the year end")
        << "Y" << 1 << QDate(2027, 12, 31) << "23:59" << when(2028, 1, 1, 0, 0) << true;
    QTest::newRow("once, not over the year end backwards")
        << "Y" << 1 << QDate(2028, 1, 1) << "0:0" << when(2027, 12, 31, 23, 59) << false;
    QTest::newRow("other type is once")
        << "Y" << 0 << jun1 << "17:0" << when(2027, 6, 1, 17, 0) << true;
    QTest::newRow("other type is once, not every day")
        << "Y" << 7 << QDate(2027, 6, 2) << "17:0" << when(2027, 6, 1, 18, 0) << false;
    QTest::newRow("once, no date counts as past")
        << "Y" << 1 << none << "23:59" << when(2027, 6, 1, 0, 0) << true;
    QTest::newRow("every day, morning")
        << "Y" << 2 << QDate(2027, 5, 1) << "17:0" << when(2027, 6, 1, 9, 0) << false;
    QTest::newRow("every day, evening")
        << "Y" << 2 << QDate(2027, 5, 1) << "17:0" << when(2027, 6, 1, 17, 0) << true;
    QTest::newRow("every day, date ahead")
        << "Y" << 2 << QDate(2030, 1, 1) << "17:0" << when(2027, 6, 1, 17, 30) << true;
    QTest::newRow("every day, just before midnight")
        << "Y" << 2 << jun1 << "17:0" << when(2027, 6, 1, 23, 59, 59) << true;
    QTest::newRow("every day, after midnight")
        << "Y" << 2 << jun1 << "17:0" << when(2027, 6, 2, 0, 0) << false;
    QTest::newRow("not set") << "N" << 1 << jun1 << "17:0" << when(2027, 6, 2, 0, 0) << false;
}

void SchedulerTest::noteExpired() {
    QFETCH(QString, expires);
    QFETCH(int, type);
    QFETCH(QDate, date);
    QFETCH(QString, time);
    QFETCH(QDateTime, now);
    QFETCH(bool, expired);
    f_->start();
    const std::int32_t n = addNote([&](TQxDbf& t) {
        t.SetCField("EXPIRES", expires.toStdString());
        t.SetLongField("EXPIRETYPE", type);
        if (date.isValid()) t.SetDField("EXPIREDATE", app::DateToFieldText(date));
        t.SetCField("EXPIRETIME", time.toStdString());
        t.SetCField("EXPIRETRSH", "Y");
    });
    clock_.at = now;
    QCOMPARE(main().scheduler().NoteExpired(record(n)), expired);
    // The check acts on exactly that: an expired note goes to the trash.
    main().scheduler().CheckExpirations(2);
    AppFixture::settle();
    QCOMPARE(AppFixture::column(f_->view(app::NoteTable::Trash), "DESC").size(), expired ? 1u : 0u);
    QCOMPARE(AppFixture::column(notes(), "DESC").size(), expired ? 0u : 1u);
}

void SchedulerTest::expiryHidesTheWindow_data() {
    QTest::addColumn<bool>("toTrash");
    QTest::newRow("hide") << false;
    QTest::newRow("hide and trash") << true;
}

void SchedulerTest::expiryHidesTheWindow() {
    QFETCH(bool, toTrash);
    clock_.at = when(2027, 6, 1, 9, 0);
    f_->start();
    const std::int32_t n = addNote([&](TQxDbf& t) {
        t.SetCField("DESC", "Expiring");
        t.SetCField("SHOWING", "Y");
        t.SetCField("EXPIRES", "Y");
        t.SetLongField("EXPIRETYPE", 1);
        t.SetDField("EXPIREDATE", app::DateToFieldText(QDate(2027, 6, 1)));
        t.SetCField("EXPIRETIME", "17:0");
        t.SetCField("EXPIRETRSH", app::YesNo(toTrash));
    });
    const std::int32_t other = addNote([](TQxDbf& t) {
        t.SetCField("DESC", "Staying");
        t.SetCField("SHOWING", "Y");
    });
    TFrmNote* window = showNote(n);
    QVERIFY(window);
    window->editor().loadRtf("{\\rtf1\\ansi last words}");
    QVERIFY(showNote(other));
    const std::string order = main().QxNotes().CurrentTag();

    timerCheckAt(when(2027, 6, 1, 16, 59));
    QVERIFY(windowOf(n));
    timerCheckAt(when(2027, 6, 1, 17, 0));
    QVERIFY(!windowOf(n));
    QVERIFY(windowOf(other));
    QVERIFY(main().TimerCheck.isActive());
    QCOMPARE(main().QxNotes().CurrentTag(), order);

    TQxDbf& trash = f_->view(app::NoteTable::Trash);
    using Descs = std::vector<std::string>;
    const Descs left = toTrash ? Descs{"Staying"} : Descs{"Expiring", "Staying"};
    const Descs trashed = toTrash ? Descs{"Expiring"} : Descs{};
    QCOMPARE(AppFixture::column(notes(), "DESC"), left);
    QCOMPARE(AppFixture::column(trash, "DESC"), trashed);
    // The window saved itself first: what reaches the trash (or stays) is hidden, with its text.
    TQxDbf& saved = toTrash ? trash : record(n);
    if (toTrash) trash.GoTop();
    QCOMPARE(saved.GetCField("SHOWING"), std::string("N"));
    QCOMPARE(saved.GetCField("EXPIRES"), std::string("Y"));
    QCOMPARE(ui::PlainTextOfRtf(QByteArray::fromStdString(app::ReadMemo(saved))),
             QStringLiteral("last words"));
}

// Notes next to each other in the expiry order, some trashed and some only hidden: each is dealt
// with in the one check, whatever the ones before it did to the order.
void SchedulerTest::severalNotesExpireInOneCheck() {
    f_->start();
    QList<std::int32_t> numbers;
    for (const bool toTrash : {true, false, true, true, false}) {
        const std::int32_t n = addNote([toTrash, i = numbers.size()](TQxDbf& t) {
            t.SetCField("DESC", (toTrash ? "Trash " : "Hide ") + std::to_string(i));
            t.SetCField("EXPIRES", "Y");
            t.SetLongField("EXPIRETYPE", 1);
            t.SetDField("EXPIREDATE", app::DateToFieldText(QDate(2027, 6, 1)));
            t.SetCField("EXPIRETIME", "12:0");
            t.SetCField("EXPIRETRSH", app::YesNo(toTrash));
        });
        numbers << n;
        QVERIFY(showNote(n));
    }
    timerCheckAt(when(2027, 6, 1, 12, 0));
    QVERIFY(main().noteWindows().isEmpty());
    QCOMPARE(AppFixture::column(notes(), "DESC"), (std::vector<std::string>{"Hide 1", "Hide 4"}));
    QCOMPARE(AppFixture::column(notes(), "SHOWING"), (std::vector<std::string>{"N", "N"}));
    // The trash gets them in the order the check met them.
    std::vector<std::string> trashed = AppFixture::column(f_->view(app::NoteTable::Trash), "DESC");
    std::sort(trashed.begin(), trashed.end());
    QCOMPARE(trashed, (std::vector<std::string>{"Trash 0", "Trash 2", "Trash 3"}));
}

void SchedulerTest::everyDayExpiryComesBackEachMorning() {
    clock_.at = when(2027, 6, 1, 16, 0);
    f_->start();
    const std::int32_t n = addNote([](TQxDbf& t) {
        t.SetCField("SHOWING", "Y");
        t.SetCField("EXPIRES", "Y");
        t.SetLongField("EXPIRETYPE", 2);
        t.SetDField("EXPIREDATE", app::DateToFieldText(QDate(2027, 5, 20)));
        t.SetCField("EXPIRETIME", "17:0");
    });
    QVERIFY(showNote(n));
    for (const QDate day :
         {QDate(2027, 6, 1), QDate(2027, 6, 2), QDate(2027, 6, 30), QDate(2027, 7, 1)}) {
        timerCheckAt(QDateTime(day, QTime(16, 59)));
        QVERIFY2(windowOf(n), qPrintable(day.toString(Qt::ISODate)));
        timerCheckAt(QDateTime(day, QTime(17, 0)));
        QVERIFY(!windowOf(n));
        QCOMPARE(record(n).GetCField("SHOWING"), std::string("N"));
        // Shown again next morning, it stays until the evening.
        clock_.at = QDateTime(day.addDays(1), QTime(9, 0));
        QVERIFY(showNote(n));
        timerCheckAt(QDateTime(day.addDays(1), QTime(9, 0)));
        QVERIFY(windowOf(n));
    }
    QCOMPARE(AppFixture::column(f_->view(app::NoteTable::Trash), "DESC").size(), 0u);
}

void SchedulerTest::hiddenExpiredNoteIsLeftAlone() {
    f_->start();
    const std::int32_t n = addNote([](TQxDbf& t) {
        t.SetCField("EXPIRES", "Y");
        t.SetLongField("EXPIRETYPE", 1);
        t.SetDField("EXPIREDATE", app::DateToFieldText(QDate(2027, 1, 1)));
        t.SetCField("EXPIRETIME", "17:0");
        t.SetLongField("HANDLE", 0);
    });
    const std::string before = record(n).GetField("SHOWING") + record(n).GetField("EXPIRES");
    timerCheckAt(when(2027, 6, 1, 12, 0));
    timerCheckAt(when(2027, 6, 2, 12, 0));
    QCOMPARE(record(n).GetField("SHOWING") + record(n).GetField("EXPIRES"), before);
    QCOMPARE(AppFixture::column(notes(), "DESC").size(), 1u);
    QVERIFY(main().noteWindows().isEmpty());
}

void SchedulerTest::windowThatIsGoneLeavesTheNoteShowing() {
    f_->start();
    const std::int32_t n = addNote([](TQxDbf& t) {
        t.SetCField("SHOWING", "Y");
        t.SetCField("EXPIRES", "Y");
        t.SetLongField("EXPIRETYPE", 1);
        t.SetDField("EXPIREDATE", app::DateToFieldText(QDate(2027, 1, 1)));
        t.SetCField("EXPIRETIME", "17:0");
        t.SetLongField("HANDLE", 12345);  // names no window of this run
    });
    timerCheckAt(when(2027, 6, 1, 12, 0));
    QCOMPARE(record(n).GetCField("SHOWING"), std::string("Y"));
    QVERIFY(main().TimerCheck.isActive());
}

void SchedulerTest::expiryWithoutTheTrashLock() {
    f_->start();
    const std::int32_t n = addNote([](TQxDbf& t) {
        t.SetCField("SHOWING", "Y");
        t.SetCField("EXPIRES", "Y");
        t.SetLongField("EXPIRETYPE", 1);
        t.SetDField("EXPIREDATE", app::DateToFieldText(QDate(2027, 6, 1)));
        t.SetCField("EXPIRETIME", "17:0");
        t.SetCField("EXPIRETRSH", "Y");
    });
    QVERIFY(showNote(n));
    TQxDbf& trash = f_->view(app::NoteTable::Trash);
    QVERIFY(trash.ALock());
    timerCheckAt(when(2027, 6, 1, 17, 0));
    trash.UnLock();
    // Hidden, but still a note.
    QVERIFY(!windowOf(n));
    QCOMPARE(record(n).GetCField("SHOWING"), std::string("N"));
    QCOMPARE(AppFixture::column(trash, "DESC").size(), 0u);
    // The next check moves it.
    timerCheckAt(when(2027, 6, 1, 17, 1));
    QCOMPARE(AppFixture::column(trash, "DESC").size(), 1u);
    QCOMPARE(AppFixture::column(notes(), "DESC").size(), 0u);
}

void SchedulerTest::startUpHidesBeforeAnyWindow_data() {
    QTest::addColumn<bool>("toTrash");
    QTest::newRow("hide") << false;
    QTest::newRow("hide and trash") << true;
}

void SchedulerTest::startUpHidesBeforeAnyWindow() {
    QFETCH(bool, toTrash);
    clock_.at = when(2027, 6, 1, 9, 0);
    f_->start();
    const std::int32_t expired = addNote([&](TQxDbf& t) {
        t.SetCField("DESC", "Expired");
        t.SetCField("SHOWING", "Y");
        t.SetCField("EXPIRES", "Y");
        t.SetLongField("EXPIRETYPE", 1);
        t.SetDField("EXPIREDATE", app::DateToFieldText(QDate(2027, 6, 1)));
        t.SetCField("EXPIRETIME", "8:0");
        t.SetCField("EXPIRETRSH", app::YesNo(toTrash));
        t.SetLongField("HANDLE", 0);
    });
    const std::int32_t pending = addNote([](TQxDbf& t) {
        t.SetCField("DESC", "Later");
        t.SetCField("SHOWING", "Y");
        t.SetCField("EXPIRES", "Y");
        t.SetLongField("EXPIRETYPE", 1);
        t.SetDField("EXPIREDATE", app::DateToFieldText(QDate(2027, 6, 1)));
        t.SetCField("EXPIRETIME", "18:0");
    });
    closeViews();
    f_->shutdown();

    f_->start();
    // Only the note that has not expired got a window; the expired one never had one (no window
    // wrote its handle).
    QCOMPARE(main().noteWindows().size(), 1);
    QCOMPARE(main().noteWindows().front()->recordNumber, pending);
    QCOMPARE(main().QxNotes().CurrentTag(), std::string("SHOWING"));
    if (toTrash) {
        TQxDbf& trash = f_->view(app::NoteTable::Trash);
        QCOMPARE(AppFixture::column(trash, "DESC"), std::vector<std::string>{"Expired"});
        trash.GoTop();
        QCOMPARE(trash.GetCField("SHOWING"), std::string("N"));
        QCOMPARE(trash.GetLongField("HANDLE"), 0);
        QCOMPARE(AppFixture::column(notes(), "DESC"), std::vector<std::string>{"Later"});
    } else {
        QCOMPARE(record(expired).GetCField("SHOWING"), std::string("N"));
        QCOMPARE(record(expired).GetLongField("HANDLE"), 0);
    }
}

// --- the timer ----------------------------------------------------------------------------------

void SchedulerTest::timerCheckRunsBothPasses() {
    clock_.at = when(2027, 6, 1, 9, 0);
    f_->start();
    QVERIFY(main().TimerCheck.isActive());
    QCOMPARE(main().TimerCheck.interval(), 60000);
    const std::int32_t n = addNote([](TQxDbf& t) {
        t.SetCField("SHOWING", "Y");
        t.SetCField("EXPIRES", "Y");
        t.SetLongField("EXPIRETYPE", 2);
        t.SetCField("EXPIRETIME", "9:30");
        t.SetCField("ALARMACT", "Y");
        t.SetLongField("ALARMTYPE", 1);
        t.SetCField("ALARMTIME", "9:30");
    });
    QVERIFY(showNote(n));
    timerCheckAt(when(2027, 6, 1, 9, 30));
    QVERIFY(!windowOf(n));
    QCOMPARE(alarms().size(), 1);
    QVERIFY(main().TimerCheck.isActive());
}

// Times no program of ours writes make single notes fail; everything else is still checked, and
// the timer keeps running.
void SchedulerTest::failingNotesDoNotStopTheOthers() {
    clock_.at = when(2027, 6, 1, 9, 0);
    f_->start();
    const auto reminder = [this](const char* desc, const char* time) {
        return addNote([=](TQxDbf& t) {
            t.SetCField("DESC", desc);
            t.SetCField("ALARMACT", "Y");
            t.SetLongField("ALARMTYPE", 1);
            t.SetCField("ALARMTIME", time);
        });
    };
    const auto expiring = [this](const char* desc, const char* time) {
        return addNote([=](TQxDbf& t) {
            t.SetCField("DESC", desc);
            t.SetCField("EXPIRES", "Y");
            t.SetLongField("EXPIRETYPE", 2);
            t.SetCField("EXPIRETIME", time);
            t.SetCField("EXPIRETRSH", "Y");
        });
    };
    reminder("Bad reminder A", "25:00");
    reminder("Good reminder", "8:0");
    reminder("Bad reminder B", "7:99");
    expiring("Bad expiry A", "24:0");
    expiring("Good expiry", "8:0");
    expiring("Bad expiry B", "8:75");

    timerCheckAt(when(2027, 6, 1, 9, 0));
    QStringList fired;
    for (TFrmAlarm* a : alarms()) fired << a->LblCaption->text();
    QCOMPARE(fired, QStringList{"Good reminder"});
    QCOMPARE(AppFixture::column(f_->view(app::NoteTable::Trash), "DESC"),
             std::vector<std::string>{"Good expiry"});
    QVERIFY(main().TimerCheck.isActive());
    QCOMPARE(main().TimerCheck.interval(), 60000);
}

// The user ends the program while a pass lets the user interface run: the pass stops on the
// spot, and the checks stay off.
void SchedulerTest::shutdownDuringAPassEndsTheChecks() {
    f_->start();
    for (int i = 0; i < 3; ++i)
        addNote([](TQxDbf& t) {
            t.SetCField("ALARMACT", "Y");
            t.SetLongField("ALARMTYPE", 1);
            t.SetCField("ALARMTIME", "8:0");
        });
    closeViews();
    app::TFrmNotesMain& m = main();
    QTimer::singleShot(0, &m, [&m] { m.Shutdown(); });
    clock_.at = when(2027, 6, 1, 9, 0);
    QVERIFY(QMetaObject::invokeMethod(&m.TimerCheck, "timeout"));
    QVERIFY(m.shutDown());
    QVERIFY(!m.TimerCheck.isActive());
    QVERIFY(!m.QxNotes().active());
    QCOMPARE(alarms().size(), 1);
}

QTEST_MAIN(SchedulerTest)
#include "scheduler_test.moc"
