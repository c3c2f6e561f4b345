// F1 in a modal dialog: the help window opens at the dialog's topic and is made a window of the
// dialog, since a window of its own could not be used until the dialog closes.
#pragma once

#include <QString>

class QWidget;

namespace qx::app {

// Shows the help page of `folder` at `context` above `dialog`; the help window.
QWidget* ShowDialogHelp(QWidget& dialog, const QString& folder, int context);

}  // namespace qx::app
