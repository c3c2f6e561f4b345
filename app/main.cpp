// Tackvelle: sticky notes on the desktop, reached through the tray icon and the notes themselves.
#include <QApplication>
#include <QDir>
#include <cstdlib>

#include "app/app_icon.h"
#include "app/engine_start.h"
#include "app/notes_main.h"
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

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tackvelle"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tackvelle"));
    // Small sizes for every window; larger ones come from the desktop entry's icon.
    QApplication::setWindowIcon(qx::app::WindowIcon());
    QApplication::setDesktopFileName(QStringLiteral("tackvelle"));
    // Notes come and go; the program ends only through its shutdown.
    QApplication::setQuitOnLastWindowClosed(false);

    // A second start asks the first to come to the front and ends without touching a file.
    qx::ui::SingleInstance instance(QStringLiteral("Tackvelle"));
    if (!instance.acquire()) return 0;

    qx::ui::QtUiHooks hooks;
    qx::platform::setUiHooks(&hooks);

    const QString folder = qx::ui::DataFolder();
    const QString installed = qx::ui::InstalledDataFolder();
    if (!installed.isEmpty()) qx::ui::InstallDataFiles(installed, folder);

    qx::app::StartEngine();
    qx::app::TFrmNotesMain controller(folder);
    controller.setWelcomeNote(true);
    QObject::connect(&instance, &qx::ui::SingleInstance::activationRequested, &controller,
                     &qx::app::TFrmNotesMain::bringToFront);
    // Logout, system shutdown, kill, Ctrl+C and a display that goes away all end the program the
    // way its own Shutdown does: every note saved first.
    runningController = &controller;
    // Registered once the tables are open: exit() runs its handlers in the reverse order of
    // registration, static objects' destructors among them, and the engine's objects made while
    // opening the tables must still be there when the notes are saved.
    QObject::connect(&controller, &qx::app::TFrmNotesMain::started, &controller,
                     [] { std::atexit(saveOnExit); }, Qt::SingleShotConnection);
    qx::ui::EndRequests endRequests;
    QObject::connect(&endRequests, &qx::ui::EndRequests::endRequested, &controller,
                     &qx::app::TFrmNotesMain::ShutdownRequested);
    const int code = QApplication::exec();
    runningController = nullptr;
    qx::platform::setUiHooks(nullptr);
    return code;
}
