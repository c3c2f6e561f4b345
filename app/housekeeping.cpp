#include "app/housekeeping.h"

#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <set>
#include <vector>

#include "app/user_message.h"
#include "dialogs/status_box.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/ui_hooks.h"
#include "platform/wait.h"
#include "ui/services/ansi.h"

namespace qx::app {

namespace {

constexpr char kTitle[] = "Tackvelle";
// The backup's file names; the tables' own are found whatever their case.
constexpr const char* kNotesFiles[] = {"Notes.dbf", "Notes.dbt", "Notes.mdx"};
// A turn of the bar is drawn, then held a moment so that the box can be read.
constexpr int kBackupStepMs = 40;
constexpr int kBeforePackMs = 100;

void processMessages() {
    platform::uiHooks().processMessages();
}

// Returns once at least `ms` milliseconds have passed, letting the user interface run meanwhile.
void WaitTicks(int ms) {
    platform::waitProcessingMessages(static_cast<std::uint64_t>(std::max(ms, 0)), 1,
                                     platform::OnTerminate::Wait);
}

}  // namespace

namespace {

// Copies the open file `in` into `out`, new and empty, and closes `out`; false on any failure.
bool copyOpenFile(const platform::File& in, platform::File& out) {
    std::vector<char> buffer(64 * 1024);
    for (std::uint64_t at = 0;;) {
        std::size_t read = 0;
        if (in.readAt(at, buffer.data(), buffer.size(), read) != platform::kErrSuccess)
            return false;
        if (read == 0) break;
        std::size_t written = 0;
        if (out.writeAt(at, buffer.data(), read, written) != platform::kErrSuccess) return false;
        at += read;
    }
    return out.close() == platform::kErrSuccess;
}

bool openSource(platform::File& in, const std::string& source) {
    return in.open(source, platform::kAccessRead | platform::kShareDenyNone) ==
           platform::kErrSuccess;
}

}  // namespace

bool CopyDataFile(const QString& source, const QString& destination) {
    // Through the platform's files, so that both names are found whatever their case, as the
    // tables' own are, and a destination another program has open is refused, not emptied
    // under it. Paths of any length are taken whole.
    platform::File in;
    if (!openSource(in, source.toStdString())) return false;
    platform::File out;
    if (out.create(destination.toStdString()) != platform::kErrSuccess) return false;
    return copyOpenFile(in, out);
}

void BackupNotesFiles(const std::string& folder) {
    std::unique_ptr<TFrmStatus> box;
    // A link or another user's folder where the backup belongs, or such a thing in place of a
    // copy: the user hears of it, since the notes were not backed up and somebody may be trying
    // to have them copied elsewhere. Anything else fails quietly.
    platform::Obstacle refused;
    const auto note = [&refused](const platform::Obstacle& problem) {
        using Kind = platform::Obstacle::Kind;
        if (!refused && (problem.kind == Kind::Link || problem.kind == Kind::Foreign))
            refused = problem;
    };
    try {
        // Reached from the data folder's own descriptor, and the copies made in it by their own
        // names: nothing planted there is followed. A folder that cannot be used is no reason to
        // stop: the copies are simply not made.
        platform::Folder data;
        platform::Folder backup;
        if (!data.open(folder)) note(backup.openSub(data, data.resolve(kBackupFolder)));
        box = std::make_unique<TFrmStatus>(
            QCoreApplication::translate("Housekeeping", "Back Up"),
            QCoreApplication::translate("Housekeeping", "Backing up notes file"),
            2 * static_cast<int>(std::size(kNotesFiles)));
        box->show();
        processMessages();
        const auto step = [&box] {
            box->step();
            processMessages();
            Delay(kBackupStepMs);
        };
        for (const char* name : kNotesFiles) {
            if (backup.isOpen()) (void)backup.remove(backup.resolve(name));
            step();
        }
        for (const char* name : kNotesFiles) {
            platform::File in;
            platform::File out;
            if (backup.isOpen() && openSource(in, folder + name)) {
                if (out.create(backup, name) == platform::kErrSuccess)
                    (void)copyOpenFile(in, out);
                else
                    note(backup.examine(backup.resolve(name)));
            }
            step();
        }
    } catch (...) {
        // The shutdown goes on without a backup, or with part of one.
    }
    box.reset();
    if (refused)
        WarnUser(QCoreApplication::translate("Housekeeping", "The notes were not backed up.\n\n%1")
                     .arg(ObstacleText(refused)));
}

void EmptyTrashBin(TQxDbf& table) {
    if (!table.active()) return;
    // Refused locks are noted here rather than each shown as a failed delete: the user hears
    // about them once, at the end.
    bool refused = false;
    struct LockFailedHandler {
        TQxDbf& table;
        TQxFileDataSet::LockFailed previous;
        ~LockFailedHandler() { table.OnRLockFailedOnDelete = previous; }
    } handler{table, table.OnRLockFailedOnDelete};
    table.OnRLockFailedOnDelete = [&refused](TQxFileDataSet&, bool& retry) {
        refused = true;
        retry = false;
    };

    std::unique_ptr<TFrmStatus> box;
    bool left = false;
    try {
        const int count = table.recordCountTotal();
        if (count < 1) return;
        box = std::make_unique<TFrmStatus>(
            QCoreApplication::translate("Housekeeping", "Compacting"),
            QCoreApplication::translate("Housekeeping", "Compacting Trash Bin"), count);
        box->show();
        processMessages();

        // Deleted records are hidden, so the top record is always the next one to delete. A
        // record that cannot go is passed over until a delete succeeds (its holder may have let
        // go by then); a pass that reaches the end having deleted nothing ends the loop. A record
        // whose delete went through and that is still there is passed over for good, so that a
        // write failing for another reason cannot keep the loop going either.
        std::set<std::int32_t> deleted;
        std::set<std::int32_t> stuck;
        std::set<std::int32_t> passOver;
        table.GoTop();
        while (!table.AtEof()) {
            const std::int32_t record = table.recNo();
            if (deleted.count(record) != 0 && stuck.insert(record).second) passOver.insert(record);
            if (passOver.count(record) != 0) {
                table.Skip(1);
                continue;
            }
            refused = false;
            table.deleteRecord();
            if (refused) {
                passOver.insert(record);
                table.Skip(1);
            } else {
                deleted.insert(record);
                passOver = stuck;
                box->step();
                table.GoTop();
            }
            processMessages();
        }
        // Packing would need the file to ourselves, which the other program's hold rules out.
        left = !passOver.empty();
        if (!left) {
            WaitTicks(kBeforePackMs);
            table.Pack();
        }
    } catch (...) {
        // A damaged table ends the job; what was deleted stays deleted, hidden until a pack.
    }
    box.reset();
    if (left)
        platform::uiHooks().messageBox(
            ui::ToAnsi(QCoreApplication::translate(
                "Housekeeping",
                "Some notes in the Trash Bin could not be removed because another program is "
                "using them. They stay in the Trash Bin.")),
            kTitle, platform::MessageIcon::Warning);
}

}  // namespace qx::app
