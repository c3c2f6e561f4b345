#include "app/settings.h"

namespace qx::app {

platform::ProfileFile ConfigFile(const std::string& folder) {
    return platform::ProfileFile(folder + kConfigFile);
}

Settings LoadSettings(const platform::ProfileFile& config) {
    Settings s;
    s.backupFiles = config.readBool(key::kConfiguration, "BackupFiles", false);
    s.emptyTrash = config.readBool(key::kConfiguration, "EmptyTrash", false);
    s.enableSounds = config.readBool(key::kConfiguration, "EnableSounds", true);
    s.enableUrl = config.readBool(key::kConfiguration, "EnableURL", true);
    return s;
}

}  // namespace qx::app
