// The Notes & Reminders window on real tables: its pages (one per named template, the prefix
// comparison of the template filter), the grids and editors, each pop-up action and what it does
// to both tables and to open note windows, the questions asked first, refused locks that leave
// everything in place, "Empty Trash Bin" ending on a record another program holds, double click,
// Ctrl+Delete, the memo written back, refresh, placement and help.
#include "dialogs/maintain_notes.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>

#include "dialogs/note_props.h"
#include "engine/dates.h"
#include "support/app_fixture.h"
#include "support/child_process.h"
#include "ui/data/data_grid.h"
#include "ui/data/dataset_model.h"
#include "ui/data/memo_link.h"
#include "ui/services/datetime.h"
#include "ui/services/handles.h"
#include "ui/widgets/help.h"
#include "ui/widgets/rich_edit.h"

using namespace qx;
using app::TFrmMaintainNotes;
using app::TFrmNote;
using app::TFrmNoteProps;
using platform::Answer;
using test::AppFixture;

namespace {

// The column texts of a model, one per row.
QStringList columnOf(const ui::DataSetModel& model, int column) {
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) out << model.textAt(r, column);
    return out;
}

}  // namespace

class MaintainNotesTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void windowAndColumns();
    void aNoteWithoutCaptionShowsItsFirstLine();
    void everyTabCanBeReached();
    void onlyThreePagesWithoutNamedTemplates();
    void aNamedTemplateAddsItsPage();
    void templateOnesPageListsTemplateTensNotes();
    void activeRemindersPage();
    void gridModelPassesTheTester();
    void operationsReturnWithTheGridsRead();
    void editPropertiesOfAHiddenNote();
    void editPropertiesOfAShowingNote();
    void showNoteOnDesktopToggles();
    void sendShowingNoteToTrash();
    void sendToTrashWithoutTheTrashLock();
    void restoreNote_data();
    void restoreNote();
    void restoreWithoutTheNotesLock();
    void emptyTrash_data();
    void emptyTrash();
    void emptyTrashEndsOnAHeldRecord_data();
    void emptyTrashEndsOnAHeldRecord();
    void doubleClick();
    void ctrlDeleteDeletesWithoutTrash();
    void editorWritesTheNoteText();
    void importNotesFromTheList();
    void aShowingNoteAndTheEditorShareOneText();
    void windowSavesReachTheEditor();
    void refreshShowsWhatOthersWrote();
    void openedOnceFromEveryEntry();
    void placementAndHelp();

  private:
    TFrmMaintainNotes& open();
    // Template rows: all unset, or one named.
    void unsetTemplates();
    void nameTemplate(int number, const std::string& name);
    // A hidden note appended to notes.dbf by a component of the test's own.
    void addNote(const std::string& desc, const std::string& board = "1", bool alarm = false,
                 const std::string& memo = "");
    // Three trashed notes in Trash.dbf.
    void fillTrash(const std::vector<std::string>& descs);
    static void settle() { AppFixture::settle(); }
    // Puts the notes grid on the row whose caption is `desc`.
    void selectNote(const QString& desc);
    void selectTrashed(const QString& desc);
    std::vector<std::string> column(app::NoteTable table, const char* field) {
        TQxDbf& view = f_->view(table);
        return AppFixture::column(view, field);
    }

    std::unique_ptr<AppFixture> f_;
    app::TFrmNotesMain* main_ = nullptr;
    int propsRuns_ = 0;
};

void MaintainNotesTest::init() {
    f_ = std::make_unique<AppFixture>();
    f_->installTemplates();
    main_ = &f_->start();
    propsRuns_ = 0;
}

void MaintainNotesTest::cleanup() {
    app::SetNotePropsRunner(nullptr);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<ui::HelpWindow*>(w)) w->close();
    f_.reset();
    main_ = nullptr;
    settle();
}

TFrmMaintainNotes& MaintainNotesTest::open() {
    main_->NotesAndReminders();
    settle();
    TFrmMaintainNotes* w = main_->maintainNotes();
    if (!w) qFatal("no Notes & Reminders window");
    return *w;
}

void MaintainNotesTest::unsetTemplates() {
    TQxDbf& defaults = f_->view(app::NoteTable::Defaults);
    for (int n = 1; n <= 10; ++n) {
        defaults.Go(n);
        defaults.SetCField("DESC", app::UnsetTemplateDesc(n));
        QVERIFY(app::ReplaceLocked(defaults));
    }
}

void MaintainNotesTest::nameTemplate(int number, const std::string& name) {
    TQxDbf& defaults = f_->view(app::NoteTable::Defaults);
    defaults.Go(number);
    defaults.SetCField("DESC", name);
    QVERIFY(app::ReplaceLocked(defaults));
}

void MaintainNotesTest::addNote(const std::string& desc, const std::string& board, bool alarm,
                                const std::string& memo) {
    TQxDbf& notes = f_->view(app::NoteTable::Notes);
    notes.ClearRecord();
    notes.SetCField("DESC", desc);
    notes.SetCField("NOTEBOARD", board);
    notes.SetCField("SHOWING", "N");
    notes.SetCField("MINIMIZED", "N");
    notes.SetCField("ALARMACT", app::YesNo(alarm));
    notes.SetCField("EXPIRES", "N");
    notes.SetLongField("WIDTH", 150);
    notes.SetLongField("HEIGHT", 120);
    notes.SetLongField("LEFT", 10);
    notes.SetLongField("TOP", 10);
    notes.SetLongField("COLOR", 10092543);
    notes.SetDField("DATECREATE", DateFrom(2024, 5, 17));
    app::WriteMemo(notes, memo.empty() ? "{\\rtf1 " + desc + " text}" : memo);
    QVERIFY(app::AppendLocked(notes));
}

void MaintainNotesTest::fillTrash(const std::vector<std::string>& descs) {
    TQxDbf& trash = f_->view(app::NoteTable::Trash);
    for (const std::string& desc : descs) {
        trash.ClearRecord();
        trash.SetCField("DESC", desc);
        trash.SetCField("NOTEBOARD", "2");
        trash.SetCField("SHOWING", "Y");
        trash.SetLongField("HANDLE", 12345);
        trash.SetLongField("WIDTH", 150);
        trash.SetLongField("HEIGHT", 120);
        trash.SetDField("DATECREATE", DateFrom(2023, 1, 2));
        app::WriteMemo(trash, "{\\rtf1 trashed " + desc + "}");
        QVERIFY(app::AppendLocked(trash));
    }
}

void MaintainNotesTest::selectNote(const QString& desc) {
    TFrmMaintainNotes& w = *main_->maintainNotes();
    settle();
    const int row = static_cast<int>(columnOf(w.notesModel(), 0).indexOf(desc));
    QVERIFY2(row >= 0, qPrintable(desc));
    w.notesModel().setCurrentRow(row);
    QCOMPARE(QString::fromStdString(test::Trimmed(w.QxNotesMaint().GetCField("DESC"))), desc);
}

void MaintainNotesTest::selectTrashed(const QString& desc) {
    TFrmMaintainNotes& w = *main_->maintainNotes();
    settle();
    const int row = static_cast<int>(columnOf(w.trashModel(), 0).indexOf(desc));
    QVERIFY2(row >= 0, qPrintable(desc));
    w.trashModel().setCurrentRow(row);
    QCOMPARE(QString::fromStdString(test::Trimmed(w.QxTrashMaint().GetCField("DESC"))), desc);
}

// --- the window -----------------------------------------------------------------------------

void MaintainNotesTest::windowAndColumns() {
    addNote("First");
    TFrmMaintainNotes& w = open();
    QCOMPARE(w.windowTitle(), QStringLiteral("Notes & Reminders"));
    QVERIFY(w.isVisible());
    QCOMPARE(w.pageControl().currentIndex(), int(TFrmMaintainNotes::kPageAllNotes));
    QCOMPARE(w.pageControl().tabText(0), QStringLiteral("All Notes"));
    QCOMPARE(w.pageControl().tabText(1), QStringLiteral("Active Reminders"));
    QCOMPARE(w.pageControl().tabText(2), QStringLiteral("Trash Bin"));

    const QStringList notesTitles = {"Note Caption", "Showing", "Created",    "Reminder",
                                     "Alarm",        "Expires", "Expire Date"};
    for (int c = 0; c < notesTitles.size(); ++c)
        QCOMPARE(w.notesModel().headerData(c, Qt::Horizontal).toString(), notesTitles[c]);
    QCOMPARE(w.trashModel().headerData(0, Qt::Horizontal).toString(),
             QStringLiteral("Note Caption"));
    QCOMPARE(w.trashModel().headerData(1, Qt::Horizontal).toString(), QStringLiteral("Created"));
    QCOMPARE(w.trashModel().columnCount(), 2);

    // The row's texts: the flags as letters, the date in the locale's short form.
    QCOMPARE(w.notesModel().rowCount(), 1);
    QCOMPARE(w.notesModel().textAt(0, 0), QStringLiteral("First"));
    QCOMPARE(w.notesModel().textAt(0, 1), QStringLiteral("N"));
    QCOMPARE(w.notesModel().textAt(0, 2), ui::FormatListDate(QDate(2024, 5, 17)));

    // Every heading and every text shows in full, and the window is wide enough for them all.
    const QFontMetrics heading(w.notesGrid().horizontalHeader()->font());
    const QFontMetrics cell(w.notesGrid().font());
    int total = 0;
    for (int c = 0; c < notesTitles.size(); ++c) {
        const int width = w.notesGrid().columnWidth(c);
        QVERIFY2(width > heading.horizontalAdvance(notesTitles[c]), qPrintable(notesTitles[c]));
        QVERIFY2(width > cell.horizontalAdvance(w.notesModel().textAt(0, c)),
                 qPrintable(notesTitles[c]));
        total += width;
    }
    QVERIFY(total <= w.notesGrid().viewport()->width());
    QVERIFY(!w.notesGrid().horizontalScrollBar()->isVisible());
    QVERIFY(w.trashGrid().columnWidth(1) > heading.horizontalAdvance(QStringLiteral("Created")));
    QCOMPARE(w.notesModel().textAt(0, 3), QStringLiteral("N"));
    QCOMPARE(w.notesModel().textAt(0, 5), QStringLiteral("N"));
    QCOMPARE(w.notesEditor().plainText(), QStringLiteral("First text"));
    QVERIFY(w.notesEditor().urlDetection());

    // The two tables are the window's own work areas.
    QCOMPARE(w.QxNotesMaint().name, std::string("QxNotesMaint"));
    QCOMPARE(w.QxTrashMaint().name, std::string("QxTrashMaint"));
    QVERIFY(w.QxNotesMaint().workArea() != main_->QxNotes().workArea());
    QVERIFY(w.QxTrashMaint().workArea() != main_->QxTrash().workArea());
    QVERIFY(w.QxNotesMaint().HideDeletedRecs);

    // The pop-up menus, in order.
    QStringList items;
    for (QAction* a : w.notesMenu().actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(items, QStringList({"Edit Note Properties...", "-", "Show Note on Desktop",
                                 "Send Note to Trash", "-", "Import Notes..."}));
    items.clear();
    for (QAction* a : w.trashMenu().actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(items, QStringList({"Empty Trash Bin", "-", "Restore Note"}));
    QVERIFY(w.notesMenu().actions()[2]->isCheckable());
}

void MaintainNotesTest::aNoteWithoutCaptionShowsItsFirstLine() {
    addNote("", "1", false, "{\\rtf1 \\par   Buy milk\\par and bread}");
    addNote("Named");
    fillTrash({""});
    TFrmMaintainNotes& w = open();
    QCOMPARE(columnOf(w.notesModel(), 0), QStringList({"Buy milk", "Named"}));
    const QModelIndex standIn = w.notesModel().index(0, 0);
    const QModelIndex named = w.notesModel().index(1, 0);
    QCOMPARE(w.notesModel().data(standIn, Qt::ForegroundRole).value<QBrush>(),
             QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text));
    QVERIFY(!w.notesModel().data(named, Qt::ForegroundRole).isValid());
    // Only shown: the caption stays empty.
    QCOMPARE(test::Trimmed(f_->view(app::NoteTable::Notes).GetCField("DESC")), std::string());
    w.setPage(TFrmMaintainNotes::kPageTrash);
    settle();
    QCOMPARE(columnOf(w.trashModel(), 0), QStringList({"trashed"}));
}

void MaintainNotesTest::everyTabCanBeReached() {
    unsetTemplates();
    const char* names[] = {"Yellow", "Journal Entry", "Phone Message", "To Do", "Meeting"};
    for (int n = 0; n < 5; ++n) nameTemplate(n + 1, names[n]);
    TFrmMaintainNotes& w = open();
    w.resize(300, w.height());
    settle();
    QTabBar& bar = *w.pageControl().tabBar();
    QToolButton* right = nullptr;
    for (QToolButton* b : bar.findChildren<QToolButton*>())
        if (b->arrowType() == Qt::RightArrow) right = b;
    QVERIFY(right);
    int last = bar.count() - 1;
    while (last > 0 && !bar.isTabVisible(last)) --last;
    QCOMPARE(last, 7);
    QVERIFY(!bar.rect().contains(bar.tabRect(last)));
    for (int clicks = 0; clicks < 20 && !bar.rect().contains(bar.tabRect(last)); ++clicks) {
        QVERIFY(right->isEnabled());
        right->click();
        settle();
    }
    QVERIFY(bar.rect().contains(bar.tabRect(last)));
    // Clicked, the last page shows its notes.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.tabRect(last).center());
    QCOMPARE(w.pageControl().currentIndex(), last);
    QCOMPARE(w.templateOfPage(last), 5);
}

void MaintainNotesTest::onlyThreePagesWithoutNamedTemplates() {
    unsetTemplates();
    TFrmMaintainNotes& w = open();
    int visible = 0;
    for (int p = 0; p < TFrmMaintainNotes::kPageCount; ++p)
        visible += w.pageControl().isTabVisible(p);
    QCOMPARE(visible, 3);
    QVERIFY(w.pageControl().isTabVisible(TFrmMaintainNotes::kPageTrash));
    QCOMPARE(w.templateOfPage(TFrmMaintainNotes::kFirstTemplatePage), 0);
}

void MaintainNotesTest::aNamedTemplateAddsItsPage() {
    unsetTemplates();
    nameTemplate(3, "Phone & Fax");
    addNote("Call back", "3");
    addNote("Yellow one", "1");
    addNote("Another call", "3");
    TFrmMaintainNotes& w = open();
    int visible = 0;
    for (int p = 0; p < TFrmMaintainNotes::kPageCount; ++p)
        visible += w.pageControl().isTabVisible(p);
    QCOMPARE(visible, 4);
    const int page = TFrmMaintainNotes::kFirstTemplatePage;
    QVERIFY(w.pageControl().isTabVisible(page));
    QCOMPARE(w.pageControl().tabText(page), QStringLiteral("Phone && Fax"));
    QCOMPARE(w.templateOfPage(page), 3);

    w.setPage(page);
    settle();
    // In the order of tag BOARD, equal keys in the order of their records.
    QCOMPARE(columnOf(w.notesModel(), 0), QStringList({"Call back", "Another call"}));
    QCOMPARE(w.QxNotesMaint().CurrentTag(), std::string("BOARD"));
    // The shared grid and editor stand on the active page.
    auto* splitter = w.findChild<QSplitter*>(QStringLiteral("Splitter1"));
    QVERIFY(splitter);
    QCOMPARE(splitter->parentWidget(), w.pageControl().widget(page));
    QCOMPARE(w.notesEditor().plainText(), QStringLiteral("Call back text"));

    w.setPage(TFrmMaintainNotes::kPageAllNotes);
    settle();
    QCOMPARE(splitter->parentWidget(), w.pageControl().widget(TFrmMaintainNotes::kPageAllNotes));
    QCOMPARE(columnOf(w.notesModel(), 0), QStringList({"Call back", "Yellow one", "Another call"}));
}

void MaintainNotesTest::templateOnesPageListsTemplateTensNotes() {
    unsetTemplates();
    nameTemplate(1, "Yellow");
    nameTemplate(10, "Tenth");
    addNote("Of ten", "10");
    addNote("Of one", "1");
    addNote("Of two", "2");
    TFrmMaintainNotes& w = open();
    const int first = TFrmMaintainNotes::kFirstTemplatePage;
    QCOMPARE(w.pageControl().tabText(first), QStringLiteral("Yellow"));
    QCOMPARE(w.pageControl().tabText(first + 1), QStringLiteral("Tenth"));
    QCOMPARE(w.templateOfPage(first + 1), 10);
    QVERIFY(!w.pageControl().isTabVisible(first + 2));
    w.setPage(first);
    settle();
    // The BOARD order puts "1" before "10"; "10" begins with "1".
    QCOMPARE(columnOf(w.notesModel(), 0), QStringList({"Of one", "Of ten"}));
    w.setPage(first + 1);
    settle();
    QCOMPARE(columnOf(w.notesModel(), 0), QStringList({"Of ten"}));
}

void MaintainNotesTest::activeRemindersPage() {
    addNote("Quiet");
    addNote("Ringing", "1", true);
    addNote("Also ringing", "2", true);
    TFrmMaintainNotes& w = open();
    w.setPage(TFrmMaintainNotes::kPageReminders);
    settle();
    QCOMPARE(w.QxNotesMaint().CurrentTag(), std::string("ALARMACT"));
    // In the order of tag ALARMACT, equal keys in the order of their records.
    QCOMPARE(columnOf(w.notesModel(), 0), QStringList({"Ringing", "Also ringing"}));
    QCOMPARE(columnOf(w.notesModel(), 3), QStringList({"Y", "Y"}));
    // The trash page leaves the notes table without a filter.
    w.setPage(TFrmMaintainNotes::kPageTrash);
    settle();
    w.setPage(TFrmMaintainNotes::kPageAllNotes);
    settle();
    QCOMPARE(w.notesModel().rowCount(), 3);
}

void MaintainNotesTest::gridModelPassesTheTester() {
    nameTemplate(2, "Second");
    for (int i = 0; i < 12; ++i)
        addNote("Note " + std::to_string(i), std::to_string(1 + i % 3), i % 4 == 0);
    fillTrash({"T1", "T2"});
    TFrmMaintainNotes& w = open();
    QAbstractItemModelTester notes(&w.notesModel(),
                                   QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester trash(&w.trashModel(),
                                   QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (int page : {1, 3, 4, 2, 0}) {
        w.setPage(page);
        settle();
    }
    selectNote(QStringLiteral("Note 4"));
    w.SendNoteToTrash();
    settle();
    QCOMPARE(w.notesModel().rowCount(), 11);
    w.setPage(TFrmMaintainNotes::kPageTrash);
    settle();
    QCOMPARE(w.trashModel().rowCount(), 3);
    selectTrashed(QStringLiteral("T1"));
    w.RestoreNote();
    settle();
    QCOMPARE(w.trashModel().rowCount(), 2);
    w.EmptyTrashBin();
    settle();
    QCOMPARE(w.trashModel().rowCount(), 0);
    w.setPage(TFrmMaintainNotes::kPageAllNotes);
    settle();
    QCOMPARE(w.notesModel().rowCount(), 12);
}

// Without a turn of the event loop in between, each operation's result is in the grids.
void MaintainNotesTest::operationsReturnWithTheGridsRead() {
    addNote("Kept");
    addNote("Thrown");
    fillTrash({"Old"});
    main_->NotesAndReminders();
    TFrmMaintainNotes& w = *main_->maintainNotes();
    QCOMPARE(w.notesModel().rowCount(), 2);
    w.notesModel().setCurrentRow(1);
    w.SendNoteToTrash();
    QCOMPARE(columnOf(w.notesModel(), 0), QStringList({"Kept"}));
    w.setPage(TFrmMaintainNotes::kPageTrash);
    // The trash keeps the order its index was opened in, the first tag's (BOARD): the note of
    // template 1 before the trashed ones of template 2.
    QCOMPARE(columnOf(w.trashModel(), 0), QStringList({"Thrown", "Old"}));
    w.trashModel().setCurrentRow(0);
    w.RestoreNote();
    QCOMPARE(columnOf(w.trashModel(), 0), QStringList({"Old"}));
    QCOMPARE(columnOf(w.notesModel(), 0), QStringList({"Kept", "Thrown"}));
    w.EmptyTrashBin();
    QCOMPARE(w.trashModel().rowCount(), 0);
    addNote("Elsewhere");
    w.RefreshTables();
    QCOMPARE(w.notesModel().rowCount(), 3);
}

// --- the pop-up actions ---------------------------------------------------------------------

void MaintainNotesTest::editPropertiesOfAHiddenNote() {
    addNote("Hidden");
    addNote("Other");
    TFrmMaintainNotes& w = open();
    long long handleSeen = 0;
    qsizetype windowsSeen = 0;
    bool showingSeen = false;
    app::SetNotePropsRunner([&](TFrmNoteProps& d) -> int {
        ++propsRuns_;
        // The note has a window while its dialog is up, and its record names the window.
        windowsSeen = main_->noteWindows().size();
        if (windowsSeen > 0) handleSeen = main_->noteWindows().first()->handle();
        showingSeen = d.showing();
        d.setDescription(QStringLiteral("Renamed"));
        d.setReminderActive(true);
        return int(QDialog::Accepted);
    });
    selectNote(QStringLiteral("Hidden"));
    w.EditNoteProperties();
    settle();
    QCOMPARE(propsRuns_, 1);
    QCOMPARE(windowsSeen, qsizetype(1));
    QVERIFY(showingSeen);
    // Hidden again afterwards, with what the dialog took.
    QCOMPARE(main_->noteWindows().size(), 0);
    TQxDbf& notes = f_->view(app::NoteTable::Notes);
    notes.Go(1);
    QCOMPARE(test::Trimmed(notes.GetCField("DESC")), std::string("Renamed"));
    QCOMPARE(notes.GetCField("SHOWING"), std::string("N"));
    QCOMPARE(notes.GetCField("ALARMACT"), std::string("Y"));
    QCOMPARE(static_cast<long long>(notes.GetLongField("HANDLE")), handleSeen);
    // The grid shows it after the refresh.
    QCOMPARE(columnOf(w.notesModel(), 0), QStringList({"Renamed", "Other"}));
    QCOMPARE(columnOf(w.notesModel(), 3), QStringList({"Y", "N"}));
    QCOMPARE(w.QxNotesMaint().state(), ds::DataSetState::Browse);
}

void MaintainNotesTest::editPropertiesOfAShowingNote() {
    TFrmNote* note = main_->NewNoteFromTemplate(1);
    QVERIFY(note);
    note->setCaptionText(QStringLiteral("On the desktop"));
    note->UpdateNote();
    TFrmMaintainNotes& w = open();
    app::SetNotePropsRunner([&](TFrmNoteProps& d) -> int {
        ++propsRuns_;
        d.setDescription(QStringLiteral("Still on the desktop"));
        return int(QDialog::Accepted);
    });
    selectNote(QStringLiteral("On the desktop"));
    w.EditNoteProperties();
    settle();
    QCOMPARE(propsRuns_, 1);
    QCOMPARE(main_->noteWindows().size(), 1);
    QCOMPARE(main_->noteWindows().first(), note);
    QCOMPARE(note->captionText(), QStringLiteral("Still on the desktop"));
    QCOMPARE(AppFixture::column(f_->view(app::NoteTable::Notes), "SHOWING"),
             std::vector<std::string>{"Y"});
    QCOMPARE(columnOf(w.notesModel(), 0), QStringList({"Still on the desktop"}));
}

void MaintainNotesTest::showNoteOnDesktopToggles() {
    addNote("Shy");
    TFrmMaintainNotes& w = open();
    selectNote(QStringLiteral("Shy"));
    w.preparePopupMenus();
    QAction* item = w.notesMenu().actions()[2];
    QVERIFY(!item->isChecked());
    item->trigger();
    settle();
    QCOMPARE(main_->noteWindows().size(), 1);
    TFrmNote* note = main_->noteWindows().first();
    QVERIFY(note->isVisible());
    QCOMPARE(note->captionText(), QStringLiteral("Shy"));
    TQxDbf& notes = f_->view(app::NoteTable::Notes);
    notes.Go(1);
    QCOMPARE(notes.GetCField("SHOWING"), std::string("Y"));
    QCOMPARE(static_cast<long long>(notes.GetLongField("HANDLE")), note->handle());
    QCOMPARE(w.notesModel().textAt(0, 1), QStringLiteral("Y"));
    w.preparePopupMenus();
    QVERIFY(item->isChecked());
    QCOMPARE(w.QxNotesMaint().state(), ds::DataSetState::Browse);

    // And off again: the window saves the note as hidden and closes.
    const long long handle = note->handle();
    item->trigger();
    settle();
    QCOMPARE(main_->noteWindows().size(), 0);
    QVERIFY(!ui::handles().find(handle));
    notes.refresh();
    QCOMPARE(notes.GetCField("SHOWING"), std::string("N"));
    QCOMPARE(w.notesModel().textAt(0, 1), QStringLiteral("N"));
    w.preparePopupMenus();
    QVERIFY(!item->isChecked());
}

void MaintainNotesTest::sendShowingNoteToTrash() {
    addNote("Stays");
    TFrmNote* note = main_->NewNoteFromTemplate(2);
    QVERIFY(note);
    note->setCaptionText(QStringLiteral("Goes"));
    note->UpdateNote();
    // Typed since the note saved itself last.
    note->editor().loadRtf("{\\rtf1 typed on the desktop}");
    TFrmMaintainNotes& w = open();
    selectNote(QStringLiteral("Goes"));
    QAction* item = w.notesMenu().actions()[3];
    item->trigger();
    settle();
    // The window closed first, saving what was typed into it.
    QCOMPARE(main_->noteWindows().size(), 0);
    QCOMPARE(column(app::NoteTable::Notes, "DESC"), std::vector<std::string>{"Stays"});
    QCOMPARE(column(app::NoteTable::Trash, "DESC"), std::vector<std::string>{"Goes"});
    TQxDbf& trash = f_->view(app::NoteTable::Trash);
    trash.GoTop();
    QCOMPARE(trash.GetCField("SHOWING"), std::string("N"));
    QCOMPARE(test::Trimmed(trash.GetCField("NOTEBOARD")), std::string("2"));
    ui::RichEdit check;
    check.loadRtf(QByteArray::fromStdString(app::ReadMemo(trash)));
    QCOMPARE(check.plainText(), QStringLiteral("typed on the desktop"));
    // Listed only on the trash page.
    QCOMPARE(columnOf(w.notesModel(), 0), QStringList({"Stays"}));
    w.setPage(TFrmMaintainNotes::kPageTrash);
    settle();
    QCOMPARE(columnOf(w.trashModel(), 0), QStringList({"Goes"}));
    QCOMPARE(w.trashEditor().plainText(), QStringLiteral("typed on the desktop"));
}

void MaintainNotesTest::sendToTrashWithoutTheTrashLock() {
    addNote("Kept");
    fillTrash({"Old"});
    TFrmMaintainNotes& w = open();
    selectNote(QStringLiteral("Kept"));
    TQxDbf& other = f_->view(app::NoteTable::Trash);
    QVERIFY(other.ALock());
    w.SendNoteToTrash();
    settle();
    other.UnLock();
    QCOMPARE(column(app::NoteTable::Notes, "DESC"), std::vector<std::string>{"Kept"});
    QCOMPARE(column(app::NoteTable::Trash, "DESC"), std::vector<std::string>{"Old"});
    QCOMPARE(columnOf(w.notesModel(), 0), QStringList({"Kept"}));
    // The copy does not linger in the controller's trash component to be written over its
    // record by the next move.
    TQxDbf& trash = main_->QxTrash();
    QCOMPARE(trash.state(), ds::DataSetState::Browse);
    trash.GoTop();
    trash.Skip(1);
    QCOMPARE(column(app::NoteTable::Trash, "DESC"), std::vector<std::string>{"Old"});
    QVERIFY(f_->ui.messages.empty());
}

void MaintainNotesTest::restoreNote_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("restored");
    QTest::newRow("Yes") << int(Answer::Yes) << true;
    QTest::newRow("No") << int(Answer::No) << false;
    QTest::newRow("Cancel") << int(Answer::Cancel) << false;
}

void MaintainNotesTest::restoreNote() {
    QFETCH(int, answer);
    QFETCH(bool, restored);
    addNote("Live");
    fillTrash({"Back", "Left"});
    TFrmMaintainNotes& w = open();
    w.setPage(TFrmMaintainNotes::kPageTrash);
    selectTrashed(QStringLiteral("Back"));
    f_->ui.answers = {Answer(answer)};
    w.trashMenu().actions()[2]->trigger();
    settle();
    QCOMPARE(f_->ui.questions, std::vector<std::string>{"Restore this trashed note?"});
    if (restored) {
        QCOMPARE(column(app::NoteTable::Notes, "DESC"), (std::vector<std::string>{"Live", "Back"}));
        QCOMPARE(column(app::NoteTable::Notes, "SHOWING"), (std::vector<std::string>{"N", "N"}));
        QCOMPARE(column(app::NoteTable::Trash, "DESC"), std::vector<std::string>{"Left"});
        QCOMPARE(columnOf(w.trashModel(), 0), QStringList({"Left"}));
        TQxDbf& notes = f_->view(app::NoteTable::Notes);
        notes.Go(2);
        QCOMPARE(app::ReadMemo(notes), std::string("{\\rtf1 trashed Back}"));
        QCOMPARE(test::Trimmed(notes.GetCField("NOTEBOARD")), std::string("2"));
    } else {
        QCOMPARE(column(app::NoteTable::Notes, "DESC"), std::vector<std::string>{"Live"});
        QCOMPARE(column(app::NoteTable::Trash, "DESC"), (std::vector<std::string>{"Back", "Left"}));
    }
    // No window opens for a restored note.
    QCOMPARE(main_->noteWindows().size(), 0);
    w.setPage(TFrmMaintainNotes::kPageAllNotes);
    settle();
    QCOMPARE(w.notesModel().rowCount(), restored ? 2 : 1);
}

void MaintainNotesTest::restoreWithoutTheNotesLock() {
    addNote("Live");
    fillTrash({"Wants back"});
    TFrmMaintainNotes& w = open();
    w.setPage(TFrmMaintainNotes::kPageTrash);
    selectTrashed(QStringLiteral("Wants back"));
    TQxDbf& other = f_->view(app::NoteTable::Notes);
    QVERIFY(other.ALock());
    w.RestoreNote();
    settle();
    other.UnLock();
    QCOMPARE(column(app::NoteTable::Notes, "DESC"), std::vector<std::string>{"Live"});
    QCOMPARE(column(app::NoteTable::Trash, "DESC"), std::vector<std::string>{"Wants back"});
    // Nothing of the copy stays in the window's notes component either.
    QCOMPARE(w.QxNotesMaint().state(), ds::DataSetState::Browse);
    w.setPage(TFrmMaintainNotes::kPageAllNotes);
    settle();
    QCOMPARE(columnOf(w.notesModel(), 0), QStringList({"Live"}));
    QCOMPARE(column(app::NoteTable::Notes, "DESC"), std::vector<std::string>{"Live"});
    // With the lock free it works.
    w.setPage(TFrmMaintainNotes::kPageTrash);
    selectTrashed(QStringLiteral("Wants back"));
    w.RestoreNote();
    QCOMPARE(column(app::NoteTable::Notes, "DESC"),
             (std::vector<std::string>{"Live", "Wants back"}));
}

void MaintainNotesTest::emptyTrash_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("emptied");
    QTest::newRow("Yes") << int(Answer::Yes) << true;
    QTest::newRow("No") << int(Answer::No) << false;
    QTest::newRow("Cancel") << int(Answer::Cancel) << false;
}

void MaintainNotesTest::emptyTrash() {
    QFETCH(int, answer);
    QFETCH(bool, emptied);
    fillTrash({"A", "B", "C", "D"});
    TFrmMaintainNotes& w = open();
    w.setPage(TFrmMaintainNotes::kPageTrash);
    settle();
    f_->ui.answers = {Answer(answer)};
    w.trashMenu().actions()[0]->trigger();
    settle();
    QCOMPARE(f_->ui.questions,
             std::vector<std::string>{"Permanently delete all notes contained in the Trash Bin?"});
    QVERIFY(f_->ui.messages.empty());
    QVERIFY(w.isEnabled());
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(w.trashModel().rowCount(), emptied ? 0 : 4);
    QCOMPARE(column(app::NoteTable::Trash, "DESC").size(), std::size_t(emptied ? 0 : 4));
    QCOMPARE(w.trashEditor().plainText().isEmpty(), emptied);
    // Marked deleted only; the file keeps the records until it is packed.
    TQxDbf& raw = f_->view(app::NoteTable::Trash);
    raw.HideDeletedRecs = false;
    int records = 0;
    int deleted = 0;
    raw.SetOrderTo(0);
    for (raw.GoTop(); !raw.AtEof(); raw.Skip(1)) {
        ++records;
        deleted += raw.Deleted();
    }
    QCOMPARE(records, 4);
    QCOMPARE(deleted, emptied ? 4 : 0);
}

void MaintainNotesTest::emptyTrashEndsOnAHeldRecord_data() {
    QTest::addColumn<bool>("process");
    QTest::newRow("another work area") << false;
    QTest::newRow("another process") << true;
}

void MaintainNotesTest::emptyTrashEndsOnAHeldRecord() {
    QFETCH(bool, process);
    fillTrash({"A", "B", "C", "D", "E"});
    TFrmMaintainNotes& w = open();
    w.setPage(TFrmMaintainNotes::kPageTrash);
    settle();
    // Another program holds C, until it is let go.
    TQxDbf& other = f_->view(app::NoteTable::Trash);
    std::unique_ptr<test::ChildProcess> child;
    if (process) {
        const std::string folder = f_->folder.toStdString();
        child = std::make_unique<test::ChildProcess>(
            [folder](const test::ChildProcess::Report& report) {
                TQxDbf t;
                app::ConfigureNoteTable(t, app::NoteTable::Trash, folder);
                t.name = "OtherProgram";
                t.open();
                t.SetIndexTo("");
                t.SetOrderTo(0);
                t.Go(3);
                report(t.RLock() ? 1 : 0);
            });
        QCOMPARE(child->result(), 1u);
    } else {
        other.Go(3);
        QVERIFY(other.RLock());
    }
    w.EmptyTrashBin();
    settle();
    QCOMPARE(column(app::NoteTable::Trash, "DESC"), std::vector<std::string>{"C"});
    QCOMPARE(columnOf(w.trashModel(), 0), QStringList({"C"}));
    QCOMPARE(f_->ui.messages.size(), std::size_t(1));
    const QString message = QString::fromStdString(f_->ui.messages.front());
    QVERIFY2(message.contains(QStringLiteral("another program is using")), qPrintable(message));
    QVERIFY2(message.startsWith(QStringLiteral("1 note")), qPrintable(message));
    QVERIFY(w.isEnabled());
    QVERIFY(!w.busy());
    QVERIFY(!QApplication::overrideCursor());
    // Once the record is free, emptying takes it too.
    if (child)
        QVERIFY(child->finish());
    else
        other.UnLock();
    f_->ui.messages.clear();
    w.EmptyTrashBin();
    settle();
    QVERIFY(column(app::NoteTable::Trash, "DESC").empty());
    QVERIFY(f_->ui.messages.empty());
}

void MaintainNotesTest::doubleClick() {
    TFrmMaintainNotes& w = open();
    app::SetNotePropsRunner([&](TFrmNoteProps&) -> int {
        ++propsRuns_;
        return int(QDialog::Rejected);
    });
    w.resize(600, 400);
    // On an empty grid: nothing.
    QTest::mouseDClick(w.notesGrid().viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    settle();
    QCOMPARE(propsRuns_, 0);
    QCOMPARE(main_->noteWindows().size(), 0);
    QCOMPARE(w.QxNotesMaint().state(), ds::DataSetState::Browse);
    QVERIFY(column(app::NoteTable::Notes, "DESC").empty());

    // On a note: its properties.
    addNote("Clicked");
    w.RefreshTables();
    settle();
    QCOMPARE(w.notesModel().rowCount(), 1);
    const QRect cell = w.notesGrid().visualRect(w.notesModel().index(0, 0));
    QTest::mouseDClick(w.notesGrid().viewport(), Qt::LeftButton, {}, cell.center());
    settle();
    QCOMPARE(propsRuns_, 1);
    QCOMPARE(main_->noteWindows().size(), 0);  // hidden again after a cancelled dialog
}

void MaintainNotesTest::ctrlDeleteDeletesWithoutTrash() {
    addNote("One");
    addNote("Two");
    TFrmMaintainNotes& w = open();
    selectNote(QStringLiteral("Two"));
    f_->ui.confirmAnswers = {false, true};
    QTest::keyClick(&w.notesGrid(), Qt::Key_Delete, Qt::ControlModifier);
    settle();
    QCOMPARE(column(app::NoteTable::Notes, "DESC"), (std::vector<std::string>{"One", "Two"}));
    QTest::keyClick(&w.notesGrid(), Qt::Key_Delete, Qt::ControlModifier);
    settle();
    QCOMPARE(f_->ui.questions, (std::vector<std::string>{"Delete Record ?", "Delete Record ?"}));
    QCOMPARE(column(app::NoteTable::Notes, "DESC"), std::vector<std::string>{"One"});
    QVERIFY(column(app::NoteTable::Trash, "DESC").empty());
    QCOMPARE(columnOf(w.notesModel(), 0), QStringList({"One"}));
}

void MaintainNotesTest::editorWritesTheNoteText() {
    addNote("Edited", "1", false, "{\\rtf1 before}");
    addNote("Next");
    TFrmMaintainNotes& w = open();
    selectNote(QStringLiteral("Edited"));
    QCOMPARE(w.notesEditor().plainText(), QStringLiteral("before"));
    QVERIFY(!w.notesEditor().isReadOnly());
    w.notesEditor().setCaretPosition(6);
    QTest::keyClicks(&w.notesEditor(), " and after");
    QVERIFY(w.notesMemo().modified());
    // Going to the next note writes it.
    w.notesModel().setCurrentRow(1);
    QVERIFY(!w.notesMemo().modified());
    TQxDbf& notes = f_->view(app::NoteTable::Notes);
    notes.Go(1);
    ui::RichEdit check;
    check.loadRtf(QByteArray::fromStdString(app::ReadMemo(notes)));
    QCOMPARE(check.plainText(), QStringLiteral("before and after"));
    // So does changing the page, and closing the window.
    QTest::keyClicks(&w.notesEditor(), "N: ");
    w.setPage(TFrmMaintainNotes::kPageReminders);
    settle();
    notes.Go(2);
    check.loadRtf(QByteArray::fromStdString(app::ReadMemo(notes)));
    QCOMPARE(check.plainText(), QStringLiteral("N: Next text"));
    // The trash editor writes into the trash.
    fillTrash({"Binned"});
    w.setPage(TFrmMaintainNotes::kPageTrash);
    settle();
    QCOMPARE(w.trashEditor().plainText(), QStringLiteral("trashed Binned"));
    QTest::keyClicks(&w.trashEditor(), "Re");
    w.close();
    settle();
    QVERIFY(!main_->maintainNotes());
    TQxDbf& trash = f_->view(app::NoteTable::Trash);
    trash.GoTop();
    check.loadRtf(QByteArray::fromStdString(app::ReadMemo(trash)));
    QCOMPARE(check.plainText(), QStringLiteral("Retrashed Binned"));
}

void MaintainNotesTest::importNotesFromTheList() {
    addNote("Mine");
    TFrmMaintainNotes& w = open();
    // The folder dialog is answered with the pads the real Xpad wrote.
    QTimer answer;
    connect(&answer, &QTimer::timeout, [&answer] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        answer.stop();
        // The user types the folder's whole path, wherever the dialog started.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(QStringLiteral(QX_SOURCE_DIR "/tests/app/xpad"));
        static_cast<QDialog*>(dialog)->accept();
    });
    answer.start(10);
    QAction* item = w.notesMenu().findChild<QAction*>(QStringLiteral("MnuImportNotes"));
    QVERIFY(item);
    w.preparePopupMenus();
    QVERIFY(item->isEnabled());
    item->trigger();
    settle();
    // Six notes more in the list, and the user told so.
    QCOMPARE(w.notesModel().rowCount(), 7);
    QCOMPARE(f_->ui.messages.size(), std::size_t(1));
    QVERIFY(f_->ui.messages[0].find("6 notes imported from Xpad") != std::string::npos);
}

void MaintainNotesTest::aShowingNoteAndTheEditorShareOneText() {
    const auto stored = [this](int record) {
        TQxDbf& notes = f_->view(app::NoteTable::Notes);
        notes.Go(record);
        ui::RichEdit check;
        check.loadRtf(QByteArray::fromStdString(app::ReadMemo(notes)));
        return check.plainText();
    };
    TFrmNote* note = main_->NewNoteFromTemplate(2);
    QVERIFY(note);
    note->setCaptionText(QStringLiteral("Shown"));
    note->editor().loadRtf("{\\rtf1 from the desktop}");
    note->UpdateNote();
    const int record = note->recordNumber;
    TFrmMaintainNotes& w = open();
    selectNote(QStringLiteral("Shown"));
    QCOMPARE(w.notesEditor().plainText(), QStringLiteral("from the desktop"));

    // Typed here: the note window shows it as soon as it is written, and saving the window later
    // keeps it.
    w.notesEditor().setCaretPosition(1 << 20);  // the end
    QTest::keyClicks(&w.notesEditor(), " and the list");
    QVERIFY(w.notesMemo().save());
    QCOMPARE(note->editor().plainText(), QStringLiteral("from the desktop and the list"));
    note->UpdateNote();
    QCOMPARE(stored(record), QStringLiteral("from the desktop and the list"));

    // A window not typed into writes no text: what another program put into the record stays,
    // also through the save at shutdown, and the window shows it.
    {
        TQxDbf& other = f_->view(app::NoteTable::Notes);
        other.Go(record);
        app::WriteMemo(other, "{\\rtf1 written elsewhere}");
        QVERIFY(app::ReplaceLocked(other));
    }
    note->SaveForShutdown();
    QCOMPARE(stored(record), QStringLiteral("written elsewhere"));
    QCOMPARE(note->editor().plainText(), QStringLiteral("written elsewhere"));
}

void MaintainNotesTest::windowSavesReachTheEditor() {
    addNote("Other");
    TFrmNote* note = main_->NewNoteFromTemplate(2);
    QVERIFY(note);
    note->setCaptionText(QStringLiteral("Shown"));
    note->UpdateNote();
    TFrmMaintainNotes& w = open();
    selectNote(QStringLiteral("Shown"));
    // An autosave of the window shows in the editor that stands on its note...
    note->editor().loadRtf("{\\rtf1 typed}");
    QTest::keyClicks(&note->editor(), "!");
    note->flushAutosave();
    QCOMPARE(w.notesEditor().plainText(), note->editor().plainText());
    // ...but not over what the user is typing there, which is written when the editor is left.
    w.notesEditor().setCaretPosition(0);
    QTest::keyClicks(&w.notesEditor(), "Mine: ");
    const QString mine = w.notesEditor().plainText();
    QTest::keyClicks(&note->editor(), "?");
    note->flushAutosave();
    QCOMPARE(w.notesEditor().plainText(), mine);
    QVERIFY(w.notesMemo().modified());
    // Nor in the editor of another note.
    selectNote(QStringLiteral("Other"));
    QTest::keyClicks(&note->editor(), "#");
    note->flushAutosave();
    QCOMPARE(w.notesEditor().plainText(), QStringLiteral("Other text"));
}

void MaintainNotesTest::refreshShowsWhatOthersWrote() {
    addNote("Before");
    TFrmMaintainNotes& w = open();
    QCOMPARE(w.notesModel().rowCount(), 1);
    // A new note made elsewhere and a note changed elsewhere show after the window is activated.
    TFrmNote* note = main_->NewNoteFromTemplate(1);
    QVERIFY(note);
    TQxDbf& notes = f_->view(app::NoteTable::Notes);
    notes.Go(1);
    notes.SetCField("DESC", "Changed elsewhere");
    QVERIFY(app::ReplaceLocked(notes));
    w.RefreshTables();
    settle();
    QCOMPARE(w.notesModel().rowCount(), 2);
    QCOMPARE(w.notesModel().textAt(0, 0), QStringLiteral("Changed elsewhere"));
    QCOMPARE(w.notesModel().textAt(1, 1), QStringLiteral("Y"));
    // Activation does it too.
    notes.Go(1);
    notes.SetCField("DESC", "Changed again");
    QVERIFY(app::ReplaceLocked(notes));
    note->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(note));
    settle();
    QCOMPARE(w.notesModel().textAt(0, 0), QStringLiteral("Changed elsewhere"));
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    settle();
    QCOMPARE(w.notesModel().textAt(0, 0), QStringLiteral("Changed again"));
}

void MaintainNotesTest::openedOnceFromEveryEntry() {
    main_->NotesAndReminders();
    TFrmMaintainNotes* first = main_->maintainNotes();
    QVERIFY(first);
    auto* button = main_->findChild<QPushButton*>(QStringLiteral("BtnNotesReminders"));
    QVERIFY(button);
    button->click();
    QCOMPARE(main_->maintainNotes(), first);
    // From a note's menu.
    TFrmNote* note = main_->NewNoteFromTemplate(1);
    QVERIFY(note);
    for (QAction* a : note->menu().actions())
        if (a->objectName() == QStringLiteral("MnuNotesReminders")) a->trigger();
    QCOMPARE(main_->maintainNotes(), first);
    int windows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        windows += qobject_cast<TFrmMaintainNotes*>(w) != nullptr && w->isVisible();
    QCOMPARE(windows, 1);
    // Closed, it is gone with its tables; the next opening builds a new one.
    first->close();
    settle();
    QVERIFY(!main_->maintainNotes());
    main_->NotesAndReminders();
    QVERIFY(main_->maintainNotes());
    // The shutdown closes it.
    f_->shutdown();
    settle();
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<TFrmMaintainNotes*>(w));
}

void MaintainNotesTest::placementAndHelp() {
    QVERIFY(QFile::copy(QStringLiteral(QX_DATA_DIR "/TkVel.html"),
                        f_->folder + QStringLiteral("TkVel.html")));
    TFrmMaintainNotes& w = open();
    w.setGeometry(40, 50, 500, 380);
    QTest::keyClick(&w.notesGrid(), Qt::Key_F1);
    ui::HelpWindow* help = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* h = qobject_cast<ui::HelpWindow*>(top); h && h->isVisible()) help = h;
    QVERIFY(help);
    QCOMPARE(help->browser()->source().fragment(), QStringLiteral("1009"));
    w.close();
    settle();
    QVERIFY(f_->config().contains("[Screens]"));
    QVERIFY(f_->config().contains("FrmMaintainNotes="));
    // The next window stands where this one stood.
    TFrmMaintainNotes& again = open();
    QCOMPARE(again.geometry().size(), QSize(500, 380));
}

QTEST_MAIN(MaintainNotesTest)
#include "maintain_notes_test.moc"
