// Requests from outside to end the program: the ending signals (SIGTERM at logout or system
// shutdown, SIGINT, SIGHUP), the X display going away under it, and the session manager asking it
// to save its data. Each arrives as one endRequested() on the user-interface thread, which the
// controller answers with its ordinary shutdown: every note saved, the tables closed, the clean
// end recorded.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QSocketNotifier;

namespace qx::ui {

class EndRequests : public QObject {
    Q_OBJECT

  public:
    explicit EndRequests(QObject* parent = nullptr);

    // How often the X connection is looked at; the display's end is noticed within this.
    static constexpr int kDisplayCheckMs = 500;

  signals:
    // `why` names the request for the log: "SIGTERM", "display", "session".
    void endRequested(const QString& why);

  private:
    void onSignal();
    void checkDisplay();
    QSocketNotifier* signals_ = nullptr;
    QTimer displayCheck_;
    bool sent_ = false;
    void send(const QString& why);
};

}  // namespace qx::ui
