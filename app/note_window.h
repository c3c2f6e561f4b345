// A note on the desktop: a borderless window with a caption bar (menu button, caption, collapse
// or expand button, hide button) over a rich-text editor, all in the note's colour.
//
// The window knows its note by the record number in the notes table, with the note's creation
// date and the record not being deleted to tell that the record is still the note, and writes
// itself back there (UpdateNote) when it is hidden, trashed, closed at shutdown or edited through
// its properties; a couple of seconds after the user stops typing, moving or resizing it also
// saves itself without touching its showing flag, so that a crash loses only those seconds. Other
// parts of the program reach an open note through the window handle its record holds
// (WM_NOTEHIDE, WM_NOTESHUTDOWN, WM_NOTEPROPS); the handle decides nothing about which record is
// whose, since another copy of the program writes its own window's handle there.
//
// Other copies of the program and other programs write the same records. The window remembers
// the record and the text as it last read or wrote them; a save writes only what changed here
// into the record as it now stands, and keeps what the others changed meanwhile. When both sides
// changed the text, the other text stays in the note and this window's text becomes a note of
// its own beside it, its caption marked as a conflict. A note that the others deleted, sent to
// the trash or hid closes here; edits made here that never reached it become a note of their own.
#pragma once

#include <QDate>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QTime>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <string>

#include "app/glyphs.h"
#include "app/store/note_record.h"
#include "ui/services/handles.h"

class QFrame;
class QLabel;
class QMenu;
class QToolButton;

namespace qx {
class TQxDbf;
}
namespace qx::ui {
class RichEdit;
}

namespace qx::app {

class TFrmNotesMain;

class TFrmNote : public QWidget, public ui::MessageTarget {
    Q_OBJECT

  public:
    // What UpdateNote writes into the record's showing flag.
    enum SaveMode { kSaveHidden = 1, kSaveShowing = 2, kSaveKeepShowing = 99 };
    // The design size of the window and the smallest it gets (a collapsed note is as high as its
    // caption bar, which grows with the caption font).
    static constexpr int kDesignWidth = 137;
    static constexpr int kDesignHeight = 128;
    static constexpr int kMinWidth = 100;
    static constexpr int kMinHeight = 15;
    // The band along the right and bottom edges that resizes.
    static constexpr int kResizeBand = 10;
    // How long after the last change the window saves itself, and the longest a change waits
    // for that save while the user goes on typing.
    static constexpr int kAutosaveMs = 2000;
    static constexpr int kAutosaveMaxWaitMs = 10000;
    // How soon after a change its recovery file is written (see note_recovery.h).
    static constexpr int kRecoveryMs = 150;
    // How far the note made of a conflicting text stands from the note, right and down.
    static constexpr int kConflictOffset = 24;
    // How long after a failed save the next try comes.
    static constexpr int kRetryMs = 30000;

    explicit TFrmNote(TFrmNotesMain& main);
    ~TFrmNote() override;

    long long handle() const { return handle_; }

    // The note's state beyond its controls.
    std::int32_t recordNumber = 0;
    bool alarmActive = false;
    int alarmType = 0;
    QDate alarmDate;
    QTime alarmTime;
    bool expires = false;
    int expireType = 1;
    bool expireToTrash = true;
    QDate expireDate;
    QTime expireTime;
    QString dateCreatedText;
    int saveMode = kSaveShowing;

    bool collapsed() const { return collapsed_; }
    bool saved() const { return saved_; }
    // The last save did not reach the tables (full disk, damaged file, refused lock); the text
    // waits in the window and in its recovery file.
    bool saveFailed() const { return saveFailed_; }
    QSize savedSize() const { return {savedWidth_, savedHeight_}; }
    // The place the note's record keeps: the record's own when the window opens, or the one the
    // program chose for a new note. Where the platform cannot tell a window's place
    // (ui::WindowPlacesKnown) saves write this place and never the window's, which the
    // compositor keeps to itself; elsewhere they write where the window stands.
    QPoint storedPlace() const { return storedPlace_; }
    void setStoredPlace(QPoint place) { storedPlace_ = place; }

    // Positions the notes table on this note's record; false when the number is 0, the engine
    // reports an error or the record is deleted. The table's order is kept.
    bool MoveToNoteRecord();
    // Where moving to the record left the table: on the note, off it because the note is gone
    // (deleted, which the table hides), or off it on an error.
    enum class At { Note, Gone, Failed };
    At moveToRecord();
    // Writes the window into its record (see the file comment) and marks it saved.
    void UpdateNote();
    // Takes `record` and its text `text`, as the notes table holds them now, as what the window
    // last read (see the file comment). The window's own state must already show them.
    void takeRecord(const NoteRecord& record, const std::string& text);
    // Brings the window up to date with its record, which the others may have changed: their
    // changes show where the window has none of its own. A note the others deleted, sent to the
    // trash or hid closes without a save; its edits, if any, become a note of their own first.
    void followRecord();
    // The window holds changes its record does not: its text, or anything else but its place,
    // size and showing flag.
    bool hasEdits() const;
    // Writes the note as it stands, marked showing, without touching the window system.
    void SaveForShutdown();

    void handleMessage(int message, long long wParam, long long lParam) override;

    // Controls and state the controller and the properties fill in.
    ui::RichEdit& editor() { return *RichEdit1; }
    void setCaptionText(const QString& text);
    QString captionText() const;
    void setCaptionFont(const QString& family, int pointSize, const QColor& color);
    QString captionFontName() const { return captionFont_.family(); }
    int captionFontSize() const { return captionFontSize_; }
    QColor captionFontColor() const { return captionColor_; }
    void setNoteColor(const QColor& color);
    QColor noteColor() const { return color_; }
    void setStayOnTop(bool on);
    bool stayOnTop() const;
    void setUrlDetection(bool on);

    // Collapses to the caption bar or expands back, with the animation and the sound.
    void collapse();
    void expand();
    // The glyphs take the caption font's colour (see glyphs.h).
    void paintGlyphs();

    // Menu actions.
    // The properties dialog on `page` (TFrmNoteProps::Page), modal; on OK the note takes every
    // value back and is saved, and it closes when "Note is Showing" was cleared.
    void openProperties(int page);
    void hideNote();
    void trashNote();
    void emailNote();

    // Made the first time it is asked for (the template menu within it too).
    QMenu& menu();
    QFrame& panel() { return *Panel1; }
    QLabel& captionLabel() { return *LblCaption; }
    QImage glyph(Glyph g) const { return glyphs_[static_cast<int>(g)]; }

    // What a left-button press at (x, y) of a control would start, for the window's current size.
    enum class Press { Drag, ResizeHorizontal, ResizeVertical, ResizeDiagonal, Nothing };
    Press pressAction(int x, int y) const;

    // Saves now what the pending autosave would save; the tests and the shutdown use it.
    void flushAutosave();

    // The editor holds the text the note's record holds: saves leave the stored text alone until
    // the editor's differs from it, so that a window that was not typed into never writes back an
    // older copy of a text changed elsewhere (in Notes & Reminders).
    void markTextStored();
    // Shows the text the note's record holds now (sent as WM_NOTETEXT after another window wrote
    // it); what was typed here and not yet saved gives way to it.
    void takeStoredText();

  signals:
    // The window has been saved for the last time and is closing.
    void closing(TFrmNote* note);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildControls();
    void buildMenu();
    void layOut();
    // The caption bar's height: the design's 15 pixels, or more for a caption font that needs it.
    int captionBarHeight() const;
    void collapseOrExpand(bool toCollapsed);
    void mousePress(QWidget* control, QPoint at);
    void mouseMove(QWidget* control, QPoint at);
    void updateCursor(QPoint at);
    void scheduleAutosave();
    void autosave();
    void noteChanged();
    bool writeRecord();
    bool writeRecordOrThrow();
    // The record read under the save's lock still belongs to this window.
    bool isThisNote(const NoteRecord& record) const;
    // The record the window would write: the one it last read, with the window's state in it.
    NoteRecord windowRecord(int mode) const;
    // Shows `record`'s values where the window has no change of its own, and takes the record
    // as the last one read; `text` likewise for the note's text.
    void adoptRecord(const NoteRecord& record);
    // With `force`, the text shows even over edits of the window's own (they went elsewhere).
    void adoptText(const std::string& text, bool force = false);
    // The record is no longer this note: edits become a note of their own, and the window closes.
    void noteGone();
    // Closes the window without writing anything.
    void closeUnsaved();
    // After a conflict: the text `rtf` typed here becomes a note of its own beside this one.
    bool keepConflict(const QByteArray& rtf);
    // Puts what the window shows into the note's record, its showing flag as `mode` (a SaveMode)
    // says.
    void fillRecord(NoteRecord& note, int mode) const;
    bool keepAsNewNote();
    bool saveSucceeded();
    // The text went into the record: it is the stored text now, and Notes & Reminders hears of it.
    void textWritten(const QByteArray& rtf);
    bool failSave(bool lockRefused = false, const std::string& raised = {});
    void writeRecovery();
    void setGlyph(QToolButton* button, Glyph glyph);
    void showOptionsMenu();

    TFrmNotesMain& main_;
    long long handle_ = 0;

    QFrame* Panel1 = nullptr;
    QToolButton* BtnMenu = nullptr;
    QLabel* LblCaption = nullptr;
    QToolButton* BtnCloseUp = nullptr;
    QToolButton* BtnExpand = nullptr;
    QToolButton* BtnExit = nullptr;
    ui::RichEdit* RichEdit1 = nullptr;
    QMenu* PupMenu = nullptr;
    QAction* stayOnTopItem_ = nullptr;
    bool stayOnTop_ = false;

    QColor color_;
    QFont captionFont_;
    int captionFontSize_ = 8;
    QColor captionColor_;
    QImage glyphs_[4];

    bool collapsed_ = false;
    int savedWidth_ = 0;
    int savedHeight_ = 0;
    QPoint storedPlace_;
    bool dragging_ = false;
    bool resizing_ = false;
    QPoint anchor_;
    Press resizeKind_ = Press::Nothing;
    bool saved_ = false;
    bool layoutSuspended_ = false;
    bool closed_ = false;
    bool closeHandled_ = false;
    QTimer autosaveTimer_;
    QElapsedTimer pendingSince_;
    QTimer recoveryTimer_;
    bool unsaved_ = false;
    QByteArray storedRtf_;  // the text as the record holds it (see markTextStored)
    // The record and its text as the window last read or wrote them, and what the window showed of
    // that record then (see takeRecord): a value the window now holds otherwise is its change.
    NoteRecord stored_;
    NoteRecord shown_;
    std::string storedText_;
    bool saveFailed_ = false;
    bool failureShown_ = false;
};

}  // namespace qx::app
