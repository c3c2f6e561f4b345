#include "ui/services/single_instance.h"

#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtGlobal>

#include "platform/lock_file.h"
#include "platform/private_folder.h"
#include "platform/wait.h"

namespace qx::ui {

namespace {

constexpr char kActivate[] = "activate";
// How long a second copy keeps trying to reach the first: the first may hold the lock and not
// be listening yet, when both were started together.
constexpr int kConnectTimeoutMs = 2000;
// A socket path must fit sockaddr_un (108 bytes on Linux, with its terminating NUL).
constexpr qsizetype kMaxSocketPath = 100;
// How many names of the temporary folder are tried for a private folder.
constexpr int kFolderTries = 10;

QString userName() {
    for (const char* variable : {"USER", "LOGNAME", "USERNAME"}) {
        const QString name = qEnvironmentVariable(variable);
        if (!name.isEmpty()) return name;
    }
    return QDir::home().dirName();
}

// The title and user as a file name: letters, digits, '-' and '_' kept, everything else '_'.
QString safeName(const QString& text) {
    QString name;
    for (const QChar c : text)
        name += (c.isLetterOrNumber() && c.unicode() < 0x80) || c == u'-' || c == u'_' ? c : u'_';
    return name;
}

// The folder for the lock and the socket, or an empty string (and why) when no private folder
// can be had.
QString lockFolderFor(const QString& given, QString& why) {
    std::string reason;
    const auto trusted = [&reason](const QString& folder) {
        return platform::MakePrivateFolder(QDir(folder).absolutePath().toStdString(), reason);
    };
    if (!given.isEmpty()) {
        if (trusted(given)) return QDir(given).absolutePath();
        why = QString::fromStdString(reason);
        return {};
    }
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && trusted(runtime)) return runtime;
    const QString base = QDir::tempPath() + QStringLiteral("/tackvelle-%1").arg(::geteuid());
    for (int n = 0; n < kFolderTries; ++n) {
        const QString folder = n == 0 ? base : base + QStringLiteral("-%1").arg(n);
        if (trusted(folder)) return folder;
    }
    why = QString::fromStdString(reason);
    return {};
}

}  // namespace

SingleInstance::SingleInstance(const QString& title, QObject* parent, const QString& lockFolder)
    : QObject(parent) {
    QString why;
    const QString folder = lockFolderFor(lockFolder, why);
    if (folder.isEmpty()) {
        error_ = tr("No private folder for the lock: %1.").arg(why);
        return;
    }
    const QString base = safeName(title + u'-' + userName());
    lockPath_ = folder + u'/' + base + QStringLiteral(".lock");
    // The socket sits beside the lock file, in a folder only the user can reach, unless the
    // path is too long for a socket; then it takes a name in the temporary folder that still
    // tells the folders apart.
    serverName_ = folder + u'/' + base + QStringLiteral(".socket");
    if (serverName_.toLocal8Bit().size() > kMaxSocketPath) {
        const QByteArray hash =
            QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
        serverName_ = base.left(40) + u'-' + QString::fromLatin1(hash);
    }
}

SingleInstance::~SingleInstance() {
    release();
}

bool SingleInstance::acquire(const QByteArray& request) {
    if (primary_) return true;
    delivered_ = false;
    // Without a private folder there is no guard: the program starts, and says why.
    if (lockPath_.isEmpty()) return true;
    error_.clear();
    lock_ = std::make_unique<platform::LockFile>(QFile::encodeName(lockPath_).toStdString());
    std::string why;
    const platform::LockFile::Result result = lock_->tryLock(why);
    if (result != platform::LockFile::Result::Locked) {
        lock_.reset();
        if (result == platform::LockFile::Result::HeldElsewhere) {
            delivered_ = sendToFirst(request);
            return false;
        }
        error_ = tr("The lock file %1 could not be made.").arg(QDir::toNativeSeparators(lockPath_));
        return true;
    }
    primary_ = true;
    // Holding the lock, we know a socket of that name can only be a crashed copy's.
    QLocalServer::removeServer(serverName_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    if (!server_->listen(serverName_))
        error_ = tr("Other copies cannot reach this one: %1").arg(server_->errorString());
    return true;
}

void SingleInstance::release() {
    if (server_) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
    lock_.reset();  // unlocks and removes the file
    primary_ = false;
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The request may have arrived with the connection.
        if (socket->bytesAvailable() > 0) readRequest(socket);
    }
}

// Reads up to the line's end; a line longer than a request may be ends the connection unread.
// What the line asks for is the program's to judge.
void SingleInstance::readRequest(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxRequest) socket->abort();
        return;
    }
    // Room for the longest request and its line break ("\r\n" at most).
    const QByteArray line = socket->readLine(kMaxRequest + 3).trimmed();
    if (line.size() > kMaxRequest) {
        socket->abort();
        return;
    }
    socket->write("ok\n");
    // A second copy that gave up waiting (this one was stopped, or too busy to answer) has told
    // its user that the command failed: it is not carried out behind the user's back.
    const bool answered = socket->flush() && socket->state() == QLocalSocket::ConnectedState;
    socket->disconnectFromServer();
    if (!answered) return;
    if (line == kActivate)
        emit activationRequested();
    else if (!line.isEmpty())
        emit requestReceived(line);
}

bool SingleInstance::sendToFirst(const QByteArray& request) {
    const QDeadlineTimer deadline(kConnectTimeoutMs);
    QLocalSocket socket;
    while (true) {
        socket.connectToServer(serverName_);
        if (socket.waitForConnected(qMax(1, static_cast<int>(deadline.remainingTime())))) break;
        if (deadline.hasExpired()) return false;
        platform::waitMs(50);
    }
    socket.write(request.left(kMaxRequest) + '\n');
    socket.waitForBytesWritten(kConnectTimeoutMs);
    // The first copy answers once it has the whole line.
    bool answered = false;
    while (!answered && socket.waitForReadyRead(kConnectTimeoutMs))
        answered = socket.canReadLine() && socket.readLine(16).trimmed() == "ok";
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(500);
    return answered;
}

}  // namespace qx::ui
