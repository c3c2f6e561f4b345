#include "ui/services/end_requests.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <csignal>
#include <cstring>

#include "platform/end_signals.h"

#ifdef QX_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace qx::ui {

EndRequests::EndRequests(QObject* parent) : QObject(parent) {
    if (const int fd = platform::watchEndSignals(); fd >= 0) {
        signals_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(signals_, &QSocketNotifier::activated, this, &EndRequests::onSignal);
    }
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The session manager asks before it ends the session; the program saves and ends then,
        // rather than being killed with its last seconds of typing.
        connect(app, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { send(QStringLiteral("session")); });
    }
#ifdef QX_HAVE_XCB
    // When the X server goes away, Qt's reader of the connection stops and nothing else would
    // ever tell the program: it would sit there with its notes unsaved.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        connect(&displayCheck_, &QTimer::timeout, this, &EndRequests::checkDisplay);
        displayCheck_.start(kDisplayCheckMs);
    }
#endif
}

void EndRequests::onSignal() {
    const int signal = platform::takeEndSignal();
    if (signal == 0) return;
    const char* name = sigabbrev_np(signal);
    send(QStringLiteral("SIG") + QString::fromLatin1(name ? name : "?"));
}

void EndRequests::checkDisplay() {
#ifdef QX_HAVE_XCB
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (connection && xcb_connection_has_error(connection) != 0) {
        displayCheck_.stop();
        send(QStringLiteral("display"));
    }
#endif
}

void EndRequests::send(const QString& why) {
    // One shutdown is enough; a second signal during it changes nothing.
    if (sent_) return;
    sent_ = true;
    emit endRequested(why);
}

}  // namespace qx::ui
