#include "app/note_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "app/app_icon.h"
#include "app/notes_main.h"
#include "app/rounding.h"
#include "app/store/note_recovery.h"
#include "app/store/note_store.h"
#include "app/store/record_values.h"
#include "dataset/qx_cdataset.h"
#include "dialogs/maintain_notes.h"
#include "dialogs/note_props.h"
#include "engine/error.h"
#include "platform/ui_hooks.h"
#include "ui/services/ansi.h"
#include "ui/services/screens.h"
#include "ui/services/shell.h"
#include "ui/services/sound.h"
#include "ui/widgets/edit_text_dialog.h"
#include "ui/widgets/help.h"
#include "ui/widgets/rich_edit.h"

namespace qx::app {

namespace {

// The note's own yellow, hex 99FFFF as a Windows colour value.
const QColor kDesignColor(0xFF, 0xFF, 0x99);

// Where the caption bar's controls stand on the design-sized window; those marked right keep
// their distance from the right edge.
constexpr QRect kBtnMenu(2, 2, 17, 11);
constexpr QRect kLblCaption(19, 1, 89, 13);
constexpr QRect kBtnCloseUp(108, 2, 14, 11);
constexpr QRect kBtnExit(123, 1, 12, 12);
constexpr QRect kRichEdit(3, 16, 129, 107);

// A caption-bar button is its glyph and nothing else: no frame, no raised look, no padding. It
// paints itself rather than through a style sheet, which for four buttons on each of two hundred
// notes would be eight hundred style objects to build and polish at start-up.
class GlyphButton : public QToolButton {
  public:
    using QToolButton::QToolButton;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        icon().paint(&painter, rect(), Qt::AlignCenter,
                     isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
};

QToolButton* flatButton(QWidget* parent, const QString& hint, const char* name) {
    auto* button = new GlyphButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    button->setToolTip(hint);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::ArrowCursor);
    return button;
}

}  // namespace

TFrmNote::TFrmNote(TFrmNotesMain& main) : QWidget(nullptr), main_(main) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Tackvelle"));
    setMinimumSize(kMinWidth, kMinHeight);
    handle_ = ui::handles().add(this);
    buildControls();
    color_ = kDesignColor;
    setNoteColor(kDesignColor);
    QFont design(QStringLiteral("MS Sans Serif"));
    design.setPixelSize(11);
    captionFont_ = design;
    captionColor_ = palette().color(QPalette::WindowText);
    setCaptionFont(design.family(), 8, captionColor_);
    for (int g = 0; g < 4; ++g) glyphs_[g] = GlyphImage(static_cast<Glyph>(g));
    resize(kDesignWidth, kDesignHeight);
    alarmDate = QDate::currentDate();
    alarmTime = QTime::currentTime();
    expireDate = QDate::currentDate();
    expireTime = QTime::currentTime();

    autosaveTimer_.setSingleShot(true);
    autosaveTimer_.setInterval(kAutosaveMs);
    connect(&autosaveTimer_, &QTimer::timeout, this, &TFrmNote::autosave);
    recoveryTimer_.setSingleShot(true);
    recoveryTimer_.setInterval(kRecoveryMs);
    connect(&recoveryTimer_, &QTimer::timeout, this, &TFrmNote::writeRecovery);
}

TFrmNote::~TFrmNote() {
    ui::handles().remove(handle_);
}

void TFrmNote::buildControls() {
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);
    Panel1->setAutoFillBackground(true);
    Panel1->setMouseTracking(true);
    Panel1->installEventFilter(this);

    BtnMenu = flatButton(Panel1, tr("Options"), "BtnMenu");
    LblCaption = new QLabel(Panel1);
    LblCaption->setObjectName(QStringLiteral("LblCaption"));
    LblCaption->setMouseTracking(true);
    LblCaption->installEventFilter(this);
    LblCaption->setTextFormat(Qt::PlainText);
    BtnCloseUp = flatButton(Panel1, tr("Collapse Note"), "BtnCloseUp");
    BtnExpand = flatButton(Panel1, tr("Expand Note"), "BtnExpand");
    BtnExpand->hide();
    BtnExit = flatButton(Panel1, tr("Hide Note"), "BtnExit");

    RichEdit1 = new ui::RichEdit(Panel1);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setPrintJobName(QStringLiteral("Tackvelle"));
    RichEdit1->setEditDialogInit(
        [this](ui::EditTextDialog& dialog) { dialog.setEditorBackground(color_); });
    setFocusProxy(RichEdit1);

    setGlyph(BtnMenu, Glyph::Menu);
    setGlyph(BtnCloseUp, Glyph::CloseUp);
    setGlyph(BtnExpand, Glyph::Expand);
    setGlyph(BtnExit, Glyph::Exit);

    connect(BtnMenu, &QToolButton::clicked, this, &TFrmNote::showOptionsMenu);
    connect(BtnCloseUp, &QToolButton::clicked, this, &TFrmNote::collapse);
    connect(BtnExpand, &QToolButton::clicked, this, &TFrmNote::expand);
    connect(BtnExit, &QToolButton::clicked, this, &TFrmNote::hideNote);
    connect(RichEdit1, &ui::RichEdit::textEdited, this, &TFrmNote::noteChanged);

    Panel1->setContextMenuPolicy(Qt::CustomContextMenu);
    LblCaption->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Panel1, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { menu().popup(Panel1->mapToGlobal(at)); });
    connect(LblCaption, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { menu().popup(LblCaption->mapToGlobal(at)); });
}

QMenu& TFrmNote::menu() {
    if (!PupMenu) buildMenu();
    return *PupMenu;
}

// Two hundred notes open faster when none of them builds its menu and template menu before the
// user first asks for one.
void TFrmNote::buildMenu() {
    PupMenu = new QMenu(this);
    PupMenu->setObjectName(QStringLiteral("PupMenu"));
    const auto item = [this](const QString& caption, const char* name, auto slot) {
        QAction* action = PupMenu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    item(tr("Note Properties..."), "MnuProperties",
         [this] { openProperties(TFrmNoteProps::kPageSettings); });
    item(tr("Set Reminder..."), "MnuReminder",
         [this] { openProperties(TFrmNoteProps::kPageReminder); });
    item(tr("Hide Note"), "MnuHide", [this] { hideNote(); });
    item(tr("Trash Note"), "MnuTrash", [this] { trashNote(); });
    item(tr("Email Note..."), "MnuEmail", [this] { emailNote(); });
    stayOnTopItem_ =
        item(tr("Stay on Top"), "MnuStayOnTop", [this](bool checked) { setStayOnTop(checked); });
    stayOnTopItem_->setCheckable(true);
    stayOnTopItem_->setChecked(stayOnTop_);
    PupMenu->addSeparator();
    QMenu* templates = main_.makeTemplateMenu(tr("New Note..."), PupMenu);
    templates->menuAction()->setObjectName(QStringLiteral("MnuNewNote"));
    PupMenu->addMenu(templates);
    item(tr("Notes && Reminders..."), "MnuNotesReminders", [this] {
        saveMode = kSaveKeepShowing;
        UpdateNote();
        saved_ = false;  // the note stays open and will be saved again
        main_.NotesAndReminders();
    });
    PupMenu->addSeparator();
    item(tr("Help"), "MnuHelp", [this] { main_.ShowHelp(1000); });
    item(tr("About..."), "MnuAbout", [this] { main_.ShowAbout(); });
    PupMenu->addSeparator();
    item(tr("Configure..."), "MnuConfigure", [this] { main_.Configure(); });
}

void TFrmNote::setGlyph(QToolButton* button, Glyph glyph) {
    const QPixmap pixmap =
        GlyphPixmap(glyphs_[static_cast<int>(glyph)].isNull() ? GlyphImage(glyph)
                                                              : glyphs_[static_cast<int>(glyph)],
                    devicePixelRatioF());
    button->setIcon(QIcon(pixmap));
    button->setIconSize(pixmap.deviceIndependentSize().toSize());
}

void TFrmNote::paintGlyphs() {
    const std::pair<QToolButton*, Glyph> buttons[] = {{BtnMenu, Glyph::Menu},
                                                      {BtnExpand, Glyph::Expand},
                                                      {BtnCloseUp, Glyph::CloseUp},
                                                      {BtnExit, Glyph::Exit}};
    for (const auto& [button, glyph] : buttons) {
        QImage& image = glyphs_[static_cast<int>(glyph)];
        FloodFillGlyph(image, GlyphTestPoint(glyph), captionColor_);
        setGlyph(button, glyph);
    }
}

// --- layout -------------------------------------------------------------------------------------

int TFrmNote::captionBarHeight() const {
    // The design's bar fits an 8-point caption; a larger font makes it taller.
    return std::max(kMinHeight, QFontMetrics(captionFont_).height() + 2);
}

void TFrmNote::layOut() {
    if (layoutSuspended_) return;
    const int w = width();
    const int h = height();
    const int right = kDesignWidth;  // distances from the right edge are kept from the design
    const int bar = captionBarHeight();
    const int grown = bar - kMinHeight;
    // The buttons stand in the middle of the bar's height, as they do in the design's.
    const auto middle = [bar](const QRect& r) { return (bar - r.height()) / 2; };
    Panel1->setGeometry(0, 0, w, h);
    BtnMenu->setGeometry(kBtnMenu.x(), middle(kBtnMenu), kBtnMenu.width(), kBtnMenu.height());
    LblCaption->setGeometry(kLblCaption.x(), kLblCaption.y(),
                            std::max(0, w - (right - kLblCaption.width())),
                            kLblCaption.height() + grown);
    const QRect closeUp(w - (right - kBtnCloseUp.x()), middle(kBtnCloseUp), kBtnCloseUp.width(),
                        kBtnCloseUp.height());
    BtnCloseUp->setGeometry(closeUp);
    BtnExpand->setGeometry(closeUp);
    BtnExit->setGeometry(w - (right - kBtnExit.x()), middle(kBtnExit), kBtnExit.width(),
                         kBtnExit.height());
    RichEdit1->setGeometry(kRichEdit.x(), kRichEdit.y() + grown,
                           std::max(0, w - (kDesignWidth - kRichEdit.width())),
                           std::max(0, h - grown - (kDesignHeight - kRichEdit.height())));
}

void TFrmNote::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
    if (!dragging_ && !resizing_ && !layoutSuspended_ && isVisible()) scheduleAutosave();
}

void TFrmNote::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // A place the platform cannot tell is not the note's place: its moves change nothing to save.
    if (!dragging_ && !layoutSuspended_ && isVisible() && ui::WindowPlacesKnown())
        scheduleAutosave();
}

void TFrmNote::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    paintGlyphs();
}

void TFrmNote::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        main_.ShowHelp(1000);
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- appearance ---------------------------------------------------------------------------------

void TFrmNote::setCaptionText(const QString& text) {
    LblCaption->setText(text);
}

QString TFrmNote::captionText() const {
    return LblCaption->text();
}

void TFrmNote::setCaptionFont(const QString& family, int pointSize, const QColor& color) {
    captionFont_ = QFont(family);
    captionFontSize_ = pointSize > 0 ? pointSize : 8;
    captionFont_.setPointSize(captionFontSize_);
    captionColor_ = color;
    LblCaption->setFont(captionFont_);
    QPalette p = LblCaption->palette();
    p.setColor(QPalette::WindowText, color);
    LblCaption->setPalette(p);
    // The bar follows the font's height; a collapsed note is the bar alone.
    setMinimumSize(kMinWidth, captionBarHeight());
    if (collapsed_ && !layoutSuspended_) resize(width(), captionBarHeight());
    layOut();
}

void TFrmNote::setNoteColor(const QColor& color) {
    color_ = color;
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    p.setColor(QPalette::Base, color);
    setPalette(p);
    Panel1->setPalette(p);
    RichEdit1->setBackgroundColor(color);
}

void TFrmNote::setStayOnTop(bool on) {
    stayOnTop_ = on;
    if (stayOnTopItem_) stayOnTopItem_->setChecked(on);
    if (on == windowFlags().testFlag(Qt::WindowStaysOnTopHint)) return;
    // Changing the flag re-creates the native window; the handle in the registry stays ours.
    const QRect where = geometry();
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    setGeometry(where);
    if (shown) show();
}

bool TFrmNote::stayOnTop() const {
    return stayOnTop_;
}

void TFrmNote::setUrlDetection(bool on) {
    RichEdit1->setUrlDetection(on);
}

// --- record -------------------------------------------------------------------------------------

TFrmNote::At TFrmNote::moveToRecord() {
    if (recordNumber == 0) return At::Failed;
    TQxDbf& notes = main_.QxNotes();
    const std::string order = notes.CurrentTag();
    notes.SetOrderToTag(TagName(NoteTag::Handle));
    ClearEngineError();
    notes.Go(recordNumber);
    const std::uint16_t code = EngineErrorCode();
    const bool there = code == 0 && notes.recNo() == recordNumber;
    notes.SetOrderToTag(order);
    if (there) return At::Note;
    // The table hides deleted records and moved on from this one; or the number is past the end
    // of a table that was made anew or cut short (212, an invalid record number).
    return code == 0 || code == 212 ? At::Gone : At::Failed;
}

bool TFrmNote::MoveToNoteRecord() {
    return moveToRecord() == At::Note;
}

void TFrmNote::UpdateNote() {
    saved_ = true;
    writeRecord();
}

void TFrmNote::SaveForShutdown() {
    if (closed_) return;
    saveMode = kSaveShowing;
    UpdateNote();
    closed_ = true;
}

bool TFrmNote::isThisNote(const NoteRecord& record) const {
    if (main_.QxNotes().Deleted()) return false;
    // Dates are compared as dates: the record gives them back in the engine's short form.
    return FieldTextToDate(record.created) == FieldTextToDate(dateCreatedText.toStdString());
}

NoteRecord TFrmNote::windowRecord(int mode) const {
    NoteRecord record = stored_;
    fillRecord(record, mode);
    record.handle = static_cast<std::int32_t>(handle_);
    return record;
}

void TFrmNote::takeRecord(const NoteRecord& record, const std::string& text) {
    stored_ = record;
    storedText_ = text;
    shown_ = windowRecord(kSaveKeepShowing);
}

bool TFrmNote::hasEdits() const {
    if (RichEdit1->saveRtf() != storedRtf_) return true;
    // The place, the size and whether the note shows are no edits of its content.
    const auto content = [](NoteRecord r) {
        r.left = r.top = r.width = r.height = 0;
        r.minimized.clear();
        r.showing.clear();
        return r;
    };
    return !SameNote(content(windowRecord(kSaveKeepShowing)), content(shown_));
}

void TFrmNote::fillRecord(NoteRecord& note, int mode) const {
    if (mode == kSaveShowing) note.showing = YesNo(true);
    if (mode == kSaveHidden) note.showing = YesNo(false);
    note.color = WinFromColor(color_);
    note.minimized = YesNo(collapsed_);
    // A collapsed note keeps its right edge: the expanded note's left edge is stored.
    if (collapsed_) {
        note.left = x() + width() - savedWidth_;
        note.width = savedWidth_;
        note.height = savedHeight_;
    } else {
        note.left = x();
        note.width = width();
        note.height = height();
    }
    note.top = y();
    // Where the compositor alone knows the window's place, what Qt reports is 0,0 or the place it
    // was asked for: the stored place stays, for the next run on a platform that shows it. The
    // size is the window's own everywhere.
    if (!ui::WindowPlacesKnown()) {
        note.left = storedPlace_.x();
        note.top = storedPlace_.y();
    }
    note.caption = ui::ToAnsi(captionText());
    note.stayOnTop = YesNo(stayOnTop());
    note.alarmActive = YesNo(alarmActive);
    note.alarmDate = DateToFieldText(alarmDate);
    note.alarmType = alarmType;
    note.alarmTime = NoteTimeToText(alarmTime).toStdString();
    note.expires = YesNo(expires);
    note.expireDate = DateToFieldText(expireDate);
    note.expireType = expireType;
    note.expireTime = NoteTimeToText(expireTime).toStdString();
    note.expireToTrash = YesNo(expireToTrash);
    note.captionFontName = ui::ToAnsi(captionFont_.family().trimmed());
    note.captionFontSize = captionFontSize_;
    note.captionFontColor = WinFromColor(captionColor_);
}

bool TFrmNote::writeRecord() {
    autosaveTimer_.stop();
    if (recordNumber == 0) return true;
    // The index engine raises what fails in it (a semaphore file it cannot write on a full disk,
    // a damaged node): such a failure fails this save and nothing more.
    try {
        return writeRecordOrThrow();
    } catch (const std::exception& e) {
        TQxDbf& notes = main_.QxNotes();
        DropPendingEdit(notes);
        notes.UnLock();
        return failSave(false, e.what());
    }
}

bool TFrmNote::writeRecordOrThrow() {
    switch (moveToRecord()) {
        case At::Note:
            break;
        case At::Gone:
            noteGone();
            return true;
        case At::Failed:
            return failSave();
    }
    // The record lock comes first; refused, nothing is written and the note stays as it was on
    // disk (a later save tries again). The record must still be this note's: another copy of the
    // program or another program may have deleted it or sent it to the trash. Then the window's
    // edits become a note of their own, and the other record is left alone. Of the record as it
    // now stands, only what changed in this window is replaced: what the others wrote since this
    // window last read it stays. A memo that cannot be written in full leaves the record and the
    // stored text as they were.
    TQxDbf& notes = main_.QxNotes();
    const QByteArray rtf = RichEdit1->saveRtf();
    const bool textChanged = rtf != storedRtf_;
    const std::string text = rtf.toStdString();
    // Gone until the record is found to be this note.
    enum class Found { Note, Gone, Unchanged, Conflict } found = Found::Gone;
    NoteRecord written;
    std::string theirText;
    const NoteWrite saved = SaveNoteAs(notes, [&](NoteRecord& current) -> NoteSave {
        if (!isThisNote(current)) return {};
        found = Found::Note;
        bool read = false;
        theirText = ReadMemo(notes, &read);
        // A text that cannot be read is no text of theirs to keep: this window's replaces it.
        if (!read) theirText = storedText_;
        const bool theirTextChanged = theirText != storedText_;
        const NoteRecord merged = MergeNote(stored_, shown_, windowRecord(saveMode), current);
        const bool conflict = textChanged && theirTextChanged && theirText != text;
        const bool writeText = textChanged && !conflict && theirText != text;
        if (!writeText && SameNote(merged, current) && merged.handle == current.handle) {
            found = conflict ? Found::Conflict : Found::Unchanged;
            written = current;
            return {};
        }
        if (conflict) found = Found::Conflict;
        if (writeText) theirText = text;
        current = merged;
        written = merged;
        return {true, writeText ? &text : nullptr};
    });
    switch (saved) {
        case NoteWrite::Written:
        case NoteWrite::LeftAlone:
            break;
        case NoteWrite::LockRefused:
            return failSave(true);
        case NoteWrite::Failed:
            return failSave();
    }
    if (found == Found::Gone) {
        noteGone();
        return true;
    }
    // What the record holds now is what the window last read; what the others changed shows.
    // Every change of the window's is in the record now.
    const bool conflict = found == Found::Conflict;
    shown_ = windowRecord(kSaveKeepShowing);
    adoptRecord(written);
    if (conflict) {
        // The other text stays in the note; this window's becomes a note of its own beside it.
        // Until that note is made, the window keeps its text, and the next save tries again.
        if (!keepConflict(rtf)) return failSave();
        adoptText(theirText, true);
    } else if (theirText != storedText_) {
        if (textChanged && theirText == text) {
            storedText_ = theirText;
            textWritten(rtf);
        } else {
            adoptText(theirText);
        }
    } else if (textChanged) {
        // Nothing to write after all: the record held this text already.
        textWritten(rtf);
    }
    return saveSucceeded();
}

void TFrmNote::adoptRecord(const NoteRecord& record) {
    // The window's own changes since it last read the record: kept, and still changes after.
    const NoteRecord mine = windowRecord(kSaveKeepShowing);
    const auto changedHere = [&](auto member) { return !(mine.*member == shown_.*member); };
    if (!changedHere(&NoteRecord::caption)) setCaptionText(ui::FromAnsi(record.caption).trimmed());
    if (!changedHere(&NoteRecord::color)) setNoteColor(ColorFromWin(record.color, noteColor()));
    if (!changedHere(&NoteRecord::captionFontName) && !changedHere(&NoteRecord::captionFontSize) &&
        !changedHere(&NoteRecord::captionFontColor))
        setCaptionFont(ui::FromAnsi(record.captionFontName).trimmed(),
                       static_cast<int>(std::lround(record.captionFontSize)),
                       ColorFromWin(record.captionFontColor, captionFontColor()));
    if (!changedHere(&NoteRecord::stayOnTop)) setStayOnTop(IsYes(record.stayOnTop));
    if (!changedHere(&NoteRecord::alarmActive) && !changedHere(&NoteRecord::alarmType) &&
        !changedHere(&NoteRecord::alarmDate) && !changedHere(&NoteRecord::alarmTime)) {
        alarmActive = IsYes(record.alarmActive);
        alarmType = record.alarmType;
        alarmDate = DateOrToday(record.alarmDate);
        alarmTime = TimeOrMidnight(record.alarmTime);
    }
    if (!changedHere(&NoteRecord::expires) && !changedHere(&NoteRecord::expireType) &&
        !changedHere(&NoteRecord::expireDate) && !changedHere(&NoteRecord::expireTime) &&
        !changedHere(&NoteRecord::expireToTrash)) {
        expires = IsYes(record.expires);
        expireType = record.expireType;
        expireDate = DateOrToday(record.expireDate);
        expireTime = TimeOrMidnight(record.expireTime);
        expireToTrash = IsYes(record.expireToTrash);
    }
    const bool placeHere = changedHere(&NoteRecord::left) || changedHere(&NoteRecord::top) ||
                           changedHere(&NoteRecord::width) || changedHere(&NoteRecord::height) ||
                           changedHere(&NoteRecord::minimized);
    const NoteRecord& was = stored_;
    const bool placeThere = record.left != was.left || record.top != was.top ||
                            record.width != was.width || record.height != was.height ||
                            IsYes(record.minimized) != IsYes(was.minimized);
    if (!placeHere && placeThere) {
        if (collapsed_ != IsYes(record.minimized)) collapseOrExpand(IsYes(record.minimized));
        const int w = std::max<int>(record.width, kMinWidth);
        const int h = std::max<int>(record.height, kMinHeight);
        if (collapsed_) {
            // A collapsed note keeps its right edge; the record holds its open place.
            savedWidth_ = w;
            savedHeight_ = h;
            setGeometry(record.left + w - width(), record.top, width(), height());
        } else {
            setGeometry(record.left, record.top, w, h);
        }
        storedPlace_ = QPoint(record.left, record.top);
        autosaveTimer_.stop();
    }
    paintGlyphs();
    // What the window shows of the record now, with its own changes still standing out.
    const NoteRecord after = windowRecord(kSaveKeepShowing);
    shown_ = RebaseNote(shown_, mine, after);
    stored_ = record;
}

void TFrmNote::adoptText(const std::string& text, bool force) {
    // The window's own text waits for its save, which finds both texts changed.
    if (!force && RichEdit1->saveRtf() != storedRtf_) return;
    storedText_ = text;
    const QByteArray rtf = QByteArray::fromStdString(text);
    const int caret = RichEdit1->caretPosition();
    RichEdit1->loadRtf(rtf);
    RichEdit1->setCaretPosition(caret);  // clamped to the new text
    markTextStored();
    if (unsaved_) {
        unsaved_ = false;
        recoveryTimer_.stop();
        RemoveRecovery(main_.programFolder(), handle_);
    }
    if (autosaveTimer_.isActive() && !hasEdits()) autosaveTimer_.stop();
    if (TFrmMaintainNotes* maintain = main_.maintainNotes()) maintain->noteTextSaved(recordNumber);
}

void TFrmNote::followRecord() {
    if (closed_ || recordNumber == 0) return;
    TQxDbf& notes = main_.QxNotes();
    switch (moveToRecord()) {
        case At::Note:
            break;
        case At::Gone:
            noteGone();
            return;
        case At::Failed:
            return;  // looked at again at the next change
    }
    const NoteRecord current = ReadNote(notes);
    if (!isThisNote(current)) {
        noteGone();
        return;
    }
    bool read = false;
    std::string text = ReadMemo(notes, &read);
    if (!read) text = storedText_;
    if (SameNote(current, stored_) && text == storedText_) return;
    // Hidden elsewhere: the note leaves this desktop too, unless it holds edits of its own,
    // which its next save writes.
    if (IsYes(stored_.showing) && !IsYes(current.showing) && !hasEdits()) {
        closeUnsaved();
        return;
    }
    adoptRecord(current);
    if (text != storedText_) adoptText(text);
}

void TFrmNote::noteGone() {
    if (closed_) return;
    const QString caption = captionText().trimmed();
    if (hasEdits()) {
        // What was typed here never reached the note: it becomes a note of its own.
        if (!keepAsNewNote()) return;
        platform::uiHooks().messageBox(
            ui::ToAnsi(caption.isEmpty()
                           ? tr("A note you were editing was deleted or sent to the Trash Bin by "
                                "another copy of Tackvelle or another program. Your changes to it "
                                "are kept as a new note.")
                           : tr("The note \"%1\" was deleted or sent to the Trash Bin by another "
                                "copy of Tackvelle or another program while you were editing it. "
                                "Your changes to it are kept as a new note.")
                                 .arg(caption)),
            "Tackvelle", platform::MessageIcon::Information);
        return;
    }
    closeUnsaved();
}

void TFrmNote::closeUnsaved() {
    if (closed_) return;
    saved_ = true;
    unsaved_ = false;
    recoveryTimer_.stop();
    autosaveTimer_.stop();
    RemoveRecovery(main_.programFolder(), handle_);
    if (main_.shutDown()) {
        closed_ = true;
        return;
    }
    close();
}

bool TFrmNote::keepConflict(const QByteArray& rtf) {
    TQxDbf& notes = main_.QxNotes();
    const std::int32_t original = recordNumber;
    const QString caption = captionText().trimmed();
    const QString marked = caption.isEmpty() ? tr("(conflict)") : tr("%1 (conflict)").arg(caption);
    bool written = false;
    try {
        const std::string text = rtf.toStdString();
        const auto asConflict = [&](NoteRecord& note) {
            NoteRecord mine = windowRecord(kSaveShowing);
            mine.caption = ui::ToAnsi(marked);
            mine.handle = 0;
            mine.alarmActive = YesNo(false);
            mine.expires = YesNo(false);
            mine.top += kConflictOffset;
            mine.left += kConflictOffset;
            note = mine;
        };
        written = AddNote(notes, nullptr, asConflict, &text) == NoteWrite::Written &&
                  EngineErrorCode() == 0;
    } catch (const std::exception&) {
        written = false;
    }
    if (!written) return false;
    main_.OpenNoteWindow(notes);
    notes.Go(original);
    platform::uiHooks().messageBox(
        ui::ToAnsi(tr("The note \"%1\" was changed by another copy of Tackvelle or another program "
                      "while you were editing it here. Both texts are kept: the other one in the "
                      "note, yours in the new note \"%2\" beside it.")
                       .arg(caption.isEmpty() ? tr("(no caption)") : caption, marked)),
        "Tackvelle", platform::MessageIcon::Information);
    return true;
}

bool TFrmNote::keepAsNewNote() {
    TQxDbf& notes = main_.QxNotes();
    bool written = false;
    bool refused = false;
    const QByteArray rtf = RichEdit1->saveRtf();
    const std::string text = rtf.toStdString();
    try {
        const auto asNewNote = [this](NoteRecord& note) {
            fillRecord(note, saveMode);
            if (saveMode == kSaveKeepShowing) note.showing = YesNo(isVisible());
            note.created = dateCreatedText.toStdString();
            note.handle = static_cast<std::int32_t>(handle_);
        };
        const NoteWrite added = AddNote(notes, nullptr, asNewNote, &text);
        refused = added == NoteWrite::LockRefused;
        written = added == NoteWrite::Written && EngineErrorCode() == 0;
    } catch (const std::exception&) {
        written = false;
    }
    if (!written) return failSave(refused);
    recordNumber = notes.recNo();
    storedRtf_ = rtf;
    takeRecord(ReadNote(notes), text);
    if (TFrmMaintainNotes* maintain = main_.maintainNotes()) maintain->noteTextSaved(recordNumber);
    return saveSucceeded();
}

void TFrmNote::textWritten(const QByteArray& rtf) {
    storedRtf_ = rtf;
    if (TFrmMaintainNotes* maintain = main_.maintainNotes()) maintain->noteTextSaved(recordNumber);
}

void TFrmNote::markTextStored() {
    storedRtf_ = RichEdit1->saveRtf();
}

void TFrmNote::takeStoredText() {
    if (closed_ || !MoveToNoteRecord()) return;
    bool read = false;
    const std::string stored = ReadMemo(main_.QxNotes(), &read);
    if (!read) return;
    const int caret = RichEdit1->caretPosition();
    RichEdit1->loadRtf(QByteArray::fromStdString(stored));
    RichEdit1->setCaretPosition(caret);  // clamped to the new text
    markTextStored();
    storedText_ = stored;
    if (unsaved_) {
        // What was typed here gave way; its recovery file would bring it back at the next start.
        unsaved_ = false;
        recoveryTimer_.stop();
        RemoveRecovery(main_.programFolder(), handle_);
    }
}

bool TFrmNote::saveSucceeded() {
    unsaved_ = false;
    saveFailed_ = false;
    failureShown_ = false;
    recoveryTimer_.stop();
    RemoveRecovery(main_.programFolder(), handle_);
    return true;
}

bool TFrmNote::failSave(bool lockRefused, const std::string& raised) {
    saveFailed_ = true;
    // What was typed stays safe in the recovery file until a save succeeds.
    writeRecovery();
    if (closed_ || main_.shutDown()) return false;
    autosaveTimer_.start(kRetryMs);
    // A lock held by another program is everyday sharing: the next try will do. Anything else
    // the user hears of once, until a save succeeds again.
    if (lockRefused || failureShown_) return false;
    failureShown_ = true;
    // The failure may have been cleared since (the edit cancelled, the lock given back); the
    // engine keeps the last one until it is read, and a raised one carries its text.
    std::uint16_t code = EngineErrorCode() ? EngineErrorCode() : engineErrors().lastCode;
    std::string text = raised.empty() ? ErrorMessage() : raised;
    if (code == 0 && text.rfind("Error # ", 0) == 0)
        code = static_cast<std::uint16_t>(std::atoi(text.c_str() + 8));
    const bool diskFull = code == 1004 || code == 112 || code == 101 || code == 29;
    // The engine's own words stay as they are.
    QString reason = diskFull ? tr("the disk is full") : ui::FromAnsi(text).simplified();
    if (reason.isEmpty()) reason = tr("error %1").arg(code);
    const QString caption = captionText().trimmed();
    platform::uiHooks().messageBox(
        ui::ToAnsi(caption.isEmpty() ? tr("A note could not be saved (%1). Its text stays in the "
                                          "note, and Tackvelle will try again to save it.")
                                           .arg(reason)
                                     : tr("The note \"%1\" could not be saved (%2). Its text "
                                          "stays in the note, and Tackvelle will try again to "
                                          "save it.")
                                           .arg(caption, reason)),
        "Tackvelle", platform::MessageIcon::Warning);
    return false;
}

void TFrmNote::noteChanged() {
    unsaved_ = true;
    // The recovery file follows the text closely; it is one plain write, not a save.
    if (!recoveryTimer_.isActive()) recoveryTimer_.start();
    scheduleAutosave();
}

void TFrmNote::writeRecovery() {
    if (recordNumber == 0 || !unsaved_) return;
    recoveryTimer_.stop();
    RecoveryEntry e;
    e.record = recordNumber;
    e.created = dateCreatedText.toStdString();
    e.caption = ui::ToAnsi(captionText());
    e.rtf = RichEdit1->saveRtf();
    (void)WriteRecovery(main_.programFolder(), handle_, e);
}

void TFrmNote::scheduleAutosave() {
    if (closed_ || recordNumber == 0) return;
    // Each change moves the save on by the pause, but never further than the longest wait from
    // the first change not yet saved: someone who types without a pause is saved too.
    if (!autosaveTimer_.isActive()) pendingSince_.start();
    const qint64 left = kAutosaveMaxWaitMs - pendingSince_.elapsed();
    autosaveTimer_.start(static_cast<int>(std::clamp<qint64>(left, 0, kAutosaveMs)));
}

void TFrmNote::autosave() {
    if (closed_) return;
    // Loops over the notes table let the user interface run between records: the table is put
    // back where such a loop left it.
    TQxDbf& notes = main_.QxNotes();
    const std::int32_t where = notes.recNo();
    const int mode = saveMode;
    saveMode = kSaveKeepShowing;
    writeRecord();
    saveMode = mode;
    try {
        if (where > 0) notes.Go(where);
    } catch (const std::exception&) {
    }
}

void TFrmNote::flushAutosave() {
    if (autosaveTimer_.isActive()) autosave();
}

// --- messages and menu actions ------------------------------------------------------------------

void TFrmNote::handleMessage(int message, long long, long long) {
    switch (message) {
        case ui::WM_NOTEHIDE:
            hideNote();
            break;
        case ui::WM_NOTESHUTDOWN:
            saveMode = kSaveShowing;
            UpdateNote();
            close();
            break;
        case ui::WM_NOTEPROPS:
            openProperties(TFrmNoteProps::kPageSettings);
            break;
        case ui::WM_NOTETEXT:
            takeStoredText();
            break;
        default:
            break;
    }
}

void TFrmNote::hideNote() {
    saveMode = kSaveHidden;
    UpdateNote();
    // A note whose text did not reach the tables stays on the desktop: hidden, nothing would
    // show that it still waits to be saved.
    if (saveFailed_) {
        saved_ = false;
        return;
    }
    close();
}

void TFrmNote::trashNote() {
    if (!MoveToNoteRecord()) return;
    saveMode = kSaveKeepShowing;
    const std::int32_t record = recordNumber;
    UpdateNote();
    // The note may have gone meanwhile, its edits kept as a note of their own, which the user
    // has been told of: nothing is trashed then.
    if (closeHandled_ || recordNumber != record || !MoveToNoteRecord()) return;
    if (!MoveNoteToTrash(main_.QxNotes(), main_.QxTrash())) {
        // The note stays where it is, open and in use: a later close must save it again.
        saved_ = false;
        return;
    }
    QCoreApplication::processEvents();
    close();
}

void TFrmNote::emailNote() {
    RichEdit1->selectAll();
    RichEdit1->copy();
    // The text is on the clipboard either way; without a mail program the user is told so
    // rather than left waiting for a message window that never comes.
    if (ui::HasMailProgram() && ui::ShellOpen(ui::MailtoBody(RichEdit1->plainText()))) return;
    platform::uiHooks().messageBox(
        ui::ToAnsi(tr("No mail program is set up on this computer. The note's text has been "
                      "copied to the clipboard: paste it into a message in your mail program or "
                      "web mail.")),
        ui::ToAnsi(tr("Email Note")), platform::MessageIcon::Information);
}

void TFrmNote::openProperties(int page) {
    // One dialog per note: a second request only brings the open one forward.
    if (auto* open = findChild<TFrmNoteProps*>(QString(), Qt::FindDirectChildrenOnly)) {
        open->raise();
        open->activateWindow();
        return;
    }
    if (closed_) return;
    // Messages keep arriving while the dialog is open: the expiry pass may hide this note. The
    // window then closes the dialog, which changes nothing, and is freed only once the dialog is
    // gone, so that neither is freed under the code below.
    const bool deleteOnClose = testAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_DeleteOnClose, false);
    QPointer<TFrmNoteProps> dialog = new TFrmNoteProps(this);
    dialog->setPage(page);
    dialog->fillFrom(*this);
    dialog->setHelpHandler([this](int context) -> QWidget* {
        return ui::ShowHelp(QString::fromStdString(main_.programFolder()), context);
    });
    connect(this, &TFrmNote::closing, dialog.data(), &QDialog::reject);
    const int result = RunNoteProps(*dialog);
    const bool accepted = dialog && result == QDialog::Accepted && !closed_;
    const bool showing = dialog && dialog->showing();
    if (accepted) dialog->takeInto(*this);
    delete dialog.data();
    setAttribute(Qt::WA_DeleteOnClose, deleteOnClose);
    if (closed_) {
        if (deleteOnClose) deleteLater();
        return;
    }
    if (!accepted) return;
    paintGlyphs();
    if (showing) {
        saveMode = kSaveShowing;
        UpdateNote();
        saved_ = false;  // the note stays open: a later close saves it again
    } else {
        saveMode = kSaveHidden;
        UpdateNote();
        close();
    }
}

void TFrmNote::showOptionsMenu() {
    menu().popup(QPoint(x() + BtnMenu->x(), y() + BtnMenu->y() + 12));
}

void TFrmNote::closeEvent(QCloseEvent* event) {
    // A note whose record went elsewhere closes from inside its save, and the caller's close that
    // follows finds it closed.
    if (closeHandled_) {
        event->accept();
        return;
    }
    closeHandled_ = true;
    if (!saved_) {
        saveMode = kSaveHidden;
        UpdateNote();
    }
    closed_ = true;
    autosaveTimer_.stop();
    // No message reaches a closing window, even before it is freed.
    ui::handles().remove(handle_);
    emit closing(this);
    main_.noteClosed(this);
    event->accept();
}

// --- collapse and expand ------------------------------------------------------------------------

void TFrmNote::collapse() {
    collapseOrExpand(true);
}

void TFrmNote::expand() {
    collapseOrExpand(false);
}

void TFrmNote::collapseOrExpand(bool toCollapsed) {
    layoutSuspended_ = true;
    Panel1->setFrameStyle(QFrame::NoFrame);
    BtnCloseUp->hide();
    BtnExpand->hide();
    BtnExit->hide();
    if (toCollapsed) {
        const int W = width();
        const int H = height();
        const int L = x();
        savedHeight_ = H;
        savedWidth_ = W;
        const int bar = captionBarHeight();
        const int dw = W - kMinWidth;
        const int dh = H - bar;
        const int stepW = RoundHalfEven(dw / 10.0);
        const int stepH = RoundHalfEven(dh / 10.0);
        for (int i = 0; i < 10; ++i) {
            Delay(4);
            setGeometry(x() + stepW, y(), std::max(width() - stepW, kMinWidth),
                        std::max(height() - stepH, bar));
        }
        // The right edge stays where it was.
        setGeometry(L + dw, y(), kMinWidth, bar);
        collapsed_ = true;
    } else {
        const int dw = savedWidth_ - width();
        const int dh = savedHeight_ - height();
        const int L = x();
        const int stepW = RoundHalfEven(dw / 10.0);
        const int stepH = RoundHalfEven(dh / 10.0);
        for (int i = 0; i < 10; ++i) {
            Delay(4);
            setGeometry(x() - stepW, y(), width() + stepW, height() + stepH);
        }
        setGeometry(L - dw, y(), savedWidth_, savedHeight_);
        collapsed_ = false;
    }
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    layoutSuspended_ = false;
    layOut();
    QCoreApplication::processEvents();
    (collapsed_ ? BtnExpand : BtnCloseUp)->show();
    if (main_.settings().enableSounds)
        ui::PlaySoundSync(
            QString::fromStdString(main_.programFolder()) +
            (collapsed_ ? QStringLiteral("Collapse.wav") : QStringLiteral("Expand.wav")));
    BtnExit->show();
    RichEdit1->setCaretPosition(0);
    RichEdit1->viewport()->update();
    scheduleAutosave();
}

// --- drag and resize ----------------------------------------------------------------------------

TFrmNote::Press TFrmNote::pressAction(int x, int y) const {
    const int cw = width();
    const int ch = height();
    if (collapsed_ || (x < cw - kResizeBand && y < ch - kResizeBand)) return Press::Drag;
    const bool right = x >= cw - kResizeBand;
    const bool bottom = y >= ch - kResizeBand;
    if (right && bottom) return Press::ResizeDiagonal;
    return right ? Press::ResizeHorizontal : Press::ResizeVertical;
}

void TFrmNote::updateCursor(QPoint at) {
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (!collapsed_) {
        switch (pressAction(at.x(), at.y())) {
            case Press::ResizeDiagonal:
                shape = Qt::SizeFDiagCursor;
                break;
            case Press::ResizeHorizontal:
                shape = Qt::SizeHorCursor;
                break;
            case Press::ResizeVertical:
                shape = Qt::SizeVerCursor;
                break;
            default:
                break;
        }
    }
    Panel1->setCursor(shape);
}

void TFrmNote::mousePress(QWidget* control, QPoint at) {
    (void)control;
    const Press action = pressAction(at.x(), at.y());
    anchor_ = at;
    if (action == Press::Drag) {
        dragging_ = true;
        if (!ui::WindowPlacesKnown() && windowHandle()) {
            dragging_ = false;
            windowHandle()->startSystemMove();
        }
        return;
    }
    resizing_ = true;
    // The kind of resize follows the cursor the panel shows.
    const Qt::CursorShape shape = Panel1->cursor().shape();
    resizeKind_ = shape == Qt::SizeFDiagCursor ? Press::ResizeDiagonal
                  : shape == Qt::SizeHorCursor ? Press::ResizeHorizontal
                  : shape == Qt::SizeVerCursor ? Press::ResizeVertical
                                               : Press::Nothing;
    if (!ui::WindowPlacesKnown() && windowHandle() && resizeKind_ != Press::Nothing) {
        resizing_ = false;
        const Qt::Edges edges =
            resizeKind_ == Press::ResizeDiagonal     ? (Qt::RightEdge | Qt::BottomEdge)
            : resizeKind_ == Press::ResizeHorizontal ? Qt::Edges(Qt::RightEdge)
                                                     : Qt::Edges(Qt::BottomEdge);
        windowHandle()->startSystemResize(edges);
    }
}

void TFrmNote::mouseMove(QWidget* control, QPoint at) {
    (void)control;
    if (!dragging_ && !resizing_) {
        updateCursor(at);
        return;
    }
    if (dragging_) {
        move(x() + at.x() - anchor_.x(), y() + at.y() - anchor_.y());
        return;
    }
    const int dx = at.x() - anchor_.x();
    const int dy = at.y() - anchor_.y();
    switch (resizeKind_) {
        case Press::ResizeDiagonal:
            resize(width() + dx, height() + dy);
            break;
        case Press::ResizeHorizontal:
            resize(width() + dx, height());
            break;
        case Press::ResizeVertical:
            resize(width(), height() + dy);
            break;
        default:
            break;
    }
    anchor_ = at;
}

bool TFrmNote::eventFilter(QObject* watched, QEvent* event) {
    auto* control = qobject_cast<QWidget*>(watched);
    if (!control || (control != Panel1 && control != LblCaption))
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton) break;
            mousePress(control, e->position().toPoint());
            return true;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            mouseMove(control, e->position().toPoint());
            return dragging_ || resizing_;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton) break;
            const bool changed = dragging_ || resizing_;
            dragging_ = false;
            resizing_ = false;
            if (changed) scheduleAutosave();
            return changed;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace qx::app
