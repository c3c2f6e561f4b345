// Recovery files: what an open note holds that its record does not hold yet.
//
// A note saves itself to the tables a couple of seconds after the user stops typing; a crash in
// between would lose those seconds. So every note with unsaved changes also writes its text to a
// small file of its own in the data folder's "Recovery" folder a moment after each change — a plain
// write, not synced, which a killed process still leaves on the disk — and removes it after each
// real save. A recovery file that is there at start-up holds changes that never reached the note:
// the start puts them into the note before any window opens (or, when the note is gone, into a new
// note) and tells the user.
//
// A file names the note by its record number, the handle its record held and its creation date,
// so that a record that was deleted, or that another program moved to another number, is not
// mistaken for it.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qx::app {

struct RecoveryEntry {
    std::int32_t record = 0;
    // The handles the record may hold: the window's own, and the one the record held when the
    // window opened it (when the window could not put its own there).
    std::int64_t handle = 0;
    std::int64_t claimed = 0;
    std::string created;  // the creation date as the record holds it
    std::string caption;  // ANSI, as the record would hold it
    QByteArray rtf;
};

// The data folder's recovery folder, with a trailing '/'.
std::string RecoveryFolder(const std::string& dataFolder);

// Writes (or replaces) the recovery file of the note with `key`; false when it could not be
// written (the old one, if any, is kept whole).
bool WriteRecovery(const std::string& dataFolder, long long key, const RecoveryEntry& entry);
// Removes it; nothing when there is none.
void RemoveRecovery(const std::string& dataFolder, long long key);

// Every readable recovery file in the folder with its path, oldest first. Files that do not read
// (torn by a crash while being replaced: those are temporary files, never the real ones) are
// left out.
struct RecoveryFile {
    std::string path;
    RecoveryEntry entry;
};
std::vector<RecoveryFile> ReadRecoveryFiles(const std::string& dataFolder);

// Removes what a crash left half made: temporary files of a replacement that never happened.
void RemoveRecoveryLeftovers(const std::string& dataFolder);

// The bytes of a recovery file and back; nullopt when the bytes are not one.
QByteArray EncodeRecovery(const RecoveryEntry& entry);
std::optional<RecoveryEntry> DecodeRecovery(const QByteArray& bytes);

}  // namespace qx::app
