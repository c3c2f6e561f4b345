// The configuration dialog "Configure Tackvelle": the program's preferences, the reminder sound
// and where the alarm window goes, and the ten note templates, on three pages.
//
// The controller fills the first two pages from config.cfg and writes them back when the dialog
// is accepted (TFrmNotesMain::Configure); the dialog itself never touches that file. The
// Templates page works on the defaults table directly, so a template edited or removed stays so
// also when the dialog is then cancelled.
//
// The modal runs (of this dialog and of the template dialog) and the sound file chooser go
// through replaceable functions, so that tests drive the dialogs without a blocking loop.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dataset/qx_dbf.h"
#include "platform/profile.h"

class QFileDialog;

namespace Ui {
class TFrmConfig;
}

namespace qx::app {

// The values of the Preferences and Reminders pages.
struct ConfigValues {
    bool loadAtStartup = true;
    bool backupFiles = false;
    bool emptyTrash = false;
    bool enableSounds = true;
    bool enableUrl = true;
    bool playSound = true;
    QString soundFile;
    // The two intervals as typed, in minutes.
    QString repeat = QStringLiteral("10");
    QString snooze = QStringLiteral("5");
    // The alarm window's corner, 0-3; -1 when none is chosen.
    int position = 3;
};

// The two pages' values as config.cfg keeps them under [Configuration] and [Reminder] (the
// sound file defaults to the data folder's Reminder.wav); the write puts every key back in the
// order the file has always had them, false when one could not be written.
ConfigValues ReadConfigValues(const platform::ProfileFile& config, const std::string& folder);
bool WriteConfigValues(platform::ProfileFile& config, const ConfigValues& values);

class TFrmConfig : public QDialog {
    Q_OBJECT

  public:
    enum Page { kPagePreferences = 0, kPageReminders = 1, kPageTemplates = 2 };
    static constexpr int kHelpContext = 1001;
    static constexpr int kPositionCount = 4;

    // `defaults` is the controller's defaults table (template N at record N); `folder` the data
    // folder, ending in '/'.
    TFrmConfig(TQxDbf& defaults, const QString& folder, QWidget* parent = nullptr);
    ~TFrmConfig() override;

    void setValues(const ConfigValues& values);
    ConfigValues values() const;

    int page() const;
    void setPage(int page);

    // OK: the interval check, then the dialog closes accepted.
    void accept() override;
    // A repeat interval of 0 or less, or none at all, becomes "0" (no repetition); a snooze of 0
    // or less, or none, becomes "1" (one minute).
    void validate();

    // "Select Sound..." and "Test".
    void selectSound();
    void testSound();

    // The Templates page. The list shows the rows of the defaults table and keeps its selection
    // across a refresh; the operations act on the selected row, the first when none is.
    void refreshTemplateList();
    void editTemplate();
    void removeTemplate();
    // The record number of the selected template; 0 when there is none.
    int selectedTemplate() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Makes the template of the selected row (the first when none is selected) the defaults
    // table's current record; its number, or 0 when the table has no such row.
    int goToSelectedTemplate();
    void reportTemplateNotSaved(bool removing);

    std::unique_ptr<Ui::TFrmConfig> ui_;
    TQxDbf& defaults_;
    QString folder_;
};

// How the controller runs the dialog modally; gives the dialog's result. The standard runner is
// exec(); nullptr puts it back.
using ConfigRunner = std::function<int(TFrmConfig& dialog)>;
void SetConfigRunner(ConfigRunner runner);
int RunConfigDialog(TFrmConfig& dialog);

// The sound file chooser: gets the name to start from and gives the full name of the chosen
// file, or nothing when the user cancelled. nullptr puts back the standard one, a file dialog
// made by MakeSoundFileDialog.
using SoundFilePicker =
    std::function<std::optional<QString>(QWidget* parent, const QString& initial)>;
void SetSoundFilePicker(SoundFilePicker picker);
std::optional<QString> PickSoundFile(QWidget* parent, const QString& initial);
// "Select Alarm Sound": wave files or all files, an existing file only, starting at `initial`.
std::unique_ptr<QFileDialog> MakeSoundFileDialog(QWidget* parent, const QString& initial);

}  // namespace qx::app
