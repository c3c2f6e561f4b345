// The controller of the program: never a window of its own on a desktop with a tray (the tray
// icon and its menus are the way in), otherwise a small window with four buttons. It owns the
// three tables of the note store for the whole run, the note windows, the tray icon and the two
// timers, and it runs the start-up and the shutdown.
//
// Start: the settings are read, an unclean end of the last run is recorded and repaired (the
// three index files are deleted and rebuilt on open, the tables packed), then, 250 ms later, the
// tables are opened, what the recovery files of copies that no longer run hold is put back, and
// every note marked showing gets its window. Stop: every note window saves itself and closes, the
// clean end is recorded, the tables are closed; on the way the notes files are backed up and the
// trash bin emptied, when the settings ask for it.
//
// Other copies of the program may run on the same data folder (see platform/running_copies.h).
// While one does, TerminatedOK=0 in config.cfg is its run going on: a start then neither reads it
// as an unclean end nor throws away the index files the others use, and a copy that ends while
// others still run does not record a clean end, which is the last one's to record.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "app/scheduler.h"
#include "app/settings.h"
#include "app/store/note_store.h"
#include "dataset/qx_dbf.h"
#include "platform/file_stamp.h"

class QMenu;
class QPushButton;

namespace qx::ui {
class TrayIcon;
}

namespace qx::platform {
class ProfileFile;
class RunningCopies;
}  // namespace qx::platform

namespace qx::app {

class NoteRecovery;
class TFrmAlarm;
class TFrmMaintainNotes;
class TFrmNote;

class TFrmNotesMain : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kTemplateCount = 10;

    // `folder` is the data folder, ending in '/'. `useTray` false keeps the tray icon away (the
    // four-button window stands in for it), as on a desktop without a tray.
    explicit TFrmNotesMain(const QString& folder, bool useTray = true, QWidget* parent = nullptr);
    ~TFrmNotesMain() override;

    const std::string& programFolder() const { return folder_; }
    const Settings& settings() const { return settings_; }
    TQxDbf& QxNotes() { return notes_; }
    TQxDbf& QxTrash() { return trash_; }
    TQxDbf& QxDefaults() { return defaults_; }

    // The start-up steps; the constructor runs the first ones and starts TimerInitialize.
    void LoadSettings();
    void CheckLastShutdown();
    bool packFlag() const { return pack_; }
    // TimerInitialize's step: open the tables, show the showing notes, start TimerCheck.
    void Initialize();
    bool OpenNotesFiles();
    // Puts what the recovery files of the last run hold into their notes (see note_recovery.h);
    // the number of notes that got text back.
    int RestoreRecoveredNotes();
    void DisplayOpenNotes();

    // A window for the table's current record, shown.
    TFrmNote* OpenNoteWindow(TQxDbf& table);
    // The first start in a folder shows a note that tells a newcomer how notes work (made from
    // the first template). Off unless asked for: the program asks, tests of other things do not.
    void setWelcomeNote(bool on) { welcome_ = on; }
    bool firstStart() const { return firstStart_; }
    TFrmNote* ShowWelcomeNote();
    // A new note from template `number` (1-10); nullptr when it could not be stored.
    TFrmNote* NewNoteFromTemplate(int number);
    // Fills `menu`'s ten items with the set templates (an item's data is its number).
    void RefreshTemplateMenu(QMenu& menu);
    // A menu of ten template items wired to NewNoteFromTemplate.
    QMenu* makeTemplateMenu(const QString& title, QWidget* parent);

    // The reminder and expiry checks.
    NoteScheduler& scheduler() { return scheduler_; }

    // Hides every note on the desktop, and remembers which (in config.cfg, for ShowHiddenNotes).
    void HideAllNotes();
    // Shows again the notes the last HideAllNotes hid (those still there and still hidden).
    void ShowHiddenNotes();
    // Hides the notes on the desktop, or, when none shows, shows again the ones hidden last.
    void ToggleNotes();
    // Shows every note of the notes table, and brings them all to the front.
    void ShowAllNotes();
    // Carries out a command from the command line or from a second start.
    void RunCommand(const Command& command);
    // The shutdown sequence; the program ends afterwards. `why` names a request from outside
    // (a signal, the display's end, the session manager), which gets no question asked.
    void Shutdown();
    void ShutdownRequested(const QString& why);
    // The shutdown for when the display is already gone and Qt is ending the process itself: every
    // note saved and the tables closed without touching a window, the clean end recorded.
    void SaveEverythingAndClose();
    bool shutDown() const { return shutDown_; }

    void ShowAbout();
    void ShowHelp(int context);
    void ShowHelpContents();
    // Opens the Notes & Reminders window, or brings the open one forward.
    void NotesAndReminders();
    // Opens Notes & Reminders (or brings it forward) searching for `text`, the search field
    // focused.
    void FindNote(const QString& text = {});
    // Imports the notes of Xpad from a folder the user picks (starting at Xpad's own), over
    // `parent`, and says how it went.
    void ImportNotes(QWidget* parent);
    // The Notes & Reminders window while it is open.
    TFrmMaintainNotes* maintainNotes() const;
    // The configuration dialog, and on OK its values into config.cfg.
    void Configure();
    // The properties dialog of a note on one of its pages (TFrmNoteProps::Page).
    void NoteProperties(TFrmNote& note, int page);

    // Raises the note windows (and this window when shown): a second start asked for us.
    void bringToFront();

    // Open note windows, oldest first.
    QList<TFrmNote*> noteWindows() const;
    // Called by a note window as it closes.
    void noteClosed(TFrmNote* note);

    // The placement of a new note for a template's position code (see templates.h), its width
    // and height within `area`, the part of the screen windows may use; nullopt for a code
    // outside 0-4.
    static std::optional<QPoint> PositionFor(int code, int width, int height, QRect area);
    // Where a new note of `size` that would stand at `at` goes: beside the window that stands in
    // for the tray rather than over it, and a little down and right of an open note it would
    // cover exactly.
    QPoint placeNewNote(QPoint at, QSize size) const;

    QTimer TimerInitialize;
    QTimer TimerCheck;
    // Looks at the tables' stamps for what other copies of the program and other programs wrote,
    // once a second (kWatchMs) from the start until the shutdown.
    QTimer TimerWatch;
    static constexpr int kWatchMs = 1000;
    // Brings every open note up to date with the notes table, opens the notes shown elsewhere and
    // reads the Notes & Reminders window's tables again: what TimerWatch does when a stamp moved.
    void FollowTables();

  signals:
    // The start-up step is over: the tables are open and the notes shown.
    void started();
    void shutdownFinished();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildTray(bool useTray);
    void buildWindow();
    void onTimerCheck();
    void onTimerWatch();
    // Opens a window for every note the table marks showing that has none here.
    void openNotesShownElsewhere();
    // What the tables' files say of their last change (see TimerWatch).
    struct TableStamps {
        platform::FileStamp notes, notesMemo, trash;
        std::optional<std::uint16_t> notesCounter, trashCounter;
        bool operator==(const TableStamps&) const = default;
    };
    TableStamps tableStamps() const;
    void showTemplatePopup(QPoint at);
    // Place, size, colours, caption font, stay on top and address detection from a note record.
    void applyRecordLook(TFrmNote& note, const NoteRecord& record);
    // Sends a message to the window of every note marked showing, letting the user interface
    // run after each; a failing record ends the pass.
    void sendToShowingNotes(int message);
    void applyPlaceholders(TFrmNote& note);
    // Marks the current record of the notes table showing and opens its window.
    void showNoteRecord();
    // The template a command names: its number, or a set template's name (any case).
    int templateNamed(const QString& name);
    // Opens one table of the note store; a damaged index is made again, and the records a
    // damaged table lost are counted into `lost`. Throws when the table does not open.
    void openNoteTable(TQxDbf& component, NoteTable table, int& lost);
    // Asks whether to shut down although some notes could not be saved; true to go on.
    bool confirmUnsavedShutdown();
    // TerminatedOK=1, when this copy is the last on the folder.
    void recordCleanEnd(platform::ProfileFile& config);

    std::string folder_;
    Settings settings_;
    bool pack_ = false;
    bool shutDown_ = false;
    std::optional<TableStamps> stamps_;
    bool askOnShutdown_ = true;
    bool firstStart_ = false;
    bool welcome_ = false;
    TQxDbf notes_;
    TQxDbf trash_;
    TQxDbf defaults_;
    ui::TrayIcon* tray_ = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QMenu* PupTemplate = nullptr;
    QList<QPointer<TFrmNote>> notesOpen_;
    QPointer<TFrmMaintainNotes> FrmMaintainNotes;
    NoteScheduler scheduler_{*this};
    // This copy's mark on the folder that it runs, and its recovery files.
    std::unique_ptr<platform::RunningCopies> running_;
    std::unique_ptr<NoteRecovery> recovery_;
};

}  // namespace qx::app
