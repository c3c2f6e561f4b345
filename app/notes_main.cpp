#include "app/notes_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/app_icon.h"
#include "app/housekeeping.h"
#include "app/note_window.h"
#include "app/rounding.h"
#include "app/store/note_recovery.h"
#include "app/store/note_store.h"
#include "app/store/record_values.h"
#include "app/store/templates.h"
#include "app/user_message.h"
#include "dialogs/about.h"
#include "dialogs/config_dialog.h"
#include "dialogs/import_notes.h"
#include "dialogs/maintain_notes.h"
#include "engine/codec.h"
#include "engine/dates.h"
#include "engine/error.h"
#include "index/semaphore.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/running_copies.h"
#include "platform/ui_hooks.h"
#include "ui/services/ansi.h"
#include "ui/services/autostart.h"
#include "ui/services/datetime.h"
#include "ui/services/handles.h"
#include "ui/services/screens.h"
#include "ui/services/tray.h"
#include "ui/widgets/help.h"
#include "ui/widgets/rich_edit.h"

namespace qx::app {

namespace {

constexpr char kTitle[] = "Tackvelle";
// The notes Hide All Notes hid last, as "record:handle" pairs, for ShowHiddenNotes.
constexpr char kHiddenKey[] = "HiddenNotes";

// A menu caption shows "&" for "&&".
QString menuText(const QString& text) {
    QString out = text;
    return out.replace(u'&', QStringLiteral("&&"));
}

// `text` as RTF text in the Windows-1252 code page the RTF header names: the three characters
// RTF reserves escaped, every other byte beyond ASCII written as \'hh.
QByteArray rtfText(const QString& text) {
    QByteArray out;
    for (const char c : ui::ToAnsi(text)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '{' || c == '}') out += '\\';
        if (byte < 0x80)
            out += c;
        else
            out += "\\'" + QByteArray::number(byte, 16);
    }
    return out;
}

// How far apart a new note keeps from the window that stands in for the tray, and how far down
// and right it moves from a note it would cover exactly.
constexpr int kNoteGap = 8;
constexpr int kCascadeStep = 24;
// The welcome note's width; its height follows its text.
constexpr int kWelcomeWidth = 340;

}  // namespace

TFrmNotesMain::TFrmNotesMain(const QString& folder, bool useTray, QWidget* parent)
    : QWidget(parent), folder_(folder.toStdString()) {
    if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
    setWindowTitle(QLatin1String(kTitle));
    setWindowIcon(AppIcon());
    buildWindow();
    buildTray(useTray);
    DisableErrorReporting();
    // No notes table yet: the program's very first start in this folder.
    firstStart_ = !platform::fileExists(folder_ + DataFileName(NoteTable::Notes));
    LoadSettings();
    CheckLastShutdown();
    recovery_ = std::make_unique<NoteRecovery>(folder_);

    TimerInitialize.setInterval(250);
    TimerInitialize.setSingleShot(true);
    connect(&TimerInitialize, &QTimer::timeout, this, &TFrmNotesMain::Initialize);
    TimerCheck.setInterval(60000);
    connect(&TimerCheck, &QTimer::timeout, this, &TFrmNotesMain::onTimerCheck);
    // A second more or less does not matter here, and a coarse timer wakes the machine the least.
    TimerWatch.setInterval(kWatchMs);
    TimerWatch.setTimerType(Qt::VeryCoarseTimer);
    connect(&TimerWatch, &QTimer::timeout, this, &TFrmNotesMain::onTimerWatch);
    TimerInitialize.start();
}

TFrmNotesMain::~TFrmNotesMain() {
    TimerInitialize.stop();
    TimerCheck.stop();
    TimerWatch.stop();
    delete FrmMaintainNotes.data();
    for (const QPointer<TFrmNote>& note : notesOpen_) delete note.data();
    notesOpen_.clear();
}

void TFrmNotesMain::buildWindow() {
    // Where the desktop has no tray, this window is the way in: every action of the tray menu.
    auto* layout = new QVBoxLayout(this);
    const auto button = [this, layout](const QString& caption, const char* name, auto slot) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        layout->addWidget(b);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    QPushButton* newNote = button(tr("New Note"), "BtnNewNote", [] {});
    connect(newNote, &QPushButton::clicked, this, [this, newNote] {
        showTemplatePopup(newNote->mapToGlobal(QPoint(0, newNote->height())));
    });
    button(tr("Notes && Reminders..."), "BtnNotesReminders", [this] { NotesAndReminders(); });
    button(tr("Find Note..."), "BtnFindNote", [this] { FindNote(); });
    button(tr("Hide All Notes"), "BtnHideAll", [this] { HideAllNotes(); });
    button(tr("Import Notes..."), "BtnImportNotes", [this] { ImportNotes(this); });
    button(tr("Help..."), "BtnHelp", [this] { ShowHelpContents(); });
    button(tr("About..."), "BtnAbout", [this] { ShowAbout(); });
    button(tr("Configure..."), "BtnConfigure", [this] { Configure(); });
    button(tr("Shut Down Tackvelle"), "BtnShutdown", [this] { Shutdown(); });
    setFixedWidth(220);
}

void TFrmNotesMain::buildTray(bool useTray) {
    PupTemplate = makeTemplateMenu(tr("New Note"), this);
    PupTemplate->setObjectName(QStringLiteral("PupTemplate"));

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QMenu* newNote = makeTemplateMenu(tr("New Note"), PopupMenu1);
    PopupMenu1->addMenu(newNote);
    const auto item = [this](const QString& caption, const char* name, auto slot) {
        QAction* action = PopupMenu1->addAction(caption);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, slot);
    };
    item(tr("Notes && Reminders..."), "MnuNotesReminders", [this] { NotesAndReminders(); });
    item(tr("Find Note..."), "MnuFindNote", [this] { FindNote(); });
    item(tr("Hide All Notes"), "MnuHideAll", [this] { HideAllNotes(); });
    item(tr("Import Notes..."), "MnuImportNotes", [this] { ImportNotes(nullptr); });
    PopupMenu1->addSeparator();
    item(tr("Help..."), "MnuHelp", [this] { ShowHelpContents(); });
    item(tr("About..."), "MnuAbout", [this] { ShowAbout(); });
    PopupMenu1->addSeparator();
    item(tr("Configure..."), "MnuConfigure", [this] { Configure(); });
    item(tr("Shut Down Tackvelle"), "MnuShutdown", [this] { Shutdown(); });

    if (useTray && ui::TrayIcon::available()) {
        tray_ = new ui::TrayIcon(AppIcon(), QLatin1String(kTitle), this);
        tray_->setContextMenu(PopupMenu1);
        connect(tray_, &ui::TrayIcon::clicked, this, &TFrmNotesMain::showTemplatePopup);
        connect(tray_, &ui::TrayIcon::doubleClicked, this, [this] { NewNoteFromTemplate(1); });
        tray_->show();
    }
}

void TFrmNotesMain::showTemplatePopup(QPoint at) {
    PupTemplate->popup(at);
}

QMenu* TFrmNotesMain::makeTemplateMenu(const QString& title, QWidget* parent) {
    auto* menu = new QMenu(title, parent);
    for (int n = 1; n <= kTemplateCount; ++n) {
        QAction* action = menu->addAction(tr("Template %1").arg(n));
        action->setObjectName(QStringLiteral("Temp%1").arg(n));
        action->setData(n);
        action->setVisible(false);
        connect(action, &QAction::triggered, this,
                [this, action] { NewNoteFromTemplate(action->data().toInt()); });
    }
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { RefreshTemplateMenu(*menu); });
    return menu;
}

void TFrmNotesMain::RefreshTemplateMenu(QMenu& menu) {
    const QList<QAction*> items = menu.actions();
    if (!defaults_.active()) return;
    int i = 0;
    for (defaults_.GoTop(); !defaults_.AtEof() && i < items.size(); defaults_.Skip(1), ++i) {
        QAction* item = items[i];
        item->setVisible(false);
        const std::string desc = ui::ToAnsi(ui::FromAnsi(ReadNote(defaults_).caption).trimmed());
        if (desc != UnsetTemplateDesc(i + 1)) {
            item->setText(menuText(ui::FromAnsi(desc)));
            item->setData(i + 1);
            item->setVisible(true);
        }
    }
}

// --- start --------------------------------------------------------------------------------------

void TFrmNotesMain::LoadSettings() {
    settings_ = app::LoadSettings(ConfigFile(folder_));
}

void TFrmNotesMain::CheckLastShutdown() {
    // This copy counts as running before it reads what the last run left, so that a copy
    // starting at the same moment sees it as it sees that one.
    running_ = std::make_unique<platform::RunningCopies>();
    std::string why;
    (void)running_->join(folder_, why);
    // While another copy runs (or when that cannot be told), TerminatedOK=0 is its run going on,
    // and the index files are in its use.
    const bool alone = !running_->othersRunning();
    platform::ProfileFile config = ConfigFile(folder_);
    const bool terminatedOk = !alone || config.readBool(key::kStatus, "TerminatedOK", true);
    const int lastPacked = config.readInt(key::kStatus, "LastPacked", 0);
    pack_ = lastPacked > 25;
    if (!config.writeBool(key::kStatus, "TerminatedOK", false)) TellConfigNotWritten(config);
    if (pack_ && !config.writeInt(key::kStatus, "LastPacked", 0)) TellConfigNotWritten(config);
    if (!terminatedOk) {
        // The last run did not shut down: its index files may be half written. They are rebuilt
        // when the tables open.
        pack_ = true;
        for (NoteTable t : {NoteTable::Notes, NoteTable::Trash, NoteTable::Defaults}) {
            const std::string path = folder_ + IndexFileName(t);
            if (platform::fileExists(path)) (void)platform::deleteFile(path);
        }
    }
}

void TFrmNotesMain::Initialize() {
    TimerInitialize.stop();
    // Nothing a damaged file can throw may end the program: what fails here leaves it running
    // with the tray, where the user can still reach it.
    try {
        if (OpenNotesFiles()) {
            // Expired notes are hidden (or trashed) before any window opens, so they never show.
            scheduler_.CheckExpirations(1);
            DisplayOpenNotes();
        }
    } catch (const std::exception& e) {
        // The engine's own words stay as they are.
        platform::uiHooks().messageBox(
            ui::ToAnsi(tr("Tackvelle could not open its notes: %1").arg(ui::FromAnsi(e.what()))),
            kTitle, platform::MessageIcon::Warning);
    }
    if (!tray_) {
        show();
        raise();
    }
    // After the window without a tray shows, so that the note keeps clear of it.
    if (firstStart_ && welcome_ && notes_.active() && defaults_.active()) {
        try {
            ShowWelcomeNote();
        } catch (const std::exception&) {
            // A note the tables would not take is no reason to stop the start.
        }
    }
    TimerCheck.start();
    stamps_ = tableStamps();
    TimerWatch.start();
    emit started();
}

namespace {

// The records a table's header counts beyond what its file holds: records lost to a file cut
// short (a full disk, a copy broken off). Read before the engine opens the table, which goes by
// the file's size.
std::int64_t recordsCutOff(const std::string& path) {
    platform::File file;
    if (file.open(path, platform::kAccessRead | platform::kShareDenyNone) != 0) return 0;
    std::uint8_t head[12] = {};
    std::size_t got = 0;
    std::uint64_t size = 0;
    if (file.readAt(0, head, sizeof head, got) != 0 || got < sizeof head || file.size(size) != 0)
        return 0;
    const std::uint32_t counted = codec::getLe32(head + 4);
    const std::uint32_t headerLength = codec::getLe16(head + 8);
    const std::uint32_t recordLength = codec::getLe16(head + 10);
    if (recordLength == 0 || headerLength == 0 || size < headerLength) return 0;
    const std::uint64_t held = (size - headerLength) / recordLength;
    return counted > held ? static_cast<std::int64_t>(counted - held) : 0;
}

// A link or another user's file in place of one of a table's files (see platform/folder.h), which
// the engine refused: what the user must set right before the table opens.
platform::Obstacle tableObstacle(const std::string& folder, NoteTable table) {
    platform::Folder data;
    if (data.open(folder)) return {};
    std::string memo = DataFileName(table);
    memo.back() = 't';
    for (const std::string& name :
         {std::string(DataFileName(table)), memo, std::string(IndexFileName(table))}) {
        if (const platform::Obstacle problem = data.examine(data.resolve(name))) return problem;
    }
    return {};
}

}  // namespace

void TFrmNotesMain::openNoteTable(TQxDbf& component, NoteTable table, int& lost) {
    const std::string path = folder_ + DataFileName(table);
    lost = static_cast<int>(std::min<std::int64_t>(recordsCutOff(path), 1 << 30));
    ConfigureNoteTable(*&component, table, folder_);
    // The index is made from the table alone: when it does not open, or does not agree with the
    // table, it is made again rather than trusted.
    bool rebuild = false;
    try {
        component.open();
        if (!component.active()) throw EQuorvexError(ErrorMessage());
        rebuild = lost > 0 || !component.IndexProblems().empty();
    } catch (const EQuorvexError&) {
        if (component.active()) throw;
        rebuild = true;
    }
    if (rebuild) {
        component.close();
        const std::string index = folder_ + IndexFileName(table);
        if (platform::fileExists(index)) (void)platform::deleteFile(index);
        ClearEngineError();
        component.open();
        if (!component.active()) throw EQuorvexError(ErrorMessage());
        if (lost > 0) component.RewriteHeader();
    }
}

bool TFrmNotesMain::OpenNotesFiles() {
    bool all = true;
    int lostNotes = 0;
    const std::pair<TQxDbf*, NoteTable> tables[] = {{&notes_, NoteTable::Notes},
                                                    {&trash_, NoteTable::Trash},
                                                    {&defaults_, NoteTable::Defaults}};
    for (const auto& [component, table] : tables) {
        try {
            int lost = 0;
            openNoteTable(*component, table, lost);
            if (table != NoteTable::Defaults) lostNotes += lost;
            component->SetIndexTo("");
            if (table == NoteTable::Defaults) component->GoTop();
        } catch (const std::exception&) {
            QString text =
                tr("Unable to open %1").arg(QString::fromStdString(folder_ + DataFileName(table)));
            if (const platform::Obstacle problem = tableObstacle(folder_, table))
                text += QStringLiteral("\n\n") + ObstacleText(problem);
            platform::uiHooks().messageBox(ui::ToAnsi(text), kTitle,
                                           platform::MessageIcon::Warning);
            platform::uiHooks().requestTerminate();
            all = false;
        }
    }
    // What the last run could not save goes into the notes before a pack moves them.
    if (notes_.active()) RestoreRecoveredNotes();
    if (pack_) {
        // Housekeeping: a pack that fails leaves its table as it was, and the start goes on.
        for (const auto& [component, table] : tables) {
            if (!component->active()) continue;
            try {
                component->Pack();
                if (table == NoteTable::Defaults) component->GoTop();
            } catch (const std::exception&) {
            }
        }
    }
    if (lostNotes > 0)
        platform::uiHooks().messageBox(
            ui::ToAnsi((lostNotes == 1
                            ? tr("The notes files were damaged: 1 note could not be read "
                                 "and is lost. Tackvelle has repaired the files; a "
                                 "copy made before the damage may be in the Backup "
                                 "folder.")
                            : tr("The notes files were damaged: %1 notes could not be "
                                 "read and are lost. Tackvelle has repaired the files; "
                                 "a copy made before the damage may be in the Backup "
                                 "folder."))
                           .arg(lostNotes)),
            kTitle, platform::MessageIcon::Warning);
    return all;
}

int TFrmNotesMain::RestoreRecoveredNotes() {
    if (!recovery_->usable()) {
        platform::uiHooks().messageBox(
            ui::ToAnsi(tr("Tackvelle cannot keep unsaved changes in recovery files: %1. Notes are "
                          "still saved a couple of seconds after each change.")
                           .arg(QString::fromStdString(recovery_->problem()))),
            kTitle, platform::MessageIcon::Warning);
        return 0;
    }
    // Only what copies that no longer run left: a running copy's files are its own business.
    const NoteRecovery::Leftovers left = recovery_->takeLeftovers();
    int restored = 0;
    for (const RecoveryFile& file : left.files) {
        const RecoveryEntry& e = file.entry;
        bool done = false;
        try {
            // The note's own record, when it is still the note the file was written for: not
            // deleted and created that day. Not its handle, which another copy that shows the
            // note overwrites with its own.
            const auto writtenFor = [&e](const NoteRecord& note) {
                return FieldTextToDate(note.created) == FieldTextToDate(e.created);
            };
            ClearEngineError();
            notes_.Go(e.record);
            const bool same = EngineErrorCode() == 0 && notes_.recNo() == e.record &&
                              !notes_.Deleted() && writtenFor(ReadNote(notes_));
            const std::string rtf = e.rtf.toStdString();
            if (same) {
                bool read = false;
                const std::string stored = ReadMemo(notes_, &read);
                std::string caption = ReadNote(notes_).caption;
                caption.erase(caption.find_last_not_of(' ') + 1);
                if (read && stored == rtf && caption == e.caption) {
                    done = true;  // the save made it after all
                } else {
                    const NoteWrite saved = SaveNote(
                        notes_,
                        [&e, &writtenFor](NoteRecord& note) {
                            // Read again under the lock: another program may have changed it.
                            if (!writtenFor(note)) return false;
                            note.caption = e.caption;
                            return true;
                        },
                        &rtf);
                    done = saved == NoteWrite::Written;
                    restored += done ? 1 : 0;
                }
            } else {
                // The note is gone (deleted, trashed or moved by another program): its text becomes
                // a note of its own, shown, with the first template's look.
                if (defaults_.active()) defaults_.Go(1);
                const auto asFound = [&e](NoteRecord& note) {
                    note.caption = e.caption;
                    note.showing = YesNo(true);
                    note.handle = 0;
                    note.created =
                        e.created.empty() ? DateToFieldText(QDate::currentDate()) : e.created;
                };
                done = AddNote(notes_, defaults_.active() ? &defaults_ : nullptr, asFound, &rtf) ==
                       NoteWrite::Written;
                restored += done ? 1 : 0;
            }
        } catch (const std::exception&) {
            // An index that fails here keeps the file for the next start; the others go on.
            DropPendingEdit(notes_);
            notes_.UnLock();
            done = false;
        }
        // A file whose text could not be put back stays for the next start.
        if (done) recovery_->restored(file);
    }
    recovery_->releaseLeftovers();
    if (restored > 0)
        platform::uiHooks().messageBox(
            ui::ToAnsi((restored == 1 ? tr("1 note had changes that were not saved when Tackvelle "
                                           "last ended. They have been restored.")
                                      : tr("%1 notes had changes that were not saved when "
                                           "Tackvelle last ended. They have been restored."))
                           .arg(restored)),
            kTitle, platform::MessageIcon::Information);
    if (!left.setAside.empty()) {
        QStringList paths;
        for (const std::string& path : left.setAside) paths << QString::fromStdString(path);
        const int megabytes = static_cast<int>(kMaxRecoveryBytes >> 20);
        platform::uiHooks().messageBox(
            ui::ToAnsi(paths.size() == 1
                           ? tr("A recovery file could not be used: it is not a plain file, is "
                                "larger than %1 MB or is damaged. It was not read into any note "
                                "and is kept as %2.")
                                 .arg(megabytes)
                                 .arg(paths.first())
                           : tr("%1 recovery files could not be used: they are not plain files, "
                                "are larger than %2 MB or are damaged. They were not read into "
                                "any note and are kept as:\n%3")
                                 .arg(paths.size())
                                 .arg(megabytes)
                                 .arg(paths.join(u'\n'))),
            kTitle, platform::MessageIcon::Warning);
    }
    if (!left.linkedOldFolder.empty())
        platform::uiHooks().messageBox(
            ui::ToAnsi(tr("%1 is a link. Tackvelle keeps its recovery files elsewhere now and "
                          "did not follow it: nothing there was read, written or removed. Remove "
                          "the link if you did not make it.")
                           .arg(QString::fromStdString(left.linkedOldFolder))),
            kTitle, platform::MessageIcon::Warning);
    return restored;
}

void TFrmNotesMain::DisplayOpenNotes() {
    notes_.SetOrderToTag(TagName(NoteTag::Showing));
    if (!notes_.Find("Y")) return;
    while (!notes_.AtEof() && IsYes(ReadNote(notes_).showing)) {
        if (!notes_.Deleted()) OpenNoteWindow(notes_);
        notes_.Skip(1);
        platform::uiHooks().processMessages();
    }
}

TFrmNote* TFrmNotesMain::OpenNoteWindow(TQxDbf& table) {
    auto* note = new TFrmNote(*this);
    const NoteRecord record = ReadNote(table);
    notesOpen_.append(note);
    note->recordNumber = table.recNo();
    applyRecordLook(*note, record);
    note->setCaptionText(ui::FromAnsi(record.caption).trimmed());
    note->dateCreatedText = QString::fromStdString(record.created);
    ui::KeepOnScreen(*note);
    const bool collapsed = IsYes(record.minimized);

    // A text that cannot be read (its memo damaged) is lost for this note only: the window opens
    // empty and says so; nothing else is touched.
    bool read = true;
    const std::string text = ReadMemo(table, &read);
    note->editor().loadRtf(QByteArray::fromStdString(text));
    note->markTextStored();
    if (!read) {
        const QString caption = ui::FromAnsi(record.caption).trimmed();
        platform::uiHooks().messageBox(
            ui::ToAnsi(caption.isEmpty()
                           ? tr("The text of a note could not be read: the notes' memo file is "
                                "damaged there. The note opens empty; anything typed into it is "
                                "saved as its new text.")
                           : tr("The text of the note \"%1\" could not be read: the notes' memo "
                                "file is damaged there. The note opens empty; anything typed into "
                                "it is saved as its new text.")
                                 .arg(caption)),
            kTitle, platform::MessageIcon::Warning);
    }

    note->alarmActive = IsYes(record.alarmActive);
    note->alarmType = record.alarmType;
    note->alarmDate = DateOrToday(record.alarmDate);
    note->alarmTime = TimeOrMidnight(record.alarmTime);
    note->expires = IsYes(record.expires);
    note->expireType = record.expireType;
    note->expireToTrash = IsYes(record.expireToTrash);
    note->expireDate = DateOrToday(record.expireDate);
    note->expireTime = TimeOrMidnight(record.expireTime);

    // The record names this window's handle, for the programs that send notes messages through
    // it; which record is the note's the window knows by its number and creation date.
    ChangeNote(table, [note](NoteRecord& claimed) {
        claimed.handle = static_cast<std::int32_t>(note->handle());
    });
    note->show();
    if (collapsed) note->collapse();
    note->takeRecord(ReadNote(table), text);
    return note;
}

void TFrmNotesMain::applyRecordLook(TFrmNote& note, const NoteRecord& record) {
    note.setGeometry(record.left, record.top, std::max<int>(record.width, TFrmNote::kMinWidth),
                     std::max<int>(record.height, TFrmNote::kMinHeight));
    note.setStoredPlace(QPoint(record.left, record.top));
    note.setNoteColor(ColorFromWin(record.color, note.noteColor()));
    note.setCaptionFont(ui::FromAnsi(record.captionFontName).trimmed(),
                        static_cast<int>(std::lround(record.captionFontSize)),
                        ColorFromWin(record.captionFontColor, note.captionFontColor()));
    note.setStayOnTop(IsYes(record.stayOnTop));
    note.setUrlDetection(settings_.enableUrl);
}

std::optional<QPoint> TFrmNotesMain::PositionFor(int code, int width, int height, QRect area) {
    const int left = area.left();
    const int top = area.top();
    const int right = left + area.width() - width;
    const int bottom = top + area.height() - height;
    switch (code) {
        case 0:
            return QPoint(left + RoundHalfEven((area.width() - width) / 2.0),
                          top + RoundHalfEven((area.height() - height) / 2.0));
        case 1:
            return QPoint(left, top);
        case 2:
            return QPoint(right, top);
        case 3:
            return QPoint(left, bottom);
        case 4:
            return QPoint(right, bottom);
        default:
            return std::nullopt;
    }
}

QPoint TFrmNotesMain::placeNewNote(QPoint at, QSize size) const {
    const QRect area = ui::AvailableGeometry();
    QRect note(at, size);
    // The window that stands in for the tray stays uncovered: the note goes just beside it, on
    // the side that moves it least and keeps it on the screen.
    if (!tray_ && isVisible() && note.intersects(frameGeometry())) {
        const QRect keep = frameGeometry();
        const QPoint sides[] = {{note.left(), keep.bottom() + 1 + kNoteGap},
                                {note.left(), keep.top() - size.height() - kNoteGap},
                                {keep.right() + 1 + kNoteGap, note.top()},
                                {keep.left() - size.width() - kNoteGap, note.top()}};
        std::optional<QPoint> best;
        for (const QPoint& side : sides) {
            if (!area.contains(QRect(side, size))) continue;
            if (!best || (side - at).manhattanLength() < (*best - at).manhattanLength())
                best = side;
        }
        if (best) note.moveTopLeft(*best);
    }
    // A note that would land exactly on another (two notes from one template) moves down and
    // right a little; up or left where the screen ends. Where windows' places are not known,
    // the places the notes keep count.
    const QList<TFrmNote*> open = noteWindows();
    const bool known = ui::WindowPlacesKnown();
    const auto taken = [&open, known](QPoint p) {
        return std::any_of(open.begin(), open.end(), [p, known](const TFrmNote* other) {
            return (known ? other->pos() : other->storedPlace()) == p;
        });
    };
    for (int step = 0; step < 100 && taken(note.topLeft()); ++step) {
        const int dx = note.right() + kCascadeStep <= area.right() ? kCascadeStep : -kCascadeStep;
        const int dy = note.bottom() + kCascadeStep <= area.bottom() ? kCascadeStep : -kCascadeStep;
        note.translate(dx, dy);
    }
    return note.topLeft();
}

TFrmNote* TFrmNotesMain::NewNoteFromTemplate(int number) {
    if (!notes_.active() || !defaults_.active()) return nullptr;
    auto* note = new TFrmNote(*this);
    defaults_.Go(number);
    ClearEngineError();
    const QByteArray text = QByteArray::fromStdString(ReadMemo(defaults_));
    const std::string created = DateToFieldText(QDate::currentDate());
    note->dateCreatedText = QString::fromStdString(created);
    note->editor().loadRtf(text);
    // The new record starts with the template's text; the placeholders filled in below differ
    // from it and go into the note with its first save.
    note->markTextStored();
    // The note starts as a copy of the template's row; the template's position code gives its
    // place.
    const auto fromTemplate = [&](NoteRecord& made) {
        made.handle = static_cast<std::int32_t>(note->handle());
        made.created = created;
        QPoint at(made.left, made.top);
        if (const std::optional<QPoint> corner =
                PositionFor(made.left, made.width, made.height, ui::AvailableGeometry()))
            at = *corner;
        at = placeNewNote(at, QSize(std::max<int>(made.width, TFrmNote::kMinWidth),
                                    std::max<int>(made.height, TFrmNote::kMinHeight)));
        made.left = at.x();
        made.top = at.y();
        made.showing = YesNo(true);
        made.board = std::to_string(number);
    };
    if (AddNote(notes_, &defaults_, fromTemplate) != NoteWrite::Written) {
        // Another program holds the notes file: no window may stand for a note that is not there.
        delete note;
        platform::uiHooks().messageBox(
            ui::ToAnsi(tr("The new note could not be created because another program is writing "
                          "to the notes file. Please try again.")),
            kTitle, platform::MessageIcon::Warning);
        return nullptr;
    }
    notesOpen_.append(note);
    note->recordNumber = notes_.recNo();
    // The template's caption font comes along, so that a template's look reaches its notes; the
    // caption text itself starts empty.
    applyRecordLook(*note, ReadNote(notes_));
    ui::KeepOnScreen(*note);
    note->show();
    note->activateWindow();
    note->takeRecord(ReadNote(notes_), std::string(text.constData(), text.size()));
    // The placeholders filled in are the note's text from the start, not an edit waiting for its
    // save: a copy elsewhere that deletes the note at once leaves nothing here to keep.
    applyPlaceholders(*note);
    note->flushAutosave();
    return note;
}

TFrmNote* TFrmNotesMain::ShowWelcomeNote() {
    TFrmNote* note = NewNoteFromTemplate(1);
    if (!note) return nullptr;
    // The tray icon alone tells a newcomer nothing: a few lines on what notes do and where they
    // are found. It is an ordinary note, hidden or trashed like any other.
    note->setCaptionText(tr("Welcome to Tackvelle"));
    // Where the desktop has no tray, the small Tackvelle window is the way in.
    const QString points[] = {
        tray_ ? tr("New note: click the Tackvelle icon in the tray and pick a template; a double "
                   "click makes a yellow note.")
              : tr("New note: press New Note in the Tackvelle window and pick a template. The "
                   "window stands in for the tray icon, which this desktop has no place for."),
        tr("Move a note by its caption bar; resize it by dragging its right or bottom edge."),
        tr("The small arrow at the top right collapses a note to its caption bar; the cross hides "
           "the note."),
        tray_ ? tr("Every note, hidden or not, is in Notes & Reminders: in the tray menu and in "
                   "the menu of every note (the button at the top left).")
              : tr("Every note, hidden or not, is in Notes & Reminders: in the Tackvelle window "
                   "and in the menu of every note (the button at the top left)."),
        tr("Right-click the caption bar for reminders, colours and more.")};
    QByteArray rtf =
        "{\\rtf1\\ansi\\deff0 \\b " + rtfText(tr("Your notes live here.")) + "\\b0\\par ";
    for (const QString& point : points) rtf += "\\'95 " + rtfText(point) + "\\par ";
    rtf += rtfText(tr("Hide this note when you have read it.")) + '}';
    note->editor().loadRtf(rtf);
    // As tall as its text at its width, in whatever font the desktop gives it.
    const QRect area = ui::AvailableGeometry();
    note->resize(kWelcomeWidth, note->height());
    QTextDocument& text = *note->editor().document();
    text.setTextWidth(note->editor().viewport()->width());
    const int chrome = note->height() - note->editor().viewport()->height();
    const int height = static_cast<int>(std::ceil(text.size().height())) + chrome + 4;
    QRect place(note->pos(),
                QSize(std::min(kWelcomeWidth, area.width()), std::min(height, area.height())));
    place.moveCenter(area.center());
    // Clear of the window that stands in for the tray, as every new note is.
    place.moveTopLeft(placeNewNote(place.topLeft(), place.size()));
    note->setGeometry(place);
    note->setStoredPlace(place.topLeft());
    note->UpdateNote();
    return note;
}

void TFrmNotesMain::applyPlaceholders(TFrmNote& note) {
    FillTemplatePlaceholders(note.editor(), QDateTime::currentDateTime(),
                             QString::fromStdString(appDateSettings().shortDatePattern));
}

// --- running ------------------------------------------------------------------------------------

void TFrmNotesMain::sendToShowingNotes(int message) {
    try {
        for (notes_.GoTop(); !notes_.AtEof(); notes_.Skip(1)) {
            const NoteRecord note = ReadNote(notes_);
            if (!IsYes(note.showing)) continue;
            const std::int32_t where = notes_.recNo();
            ui::handles().send(note.handle, message, ui::SC_CLOSE, 0);
            platform::uiHooks().processMessages();
            notes_.Go(where);
        }
    } catch (...) {
        // A failing record ends the pass; the notes reached so far have acted.
    }
}

void TFrmNotesMain::HideAllNotes() {
    // Each note is known again by its record and the window handle the record keeps.
    QStringList hidden;
    for (TFrmNote* note : noteWindows())
        hidden << QStringLiteral("%1:%2").arg(note->recordNumber).arg(note->handle());
    sendToShowingNotes(ui::WM_NOTEHIDE);
    platform::ProfileFile config = ConfigFile(folder_);
    if (!config.writeString(key::kStatus, kHiddenKey, hidden.join(u',').toStdString()))
        TellConfigNotWritten(config);
}

void TFrmNotesMain::showNoteRecord() {
    ChangeNote(notes_, [](NoteRecord& note) { note.showing = YesNo(true); });
    OpenNoteWindow(notes_);
}

void TFrmNotesMain::ShowHiddenNotes() {
    if (!notes_.active()) return;
    platform::ProfileFile config = ConfigFile(folder_);
    const QStringList hidden =
        QString::fromStdString(config.readString(key::kStatus, kHiddenKey, ""))
            .split(u',', Qt::SkipEmptyParts);
    config.writeString(key::kStatus, kHiddenKey, "");
    const std::string order = notes_.CurrentTag();
    try {
        for (const QString& entry : hidden) {
            const QStringList parts = entry.split(u':');
            bool recordOk = false;
            bool handleOk = false;
            const int record = parts.value(0).toInt(&recordOk);
            const long long handle = parts.value(1).toLongLong(&handleOk);
            if (!recordOk || !handleOk || parts.size() != 2 || record <= 0) continue;
            ClearEngineError();
            notes_.Go(record);
            if (EngineErrorCode() != 0 || notes_.recNo() != record || notes_.Deleted()) continue;
            const NoteRecord note = ReadNote(notes_);
            // A record that now holds another note (a pack moved them) or shows already stays.
            if (note.handle != handle || IsYes(note.showing)) continue;
            showNoteRecord();
        }
    } catch (const std::exception&) {
        // A failing record ends the pass; the notes shown so far stay.
    }
    notes_.SetOrderToTag(order);
}

void TFrmNotesMain::ToggleNotes() {
    if (!noteWindows().isEmpty())
        HideAllNotes();
    else
        ShowHiddenNotes();
}

void TFrmNotesMain::ShowAllNotes() {
    if (!notes_.active()) return;
    const std::string order = notes_.CurrentTag();
    try {
        // The records first, in record order: showing one moves it in the tag's order.
        notes_.SetOrderTo(0);
        std::vector<std::int32_t> hidden;
        for (notes_.GoTop(); !notes_.AtEof(); notes_.Skip(1))
            if (!notes_.Deleted() && !IsYes(ReadNote(notes_).showing))
                hidden.push_back(notes_.recNo());
        for (const std::int32_t record : hidden) {
            notes_.Go(record);
            if (!IsYes(ReadNote(notes_).showing)) showNoteRecord();
            platform::uiHooks().processMessages();
        }
    } catch (const std::exception&) {
    }
    notes_.SetOrderToTag(order);
    bringToFront();
}

int TFrmNotesMain::templateNamed(const QString& name) {
    const QString wanted = name.trimmed();
    if (wanted.isEmpty()) return 1;
    bool number = false;
    const int n = wanted.toInt(&number);
    if (number) return n >= 1 && n <= kTemplateCount ? n : 0;
    if (!defaults_.active()) return 0;
    int i = 0;
    for (defaults_.GoTop(); !defaults_.AtEof() && i < kTemplateCount; defaults_.Skip(1)) {
        ++i;
        const QString desc = ui::FromAnsi(ReadNote(defaults_).caption).trimmed();
        if (ui::ToAnsi(desc) != UnsetTemplateDesc(i) &&
            desc.compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    }
    return 0;
}

void TFrmNotesMain::RunCommand(const Command& command) {
    if (shutDown_) return;
    switch (command.kind) {
        case Command::Kind::Start:
            bringToFront();
            break;
        case Command::Kind::New: {
            const int number = templateNamed(command.argument);
            if (number == 0) {
                WarnUser(tr("There is no template \"%1\". Give its number (1-10) or the name it "
                            "has in Configure > Templates.")
                             .arg(command.argument));
                break;
            }
            if (TFrmNote* note = NewNoteFromTemplate(number)) {
                note->raise();
                note->activateWindow();
            }
            break;
        }
        case Command::Kind::Toggle:
            ToggleNotes();
            break;
        case Command::Kind::ShowAll:
            ShowAllNotes();
            break;
        case Command::Kind::HideAll:
            HideAllNotes();
            break;
        case Command::Kind::Notes:
            NotesAndReminders();
            break;
        case Command::Kind::Find:
            FindNote(command.argument);
            break;
        case Command::Kind::ImportXpad: {
            // The start that asked has ended already: the user hears how it went here.
            const ImportResult result = RunXpadImport(*this, command.argument, false, this);
            platform::uiHooks().messageBox(ui::ToAnsi(result.message), kTitle,
                                           result.counts.folderFound && result.counts.failed == 0
                                               ? platform::MessageIcon::Information
                                               : platform::MessageIcon::Warning);
            break;
        }
        case Command::Kind::Shutdown:
            Shutdown();
            break;
        case Command::Kind::Help:
        case Command::Kind::Version:
            break;
    }
}

// Other copies of the program, here or on other machines sharing the folder, and other programs
// write the same tables. Reading them a second is cheap only when nothing happened, so first the
// stamps: the index's change counter, which every writer that keeps the index moves, read under
// the index's own lock from a file opened anew (a network file system then shows what the
// server holds), and the files' sizes and times for a writer that keeps no index.
TFrmNotesMain::TableStamps TFrmNotesMain::tableStamps() const {
    TableStamps stamps;
    const std::string notes = folder_ + DataFileName(NoteTable::Notes);
    const std::string trash = folder_ + DataFileName(NoteTable::Trash);
    // A counter that cannot be read (a write under way, a table whose index did not open) is a
    // stamp of its own: a look more than needed costs little, one too few would miss a change.
    stamps.notesCounter = PeekSemaphoreCounter(notes);
    stamps.trashCounter = PeekSemaphoreCounter(trash);
    stamps.notes = platform::StampOf(notes);
    stamps.notesMemo = platform::StampOf(folder_ + "notes.dbt");
    stamps.trash = platform::StampOf(trash);
    return stamps;
}

void TFrmNotesMain::onTimerWatch() {
    if (shutDown_ || !notes_.active()) return;
    const TableStamps now = tableStamps();
    if (now == stamps_) return;
    stamps_ = now;
    FollowTables();
}

void TFrmNotesMain::FollowTables() {
    if (shutDown_ || !notes_.active()) return;
    // The table is put back where it stood: a note's save, a pass of the scheduler or a loop of
    // Notes & Reminders may be positioned on it.
    const std::string order = notes_.CurrentTag();
    const std::int32_t where = notes_.recNo();
    try {
        for (TFrmNote* note : noteWindows()) note->followRecord();
        openNotesShownElsewhere();
    } catch (const std::exception&) {
        // A record that does not read now is read again at the next change.
    }
    try {
        notes_.SetOrderToTag(order);
        if (where > 0) notes_.Go(where);
    } catch (const std::exception&) {
    }
    // Notes & Reminders reads its tables again, unless the user is typing into its editor, which
    // the next activation or change of note catches up with.
    if (FrmMaintainNotes) {
        const QWidget* focus = QApplication::focusWidget();
        const ui::RichEdit& editor = FrmMaintainNotes->notesEditor();
        if (!focus || (focus != &editor && !editor.isAncestorOf(focus)))
            FrmMaintainNotes->RefreshTables();
    }
}

void TFrmNotesMain::openNotesShownElsewhere() {
    QList<std::int32_t> open;
    for (TFrmNote* note : noteWindows()) open << note->recordNumber;
    notes_.SetOrderToTag(TagName(NoteTag::Showing));
    if (!notes_.Find("Y")) return;
    while (!notes_.AtEof() && IsYes(ReadNote(notes_).showing)) {
        if (!notes_.Deleted() && !open.contains(notes_.recNo())) {
            open << notes_.recNo();
            OpenNoteWindow(notes_);
        }
        notes_.Skip(1);
    }
}

void TFrmNotesMain::onTimerCheck() {
    TimerCheck.stop();
    // Neither pass may end the checks for the rest of the run, nor keep the other from running.
    try {
        scheduler_.CheckExpirations(2);
    } catch (...) {
    }
    try {
        scheduler_.CheckReminders();
    } catch (...) {
    }
    // A shutdown while the passes let the user interface run has stopped the checks for good.
    if (!shutDown_) TimerCheck.start();
}

void TFrmNotesMain::noteClosed(TFrmNote* note) {
    notesOpen_.removeAll(note);
}

QList<TFrmNote*> TFrmNotesMain::noteWindows() const {
    QList<TFrmNote*> out;
    for (const QPointer<TFrmNote>& note : notesOpen_)
        if (note) out.append(note.data());
    return out;
}

void TFrmNotesMain::bringToFront() {
    for (TFrmNote* note : noteWindows()) note->raise();
    if (isVisible()) {
        raise();
        activateWindow();
    }
}

void TFrmNotesMain::ShowAbout() {
    TFrmAbout about(this);
    about.exec();
}

void TFrmNotesMain::ShowHelp(int context) {
    ui::ShowHelp(QString::fromStdString(folder_), context);
}

void TFrmNotesMain::ShowHelpContents() {
    ui::ShowHelpContents(QString::fromStdString(folder_));
}

void TFrmNotesMain::NotesAndReminders() {
    if (!FrmMaintainNotes) {
        FrmMaintainNotes = new TFrmMaintainNotes(*this);
        FrmMaintainNotes->setAttribute(Qt::WA_DeleteOnClose);
    }
    FrmMaintainNotes->show();
    FrmMaintainNotes->raise();
    FrmMaintainNotes->activateWindow();
}

void TFrmNotesMain::ImportNotes(QWidget* parent) {
    if (shutDown_ || !notes_.active()) return;
    RunXpadImport(*this, QString(), true, parent);
    // The new notes show in the list at once.
    if (FrmMaintainNotes) FrmMaintainNotes->RefreshTables();
}

void TFrmNotesMain::FindNote(const QString& text) {
    NotesAndReminders();
    FrmMaintainNotes->showSearch(text);
}

TFrmMaintainNotes* TFrmNotesMain::maintainNotes() const {
    return FrmMaintainNotes.data();
}

void TFrmNotesMain::NoteProperties(TFrmNote& note, int page) {
    note.openProperties(page);
}

// --- stop ---------------------------------------------------------------------------------------

void TFrmNotesMain::closeEvent(QCloseEvent* event) {
    // Closing the window that stands in for the tray would leave no way back to the notes: it
    // ends the program, once the user has said so.
    if (!shutDown_ && askOnShutdown_ && notes_.active() &&
        !platform::uiHooks().confirm(ui::ToAnsi(tr("Shut down Tackvelle? Your notes are saved "
                                                   "and come back when you start Tackvelle "
                                                   "again.")),
                                     kTitle)) {
        event->ignore();
        return;
    }
    Shutdown();
    // A shutdown the user called off (notes that could not be saved) leaves the window open.
    if (shutDown_)
        event->accept();
    else
        event->ignore();
}

void TFrmNotesMain::ShutdownRequested(const QString& why) {
    (void)why;
    // Nobody is there to answer a question at logout or when the display has gone.
    askOnShutdown_ = false;
    Shutdown();
}

void TFrmNotesMain::SaveEverythingAndClose() {
    if (shutDown_) return;
    shutDown_ = true;
    TimerCheck.stop();
    TimerWatch.stop();
    TimerInitialize.stop();
    if (notes_.active()) {
        for (TFrmNote* note : noteWindows()) note->SaveForShutdown();
    }
    platform::ProfileFile config = ConfigFile(folder_);
    config.writeInt(key::kStatus, "LastPacked", config.readInt(key::kStatus, "LastPacked", 0) + 1);
    notes_.close();
    defaults_.close();
    trash_.close();
    recordCleanEnd(config);
}

void TFrmNotesMain::recordCleanEnd(platform::ProfileFile& config) {
    // While other copies run, their run is not over: should one of them crash, the next start
    // must find TerminatedOK=0. A copy that starts between the look and the write writes 0 as it
    // starts, but perhaps before this 1: the second look sees it and takes the record back.
    if (running_->othersRunning()) return;
    if (!config.writeBool(key::kStatus, "TerminatedOK", true)) {
        TellConfigNotWritten(config);
        return;
    }
    if (running_->othersRunning()) config.writeBool(key::kStatus, "TerminatedOK", false);
}

bool TFrmNotesMain::confirmUnsavedShutdown() {
    int failed = 0;
    for (TFrmNote* note : noteWindows()) {
        note->flushAutosave();
        if (note->saveFailed()) {
            note->UpdateNote();
            if (note->saveFailed()) ++failed;
        }
    }
    if (failed == 0 || !askOnShutdown_) return true;
    return platform::uiHooks().confirm(
        ui::ToAnsi((failed == 1 ? tr("1 note could not be saved. Its latest changes are kept in a "
                                     "recovery file and come back at the next start, unless the "
                                     "disk is full. Shut down anyway?")
                                : tr("%1 notes could not be saved. Their latest changes are kept "
                                     "in recovery files and come back at the next start, unless "
                                     "the disk is full. Shut down anyway?"))
                       .arg(failed)),
        kTitle);
}

void TFrmNotesMain::Shutdown() {
    if (shutDown_) return;
    if (notes_.active() && !confirmUnsavedShutdown()) return;
    shutDown_ = true;
    TimerCheck.stop();
    TimerWatch.stop();
    TimerInitialize.stop();
    // The Notes & Reminders window writes what was typed into it and closes its tables; one in
    // the middle of emptying the trash goes when the program does.
    if (FrmMaintainNotes && !FrmMaintainNotes->busy()) delete FrmMaintainNotes.data();
    if (notes_.active()) {
        sendToShowingNotes(ui::WM_NOTESHUTDOWN);
        // A window whose record no longer names it (its handle was overwritten by another
        // program) still saves itself.
        for (TFrmNote* note : noteWindows())
            note->handleMessage(ui::WM_NOTESHUTDOWN, ui::SC_CLOSE, 0);
    }
    platform::uiHooks().processMessages();

    platform::ProfileFile config = ConfigFile(folder_);
    if (!config.writeInt(key::kStatus, "LastPacked",
                         config.readInt(key::kStatus, "LastPacked", 0) + 1))
        TellConfigNotWritten(config);

    // The notes files are copied closed, so that the three copies agree; the trash is emptied
    // while still open.
    notes_.close();
    defaults_.close();
    if (settings_.backupFiles) BackupNotesFiles(folder_);
    if (settings_.emptyTrash) EmptyTrashBin(trash_);
    trash_.close();
    // The clean end is recorded last: a run that dies in the backup or in the trash's pack was
    // not a clean one, and the next start must repair what it left.
    recordCleanEnd(config);

    if (tray_) tray_->hide();
    hide();
    platform::uiHooks().processMessages();
    emit shutdownFinished();
    QCoreApplication::quit();
}

// The configuration dialog: filled from config.cfg; when it is accepted every [Configuration] and
// [Reminder] key goes back, the autostart entry follows the first of them, and the settings of
// the run are read again.
void TFrmNotesMain::Configure() {
    // One dialog at a time: asking again (from the tray while it is open) brings it forward.
    if (auto* open = findChild<TFrmConfig*>(QString(), Qt::FindDirectChildrenOnly)) {
        open->raise();
        open->activateWindow();
        return;
    }
    if (shutDown_) return;

    platform::ProfileFile config = ConfigFile(folder_);
    const ConfigValues before = ReadConfigValues(config, folder_);
    // A copy on a data folder of its own ($TACKVELLE_HOME) starts with the desktop on that folder
    // through an entry of its own. The box is ticked only while the entry is really there: the
    // setting alone starts nothing.
    const QString entryFolder =
        qEnvironmentVariableIsEmpty("TACKVELLE_HOME") ? QString() : QString::fromStdString(folder_);
    ConfigValues shown = before;
    shown.loadAtStartup = before.loadAtStartup && ui::AutostartEntryExists(entryFolder);
    QPointer<TFrmConfig> dialog = new TFrmConfig(defaults_, QString::fromStdString(folder_), this);
    dialog->setValues(shown);
    // A shutdown from the tray while the dialog is open closes the tables it works on: the
    // dialog closes with them, and nothing is written.
    connect(this, &TFrmNotesMain::shutdownFinished, dialog.data(), &QDialog::reject);
    const int result = RunConfigDialog(*dialog);
    const bool accepted = dialog && result == QDialog::Accepted && !shutDown_;
    ConfigValues values;
    if (accepted) values = dialog->values();
    delete dialog.data();
    if (!accepted) return;

    // A corner the list has no item for was shown with none chosen; it stays as it was.
    if (values.position < 0) values.position = before.position;
    if (!WriteConfigValues(config, values)) WarnUser(ConfigNotSavedText(config));

    QString error;
    if (!ui::SetAutostart(values.loadAtStartup, QCoreApplication::applicationFilePath(),
                          entryFolder, &error))
        WarnUser(error);

    // The settings of the run follow the file, also when the autostart entry failed: the values
    // are in the file already.
    LoadSettings();
    for (TFrmNote* note : noteWindows()) note->setUrlDetection(settings_.enableUrl);
}

}  // namespace qx::app
