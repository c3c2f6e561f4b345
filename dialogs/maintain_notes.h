// The "Notes & Reminders" window: every note in a grid, on pages — all notes, the notes with an
// active reminder, one page per named template (the notes made from it), and the trash bin — with
// the selected note's text below the grid. From its pop-up menus the user edits a note's
// properties, shows or hides it on the desktop, sends it to the trash, restores a trashed note or
// empties the trash.
//
// The window opens its own two components on notes.dbf and Trash.dbf (QxNotesMaint and
// QxTrashMaint, work areas of their own beside the controller's); the trash move writes to the
// controller's trash table, and open note windows are reached only through the messages sent to
// the handle in the note's record. Every write takes its lock first (see note_store.h): a
// refused lock skips it and nothing else changes.
//
// The notes pages share one grid, splitter and editor, moved onto whichever of them is active;
// the page decides the filter and order of QxNotesMaint:
//   All Notes          no filter, record order
//   Active Reminders   the reminder tag's order, the notes whose reminder is active
//   template page i    the template tag's order, the notes made from template i (a prefix
//                      comparison: the page of template 1 lists the notes of template 10 too)
// The trash page has its own grid and editor on QxTrashMaint.
//
// Activation re-reads both tables, so that what note windows and the scheduler wrote shows. Every
// operation of the window returns with its grids up to date.
//
// Above the pages a search field narrows every page to the notes whose caption and text hold all
// the words typed (see note_search.h): the page's own filter stays, and the search adds a record
// test of the notes found. The words found are highlighted in both editors. The folded texts are
// kept per table and brought up to date when the search starts, on activation, after the
// window's own operations and after a note is saved (by its window or in the editor), after which
// the notes are matched again.
#pragma once

#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <array>

#include "app/store/note_search.h"
#include "dataset/qx_dbf.h"

class QAction;
class QBoxLayout;
class QLineEdit;
class QMenu;
class QSplitter;
class QTabWidget;

namespace qx::ui {
class DataGrid;
class DataSetModel;
class MemoLink;
class RichEdit;
class TWymPlace;
}  // namespace qx::ui

namespace qx::app {

class TFrmNotesMain;

class TFrmMaintainNotes : public QWidget {
    Q_OBJECT

  public:
    // Pages in the order of the page control: TabSheet1 "All Notes", TabSheet2 "Active
    // Reminders", TabSheet3 "Trash Bin", then TabSheet4 ... TabSheet13 for named templates.
    enum Page { kPageAllNotes = 0, kPageReminders = 1, kPageTrash = 2, kFirstTemplatePage = 3 };
    static constexpr int kPageCount = 13;
    static constexpr int kHelpContext = 1009;

    // Builds the template pages from the controller's defaults table, opens the two tables and
    // shows "All Notes". A table that cannot be opened is reported; its page stays empty.
    explicit TFrmMaintainNotes(TFrmNotesMain& main, QWidget* parent = nullptr);
    ~TFrmMaintainNotes() override;

    TQxDbf& QxNotesMaint() { return notesMaint_; }
    TQxDbf& QxTrashMaint() { return trashMaint_; }

    QTabWidget& pageControl() const { return *PageControl1; }
    // The template number a page shows (0 for the other pages and for unused template pages).
    int templateOfPage(int page) const;
    // Makes a page active (a hidden template page cannot be); the page change follows.
    void setPage(int page);
    // Applies the active page: the filter and order of QxNotesMaint, the shared controls onto a
    // notes page, a re-read of the trash on the trash page.
    void PageChanged();
    // What activation does: both tables read again and both grids redrawn.
    void RefreshTables();

    // The pop-up menus' actions, on the current record of the page's table. Each does nothing
    // while its table is closed or shows no record.
    void EditNoteProperties();
    void ShowNoteOnDesktop();
    void SendNoteToTrash();
    void EmptyTrashBin();
    void RestoreNote();

    // A note window wrote the text of note `record`: the editor shows it when it stands on that
    // note and holds nothing the user typed; a search going on matches it again.
    void noteTextSaved(std::int32_t record);

    // Puts `text` into the search field, gives the field the focus and shows the notes found.
    void showSearch(const QString& text = {});
    QLineEdit& searchField() const { return *EdtSearch; }
    // The folded words searched for now; none while the field is blank.
    const QStringList& searchWords() const { return words_; }

    ui::DataGrid& notesGrid() const { return *QxGrid1; }
    ui::DataGrid& trashGrid() const { return *QxGridTrash; }
    ui::DataSetModel& notesModel() const { return *notesModel_; }
    ui::DataSetModel& trashModel() const { return *trashModel_; }
    ui::RichEdit& notesEditor() const { return *RichEdit1; }
    ui::RichEdit& trashEditor() const { return *wwDBRichEdit1; }
    ui::MemoLink& notesMemo() const { return *notesMemo_; }
    ui::MemoLink& trashMemo() const { return *trashMemo_; }
    QMenu& notesMenu() const { return *PupMenuNotes; }
    QMenu& trashMenu() const { return *PupMenuTrash; }
    // A long action (emptying the trash) is letting the user interface run.
    bool busy() const { return busy_; }
    // The menus as they would open now (the check mark of "Show Note on Desktop" set).
    void preparePopupMenus();

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildPages();
    void buildNotesControls();
    void buildTrashControls();
    void buildMenus();
    void buildTemplatePages();
    void openTables();
    void moveNotesControls(QWidget* page);
    void fitToColumns();
    // The note's window is told to hide (it saves itself as not showing and closes).
    void hideNoteWindow();
    // Reads the current record again from the file, the dataset and the engine on it alike.
    static void reread(TQxDbf& table);
    static bool hasRecord(TQxDbf& table);
    bool controllerReady() const;
    void redrawGrids();
    void syncGrids();
    void buildSearch(QBoxLayout* layout);
    void buildSearchTimers();
    // The page's filter of the notes table, with the search's record test.
    void filterNotes(int page);
    // The search's record test for a table: none while no words are searched for.
    TQxDbf::RecordTest searchTest(const RecordSet& found) const;
    // The field's text changed: the words taken, the tables filtered.
    void searchChanged();
    // Brings the folded texts up to date (when they may be stale) and filters both tables with
    // the notes found; the current record stays when it is still shown.
    void applySearch();
    // After a save or an operation: the texts are read again and, while searching, matched again
    // once control is back in the event loop.
    void searchStale();
    // After the window's own operations: the same at once.
    void searchAgainNow();
    void highlightMatches();

    TFrmNotesMain& main_;
    TQxDbf notesMaint_;
    TQxDbf trashMaint_;

    QTabWidget* PageControl1 = nullptr;
    std::array<QWidget*, kPageCount> TabSheet{};
    std::array<int, kPageCount> pageTemplate_{};
    QSplitter* Splitter1 = nullptr;
    ui::DataGrid* QxGrid1 = nullptr;
    ui::RichEdit* RichEdit1 = nullptr;
    QSplitter* Splitter2 = nullptr;
    ui::DataGrid* QxGridTrash = nullptr;
    ui::RichEdit* wwDBRichEdit1 = nullptr;
    ui::DataSetModel* notesModel_ = nullptr;
    ui::DataSetModel* trashModel_ = nullptr;
    ui::MemoLink* notesMemo_ = nullptr;
    ui::MemoLink* trashMemo_ = nullptr;
    QMenu* PupMenuNotes = nullptr;
    QMenu* PupMenuTrash = nullptr;
    QAction* MnuEditProperties = nullptr;
    QAction* MnuShowNote = nullptr;
    QAction* MnuSendToTrash = nullptr;
    QAction* MnuEmptyTrash = nullptr;
    QAction* MnuRestoreNote = nullptr;
    ui::TWymPlace* WymPlace1 = nullptr;
    QLineEdit* EdtSearch = nullptr;
    NoteSearch notesSearch_;
    NoteSearch trashSearch_;
    QStringList words_;
    RecordSet notesFound_;
    RecordSet trashFound_;
    bool textsStale_ = true;  // the folded texts are to be compared with the tables first
    QTimer searchAgain_;      // matches again after saves, once control is back
    QTimer highlightLater_;   // the editors' highlights after their text changed
    bool built_ = false;  // page changes apply once the window is made
    bool busy_ = false;   // a long action lets the user interface run: no refresh, no close
};

}  // namespace qx::app
