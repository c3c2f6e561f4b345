// The controller's side of the configuration dialog: the dialog is filled from config.cfg, and
// when it is accepted every [Configuration] and [Reminder] key goes back, the autostart entry
// follows the first of them, and the settings of the run are read again.
#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <cstdint>
#include <limits>

#include "dialogs/config_dialog.h"
#include "app/number_text.h"
#include "app/note_window.h"
#include "app/notes_main.h"
#include "app/user_message.h"
#include "ui/services/autostart.h"

namespace qx::app {

namespace {

// The alarm window's corner the dialog shows when the file names none.
constexpr int kDefaultPosition = 3;

ConfigValues readConfig(const platform::ProfileFile& config, const std::string& folder) {
    using key::kConfiguration;
    using key::kReminder;
    ConfigValues v;
    v.loadAtStartup = config.readBool(kConfiguration, "LoadAtStartup", true);
    v.backupFiles = config.readBool(kConfiguration, "BackupFiles", false);
    v.emptyTrash = config.readBool(kConfiguration, "EmptyTrash", false);
    v.enableSounds = config.readBool(kConfiguration, "EnableSounds", true);
    v.enableUrl = config.readBool(kConfiguration, "EnableURL", true);
    v.playSound = config.readBool(kReminder, "PlaySound", true);
    // A path, kept as the file system spells it, as the alarm window reads it.
    v.soundFile =
        QString::fromStdString(config.readString(kReminder, "SoundFile", folder + "Reminder.wav"));
    v.repeat = QString::number(config.readInt(kReminder, "RepeatInterval", 10));
    v.snooze = QString::number(config.readInt(kReminder, "SnoozeInterval", 5));
    v.position = config.readInt(kReminder, "ReminderPosition", kDefaultPosition);
    return v;
}

// An interval as the file keeps it: the leading integer of the text, 0 when there is none.
std::int32_t minutes(const QString& text) {
    return static_cast<std::int32_t>(
        std::clamp<long long>(TextInt(text), std::numeric_limits<std::int32_t>::min(),
                              std::numeric_limits<std::int32_t>::max()));
}

// Every key, in the order the file has always had them; false when one could not be written.
bool writeConfig(platform::ProfileFile& config, const ConfigValues& v) {
    using key::kConfiguration;
    using key::kReminder;
    bool ok = config.writeBool(kConfiguration, "LoadAtStartup", v.loadAtStartup);
    ok = config.writeBool(kConfiguration, "BackupFiles", v.backupFiles) && ok;
    ok = config.writeBool(kConfiguration, "EmptyTrash", v.emptyTrash) && ok;
    ok = config.writeBool(kConfiguration, "EnableSounds", v.enableSounds) && ok;
    ok = config.writeBool(kConfiguration, "EnableURL", v.enableUrl) && ok;
    ok = config.writeBool(kReminder, "PlaySound", v.playSound) && ok;
    ok = config.writeString(kReminder, "SoundFile", v.soundFile.toStdString()) && ok;
    ok = config.writeInt(kReminder, "RepeatInterval", minutes(v.repeat)) && ok;
    ok = config.writeInt(kReminder, "SnoozeInterval", minutes(v.snooze)) && ok;
    ok = config.writeInt(kReminder, "ReminderPosition", v.position) && ok;
    return ok;
}

}  // namespace

void TFrmNotesMain::Configure() {
    // One dialog at a time: asking again (from the tray while it is open) brings it forward.
    if (auto* open = findChild<TFrmConfig*>(QString(), Qt::FindDirectChildrenOnly)) {
        open->raise();
        open->activateWindow();
        return;
    }
    if (shutDown_) return;

    platform::ProfileFile config = ConfigFile(folder_);
    const ConfigValues before = readConfig(config, folder_);
    QPointer<TFrmConfig> dialog = new TFrmConfig(defaults_, QString::fromStdString(folder_), this);
    dialog->setValues(before);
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
    if (!writeConfig(config, values))
        WarnUser(QStringLiteral("The settings could not be saved in %1.")
                     .arg(QString::fromStdString(config.path())));

    QString error;
    if (!ui::SetAutostart(values.loadAtStartup, QCoreApplication::applicationFilePath(), &error))
        WarnUser(error);

    // The settings of the run follow the file, also when the autostart entry failed: the values
    // are in the file already.
    LoadSettings();
    for (TFrmNote* note : noteWindows()) note->setUrlDetection(settings_.enableUrl);
}

}  // namespace qx::app
