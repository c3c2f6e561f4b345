// config.cfg in the data folder: the program's settings, its run bookkeeping and the placement of
// two windows. Keys are read where a value is needed and written one at a time, so nothing else
// in the file is disturbed.
#pragma once

#include <QString>
#include <string>

#include "platform/profile.h"

namespace qx::app {

inline constexpr char kConfigFile[] = "config.cfg";

namespace key {
inline constexpr char kConfiguration[] = "Configuration";
inline constexpr char kReminder[] = "Reminder";
inline constexpr char kStatus[] = "Status";
inline constexpr char kScreens[] = "Screens";
}  // namespace key

// The [Configuration] settings the controller keeps for the run.
struct Settings {
    bool backupFiles = false;
    bool emptyTrash = false;
    bool enableSounds = true;
    bool enableUrl = true;
};

// config.cfg of a data folder (which ends in '/').
platform::ProfileFile ConfigFile(const std::string& folder);
Settings LoadSettings(const platform::ProfileFile& config);

// For a write to `config` that failed: where the settings could not be saved, and what stood in
// the way (ProfileFile::problem) with what to do about it.
QString ConfigNotSavedText(const platform::ProfileFile& config);
// Tells the user ConfigNotSavedText after a write of the program's own bookkeeping failed, the
// first time only in a run for each settings file: the next writes fail the same way until the
// user has set it right, and the program goes on without them.
void TellConfigNotWritten(const platform::ProfileFile& config);

}  // namespace qx::app
