// The configuration dialog on real tables: the controller's exchange with config.cfg (every key
// into the controls and back, in order, the interval check, the alarm corner), the autostart
// entry, the reminder sound controls, and the Templates page with the template dialog (edited,
// cancelled, removed, refused locks, field limits).
#include "dialogs/config_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include "app/store/templates.h"
#include "dialogs/template_dialog.h"
#include "support/app_fixture.h"
#include "support/typing.h"
#include "ui/services/autostart.h"
#include "ui/widgets/rich_edit.h"

using namespace qx;
using app::ConfigValues;
using app::TFrmConfig;
using app::TFrmNote;
using app::TFrmTemplate;
using test::AppFixture;

Q_DECLARE_METATYPE(ConfigValues)

namespace {

// A control of a dialog by its name; a missing one ends the test program with its name.
template <class T>
T& control(QObject& dialog, const char* name) {
    T* found = dialog.findChild<T*>(QLatin1String(name));
    if (!found) qFatal("no %s named %s", T::staticMetaObject.className(), name);
    return *found;
}

void press(QDialog& dialog, const char* button) {
    control<QPushButton>(dialog, button).click();
}

// A modal run: `body` works the dialog (and ends it with one of its buttons); a failed check
// inside it cancels the dialog.
template <class Dialog>
std::function<int(Dialog&)> runner(std::function<void(Dialog&)> body) {
    return [body = std::move(body)](Dialog& dialog) {
        body(dialog);
        return QTest::currentTestFailed() ? int(QDialog::Rejected) : dialog.result();
    };
}

QStringList describe(const ConfigValues& v) {
    return {QStringLiteral("LoadAtStartup=%1").arg(v.loadAtStartup),
            QStringLiteral("BackupFiles=%1").arg(v.backupFiles),
            QStringLiteral("EmptyTrash=%1").arg(v.emptyTrash),
            QStringLiteral("EnableSounds=%1").arg(v.enableSounds),
            QStringLiteral("EnableURL=%1").arg(v.enableUrl),
            QStringLiteral("PlaySound=%1").arg(v.playSound),
            QStringLiteral("SoundFile=") + v.soundFile,
            QStringLiteral("RepeatInterval=") + v.repeat,
            QStringLiteral("SnoozeInterval=") + v.snooze,
            QStringLiteral("ReminderPosition=%1").arg(v.position)};
}

// The key lines of a section of config.cfg, in file order.
QStringList sectionLines(const QByteArray& config, const char* section) {
    QStringList out;
    bool inside = false;
    for (QByteArray line : config.split('\n')) {
        line = line.trimmed();
        if (line.startsWith('[')) {
            inside = line == QByteArray("[") + section + "]";
            continue;
        }
        if (inside && !line.isEmpty()) out << QString::fromUtf8(line);
    }
    return out;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The text of a template's memo as a note would show it.
QString memoText(TQxDbf& table) {
    ui::RichEdit editor;
    editor.loadRtf(QByteArray::fromStdString(app::ReadMemo(table)));
    return editor.plainText();
}

}  // namespace

class ConfigDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    // The exchange with config.cfg.
    void dialogShowsTheFile_data();
    void dialogShowsTheFile();
    void okWritesEveryKeyInOrder();
    void wordsOfTheDesktop();
    void intervalsCheckedOnOk_data();
    void intervalsCheckedOnOk();
    void alarmCorner_data();
    void alarmCorner();
    void autostartFollowsTheBox();
    void settingsThatCannotBeSaved();
    void shutdownWhileOpen();

    // The reminder sound.
    void testButton();
    void soundChooser();

    // Templates.
    void templateListAndFirstPage();
    void editTemplate_data();
    void editTemplate();
    void cancelledTemplateDialogWritesNothing();
    void removeTemplate_data();
    void removeTemplate();
    void refusedLockWritesNothing_data();
    void refusedLockWritesNothing();
    void fieldLimits();
    void positionOutsideTheList_data();
    void positionOutsideTheList();
    void templateDialogPlacement();
    void noTemplatesToEdit();

  private:
    app::TFrmNotesMain& startWithTemplates() {
        f_->installTemplates();
        return f_->start();
    }
    QString configPath() const { return f_->folder + QStringLiteral("config.cfg"); }
    QString tablePath(const char* name) const { return f_->folder + QLatin1String(name); }

    std::unique_ptr<AppFixture> f_;
    QTemporaryDir configHome_;
    QByteArray savedConfigHome_;
};

void ConfigDialogTest::init() {
    // The entry a test writes goes to a folder of its own, never to the user's desktop.
    savedConfigHome_ = qgetenv("XDG_CONFIG_HOME");
    QDir(configHome_.path()).removeRecursively();
    QDir().mkpath(configHome_.path());
    qputenv("XDG_CONFIG_HOME", configHome_.path().toUtf8());
    f_ = std::make_unique<AppFixture>();
}

void ConfigDialogTest::cleanup() {
    app::SetConfigRunner(nullptr);
    app::SetTemplateRunner(nullptr);
    app::SetSoundFilePicker(nullptr);
    app::SetColorPicker(nullptr);
    app::SetFontPicker(nullptr);
    f_.reset();
    qputenv("XDG_CONFIG_HOME", savedConfigHome_);
}

// --- the exchange with config.cfg ---------------------------------------------------------------

void ConfigDialogTest::dialogShowsTheFile_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<ConfigValues>("shown");

    ConfigValues defaults;
    defaults.soundFile = QStringLiteral("<folder>Reminder.wav");
    QTest::newRow("no keys") << QByteArray() << defaults;

    const ConfigValues set{.loadAtStartup = false,
                           .backupFiles = true,
                           .emptyTrash = true,
                           .enableSounds = false,
                           .enableUrl = false,
                           .playSound = false,
                           .soundFile = QStringLiteral("/media/bell.wav"),
                           .repeat = QStringLiteral("0"),
                           .snooze = QStringLiteral("15"),
                           .position = 1};
    QTest::newRow("every key")
        << QByteArray(
               "[Configuration]\r\nLoadAtStartup=0\r\nBackupFiles=1\r\nEmptyTrash=1\r\n"
               "EnableSounds=0\r\nEnableURL=0\r\n[Reminder]\r\nPlaySound=0\r\n"
               "SoundFile=/media/bell.wav\r\nRepeatInterval=0\r\nSnoozeInterval=15\r\n"
               "ReminderPosition=1\r\n")
        << set;

    // Booleans are integers; a value that is no integer reads as the key's default.
    ConfigValues odd = defaults;
    odd.enableSounds = true;
    odd.backupFiles = true;
    odd.repeat = QStringLiteral("16");
    odd.snooze = QStringLiteral("5");
    odd.position = -1;
    QTest::newRow("odd values")
        << QByteArray(
               "[configuration]\r\nbackupfiles=2\r\nLoadAtStartup=yes\r\nEnableSounds=x\r\n"
               "[Reminder]\r\nRepeatInterval=0x10\r\nSnoozeInterval=abc\r\nReminderPosition=9\r\n")
        << odd;
}

void ConfigDialogTest::dialogShowsTheFile() {
    QFETCH(QByteArray, file);
    QFETCH(ConfigValues, shown);
    shown.soundFile.replace(QStringLiteral("<folder>"), f_->folder);
    app::TFrmNotesMain& main = startWithTemplates();
    f_->writeConfig(file);
    // With the autostart entry there, the box shows the file's setting.
    QVERIFY(ui::SetAutostart(true, QStringLiteral("/usr/bin/tackvelle")));
    const QByteArray entry = fileBytes(ui::AutostartEntryPath());

    int runs = 0;
    app::SetConfigRunner(runner<TFrmConfig>([&](TFrmConfig& dialog) {
        ++runs;
        ConfigValues inControls = dialog.values();
        QCOMPARE(describe(inControls), describe(shown));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Configure Tackvelle"));
        QCOMPARE(dialog.page(), int(TFrmConfig::kPagePreferences));
        // Changed and cancelled: nothing is checked and nothing written.
        control<QLineEdit>(dialog, "EdSnooze").setText(QStringLiteral("-5"));
        control<QCheckBox>(dialog, "CkBxBackup").click();
        press(dialog, "BtnCancel");
        QCOMPARE(control<QLineEdit>(dialog, "EdSnooze").text(), QStringLiteral("-5"));
    }));
    const QByteArray before = f_->config();
    main.Configure();
    QCOMPARE(runs, 1);
    QCOMPARE(f_->config(), before);
    QCOMPARE(fileBytes(ui::AutostartEntryPath()), entry);
    // The dialog is gone with the run.
    QVERIFY(!main.findChild<TFrmConfig*>());
}

void ConfigDialogTest::okWritesEveryKeyInOrder() {
    app::TFrmNotesMain& main = startWithTemplates();
    TFrmNote* note = main.NewNoteFromTemplate(1);
    QVERIFY(note);
    QVERIFY(note->editor().urlDetection());
    // Lines of others stay as they are, where they are.
    f_->writeConfig(
        "; kept\r\n[Screens]\r\nFrmMaintainNotes=0,1,-1,-1,-1,-1,1,2,3,4\r\n"
        "[Reminder]\r\nSnoozeInterval=7\r\n");
    const QString sound = QString::fromUtf8("/media/Kl\u00e4nge/bell 2.wav");
    // Every box is turned over: the autostart entry is there, so its box starts ticked.
    QVERIFY(ui::SetAutostart(true, QCoreApplication::applicationFilePath()));

    app::SetConfigRunner(runner<TFrmConfig>([&](TFrmConfig& dialog) {
        for (const char* box : {"CkBxLoadTackvelle", "CkBxBackup", "CkBxEmptyTrash", "CkBxSounds",
                                "CkBxURL", "CkBxPlaySound"})
            control<QCheckBox>(dialog, box).click();
        control<QLineEdit>(dialog, "EdSoundFile").setText(sound);
        control<QLineEdit>(dialog, "EdRepeat").setText(QStringLiteral("12"));
        control<QLineEdit>(dialog, "EdSnooze").setText(QStringLiteral("3"));
        control<QComboBox>(dialog, "CmBxPosition").setCurrentIndex(0);
        press(dialog, "BtnOk");
    }));
    main.Configure();

    const QByteArray config = f_->config();
    QVERIFY2(config.startsWith("; kept\r\n[Screens]\r\nFrmMaintainNotes=0,1,-1,-1,-1,-1,1,2,3,4\r\n"
                               "[Reminder]\r\nSnoozeInterval=3\r\n"),
             config.constData());
    QCOMPARE(sectionLines(config, "Configuration"),
             QStringList({"LoadAtStartup=0", "BackupFiles=1", "EmptyTrash=1", "EnableSounds=0",
                          "EnableURL=0"}));
    // A key already in the file keeps its line; the others follow in the order of writing.
    QCOMPARE(sectionLines(config, "Reminder"),
             QStringList({"SnoozeInterval=3", "PlaySound=0", "SoundFile=" + sound,
                          "RepeatInterval=12", "ReminderPosition=0"}));

    // Applied at once: the run's settings and the address detection of open notes.
    QVERIFY(main.settings().backupFiles);
    QVERIFY(main.settings().emptyTrash);
    QVERIFY(!main.settings().enableSounds);
    QVERIFY(!main.settings().enableUrl);
    QVERIFY(!note->editor().urlDetection());

    // Read back into the controls as written.
    ConfigValues shown;
    app::SetConfigRunner(runner<TFrmConfig>([&](TFrmConfig& dialog) {
        shown = dialog.values();
        press(dialog, "BtnCancel");
    }));
    main.Configure();
    const ConfigValues written{.loadAtStartup = false,
                               .backupFiles = true,
                               .emptyTrash = true,
                               .enableSounds = false,
                               .enableUrl = false,
                               .playSound = false,
                               .soundFile = sound,
                               .repeat = QStringLiteral("12"),
                               .snooze = QStringLiteral("3"),
                               .position = 0};
    QCOMPARE(describe(shown), describe(written));
}

// The dialogs speak of the desktop the program runs on: no text of theirs names Windows.
void ConfigDialogTest::wordsOfTheDesktop() {
    app::TFrmNotesMain& main = startWithTemplates();
    TFrmConfig dialog(main.QxDefaults(), f_->folder);
    TFrmTemplate templ(f_->folder);
    QCOMPARE(control<QCheckBox>(dialog, "CkBxLoadTackvelle").text(),
             QStringLiteral("Start Tackvelle when I log in"));
    for (QWidget* window : {static_cast<QWidget*>(&dialog), static_cast<QWidget*>(&templ)}) {
        QStringList texts{window->windowTitle()};
        for (const QAbstractButton* b : window->findChildren<QAbstractButton*>())
            texts << b->text();
        for (const QLabel* l : window->findChildren<QLabel*>()) texts << l->text();
        for (const QTabWidget* tabs : window->findChildren<QTabWidget*>())
            for (int i = 0; i < tabs->count(); ++i) texts << tabs->tabText(i);
        for (const QString& text : texts)
            QVERIFY2(!text.contains(QStringLiteral("Windows")), qPrintable(text));
    }
}

void ConfigDialogTest::intervalsCheckedOnOk_data() {
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<QString>("snooze");
    QTest::addColumn<QString>("repeatAfter");
    QTest::addColumn<QString>("snoozeAfter");
    QTest::addColumn<QString>("repeatWritten");
    QTest::addColumn<QString>("snoozeWritten");
    // clang-format off
    QTest::newRow("letters")   << "abc" << "abc"  << "0"   << "1"    << "0"  << "1";
    QTest::newRow("zero")      << "0"   << "0"    << "0"   << "1"    << "0"  << "1";
    QTest::newRow("negative")  << "-5"  << "-5"   << "0"   << "1"    << "0"  << "1";
    QTest::newRow("empty")     << ""    << ""     << "0"   << "1"    << "0"  << "1";
    QTest::newRow("positive")  << "30"  << "9999" << "30"  << "9999" << "30" << "9999";
    // The leading integer counts; the text stays as typed.
    QTest::newRow("text after the number")
                               << "12x" << "7 m"  << "12x" << "7 m"  << "12" << "7";
    QTest::newRow("signs and blanks")
                               << "+4"  << " 2"   << "+4"  << " 2"   << "4"  << "2";
    // clang-format on
}

void ConfigDialogTest::intervalsCheckedOnOk() {
    QFETCH(QString, repeat);
    QFETCH(QString, snooze);
    QFETCH(QString, repeatAfter);
    QFETCH(QString, snoozeAfter);
    QFETCH(QString, repeatWritten);
    QFETCH(QString, snoozeWritten);
    app::TFrmNotesMain& main = startWithTemplates();
    app::SetConfigRunner(runner<TFrmConfig>([&](TFrmConfig& dialog) {
        QLineEdit& edRepeat = control<QLineEdit>(dialog, "EdRepeat");
        QLineEdit& edSnooze = control<QLineEdit>(dialog, "EdSnooze");
        edRepeat.setText(repeat);
        edSnooze.setText(snooze);
        press(dialog, "BtnOk");
        QCOMPARE(edRepeat.text(), repeatAfter);
        QCOMPARE(edSnooze.text(), snoozeAfter);
    }));
    main.Configure();
    const QStringList reminder = sectionLines(f_->config(), "Reminder");
    QVERIFY(reminder.contains("RepeatInterval=" + repeatWritten));
    QVERIFY(reminder.contains("SnoozeInterval=" + snoozeWritten));
}

void ConfigDialogTest::alarmCorner_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("written");
    QTest::newRow("absent") << QByteArray() << 3 << "3";
    QTest::newRow("listed") << QByteArray("ReminderPosition=1") << 1 << "1";
    QTest::newRow("no integer") << QByteArray("ReminderPosition=top") << 3 << "3";
    // The alarm window's own place (4, or any other value): no item is chosen, and the value
    // stays as it was.
    QTest::newRow("own place") << QByteArray("ReminderPosition=4") << -1 << "4";
    QTest::newRow("negative") << QByteArray("ReminderPosition=-2") << -1 << "-2";
}

void ConfigDialogTest::alarmCorner() {
    QFETCH(QByteArray, line);
    QFETCH(int, shown);
    QFETCH(QString, written);
    app::TFrmNotesMain& main = startWithTemplates();
    f_->writeConfig("[Reminder]\r\n" + line + "\r\n");
    app::SetConfigRunner(runner<TFrmConfig>([&](TFrmConfig& dialog) {
        QCOMPARE(control<QComboBox>(dialog, "CmBxPosition").currentIndex(), shown);
        press(dialog, "BtnOk");
    }));
    main.Configure();
    QVERIFY(sectionLines(f_->config(), "Reminder").contains("ReminderPosition=" + written));
}

void ConfigDialogTest::autostartFollowsTheBox() {
    app::TFrmNotesMain& main = startWithTemplates();
    const QString entry = ui::AutostartEntryPath();
    QVERIFY(entry.startsWith(configHome_.path()));
    bool load = true;
    bool sounds = true;
    app::SetConfigRunner(runner<TFrmConfig>([&](TFrmConfig& dialog) {
        control<QCheckBox>(dialog, "CkBxLoadTackvelle").setChecked(load);
        control<QCheckBox>(dialog, "CkBxSounds").setChecked(sounds);
        press(dialog, "BtnOk");
    }));

    // The setting is on by default, yet nothing starts the program until the user says so: the
    // box shows what the desktop will do.
    bool shownTicked = true;
    app::SetConfigRunner(runner<TFrmConfig>([&](TFrmConfig& dialog) {
        shownTicked = control<QCheckBox>(dialog, "CkBxLoadTackvelle").isChecked();
        press(dialog, "BtnCancel");
    }));
    main.Configure();
    QVERIFY(!shownTicked);
    QVERIFY(!QFile::exists(entry));
    app::SetConfigRunner(runner<TFrmConfig>([&](TFrmConfig& dialog) {
        shownTicked = control<QCheckBox>(dialog, "CkBxLoadTackvelle").isChecked();
        control<QCheckBox>(dialog, "CkBxLoadTackvelle").setChecked(load);
        control<QCheckBox>(dialog, "CkBxSounds").setChecked(sounds);
        press(dialog, "BtnOk");
    }));

    // Ticked and accepted: the entry runs this executable, and the box shows it ticked after.
    main.Configure();
    QVERIFY(fileBytes(entry).contains(
        "\nExec=" + ui::DesktopExecValue(QCoreApplication::applicationFilePath()).toUtf8() + "\n"));
    QVERIFY(sectionLines(f_->config(), "Configuration").contains("LoadAtStartup=1"));
    main.Configure();
    QVERIFY(shownTicked);

    // Cleared: the entry goes; cleared again, with no entry to remove, nobody is bothered.
    load = false;
    main.Configure();
    QVERIFY(!QFile::exists(entry));
    main.Configure();
    QVERIFY(sectionLines(f_->config(), "Configuration").contains("LoadAtStartup=0"));
    QVERIFY(f_->ui.messages.empty());

    // An entry that cannot be written is reported; the values are in the file and in force.
    QVERIFY(QDir(configHome_.path() + QStringLiteral("/autostart")).removeRecursively());
    QFile blocker(configHome_.path() + QStringLiteral("/autostart"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    load = true;
    sounds = false;
    main.Configure();
    QCOMPARE(f_->ui.messages.size(), std::size_t(1));
    QVERIFY2(QString::fromStdString(f_->ui.messages[0]).startsWith("Unable to start Tackvelle"),
             f_->ui.messages[0].c_str());
    QVERIFY(sectionLines(f_->config(), "Configuration").contains("LoadAtStartup=1"));
    QVERIFY(!main.settings().enableSounds);
}

void ConfigDialogTest::settingsThatCannotBeSaved() {
    app::TFrmNotesMain& main = startWithTemplates();
    // A folder where the settings file should be: no key can be written.
    QVERIFY(QFile::remove(configPath()));
    QVERIFY(QDir().mkdir(configPath()));
    app::SetConfigRunner(runner<TFrmConfig>([&](TFrmConfig& dialog) {
        control<QCheckBox>(dialog, "CkBxLoadTackvelle").setChecked(false);
        press(dialog, "BtnOk");
    }));
    main.Configure();
    QCOMPARE(f_->ui.messages.size(), std::size_t(1));
    QVERIFY2(
        QString::fromStdString(f_->ui.messages[0]).startsWith("The settings could not be saved"),
        f_->ui.messages[0].c_str());
    QVERIFY(QDir().rmdir(configPath()));
}

void ConfigDialogTest::shutdownWhileOpen() {
    app::TFrmNotesMain& main = startWithTemplates();
    const QByteArray dbf = fileBytes(tablePath("defaults.dbf"));
    // The program is shut down from the tray while the template dialog is open above the
    // configuration dialog: both close, and neither writes.
    app::SetTemplateRunner(runner<TFrmTemplate>([&](TFrmTemplate& t) {
        control<QLineEdit>(t, "EdName").setText(QStringLiteral("Changed"));
        QSignalSpy closed(&t, &QDialog::finished);
        main.Shutdown();
        QCOMPARE(closed.count(), 1);
    }));
    app::SetConfigRunner(runner<TFrmConfig>([&](TFrmConfig& dialog) {
        control<QCheckBox>(dialog, "CkBxBackup").click();
        press(dialog, "BtnEditProps");
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }));
    main.Configure();
    QVERIFY(!f_->config().contains("[Configuration]"));
    QCOMPARE(fileBytes(tablePath("defaults.dbf")), dbf);
    QVERIFY(f_->ui.messages.empty());
    QVERIFY(!main.findChild<TFrmConfig*>());
}

// --- the reminder sound -------------------------------------------------------------------------

void ConfigDialogTest::testButton() {
    app::TFrmNotesMain& main = startWithTemplates();
    TFrmConfig dialog(main.QxDefaults(), f_->folder);
    QLineEdit& file = control<QLineEdit>(dialog, "EdSoundFile");
    QPushButton& test = control<QPushButton>(dialog, "BtnTest");
    QVERIFY(!test.isEnabled());
    ConfigValues v;
    v.soundFile = f_->folder + QStringLiteral("bell.wav");
    dialog.setValues(v);
    QVERIFY(test.isEnabled());
    file.selectAll();
    QTest::keyClick(&file, Qt::Key_Delete);
    QVERIFY(!test.isEnabled());
    QTest::keyClicks(&file, f_->folder + QStringLiteral("missing.wav"));
    QVERIFY(test.isEnabled());

    test.click();
    QCOMPARE(
        f_->ui.messages,
        std::vector<std::string>{("Unable to locate " + f_->folder + "missing.wav").toStdString()});

    // A file that is there plays (in silence here) without a word.
    QFile wave(f_->folder + QStringLiteral("bell.wav"));
    QVERIFY(wave.open(QIODevice::WriteOnly));
    wave.close();
    file.setText(wave.fileName());
    test.click();
    QCOMPARE(f_->ui.messages.size(), std::size_t(1));
    // A folder of that name is no sound.
    file.setText(f_->folder);
    test.click();
    QCOMPARE(f_->ui.messages.size(), std::size_t(2));
}

void ConfigDialogTest::soundChooser() {
    app::TFrmNotesMain& main = startWithTemplates();
    TFrmConfig dialog(main.QxDefaults(), f_->folder);
    QLineEdit& file = control<QLineEdit>(dialog, "EdSoundFile");
    file.setText(QStringLiteral("/media/old.wav"));
    QString offered;
    std::optional<QString> answer = QStringLiteral("/media/sounds/../new.wav");
    app::SetSoundFilePicker([&](QWidget*, const QString& initial) {
        offered = initial;
        return answer;
    });
    control<QPushButton>(dialog, "BtnSelectSound").click();
    QCOMPARE(offered, QStringLiteral("/media/old.wav"));
    QCOMPARE(file.text(), QStringLiteral("/media/new.wav"));
    answer.reset();
    control<QPushButton>(dialog, "BtnSelectSound").click();
    QCOMPARE(file.text(), QStringLiteral("/media/new.wav"));

    // The standard chooser, as it is set up.
    const std::unique_ptr<QFileDialog> chooser =
        app::MakeSoundFileDialog(&dialog, f_->folder + QStringLiteral("Reminder.wav"));
    QCOMPARE(chooser->windowTitle(), QStringLiteral("Select Alarm Sound"));
    QCOMPARE(chooser->nameFilters(),
             QStringList({QStringLiteral("Wave Files (*.wav)"), QStringLiteral("All Files (*)")}));
    QCOMPARE(chooser->defaultSuffix(), QStringLiteral("wav"));
    QCOMPARE(chooser->fileMode(), QFileDialog::ExistingFile);
    QCOMPARE(chooser->acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(QDir(chooser->directory()).canonicalPath(), QDir(f_->folder).canonicalPath());
}

// --- templates ----------------------------------------------------------------------------------

void ConfigDialogTest::templateListAndFirstPage() {
    app::TFrmNotesMain& main = startWithTemplates();
    TFrmConfig dialog(main.QxDefaults(), f_->folder);
    const QListWidget& list = control<QListWidget>(dialog, "LbTemplates");
    TQxDbf& view = f_->view(app::NoteTable::Defaults);
    const std::vector<std::string> names = AppFixture::column(view, "DESC");
    QCOMPARE(list.count(), 10);
    QCOMPARE(int(names.size()), 10);
    for (int i = 0; i < list.count(); ++i) {
        QCOMPARE(list.item(i)->text(), QString::fromStdString(names[std::size_t(i)]));
        QCOMPARE(list.item(i)->data(Qt::UserRole).toInt(), i + 1);
    }
    QCOMPARE(list.item(0)->text(), QStringLiteral("Yellow Note"));
    QCOMPARE(list.currentRow(), 0);
    QCOMPARE(dialog.page(), int(TFrmConfig::kPagePreferences));
    QCOMPARE(dialog.selectedTemplate(), 1);
}

void ConfigDialogTest::editTemplate_data() {
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("Edit Properties...") << false;
    QTest::newRow("double click") << true;
}

void ConfigDialogTest::editTemplate() {
    QFETCH(bool, doubleClick);
    app::TFrmNotesMain& main = startWithTemplates();
    TFrmConfig dialog(main.QxDefaults(), f_->folder);
    dialog.setPage(TFrmConfig::kPageTemplates);
    dialog.show();
    QListWidget& list = control<QListWidget>(dialog, "LbTemplates");

    TQxDbf& before = f_->view(app::NoteTable::Defaults);
    before.Go(8);
    const std::string eighth = test::Trimmed(before.GetCField("DESC"));
    before.Go(3);
    const app::TemplateValues row = app::ReadTemplate(before);
    const QString rowText = memoText(before);
    QVERIFY(!rowText.isEmpty());

    const QColor noteColor(0x12, 0x34, 0x56);
    app::SetColorPicker([&](QWidget*, const QColor&) { return std::optional<QColor>(noteColor); });
    app::CaptionFont offeredFont;
    app::SetFontPicker([&](QWidget*, const app::CaptionFont& initial) {
        offeredFont = initial;
        return std::optional<app::CaptionFont>({QStringLiteral("DejaVu Serif"), 11, Qt::red});
    });
    int runs = 0;
    app::SetTemplateRunner(runner<TFrmTemplate>([&](TFrmTemplate& t) {
        ++runs;
        // Filled from the row.
        const app::TemplateValues shown = t.values();
        QCOMPARE(t.windowTitle(), QStringLiteral("Template Properties"));
        QCOMPARE(shown.name, QStringLiteral("Phone Message"));
        QCOMPARE(shown.position, row.position);
        QCOMPARE(shown.height, row.height);
        QCOMPARE(shown.width, row.width);
        QCOMPARE(shown.color, row.color);
        QCOMPARE(shown.captionFont, row.captionFont);
        QCOMPARE(t.richEdit().plainText(), rowText);

        QLineEdit& name = control<QLineEdit>(t, "EdName");
        name.clear();
        QTest::keyClicks(&name, QStringLiteral("Call Back"));
        control<QComboBox>(t, "CmbxNotePosition").setCurrentIndex(4);
        control<QSpinBox>(t, "UpDownHeight").setValue(300);
        control<QSpinBox>(t, "UpDownWidth").setValue(250);
        control<QPushButton>(t, "Button5").click();
        // The contents show the note's new colour at once.
        QCOMPARE(t.richEdit().backgroundColor(), noteColor);
        control<QPushButton>(t, "Button1").click();
        QCOMPARE(offeredFont, row.captionFont);
        t.richEdit().selectAll();
        t.richEdit().insertPlainText(QStringLiteral("Ring back after <TIME>"));
        // A template menu shown meanwhile walks the controller's table away from the row.
        main.QxDefaults().Go(8);
        press(t, "BtnOk");
    }));

    list.setCurrentRow(2);
    if (doubleClick) {
        // Through the window, which makes the double click of two clicks as a desktop does.
        const QPoint at =
            list.viewport()->mapTo(&dialog, list.visualItemRect(list.item(2)).center());
        QTest::mouseDClick(dialog.windowHandle(), Qt::LeftButton, {}, at);
    } else {
        control<QPushButton>(dialog, "BtnEditProps").click();
    }
    QCOMPARE(runs, 1);
    QVERIFY(f_->ui.messages.empty());

    TQxDbf& after = f_->view(app::NoteTable::Defaults);
    after.Go(3);
    QCOMPARE(test::Trimmed(after.GetCField("DESC")), std::string("Call Back"));
    QCOMPARE(after.GetCField("STAYONTOP"), std::string("N"));
    QCOMPARE(after.GetLongField("COLOR"), 0x563412);
    QCOMPARE(test::Trimmed(after.GetCField("CAPFONTNAM")), std::string("DejaVu Serif"));
    QCOMPARE(after.GetRealField("CAPFONTSIZ"), 11.0);
    QCOMPARE(after.GetLongField("CAPFONTCOL"), 0x0000FF);
    QCOMPARE(after.GetLongField("HEIGHT"), 300);
    QCOMPARE(after.GetLongField("WIDTH"), 250);
    QCOMPARE(after.GetLongField("LEFT"), 4);
    QCOMPARE(memoText(after), QStringLiteral("Ring back after <TIME>"));
    // The list shows the new name where the old one was, still selected.
    QCOMPARE(list.item(2)->text(), QStringLiteral("Call Back"));
    QCOMPARE(list.currentRow(), 2);
    // The other rows are as they were.
    after.Go(2);
    QCOMPARE(test::Trimmed(after.GetCField("DESC")), std::string("To Do List"));
    after.Go(8);
    QCOMPARE(test::Trimmed(after.GetCField("DESC")), eighth);

    // A new note from the template takes what was written.
    TFrmNote* note = main.NewNoteFromTemplate(3);
    QVERIFY(note);
    QCOMPARE(note->noteColor(), noteColor);
    QCOMPARE(note->size(), QSize(250, 300));
}

void ConfigDialogTest::cancelledTemplateDialogWritesNothing() {
    app::TFrmNotesMain& main = startWithTemplates();
    TFrmConfig dialog(main.QxDefaults(), f_->folder);
    const QByteArray dbf = fileBytes(tablePath("defaults.dbf"));
    const QByteArray dbt = fileBytes(tablePath("defaults.dbt"));
    app::SetTemplateRunner(runner<TFrmTemplate>([&](TFrmTemplate& t) {
        control<QLineEdit>(t, "EdName").setText(QStringLiteral("Changed"));
        t.richEdit().selectAll();
        t.richEdit().insertPlainText(QStringLiteral("changed"));
        press(t, "BtnCancel");
    }));
    control<QPushButton>(dialog, "BtnEditProps").click();
    QCOMPARE(fileBytes(tablePath("defaults.dbf")), dbf);
    QCOMPARE(fileBytes(tablePath("defaults.dbt")), dbt);
    QCOMPARE(control<QListWidget>(dialog, "LbTemplates").item(0)->text(),
             QStringLiteral("Yellow Note"));
}

void ConfigDialogTest::removeTemplate_data() {
    QTest::addColumn<int>("selectedRow");
    QTest::addColumn<int>("number");
    QTest::newRow("seventh") << 6 << 7;
    QTest::newRow("none selected: the first") << -1 << 1;
}

void ConfigDialogTest::removeTemplate() {
    QFETCH(int, selectedRow);
    QFETCH(int, number);
    app::TFrmNotesMain& main = startWithTemplates();
    // A row with everything set, so that every field has to change.
    TQxDbf& view = f_->view(app::NoteTable::Defaults);
    view.Go(number);
    app::TemplateValues set{QStringLiteral("Birthday"),
                            2,
                            200,
                            300,
                            QColor(10, 20, 30),
                            {QStringLiteral("DejaVu Sans"), 12, QColor(40, 50, 60)},
                            QByteArray("{\\rtf1 cake}")};
    QVERIFY(app::WriteTemplate(view, set));
    view.SetCField("STAYONTOP", "Y");
    QVERIFY(app::ReplaceLocked(view));

    const std::string unset = app::UnsetTemplateDesc(number);
    app::SetConfigRunner(runner<TFrmConfig>([&](TFrmConfig& dialog) {
        QListWidget& list = control<QListWidget>(dialog, "LbTemplates");
        list.setCurrentRow(selectedRow);
        QCOMPARE(list.item(number - 1)->text(), QStringLiteral("Birthday"));
        control<QPushButton>(dialog, "BtnRemove").click();
        QCOMPARE(list.item(number - 1)->text(), QString::fromStdString(unset));
        QCOMPARE(list.currentRow(), number - 1);
        // Cancelling the dialog does not bring the template back.
        press(dialog, "BtnCancel");
    }));
    const QByteArray config = f_->config();
    main.Configure();
    QCOMPARE(f_->config(), config);
    QVERIFY(f_->ui.messages.empty());

    TQxDbf& after = f_->view(app::NoteTable::Defaults);
    after.Go(number);
    QCOMPARE(test::Trimmed(after.GetCField("DESC")), unset);
    QCOMPARE(unset, "Template " + std::to_string(number) + " - Not Set");
    QCOMPARE(after.GetCField("STAYONTOP"), std::string("N"));
    QCOMPARE(after.GetLongField("COLOR"), 10092543);
    QCOMPARE(test::Trimmed(after.GetCField("CAPFONTNAM")), std::string("MS Sans Serif"));
    QCOMPARE(after.GetRealField("CAPFONTSIZ"), 8.0);
    QCOMPARE(after.GetLongField("CAPFONTCOL"), 0);
    QCOMPARE(after.GetLongField("HEIGHT"), 120);
    QCOMPARE(after.GetLongField("WIDTH"), 120);
    QCOMPARE(after.GetLongField("LEFT"), 0);
    QCOMPARE(app::ReadMemo(after), std::string());
}

void ConfigDialogTest::refusedLockWritesNothing_data() {
    QTest::addColumn<bool>("edit");
    QTest::newRow("Edit Properties...") << true;
    QTest::newRow("Remove Template") << false;
}

void ConfigDialogTest::refusedLockWritesNothing() {
    QFETCH(bool, edit);
    app::TFrmNotesMain& main = startWithTemplates();
    TFrmConfig dialog(main.QxDefaults(), f_->folder);
    QListWidget& list = control<QListWidget>(dialog, "LbTemplates");
    list.setCurrentRow(2);
    app::SetTemplateRunner(runner<TFrmTemplate>([&](TFrmTemplate& t) {
        control<QLineEdit>(t, "EdName").setText(QStringLiteral("Changed"));
        t.richEdit().selectAll();
        t.richEdit().insertPlainText(QStringLiteral("changed"));
        press(t, "BtnOk");
    }));
    const auto act = [&] {
        control<QPushButton>(dialog, edit ? "BtnEditProps" : "BtnRemove").click();
    };

    // Another work area holds the row.
    TQxDbf& other = f_->view(app::NoteTable::Defaults);
    other.Go(3);
    const QString text = memoText(other);
    QVERIFY(other.RLock());
    const QByteArray dbf = fileBytes(tablePath("defaults.dbf"));
    const QByteArray dbt = fileBytes(tablePath("defaults.dbt"));
    act();
    QCOMPARE(fileBytes(tablePath("defaults.dbf")), dbf);
    QCOMPARE(fileBytes(tablePath("defaults.dbt")), dbt);
    QCOMPARE(list.item(2)->text(), QStringLiteral("Phone Message"));
    QCOMPARE(f_->ui.messages.size(), std::size_t(1));

    // The row's memo is whole: its blocks were not given up, so a memo written afterwards
    // cannot take them.
    TQxDbf& fifth = f_->view(app::NoteTable::Defaults);
    fifth.Go(5);
    app::WriteMemo(fifth, std::string(600, 'x'));
    QVERIFY(app::ReplaceLocked(fifth));
    TQxDbf& check = f_->view(app::NoteTable::Defaults);
    check.Go(3);
    QCOMPARE(memoText(check), text);

    // With the row free again it works.
    other.UnLock();
    act();
    QCOMPARE(list.item(2)->text(),
             edit ? QStringLiteral("Changed") : QString::fromStdString(app::UnsetTemplateDesc(3)));
    QCOMPARE(f_->ui.messages.size(), std::size_t(1));
}

void ConfigDialogTest::fieldLimits() {
    app::TFrmNotesMain& main = startWithTemplates();
    TFrmConfig dialog(main.QxDefaults(), f_->folder);
    const QString sixty =
        QStringLiteral("A template name that goes on and on and on to sixty letters.");
    QCOMPARE(sixty.size(), 60);
    app::SetTemplateRunner(runner<TFrmTemplate>([&](TFrmTemplate& t) {
        QLineEdit& name = control<QLineEdit>(t, "EdName");
        name.clear();
        QTest::keyClicks(&name, sixty);
        QCOMPARE(name.text(), sixty.left(50));
        // Only what the table stores: no euro sign, no curly quotes.
        name.clear();
        test::TypeText(&name, QString::fromUtf8("“Bills” in €"));
        QCOMPARE(name.text(), QStringLiteral("Bills in "));
        name.setText(sixty);
        // A size has four digits at most, within 0 to 9999.
        QSpinBox& height = control<QSpinBox>(t, "UpDownHeight");
        QLineEdit& edit = control<QLineEdit>(t, "EdHeight");
        edit.selectAll();
        QTest::keyClicks(&edit, QStringLiteral("25000"));
        QCOMPARE(height.value(), 2500);
        height.setValue(-3);
        QCOMPARE(height.value(), 0);
        press(t, "BtnOk");
    }));
    control<QPushButton>(dialog, "BtnEditProps").click();
    TQxDbf& after = f_->view(app::NoteTable::Defaults);
    after.Go(1);
    QCOMPARE(QString::fromStdString(test::Trimmed(after.GetCField("DESC"))), sixty.left(50));
    QCOMPARE(after.GetLongField("HEIGHT"), 0);
}

void ConfigDialogTest::positionOutsideTheList_data() {
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("index");
    QTest::newRow("listed") << 4 << 4;
    QTest::newRow("past the list") << 9 << 0;
    QTest::newRow("negative") << -1 << 0;
}

void ConfigDialogTest::positionOutsideTheList() {
    QFETCH(int, left);
    QFETCH(int, index);
    app::TFrmNotesMain& main = startWithTemplates();
    TQxDbf& view = f_->view(app::NoteTable::Defaults);
    view.Go(2);
    view.SetLongField("LEFT", left);
    QVERIFY(app::ReplaceLocked(view));
    TFrmConfig dialog(main.QxDefaults(), f_->folder);
    control<QListWidget>(dialog, "LbTemplates").setCurrentRow(1);
    app::SetTemplateRunner(runner<TFrmTemplate>([&](TFrmTemplate& t) {
        const QComboBox& position = control<QComboBox>(t, "CmbxNotePosition");
        QCOMPARE(position.currentIndex(), index);
        if (index == 0) QCOMPARE(position.currentText(), QStringLiteral("Center of Screen "));
        press(t, "BtnCancel");
    }));
    control<QPushButton>(dialog, "BtnEditProps").click();
}

void ConfigDialogTest::templateDialogPlacement() {
    startWithTemplates();
    { TFrmTemplate unseen(f_->folder); }
    QVERIFY(!f_->config().contains("FrmTemplate"));
    {
        TFrmTemplate t(f_->folder);
        t.show();
        t.setGeometry(40, 50, 700, 400);
    }
    QVERIFY(sectionLines(f_->config(), "Screens")
                .contains("FrmTemplate=0,1,-1,-1,-1,-1,40,50,740,450"));
    TFrmTemplate again(f_->folder);
    again.show();
    QCOMPARE(again.geometry(), QRect(40, 50, 700, 400));
}

void ConfigDialogTest::noTemplatesToEdit() {
    // A table that is not open and an empty one: nothing to list, edit or remove, and no harm.
    app::TFrmNotesMain& main = f_->start();
    TQxDbf closed;
    for (TQxDbf* table : {&closed, &main.QxDefaults()}) {
        TFrmConfig dialog(*table, f_->folder);
        QCOMPARE(control<QListWidget>(dialog, "LbTemplates").count(), 0);
        int runs = 0;
        app::SetTemplateRunner([&runs](TFrmTemplate&) { return ++runs; });
        control<QPushButton>(dialog, "BtnEditProps").click();
        control<QPushButton>(dialog, "BtnRemove").click();
        QCOMPARE(runs, 0);
        QVERIFY(f_->ui.messages.empty());
    }
}

QTEST_MAIN(ConfigDialogTest)
#include "config_dialog_test.moc"
