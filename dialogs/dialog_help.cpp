#include "dialogs/dialog_help.h"

#include <QWidget>
#include <QWindow>

#include "ui/widgets/help.h"

namespace qx::app {

QWidget* ShowDialogHelp(QWidget& dialog, const QString& folder, int context) {
    QWidget* help = ui::ShowHelp(folder, context);
    if (!help) return nullptr;
    QWindow* helpWindow = help->window()->windowHandle();
    QWindow* dialogWindow = dialog.window()->windowHandle();
    if (helpWindow && dialogWindow && helpWindow != dialogWindow)
        helpWindow->setTransientParent(dialogWindow);
    return help;
}

}  // namespace qx::app
