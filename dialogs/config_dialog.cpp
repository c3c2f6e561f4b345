/*
 * Lets the user edit the program's settings and the note templates in one dialog. Settings travel
 * as a ConfigValues: ReadConfigValues fills it from the profile file, setValues puts it into the
 * controls, values collects it again and WriteConfigValues stores it. Template changes take
 * another path: they go into the defaults table as soon as they are made, so Cancel does not undo
 * them. Running the dialog and picking a sound file each go through a function held in a static,
 * which replaces the real modal dialog when set.
 */
#include "dialogs/config_dialog.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>

#include "app/app_icon.h"
#include "app/number_text.h"
#include "app/settings.h"
#include "app/store/templates.h"
#include "app/user_message.h"
#include "dialogs/dialog_help.h"
#include "dialogs/template_dialog.h"
#include "engine/error.h"
#include "ui/services/sound.h"
#include "ui_config_dialog.h"

namespace qx::app {

namespace {

constexpr int kBannerIconSize = 40;

// The runner is built empty on the first call, so it can be set or tested at any point of start-up
// without depending on the order of static initialisation.
ConfigRunner& configRunner() {
    static ConfigRunner runner;
    return runner;
}

SoundFilePicker& soundFilePicker() {
    static SoundFilePicker picker;
    return picker;
}

// The alarm window's corner the dialog shows when the file names none.
constexpr int kDefaultPosition = 3;

// An interval as the file keeps it: the leading integer of the text, 0 when there is none.
std::int32_t minutes(const QString& text) {
    // The clamp comes before the narrowing cast, so 3000000000 becomes 2147483647 rather than
    // wrapping to a negative interval.
    return static_cast<std::int32_t>(
        std::clamp<long long>(TextInt(text), std::numeric_limits<std::int32_t>::min(),
                              std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

TFrmConfig::TFrmConfig(TQxDbf& defaults, const QString& folder, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::TFrmConfig>()),
      defaults_(defaults),
      folder_(folder) {
    // setupUi creates the controls, so everything below that touches ui_ has to follow it.
    ui_->setupUi(this);
    setObjectName(QStringLiteral("FrmConfig"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    ui_->ImgBanner->setPixmap(AppIcon().pixmap(kBannerIconSize, kBannerIconSize));
    QPalette banner = ui_->PnlBanner->palette();
    banner.setColor(QPalette::Window, banner.color(QPalette::Base));
    ui_->PnlBanner->setPalette(banner);
    QFont title = ui_->LblBanner->font();
    title.setPointSizeF(title.pointSizeF() * 1.5);
    ui_->LblBanner->setFont(title);

    // The corner is the position of the chosen item; a typed text would stand for none.
    ui_->CmBxPosition->setEditable(false);

    connect(ui_->BtnOk, &QPushButton::clicked, this, &TFrmConfig::accept);
    connect(ui_->BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The Test button follows the text however it changes, by typing, by the file picker or by
    // setValues.
    connect(ui_->EdSoundFile, &QLineEdit::textChanged, this,
            [this](const QString& text) { ui_->BtnTest->setEnabled(!text.isEmpty()); });
    connect(ui_->BtnSelectSound, &QPushButton::clicked, this, &TFrmConfig::selectSound);
    connect(ui_->BtnTest, &QPushButton::clicked, this, &TFrmConfig::testSound);
    connect(ui_->BtnEditProps, &QPushButton::clicked, this, &TFrmConfig::editTemplate);
    connect(ui_->BtnRemove, &QPushButton::clicked, this, &TFrmConfig::removeTemplate);
    connect(ui_->LbTemplates, &QListWidget::itemDoubleClicked, this, &TFrmConfig::editTemplate);

    // textChanged fires only on a change, so the button's first state is set by hand.
    ui_->BtnTest->setEnabled(!ui_->EdSoundFile->text().isEmpty());
    setPage(kPagePreferences);
    ui_->LbTemplates->setCurrentRow(0);
    refreshTemplateList();

    // A dialog border: the size is fixed, at least as large as the layout needs in this
    // system's fonts (the wrapped texts included).
    adjustSize();
    // adjustSize has just made size() the layout's preferred size. If that is 360 by 350, the
    // dialog is fixed at 360 by 373, the larger figure in each direction.
    setFixedSize(QSize(341, 373).expandedTo(size()));
}

// Defined here because destroying the unique_ptr needs the complete Ui::TFrmConfig, which the
// generated header included above supplies.
TFrmConfig::~TFrmConfig() = default;

// --- values -------------------------------------------------------------------------------------

void TFrmConfig::setValues(const ConfigValues& v) {
    ui_->CkBxLoadTackvelle->setChecked(v.loadAtStartup);
    ui_->CkBxBackup->setChecked(v.backupFiles);
    ui_->CkBxEmptyTrash->setChecked(v.emptyTrash);
    ui_->CkBxSounds->setChecked(v.enableSounds);
    ui_->CkBxURL->setChecked(v.enableUrl);
    ui_->CkBxPlaySound->setChecked(v.playSound);
    ui_->EdSoundFile->setText(v.soundFile);
    ui_->EdRepeat->setText(v.repeat);
    ui_->EdSnooze->setText(v.snooze);
    // A position outside the list leaves no item chosen. values() then reports -1 and
    // WriteConfigValues stores -1, which the alarm window treats like any code outside 0 to 3: it
    // uses its design position.
    const bool listed = v.position >= 0 && v.position < kPositionCount;
    ui_->CmBxPosition->setCurrentIndex(listed ? v.position : -1);
}

ConfigValues TFrmConfig::values() const {
    ConfigValues v;
    v.loadAtStartup = ui_->CkBxLoadTackvelle->isChecked();
    v.backupFiles = ui_->CkBxBackup->isChecked();
    v.emptyTrash = ui_->CkBxEmptyTrash->isChecked();
    v.enableSounds = ui_->CkBxSounds->isChecked();
    v.enableUrl = ui_->CkBxURL->isChecked();
    v.playSound = ui_->CkBxPlaySound->isChecked();
    v.soundFile = ui_->EdSoundFile->text();
    // The intervals stay text here, exactly as typed; WriteConfigValues turns them into numbers.
    // Only accept corrects them first.
    v.repeat = ui_->EdRepeat->text();
    v.snooze = ui_->EdSnooze->text();
    v.position = ui_->CmBxPosition->currentIndex();
    return v;
}

int TFrmConfig::page() const {
    return ui_->PageControl1->currentIndex();
}

void TFrmConfig::setPage(int page) {
    // Out of range pages go to the nearest end: with three pages, -1 opens page 0 and 7 opens page
    // 2.
    ui_->PageControl1->setCurrentIndex(std::clamp(page, 0, ui_->PageControl1->count() - 1));
}

void TFrmConfig::accept() {
    // The texts are corrected before the dialog ends, so a caller that reads values() after an
    // accepted run gets the corrected intervals.
    validate();
    QDialog::accept();
}

// Only the intervals are checked: the sound file may be missing, and no corner may be chosen.
void TFrmConfig::validate() {
    // The floors differ because zero means different things to the alarm window. A repeat of 0
    // just means the sound is not repeated, but a snooze of 0 would hide the window and never
    // start the timer that brings it back. So "-5" becomes "0" in the first field and "1" in the
    // second.
    if (TextInt(ui_->EdRepeat->text()) <= 0) ui_->EdRepeat->setText(QStringLiteral("0"));
    if (TextInt(ui_->EdSnooze->text()) <= 0) ui_->EdSnooze->setText(QStringLiteral("1"));
}

// --- the reminder sound -------------------------------------------------------------------------

void TFrmConfig::selectSound() {
    // An empty optional means the user cancelled, and the field keeps its text. A chosen path is
    // made absolute so that it does not depend on the working directory when the alarm looks for
    // it later.
    if (const std::optional<QString> chosen = PickSoundFile(this, ui_->EdSoundFile->text());
        chosen && !chosen->isEmpty())
        ui_->EdSoundFile->setText(QFileInfo(*chosen).absoluteFilePath());
}

void TFrmConfig::testSound() {
    const QString name = ui_->EdSoundFile->text();
    // The text in the field is tried, saved or not, and whatever the state of the play sound box.
    // isFile also turns down a folder, which would pass a plain existence test.
    if (QFileInfo(name).isFile()) {
        ui::PlaySoundSync(name);
        return;
    }
    InformUser(tr("Unable to locate %1").arg(name));
}

// --- templates ----------------------------------------------------------------------------------

void TFrmConfig::refreshTemplateList() {
    QListWidget& list = *ui_->LbTemplates;
    // The row is noted first because clear() resets it. It is restored by position, not by name:
    // row 5 stays chosen if at least six rows come back, otherwise nothing is.
    const int selected = list.currentRow();
    list.clear();
    try {
        for (const TemplateRow& row : TemplateRows(defaults_)) {
            // Giving the list to the item's constructor appends the item and makes the list its
            // owner.
            auto* item = new QListWidgetItem(row.name, &list);
            // The record number travels with the item, so finding the record does not depend on
            // its row in the list.
            item->setData(Qt::UserRole, row.number);
        }
    } catch (const std::exception&) {
        // A damaged table lists the rows read so far.
    }
    list.setCurrentRow(selected < list.count() ? selected : -1);
}

// Returns the record number of the current item, or 0 for none, which goToSelectedTemplate treats
// as no template.
int TFrmConfig::selectedTemplate() const {
    const QListWidgetItem* item = ui_->LbTemplates->currentItem();
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

// Moves the table to the chosen record and returns its number, or 0 when it can't. With nothing
// chosen it first tries the top row, so the buttons work without a selection. Callers must test
// for 0 before they read or write the current record.
int TFrmConfig::goToSelectedTemplate() {
    if (ui_->LbTemplates->currentRow() < 0) ui_->LbTemplates->setCurrentRow(0);
    const int number = selectedTemplate();
    if (number <= 0 || !defaults_.active()) return 0;
    // The error code is cleared first so that the test below judges this Go and not an earlier
    // failure. The record number is compared as well, to confirm that the table stands on the
    // wanted row.
    ClearEngineError();
    defaults_.Go(number);
    return EngineErrorCode() == 0 && defaults_.recNo() == number ? number : 0;
}

// Reads the chosen record into a template dialog and writes it back if that dialog is accepted.
// The list is reloaded before a failure is reported, so it already shows what the table holds.
// Exceptions are caught here because Qt does not support them leaving a slot.
void TFrmConfig::editTemplate() {
    try {
        if (goToSelectedTemplate() == 0) return;
        TFrmTemplate dialog(folder_, this);
        dialog.setValues(ReadTemplate(defaults_));
        // Closed under it (the program shutting down), this dialog takes the template's along.
        connect(this, &QDialog::finished, &dialog, &QDialog::reject);
        if (RunTemplateDialog(dialog) != QDialog::Accepted) return;
        // The row again: while the dialog was open, a template menu may have walked the table.
        const bool written =
            goToSelectedTemplate() != 0 && WriteTemplate(defaults_, dialog.values());
        refreshTemplateList();
        if (!written) reportTemplateNotSaved(false);
    } catch (const std::exception&) {
        refreshTemplateList();
        reportTemplateNotSaved(false);
    }
}

// There is no confirmation: a removed template is set again through "Edit Properties...".
void TFrmConfig::removeTemplate() {
    try {
        const int number = goToSelectedTemplate();
        if (number == 0) return;
        // The reload follows even a failed reset, for the same reason as after an edit.
        const bool written = ResetTemplate(defaults_, number);
        refreshTemplateList();
        if (!written) reportTemplateNotSaved(true);
    } catch (const std::exception&) {
        refreshTemplateList();
        reportTemplateNotSaved(true);
    }
}

// The two messages are whole literals inside tr(), since translation tools collect literal strings
// and a sentence put together from pieces could not be looked up.
void TFrmConfig::reportTemplateNotSaved(bool removing) {
    WarnUser(removing ? tr("The template could not be removed because another program is using "
                           "the templates file, or it could not be written. Please try again.")
                      : tr("The template could not be saved because another program is using the "
                           "templates file, or it could not be written. Please try again."));
}

// --- window -------------------------------------------------------------------------------------

void TFrmConfig::showEvent(QShowEvent* event) {
    // The constructor has already fixed the size, so rect() can be used for centring without
    // another adjustSize.
    QDialog::showEvent(event);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

// F1 reaches the dialog from whichever control has the focus: none of them uses the key.
void TFrmConfig::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        ShowDialogHelp(*this, folder_, kHelpContext);
        // Returning here ends the handling of F1. Other keys go on to QDialog, which gives Escape
        // and Enter their usual meaning.
        return;
    }
    QDialog::keyPressEvent(event);
}

// --- replaceable functions ----------------------------------------------------------------------

void SetConfigRunner(ConfigRunner runner) {
    // Setting an empty function brings back the real modal run.
    configRunner() = std::move(runner);
}

int RunConfigDialog(TFrmConfig& dialog) {
    // The runner's result stands in for that of exec(), so it should be a dialog code such as
    // QDialog::Accepted.
    if (configRunner()) return configRunner()(dialog);
    return dialog.exec();
}

void SetSoundFilePicker(SoundFilePicker picker) {
    soundFilePicker() = std::move(picker);
}

// Builds the picker without running it. The translations name the class context explicitly because
// a free function has no tr() of its own. The caller owns the result; deleting it also detaches it
// from the parent, so the parent does not delete it a second time.
std::unique_ptr<QFileDialog> MakeSoundFileDialog(QWidget* parent, const QString& initial) {
    auto dialog = std::make_unique<QFileDialog>(
        parent, QCoreApplication::translate("qx::app::TFrmConfig", "Select Alarm Sound"));
    dialog->setObjectName(QStringLiteral("OpenDialog1"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters(
        {QCoreApplication::translate("qx::app::TFrmConfig", "Wave Files (*.wav)"),
         QCoreApplication::translate("qx::app::TFrmConfig", "All Files (*)")});
    dialog->setDefaultSuffix(QStringLiteral("wav"));
    if (!initial.isEmpty()) {
        const QFileInfo file(initial);
        // The folder is set only if it exists, but the file name is offered either way. For
        // "/sounds/bell.wav" the dialog opens in /sounds with bell.wav selected, or in its default
        // folder if /sounds is gone.
        if (file.absoluteDir().exists()) dialog->setDirectory(file.absoluteDir());
        dialog->selectFile(file.fileName());
    }
    return dialog;
}

std::optional<QString> PickSoundFile(QWidget* parent, const QString& initial) {
    if (soundFilePicker()) return soundFilePicker()(parent, initial);
    const std::unique_ptr<QFileDialog> dialog = MakeSoundFileDialog(parent, initial);
    // The list is tested for emptiness because first() requires at least one element.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    return dialog->selectedFiles().first();
}

// Each key has a default, so a missing or partial file still gives a full set of values. The
// folder must end in a slash, because the default sound name is joined to it directly.
ConfigValues ReadConfigValues(const platform::ProfileFile& config, const std::string& folder) {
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
    // The intervals become text because the dialog edits them in line edits. The defaults of 10
    // and 5 match those the alarm window uses for the same keys.
    v.repeat = QString::number(config.readInt(kReminder, "RepeatInterval", 10));
    v.snooze = QString::number(config.readInt(kReminder, "SnoozeInterval", 5));
    v.position = config.readInt(kReminder, "ReminderPosition", kDefaultPosition);
    return v;
}

bool WriteConfigValues(platform::ProfileFile& config, const ConfigValues& v) {
    using key::kConfiguration;
    using key::kReminder;
    bool ok = config.writeBool(kConfiguration, "LoadAtStartup", v.loadAtStartup);
    // The write stands before "&& ok" so that it runs even after an earlier failure. If this one
    // fails, the eight below are still attempted and the result is false; with the operands
    // swapped they would be skipped.
    ok = config.writeBool(kConfiguration, "BackupFiles", v.backupFiles) && ok;
    ok = config.writeBool(kConfiguration, "EmptyTrash", v.emptyTrash) && ok;
    ok = config.writeBool(kConfiguration, "EnableSounds", v.enableSounds) && ok;
    ok = config.writeBool(kConfiguration, "EnableURL", v.enableUrl) && ok;
    ok = config.writeBool(kReminder, "PlaySound", v.playSound) && ok;
    // toStdString gives UTF-8, which fromStdString expects when the path is read back.
    ok = config.writeString(kReminder, "SoundFile", v.soundFile.toStdString()) && ok;
    ok = config.writeInt(kReminder, "RepeatInterval", minutes(v.repeat)) && ok;
    ok = config.writeInt(kReminder, "SnoozeInterval", minutes(v.snooze)) && ok;
    ok = config.writeInt(kReminder, "ReminderPosition", v.position) && ok;
    return ok;
}

}  // namespace qx::app
