#include "ui/services/single_instance.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QtGlobal>

#include "platform/wait.h"

namespace qx::ui {

namespace {

constexpr char kActivate[] = "activate";
// How long a second copy keeps trying to reach the first: the first may hold the lock and not
// be listening yet, when both were started together.
constexpr int kConnectTimeoutMs = 2000;
// A socket path must fit sockaddr_un (108 bytes on Linux, with its terminating NUL).
constexpr qsizetype kMaxSocketPath = 100;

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

QString defaultLockFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath() + u'/' + safeName(userName());
    return folder;
}

}  // namespace

SingleInstance::SingleInstance(const QString& title, QObject* parent, const QString& lockFolder)
    : QObject(parent) {
    const QString folder =
        QDir(lockFolder.isEmpty() ? defaultLockFolder() : lockFolder).absolutePath();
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

bool SingleInstance::acquire() {
    if (primary_) return true;
    error_.clear();
    QDir().mkpath(QFileInfo(lockPath_).absolutePath());
    lock_ = std::make_unique<QLockFile>(lockPath_);
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        const QLockFile::LockError why = lock_->error();
        lock_.reset();
        if (why == QLockFile::LockFailedError) {
            askFirstToActivate();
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

// Reads up to the line's end; anything but "activate" is ignored, so a stray client can do no
// more than close its connection.
void SingleInstance::readRequest(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > 64) socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(64).trimmed();
    socket->disconnectFromServer();
    if (line == kActivate) emit activationRequested();
}

void SingleInstance::askFirstToActivate() {
    const QDeadlineTimer deadline(kConnectTimeoutMs);
    QLocalSocket socket;
    while (true) {
        socket.connectToServer(serverName_);
        if (socket.waitForConnected(qMax(1, static_cast<int>(deadline.remainingTime())))) break;
        if (deadline.hasExpired()) return;
        platform::waitMs(50);
    }
    socket.write(QByteArray(kActivate) + '\n');
    socket.waitForBytesWritten(kConnectTimeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(500);
}

}  // namespace qx::ui
