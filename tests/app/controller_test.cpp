// The controller on real tables: the first start, notes made from templates, Hide All Notes, the
// shutdown, the packing rule, the repair after an unclean end, and a second start.
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>

#include "app/store/record_values.h"
#include "dialogs/maintain_notes.h"
#include "engine/dates.h"
#include "support/app_fixture.h"
#include "ui/data/dataset_model.h"
#include "ui/rtf/rtf.h"
#include "ui/services/data_folder.h"
#include "ui/services/datetime.h"
#include "ui/services/handles.h"
#include "ui/services/single_instance.h"
#include "ui/widgets/rich_edit.h"

using namespace qx;
using app::TFrmNote;
using test::AppFixture;

class ControllerTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { f_ = std::make_unique<AppFixture>(); }
    void cleanup() { f_.reset(); }

    void firstStartMakesEverything();
    void theFirstStartWelcomes();
    void theWindowWithoutATrayOffersTheTrayMenu();
    void commandsOpenTheirWindows();
    void templatesMakeNotes_data();
    void templatesMakeNotes();
    void positionCodes_data();
    void positionCodes();
    void newNotesKeepOutOfEachOthersWay();
    void templateMenuListsTheSetTemplates();
    void newNoteWithoutTheAppendLock();
    void aRefusedNewNoteLeavesNothingBehind();
    void hideAllNotes();
    void engineErrorsStayWithTheProgram();
    void shutdownSavesEveryNote();
    void packingAfterTwentySixCleanShutdowns_data();
    void packingAfterTwentySixCleanShutdowns();
    void uncleanEndRebuildsTheIndexes();
    void tableThatCannotOpen();
    void secondInstanceTouchesNothing();

  private:
    std::unique_ptr<AppFixture> f_;
};

void ControllerTest::firstStartMakesEverything() {
    app::TFrmNotesMain& main = f_->start();
    for (const char* name : {"notes.dbf", "notes.dbt", "notes.mdx", "Trash.dbf", "Trash.dbt",
                             "Trash.mdx", "defaults.dbf", "defaults.mdx"})
        QVERIFY2(f_->exists(name), name);
    QVERIFY(f_->config().contains("[Status]"));
    QVERIFY(f_->config().contains("TerminatedOK=0"));
    QVERIFY(!main.packFlag());
    QVERIFY(main.settings().enableSounds);
    QVERIFY(main.settings().enableUrl);
    QVERIFY(!main.settings().backupFiles);
    QVERIFY(!main.settings().emptyTrash);
    QCOMPARE(main.QxNotes().CurrentTag(), std::string("SHOWING"));
    QVERIFY(main.TimerCheck.isActive());
    QVERIFY(f_->ui.messages.empty());
    // Without a tray the controller's own window is the way in.
    QVERIFY(main.isVisible());
    QVERIFY(main.findChild<QPushButton*>(QStringLiteral("BtnShutdown")));
    // Each new table's header names its index on disk, the empty trash's too, so that other
    // programs that write the tables keep the indexes.
    for (const char* name : {"notes.dbf", "Trash.dbf"}) {
        QFile dbf(f_->folder + QLatin1String(name));
        QVERIFY(dbf.open(QIODevice::ReadOnly));
        QCOMPARE(dbf.read(32).at(28), '\x01');
    }
    // The five tags, in the index the tables were made with.
    TQxDbf& notes = f_->view(app::NoteTable::Notes);
    for (const char* tag : {"BOARD", "HANDLE", "SHOWING", "ALARMACT", "EXPIREACT"})
        QVERIFY2(notes.SetOrderToTag(tag), tag);
}

void ControllerTest::templatesMakeNotes_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("expected");  // the text, with the placeholders put in
    QTest::addColumn<int>("caret");         // where the caret stands afterwards, -1: start
    const QDateTime now = QDateTime::currentDateTime();
    const QString date =
        now.date().toString(QString::fromStdString(appDateSettings().shortDatePattern));
    const QString longDate = ui::FormatDateTime(QStringLiteral("dddd, mmmm d, yyyy"), now);
    QTest::newRow("plain note") << 1 << QString() << 0;
    QTest::newRow("to do list") << 2 << QStringLiteral("To Do\n1. \n2. ") << 9;
    QTest::newRow("phone message, date and time")
        << 3 << QStringLiteral("While you were out\nPhone message taken %1 at ").arg(date) << -2;
    QTest::newRow("journal, long date")
        << 4 << QStringLiteral("%1\n").arg(longDate) << static_cast<int>(longDate.size() + 1);
}

void ControllerTest::templatesMakeNotes() {
    QFETCH(int, number);
    QFETCH(QString, expected);
    QFETCH(int, caret);
    f_->installTemplates();
    app::TFrmNotesMain& main = f_->start();
    // The window standing in for the tray would push a corner note aside (see below).
    main.hide();
    TFrmNote* note = main.NewNoteFromTemplate(number);
    QVERIFY(note);
    QVERIFY(note->isVisible());
    const QString text = note->editor().plainText();
    QVERIFY2(text.startsWith(expected), qPrintable(text.toUtf8().toPercentEncoding(" ,:")));
    QVERIFY(!text.contains(QStringLiteral("<DATE>")));
    QVERIFY(!text.contains(QStringLiteral("<TIME>")));
    QVERIFY(!text.contains(QStringLiteral("<LONGDATE>")));
    QVERIFY(!text.contains(QStringLiteral("<C>")));
    if (caret >= 0) QCOMPARE(note->editor().caretPosition(), caret);
    if (caret == -2) {
        // The caret marker stood after "From: ".
        const int from = static_cast<int>(text.indexOf(QStringLiteral("From: ")));
        QCOMPARE(note->editor().caretPosition(), from + 6);
    }
    QVERIFY(note->captionText().isEmpty());

    // The record: appended under the window's number, made from the template.
    TQxDbf& notes = f_->view(app::NoteTable::Notes);
    notes.Go(note->recordNumber);
    QCOMPARE(notes.GetCField("SHOWING"), std::string("Y"));
    QCOMPARE(QString::fromStdString(notes.GetCField("NOTEBOARD")).trimmed(),
             QString::number(number));
    QCOMPARE(notes.GetLongField("HANDLE"), static_cast<std::int32_t>(note->handle()));
    QCOMPARE(app::FieldTextToDate(note->dateCreatedText.toStdString()), QDate::currentDate());
    QCOMPARE(app::FieldTextToDate(notes.GetDField("DATECREATE")), QDate::currentDate());
    TQxDbf& defaults = f_->view(app::NoteTable::Defaults);
    defaults.Go(number);
    // Saved at once, with the window's caption, which starts empty.
    QCOMPARE(test::Trimmed(notes.GetCField("DESC")), std::string());
    QCOMPARE(notes.GetLongField("WIDTH"), defaults.GetLongField("WIDTH"));
    QCOMPARE(note->width(), static_cast<int>(defaults.GetLongField("WIDTH")));
    QCOMPARE(note->noteColor(), app::ColorFromWin(defaults.GetLongField("COLOR"), Qt::black));
    // The template keeps its placeholders; the note's memo has the text they were filled into.
    QCOMPARE(ui::PlainTextOfRtf(QByteArray::fromStdString(app::ReadMemo(notes))), text);
    const auto at = app::TFrmNotesMain::PositionFor(
        static_cast<int>(defaults.GetLongField("LEFT")), note->width(), note->height(),
        QGuiApplication::primaryScreen()->availableGeometry());
    QVERIFY(at);
    QCOMPARE(note->pos(), *at);
    QCOMPARE(QPoint(notes.GetLongField("LEFT"), notes.GetLongField("TOP")), *at);
}

void ControllerTest::theFirstStartWelcomes() {
    f_->installTemplates();
    const auto startWelcoming = [this]() -> app::TFrmNotesMain& {
        app::TFrmNotesMain& main = f_->start(false);
        main.setWelcomeNote(true);
        main.Initialize();
        return main;
    };
    app::TFrmNotesMain& main = startWelcoming();
    QVERIFY(main.firstStart());
    QCOMPARE(main.noteWindows().size(), 1);
    TFrmNote* welcome = main.noteWindows()[0];
    QCOMPARE(welcome->captionText(), QStringLiteral("Welcome to Tackvelle"));
    const QString text = welcome->editor().plainText();
    // The fixture's desktop has no tray: the note speaks of the window that stands in for it.
    for (const char* words : {"New Note in the Tackvelle window", "caption bar",
                              "right or bottom edge", "collapses", "hides", "Notes & Reminders"})
        QVERIFY2(text.contains(QLatin1String(words)), words);
    // Clear of the window without a tray, every line showing without scrolling.
    QVERIFY(!welcome->frameGeometry().intersects(main.frameGeometry()));
    QVERIFY(!welcome->editor().verticalScrollBar()->isVisible());
    QVERIFY(welcome->editor().document()->size().height() <=
            welcome->editor().viewport()->height());
    // A note like any other, stored.
    TQxDbf& notes = f_->view(app::NoteTable::Notes);
    QCOMPARE(AppFixture::column(notes, "DESC"), std::vector<std::string>{"Welcome to Tackvelle"});
    notes.GoTop();
    QCOMPARE(ui::PlainTextOfRtf(QByteArray::fromStdString(app::ReadMemo(notes))), text);

    // Hidden, it stays away: the next start is not a first one.
    welcome->hideNote();
    f_->shutdown();
    app::TFrmNotesMain& again = startWelcoming();
    QVERIFY(!again.firstStart());
    QCOMPARE(again.noteWindows().size(), 0);
    QCOMPARE(AppFixture::column(f_->view(app::NoteTable::Notes), "DESC").size(), std::size_t(1));
}

void ControllerTest::theWindowWithoutATrayOffersTheTrayMenu() {
    app::TFrmNotesMain& main = f_->start();
    QVERIFY(main.isVisible());
    auto* tray = main.findChild<QMenu*>(QStringLiteral("PopupMenu1"));
    QVERIFY(tray);
    QStringList items;
    for (QAction* a : tray->actions())
        if (!a->isSeparator()) items << a->text();
    QStringList buttons;
    for (QPushButton* b : main.findChildren<QPushButton*>()) buttons << b->text();
    QCOMPARE(buttons, items);
    QCOMPARE(items.last(), QStringLiteral("Shut Down Tackvelle"));

    // Closing the window asks first: No keeps the program running.
    f_->ui.confirmAnswers = {false};
    QVERIFY(!main.close());
    QVERIFY(!main.shutDown());
    QVERIFY(main.isVisible());
    QCOMPARE(f_->ui.questions.size(), std::size_t(1));
    QVERIFY(f_->ui.questions[0].find("Shut down Tackvelle?") != std::string::npos);
    f_->ui.confirmAnswers = {true};
    QVERIFY(main.close());
    QVERIFY(main.shutDown());
}

void ControllerTest::commandsOpenTheirWindows() {
    f_->installTemplates();
    app::TFrmNotesMain& main = f_->start();
    QVERIFY(main.NewNoteFromTemplate(1));
    main.RunCommand({app::Command::Kind::Notes, {}});
    app::TFrmMaintainNotes* list = main.maintainNotes();
    QVERIFY(list && list->isVisible());
    QVERIFY(list->searchField().text().isEmpty());
    main.RunCommand({app::Command::Kind::Find, QStringLiteral("café crème")});
    QCOMPARE(main.maintainNotes(), list);
    QCOMPARE(list->searchField().text(), QStringLiteral("café crème"));
    QCOMPARE(list->searchWords(), QStringList({"cafe", "creme"}));
    // A note from template 1 holds neither word: the list is empty.
    AppFixture::settle();
    QTRY_COMPARE(list->notesModel().rowCount(), 0);
}

void ControllerTest::positionCodes_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QSize>("note");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QPoint>("at");
    const QRect screen(0, 0, 1024, 768);
    QTest::newRow("centre") << 0 << QSize(200, 100) << screen << QPoint(412, 334);
    // (1024 - 121) / 2 = 451.5 and (768 - 101) / 2 = 333.5: halves go to the even neighbour.
    QTest::newRow("centre, halves up to even")
        << 0 << QSize(121, 101) << screen << QPoint(452, 334);
    QTest::newRow("centre, halves down to even")
        << 0 << QSize(123, 103) << screen << QPoint(450, 332);
    QTest::newRow("top left") << 1 << QSize(200, 100) << screen << QPoint(0, 0);
    QTest::newRow("top right") << 2 << QSize(200, 100) << screen << QPoint(824, 0);
    QTest::newRow("bottom left") << 3 << QSize(200, 100) << screen << QPoint(0, 668);
    QTest::newRow("bottom right") << 4 << QSize(200, 100) << screen << QPoint(824, 668);
    // A panel along the top (28 pixels) and a dock on the left (64): the corners keep clear.
    const QRect panels(64, 28, 960, 740);
    QTest::newRow("panels: centre") << 0 << QSize(200, 100) << panels << QPoint(444, 348);
    QTest::newRow("panels: top left") << 1 << QSize(200, 100) << panels << QPoint(64, 28);
    QTest::newRow("panels: top right") << 2 << QSize(200, 100) << panels << QPoint(824, 28);
    QTest::newRow("panels: bottom left") << 3 << QSize(200, 100) << panels << QPoint(64, 668);
    QTest::newRow("panels: bottom right") << 4 << QSize(200, 100) << panels << QPoint(824, 668);
}

void ControllerTest::positionCodes() {
    QFETCH(int, code);
    QFETCH(QSize, note);
    QFETCH(QRect, area);
    QFETCH(QPoint, at);
    const auto p = app::TFrmNotesMain::PositionFor(code, note.width(), note.height(), area);
    QVERIFY(p);
    QCOMPARE(*p, at);
    QVERIFY(!app::TFrmNotesMain::PositionFor(5, 10, 10, area));
}

void ControllerTest::newNotesKeepOutOfEachOthersWay() {
    f_->installTemplates();
    app::TFrmNotesMain& main = f_->start();
    // Three notes from one template: none covers another exactly, all on the screen.
    QList<TFrmNote*> notes;
    for (int i = 0; i < 3; ++i) notes << main.NewNoteFromTemplate(1);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (int i = 0; i < 3; ++i) {
        QVERIFY(notes[i]);
        QVERIFY(area.contains(notes[i]->geometry()));
        for (int j = 0; j < i; ++j) QVERIFY(notes[i]->pos() != notes[j]->pos());
    }
    QCOMPARE(notes[1]->pos() - notes[0]->pos(), notes[2]->pos() - notes[1]->pos());
    QVERIFY((notes[1]->pos() - notes[0]->pos()).manhattanLength() <= 60);

    // The window that stands in for the tray stays uncovered by a note from a corner template.
    QVERIFY(main.isVisible());
    TQxDbf& defaults = f_->view(app::NoteTable::Defaults);
    for (int number = 1; number <= 10; ++number) {
        defaults.Go(number);
        const int code = static_cast<int>(defaults.GetLongField("LEFT"));
        if (code < 1 || code > 4) continue;
        const QSize size(static_cast<int>(defaults.GetLongField("WIDTH")),
                         static_cast<int>(defaults.GetLongField("HEIGHT")));
        main.move(*app::TFrmNotesMain::PositionFor(code, size.width(), size.height(), area));
        TFrmNote* note = main.NewNoteFromTemplate(number);
        QVERIFY(note);
        QVERIFY2(!note->frameGeometry().intersects(main.frameGeometry()),
                 qPrintable(QStringLiteral("template %1").arg(number)));
        QVERIFY(area.contains(note->geometry()));
        return;
    }
    QFAIL("no corner template");
}

void ControllerTest::templateMenuListsTheSetTemplates() {
    f_->installTemplates();
    app::TFrmNotesMain& main = f_->start();
    QMenu* menu = main.makeTemplateMenu(QStringLiteral("New Note"), &main);
    main.RefreshTemplateMenu(*menu);
    QStringList shown;
    for (QAction* a : menu->actions())
        if (a->isVisible()) shown << a->text() + u'=' + a->data().toString();
    QCOMPARE(shown, QStringList({"Yellow Note=1", "To Do List=2", "Phone Message=3",
                                 "Journal Entry=4", "Shopping List=5"}));

    // A row whose DESC is another number's unset text is set; "&" shows as itself.
    TQxDbf& defaults = f_->view(app::NoteTable::Defaults);
    defaults.Go(4);
    defaults.SetCField("DESC", "Template 3 - Not Set");
    QVERIFY(app::ReplaceLocked(defaults));
    defaults.Go(5);
    defaults.SetCField("DESC", "Bread & Butter");
    QVERIFY(app::ReplaceLocked(defaults));
    defaults.Go(1);
    defaults.SetCField("DESC", app::UnsetTemplateDesc(1));
    QVERIFY(app::ReplaceLocked(defaults));
    main.RefreshTemplateMenu(*menu);
    shown.clear();
    for (QAction* a : menu->actions())
        if (a->isVisible()) shown << a->text();
    QCOMPARE(shown, QStringList({"To Do List", "Phone Message", "Template 3 - Not Set",
                                 "Bread && Butter"}));

    // Choosing an item makes a note from its template.
    menu->actions()[1]->trigger();
    QCOMPARE(main.noteWindows().size(), 1);
    TQxDbf& notes = f_->view(app::NoteTable::Notes);
    QCOMPARE(AppFixture::column(notes, "NOTEBOARD"), std::vector<std::string>{"2"});
}

void ControllerTest::newNoteWithoutTheAppendLock() {
    f_->installTemplates();
    app::TFrmNotesMain& main = f_->start();
    TQxDbf& other = f_->view(app::NoteTable::Notes);
    QVERIFY(other.ALock());
    QVERIFY(!main.NewNoteFromTemplate(1));
    other.UnLock();
    AppFixture::settle();
    QCOMPARE(main.noteWindows().size(), 0);
    QCOMPARE(f_->ui.messages.size(), std::size_t(1));
    QVERIFY(AppFixture::column(other, "SHOWING").empty());
    // With the lock free again it works.
    QVERIFY(main.NewNoteFromTemplate(1));
    QCOMPARE(AppFixture::column(other, "SHOWING").size(), std::size_t(1));
}

// The refused note is not half made in the program's notes component either: the next pass over
// the notes finds them as they were.
void ControllerTest::aRefusedNewNoteLeavesNothingBehind() {
    f_->installTemplates();
    app::TFrmNotesMain& main = f_->start();
    QVERIFY(main.NewNoteFromTemplate(2));
    TQxDbf& other = f_->view(app::NoteTable::Notes);
    QVERIFY(other.ALock());
    QVERIFY(!main.NewNoteFromTemplate(1));
    other.UnLock();
    main.HideAllNotes();
    AppFixture::settle();
    QCOMPARE(AppFixture::column(other, "NOTEBOARD"), std::vector<std::string>{"2"});
    QCOMPARE(AppFixture::column(other, "SHOWING"), std::vector<std::string>{"N"});
}

void ControllerTest::hideAllNotes() {
    f_->installTemplates();
    app::TFrmNotesMain& main = f_->start();
    for (int n : {1, 2, 3}) QVERIFY(main.NewNoteFromTemplate(n));
    // A note hidden before keeps its place.
    main.noteWindows().first()->hideNote();
    AppFixture::settle();
    QCOMPARE(main.noteWindows().size(), 2);
    main.HideAllNotes();
    AppFixture::settle();
    QCOMPARE(main.noteWindows().size(), 0);
    TQxDbf& notes = f_->view(app::NoteTable::Notes);
    QCOMPARE(AppFixture::column(notes, "SHOWING"), (std::vector<std::string>{"N", "N", "N"}));
    QCOMPARE(AppFixture::column(notes, "NOTEBOARD"), (std::vector<std::string>{"1", "2", "3"}));
}

// The controller turns the engine's own error handling off (it would end the program) and reads
// the codes itself; making, saving and checking notes must leave it off.
void ControllerTest::engineErrorsStayWithTheProgram() {
    f_->installTemplates();
    app::TFrmNotesMain& main = f_->start();
    QVERIFY(!engineErrors().reporting);
    TFrmNote* note = main.NewNoteFromTemplate(1);
    QVERIFY(note);
    QVERIFY(note->MoveToNoteRecord());
    main.scheduler().CheckReminders();
    QVERIFY(!engineErrors().reporting);
    main.QxNotes().Go(9999);  // no such record: a code to read, not the end of the program
    QVERIFY(EngineErrorCode() != 0);
    QVERIFY(!engineErrors().halted);
    QCOMPARE(f_->ui.terminateRequests, 0);
}

void ControllerTest::shutdownSavesEveryNote() {
    f_->installTemplates();
    app::TFrmNotesMain& main = f_->start();
    TFrmNote* first = main.NewNoteFromTemplate(1);
    TFrmNote* second = main.NewNoteFromTemplate(2);
    first->editor().loadRtf("typed before shutdown");
    first->move(40, 50);
    second->hideNote();
    f_->shutdown();
    QVERIFY(f_->config().contains("TerminatedOK=1"));
    QVERIFY(f_->config().contains("LastPacked=1"));
    QCOMPARE(ui::handles().size(), std::size_t(0));

    // The next start shows the note that was showing, as it was.
    f_->ui.messages.clear();
    app::TFrmNotesMain& again = f_->start();
    QCOMPARE(again.noteWindows().size(), 1);
    TFrmNote* back = again.noteWindows().first();
    QCOMPARE(back->editor().plainText(), QStringLiteral("typed before shutdown"));
    QCOMPARE(back->pos(), QPoint(40, 50));
    QVERIFY(!again.packFlag());
    TQxDbf& notes = f_->view(app::NoteTable::Notes);
    notes.Go(back->recordNumber);
    QCOMPARE(notes.GetLongField("HANDLE"), static_cast<std::int32_t>(back->handle()));
}

void ControllerTest::packingAfterTwentySixCleanShutdowns_data() {
    QTest::addColumn<int>("lastPacked");
    QTest::addColumn<bool>("packs");
    QTest::newRow("25 shutdowns") << 25 << false;
    QTest::newRow("26 shutdowns") << 26 << true;
}

void ControllerTest::packingAfterTwentySixCleanShutdowns() {
    QFETCH(int, lastPacked);
    QFETCH(bool, packs);
    f_->installTemplates();
    f_->start();
    for (int n : {1, 2}) QVERIFY(f_->main->NewNoteFromTemplate(n));
    f_->main->noteWindows().first()->trashNote();  // leaves a deleted record in notes.dbf
    f_->shutdown();
    f_->writeConfig(QStringLiteral("[Status]\r\nTerminatedOK=1\r\nLastPacked=%1\r\n")
                        .arg(lastPacked)
                        .toLatin1());

    app::TFrmNotesMain& main = f_->start();
    QCOMPARE(main.packFlag(), packs);
    QCOMPARE(f_->config().contains("LastPacked=0"), packs);
    main.Shutdown();
    QCOMPARE(f_->config().contains(
                 QStringLiteral("LastPacked=%1").arg(packs ? 1 : lastPacked + 1).toLatin1()),
             true);
    // Packing removed the deleted record for good.
    QFile dbf(f_->folder + QStringLiteral("notes.dbf"));
    QVERIFY(dbf.open(QIODevice::ReadOnly));
    const QByteArray header = dbf.read(8);
    const int records =
        static_cast<unsigned char>(header[4]) | (static_cast<unsigned char>(header[5]) << 8);
    QCOMPARE(records, packs ? 1 : 2);
}

void ControllerTest::uncleanEndRebuildsTheIndexes() {
    f_->installTemplates();
    f_->start();
    QVERIFY(f_->main->NewNoteFromTemplate(1));
    f_->main->noteWindows().first()->editor().loadRtf("survives");
    f_->main->noteWindows().first()->flushAutosave();
    f_->main->noteWindows().first()->UpdateNote();
    // The program dies here: no shutdown, TerminatedOK stays 0. Its index is damaged meanwhile.
    f_->main.reset();
    ResetEngine();
    ResetSemaphores();
    QFile mdx(f_->folder + QStringLiteral("notes.mdx"));
    QVERIFY(mdx.open(QIODevice::ReadWrite));
    mdx.write(QByteArray(64, '\xFF'));
    mdx.close();

    app::TFrmNotesMain& main = f_->start(false);
    QVERIFY(main.packFlag());
    QVERIFY(!f_->exists("notes.mdx"));
    QVERIFY(!f_->exists("Trash.mdx"));
    QVERIFY(!f_->exists("defaults.mdx"));
    main.Initialize();
    QVERIFY(f_->exists("notes.mdx"));
    QVERIFY(f_->exists("defaults.mdx"));
    QVERIFY(f_->ui.messages.empty());
    QCOMPARE(main.noteWindows().size(), 1);
    QCOMPARE(main.noteWindows().first()->editor().plainText(), QStringLiteral("survives"));
    TQxDbf& notes = f_->view(app::NoteTable::Notes);
    QVERIFY(notes.SetOrderToTag("HANDLE"));
    QVERIFY(notes.Find(std::to_string(main.noteWindows().first()->handle())));
}

void ControllerTest::tableThatCannotOpen() {
    // A notes "table" that is no table: a warning names it and the program asks to end.
    QFile bad(f_->folder + QStringLiteral("notes.dbf"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("this is not a table");
    bad.close();
    app::TFrmNotesMain& main = f_->start();
    QCOMPARE(f_->ui.messages.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(f_->ui.messages[0]),
             QStringLiteral("Unable to open ") + f_->folder + QStringLiteral("notes.dbf"));
    QVERIFY(f_->ui.terminateRequests > 0);
    QCOMPARE(main.noteWindows().size(), 0);
    // The other tables were still tried.
    QVERIFY(f_->exists("Trash.dbf"));
    bad.open(QIODevice::ReadOnly);
    QCOMPARE(bad.readAll(), QByteArray("this is not a table"));
}

void ControllerTest::secondInstanceTouchesNothing() {
    // This test holds the guard the program takes; the program, started as a second instance
    // on an empty data folder, must end at once without making a single file there.
    ui::SingleInstance first(QStringLiteral("Tackvelle-") + ui::DataFolderKey(f_->folder));
    QCOMPARE(first.acquire(), ui::SingleInstance::Result::First);
    QSignalSpy asked(&first, &ui::SingleInstance::activationRequested);
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TACKVELLE_HOME"), f_->dir.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(QX_PROGRAM), {});
    QVERIFY(second.waitForStarted());
    for (int i = 0; i < 100 && second.state() != QProcess::NotRunning; ++i) {
        QCoreApplication::processEvents();
        second.waitForFinished(100);
    }
    QCOMPARE(second.state(), QProcess::NotRunning);
    QCOMPARE(second.exitCode(), 0);
    QTRY_COMPARE(asked.count(), 1);
    QCOMPARE(QDir(f_->dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
}

QTEST_MAIN(ControllerTest)
#include "controller_test.moc"
