// The small progress box of the shutdown's housekeeping: a caption, one line saying what is being
// done and a bar. A job creates it, shows it without waiting, steps it and frees it at its end;
// the box never waits for the user and has nothing to click.
#pragma once

#include <QDialog>
#include <memory>

class QLabel;
class QProgressBar;

namespace Ui {
class TFrmStatus;
}

namespace qx::app {

class TFrmStatus : public QDialog {
    Q_OBJECT

public:
    // A box centred on the screen with the bar at 0 of `maximum`. Not shown yet.
    TFrmStatus(const QString& caption, const QString& status, int maximum,
               QWidget* parent = nullptr);
    ~TFrmStatus() override;

    QLabel* LblStatus() const;
    QProgressBar* ProgressBar1() const;

    // Moves the bar one step on.
    void step();

protected:
    // Centred with its frame, which only a shown window has.
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TFrmStatus> ui_;
};

}  // namespace qx::app
