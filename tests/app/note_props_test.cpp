// The note properties dialog: the reminder list's texts, the enabling of its controls, its
// pickers and help, and the round trip through a note window on a real notes table — filled from
// the window, taken back on OK and saved, nothing changed on Cancel, the note hidden when "Note is
// Showing" is cleared, and a note hidden by a message while its dialog is open.
#include "dialogs/note_props.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QFontComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimeEdit>
#include <QToolTip>
#include <QWindow>

#include "app/store/record_values.h"
#include "support/app_fixture.h"
#include "support/fake_clock.h"
#include "support/typing.h"
#include "ui/rtf/rtf.h"
#include "ui/services/ansi.h"
#include "ui/services/handles.h"
#include "ui/widgets/edit_text_dialog.h"
#include "ui/widgets/help.h"
#include "ui/widgets/rich_edit.h"

using namespace qx;
using app::CaptionFont;
using app::TFrmNote;
using app::TFrmNoteProps;
using test::AppFixture;

Q_DECLARE_METATYPE(QList<bool>)

namespace {

const QLocale kUs(QLocale::English, QLocale::UnitedStates);

// A control of the dialog by its name; a missing one ends the test program with its name.
template <class T>
T& control(QObject& dialog, const char* name) {
    T* found = dialog.findChild<T*>(QLatin1String(name));
    if (!found) qFatal("no %s named %s", T::staticMetaObject.className(), name);
    return *found;
}

// Every field of a notes record as text (the memo as its content).
std::vector<std::string> recordFields(TQxDbf& t) {
    static const char* const kFields[] = {
        "DESC",       "COLOR",      "LEFT",       "TOP",        "WIDTH",      "HEIGHT",
        "MINIMIZED",  "SHOWING",    "DATECREATE", "NOTEBOARD",  "ALARMACT",   "ALARMTYPE",
        "ALARMDATE",  "ALARMTIME",  "STAYONTOP",  "HANDLE",     "EXPIRES",    "EXPIREDATE",
        "EXPIRETIME", "EXPIRETYPE", "EXPIRETRSH", "CAPFONTNAM", "CAPFONTSIZ", "CAPFONTCOL"};
    std::vector<std::string> out;
    for (const char* field : kFields) out.push_back(std::string(field) + "=" + t.GetField(field));
    out.push_back("MEMO=" + app::ReadMemo(t));
    return out;
}

}  // namespace

class NotePropsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { QLocale::setDefault(kUs); }
    void init() { runs_ = 0; }
    void cleanup() {
        app::SetNotePropsRunner(nullptr);
        app::SetColorPicker(nullptr);
        app::SetFontPicker(nullptr);
        f_.reset();
        note_ = nullptr;
    }

    // The dialog on its own.
    void dayOrdinal_data();
    void dayOrdinal();
    void reminderTypeTexts_data();
    void reminderTypeTexts();
    void reminderListFollowsTheCalendar_data();
    void reminderListFollowsTheCalendar();
    void controlsAndPages_data();
    void controlsAndPages();
    void enabling_data();
    void enabling();
    void expiryDateWaitsForExpireOnce();
    void editorsShowNoSeconds_data();
    void editorsShowNoSeconds();
    void untickingNeverExpiresOffersTomorrow_data();
    void untickingNeverExpiresOffersTomorrow();
    void pastExpiryAsksOnOk_data();
    void pastExpiryAsksOnOk();
    void colorPicker_data();
    void colorPicker();
    void fontPicker_data();
    void fontPicker();
    void captionFontDialogSizes_data();
    void captionFontDialogSizes();
    void captionFontDialogKeepsAnUnknownFace();
    void tableTextFields_data();
    void tableTextFields();
    void helpKeyOpensHelpAboveTheDialog();
    void editingDialogTakesTheTextColour();

    // With a note window on a real notes table.
    void opensOnItsPage_data();
    void opensOnItsPage();
    void everyFieldFilledAndTakenBack();
    void cancelChangesNothing();
    void noteIsShowingClearedHidesTheNote();
    void reminderTypeWithoutAnItem_data();
    void reminderTypeWithoutAnItem();
    void modalRun_data();
    void modalRun();
    void hiddenWhileTheDialogIsOpen();
    void hiddenWhileTheModalDialogIsOpen();
    void helpFromTheNotesDialog();

  private:
    void startNote() {
        f_ = std::make_unique<AppFixture>();
        f_->installTemplates();
        f_->start();
        note_ = f_->main->NewNoteFromTemplate(1);
        QVERIFY(note_);
        recordNumber_ = note_->recordNumber;
    }
    TQxDbf& record() {
        TQxDbf& notes = f_->views.empty() ? f_->view(app::NoteTable::Notes) : *f_->views.front();
        notes.Go(recordNumber_);
        return notes;
    }
    // A runner that shows the dialog as exec() would, lets `body` look at it and change it, and
    // ends it with `result` (Rejected once a check in `body` failed).
    void runWith(std::function<void(TFrmNoteProps&)> body, int result) {
        app::SetNotePropsRunner([this, body = std::move(body), result](TFrmNoteProps& d) {
            ++runs_;
            d.show();
            body(d);
            if (QTest::currentTestFailed()) return int(QDialog::Rejected);
            return result;
        });
    }

    std::unique_ptr<AppFixture> f_;
    TFrmNote* note_ = nullptr;
    std::int32_t recordNumber_ = 0;
    int runs_ = 0;
};

// --- the reminder list --------------------------------------------------------------------------

void NotePropsTest::dayOrdinal_data() {
    QTest::addColumn<int>("day");
    QTest::addColumn<QString>("text");
    const std::pair<int, const char*> rows[] = {
        {1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},   {9, "9th"},   {10, "10th"},
        {11, "11th"}, {12, "12th"}, {13, "13th"}, {14, "14th"}, {20, "20th"}, {21, "21st"},
        {22, "22nd"}, {23, "23rd"}, {24, "24th"}, {30, "30th"}, {31, "31st"}};
    for (const auto& [day, text] : rows) QTest::newRow(text) << day << QString::fromLatin1(text);
}

void NotePropsTest::dayOrdinal() {
    QFETCH(int, day);
    QFETCH(QString, text);
    QCOMPARE(app::DayOrdinal(day), text);
}

void NotePropsTest::reminderTypeTexts_data() {
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QStringList>("texts");
    const auto row = [](const char* name, QDate date, const char* once, const char* weekday,
                        const char* month, const char* year) {
        QTest::newRow(name) << date
                            << QStringList{
                                   QString::fromLatin1(once),       QStringLiteral("Every Day"),
                                   QStringLiteral("Every Weekday"), QString::fromLatin1(weekday),
                                   QString::fromLatin1(month),      QString::fromLatin1(year)};
    };
    row("31 Dec 1999", QDate(1999, 12, 31), "Friday, December 31, 1999", "Every Friday",
        "Every Month on the 31st", "Every Year on December 31st");
    row("1 Jan 2001", QDate(2001, 1, 1), "Monday, January 1, 2001", "Every Monday",
        "Every Month on the 1st", "Every Year on January 1st");
    row("2 Oct 2021", QDate(2021, 10, 2), "Saturday, October 2, 2021", "Every Saturday",
        "Every Month on the 2nd", "Every Year on October 2nd");
    row("3 Jul 2022", QDate(2022, 7, 3), "Sunday, July 3, 2022", "Every Sunday",
        "Every Month on the 3rd", "Every Year on July 3rd");
    row("11 Mar 2027", QDate(2027, 3, 11), "Thursday, March 11, 2027", "Every Thursday",
        "Every Month on the 11th", "Every Year on March 11th");
    row("12 Aug 2004", QDate(2004, 8, 12), "Thursday, August 12, 2004", "Every Thursday",
        "Every Month on the 12th", "Every Year on August 12th");
    row("13 Nov 2019", QDate(2019, 11, 13), "Wednesday, November 13, 2019", "Every Wednesday",
        "Every Month on the 13th", "Every Year on November 13th");
    row("14 Apr 2026", QDate(2026, 4, 14), "Tuesday, April 14, 2026", "Every Tuesday",
        "Every Month on the 14th", "Every Year on April 14th");
    row("21 Jan 2026", QDate(2026, 1, 21), "Wednesday, January 21, 2026", "Every Wednesday",
        "Every Month on the 21st", "Every Year on January 21st");
    row("22 Jun 2000", QDate(2000, 6, 22), "Thursday, June 22, 2000", "Every Thursday",
        "Every Month on the 22nd", "Every Year on June 22nd");
    row("23 May 2003", QDate(2003, 5, 23), "Friday, May 23, 2003", "Every Friday",
        "Every Month on the 23rd", "Every Year on May 23rd");
    row("29 Feb 2024", QDate(2024, 2, 29), "Thursday, February 29, 2024", "Every Thursday",
        "Every Month on the 29th", "Every Year on February 29th");
}

void NotePropsTest::reminderTypeTexts() {
    QFETCH(QDate, date);
    QFETCH(QStringList, texts);
    QCOMPARE(app::ReminderTypeTexts(date, kUs), texts);
}

void NotePropsTest::reminderListFollowsTheCalendar_data() {
    QTest::addColumn<int>("selected");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("once, 31 Dec 1999") << 0 << QDate(1999, 12, 31)
                                       << QStringList{"Friday, December 31, 1999",
                                                      "Every Day",
                                                      "Every Weekday",
                                                      "Every Friday",
                                                      "Every Month on the 31st",
                                                      "Every Year on December 31st"};
    QTest::newRow("monthly, 11 Mar 2027") << 4 << QDate(2027, 3, 11)
                                          << QStringList{"Thursday, March 11, 2027",
                                                         "Every Day",
                                                         "Every Weekday",
                                                         "Every Thursday",
                                                         "Every Month on the 11th",
                                                         "Every Year on March 11th"};
    QTest::newRow("weekdays, 22 Jun 2000")
        << 2 << QDate(2000, 6, 22)
        << QStringList{"Thursday, June 22, 2000", "Every Day",
                       "Every Weekday",           "Every Thursday",
                       "Every Month on the 22nd", "Every Year on June 22nd"};
    QTest::newRow("yearly, 3 Jul 2022")
        << 5 << QDate(2022, 7, 3)
        << QStringList{"Sunday, July 3, 2022",   "Every Day",
                       "Every Weekday",          "Every Sunday",
                       "Every Month on the 3rd", "Every Year on July 3rd"};
}

void NotePropsTest::reminderListFollowsTheCalendar() {
    QFETCH(int, selected);
    QFETCH(QDate, date);
    QFETCH(QStringList, texts);
    TFrmNoteProps d;
    d.show();
    auto& list = control<QComboBox>(d, "CmBxReminderType");
    QVERIFY(!list.isEditable());
    list.setCurrentIndex(selected);
    // The calendar reports a click as a change of its selection.
    control<QCalendarWidget>(d, "MonthCalendar1").setSelectedDate(date);
    QStringList shown;
    for (int i = 0; i < list.count(); ++i) shown << list.itemText(i);
    QCOMPARE(shown, texts);
    QCOMPARE(list.currentIndex(), selected);
    QCOMPARE(d.reminderType(), selected);
    QCOMPARE(d.reminderDate(), date);
}

// --- controls, pages, enabling -----------------------------------------------------------------

void NotePropsTest::controlsAndPages_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("text");
    const auto row = [](const char* name, const char* cls, const char* text) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(cls)
                            << QString::fromLatin1(text);
    };
    row("RichEditProp", "qx::ui::RichEdit", "");
    row("EdDescription", "QLineEdit", "");
    row("CkBxShowing", "QCheckBox", "Note is Showing");
    row("EdColor", "QLineEdit", "");
    row("CkBxStayOnTop", "QCheckBox", "Keep on Top");
    row("LblDateCreated", "QLabel", "");
    row("LblSampleCaption", "QLabel", "Example Note Caption");
    row("Button1", "QPushButton", "Select...");
    row("Button2", "QPushButton", "Select...");
    row("CkBxReminderIsActive", "QCheckBox", "Alarm is Active");
    row("MonthCalendar1", "QCalendarWidget", "");
    row("EdReminderTime", "QTimeEdit", "");
    row("CmBxReminderType", "QComboBox", "");
    row("CkBxNeverExpires", "QCheckBox", "Note Never Expires");
    row("CkBxMoveToTrash", "QCheckBox", "Move the note to the trash bin when it expires");
    row("RbExpiresOnce", "QRadioButton", "Expire Once on");
    row("RbExpiresEveryday", "QRadioButton", "Expires Everyday");
    row("EdExpireDate", "QDateEdit", "");
    row("EdExpireTime", "QTimeEdit", "");
    row("BtnOk", "QPushButton", "OK");
    row("BtnCancel", "QPushButton", "Cancel");
}

void NotePropsTest::controlsAndPages() {
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, text);
    TFrmNoteProps d;
    QWidget* w = d.findChild<QWidget*>(name);
    QVERIFY2(w, qPrintable(name));
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), className);
    if (auto* button = qobject_cast<QAbstractButton*>(w)) QCOMPARE(button->text(), text);
    if (auto* label = qobject_cast<QLabel*>(w); label && !text.isEmpty())
        QCOMPARE(label->text(), text);

    QCOMPARE(d.windowTitle(), QStringLiteral("Note Properties"));
    auto& pages = control<QTabWidget>(d, "PageControl1");
    QCOMPARE(pages.count(), 4);
    const std::pair<int, const char*> titles[] = {{TFrmNoteProps::kPageSettings, "Settings"},
                                                  {TFrmNoteProps::kPageNoteText, "Note Text"},
                                                  {TFrmNoteProps::kPageReminder, "Reminder"},
                                                  {TFrmNoteProps::kPageExpiration, "Expiration"}};
    for (const auto& [page, title] : titles) QCOMPARE(pages.tabText(page), QLatin1String(title));
    QVERIFY(control<QPushButton>(d, "BtnOk").isDefault());
    QVERIFY(!control<QLineEdit>(d, "EdColor").isEnabled());
}

// The controls whose enabling the rules decide, in the order of the `enabled` column.
static const char* const kRuled[] = {"CmBxReminderType", "MonthCalendar1",    "EdReminderTime",
                                     "RbExpiresOnce",    "RbExpiresEveryday", "EdExpireDate",
                                     "EdExpireTime",     "CkBxMoveToTrash"};

void NotePropsTest::enabling_data() {
    QTest::addColumn<bool>("clicked");  // reached by clicks, else filled like the note window
    QTest::addColumn<bool>("reminder");
    QTest::addColumn<bool>("never");
    QTest::addColumn<int>("expireType");
    QTest::addColumn<QList<bool>>("enabled");
    const bool Y = true, N = false;
    for (const bool clicked : {false, true}) {
        const auto row = [clicked](const char* name, bool reminder, bool never, int type,
                                   QList<bool> enabled) {
            QTest::newRow(
                qPrintable(QString::fromLatin1(name) +
                           (clicked ? QLatin1String(", clicked") : QLatin1String(", filled"))))
                << clicked << reminder << never << type << enabled;
        };
        // enabled: reminder list, calendar, reminder time; expire once, expire every day,
        // expiry date, expiry time, move to trash
        row("no reminder, expires once", N, N, 1, {N, N, N, Y, Y, Y, Y, Y});
        row("no reminder, expires every day", N, N, 2, {N, N, N, Y, Y, N, Y, Y});
        row("no reminder, never expires", N, Y, 1, {N, N, N, N, N, N, N, N});
        row("no reminder, never expires, every day", N, Y, 2, {N, N, N, N, N, N, N, N});
        row("reminder, expires once", Y, N, 1, {Y, Y, Y, Y, Y, Y, Y, Y});
        row("reminder, expires every day", Y, N, 2, {Y, Y, Y, Y, Y, N, Y, Y});
        row("reminder, never expires", Y, Y, 1, {Y, Y, Y, N, N, N, N, N});
        row("reminder, never expires, every day", Y, Y, 2, {Y, Y, Y, N, N, N, N, N});
    }
}

void NotePropsTest::enabling() {
    QFETCH(bool, clicked);
    QFETCH(bool, reminder);
    QFETCH(bool, never);
    QFETCH(int, expireType);
    QFETCH(QList<bool>, enabled);
    TFrmNoteProps d;
    d.show();
    // As made: no reminder, expiring once.
    const QList<bool> made{false, false, false, true, true, true, true, true};
    for (int i = 0; i < 8; ++i)
        QVERIFY2(d.findChild<QWidget*>(QLatin1String(kRuled[i]))->isEnabled() == made[i],
                 kRuled[i]);
    if (clicked) {
        // A disabled radio button takes no click, so the type is chosen first.
        if (expireType == 2) control<QRadioButton>(d, "RbExpiresEveryday").click();
        if (reminder) control<QCheckBox>(d, "CkBxReminderIsActive").click();
        if (never) control<QCheckBox>(d, "CkBxNeverExpires").click();
    } else {
        // The note window's order: the check boxes before the radio buttons.
        d.setReminderActive(reminder);
        d.setNeverExpires(never);
        d.setExpireType(expireType);
    }
    QCOMPARE(d.reminderActive(), reminder);
    QCOMPARE(d.neverExpires(), never);
    QCOMPARE(d.expireType(), expireType);
    for (int i = 0; i < 8; ++i)
        QVERIFY2(d.findChild<QWidget*>(QLatin1String(kRuled[i]))->isEnabled() == enabled[i],
                 kRuled[i]);
}

void NotePropsTest::expiryDateWaitsForExpireOnce() {
    TFrmNoteProps d;
    d.show();
    auto& never = control<QCheckBox>(d, "CkBxNeverExpires");
    auto& date = control<QDateEdit>(d, "EdExpireDate");
    control<QRadioButton>(d, "RbExpiresEveryday").click();
    QVERIFY(!date.isEnabled());
    never.click();
    QVERIFY(!date.isEnabled());
    // Back to expiring: every day needs no date.
    never.click();
    QVERIFY(!date.isEnabled());
    QVERIFY(control<QCheckBox>(d, "CkBxMoveToTrash").isEnabled());
    QVERIFY(control<QTimeEdit>(d, "EdExpireTime").isEnabled());
    control<QRadioButton>(d, "RbExpiresOnce").click();
    QVERIFY(date.isEnabled());
    QCOMPARE(d.expireType(), 1);
}

// --- pickers and help ---------------------------------------------------------------------------

// The reminder and expiry times are kept to the minute: their editors show no seconds, in a
// locale whose short time has them too.
void NotePropsTest::editorsShowNoSeconds_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("date");
    QTest::newRow("C") << QLocale::c() << "HH:mm" << QLocale::c().dateFormat(QLocale::ShortFormat);
    QTest::newRow("en_US") << kUs << "h:mm AP"
                           << "M/d/yyyy";
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << "HH:mm"
                           << "dd.MM.yyyy";
}

void NotePropsTest::editorsShowNoSeconds() {
    QFETCH(QLocale, locale);
    QFETCH(QString, time);
    QFETCH(QString, date);
    QLocale::setDefault(locale);
    TFrmNoteProps d;
    QLocale::setDefault(kUs);
    QCOMPARE(control<QTimeEdit>(d, "EdReminderTime").displayFormat(), time);
    QCOMPARE(control<QTimeEdit>(d, "EdExpireTime").displayFormat(), time);
    QCOMPARE(control<QDateEdit>(d, "EdExpireDate").displayFormat(), date);
    d.setExpireTime(QTime(14, 5, 59));
    QVERIFY(!control<QTimeEdit>(d, "EdExpireTime").text().contains(QStringLiteral("59")));
}

// "Note Never Expires" unticked on a note that had no expiry offers this time tomorrow, not the
// stale date and time the note carried (which would expire it at once); a note that had an
// expiry keeps its own.
void NotePropsTest::untickingNeverExpiresOffersTomorrow_data() {
    QTest::addColumn<bool>("hadExpiry");
    QTest::addColumn<QDateTime>("offered");
    QTest::newRow("had none") << false << QDateTime(QDate(2027, 6, 2), QTime(9, 41));
    QTest::newRow("had one") << true << QDateTime(QDate(2027, 3, 4), QTime(8, 15));
}

void NotePropsTest::untickingNeverExpiresOffersTomorrow() {
    QFETCH(bool, hadExpiry);
    QFETCH(QDateTime, offered);
    test::FakeClock clock;
    clock.at = QDateTime(QDate(2027, 6, 1), QTime(9, 41, 59));
    platform::setClock(&clock);
    TFrmNoteProps d;
    d.show();
    // As the note window fills it: the expiry date and time of a note that never expires are
    // whatever its record holds, here its making.
    d.setNeverExpires(!hadExpiry);
    d.setMoveToTrash(true);
    d.setExpireType(1);
    d.setExpireDate(QDate(2027, 3, 4));
    d.setExpireTime(QTime(8, 15));
    auto& never = control<QCheckBox>(d, "CkBxNeverExpires");
    if (hadExpiry) never.click();
    never.click();
    platform::setClock(nullptr);
    QVERIFY(!d.neverExpires());
    QCOMPARE(QDateTime(d.expireDate(), d.expireTime()), offered);
    QCOMPARE(control<QTimeEdit>(d, "EdExpireTime").time(), offered.time());
}

// OK with an expiry once whose moment has come asks first; No keeps the dialog open on the
// Expiration page. Expiries to come, every-day expiries and none at all are not asked about.
void NotePropsTest::pastExpiryAsksOnOk_data() {
    QTest::addColumn<bool>("never");
    QTest::addColumn<int>("expireType");
    QTest::addColumn<QDateTime>("expiry");
    QTest::addColumn<bool>("toTrash");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("question");  // empty: none asked
    QTest::addColumn<bool>("accepted");

    const QDateTime now(QDate(2027, 6, 1), QTime(12, 0, 30));
    const QString trash = QStringLiteral(
        "This note's expiry time has already passed. It will be moved to the trash within a "
        "minute. Keep this expiry time?");
    const QString hidden = QStringLiteral(
        "This note's expiry time has already passed. It will be hidden within a minute. Keep "
        "this expiry time?");
    QTest::newRow("past, to the trash, No")
        << false << 1 << now.addDays(-1) << true << false << trash << false;
    QTest::newRow("past, hidden, Yes")
        << false << 1 << now.addSecs(-3600) << false << true << hidden << true;
    QTest::newRow("this very minute")
        << false << 1 << QDateTime(now.date(), QTime(12, 0)) << true << false << trash << false;
    QTest::newRow("next minute") << false << 1 << QDateTime(now.date(), QTime(12, 1)) << true
                                 << false << "" << true;
    QTest::newRow("every day") << false << 2 << now.addDays(-1) << true << false << "" << true;
    QTest::newRow("never expires") << true << 1 << now.addDays(-1) << true << false << "" << true;
}

void NotePropsTest::pastExpiryAsksOnOk() {
    QFETCH(bool, never);
    QFETCH(int, expireType);
    QFETCH(QDateTime, expiry);
    QFETCH(bool, toTrash);
    QFETCH(bool, yes);
    QFETCH(QString, question);
    QFETCH(bool, accepted);
    test::FakeClock clock;
    clock.at = QDateTime(QDate(2027, 6, 1), QTime(12, 0, 30));
    platform::setClock(&clock);
    test::RecordingUi ui;
    ui.answers.push_back(yes ? platform::Answer::Yes : platform::Answer::No);
    platform::setUiHooks(&ui);
    TFrmNoteProps d;
    d.show();
    d.setPage(TFrmNoteProps::kPageSettings);
    d.setNeverExpires(never);
    d.setExpireType(expireType);
    d.setMoveToTrash(toTrash);
    d.setExpireDate(expiry.date());
    d.setExpireTime(expiry.time());
    control<QPushButton>(d, "BtnOk").click();
    platform::setUiHooks(nullptr);
    platform::setClock(nullptr);
    QCOMPARE(ui.questions.size(), question.isEmpty() ? 0u : 1u);
    if (!question.isEmpty()) QCOMPARE(QString::fromStdString(ui.questions.front()), question);
    QCOMPARE(d.result(), accepted ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QCOMPARE(d.isVisible(), !accepted);
    if (!accepted) QCOMPARE(d.page(), int(TFrmNoteProps::kPageExpiration));
}

void NotePropsTest::colorPicker_data() {
    QTest::addColumn<bool>("chosen");
    QTest::newRow("OK takes the colour") << true;
    QTest::newRow("cancel keeps the colour") << false;
}

void NotePropsTest::colorPicker() {
    QFETCH(bool, chosen);
    TFrmNoteProps d;
    const QColor start(0x12, 0x34, 0x56);
    const QColor picked(0xC0, 0x80, 0x40);
    d.setNoteColor(start);
    QColor offered;
    app::SetColorPicker([&](QWidget* parent, const QColor& initial) -> std::optional<QColor> {
        offered = initial;
        if (parent != &d) return std::nullopt;
        return chosen ? std::optional<QColor>(picked) : std::nullopt;
    });
    control<QPushButton>(d, "Button1").click();
    QCOMPARE(offered, start);
    const QColor expected = chosen ? picked : start;
    QCOMPARE(d.noteColor(), expected);
    QCOMPARE(control<QLineEdit>(d, "EdColor").palette().color(QPalette::Disabled, QPalette::Base),
             expected);
    QCOMPARE(d.richEdit().backgroundColor(), expected);
}

void NotePropsTest::fontPicker_data() {
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<int>("pickedSize");
    QTest::addColumn<int>("size");
    QTest::newRow("OK takes face, size and colour") << true << 11 << 11;
    QTest::newRow("too large a size stops at 12") << true << 20 << 12;
    QTest::newRow("too small a size stops at 6") << true << 3 << 6;
    QTest::newRow("cancel keeps the font") << false << 11 << 9;
}

void NotePropsTest::fontPicker() {
    QFETCH(bool, chosen);
    QFETCH(int, pickedSize);
    QFETCH(int, size);
    TFrmNoteProps d;
    const CaptionFont start{QStringLiteral("DejaVu Sans"), 9, QColor(200, 0, 0)};
    const CaptionFont picked{QStringLiteral("DejaVu Serif"), pickedSize, QColor(0, 0, 200)};
    d.setCaptionFont(start);
    CaptionFont offered;
    app::SetFontPicker([&](QWidget*, const CaptionFont& initial) -> std::optional<CaptionFont> {
        offered = initial;
        return chosen ? std::optional<CaptionFont>(picked) : std::nullopt;
    });
    control<QPushButton>(d, "Button2").click();
    QCOMPARE(offered, start);
    const CaptionFont expected = chosen ? CaptionFont{picked.family, size, picked.color} : start;
    QCOMPARE(d.captionFont(), expected);
    const auto& sample = control<QLabel>(d, "LblSampleCaption");
    QCOMPARE(sample.font().family(), expected.family);
    QCOMPARE(sample.font().pointSize(), expected.pointSize);
    QCOMPARE(sample.palette().color(QPalette::WindowText), expected.color);
    QCOMPARE(sample.text(), QStringLiteral("Example Note Caption"));
}

void NotePropsTest::captionFontDialogSizes_data() {
    QTest::addColumn<int>("initial");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("size");
    QTest::newRow("10 is taken") << 8 << "10" << 10;
    QTest::newRow("6 is the smallest") << 8 << "6" << 6;
    QTest::newRow("12 is the largest") << 8 << "12" << 12;
    // A refused size leaves the one before.
    QTest::newRow("5 is refused") << 8 << "5" << 8;
    QTest::newRow("13 is refused") << 9 << "13" << 9;
    QTest::newRow("0 is refused") << 7 << "0" << 7;
    QTest::newRow("a stored 14 is offered as 12") << 14 << "" << 12;
    QTest::newRow("a stored 4 is offered as 6") << 4 << "" << 6;
}

void NotePropsTest::captionFontDialogSizes() {
    QFETCH(int, initial);
    QFETCH(QString, typed);
    QFETCH(int, size);
    app::CaptionFontDialog dialog({QStringLiteral("DejaVu Sans"), initial, Qt::darkGreen});
    dialog.show();
    QSpinBox& box = *dialog.sizeBox();
    QCOMPARE(box.minimum(), 6);
    QCOMPARE(box.maximum(), 12);
    if (!typed.isEmpty()) {
        box.setFocus();
        box.selectAll();
        QTest::keyClicks(&box, typed);
        QTest::keyClick(&box, Qt::Key_Tab);
        box.interpretText();
    }
    QCOMPARE(dialog.font().pointSize, size);
    QCOMPARE(dialog.font().color, QColor(Qt::darkGreen));
}

void NotePropsTest::captionFontDialogKeepsAnUnknownFace() {
    app::CaptionFontDialog dialog({QStringLiteral("MS Sans Serif"), 8, Qt::black});
    QCOMPARE(dialog.font().family, QStringLiteral("MS Sans Serif"));
    // Its colour comes from the colour picker.
    app::SetColorPicker([](QWidget*, const QColor&) { return std::optional<QColor>(Qt::magenta); });
    control<QPushButton>(dialog, "BtnFontColor").click();
    QCOMPARE(dialog.font(), (CaptionFont{QStringLiteral("MS Sans Serif"), 8, QColor(Qt::magenta)}));
}

// The caption and the caption font's name end up in the note's table: typed or pasted, they
// keep no more than the field holds and nothing it cannot store, and the hint names what went.
void NotePropsTest::tableTextFields_data() {
    QTest::addColumn<bool>("fontName");
    QTest::addColumn<bool>("paste");
    QTest::addColumn<QString>("field");
    QTest::newRow("caption typed") << false << false << "a note caption";
    QTest::newRow("caption pasted") << false << true << "a note caption";
    QTest::newRow("font name typed") << true << false << "a font name";
    QTest::newRow("font name pasted") << true << true << "a font name";
}

void NotePropsTest::tableTextFields() {
    QFETCH(bool, fontName);
    QFETCH(bool, paste);
    QFETCH(QString, field);
    const int width =
        app::FieldWidth(fontName ? app::NoteField::CaptionFontName : app::NoteField::Caption);
    QCOMPARE(width, 50);
    TFrmNoteProps d;
    app::CaptionFontDialog fonts({QStringLiteral("MS Sans Serif"), 8, Qt::black});
    QWidget& window = fontName ? static_cast<QWidget&>(fonts) : d;
    QLineEdit& edit =
        fontName ? *fonts.familyBox()->lineEdit() : control<QLineEdit>(d, "EdDescription");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QToolTip::hideText();
    edit.setFocus();
    edit.clear();

    // Typed, the hint names the last character refused: the euro sign.
    const QString text = QString::fromUtf8("Ürün “Kasse” — 5 € ") + QString(60, u'x');
    const auto storable = [](QString t) {
        t.remove(QRegularExpression(QString::fromUtf8("[“”€—]")));
        return t;
    };
    if (paste) {
        QApplication::clipboard()->setText(text);
        edit.paste();
    } else {
        test::TypeText(&edit, text);
    }
    // A paste is cut to the width first, and what cannot be stored goes from what is left.
    QCOMPARE(edit.text(), paste ? storable(text.left(width)) : storable(text).left(width));
    QVERIFY(ui::TableCanStore(edit.text()));
    QVERIFY(QToolTip::isVisible());
    QVERIFY2(QToolTip::text().endsWith(QStringLiteral(" cannot be stored in ") + field),
             qPrintable(QToolTip::text()));
    QVERIFY(QToolTip::text().contains(QString::fromUtf8("“€”")));
    if (!fontName) QCOMPARE(d.description(), edit.text());
}

void NotePropsTest::helpKeyOpensHelpAboveTheDialog() {
    TFrmNoteProps d;
    QWidget help;
    QList<int> contexts;
    d.setHelpHandler([&](int context) -> QWidget* {
        contexts << context;
        help.show();
        return &help;
    });
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    auto& caption = control<QLineEdit>(d, "EdDescription");
    caption.setFocus();
    QTest::keyClick(&caption, Qt::Key_F1);
    QCOMPARE(contexts, QList<int>{1010});
    QVERIFY(help.windowHandle());
    QCOMPARE(help.windowHandle()->transientParent(), d.windowHandle());
}

void NotePropsTest::editingDialogTakesTheTextColour() {
    TFrmNoteProps d;
    d.setNoteColor(QColor(0x20, 0xA0, 0x60));
    QColor seen;
    QTimer::singleShot(0, [&seen] {
        if (auto* edit = qobject_cast<ui::EditTextDialog*>(QApplication::activeModalWidget())) {
            seen = edit->editorBackground();
            edit->reject();
        }
    });
    d.richEdit().execEditDialog();
    QCOMPARE(seen, QColor(0x20, 0xA0, 0x60));
}

// --- through the note window --------------------------------------------------------------------

void NotePropsTest::opensOnItsPage_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("page");
    QTest::newRow("Note Properties...") << "MnuProperties"
                                        << "Settings";
    QTest::newRow("Set Reminder...") << "MnuReminder"
                                     << "Reminder";
    QTest::newRow("WM_NOTEPROPS") << "message"
                                  << "Settings";
    QTest::newRow("controller, expiration page") << "controller"
                                                 << "Expiration";
}

void NotePropsTest::opensOnItsPage() {
    QFETCH(QString, how);
    QFETCH(QString, page);
    startNote();
    QString shown;
    runWith(
        [&](TFrmNoteProps& d) {
            auto& pages = control<QTabWidget>(d, "PageControl1");
            shown = pages.tabText(pages.currentIndex());
        },
        QDialog::Rejected);
    if (how == QLatin1String("message")) {
        QVERIFY(ui::handles().send(note_->handle(), ui::WM_NOTEPROPS, ui::SC_CLOSE, 0));
    } else if (how == QLatin1String("controller")) {
        f_->main->NoteProperties(*note_, TFrmNoteProps::kPageExpiration);
    } else {
        QAction* item = note_->menu().findChild<QAction*>(how);
        QVERIFY(item);
        item->trigger();
    }
    QCOMPARE(runs_, 1);
    QCOMPARE(shown, page);
    // The dialog is gone afterwards.
    QVERIFY(!note_->findChild<TFrmNoteProps*>());
}

void NotePropsTest::everyFieldFilledAndTakenBack() {
    startNote();
    // The note as the dialog will find it.
    note_->setNoteColor(QColor(0x11, 0x22, 0x33));
    note_->setCaptionText(QStringLiteral("Groceries"));
    note_->setCaptionFont(QStringLiteral("DejaVu Sans"), 9, QColor(200, 0, 0));
    note_->setStayOnTop(false);
    note_->editor().loadRtf("{\\rtf1\\ansi plain {\\b bold}}");
    note_->dateCreatedText = QString::fromStdString(record().GetDField("DATECREATE"));
    QVERIFY(!note_->dateCreatedText.trimmed().isEmpty());
    note_->alarmActive = false;
    note_->alarmType = 3;
    note_->alarmDate = QDate(2026, 4, 14);
    note_->alarmTime = QTime(9, 5);
    note_->expires = true;
    note_->expireType = 2;
    note_->expireToTrash = false;
    note_->expireDate = QDate(2026, 5, 20);
    note_->expireTime = QTime(17, 45);
    const QImage blackExit = note_->glyph(app::Glyph::Exit);

    QColor colorOffered;
    CaptionFont fontOffered;
    app::SetColorPicker([&](QWidget*, const QColor& initial) {
        colorOffered = initial;
        return std::optional<QColor>(QColor(0x40, 0x80, 0xC0));
    });
    app::SetFontPicker([&](QWidget*, const CaptionFont& initial) {
        fontOffered = initial;
        return std::optional<CaptionFont>({QStringLiteral("DejaVu Serif"), 11, QColor(0, 0, 200)});
    });

    runWith(
        [&](TFrmNoteProps& d) {
            // Filled from the window.
            QVERIFY(d.isVisible());
            ui::RichEdit& text = control<ui::RichEdit>(d, "RichEditProp");
            QCOMPARE(text.plainText(), QStringLiteral("plain bold"));
            QTextCursor c(text.document());
            c.setPosition(text.plainText().indexOf(QStringLiteral("bold")) + 1);
            QCOMPARE(c.charFormat().fontWeight(), int(QFont::Bold));
            QCOMPARE(text.backgroundColor(), QColor(0x11, 0x22, 0x33));
            QCOMPARE(control<QLineEdit>(d, "EdDescription").text(), QStringLiteral("Groceries"));
            QVERIFY(control<QCheckBox>(d, "CkBxShowing").isChecked());
            QCOMPARE(control<QLineEdit>(d, "EdColor")
                         .palette()
                         .color(QPalette::Disabled, QPalette::Base),
                     QColor(0x11, 0x22, 0x33));
            QVERIFY(!control<QCheckBox>(d, "CkBxStayOnTop").isChecked());
            QCOMPARE(control<QLabel>(d, "LblDateCreated").text(), note_->dateCreatedText);
            QVERIFY(!control<QCheckBox>(d, "CkBxReminderIsActive").isChecked());
            QCOMPARE(control<QCalendarWidget>(d, "MonthCalendar1").selectedDate(),
                     QDate(2026, 4, 14));
            QCOMPARE(control<QTimeEdit>(d, "EdReminderTime").time(), QTime(9, 5));
            auto& list = control<QComboBox>(d, "CmBxReminderType");
            QCOMPARE(list.currentIndex(), 3);
            QCOMPARE(list.currentText(), QStringLiteral("Every Tuesday"));
            QVERIFY(!list.isEnabled());
            QVERIFY(!control<QCheckBox>(d, "CkBxNeverExpires").isChecked());
            QVERIFY(!control<QCheckBox>(d, "CkBxMoveToTrash").isChecked());
            QVERIFY(!control<QRadioButton>(d, "RbExpiresOnce").isChecked());
            QVERIFY(control<QRadioButton>(d, "RbExpiresEveryday").isChecked());
            QCOMPARE(control<QDateEdit>(d, "EdExpireDate").date(), QDate(2026, 5, 20));
            QCOMPARE(control<QTimeEdit>(d, "EdExpireTime").time(), QTime(17, 45));
            const auto& sample = control<QLabel>(d, "LblSampleCaption");
            QCOMPARE(sample.font().family(), QStringLiteral("DejaVu Sans"));
            QCOMPARE(sample.font().pointSize(), 9);
            QCOMPARE(sample.palette().color(QPalette::WindowText), QColor(200, 0, 0));

            // Every control changed, as a user would.
            text.setFocus();
            text.selectAll();
            QTest::keyClicks(&text, "new words");
            auto& caption = control<QLineEdit>(d, "EdDescription");
            caption.selectAll();
            QTest::keyClicks(&caption, "Shopping list");
            control<QPushButton>(d, "Button1").click();
            control<QCheckBox>(d, "CkBxStayOnTop").click();
            control<QCheckBox>(d, "CkBxReminderIsActive").click();
            control<QCalendarWidget>(d, "MonthCalendar1").setSelectedDate(QDate(2027, 3, 11));
            control<QTimeEdit>(d, "EdReminderTime").setTime(QTime(7, 30));
            list.setCurrentIndex(4);
            QCOMPARE(list.currentText(), QStringLiteral("Every Month on the 11th"));
            control<QCheckBox>(d, "CkBxMoveToTrash").click();
            control<QRadioButton>(d, "RbExpiresOnce").click();
            control<QDateEdit>(d, "EdExpireDate").setDate(QDate(2027, 12, 31));
            control<QTimeEdit>(d, "EdExpireTime").setTime(QTime(23, 59));
            control<QPushButton>(d, "Button2").click();
        },
        QDialog::Accepted);

    note_->menu().findChild<QAction*>(QStringLiteral("MnuProperties"))->trigger();
    QCOMPARE(runs_, 1);
    QCOMPARE(colorOffered, QColor(0x11, 0x22, 0x33));
    QCOMPARE(fontOffered, (CaptionFont{QStringLiteral("DejaVu Sans"), 9, QColor(200, 0, 0)}));

    // Taken back into the window, which stays open.
    QVERIFY(note_->isVisible());
    QCOMPARE(note_->editor().plainText(), QStringLiteral("new words"));
    QCOMPARE(note_->captionText(), QStringLiteral("Shopping list"));
    QCOMPARE(note_->noteColor(), QColor(0x40, 0x80, 0xC0));
    QVERIFY(note_->stayOnTop());
    QVERIFY(note_->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(note_->alarmActive);
    QCOMPARE(note_->alarmType, 4);
    QCOMPARE(note_->alarmDate, QDate(2027, 3, 11));
    QCOMPARE(note_->alarmTime, QTime(7, 30));
    QVERIFY(note_->expires);
    QCOMPARE(note_->expireType, 1);
    QVERIFY(note_->expireToTrash);
    QCOMPARE(note_->expireDate, QDate(2027, 12, 31));
    QCOMPARE(note_->expireTime, QTime(23, 59));
    QCOMPARE(note_->captionFontName(), QStringLiteral("DejaVu Serif"));
    QCOMPARE(note_->captionFontSize(), 11);
    QCOMPARE(note_->captionFontColor(), QColor(0, 0, 200));
    // The glyphs were painted again, in the new caption colour.
    QCOMPARE(QColor(blackExit.pixel(app::GlyphTestPoint(app::Glyph::Exit))), QColor(Qt::black));
    QCOMPARE(QColor(note_->glyph(app::Glyph::Exit).pixel(app::GlyphTestPoint(app::Glyph::Exit))),
             QColor(0, 0, 200));

    // And saved, showing.
    TQxDbf& r = record();
    QCOMPARE(r.GetCField("SHOWING"), std::string("Y"));
    QCOMPARE(ui::FromAnsi(r.GetCField("DESC")).trimmed(), QStringLiteral("Shopping list"));
    QCOMPARE(ui::PlainTextOfRtf(QByteArray::fromStdString(app::ReadMemo(r))),
             QStringLiteral("new words"));
    QCOMPARE(r.GetLongField("COLOR"), 0xC08040);
    QCOMPARE(r.GetCField("STAYONTOP"), std::string("Y"));
    QCOMPARE(r.GetCField("ALARMACT"), std::string("Y"));
    QCOMPARE(r.GetLongField("ALARMTYPE"), 4);
    QCOMPARE(app::FieldTextToDate(r.GetDField("ALARMDATE")), QDate(2027, 3, 11));
    QCOMPARE(test::Trimmed(r.GetCField("ALARMTIME")), std::string("7:30"));
    QCOMPARE(r.GetCField("EXPIRES"), std::string("Y"));
    QCOMPARE(r.GetLongField("EXPIRETYPE"), 1);
    QCOMPARE(app::FieldTextToDate(r.GetDField("EXPIREDATE")), QDate(2027, 12, 31));
    QCOMPARE(test::Trimmed(r.GetCField("EXPIRETIME")), std::string("23:59"));
    QCOMPARE(r.GetCField("EXPIRETRSH"), std::string("Y"));
    QCOMPARE(ui::FromAnsi(r.GetCField("CAPFONTNAM")).trimmed(), QStringLiteral("DejaVu Serif"));
    QCOMPARE(r.GetRealField("CAPFONTSIZ"), 11.0);
    QCOMPARE(r.GetLongField("CAPFONTCOL"), 0xC80000);
    QCOMPARE(r.GetLongField("HANDLE"), static_cast<std::int32_t>(note_->handle()));

    // Still in use: what is typed afterwards is saved when the window system closes the note.
    QVERIFY(!note_->saved());
    note_->editor().setFocus();
    note_->editor().setCaretPosition(note_->editor().plainText().size());
    QTest::keyClicks(&note_->editor(), " later");
    QVERIFY(note_->close());
    AppFixture::settle();
    TQxDbf& closed = record();
    QCOMPARE(closed.GetCField("SHOWING"), std::string("N"));
    QCOMPARE(ui::PlainTextOfRtf(QByteArray::fromStdString(app::ReadMemo(closed))),
             QStringLiteral("new words later"));
}

void NotePropsTest::cancelChangesNothing() {
    startNote();
    note_->editor().loadRtf("{\\rtf1\\ansi kept {\\i as is}}");
    note_->setCaptionText(QStringLiteral("Unchanged"));
    note_->alarmType = 2;
    note_->saveMode = TFrmNote::kSaveShowing;
    note_->UpdateNote();
    const std::vector<std::string> before = recordFields(record());
    const QByteArray rtf = note_->editor().saveRtf();
    const QColor color = note_->noteColor();
    const QString font = note_->captionFontName();
    const int alarmType = note_->alarmType;
    const QDate alarmDate = note_->alarmDate;
    const bool expires = note_->expires;
    app::SetColorPicker([](QWidget*, const QColor&) { return std::optional<QColor>(Qt::red); });
    app::SetFontPicker([](QWidget*, const CaptionFont&) {
        return std::optional<CaptionFont>({QStringLiteral("DejaVu Serif"), 12, Qt::green});
    });
    runWith(
        [](TFrmNoteProps& d) {
            auto& text = control<ui::RichEdit>(d, "RichEditProp");
            text.selectAll();
            QTest::keyClicks(&text, "gone");
            control<QLineEdit>(d, "EdDescription").setText(QStringLiteral("Changed"));
            control<QCheckBox>(d, "CkBxShowing").click();
            control<QCheckBox>(d, "CkBxStayOnTop").click();
            control<QPushButton>(d, "Button1").click();
            control<QPushButton>(d, "Button2").click();
            control<QCheckBox>(d, "CkBxReminderIsActive").click();
            control<QCalendarWidget>(d, "MonthCalendar1").setSelectedDate(QDate(2030, 1, 1));
            control<QComboBox>(d, "CmBxReminderType").setCurrentIndex(5);
            control<QCheckBox>(d, "CkBxNeverExpires").click();
        },
        QDialog::Rejected);
    note_->menu().findChild<QAction*>(QStringLiteral("MnuReminder"))->trigger();
    QCOMPARE(runs_, 1);
    AppFixture::settle();
    QVERIFY(note_->isVisible());
    QCOMPARE(f_->main->noteWindows().size(), 1);
    QCOMPARE(note_->editor().saveRtf(), rtf);
    QCOMPARE(note_->captionText(), QStringLiteral("Unchanged"));
    QCOMPARE(note_->noteColor(), color);
    QCOMPARE(note_->captionFontName(), font);
    QVERIFY(!note_->stayOnTop());
    QCOMPARE(note_->alarmType, alarmType);
    QCOMPARE(note_->alarmDate, alarmDate);
    QCOMPARE(note_->expires, expires);
    note_->flushAutosave();
    QCOMPARE(recordFields(record()), before);
}

void NotePropsTest::noteIsShowingClearedHidesTheNote() {
    startNote();
    QPointer<TFrmNote> window(note_);
    const long long handle = note_->handle();
    runWith(
        [](TFrmNoteProps& d) {
            control<QCheckBox>(d, "CkBxShowing").click();
            control<QLineEdit>(d, "EdDescription").setText(QStringLiteral("Put away"));
            control<QCheckBox>(d, "CkBxReminderIsActive").click();
        },
        QDialog::Accepted);
    note_->menu().findChild<QAction*>(QStringLiteral("MnuProperties"))->trigger();
    AppFixture::settle();
    QVERIFY(!window);
    QCOMPARE(f_->main->noteWindows().size(), 0);
    QVERIFY(!ui::handles().send(handle, ui::WM_NOTEPROPS, ui::SC_CLOSE, 0));
    TQxDbf& r = record();
    QCOMPARE(r.GetCField("SHOWING"), std::string("N"));
    // Hidden with its new settings.
    QCOMPARE(ui::FromAnsi(r.GetCField("DESC")).trimmed(), QStringLiteral("Put away"));
    QCOMPARE(r.GetCField("ALARMACT"), std::string("Y"));
}

void NotePropsTest::reminderTypeWithoutAnItem_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("kept");
    QTest::newRow("0") << 0 << 0 << 0;
    QTest::newRow("5") << 5 << 5 << 5;
    QTest::newRow("6 has no item") << 6 << -1 << 6;
    QTest::newRow("9 has no item") << 9 << -1 << 9;
}

void NotePropsTest::reminderTypeWithoutAnItem() {
    QFETCH(int, stored);
    QFETCH(int, selected);
    QFETCH(int, kept);
    startNote();
    note_->alarmType = stored;
    int shown = -2;
    runWith(
        [&](TFrmNoteProps& d) { shown = control<QComboBox>(d, "CmBxReminderType").currentIndex(); },
        QDialog::Accepted);
    note_->openProperties(TFrmNoteProps::kPageReminder);
    QCOMPARE(shown, selected);
    QCOMPARE(note_->alarmType, kept);
    QCOMPARE(record().GetLongField("ALARMTYPE"), kept);
}

void NotePropsTest::modalRun_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("caption");
    QTest::newRow("OK") << "BtnOk"
                        << "Through exec";
    QTest::newRow("Cancel") << "BtnCancel"
                            << "Original";
}

void NotePropsTest::modalRun() {
    QFETCH(QString, button);
    QFETCH(QString, caption);
    startNote();
    note_->setCaptionText(QStringLiteral("Original"));
    note_->saveMode = TFrmNote::kSaveShowing;
    note_->UpdateNote();
    bool modal = false;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<TFrmNoteProps*>(QApplication::activeModalWidget());
        if (!d) return;
        modal = d->isModal() && d->isVisible();
        control<QLineEdit>(*d, "EdDescription").setText(QStringLiteral("Through exec"));
        control<QPushButton>(*d, qPrintable(button)).click();
    });
    // Should the dialog not be found, this ends the run instead of waiting for ever.
    QTimer::singleShot(5000, [] {
        if (QWidget* w = QApplication::activeModalWidget()) qobject_cast<QDialog*>(w)->reject();
    });
    note_->openProperties(TFrmNoteProps::kPageSettings);
    QVERIFY(modal);
    QCOMPARE(note_->captionText(), caption);
    QCOMPARE(ui::FromAnsi(record().GetCField("DESC")).trimmed(), caption);
}

void NotePropsTest::hiddenWhileTheDialogIsOpen() {
    startNote();
    note_->setCaptionText(QStringLiteral("Before"));
    QPointer<TFrmNote> window(note_);
    bool dialogClosed = false;
    runWith(
        [&](TFrmNoteProps& d) {
            // The expiry pass hides the note; then the user presses OK on a dialog that has gone.
            QVERIFY(ui::handles().send(window->handle(), ui::WM_NOTEHIDE, ui::SC_CLOSE, 0));
            dialogClosed = !d.isVisible() && d.result() == QDialog::Rejected;
            control<QLineEdit>(d, "EdDescription").setText(QStringLiteral("After"));
        },
        QDialog::Accepted);
    note_->openProperties(TFrmNoteProps::kPageSettings);
    QVERIFY(dialogClosed);
    QVERIFY(window);  // freed only once the dialog has gone
    QCOMPARE(window->captionText(), QStringLiteral("Before"));
    AppFixture::settle();
    QVERIFY(!window);
    TQxDbf& r = record();
    QCOMPARE(r.GetCField("SHOWING"), std::string("N"));
    QCOMPARE(ui::FromAnsi(r.GetCField("DESC")).trimmed(), QStringLiteral("Before"));
}

void NotePropsTest::hiddenWhileTheModalDialogIsOpen() {
    startNote();
    note_->setCaptionText(QStringLiteral("Before"));
    QPointer<TFrmNote> window(note_);
    const long long handle = note_->handle();
    bool timedOut = false;
    QTimer::singleShot(0, [&] {
        if (auto* d = qobject_cast<TFrmNoteProps*>(QApplication::activeModalWidget()))
            control<QLineEdit>(*d, "EdDescription").setText(QStringLiteral("After"));
        ui::handles().send(handle, ui::WM_NOTEHIDE, ui::SC_CLOSE, 0);
        // Events of the modal loop run on; the window must outlive the dialog.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    QTimer::singleShot(5000, [&timedOut] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            timedOut = true;
            qobject_cast<QDialog*>(w)->reject();
        }
    });
    note_->openProperties(TFrmNoteProps::kPageSettings);
    QVERIFY(!timedOut);
    AppFixture::settle();
    QVERIFY(!window);
    QCOMPARE(f_->main->noteWindows().size(), 0);
    TQxDbf& r = record();
    QCOMPARE(r.GetCField("SHOWING"), std::string("N"));
    QCOMPARE(ui::FromAnsi(r.GetCField("DESC")).trimmed(), QStringLiteral("Before"));
}

void NotePropsTest::helpFromTheNotesDialog() {
    startNote();
    QWindow* helpParent = nullptr;
    QWindow* dialogWindow = nullptr;
    runWith(
        [&](TFrmNoteProps& d) {
            dialogWindow = d.windowHandle();
            auto& caption = control<QLineEdit>(d, "EdDescription");
            caption.setFocus();
            QTest::keyClick(&caption, Qt::Key_F1);
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* help = qobject_cast<ui::HelpWindow*>(w); help && help->isVisible())
                    helpParent = help->windowHandle()->transientParent();
        },
        QDialog::Rejected);
    note_->openProperties(TFrmNoteProps::kPageSettings);
    QVERIFY(dialogWindow);
    QCOMPARE(helpParent, dialogWindow);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<ui::HelpWindow*>(w)) w->close();
}

QTEST_MAIN(NotePropsTest)
#include "note_props_test.moc"
