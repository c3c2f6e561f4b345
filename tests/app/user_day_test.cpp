// A user's day with the program, on real tables and the program's clock in the test's hand: the
// settings made in the configuration dialog, a note from a template with a weekday reminder set in
// its properties, the alarm on Monday morning snoozed and back, a note that expires into the trash
// and is restored from the Notes & Reminders window (its expiry then turned off there), the trash
// emptied there, a shutdown that backs the notes up, and the next start finding everything as it
// was left.
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

#include "dialogs/alarm_window.h"
#include "dialogs/config_dialog.h"
#include "dialogs/maintain_notes.h"
#include "dialogs/note_props.h"
#include "support/app_fixture.h"
#include "support/fake_clock.h"
#include "ui/data/dataset_model.h"
#include "ui/widgets/rich_edit.h"
#include "ui/rtf/rtf.h"

using namespace qx;
using app::TFrmAlarm;
using app::TFrmMaintainNotes;
using app::TFrmNote;
using app::TFrmNoteProps;
using test::AppFixture;
using test::FakeClock;

namespace {

QDateTime when(int d, int h, int min) {
    return QDateTime(QDate(2027, 6, d), QTime(h, min));  // 6 June 2027 is a Sunday
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString noteText(TQxDbf& table) {
    return ui::PlainTextOfRtf(QByteArray::fromStdString(app::ReadMemo(table))).trimmed();
}

// The record of `table` whose DESC is `caption`, made current; false when there is none.
bool findCaption(TQxDbf& table, const std::string& caption) {
    table.SetOrderTo(0);
    for (table.GoTop(); !table.AtEof(); table.Skip(1))
        if (test::Trimmed(table.GetCField("DESC")) == caption) return true;
    return false;
}

}  // namespace

class UserDayTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { platform::setClock(&clock_); }
    void cleanup() {
        app::SetConfigRunner(nullptr);
        app::SetNotePropsRunner(nullptr);
        platform::setClock(nullptr);
    }
    void aDayWithNotes();

  private:
    // The reminder and expiry check of the minute `at`, as the program's timer runs it.
    void checkAt(app::TFrmNotesMain& main, const QDateTime& at) {
        clock_.at = at;
        QVERIFY(QMetaObject::invokeMethod(&main.TimerCheck, "timeout"));
        AppFixture::settle();
    }

    FakeClock clock_;
};

void UserDayTest::aDayWithNotes() {
    AppFixture f;
    f.installTemplates();
    qputenv("XDG_CONFIG_HOME", (f.folder + QStringLiteral("xdg")).toUtf8());
    clock_.at = when(6, 20, 0);
    app::TFrmNotesMain& main = f.start();

    // Sunday evening: backups on, a snooze of 10 minutes.
    app::SetConfigRunner([](app::TFrmConfig& dialog) {
        app::ConfigValues v = dialog.values();
        v.backupFiles = true;
        v.loadAtStartup = false;
        v.snooze = QStringLiteral("10");
        dialog.setValues(v);
        return int(QDialog::Accepted);
    });
    main.Configure();
    QVERIFY(main.settings().backupFiles);

    // A to-do note with a reminder every weekday at nine.
    TFrmNote* todo = main.NewNoteFromTemplate(2);
    QVERIFY(todo);
    todo->setCaptionText(QStringLiteral("Monday things"));
    todo->editor().loadRtf("buy oat milk");
    app::SetNotePropsRunner([](TFrmNoteProps& dialog) {
        dialog.setReminderActive(true);
        dialog.setReminderDate(QDate(2027, 6, 7));
        dialog.setReminderTime(QTime(9, 0));
        dialog.setReminderType(2);  // Monday to Friday
        return int(QDialog::Accepted);
    });
    todo->menu().findChild<QAction*>(QStringLiteral("MnuReminder"))->trigger();
    // And a note for Monday noon only, which then goes to the trash by itself.
    TFrmNote* lunch = main.NewNoteFromTemplate(1);
    QVERIFY(lunch);
    lunch->setCaptionText(QStringLiteral("Lunch at one"));
    lunch->editor().loadRtf("table for two");
    app::SetNotePropsRunner([](TFrmNoteProps& dialog) {
        dialog.setNeverExpires(false);
        dialog.setExpireType(1);
        dialog.setExpireDate(QDate(2027, 6, 7));
        dialog.setExpireTime(QTime(14, 0));
        dialog.setMoveToTrash(true);
        return int(QDialog::Accepted);
    });
    lunch->menu().findChild<QAction*>(QStringLiteral("MnuProperties"))->trigger();
    app::SetNotePropsRunner(nullptr);

    TQxDbf& notes = f.view(app::NoteTable::Notes);
    QVERIFY(findCaption(notes, "Monday things"));
    QCOMPARE(test::Trimmed(notes.GetCField("ALARMACT")), std::string("Y"));
    QCOMPARE(notes.GetLongField("ALARMTYPE"), 2);

    // Monday: nothing before nine, the alarm at nine.
    checkAt(main, when(7, 8, 59));
    QVERIFY(!main.scheduler().currentAlarm());
    checkAt(main, when(7, 9, 0));
    TFrmAlarm* alarm = main.scheduler().currentAlarm();
    QVERIFY(alarm);
    QVERIFY(alarm->isVisible());
    QCOMPARE(alarm->LblCaption->text(), QStringLiteral("Monday things"));

    // Snoozed for the configured ten minutes; the window comes back when they are over.
    alarm->BtnSnooze->click();
    QVERIFY(!alarm->isVisible());
    QVERIFY(alarm->TimerSnooze.isActive());
    QCOMPARE(alarm->TimerSnooze.interval(), 10 * 60 * 1000);
    checkAt(main, when(7, 9, 5));  // the reminder fired today already: no second window
    QCOMPARE(main.scheduler().currentAlarm(), alarm);
    QVERIFY(QMetaObject::invokeMethod(&alarm->TimerSnooze, "timeout"));
    QVERIFY(alarm->isVisible());
    alarm->BtnOk->click();
    AppFixture::settle();
    QVERIFY(!main.scheduler().currentAlarm());

    // Two o'clock: the lunch note expires into the trash, its window gone.
    checkAt(main, when(7, 14, 0));
    QCOMPARE(main.noteWindows().size(), 1);
    QVERIFY(!findCaption(notes, "Lunch at one"));
    TQxDbf& trash = f.view(app::NoteTable::Trash);
    QVERIFY(findCaption(trash, "Lunch at one"));

    // It was needed after all: restored from the trash bin, hidden until shown.
    main.NotesAndReminders();
    TFrmMaintainNotes* window = main.maintainNotes();
    QVERIFY(window);
    window->setPage(TFrmMaintainNotes::kPageTrash);
    QCOMPARE(window->trashModel().rowCount(), 1);
    window->trashModel().setCurrentRow(0);
    f.ui.answers.push_back(platform::Answer::Yes);
    window->RestoreNote();
    QVERIFY(findCaption(notes, "Lunch at one"));
    QCOMPARE(test::Trimmed(notes.GetCField("SHOWING")), std::string("N"));
    QCOMPARE(noteText(notes), QStringLiteral("table for two"));
    QVERIFY(!findCaption(trash, "Lunch at one"));
    // It comes back with its expiry, long past: the next start would send it back to the trash.
    // Its properties, edited from the window, keep it for good.
    window->setPage(TFrmMaintainNotes::kPageAllNotes);
    bool edited = false;
    app::SetNotePropsRunner([&edited](TFrmNoteProps& dialog) {
        edited = dialog.description() == QStringLiteral("Lunch at one");
        dialog.setNeverExpires(true);
        return int(QDialog::Accepted);
    });
    for (int row = 0; row < window->notesModel().rowCount(); ++row) {
        window->notesModel().setCurrentRow(row);
        if (test::Trimmed(window->QxNotesMaint().GetCField("DESC")) == "Lunch at one") break;
    }
    window->EditNoteProperties();
    app::SetNotePropsRunner(nullptr);
    QVERIFY(edited);
    QVERIFY(findCaption(notes, "Lunch at one"));
    QCOMPARE(test::Trimmed(notes.GetCField("EXPIRES")), std::string("N"));
    QCOMPARE(test::Trimmed(notes.GetCField("SHOWING")), std::string("N"));
    QCOMPARE(main.noteWindows().size(), 1);

    // An old note thrown away, then the trash emptied for good.
    TFrmNote* old = main.NewNoteFromTemplate(1);
    QVERIFY(old);
    old->setCaptionText(QStringLiteral("Old list"));
    old->trashNote();
    AppFixture::settle();
    window->RefreshTables();
    window->setPage(TFrmMaintainNotes::kPageTrash);
    QCOMPARE(window->trashModel().rowCount(), 1);
    f.ui.answers.push_back(platform::Answer::Yes);
    window->EmptyTrashBin();
    QCOMPARE(window->trashModel().rowCount(), 0);
    QVERIFY(AppFixture::column(trash, "DESC").empty());
    window->close();
    AppFixture::settle();

    // Evening: the shutdown backs the notes up.
    todo->editor().loadRtf("buy oat milk and bread");
    f.shutdown();
    QVERIFY(f.config().contains("TerminatedOK=1"));
    f.views.clear();
    for (const char* name : {"Notes.dbf", "Notes.dbt", "Notes.mdx"}) {
        const QByteArray copy = fileBytes(f.folder + QStringLiteral("Backup/") + QLatin1String(name));
        QVERIFY2(!copy.isEmpty(), name);
        QCOMPARE(copy, fileBytes(f.folder + QString::fromLatin1(name).toLower()));
    }

    // Tuesday morning: the to-do note is back on the desktop as it was left, the restored note
    // is still hidden, and the reminder comes again at nine.
    clock_.at = when(8, 8, 0);
    app::TFrmNotesMain& again = f.start();
    QCOMPARE(again.noteWindows().size(), 1);
    TFrmNote* back = again.noteWindows().first();
    QCOMPARE(back->captionText(), QStringLiteral("Monday things"));
    QCOMPARE(back->editor().plainText(), QStringLiteral("buy oat milk and bread"));
    TQxDbf& later = f.view(app::NoteTable::Notes);
    QVERIFY(findCaption(later, "Lunch at one"));
    QCOMPARE(test::Trimmed(later.GetCField("SHOWING")), std::string("N"));
    QVERIFY(AppFixture::column(f.view(app::NoteTable::Trash), "DESC").empty());
    checkAt(again, when(8, 9, 0));
    QVERIFY(again.scheduler().currentAlarm());
    QCOMPARE(again.scheduler().currentAlarm()->LblCaption->text(), QStringLiteral("Monday things"));
}

QTEST_MAIN(UserDayTest)
#include "user_day_test.moc"
