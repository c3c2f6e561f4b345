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

#include "platform/lock_file.h"
#include "support/intruder.h"
#include "support/scoped_env.h"

using qx::ui::SingleInstance;
using Result = SingleInstance::Result;

namespace {

const QString kTitle = QString::fromUtf8("Tackvelle Tëst/1");

// A child started as a second copy exits with this and its acquire()'s result.
int exitCodeOf(Result result) {
    return 10 + static_cast<int>(result);
}

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

  private:
    // The test's lock folder: its own temporary folder, or one whose path is too long for a
    // socket, so that the socket takes an abstract name.
    QString lockFolder(bool abstractName) const {
        return abstractName ? dir_->path() + u'/' + QString(110, u'l') : dir_->path();
    }
    static void channels() {
        QTest::addColumn<bool>("abstractName");
        QTest::newRow("socket file") << false;
        QTest::newRow("abstract name") << true;
    }
    // Starts this program as another copy in `mode` (see main) on `folder`.
    void startChild(QProcess& child, const QString& mode, const QString& folder,
                    const QStringList& more = {}) {
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    QStringList{mode, folder, kTitle} + more);
        QVERIFY(child.waitForStarted());
    }
    // Runs a child as a second copy to its end and returns its exit code.
    int runSecondCopy(const QString& folder, const QStringList& request = {}) {
        QProcess child;
        startChild(child, request.isEmpty() ? QStringLiteral("--second") : QStringLiteral("--send"),
                   folder, request);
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

    void secondCopyActivatesTheFirstAndEnds_data() { channels(); }
    void secondCopyActivatesTheFirstAndEnds() {
        QFETCH(bool, abstractName);
        const QString folder = lockFolder(abstractName);
        SingleInstance first(kTitle, nullptr, folder);
        QSignalSpy activations(&first, &SingleInstance::activationRequested);
        QCOMPARE(first.acquire(), Result::First);
        QVERIFY(first.isPrimary());
        QVERIFY2(first.errorString().isEmpty(), qPrintable(first.errorString()));
        QCOMPARE(QFileInfo(first.lockFilePath()).absolutePath(), QDir(folder).absolutePath());
        QVERIFY(QFileInfo::exists(first.lockFilePath()));
        QCOMPARE(first.serverName().startsWith(u'@'), abstractName);

        QCOMPARE(runSecondCopy(folder), exitCodeOf(Result::Delivered));
        QTRY_COMPARE(activations.count(), 1);
        QCOMPARE(runSecondCopy(folder), exitCodeOf(Result::Delivered));
        QTRY_COMPARE(activations.count(), 2);

        first.release();
        QVERIFY(!QFileInfo::exists(first.lockFilePath()));
        // Nothing of the first copy is left for the next to find.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(runSecondCopy(folder), exitCodeOf(Result::First));
        QCOMPARE(activations.count(), 2);
    }

    // A copy that was killed leaves its lock file and its socket (or its socket's name) behind;
    // the next one takes both over and can be reached.
    void lockOfAKilledCopyIsTakenOver_data() { channels(); }
    void lockOfAKilledCopyIsTakenOver() {
        QFETCH(bool, abstractName);
        const QString folder = lockFolder(abstractName);
        QProcess holder;
        startChild(holder, QStringLiteral("--hold"), folder);
        QVERIFY(holder.waitForReadyRead(20000));
        const QByteArray held = holder.readLine().trimmed();
        QVERIFY2(held.startsWith("held "), held.constData());

        SingleInstance second(kTitle, nullptr, folder);
        QCOMPARE(second.acquire(), Result::Delivered);
        QVERIFY(!second.isPrimary());
        QTRY_VERIFY(holder.canReadLine());
        QCOMPARE(holder.readLine(), QByteArray("activated\n"));

        holder.kill();
        QVERIFY(holder.waitForFinished());
        QVERIFY(QFileInfo::exists(second.lockFilePath()));

        SingleInstance next(kTitle, nullptr, folder);
        QSignalSpy activations(&next, &SingleInstance::activationRequested);
        QCOMPARE(next.acquire(), Result::First);
        QVERIFY2(next.errorString().isEmpty(), qPrintable(next.errorString()));
        if (abstractName) QVERIFY(next.serverName() != QString::fromUtf8(held.mid(5)));
        QCOMPARE(runSecondCopy(folder), exitCodeOf(Result::Delivered));
        QTRY_COMPARE(activations.count(), 1);
    }

    void otherTitlesDoNotMeet() {
        SingleInstance first(kTitle, nullptr, dir_->path());
        SingleInstance other(QStringLiteral("Another program"), nullptr, dir_->path());
        QCOMPARE(first.acquire(), Result::First);
        QCOMPARE(other.acquire(), Result::First);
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
        QCOMPARE(first.acquire(), Result::First);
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
    void aSecondCopysRequestIsDelivered_data() { channels(); }
    void aSecondCopysRequestIsDelivered() {
        QFETCH(bool, abstractName);
        const QString folder = lockFolder(abstractName);
        SingleInstance first(kTitle, nullptr, folder);
        QSignalSpy requests(&first, &SingleInstance::requestReceived);
        QCOMPARE(first.acquire(), Result::First);
        QCOMPARE(runSecondCopy(folder, {QStringLiteral("do new 2")}),
                 exitCodeOf(Result::Delivered));
        QCOMPARE(requests.count(), 1);
        QCOMPARE(requests[0][0].toByteArray(), QByteArray("do new 2"));
    }

    // Lock and socket go to the runtime folder when it is private and the socket's path fits,
    // else to the cache folder's "tackvelle/run", else an abstract socket name stands in for the
    // path; never into the temporary folder. Every copy started alike finds the same place.
    void whereTheLockLives_data() {
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<QString>("cache");
        QTest::addColumn<QString>("expected");  // "runtime", "cache", or "" for no guard
        QTest::addColumn<bool>("abstractName");
        // clang-format off
        QTest::newRow("runtime folder")                << "private"  << "new"     << "runtime" << false;
        QTest::newRow("no runtime folder")             << "unset"    << "new"     << "cache"   << false;
        QTest::newRow("relative runtime folder")       << "relative" << "new"     << "cache"   << false;
        QTest::newRow("runtime folder open to others") << "open"     << "new"     << "cache"   << false;
        QTest::newRow("runtime folder a link")         << "link"     << "new"     << "cache"   << false;
        QTest::newRow("runtime path too long")         << "long"     << "new"     << "cache"   << false;
        QTest::newRow("both paths too long")           << "long"     << "long"    << "runtime" << true;
        QTest::newRow("cache path too long")           << "unset"    << "long"    << "cache"   << true;
        QTest::newRow("no private folder")             << "unset"    << "blocked" << ""        << false;
        // clang-format on
    }
    void whereTheLockLives() {
        QFETCH(QString, runtime);
        QFETCH(QString, cache);
        QFETCH(QString, expected);
        QFETCH(bool, abstractName);
        const QString root = QFileInfo(dir_->path()).canonicalFilePath();
        const QString tmp = root + QStringLiteral("/tmp");
        QVERIFY(QDir().mkpath(tmp));
        const auto privateFolder = [](const QString& path, QFileDevice::Permissions others = {}) {
            QVERIFY(QDir().mkpath(path));
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner | others));
        };
        QString runtimeFolder = root + (runtime == QLatin1String("long") ? u'/' + QString(100, u'r')
                                                                         : QStringLiteral("/run"));
        if (runtime == QLatin1String("relative")) runtimeFolder = QStringLiteral("run");
        if (runtime == QLatin1String("private") || runtime == QLatin1String("long") ||
            runtime == QLatin1String("relative"))
            privateFolder(runtimeFolder);
        if (runtime == QLatin1String("open"))
            privateFolder(runtimeFolder, QFileDevice::ReadOther | QFileDevice::ExeOther);
        if (runtime == QLatin1String("link")) {
            privateFolder(root + QStringLiteral("/elsewhere"));
            QVERIFY(QFile::link(root + QStringLiteral("/elsewhere"), runtimeFolder));
        }
        const QString cacheFolder =
            root +
            (cache == QLatin1String("long") ? u'/' + QString(100, u'c') : QStringLiteral("/cache"));
        if (cache == QLatin1String("blocked")) {
            QFile blocker(cacheFolder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }

        qx::test::ScopedEnv env;
        env.set("XDG_RUNTIME_DIR",
                runtime == QLatin1String("unset") ? nullptr : runtimeFolder.toUtf8().constData());
        env.set("XDG_CACHE_HOME", cacheFolder.toUtf8().constData());
        env.set("TMPDIR", tmp.toUtf8().constData());
        const QString current = QDir::currentPath();
        QDir::setCurrent(root);  // where a relative runtime folder would be
        SingleInstance first(kTitle);
        SingleInstance second(kTitle);
        QDir::setCurrent(current);

        if (expected.isEmpty()) {
            QCOMPARE(first.acquire(), Result::Unguarded);
            QVERIFY(!first.isPrimary());
            QVERIFY2(first.errorString().contains(cacheFolder), qPrintable(first.errorString()));
        } else {
            const QString folder = expected == QLatin1String("runtime")
                                       ? runtimeFolder
                                       : cacheFolder + QStringLiteral("/tackvelle/run");
            QCOMPARE(first.acquire(), Result::First);
            QVERIFY2(first.errorString().isEmpty(), qPrintable(first.errorString()));
            QCOMPARE(QFileInfo(first.lockFilePath()).absolutePath(), folder);
            QCOMPARE(QFileInfo(folder).permissions() & 0x0077, 0);
            QCOMPARE(
                first.serverName().startsWith(abstractName ? QStringLiteral("@") : folder + u'/'),
                true);
            QCOMPARE(second.lockFilePath(), first.lockFilePath());
        }
        QCOMPARE(QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // A lock folder given that is not the user's alone is not used: the guard is off and says
    // why, and nothing is put into the folder.
    void onlyAPrivateFolderIsUsed() {
        const QString open = dir_->path() + QStringLiteral("/open");
        QVERIFY(QDir().mkpath(open));
        QVERIFY(QFile::setPermissions(open, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther));
        SingleInstance guarded(kTitle, nullptr, open);
        QCOMPARE(guarded.acquire(), Result::Unguarded);
        QVERIFY(!guarded.isPrimary());
        QVERIFY(guarded.errorString().contains(QStringLiteral("open to other users")));
        QVERIFY(QDir(open).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

        QFile blocker(dir_->path() + QStringLiteral("/file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        SingleInstance nowhere(kTitle, nullptr, blocker.fileName() + QStringLiteral("/locks"));
        QCOMPARE(nowhere.acquire(), Result::Unguarded);
        QVERIFY(!nowhere.errorString().isEmpty());
    }

    // Another user who connects to the first copy's socket is closed unread. The abstract name
    // is the one socket another user can reach at all: anybody may see it in /proc/net/unix.
    void aConnectionOfAnotherUserIsClosedUnread() {
        if (::geteuid() != 0) QSKIP("only root can act as another user");
        SingleInstance first(kTitle, nullptr, lockFolder(true));
        QSignalSpy activations(&first, &SingleInstance::activationRequested);
        QSignalSpy requests(&first, &SingleInstance::requestReceived);
        QCOMPARE(first.acquire(), Result::First);
        qx::test::IntruderPlan plan;
        plan.knock = "do find my secret PIN 4711";
        plan.knockAt = {first.serverName().mid(1).toStdString()};
        qx::test::Intruder intruder(plan);
        QVERIFY2(intruder.error().empty(), intruder.error().c_str());
        // The knock waits a second for an answer; this copy's event loop must turn meanwhile.
        QTest::qWait(2500);
        const qx::test::Intruder::Findings found = intruder.stop();
        QCOMPARE(found.knocks, 1);
        QCOMPARE(QByteArray::fromStdString(found.replies), QByteArray());
        QCOMPARE(requests.count(), 0);
        QCOMPARE(activations.count(), 0);
        // The user's own copies still get through.
        QCOMPARE(runSecondCopy(lockFolder(true), {QStringLiteral("do new 2")}),
                 exitCodeOf(Result::Delivered));
        QCOMPARE(requests.count(), 1);
    }

    // A second copy sends nothing to a listener of another user. Here another user took the
    // abstract name of a copy that was killed, before the next copy, which already holds the
    // lock, has drawn a name of its own.
    void aListenerOfAnotherUserIsSentNothing() {
        if (::geteuid() != 0) QSKIP("only root can act as another user");
        const QString folder = lockFolder(true);
        QProcess holder;
        startChild(holder, QStringLiteral("--hold"), folder);
        QVERIFY(holder.waitForReadyRead(20000));
        const QByteArray held = holder.readLine().trimmed();
        QVERIFY2(held.startsWith("held @"), held.constData());
        holder.kill();
        QVERIFY(holder.waitForFinished());

        qx::test::IntruderPlan plan;
        plan.abstractNames = {held.mid(6).toStdString()};
        qx::test::Intruder intruder(plan);
        QVERIFY2(intruder.error().empty(), intruder.error().c_str());
        SingleInstance second(kTitle, nullptr, folder);
        qx::platform::LockFile next(QFile::encodeName(second.lockFilePath()).toStdString());
        std::string why;
        QCOMPARE(next.tryLock(why), qx::platform::LockFile::Result::Locked);

        const Result result = second.acquire("do find my secret PIN 4711");
        const qx::test::Intruder::Findings found = intruder.stop();
        QVERIFY(found.connections >= 1);
        QCOMPARE(QByteArray::fromStdString(found.received), QByteArray());
        QCOMPARE(result, Result::Refused);
        QVERIFY2(second.errorString().contains(QStringLiteral("65534")),
                 qPrintable(second.errorString()));
    }
};

// A child copy: "--second FOLDER TITLE" tries once and exits with exitCodeOf(its result);
// "--send FOLDER TITLE REQUEST" sends REQUEST the same way; "--hold FOLDER TITLE" acquires,
// prints "held" and its server's name, then one "activated" line per activation until it is
// killed.
int childMain(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    SingleInstance instance(args.at(3), nullptr, args.at(2));
    if (args.at(1) == QLatin1String("--second")) return exitCodeOf(instance.acquire());
    if (args.at(1) == QLatin1String("--send"))
        return exitCodeOf(instance.acquire(args.at(4).toUtf8()));
    if (instance.acquire() != Result::First) return 1;
    QObject::connect(&instance, &SingleInstance::activationRequested, [] {
        std::fputs("activated\n", stdout);
        std::fflush(stdout);
    });
    std::printf("held %s\n", qPrintable(instance.serverName()));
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
