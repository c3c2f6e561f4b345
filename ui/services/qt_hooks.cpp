#include "ui/services/qt_hooks.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaObject>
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

}  // namespace

QtUiHooks::QtUiHooks() = default;

QtUiHooks::~QtUiHooks() {
    delete progress_.data();
}

void QtUiHooks::messageBox(const std::string& text, const std::string& caption,
                           qx::platform::MessageIcon icon) {
    QMessageBox box(boxIcon(icon), boxTitle(caption), FromAnsi(text), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

bool QtUiHooks::confirm(const std::string& text, const std::string& caption) {
    QMessageBox box(QMessageBox::Question, boxTitle(caption), FromAnsi(text),
                    QMessageBox::Ok | QMessageBox::Cancel, QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

qx::platform::Answer QtUiHooks::ask(const std::string& text, const std::string& caption) {
    QMessageBox box(QMessageBox::Question, boxTitle(caption), FromAnsi(text),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                    QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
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
