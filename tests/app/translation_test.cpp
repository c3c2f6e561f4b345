// The program in German: the translator main() installs for a German locale, and what it changes
// in the tray menu, Notes & Reminders, the dialogs, the welcome note and the command line.
#include "app/translation.h"

#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "app/store/templates.h"
#include "dialogs/alarm_window.h"
#include "dialogs/maintain_notes.h"
#include "dialogs/note_props.h"
#include "support/app_fixture.h"
#include "ui/widgets/rich_edit.h"

using namespace qx;
using test::AppFixture;

namespace {

QStringList itemsOf(const QMenu& menu) {
    QStringList items;
    for (const QAction* a : menu.actions())
        if (!a->isSeparator()) items << a->text();
    return items;
}

}  // namespace

class TranslationTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init() { f_ = std::make_unique<AppFixture>(); }
    void cleanup() { f_.reset(); }

    void trayMenuAndTheWindowWithoutATray();
    void notesAndRemindersPages();
    void dialogsAndTheirButtons();
    void theWelcomeNoteInGerman();
    void aTemplatesLongDateInGermanOrder();
    void commandLine_data();
    void commandLine();

  private:
    std::unique_ptr<AppFixture> f_;
};

void TranslationTest::initTestCase() {
    // A region falls back to its language: Austrian German reads the German file.
    QVERIFY(app::InstallTranslations(*qApp, QLocale(QLocale::German, QLocale::Austria)));
}

void TranslationTest::trayMenuAndTheWindowWithoutATray() {
    f_->installTemplates();
    app::TFrmNotesMain& main = f_->start();
    auto* tray = main.findChild<QMenu*>(QStringLiteral("PopupMenu1"));
    QVERIFY(tray);
    QCOMPARE(itemsOf(*tray),
             QStringList({"Neue Notiz", "Notizen && Erinnerungen ...", "Notiz suchen ...",
                          "Alle Notizen ausblenden", "Notizen importieren ...", "Hilfe ...",
                          "Über ...", "Einstellungen ...", "Tackvelle beenden"}));
    QStringList buttons;
    for (const QPushButton* b : main.findChildren<QPushButton*>()) buttons << b->text();
    QCOMPARE(buttons, itemsOf(*tray));

    // A note's own menu.
    app::TFrmNote* note = main.NewNoteFromTemplate(1);
    QVERIFY(note);
    const QStringList noteItems = itemsOf(note->menu());
    for (const char* item :
         {"Notizeigenschaften ...", "Erinnerung festlegen ...", "Notiz ausblenden",
          "Notiz in den Papierkorb", "Im Vordergrund bleiben", "Neue Notiz ..."})
        QVERIFY2(noteItems.contains(QString::fromUtf8(item)), item);
}

void TranslationTest::notesAndRemindersPages() {
    app::TFrmNotesMain& main = f_->start();
    main.RunCommand({app::Command::Kind::Notes, {}});
    app::TFrmMaintainNotes* list = main.maintainNotes();
    QVERIFY(list);
    QCOMPARE(list->windowTitle(), QStringLiteral("Notizen & Erinnerungen"));
    const QTabWidget& pages = list->pageControl();
    QCOMPARE(pages.tabText(0), QStringLiteral("Alle Notizen"));
    QCOMPARE(pages.tabText(1), QStringLiteral("Aktive Erinnerungen"));
    QCOMPARE(pages.tabText(2), QStringLiteral("Papierkorb"));
    QCOMPARE(list->searchField().placeholderText(), QStringLiteral("Notizen suchen"));
}

void TranslationTest::dialogsAndTheirButtons() {
    // A form's texts: the note's properties with OK and Cancel of its own.
    app::TFrmNoteProps props;
    QCOMPARE(props.windowTitle(), QStringLiteral("Notizeigenschaften"));
    QStringList buttons;
    for (const QPushButton* b : props.findChildren<QPushButton*>()) buttons << b->text();
    QVERIFY2(buttons.contains(QStringLiteral("Abbrechen")), qPrintable(buttons.join(u'|')));
    // Texts put together from parts: a reminder every month on a day, the German way.
    const QStringList types = app::ReminderTypeTexts(QDate(2026, 3, 5), QLocale(QLocale::German));
    QCOMPARE(types[0], QStringLiteral("Donnerstag, 5. März 2026"));
    QCOMPARE(types[1], QStringLiteral("Jeden Tag"));
    QCOMPARE(types[4], QStringLiteral("Jeden Monat am 5."));
    QCOMPARE(types[5], QStringLiteral("Jedes Jahr am 5. März"));

    // A window built in code.
    app::TFrmAlarm alarm(f_->folder.toStdString());
    QCOMPARE(alarm.windowTitle(), QStringLiteral("Notiz-Erinnerung"));
    QCOMPARE(alarm.BtnSnooze->text(), QStringLiteral("Schlummern"));

    // Qt's own buttons in the questions, where the system has Qt's German translation.
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_de.qm"))
        QSKIP("Qt's German translation is not installed (Debian: qt6-translations-l10n)");
    QMessageBox box(QMessageBox::Question, QString(), QString(),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QCOMPARE(box.button(QMessageBox::Yes)->text().remove(u'&'), QStringLiteral("Ja"));
    QCOMPARE(box.button(QMessageBox::No)->text().remove(u'&'), QStringLiteral("Nein"));
    QCOMPARE(box.button(QMessageBox::Cancel)->text().remove(u'&'), QStringLiteral("Abbrechen"));
}

void TranslationTest::theWelcomeNoteInGerman() {
    // Its text is RTF made in code: the German quotation marks and umlauts must survive the
    // code page it is written in.
    f_->installTemplates();
    app::TFrmNotesMain& main = f_->start(false);
    main.setWelcomeNote(true);
    main.Initialize();
    QCOMPARE(main.noteWindows().size(), 1);
    app::TFrmNote* welcome = main.noteWindows()[0];
    QCOMPARE(welcome->captionText(), QStringLiteral("Willkommen bei Tackvelle"));
    const QString text = welcome->editor().plainText();
    QVERIFY2(text.startsWith(QStringLiteral("Hier wohnen Ihre Notizen.\n")), qPrintable(text));
    // The fixture's desktop has no tray: the window stands in for it.
    QVERIFY2(text.contains(QStringLiteral("unter „Notizen & Erinnerungen“: im Tackvelle-Fenster")),
             qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("wenn Sie sie gelesen haben.")), qPrintable(text));
}

void TranslationTest::aTemplatesLongDateInGermanOrder() {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ui::RichEdit edit;
    edit.loadRtf("{\\rtf1\\ansi\\pard <LONGDATE>\\par <C>\\par}");
    app::FillTemplatePlaceholders(edit, QDateTime(QDate(2026, 3, 5), QTime(9, 30)),
                                  QStringLiteral("d.M.yyyy"));
    QLocale::setDefault(before);
    QCOMPARE(edit.plainText(), QStringLiteral("Donnerstag, 5. März 2026\n"));
}

void TranslationTest::commandLine_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("expected");
    const QStringList german = {
        "Aufruf: tackvelle [BEFEHL]",
        "Befehle:", "  --shutdown            alle Notizen speichern und Tackvelle beenden"};
    QTest::newRow("help in German") << "de_DE.UTF-8" << QStringList{"--help"} << 0 << german;
    QTest::newRow("help, German without a region")
        << "de" << QStringList{"-h"} << 0 << QStringList{"Aufruf: tackvelle [BEFEHL]"};
    QTest::newRow("a mistake in German")
        << "de_DE.UTF-8" << QStringList{"--wrong"} << 2
        << QStringList{"tackvelle: unbekannte Option '--wrong'",
                       "Mit 'tackvelle --help' erhalten Sie weitere Informationen."};
    QTest::newRow("help in English") << "C" << QStringList{"--help"} << 0
                                     << QStringList{"Usage: tackvelle [COMMAND]", "Commands:"};
    QTest::newRow("help in a language it does not speak")
        << "fr_FR.UTF-8" << QStringList{"--help"} << 0 << QStringList{"Usage: tackvelle [COMMAND]"};
}

// No display is needed: --help runs before the program looks for one.
void TranslationTest::commandLine() {
    QFETCH(QString, lang);
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QStringList, expected);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"LC_ALL", "LC_MESSAGES", "LANGUAGE", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("LANG"), lang);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QX_PROGRAM), arguments);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), code);
    const QString out =
        QString::fromUtf8(code == 0 ? p.readAllStandardOutput() : p.readAllStandardError());
    for (const QString& line : expected) QVERIFY2(out.contains(line), qPrintable(out));
}

QTEST_MAIN(TranslationTest)
#include "translation_test.moc"
