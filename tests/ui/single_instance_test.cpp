#include "ui/services/single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <memory>

using qx::ui::SingleInstance;

namespace {

const QString kTitle = QString::fromUtf8("Tackvelle Tëst/1");

// Exit codes of a child started as a second copy.
constexpr int kChildAcquired = 10;
constexpr int kChildRefused = 20;

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

  private:
    // Starts this program as another copy in `mode` (see main) on the test's lock folder.
    void startChild(QProcess& child, const QString& mode) {
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {mode, dir_->path(), kTitle});
        QVERIFY(child.waitForStarted());
    }
    // Runs a child as a second copy to its end and returns its exit code.
    int runSecondCopy() {
        QProcess child;
        startChild(child, QStringLiteral("--second"));
        // The first copy's socket is served by this process's event loop, so keep it turning.
        QElapsedTimer elapsed;
        elapsed.start();
        while (child.state() != QProcess::NotRunning && elapsed.elapsed() < 20000) QTest::qWait(10);
        if (child.state() != QProcess::NotRunning || child.exitStatus() != QProcess::NormalExit)
            return -1;
        return child.exitCode();
    }

    std::unique_ptr<QTemporaryDir> dir_;

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }
    void cleanup() { dir_.reset(); }

    void secondCopyActivatesTheFirstAndIsRefused() {
        SingleInstance first(kTitle, nullptr, dir_->path());
        QSignalSpy activations(&first, &SingleInstance::activationRequested);
        QVERIFY(first.acquire());
        QVERIFY(first.isPrimary());
        QVERIFY(first.errorString().isEmpty());
        QCOMPARE(QFileInfo(first.lockFilePath()).absolutePath(), QDir(dir_->path()).absolutePath());
        QVERIFY(QFileInfo::exists(first.lockFilePath()));

        QCOMPARE(runSecondCopy(), kChildRefused);
        QTRY_COMPARE(activations.count(), 1);
        QCOMPARE(runSecondCopy(), kChildRefused);
        QTRY_COMPARE(activations.count(), 2);

        first.release();
        QVERIFY(!QFileInfo::exists(first.lockFilePath()));
        QCOMPARE(runSecondCopy(), kChildAcquired);
        QCOMPARE(activations.count(), 2);
    }

    // A copy that was killed leaves its lock file and its socket behind; the next one takes
    // both over and can be reached.
    void lockOfAKilledCopyIsTakenOver() {
        QProcess holder;
        startChild(holder, QStringLiteral("--hold"));
        QVERIFY(holder.waitForReadyRead(20000));
        QCOMPARE(holder.readLine(), QByteArray("held\n"));

        SingleInstance second(kTitle, nullptr, dir_->path());
        QVERIFY(!second.acquire());
        QVERIFY(!second.isPrimary());
        QTRY_VERIFY(holder.canReadLine());
        QCOMPARE(holder.readLine(), QByteArray("activated\n"));

        holder.kill();
        QVERIFY(holder.waitForFinished());
        QVERIFY(QFileInfo::exists(second.lockFilePath()));

        SingleInstance next(kTitle, nullptr, dir_->path());
        QSignalSpy activations(&next, &SingleInstance::activationRequested);
        QVERIFY(next.acquire());
        QVERIFY(next.errorString().isEmpty());
        QCOMPARE(runSecondCopy(), kChildRefused);
        QTRY_COMPARE(activations.count(), 1);
    }

    void otherTitlesDoNotMeet() {
        SingleInstance first(kTitle, nullptr, dir_->path());
        SingleInstance other(QStringLiteral("Another program"), nullptr, dir_->path());
        QVERIFY(first.acquire());
        QVERIFY(other.acquire());
        QVERIFY(first.lockFilePath() != other.lockFilePath());
        QVERIFY(first.serverName() != other.serverName());
    }

    // Only the one line "activate" brings the first copy to the front.
    void requests_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("activations");
        QTest::newRow("activate") << QByteArray("activate\n") << 1;
        QTest::newRow("activate with CR LF") << QByteArray("activate\r\n") << 1;
        QTest::newRow("other word") << QByteArray("quit\n") << 0;
        QTest::newRow("no line end") << QByteArray("activate") << 0;
        QTest::newRow("nothing") << QByteArray() << 0;
        QTest::newRow("flood") << QByteArray(100000, 'x') << 0;
    }
    void requests() {
        QFETCH(QByteArray, sent);
        QFETCH(int, activations);
        SingleInstance first(kTitle, nullptr, dir_->path());
        QSignalSpy spy(&first, &SingleInstance::activationRequested);
        QVERIFY(first.acquire());
        QLocalSocket client;
        client.connectToServer(first.serverName());
        QVERIFY(client.waitForConnected(5000));
        client.write(sent);
        client.flush();
        QTest::qWait(200);
        client.disconnectFromServer();
        QTest::qWait(100);
        QCOMPARE(spy.count(), activations);
    }

    // Without a place for the lock file the program still starts, and says why it is unguarded.
    void lockFolderThatCannotBeMadeStillStarts() {
        QFile blocker(dir_->path() + QStringLiteral("/file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        SingleInstance first(kTitle, nullptr, blocker.fileName() + QStringLiteral("/locks"));
        QVERIFY(first.acquire());
        QVERIFY(!first.errorString().isEmpty());
    }
};

// A child copy: "--second FOLDER TITLE" tries once and exits with kChildAcquired or
// kChildRefused; "--hold FOLDER TITLE" acquires, prints "held" and then one "activated" line
// per activation until it is killed.
int childMain(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    SingleInstance instance(args.at(3), nullptr, args.at(2));
    if (args.at(1) == QLatin1String("--second"))
        return instance.acquire() ? kChildAcquired : kChildRefused;
    if (!instance.acquire()) return kChildRefused;
    QObject::connect(&instance, &SingleInstance::activationRequested, [] {
        std::fputs("activated\n", stdout);
        std::fflush(stdout);
    });
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    return app.exec();
}

int main(int argc, char** argv) {
    if (argc == 4 && (qstrcmp(argv[1], "--second") == 0 || qstrcmp(argv[1], "--hold") == 0))
        return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    SingleInstanceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "single_instance_test.moc"
