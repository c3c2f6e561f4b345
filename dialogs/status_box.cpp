/*
 * Sets up a fixed-size progress box, centres it at each show and advances its bar; the widgets the
 * accessors return belong to the box.
 */
#include "dialogs/status_box.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "ui_status_box.h"

namespace qx::app {

TFrmStatus::TFrmStatus(const QString& caption, const QString& status, int maximum, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFrmStatus>()) {
    ui_->setupUi(this);
    setWindowTitle(caption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setFixedSize(237, 103);
    ui_->LblStatus->setText(status);
    // The label was laid out for an 8-point font; a larger system font must not clip its text.
    QLabel& label = *ui_->LblStatus;
    label.resize(label.width(), std::max(label.height(), label.fontMetrics().height()));
    // A negative maximum counts as 0, and Qt draws the range 0 to 0 as a busy bar without a
    // percentage.
    ui_->ProgressBar1->setRange(0, std::max(maximum, 0));
    ui_->ProgressBar1->setValue(0);
}

void TFrmStatus::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        // move() places the frame's corner, so the centring works on the frame rectangle, not the
        // client area.
        frame.moveCenter(screen->geometry().center());
        move(frame.topLeft());
    }
}

TFrmStatus::~TFrmStatus() = default;

QLabel* TFrmStatus::LblStatus() const {
    return ui_->LblStatus;
}

QProgressBar* TFrmStatus::ProgressBar1() const {
    return ui_->ProgressBar1;
}

void TFrmStatus::step() {
    QProgressBar& bar = *ui_->ProgressBar1;
    // Steps beyond the maximum change nothing: at 5 of 5 the bar stays at 5.
    bar.setValue(std::min(bar.value() + 1, bar.maximum()));
}

}  // namespace qx::app
