// Finding notes: the matching rules (accents, case, several words, words in the caption and the
// text), the highlighted ranges mapped back to the text, the folded texts kept up to date with
// the table (what changed read again, nothing else), and the search field of Notes & Reminders
// filtering its pages, highlighting the editor and matching saved notes again.
#include "app/store/note_search.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

#include "app/note_window.h"
#include "app/notes_main.h"
#include "dialogs/maintain_notes.h"
#include "engine/dates.h"
#include "support/app_fixture.h"
#include "ui/data/data_grid.h"
#include "ui/data/dataset_model.h"
#include "ui/data/memo_link.h"
#include "ui/widgets/rich_edit.h"

using namespace qx;
using app::NoteSearch;
using app::TFrmMaintainNotes;
using app::TFrmNote;
using test::AppFixture;
using Ranges = QList<std::pair<int, int>>;
using namespace Qt::StringLiterals;

namespace {

QStringList captionsOf(const ui::DataSetModel& model) {
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) out << model.textAt(r, 0);
    return out;
}

Ranges listOf(const std::vector<std::pair<int, int>>& ranges) {
    return Ranges(ranges.begin(), ranges.end());
}

}  // namespace

class NoteSearchTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void matching_data();
    void matching();
    void foundWordsMapBackToTheText_data();
    void foundWordsMapBackToTheText();
    void refreshReadsWhatChangedOnly();

    void typingFiltersAllNotesAndTheTrash();
    void theSearchKeepsThePageFilter();
    void ctrlFAndEscape();
    void wordsFoundAreHighlighted();
    void aNoteWindowsSaveIsMatchedAgain();
    void anEditorSaveIsMatchedAgain();
    void notesMovedToAndFromTheTrashAreFound();
    void findNoteFromTheTrayAndTheWindow();

  private:
    TFrmMaintainNotes& open();
    // A hidden note appended by a component of the test's own.
    void addNote(const std::string& desc, const std::string& text, bool alarm = false);
    void addTrashed(const std::string& desc, const std::string& text);
    void type(TFrmMaintainNotes& w, const QString& text);
    static void settle() { AppFixture::settle(); }

    std::unique_ptr<AppFixture> f_;
    app::TFrmNotesMain* main_ = nullptr;
};

void NoteSearchTest::init() {
    f_ = std::make_unique<AppFixture>();
    f_->installTemplates();
    main_ = &f_->start();
}

void NoteSearchTest::cleanup() {
    f_.reset();
    main_ = nullptr;
    settle();
}

TFrmMaintainNotes& NoteSearchTest::open() {
    main_->NotesAndReminders();
    settle();
    TFrmMaintainNotes* w = main_->maintainNotes();
    if (!w) qFatal("no Notes & Reminders window");
    return *w;
}

void NoteSearchTest::addNote(const std::string& desc, const std::string& text, bool alarm) {
    TQxDbf& notes = f_->view(app::NoteTable::Notes);
    notes.ClearRecord();
    notes.SetCField("DESC", desc);
    notes.SetCField("NOTEBOARD", "1");
    notes.SetCField("SHOWING", "N");
    notes.SetCField("ALARMACT", app::YesNo(alarm));
    notes.SetLongField("WIDTH", 150);
    notes.SetLongField("HEIGHT", 120);
    notes.SetDField("DATECREATE", DateFrom(2024, 5, 17));
    QVERIFY(app::WriteMemo(notes, "{\\rtf1\\ansi " + text + "}"));
    QVERIFY(app::AppendLocked(notes));
}

void NoteSearchTest::addTrashed(const std::string& desc, const std::string& text) {
    TQxDbf& trash = f_->view(app::NoteTable::Trash);
    trash.ClearRecord();
    trash.SetCField("DESC", desc);
    trash.SetCField("NOTEBOARD", "1");
    trash.SetCField("SHOWING", "N");
    trash.SetDField("DATECREATE", DateFrom(2023, 1, 2));
    QVERIFY(app::WriteMemo(trash, "{\\rtf1\\ansi " + text + "}"));
    QVERIFY(app::AppendLocked(trash));
}

// Typed into the field, one key at a time, as the user does.
void NoteSearchTest::type(TFrmMaintainNotes& w, const QString& text) {
    w.searchField().clear();
    QTest::keyClicks(&w.searchField(), text);
    settle();
}

// --- matching -------------------------------------------------------------------------------

void NoteSearchTest::matching_data() {
    QTest::addColumn<QByteArray>("caption");  // Windows-1252, as the table holds it
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("matches");
    const QString cafe = u"Caf\u00e9 au lait"_s;
    QTest::newRow("accent in the text") << QByteArray() << cafe << u"cafe"_s << true;
    QTest::newRow("accent in the query") << QByteArray() << u"cafe"_s << u"caf\u00e9"_s << true;
    QTest::newRow("other accents") << QByteArray() << u"\u00e8\u00ea\u00eb"_s << u"eee"_s << true;
    QTest::newRow("decomposed text") << QByteArray() << u"cafe\u0301"_s << u"caf\u00e9"_s << true;
    QTest::newRow("case") << QByteArray() << u"Meeting"_s << u"MEETING"_s << true;
    QTest::newRow("accented capitals")
        << QByteArray() << u"\u00c9COLE"_s << u"\u00e9cole"_s << true;
    QTest::newRow("sharp s") << QByteArray() << u"Stra\u00dfe"_s << u"strasse"_s << true;
    QTest::newRow("part of a word") << QByteArray() << u"meeting"_s << u"eti"_s << true;
    QTest::newRow("several words, any order")
        << QByteArray() << u"buy milk and bread"_s << u"bread  milk"_s << true;
    QTest::newRow("one word missing") << QByteArray() << u"buy milk"_s << u"milk eggs"_s << false;
    QTest::newRow("a word in the caption, one in the text")
        << QByteArray("Shopping") << u"milk"_s << u"milk shopping"_s << true;
    QTest::newRow("caption in Windows-1252") << QByteArray("Caf\xe9") << u""_s << u"CAFE"_s << true;
    QTest::newRow("no word spans caption and text")
        << QByteArray("ab") << u"cd"_s << u"bc"_s << false;
    QTest::newRow("no match") << QByteArray("Dentist") << u"Tuesday"_s << u"meeting"_s << false;
    QTest::newRow("accent not in the note")
        << QByteArray() << u"cafe"_s << u"caf\u00e8s"_s << false;
    QTest::newRow("empty query") << QByteArray("x") << u"y"_s << u"  "_s << true;
}

void NoteSearchTest::matching() {
    QFETCH(QByteArray, caption);
    QFETCH(QString, text);
    QFETCH(QString, query);
    QFETCH(bool, matches);
    NoteSearch search(app::NoteTable::Notes, f_->folder.toStdString());
    search.put(3, 1, caption.toStdString(), text);
    const QStringList words = app::SearchWords(query);
    QCOMPARE(search.matches(3, words), matches);
    QCOMPARE(app::Contains(search.matching(words), 3), matches);
    QVERIFY(!search.matches(2, {}));  // a record not held never matches
}

void NoteSearchTest::foundWordsMapBackToTheText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");
    QTest::addColumn<Ranges>("ranges");
    QTest::newRow("accented") << u"Un Caf\u00e9 cr\u00e8me"_s << u"cafe creme"_s
                              << Ranges{{3, 4}, {8, 5}};
    QTest::newRow("every place") << u"cafe, CAFE and Cafe"_s << u"cafe"_s
                                 << Ranges{{0, 4}, {6, 4}, {15, 4}};
    QTest::newRow("a mark after the word") << u"xcafe\u0301y"_s << u"cafe"_s << Ranges{{1, 5}};
    QTest::newRow("sharp s counts whole") << u"Stra\u00dfe"_s << u"strass"_s << Ranges{{0, 5}};
    QTest::newRow("words that overlap") << u"banana"_s << u"ban nan"_s << Ranges{{0, 5}};
    QTest::newRow("after a surrogate pair") << u"\U0001F600 tea"_s << u"tea"_s << Ranges{{3, 3}};
    QTest::newRow("nothing") << u"tea"_s << u"coffee"_s << Ranges{};
}

void NoteSearchTest::foundWordsMapBackToTheText() {
    QFETCH(QString, text);
    QFETCH(QString, query);
    QFETCH(Ranges, ranges);
    QCOMPARE(listOf(app::FindWords(text, app::SearchWords(query))), ranges);
}

// --- the folded texts -----------------------------------------------------------------------

void NoteSearchTest::refreshReadsWhatChangedOnly() {
    addNote("One", "alpha");
    addNote("Two", "beta");
    addNote("Three", "gamma");
    NoteSearch search(app::NoteTable::Notes, f_->folder.toStdString());
    const QStringList delta = app::SearchWords(QStringLiteral("delta"));
    QVERIFY(search.refresh());
    QCOMPARE(search.memoReads(), 3);
    QVERIFY(search.matches(2, app::SearchWords(QStringLiteral("beta two"))));
    QVERIFY(search.refresh());
    QCOMPARE(search.memoReads(), 3);

    // Another component writes a text, a caption, deletes a note and appends one.
    TQxDbf& other = f_->view(app::NoteTable::Notes);
    other.Go(2);
    QVERIFY(app::WriteMemo(other, "{\\rtf1 delta}"));
    QVERIFY(app::ReplaceLocked(other));
    other.Go(3);
    other.SetCField("DESC", "Delta caption");
    QVERIFY(app::ReplaceLocked(other));
    other.Go(1);
    QVERIFY(other.RLock());
    other.DeleteRec();
    other.UnLock();
    addNote("Four", "delta too");
    QVERIFY(search.refresh());
    QCOMPARE(search.memoReads(), 6);  // records 2, 3 and 4
    QVERIFY(!search.holds(1));
    QVERIFY(search.matches(2, delta));
    QVERIFY(!search.matches(2, app::SearchWords(QStringLiteral("beta"))));
    QVERIFY(search.matches(3, delta));
    QVERIFY(search.matches(4, delta));
    const app::RecordSet found = search.matching(delta);
    QCOMPARE(std::count(found.begin(), found.end(), true), 3);

    // A record named as written is read again even when nothing tells it from before.
    search.forget(2);
    QVERIFY(search.refresh());
    QCOMPARE(search.memoReads(), 7);
}

// --- the window -----------------------------------------------------------------------------

void NoteSearchTest::typingFiltersAllNotesAndTheTrash() {
    addNote("Caf\xe9 meeting", "Agenda");
    addNote("Groceries", "milk, bread");
    addNote("Dentist", "Tuesday at the caf\\'e9");
    addTrashed("Old caf\xe9", "gone");
    addTrashed("Old list", "eggs");
    TFrmMaintainNotes& w = open();
    QCOMPARE(w.searchField().placeholderText(), QStringLiteral("Find notes"));
    QVERIFY(w.searchField().isClearButtonEnabled());
    QCOMPARE(w.notesModel().rowCount(), 3);

    type(w, QStringLiteral("CAFE"));
    QCOMPARE(captionsOf(w.notesModel()),
             (QStringList{QStringLiteral("Caf\u00e9 meeting"), QStringLiteral("Dentist")}));
    QCOMPARE(captionsOf(w.trashModel()), QStringList{QStringLiteral("Old caf\u00e9")});
    // Every key narrows or widens it again.
    QTest::keyClicks(&w.searchField(), QStringLiteral(" tues"));
    QCOMPARE(captionsOf(w.notesModel()), QStringList{QStringLiteral("Dentist")});
    QCOMPARE(w.QxNotesMaint().GetCField("DESC").substr(0, 7), std::string("Dentist"));
    QTest::keyClick(&w.searchField(), Qt::Key_X);
    QCOMPARE(w.notesModel().rowCount(), 0);
    QCOMPARE(w.notesEditor().plainText(), QString());

    // The trash page shows its own notes found.
    w.setPage(TFrmMaintainNotes::kPageTrash);
    type(w, QStringLiteral("eggs"));
    QCOMPARE(captionsOf(w.trashModel()), QStringList{QStringLiteral("Old list")});
    QCOMPARE(w.trashEditor().plainText(), QStringLiteral("eggs"));
    w.setPage(TFrmMaintainNotes::kPageAllNotes);
    QCOMPARE(w.notesModel().rowCount(), 0);

    // An empty field shows everything.
    w.searchField().clear();
    QCOMPARE(w.notesModel().rowCount(), 3);
    QCOMPARE(w.trashModel().rowCount(), 2);
}

void NoteSearchTest::theSearchKeepsThePageFilter() {
    addNote("Call Anna", "phone", true);
    addNote("Call Bob", "phone", false);
    addNote("Pay rent", "bank", true);
    TFrmMaintainNotes& w = open();
    type(w, QStringLiteral("call"));
    QCOMPARE(w.notesModel().rowCount(), 2);
    w.setPage(TFrmMaintainNotes::kPageReminders);
    QCOMPARE(captionsOf(w.notesModel()), QStringList{QStringLiteral("Call Anna")});
    w.searchField().clear();
    QCOMPARE(captionsOf(w.notesModel()),
             (QStringList{QStringLiteral("Call Anna"), QStringLiteral("Pay rent")}));
    w.setPage(TFrmMaintainNotes::kPageAllNotes);
    QCOMPARE(w.notesModel().rowCount(), 3);
}

void NoteSearchTest::ctrlFAndEscape() {
    addNote("First", "one");
    addNote("Second", "two");
    TFrmMaintainNotes& w = open();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.notesGrid().setFocus();
    QTest::keyClick(&w.notesGrid(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), &w.searchField());
    QTest::keyClicks(&w.searchField(), QStringLiteral("two"));
    QCOMPARE(w.notesModel().rowCount(), 1);
    // Ctrl+F again selects what is there, for the next query to replace it.
    w.notesGrid().setFocus();
    QTest::keyClick(&w.notesGrid(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(w.searchField().selectedText(), QStringLiteral("two"));
    QTest::keyClick(&w.searchField(), Qt::Key_Escape);
    QCOMPARE(w.searchField().text(), QString());
    QCOMPARE(w.notesModel().rowCount(), 2);
    QVERIFY(w.isVisible());
}

void NoteSearchTest::wordsFoundAreHighlighted() {
    addNote("Plans", "Caf\\'e9 first, then the cafe");
    addNote("Other", "Nothing about coffee");
    TFrmMaintainNotes& w = open();
    QVERIFY(w.notesEditor().highlights().isEmpty());
    type(w, QStringLiteral("cafe then"));
    QCOMPARE(w.notesEditor().plainText(), QStringLiteral("Caf\u00e9 first, then the cafe"));
    QCOMPARE(w.notesEditor().highlights(), (Ranges{{0, 4}, {12, 4}, {21, 4}}));
    // A word matching only in part of the notes: the other note shows, with its own marks.
    type(w, QStringLiteral("o"));
    QCOMPARE(w.notesEditor().plainText(), QStringLiteral("Nothing about coffee"));
    QCOMPARE(w.notesEditor().highlights(), (Ranges{{1, 1}, {10, 1}, {15, 1}}));
    // What the user types is marked too once it holds the word.
    w.notesEditor().setCaretPosition(0);
    QTest::keyClicks(&w.notesEditor(), QStringLiteral("O"));
    settle();
    QCOMPARE(w.notesEditor().highlights(), (Ranges{{0, 1}, {2, 1}, {11, 1}, {16, 1}}));
    w.searchField().clear();
    settle();
    QVERIFY(w.notesEditor().highlights().isEmpty());
}

void NoteSearchTest::aNoteWindowsSaveIsMatchedAgain() {
    addNote("Other", "alpha");
    TFrmNote* note = main_->NewNoteFromTemplate(2);
    QVERIFY(note);
    note->setCaptionText(QStringLiteral("Shown"));
    note->UpdateNote();
    TFrmMaintainNotes& w = open();
    type(w, QStringLiteral("zebra"));
    QCOMPARE(w.notesModel().rowCount(), 0);
    // The window's save makes it one of the notes found...
    note->editor().loadRtf("{\\rtf1 a zebra crossing}");
    QTest::keyClicks(&note->editor(), "!");
    note->flushAutosave();
    settle();
    QCOMPARE(captionsOf(w.notesModel()), QStringList{QStringLiteral("Shown")});
    QCOMPARE(w.notesEditor().highlights(), (Ranges{{3, 5}}));  // "!a zebra crossing"
    // ...and the next one takes it out again.
    note->editor().loadRtf("{\\rtf1 a crossing}");
    QTest::keyClicks(&note->editor(), "!");
    note->flushAutosave();
    settle();
    QCOMPARE(w.notesModel().rowCount(), 0);
}

void NoteSearchTest::anEditorSaveIsMatchedAgain() {
    addNote("One", "alpha");
    addNote("Two", "alpha beta");
    TFrmMaintainNotes& w = open();
    type(w, QStringLiteral("alpha"));
    QCOMPARE(w.notesModel().rowCount(), 2);
    // The text typed in the editor is written when the editor is left, and matched again.
    w.notesModel().setCurrentRow(0);
    w.notesEditor().selectAll();
    QTest::keyClicks(&w.notesEditor(), QStringLiteral("omega"));
    QVERIFY(w.notesMemo().modified());
    QVERIFY(w.notesMemo().save());
    settle();
    QCOMPARE(captionsOf(w.notesModel()), QStringList{QStringLiteral("Two")});
    type(w, QStringLiteral("omega"));
    QCOMPARE(captionsOf(w.notesModel()), QStringList{QStringLiteral("One")});
}

// A note sent to the trash is found there, and found among the notes once restored.
void NoteSearchTest::notesMovedToAndFromTheTrashAreFound() {
    addNote("Garage", "tyres");
    addNote("Garden", "water the plants");
    addTrashed("Old garage bill", "paid");
    TFrmMaintainNotes& w = open();
    type(w, QStringLiteral("garage"));
    QCOMPARE(captionsOf(w.notesModel()), QStringList{QStringLiteral("Garage")});
    QCOMPARE(captionsOf(w.trashModel()), QStringList{QStringLiteral("Old garage bill")});
    w.SendNoteToTrash();
    settle();
    QCOMPARE(w.notesModel().rowCount(), 0);
    QCOMPARE(captionsOf(w.trashModel()),
             (QStringList{QStringLiteral("Old garage bill"), QStringLiteral("Garage")}));
    w.setPage(TFrmMaintainNotes::kPageTrash);
    w.trashModel().setCurrentRow(0);
    f_->ui.answers = {platform::Answer::Yes};
    w.RestoreNote();
    settle();
    QCOMPARE(captionsOf(w.trashModel()), QStringList{QStringLiteral("Garage")});
    w.setPage(TFrmMaintainNotes::kPageAllNotes);
    QCOMPARE(captionsOf(w.notesModel()), QStringList{QStringLiteral("Old garage bill")});
    QCOMPARE(w.notesEditor().highlights(), Ranges{});  // "paid": the word is in the caption
    w.searchField().clear();
    QCOMPARE(captionsOf(w.notesModel()),
             (QStringList{QStringLiteral("Garden"), QStringLiteral("Old garage bill")}));
}

void NoteSearchTest::findNoteFromTheTrayAndTheWindow() {
    addNote("Groceries", "milk");
    addNote("Dentist", "Tuesday");
    // The tray menu's item right after Notes & Reminders, and the window's button in its place.
    auto* tray = main_->findChild<QMenu*>(QStringLiteral("PopupMenu1"));
    QVERIFY(tray);
    QStringList items;
    for (QAction* a : tray->actions())
        if (!a->isSeparator()) items << a->objectName();
    const qsizetype at = items.indexOf(QStringLiteral("MnuNotesReminders"));
    QVERIFY(at >= 0);
    QCOMPARE(items.value(at + 1), QStringLiteral("MnuFindNote"));
    auto* button = main_->findChild<QPushButton*>(QStringLiteral("BtnFindNote"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Find Note..."));

    main_->FindNote(QStringLiteral("milk"));
    settle();
    TFrmMaintainNotes* w = main_->maintainNotes();
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QCOMPARE(w->searchField().text(), QStringLiteral("milk"));
    QCOMPARE(w->focusWidget(), &w->searchField());
    QCOMPARE(captionsOf(w->notesModel()), QStringList{QStringLiteral("Groceries")});
    // The open window is brought forward with the new words.
    button->click();
    settle();
    QCOMPARE(main_->maintainNotes(), w);
    QCOMPARE(w->searchField().text(), QString());
    QCOMPARE(w->notesModel().rowCount(), 2);
    main_->FindNote(QStringLiteral("tues"));
    QCOMPARE(captionsOf(w->notesModel()), QStringList{QStringLiteral("Dentist")});
}

QTEST_MAIN(NoteSearchTest)
#include "note_search_test.moc"
