#include "dialogs/maintain_notes.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <memory>
#include <string>

#include "app/app_icon.h"
#include "app/note_window.h"
#include "app/notes_main.h"
#include "app/store/note_store.h"
#include "platform/ui_hooks.h"
#include "ui/data/data_grid.h"
#include "ui/data/dataset_model.h"
#include "ui/data/memo_link.h"
#include "ui/rtf/rtf.h"
#include "ui/services/ansi.h"
#include "ui/services/handles.h"
#include "ui/services/screens.h"
#include "ui/services/wym_place.h"
#include "ui/widgets/rich_edit.h"

namespace qx::app {

namespace {

constexpr int kEditorHeight = 104;
constexpr int kDefaultHeight = 420;
constexpr int kSplitterWidth = 5;
// The caption column's least width, and the longest start of a text that stands in for a caption.
constexpr int kCaptionWidth = 200;
constexpr int kStandInLength = 80;

// A tab caption shows "&" for "&&".
QString tabText(const QString& text) {
    QString out = text;
    return out.replace(u'&', QStringLiteral("&&"));
}

// A message to a note window; a stale handle does nothing, and nothing the window does on it
// reaches this window.
void sendToNote(long long handle, int message) {
    try {
        ui::handles().send(handle, message, 0, 0);
    } catch (...) {
    }
}

// A grid column on a field of the note tables.
ui::GridColumn column(NoteField field, const QString& title, int width = 0) {
    return {QLatin1String(FieldName(field)), title, width};
}

// The caption column: a note without a caption is told apart by the first line of its text.
ui::GridColumn captionColumn(TQxDbf& table) {
    ui::GridColumn caption =
        column(NoteField::Caption,
               QCoreApplication::translate("qx::app::TFrmMaintainNotes", "Note Caption"));
    caption.standIn = [&table] {
        const std::unique_ptr<TQxBlobStream> stream =
            table.CreateBlobStreamByName(FieldName(NoteField::Text), TQxBlobStream::bmRead);
        if (!stream) return QString();
        const QStringList lines = ui::PlainTextOfRtf(QByteArray::fromStdString(stream->ReadAll()))
                                      .split(u'\n', Qt::SkipEmptyParts);
        for (const QString& line : lines)
            if (const QString text = line.simplified(); !text.isEmpty())
                return text.left(kStandInLength);
        return QString();
    };
    return caption;
}

// Every column as wide as its heading and its texts; the caption takes what is left of the
// grid's width, at least kCaptionWidth.
void fitColumns(ui::DataGrid& grid) {
    const int columns = grid.model() ? grid.model()->columnCount() : 0;
    if (columns == 0) return;
    int others = 0;
    for (int c = 1; c < columns; ++c) {
        grid.resizeColumnToContents(c);
        others += grid.columnWidth(c);
    }
    grid.resizeColumnToContents(0);
    const int room = grid.viewport()->width() - others;
    grid.setColumnWidth(0, std::max({grid.columnWidth(0), room, kCaptionWidth}));
}

// Runs `work` with the table's controls disabled; they are enabled again whatever happens.
template <class Work>
void withControlsDisabled(TQxDbf& table, Work&& work) {
    table.disableControls();
    try {
        work();
    } catch (...) {
        table.enableControls();
        throw;
    }
    table.enableControls();
}

}  // namespace

TFrmMaintainNotes::TFrmMaintainNotes(TFrmNotesMain& main, QWidget* parent)
    : QWidget(parent, Qt::Window),
      main_(main),
      notesSearch_(NoteTable::Notes, main.programFolder()),
      trashSearch_(NoteTable::Trash, main.programFolder()) {
    setObjectName(QStringLiteral("FrmMaintainNotes"));
    setWindowTitle(tr("Notes & Reminders"));
    setWindowIcon(AppIcon());
    resize(451, kDefaultHeight);

    WymPlace1 = new ui::TWymPlace(this);
    WymPlace1->setIniFileName(QString::fromStdString(main_.programFolder()) +
                              QStringLiteral("config.cfg"));
    WymPlace1->setEntry(QStringLiteral("FrmMaintainNotes"));

    buildPages();
    buildNotesControls();
    buildTrashControls();
    buildMenus();
    buildTemplatePages();
    buildSearchTimers();

    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setContext(Qt::WindowShortcut);
    connect(help, &QShortcut::activated, this, [this] { main_.ShowHelp(kHelpContext); });

    openTables();
    built_ = true;
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageChanged(); });
    PageControl1->setCurrentIndex(kPageAllNotes);
    PageChanged();
    fitToColumns();
}

// The window opens wide enough for every column of the notes grid at the width of its heading
// and texts (within the screen); a placement the user left is restored over it when it shows.
void TFrmMaintainNotes::fitToColumns() {
    ensurePolished();
    trashModel_->reload();
    fitColumns(*QxGrid1);
    fitColumns(*QxGridTrash);
    int wanted = QxGrid1->frameWidth() * 2 + QxGrid1->verticalScrollBar()->sizeHint().width() + 12;
    for (int c = 0; c < notesModel_->columnCount(); ++c) wanted += QxGrid1->columnWidth(c);
    const QRect screen = ui::AvailableGeometry(this);
    resize(std::min(std::max(width(), wanted), screen.width()),
           std::min(std::max(height(), kDefaultHeight), screen.height()));
}

TFrmMaintainNotes::~TFrmMaintainNotes() {
    // The page control tells of page changes while it is taken apart: nobody listens any more.
    built_ = false;
    PageControl1->disconnect(this);
    EdtSearch->disconnect(this);
    RichEdit1->disconnect(this);
    wwDBRichEdit1->disconnect(this);
    WymPlace1->SavePlacement();
    // What the user typed last goes into its note; then nothing is bound to the closing tables.
    notesMemo_->save();
    trashMemo_->save();
    notesMemo_->bind(nullptr);
    trashMemo_->bind(nullptr);
    // The links watch the editors' focus: they go first.
    delete notesMemo_;
    delete trashMemo_;
    notesMemo_ = trashMemo_ = nullptr;
    notesModel_->bind(nullptr);
    trashModel_->bind(nullptr);
    try {
        notesMaint_.close();
        trashMaint_.close();
    } catch (const std::exception&) {
    }
}

// --- building -------------------------------------------------------------------------------

void TFrmMaintainNotes::buildPages() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setMinimumSize(227, 210);
    PageControl1->setUsesScrollButtons(true);
    buildSearch(layout);
    layout->addWidget(PageControl1);
    const QString captions[] = {tr("All Notes"), tr("Active Reminders"), tr("Trash Bin")};
    for (int i = 0; i < kPageCount; ++i) {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("TabSheet%1").arg(i + 1));
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(2, 2, 2, 2);
        TabSheet[static_cast<std::size_t>(i)] = page;
        PageControl1->addTab(page, i < 3 ? captions[i] : tr("Template %1").arg(i - 2));
        if (i >= kFirstTemplatePage) PageControl1->setTabVisible(i, false);
    }
}

void TFrmMaintainNotes::buildSearch(QBoxLayout* layout) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(2, 2, 2, 0);
    EdtSearch = new QLineEdit(this);
    EdtSearch->setObjectName(QStringLiteral("EdtSearch"));
    EdtSearch->setPlaceholderText(tr("Find notes"));
    EdtSearch->setClearButtonEnabled(true);
    row->addWidget(EdtSearch);
    layout->addLayout(row);
    connect(EdtSearch, &QLineEdit::textChanged, this, [this] { searchChanged(); });

    // Ctrl+F anywhere in the window but the editors, whose own Find it is.
    auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        EdtSearch->setFocus(Qt::ShortcutFocusReason);
        EdtSearch->selectAll();
    });
    auto* clear = new QShortcut(QKeySequence(Qt::Key_Escape), EdtSearch);
    clear->setContext(Qt::WidgetShortcut);
    connect(clear, &QShortcut::activated, EdtSearch, &QLineEdit::clear);
}

void TFrmMaintainNotes::buildSearchTimers() {
    searchAgain_.setSingleShot(true);
    searchAgain_.setInterval(0);
    connect(&searchAgain_, &QTimer::timeout, this, [this] {
        if (!words_.isEmpty()) applySearch();
    });
    highlightLater_.setSingleShot(true);
    highlightLater_.setInterval(0);
    connect(&highlightLater_, &QTimer::timeout, this, &TFrmMaintainNotes::highlightMatches);
    for (ui::RichEdit* editor : {RichEdit1, wwDBRichEdit1})
        connect(editor, &QTextEdit::textChanged, &highlightLater_, qOverload<>(&QTimer::start));
    // What the user typed into an editor is matched again once it is written.
    connect(notesMemo_, &ui::MemoLink::written, this, [this] {
        if (hasRecord(notesMaint_) && !notesMaint_.AtEof())
            notesSearch_.forget(notesMaint_.recNo());
        searchStale();
    });
    connect(trashMemo_, &ui::MemoLink::written, this, [this] {
        if (hasRecord(trashMaint_) && !trashMaint_.AtEof())
            trashSearch_.forget(trashMaint_.recNo());
        searchStale();
    });
}

void TFrmMaintainNotes::buildNotesControls() {
    Splitter1 = new QSplitter(Qt::Vertical);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(kSplitterWidth);
    Splitter1->setChildrenCollapsible(false);
    QxGrid1 = new ui::DataGrid(Splitter1);
    QxGrid1->setObjectName(QStringLiteral("QxGrid1"));
    RichEdit1 = new ui::RichEdit(Splitter1);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setUrlDetection(true);
    RichEdit1->setFrameShape(QFrame::StyledPanel);
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    Splitter1->setSizes({height(), kEditorHeight});

    notesModel_ = new ui::DataSetModel(this);
    notesModel_->setColumns(
        {captionColumn(notesMaint_), column(NoteField::Showing, tr("Showing")),
         column(NoteField::Created, tr("Created")), column(NoteField::AlarmActive, tr("Reminder")),
         column(NoteField::AlarmActive, tr("Alarm")), column(NoteField::Expires, tr("Expires")),
         column(NoteField::ExpireDate, tr("Expire Date"))});
    QxGrid1->setDataModel(notesModel_);
    notesMemo_ = new ui::MemoLink(RichEdit1, QLatin1String(FieldName(NoteField::Text)), this);
    // A showing note takes what was typed here at once, so that its window neither shows nor
    // later saves an older text.
    connect(notesMemo_, &ui::MemoLink::written, this, [this] {
        const NoteRecord note = ReadNote(notesMaint_);
        if (IsYes(note.showing)) sendToNote(note.handle, ui::WM_NOTETEXT);
    });

    QxGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(QxGrid1, &QWidget::customContextMenuRequested, this, [this](QPoint at) {
        preparePopupMenus();
        PupMenuNotes->popup(QxGrid1->viewport()->mapToGlobal(at));
    });
    connect(QxGrid1, &ui::DataGrid::doubleClickedAnywhere, this, [this] {
        if (hasRecord(notesMaint_)) EditNoteProperties();
    });
}

void TFrmMaintainNotes::buildTrashControls() {
    QWidget* page = TabSheet[kPageTrash];
    Splitter2 = new QSplitter(Qt::Vertical, page);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    Splitter2->setHandleWidth(kSplitterWidth);
    Splitter2->setChildrenCollapsible(false);
    QxGridTrash = new ui::DataGrid(Splitter2);
    QxGridTrash->setObjectName(QStringLiteral("QxGridTrash"));
    wwDBRichEdit1 = new ui::RichEdit(Splitter2);
    wwDBRichEdit1->setObjectName(QStringLiteral("wwDBRichEdit1"));
    wwDBRichEdit1->setFrameShape(QFrame::StyledPanel);
    Splitter2->setStretchFactor(0, 1);
    Splitter2->setStretchFactor(1, 0);
    Splitter2->setSizes({height(), kEditorHeight});
    page->layout()->addWidget(Splitter2);

    trashModel_ = new ui::DataSetModel(this);
    trashModel_->setColumns(
        {captionColumn(trashMaint_), column(NoteField::Created, tr("Created"))});
    QxGridTrash->setDataModel(trashModel_);
    trashMemo_ = new ui::MemoLink(wwDBRichEdit1, QLatin1String(FieldName(NoteField::Text)), this);

    QxGridTrash->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(QxGridTrash, &QWidget::customContextMenuRequested, this, [this](QPoint at) {
        preparePopupMenus();
        PupMenuTrash->popup(QxGridTrash->viewport()->mapToGlobal(at));
    });
}

void TFrmMaintainNotes::buildMenus() {
    const auto item = [this](QMenu* menu, const QString& text, const char* name, auto slot) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    PupMenuNotes = new QMenu(this);
    PupMenuNotes->setObjectName(QStringLiteral("PupMenuNotes"));
    MnuEditProperties = item(PupMenuNotes, tr("Edit Note Properties..."), "MnuEditProperties",
                             [this] { EditNoteProperties(); });
    PupMenuNotes->addSeparator();
    MnuShowNote = item(PupMenuNotes, tr("Show Note on Desktop"), "MnuShowNote",
                       [this] { ShowNoteOnDesktop(); });
    MnuShowNote->setCheckable(true);
    MnuSendToTrash = item(PupMenuNotes, tr("Send Note to Trash"), "MnuSendToTrash",
                          [this] { SendNoteToTrash(); });
    PupMenuNotes->addSeparator();
    // Whatever the list shows: the notes of another program come in beside them.
    item(PupMenuNotes, tr("Import Notes..."), "MnuImportNotes", [this] {
        notesMemo_->save();
        main_.ImportNotes(this);
    });
    connect(PupMenuNotes, &QMenu::aboutToShow, this, &TFrmMaintainNotes::preparePopupMenus);

    PupMenuTrash = new QMenu(this);
    PupMenuTrash->setObjectName(QStringLiteral("PupMenuTrash"));
    MnuEmptyTrash =
        item(PupMenuTrash, tr("Empty Trash Bin"), "MnuEmptyTrash", [this] { EmptyTrashBin(); });
    PupMenuTrash->addSeparator();
    MnuRestoreNote =
        item(PupMenuTrash, tr("Restore Note"), "MnuRestoreNote", [this] { RestoreNote(); });
    connect(PupMenuTrash, &QMenu::aboutToShow, this, &TFrmMaintainNotes::preparePopupMenus);
}

void TFrmMaintainNotes::buildTemplatePages() {
    TQxDbf& defaults = main_.QxDefaults();
    if (!defaults.active()) return;
    int page = kFirstTemplatePage;
    int number = 0;
    try {
        for (defaults.GoTop(); !defaults.AtEof() && page < kPageCount; defaults.Skip(1)) {
            ++number;
            const QString name = ui::FromAnsi(ReadNote(defaults).caption).trimmed();
            if (ui::ToAnsi(name) == UnsetTemplateDesc(number)) continue;
            PageControl1->setTabText(page, tabText(name));
            PageControl1->setTabVisible(page, true);
            pageTemplate_[static_cast<std::size_t>(page)] = number;
            ++page;
        }
    } catch (const std::exception&) {
        // The pages made so far stay.
    }
    // The pages of unset templates are the last ones; they leave the tab bar altogether, whose
    // scroll arrows would otherwise count them and stop short of the last named page.
    while (PageControl1->count() > page) PageControl1->removeTab(PageControl1->count() - 1);
}

void TFrmMaintainNotes::openTables() {
    const std::string folder = main_.programFolder();
    const std::pair<TQxDbf*, NoteTable> tables[] = {{&notesMaint_, NoteTable::Notes},
                                                    {&trashMaint_, NoteTable::Trash}};
    for (const auto& [table, which] : tables) {
        ConfigureNoteTable(*table, which, folder);
        // The alias is the component's name: it must differ from the controller's.
        table->name = which == NoteTable::Notes ? "QxNotesMaint" : "QxTrashMaint";
        try {
            table->open();
            table->SetIndexTo("");
            if (which == NoteTable::Trash) table->GoTop();
        } catch (const std::exception&) {
            platform::uiHooks().messageBox(
                ui::ToAnsi(tr("Unable to open %1")
                               .arg(QString::fromStdString(folder + DataFileName(which)))),
                ui::ToAnsi(windowTitle()), platform::MessageIcon::Warning);
        }
    }
    notesModel_->bind(&notesMaint_);
    notesMemo_->bind(&notesMaint_);
    trashModel_->bind(&trashMaint_);
    trashMemo_->bind(&trashMaint_);
}

// --- pages ----------------------------------------------------------------------------------

int TFrmMaintainNotes::templateOfPage(int page) const {
    if (page < kFirstTemplatePage || page >= kPageCount) return 0;
    return pageTemplate_[static_cast<std::size_t>(page)];
}

void TFrmMaintainNotes::setPage(int page) {
    if (page < 0 || page >= kPageCount || !PageControl1->isTabVisible(page)) return;
    PageControl1->setCurrentIndex(page);
}

void TFrmMaintainNotes::moveNotesControls(QWidget* page) {
    if (Splitter1->parentWidget() == page) return;
    if (QWidget* old = Splitter1->parentWidget(); old && old->layout())
        old->layout()->removeWidget(Splitter1);
    Splitter1->setParent(page);
    page->layout()->addWidget(Splitter1);
    Splitter1->show();
}

void TFrmMaintainNotes::PageChanged() {
    if (!built_) return;
    const int page = PageControl1->currentIndex();
    notesMemo_->save();
    trashMemo_->save();
    try {
        if (notesMaint_.active()) {
            notesMaint_.SetFilterTo("");
            if (page == kPageAllNotes)
                notesMaint_.SetOrderTo(0);
            else if (page == kPageReminders)
                notesMaint_.SetOrderToTag(TagName(NoteTag::AlarmActive));
            else if (templateOfPage(page) > 0)
                notesMaint_.SetOrderToTag(TagName(NoteTag::Board));
            filterNotes(page);
        }
        if (page == kPageTrash) {
            if (trashMaint_.active()) trashMaint_.refresh();
            QxGridTrash->viewport()->update();
        } else {
            if (notesMaint_.active()) notesMaint_.GoTop();
            moveNotesControls(TabSheet[static_cast<std::size_t>(page)]);
        }
    } catch (const std::exception&) {
        // A table that fails here shows what it has; the next page change tries again.
    }
    syncGrids();
    highlightMatches();
}

void TFrmMaintainNotes::filterNotes(int page) {
    std::string expression;
    if (page == kPageReminders)
        expression = ActiveReminderFilter();
    else if (const int number = templateOfPage(page); number > 0)
        expression = TemplateNotesFilter(number);
    notesMaint_.SetFilterTo(expression, searchTest(notesFound_));
}

void TFrmMaintainNotes::RefreshTables() {
    if (busy_) return;
    for (TQxDbf* table : {&notesMaint_, &trashMaint_}) {
        if (!table->active()) continue;
        try {
            table->refresh();
        } catch (const std::exception&) {
        }
    }
    // Other programs may have written notes meanwhile.
    textsStale_ = true;
    if (!words_.isEmpty()) applySearch();
    redrawGrids();
    syncGrids();
}

// --- search ---------------------------------------------------------------------------------

void TFrmMaintainNotes::showSearch(const QString& text) {
    EdtSearch->setText(text);
    EdtSearch->setFocus(Qt::OtherFocusReason);
    searchChanged();
}

void TFrmMaintainNotes::searchChanged() {
    QStringList words = SearchWords(EdtSearch->text());
    if (words == words_) return;  // a blank more, or the same words typed again
    words_ = std::move(words);
    applySearch();
}

TQxDbf::RecordTest TFrmMaintainNotes::searchTest(const RecordSet& found) const {
    if (words_.isEmpty()) return {};
    return [&found](std::int32_t record) { return Contains(found, record); };
}

void TFrmMaintainNotes::applySearch() {
    if (!built_ || busy_) return;
    // The tables move below: what the user typed goes into its note first.
    notesMemo_->save();
    trashMemo_->save();
    if (!words_.isEmpty()) {
        if (textsStale_) {
            notesSearch_.refresh();
            trashSearch_.refresh();
            textsStale_ = false;
        }
        notesFound_ = notesSearch_.matching(words_);
        trashFound_ = trashSearch_.matching(words_);
    }
    // The current record stays when it is still shown (the page's filter took it before).
    const auto refilter = [this](TQxDbf& table, const RecordSet& found, auto&& filter) {
        if (!table.active()) return;
        const std::int32_t record = hasRecord(table) && !table.AtEof() ? table.recNo() : 0;
        filter();
        if (record > 0 && (words_.isEmpty() || Contains(found, record)))
            table.Go(record);
        else
            table.GoTop();
    };
    try {
        refilter(notesMaint_, notesFound_, [this] { filterNotes(PageControl1->currentIndex()); });
    } catch (const std::exception&) {
    }
    try {
        refilter(trashMaint_, trashFound_,
                 [this] { trashMaint_.SetFilterTo("", searchTest(trashFound_)); });
    } catch (const std::exception&) {
    }
    redrawGrids();
    syncGrids();
    highlightMatches();
}

void TFrmMaintainNotes::searchAgainNow() {
    textsStale_ = true;
    if (!words_.isEmpty()) applySearch();
}

void TFrmMaintainNotes::searchStale() {
    textsStale_ = true;
    if (!words_.isEmpty()) searchAgain_.start();
}

void TFrmMaintainNotes::highlightMatches() {
    for (ui::RichEdit* editor : {RichEdit1, wwDBRichEdit1}) {
        QList<std::pair<int, int>> ranges;
        if (!words_.isEmpty())
            for (const auto& range : FindWords(editor->plainText(), words_)) ranges.append(range);
        if (ranges != editor->highlights()) editor->setHighlights(ranges);
    }
}

void TFrmMaintainNotes::noteTextSaved(std::int32_t record) {
    notesSearch_.forget(record);
    searchStale();
    if (busy_ || !notesMaint_.active() || notesMemo_->modified()) return;
    try {
        if (!hasRecord(notesMaint_) || notesMaint_.recNo() != record) return;
        const int caret = RichEdit1->caretPosition();
        reread(notesMaint_);
        notesMemo_->reload();
        RichEdit1->setCaretPosition(caret);  // clamped to the new text
    } catch (const std::exception&) {
    }
}

void TFrmMaintainNotes::redrawGrids() {
    QxGrid1->viewport()->update();
    QxGridTrash->viewport()->update();
}

// The grids would read their rows again once control is back in the event loop; the window's own
// operations end with them read, so that what they did shows (and can be seen) at once.
void TFrmMaintainNotes::syncGrids() {
    notesModel_->reloadNow();
    trashModel_->reloadNow();
}

// --- events ---------------------------------------------------------------------------------

void TFrmMaintainNotes::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) WymPlace1->RestorePlacement();
}

void TFrmMaintainNotes::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) RefreshTables();
}

void TFrmMaintainNotes::closeEvent(QCloseEvent* event) {
    // A long action lets the user interface run and would go on without its window.
    if (busy_) {
        event->ignore();
        return;
    }
    notesMemo_->save();
    trashMemo_->save();
    event->accept();
}

void TFrmMaintainNotes::preparePopupMenus() {
    const bool note = hasRecord(notesMaint_);
    const bool trashed = hasRecord(trashMaint_);
    MnuEditProperties->setEnabled(note);
    MnuShowNote->setEnabled(note);
    MnuShowNote->setChecked(note && IsYes(ReadNote(notesMaint_).showing));
    MnuSendToTrash->setEnabled(note);
    MnuEmptyTrash->setEnabled(trashed);
    MnuRestoreNote->setEnabled(trashed);
}

// --- actions --------------------------------------------------------------------------------

bool TFrmMaintainNotes::hasRecord(TQxDbf& table) {
    return table.active() && !table.isEmpty();
}

// Note windows save themselves through the controller's tables, and the trash move writes to its
// trash: before the controller has opened them (the first moments of a run) nothing is done.
bool TFrmMaintainNotes::controllerReady() const {
    return main_.QxNotes().active() && main_.QxTrash().active();
}

void TFrmMaintainNotes::reread(TQxDbf& table) {
    table.refresh();
    // The engine stands on the dataset's record too, for the direct reads that follow.
    if (!table.isEmpty()) table.Go(table.recNo());
}

void TFrmMaintainNotes::hideNoteWindow() {
    sendToNote(ReadNote(notesMaint_).handle, ui::WM_NOTEHIDE);
    platform::uiHooks().processMessages();
}

void TFrmMaintainNotes::EditNoteProperties() {
    if (!hasRecord(notesMaint_) || !controllerReady()) return;
    notesMemo_->save();
    try {
        // What the grid shows may be older than what note windows and the scheduler wrote.
        reread(notesMaint_);
        if (!hasRecord(notesMaint_)) return;
        const NoteRecord note = ReadNote(notesMaint_);
        const bool wasShowing = IsYes(note.showing);
        long long handle = 0;
        if (!wasShowing) {
            // The note shows on the desktop, and its record holds the window's handle (unless
            // the record lock was refused: the window is reached all the same).
            handle = main_.OpenNoteWindow(notesMaint_)->handle();
            DropPendingEdit(notesMaint_);
        } else {
            handle = note.handle;
        }
        sendToNote(handle, ui::WM_NOTEPROPS);
        if (!wasShowing) sendToNote(handle, ui::WM_NOTEHIDE);
        platform::uiHooks().processMessages();
        if (notesMaint_.active()) notesMaint_.refresh();
    } catch (const std::exception&) {
    }
    QxGrid1->viewport()->update();
    searchAgainNow();
    syncGrids();
}

void TFrmMaintainNotes::ShowNoteOnDesktop() {
    if (!hasRecord(notesMaint_) || !controllerReady()) return;
    notesMemo_->save();
    try {
        reread(notesMaint_);
        if (!hasRecord(notesMaint_)) return;
        withControlsDisabled(notesMaint_, [this] {
            if (!IsYes(ReadNote(notesMaint_).showing)) {
                ChangeNote(notesMaint_, [](NoteRecord& note) { note.showing = YesNo(true); });
                main_.OpenNoteWindow(notesMaint_);
            } else {
                hideNoteWindow();
            }
        });
        DropPendingEdit(notesMaint_);
        // The Showing column shows what the note window wrote.
        reread(notesMaint_);
    } catch (const std::exception&) {
    }
    redrawGrids();
    searchAgainNow();
    syncGrids();
}

void TFrmMaintainNotes::SendNoteToTrash() {
    if (!hasRecord(notesMaint_) || !controllerReady()) return;
    notesMemo_->save();
    try {
        reread(notesMaint_);
        if (!hasRecord(notesMaint_)) return;
        if (IsYes(ReadNote(notesMaint_).showing)) {
            withControlsDisabled(notesMaint_, [this] { hideNoteWindow(); });
            // The copy takes the note as its window saved it last: text, place, not showing.
            reread(notesMaint_);
            redrawGrids();
        }
        MoveNoteToTrash(notesMaint_, main_.QxTrash());
    } catch (const std::exception&) {
    }
    searchAgainNow();
    syncGrids();
}

void TFrmMaintainNotes::EmptyTrashBin() {
    if (!trashMaint_.active() || busy_) return;
    trashMemo_->save();
    if (platform::uiHooks().ask(
            ui::ToAnsi(tr("Permanently delete all notes contained in the Trash Bin?")), "") !=
        platform::Answer::Yes)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    platform::uiHooks().processMessages();
    busy_ = true;
    setEnabled(false);
    int held = 0;  // records another program kept locked on the last walk
    trashMaint_.disableControls();
    try {
        // A successful delete starts the walk again from the top (the records before it may have
        // come free meanwhile); a record whose lock is refused is stepped over. The walk that
        // reaches the end has deleted nothing since it began, so what is left is held by others
        // and stays: the loop ends even when a record never comes free.
        trashMaint_.GoTop();
        while (!trashMaint_.AtEof()) {
            const bool locked = trashMaint_.RLock();
            if (locked) trashMaint_.DeleteRec();
            trashMaint_.UnLock();
            if (locked) {
                held = 0;
                trashMaint_.GoTop();
            } else {
                ++held;
                trashMaint_.Skip(1);
            }
            platform::uiHooks().processMessages();
            if (platform::uiHooks().terminating()) break;
        }
    } catch (const std::exception&) {
    }
    try {
        trashMaint_.enableControls();
    } catch (const std::exception&) {
    }
    setEnabled(true);
    busy_ = false;
    QApplication::restoreOverrideCursor();
    searchAgainNow();
    syncGrids();
    if (held > 0) {
        platform::uiHooks().messageBox(
            ui::ToAnsi(held == 1 ? tr("1 note was not removed from the Trash Bin because another "
                                      "program is using it. Please try again later.")
                                 : tr("%1 notes were not removed from the Trash Bin because "
                                      "another program is using them. Please try again later.")
                                       .arg(held)),
            ui::ToAnsi(windowTitle()), platform::MessageIcon::Warning);
    }
}

void TFrmMaintainNotes::RestoreNote() {
    if (!hasRecord(trashMaint_) || !notesMaint_.active()) return;
    trashMemo_->save();
    notesMemo_->save();
    if (platform::uiHooks().ask(ui::ToAnsi(tr("Restore this trashed note?")), "") !=
        platform::Answer::Yes)
        return;
    try {
        reread(trashMaint_);
        if (!hasRecord(trashMaint_)) return;
        // The note comes back hidden; while another program holds the notes' append lock it
        // stays in the trash.
        const auto hidden = [](NoteRecord& note) { note.showing = YesNo(false); };
        if (AddNote(notesMaint_, &trashMaint_, hidden) == NoteWrite::Written) {
            if (trashMaint_.RLock()) trashMaint_.DeleteRec();
            trashMaint_.UnLock();
        }
        trashMaint_.refresh();
    } catch (const std::exception&) {
        DropPendingEdit(notesMaint_);
    }
    QxGridTrash->viewport()->update();
    searchAgainNow();
    syncGrids();
}

}  // namespace qx::app
