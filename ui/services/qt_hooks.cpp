#include "ui/services/qt_hooks.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QProgressDialog>
#include <cstdio>
#include <cstdlib>

#include "ui/services/ansi.h"

namespace qx::ui {

namespace {

QMessageBox::Icon boxIcon(qx::platform::MessageIcon icon) {
    using qx::platform::MessageIcon;
    switch (icon) {
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Question:
            return QMessageBox::Question;
        case MessageIcon::Stop:
            return QMessageBox::Critical;
        case MessageIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

QString boxTitle(const std::string& caption) {
    return caption.empty() ? QGuiApplication::applicationDisplayName() : FromAnsi(caption);
}

// Runs a message box over the active window and returns the button pressed. The box lives on
// the heap: the window it stands over may close while it is open (a note hidden by its expiry, a
// shutdown asked for from the command line) and takes its children with it, which a box on the
// stack would not survive. A box that went that way counts as cancelled (QMessageBox::NoButton).
int runBox(QMessageBox::Icon icon, const std::string& caption, const std::string& text,
           QMessageBox::StandardButtons buttons, QMessageBox::StandardButton byDefault,
           QMessageBox::StandardButton escape) {
    QPointer<QMessageBox> box = new QMessageBox(icon, boxTitle(caption), FromAnsi(text), buttons,
                                                QApplication::activeWindow());
    if (byDefault != QMessageBox::NoButton) box->setDefaultButton(byDefault);
    if (escape != QMessageBox::NoButton) box->setEscapeButton(escape);
    const int result = box->exec();
    if (!box) return QMessageBox::NoButton;
    delete box.data();
    return result;
}

}  // namespace

QtUiHooks::QtUiHooks() = default;

QtUiHooks::~QtUiHooks() {
    delete progress_.data();
}

void QtUiHooks::messageBox(const std::string& text, const std::string& caption,
                           qx::platform::MessageIcon icon) {
    runBox(boxIcon(icon), caption, text, QMessageBox::Ok, QMessageBox::NoButton,
           QMessageBox::NoButton);
}

bool QtUiHooks::confirm(const std::string& text, const std::string& caption) {
    return runBox(QMessageBox::Question, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                  QMessageBox::Ok, QMessageBox::Cancel) == QMessageBox::Ok;
}

qx::platform::Answer QtUiHooks::ask(const std::string& text, const std::string& caption) {
    switch (runBox(QMessageBox::Question, caption, text,
                   QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes,
                   QMessageBox::Cancel)) {
        case QMessageBox::Yes:
            return qx::platform::Answer::Yes;
        case QMessageBox::No:
            return qx::platform::Answer::No;
        default:
            return qx::platform::Answer::Cancel;
    }
}

void QtUiHooks::processMessages() {
    QCoreApplication::processEvents();
}

// Queued, because the caller is usually in the middle of a loop of its own, which will see the
// flag and stop; quitting closes the windows, and that must not happen under it.
void QtUiHooks::requestTerminate() {
    terminating_ = true;
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

void QtUiHooks::terminate(int exitCode) {
    terminating_ = true;
    if (QCoreApplication::instance()) QCoreApplication::exit(exitCode);
    std::fflush(nullptr);
    std::exit(exitCode);
}

void QtUiHooks::progressBegin(const std::string& caption, int total) {
    if (!progress_) {
        progress_ = new QProgressDialog(QApplication::activeWindow());
        progress_->setWindowModality(Qt::NonModal);
        progress_->setCancelButton(nullptr);
        progress_->setAutoClose(false);
        progress_->setAutoReset(false);
        progress_->setMinimumDuration(0);
    }
    progress_->setWindowTitle(FromAnsi(caption));
    progress_->setRange(0, total > 0 ? total : 0);
    progress_->setValue(0);
    progress_->show();
}

void QtUiHooks::progressStep(int position) {
    if (!progress_) return;
    progress_->setValue(qBound(progress_->minimum(), position, progress_->maximum()));
}

void QtUiHooks::progressEnd() {
    delete progress_.data();
}

}  // namespace qx::ui
