#include "ui/services/tray.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>

namespace qx::ui {

TrayIcon::TrayIcon(const QIcon& icon, const QString& toolTip, QObject* parent)
    : QObject(parent), tray_(icon, this) {
    tray_.setToolTip(toolTip);
    clickTimer_.setSingleShot(true);
    connect(&clickTimer_, &QTimer::timeout, this, &TrayIcon::emitClick);
    connect(&tray_, &QSystemTrayIcon::activated, this, &TrayIcon::handleActivation);
}

bool TrayIcon::available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::setContextMenu(QMenu* menu) {
    tray_.setContextMenu(menu);
}

void TrayIcon::setToolTip(const QString& toolTip) {
    tray_.setToolTip(toolTip);
}

void TrayIcon::show() {
    tray_.show();
}

void TrayIcon::hide() {
    tray_.hide();
}

bool TrayIcon::isVisible() const {
    return tray_.isVisible();
}

void TrayIcon::handleActivation(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger:
            if (clickTimer_.isActive()) {
                emitDoubleClick();
                sinceTriggerDouble_.start();
            } else {
                clickPos_ = QCursor::pos();
                clickTimer_.start(QApplication::doubleClickInterval());
            }
            break;
        case QSystemTrayIcon::DoubleClick:
            if (sinceTriggerDouble_.isValid() &&
                sinceTriggerDouble_.elapsed() <= QApplication::doubleClickInterval()) {
                sinceTriggerDouble_.invalidate();
                break;
            }
            emitDoubleClick();
            break;
        case QSystemTrayIcon::Context:
        case QSystemTrayIcon::MiddleClick:
        case QSystemTrayIcon::Unknown:
            break;
    }
}

void TrayIcon::emitClick() {
    emit clicked(clickPos_);
}

void TrayIcon::emitDoubleClick() {
    clickTimer_.stop();
    sinceTriggerDouble_.invalidate();
    emit doubleClicked(QCursor::pos());
}

}  // namespace qx::ui
