#include "ui/services/single_instance.h"

#include <unistd.h>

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
constexpr int kChildDelivered = 21;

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

    // Only the one line "activate" brings the first copy to the front; any other whole line of
    // at most kMaxRequest bytes is handed on for the program to judge.
    void requests_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("activations");
        QTest::addColumn<QByteArray>("handedOn");
        const QByteArray longest(SingleInstance::kMaxRequest, 'r');
        QTest::newRow("activate") << QByteArray("activate\n") << 1 << QByteArray();
        QTest::newRow("activate with CR LF") << QByteArray("activate\r\n") << 1 << QByteArray();
        QTest::newRow("other word") << QByteArray("quit\n") << 0 << QByteArray("quit");
        QTest::newRow("longest request") << longest + '\n' << 0 << longest;
        QTest::newRow("too long") << longest + "r\n" << 0 << QByteArray();
        QTest::newRow("no line end") << QByteArray("activate") << 0 << QByteArray();
        QTest::newRow("nothing") << QByteArray() << 0 << QByteArray();
        QTest::newRow("flood") << QByteArray(100000, 'x') << 0 << QByteArray();
    }
    void requests() {
        QFETCH(QByteArray, sent);
        QFETCH(int, activations);
        QFETCH(QByteArray, handedOn);
        SingleInstance first(kTitle, nullptr, dir_->path());
        QSignalSpy spy(&first, &SingleInstance::activationRequested);
        QSignalSpy requests(&first, &SingleInstance::requestReceived);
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
        QCOMPARE(requests.count(), handedOn.isEmpty() ? 0 : 1);
        if (!handedOn.isEmpty()) QCOMPARE(requests[0][0].toByteArray(), handedOn);
    }

    // A second copy's own request reaches the first, and the second copy knows it did.
    void aSecondCopysRequestIsDelivered() {
        SingleInstance first(kTitle, nullptr, dir_->path());
        QSignalSpy requests(&first, &SingleInstance::requestReceived);
        QVERIFY(first.acquire());
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--send"), dir_->path(), kTitle, QStringLiteral("do new 2")});
        QVERIFY(child.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 20000);
        QCOMPARE(child.exitCode(), kChildDelivered);
        QCOMPARE(requests.count(), 1);
        QCOMPARE(requests[0][0].toByteArray(), QByteArray("do new 2"));
    }

    // The lock and the socket go only into a folder that is the user's own and closed to others:
    // one another user made first (or opened up) could hold the lock or read the requests.
    void onlyAPrivateFolderIsUsed() {
        const QString open = dir_->path() + QStringLiteral("/open");
        QVERIFY(QDir().mkpath(open));
        QVERIFY(QFile::setPermissions(open, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther));
        SingleInstance guarded(kTitle, nullptr, open);
        QVERIFY(guarded.acquire());     // the program still starts...
        QVERIFY(!guarded.isPrimary());  // ...unguarded, and says why
        QVERIFY(guarded.errorString().contains(QStringLiteral("open to other users")));
        QVERIFY(QDir(open).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }

    // Without a runtime folder the temporary folder gets one of the user's own; a name another
    // user took (here: opened up) is passed over, the same way by every copy.
    void withoutARuntimeFolderTheTemporaryFolderGetsAPrivateOne() {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray tmp = qgetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", dir_->path().toUtf8());
        const QString taken = dir_->path() + QStringLiteral("/tackvelle-%1").arg(::geteuid());
        QVERIFY(QDir().mkpath(taken));
        QVERIFY(QFile::setPermissions(taken, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner | QFileDevice::WriteOther |
                                                 QFileDevice::ExeOther));
        SingleInstance first(kTitle);
        SingleInstance second(kTitle);
        qputenv("XDG_RUNTIME_DIR", runtime);
        if (tmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", tmp);
        QVERIFY(first.acquire());
        QVERIFY(first.isPrimary());
        QCOMPARE(QFileInfo(first.lockFilePath()).absolutePath(), taken + QStringLiteral("-1"));
        QCOMPARE(QFileInfo(taken + QStringLiteral("-1")).permissions() & 0x0077, 0);
        // The second copy meets the first in the same folder (this process does not answer it).
        QCOMPARE(second.lockFilePath(), first.lockFilePath());
        QVERIFY(!second.acquire());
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
    if (args.at(1) == QLatin1String("--send")) {
        if (instance.acquire(args.at(4).toUtf8())) return kChildAcquired;
        return instance.delivered() ? kChildDelivered : kChildRefused;
    }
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
    if ((argc == 4 && (qstrcmp(argv[1], "--second") == 0 || qstrcmp(argv[1], "--hold") == 0)) ||
        (argc == 5 && qstrcmp(argv[1], "--send") == 0))
        return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    SingleInstanceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "single_instance_test.moc"
