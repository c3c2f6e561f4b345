#include "app/settings.h"

#include <QCoreApplication>
#include <QFile>
#include <set>

#include "app/user_message.h"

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

QString ConfigNotSavedText(const platform::ProfileFile& config) {
    QString text = QCoreApplication::translate("Settings", "The settings could not be saved in %1.")
                       .arg(QFile::decodeName(QByteArray::fromStdString(config.path())));
    if (config.problem()) text += QStringLiteral("\n\n") + ObstacleText(config.problem());
    return text;
}

void TellConfigNotWritten(const platform::ProfileFile& config) {
    static std::set<std::string> told;
    if (!told.insert(config.path()).second) return;
    WarnUser(ConfigNotSavedText(config));
}

}  // namespace qx::app
