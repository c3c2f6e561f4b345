// config.cfg in the data folder: the program's settings, its run bookkeeping and the placement of
// two windows. Keys are read where a value is needed and written one at a time, so nothing else
// in the file is disturbed.
#pragma once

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

}  // namespace qx::app
