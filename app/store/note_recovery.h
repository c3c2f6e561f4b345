// Recovery files: what an open note holds that its record does not hold yet.
//
// A note saves itself to the tables a couple of seconds after the user stops typing; a crash in
// between would lose those seconds. So every note with unsaved changes also writes its text to a
// small file of its own a moment after each change — a plain write, not synced, which a killed
// process still leaves on the disk — and removes it after each real save. A recovery file that a
// copy of the program left behind when it ended holds changes that never reached the note: a
// later start puts them into the note before any window opens (or, when the note is gone, into a
// new note) and tells the user.
//
// Unsaved text is private, and a data folder may be shared with other users, so the files live in
// the user's own state folder, one folder per data folder:
//
//   $XDG_STATE_HOME/tackvelle/recovery/<data folder key>/      (XDG_STATE_HOME unset or not
//                                                               absolute: ~/.local/state)
//
// Every folder below the state folder is made with mode 0700 and refused when it is a link or not
// the user's own alone (HeldFolder::openPrivate); the files are 0600 and reached only through the
// folder held open, never through a link.
//
// Several copies of the program may run on one data folder, and two of one user on two machines
// may share the home folder over NFS. Each copy has a random name of its own, and in the folder:
//
//   copy-<name>.lock                held (its exclusive share lock) for as long as the copy runs
//   copy-<name>-note-<key>.tvr      the recovery file of one of its notes (<key>: the window's)
//   copy-<name>-note-<key>.tmp      the same while it is being replaced; only this program makes
//                                   names of this pattern, and only in this folder
//
// A start takes over only the files of copies whose lock it can take, which no longer run, and
// holds those locks while it puts the text back, so that two starts never both restore one file;
// then it removes the files whose text is back, and the temporary files those copies left. A
// running copy's files are never touched. A file that cannot be a recovery file — not a regular
// file, larger than kMaxRecoveryBytes, or not in this format — is never read whole: it is set
// aside (renamed *.set-aside in the same folder) and the user is told.
//
// Older versions kept the files in the data folder's "Recovery" folder. A start takes over the
// user's own files there once: a file named note-<key>.tvr that is a regular file of the user
// (looked at and opened without following a link) and reads as a recovery file is copied in as a
// file of the copy named "old", and then removed from "Recovery" when it is still that very file.
// Nothing else there is read or removed: other users' files, links, temporary files and whatever
// else the folder holds stay as they are, and a "Recovery" that is itself a link is not entered
// at all (the user is told).
//
// A file names its note by record number and creation date: the note is the record of that
// number when it is not deleted and holds that creation date. A window handle is no part of it:
// a copy that shows the note writes its own handle into the record. (Files of older versions
// also carry handles; they are read, and the handles ignored.)
#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/held_folder.h"

namespace qx::app {

struct RecoveryEntry {
    std::int32_t record = 0;
    std::string created;  // the creation date as the record holds it
    std::string caption;  // ANSI, as the record would hold it
    QByteArray rtf;
};

// The largest recovery file that is read. A dBASE IV memo could in principle hold nearly 2 GB,
// but a note is text typed into a window: the longest one anybody types, pictures and all, stays
// far below 16 MB (the same bound as a note imported from Xpad), while reading a file of that
// size costs a start no noticeable time or memory.
inline constexpr std::size_t kMaxRecoveryBytes = 16 * 1024 * 1024;

// The recovery folder of the data folder, with a trailing '/' (see above).
std::string RecoveryFolder(const std::string& dataFolder);

struct RecoveryFile {
    std::string name;  // in the recovery folder
    std::string copy;  // the name of the copy that wrote it
    RecoveryEntry entry;
};

// The recovery files of this copy of the program on one data folder, and what copies that no
// longer run left there. While one exists, WriteRecovery and RemoveRecovery reach it by the data
// folder's name.
class NoteRecovery {
  public:
    // Opens the recovery folder of `dataFolder` (made when missing) and takes this copy's lock
    // in it. When the folder cannot be had, problem() says why, and nothing is written.
    explicit NoteRecovery(const std::string& dataFolder);
    // Gives this copy's lock up; its files stay for the next start.
    ~NoteRecovery();
    NoteRecovery(const NoteRecovery&) = delete;
    NoteRecovery& operator=(const NoteRecovery&) = delete;

    bool usable() const { return own_.locked(); }
    const std::string& problem() const { return problem_; }
    const std::string& folder() const { return folder_.path(); }

    // Writes (or replaces) the recovery file of the note with `key`; false when it could not be
    // written (the old one, if any, is kept whole).
    bool write(long long key, const RecoveryEntry& entry);
    // Removes it; nothing when there is none.
    void remove(long long key);

    struct Leftovers {
        // The files of copies that no longer run, oldest first, and of an older version.
        std::vector<RecoveryFile> files;
        // The paths of files that could not be used: set aside, or (those of an older version)
        // left where they are.
        std::vector<std::string> setAside;
        // The older version's folder when it is a link, which was not followed.
        std::string linkedOldFolder;
    };
    // Takes over what copies that no longer run left, holding their locks until
    // releaseLeftovers(): their recovery files, read; their temporary files, removed.
    Leftovers takeLeftovers();
    // Removes a file takeLeftovers() gave, whose text is back in its note.
    void restored(const RecoveryFile& file);
    // Gives up the locks takeLeftovers() took. The files not restored stay for the next start.
    void releaseLeftovers();

  private:
    void takeOverOldFolder(platform::HeldFolder& old, Leftovers& out);
    void setAside(const std::string& name, Leftovers& out);

    std::string dataFolder_;
    std::string name_;
    std::string problem_;
    platform::HeldFolder folder_;
    platform::HeldLock own_;
    std::map<std::string, std::unique_ptr<platform::HeldLock>> taken_;
};

// For the note windows: the recovery of this process's copy on `dataFolder` (see NoteRecovery).
// WriteRecovery is false when there is none.
bool WriteRecovery(const std::string& dataFolder, long long key, const RecoveryEntry& entry);
void RemoveRecovery(const std::string& dataFolder, long long key);

// Every readable recovery file kept for the data folder, of every copy, oldest first: for a look,
// never for restoring, which takes only what copies that no longer run left (takeLeftovers).
std::vector<RecoveryFile> ReadRecoveryFiles(const std::string& dataFolder);

// The bytes of a recovery file and back; nullopt when the bytes are not one.
QByteArray EncodeRecovery(const RecoveryEntry& entry);
std::optional<RecoveryEntry> DecodeRecovery(const QByteArray& bytes);

}  // namespace qx::app
