// A modal box that nobody answers would hold a test until Qt's time limit ends the whole program
// minutes later, without a word about what it waited for. Every Qt test program watches for one:
// a modal window still open after kLimitMs fails the test that is running, names the window and
// its text, and is closed so that the test goes on to its end.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QtTest>

namespace {

// Far longer than any test answers its own dialogs in, even ten times slower under the
// sanitizers.
constexpr int kLimitMs = 20000;
constexpr int kLookEveryMs = 500;

QString describe(QWidget* window) {
    QString text =
        QStringLiteral("\"%1\" (%2)")
            .arg(window->windowTitle(), QString::fromLatin1(window->metaObject()->className()));
    if (auto* box = qobject_cast<QMessageBox*>(window)) text += QStringLiteral(": ") + box->text();
    return text;
}

void watchModalWindows() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    auto* timer = new QTimer(QCoreApplication::instance());
    auto* since = new QElapsedTimer;
    auto* seen = new QPointer<QWidget>;
    QObject::connect(timer, &QTimer::destroyed, [since, seen] {
        delete since;
        delete seen;
    });
    QObject::connect(timer, &QTimer::timeout, [since, seen] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != seen->data()) {
            *seen = modal;
            since->start();
            return;
        }
        if (!modal || since->elapsed() < kLimitMs) return;
        const QByteArray message =
            ("a modal window nobody answered: " + describe(modal)).toLocal8Bit();
        QTest::qFail(message.constData(), __FILE__, __LINE__);
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->done(QDialog::Rejected);
        else
            modal->close();
        *seen = nullptr;
    });
    timer->start(kLookEveryMs);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(watchModalWindows)
