// The housekeeping of the shutdown, each job with its own progress box: a copy of the notes files
// in the Backup folder, and the trash bin emptied and compacted. Neither may stop the shutdown:
// whatever goes wrong ends the job with the box gone, quietly but for what the user must know.
#pragma once

#include <QString>
#include <string>

#include "dataset/qx_dbf.h"

namespace qx::app {

// The backup's folder in the data folder.
inline constexpr char kBackupFolder[] = "Backup";

// Replaces the copy of notes.dbf, .dbt and .mdx in the Backup folder of `folder` (which ends in
// '/'), making the folder when it is missing. The notes table must be closed, so that the three
// copies agree with each other. The Backup folder and the copies are reached without following a
// link (see platform/folder.h): a link, or a folder or file of another user that the user could
// not write, is refused and the user told what to fix; other failures are not reported.
void BackupNotesFiles(const std::string& folder);

// Copies a whole file; false on any failure, and no file stays open. Both names are resolved
// without regard to case; a destination that another open holds is left alone (false).
bool CopyDataFile(const QString& source, const QString& destination);

// Deletes every record of the open trash table and packs it. A record whose lock another program
// holds stays; it is tried again after each delete that succeeds, and once a pass over the
// remaining records deletes nothing the job ends without packing and tells the user. An empty
// table is left untouched, without a box.
void EmptyTrashBin(TQxDbf& table);

}  // namespace qx::app
