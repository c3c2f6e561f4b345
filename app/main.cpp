// Tackvelle: sticky notes on the desktop, reached through the tray icon and the notes themselves.
#include <QApplication>
#include <QDir>
#include <QLocale>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/app_icon.h"
#include "app/command_line.h"
#include "app/engine_start.h"
#include "app/notes_main.h"
#include "app/translation.h"
#include "ui/services/data_folder.h"
#include "ui/services/end_requests.h"
#include "ui/services/qt_hooks.h"
#include "ui/services/single_instance.h"

namespace {

qx::app::TFrmNotesMain* runningController = nullptr;

// Qt ends the process with exit() when the X connection breaks (the display went away under the
// program): the notes are saved here, on the way out, without a window, and the process ends
// before the destructors of a user interface that can no longer be reached.
void saveOnExit() {
    if (runningController == nullptr || runningController->shutDown()) return;
    runningController->SaveEverythingAndClose();
    std::_Exit(0);
}

// Under Wayland a program may not place its own windows, and notes would open wherever the
// compositor puts them: where an X server is reachable as well (XWayland), the program runs on
// it. A platform the user chose (QT_QPA_PLATFORM, -platform) stands.
void choosePlatform(const QStringList& arguments) {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) return;
    for (const QString& arg : arguments)
        if (arg == QLatin1String("-platform") || arg.startsWith(QLatin1String("-platform=")) ||
            arg == QLatin1String("--platform"))
            return;
    const bool wayland = qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
                         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (wayland && !qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "xcb");
}

QStringList argumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

}  // namespace

int main(int argc, char** argv) {
    // The command line is read before anything needs a display: help, the version and a mistake
    // are answered anywhere, in the user's language, which a QCoreApplication is enough to load.
    const QStringList arguments = argumentsOf(argc, argv);
    QString error;
    std::optional<qx::app::Command> command = qx::app::ParseCommandLine(arguments, error);
    using Kind = qx::app::Command::Kind;
    if (!command || command->kind == Kind::Help || command->kind == Kind::Version) {
        QCoreApplication core(argc, argv);
        qx::app::InstallTranslations(core, QLocale::system());
        command = qx::app::ParseCommandLine(arguments, error);
        if (!command) {
            std::fprintf(stderr, "tackvelle: %s\n%s\n", error.toLocal8Bit().constData(),
                         QCoreApplication::translate("CommandLine",
                                                     "Try 'tackvelle --help' for more information.")
                             .toLocal8Bit()
                             .constData());
            return 2;
        }
        const QString text =
            command->kind == Kind::Help ? qx::app::UsageText() : qx::app::VersionText();
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }
    choosePlatform(arguments);

    QApplication application(argc, argv);
    qx::app::InstallTranslations(application, QLocale::system());
    QApplication::setApplicationName(QStringLiteral("Tackvelle"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tackvelle"));
    // Small sizes for every window; larger ones come from the desktop entry's icon.
    QApplication::setWindowIcon(qx::app::WindowIcon());
    QApplication::setDesktopFileName(QStringLiteral("tackvelle"));
    // Notes come and go; the program ends only through its shutdown.
    QApplication::setQuitOnLastWindowClosed(false);

    // One copy runs per user and data folder. A second start on the same folder hands its command
    // to the first (a plain start asks it to come to the front) and ends without touching a
    // file; a start on another folder ($TACKVELLE_HOME) is a copy of its own.
    const QString folder = qx::ui::DataFolder();
    qx::ui::SingleInstance instance(QStringLiteral("Tackvelle-") + qx::ui::DataFolderKey(folder));
    const auto tell = [](const QString& message) {
        std::fprintf(stderr, "tackvelle: %s\n", message.toLocal8Bit().constData());
    };
    using Guard = qx::ui::SingleInstance::Result;
    switch (instance.acquire(qx::app::EncodeCommand(*command))) {
        case Guard::Delivered:
            return 0;
        case Guard::NotAnswered:
            tell(QCoreApplication::translate(
                     "CommandLine", "the Tackvelle running on the data folder %1 did not answer.")
                     .arg(QDir::toNativeSeparators(folder)));
            return 1;
        case Guard::Refused:
            tell(QCoreApplication::translate(
                     "CommandLine",
                     "the Tackvelle running on the data folder %1 cannot be reached safely: %2")
                     .arg(QDir::toNativeSeparators(folder), instance.errorString()));
            return 1;
        case Guard::Unguarded:
            // Whether a copy runs on the folder cannot be told: a command is not carried out
            // here, where it might be carried out twice, or by a second copy of every note.
            if (command->kind != Kind::Start) {
                tell(QCoreApplication::translate("CommandLine",
                                                 "the command was not carried out: no running "
                                                 "Tackvelle can be looked for. %1")
                         .arg(instance.errorString()));
                return 1;
            }
            tell(QCoreApplication::translate(
                     "CommandLine", "Tackvelle starts without its guard against a second copy. %1")
                     .arg(instance.errorString()));
            break;
        case Guard::First:
            if (!instance.errorString().isEmpty()) tell(instance.errorString());
            break;
    }
    // Nothing runs that could be shut down.
    if (command->kind == Kind::Shutdown) {
        tell(QCoreApplication::translate("CommandLine", "Tackvelle is not running."));
        return 0;
    }

    qx::ui::QtUiHooks hooks;
    qx::platform::setUiHooks(&hooks);

    const QString installed = qx::ui::InstalledDataFolder();
    if (!installed.isEmpty()) qx::ui::InstallDataFiles(installed, folder);

    qx::app::StartEngine();
    qx::app::TFrmNotesMain controller(folder);
    controller.setWelcomeNote(true);
    QObject::connect(&instance, &qx::ui::SingleInstance::activationRequested, &controller,
                     &qx::app::TFrmNotesMain::bringToFront);
    // A second start's command waits, like this start's own, until the notes are open.
    QObject::connect(&instance, &qx::ui::SingleInstance::requestReceived, &controller,
                     [&controller](const QByteArray& line) {
                         const std::optional<qx::app::Command> asked = qx::app::DecodeCommand(line);
                         if (!asked) return;
                         if (controller.TimerInitialize.isActive())
                             QObject::connect(
                                 &controller, &qx::app::TFrmNotesMain::started, &controller,
                                 [&controller, c = *asked] { controller.RunCommand(c); },
                                 Qt::SingleShotConnection);
                         else
                             controller.RunCommand(*asked);
                     });
    // A toggle that starts the program has shown the notes by starting it: hiding them again at
    // once would undo what the user asked for.
    if (command->kind != Kind::Start && command->kind != Kind::Toggle)
        QObject::connect(
            &controller, &qx::app::TFrmNotesMain::started, &controller,
            [&controller, c = *command] { controller.RunCommand(c); }, Qt::SingleShotConnection);
    // Logout, system shutdown, kill, Ctrl+C and a display that goes away all end the program the
    // way its own Shutdown does: every note saved first.
    runningController = &controller;
    // Registered once the tables are open: exit() runs its handlers in the reverse order of
    // registration, static objects' destructors among them, and the engine's objects made while
    // opening the tables must still be there when the notes are saved.
    QObject::connect(
        &controller, &qx::app::TFrmNotesMain::started, &controller, [] { std::atexit(saveOnExit); },
        Qt::SingleShotConnection);
    qx::ui::EndRequests endRequests;
    QObject::connect(&endRequests, &qx::ui::EndRequests::endRequested, &controller,
                     &qx::app::TFrmNotesMain::ShutdownRequested);
    const int code = QApplication::exec();
    runningController = nullptr;
    qx::platform::setUiHooks(nullptr);
    // Everything is saved and the tables are closed. Qt's Wayland platform (6.4) can hang in its
    // teardown, waiting for its event thread, which would keep the single-instance lock: on
    // Wayland the process ends here, as it would after a crash, which the next start takes over.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(code);
    }
    return code;
}
