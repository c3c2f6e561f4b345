#include "ui/services/single_instance.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStringList>
#include <QtGlobal>
#include <string>

#include "platform/local_peer.h"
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
constexpr qsizetype kMaxSocketPath = 107;
// An abstract socket name is this and 128 random bits in hex.
constexpr char kAbstractPrefix[] = "tackvelle-";
constexpr qsizetype kAbstractRandomDigits = 32;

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

// The folders the lock may live in, best first (see the header).
QStringList candidateFolders(const QString& given) {
    if (!given.isEmpty()) return {QDir(given).absolutePath()};
    QStringList folders;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime)) folders << runtime;
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!QDir::isAbsolutePath(cache)) cache = QDir::homePath() + QStringLiteral("/.cache");
    folders << cache + QStringLiteral("/tackvelle/run");
    return folders;
}

// The real path of the private folder `folder` names, made when missing; empty, with the reason
// in `why`, when it cannot be had.
QString privateFolder(const QString& folder, QString& why) {
    std::string real;
    std::string reason;
    if (platform::MakePrivateFolder(QFile::encodeName(QDir::cleanPath(folder)).toStdString(),
                                    reason, &real))
        return QFile::decodeName(QByteArray::fromStdString(real));
    why = QFile::decodeName(QByteArray::fromStdString(reason));
    return {};
}

bool isAbstractName(const QByteArray& name) {
    if (!name.startsWith(kAbstractPrefix) ||
        name.size() != qsizetype(sizeof kAbstractPrefix) - 1 + kAbstractRandomDigits)
        return false;
    for (const char c : name.mid(sizeof kAbstractPrefix - 1))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The first copy's server. A connection of another user is closed before Qt makes a socket of
// it: nothing it sent is read.
class OwnUserServer : public QLocalServer {
  public:
    using QLocalServer::QLocalServer;

  protected:
    void incomingConnection(quintptr descriptor) override {
        const int fd = static_cast<int>(descriptor);
        std::string why;
        if (platform::PeerOf(fd, why) != platform::Peer::OwnUser) {
            platform::CloseSocket(fd);
            return;
        }
        QLocalServer::incomingConnection(descriptor);
    }
};

}  // namespace

SingleInstance::SingleInstance(const QString& title, QObject* parent, const QString& lockFolder)
    : QObject(parent) {
    const QString base = safeName(title + u'-' + userName());
    const QString socketFile = u'/' + base + QStringLiteral(".socket");
    // The first private folder whose socket path fits, else the first private folder with an
    // abstract socket name.
    QString folder;
    QStringList reasons;
    for (const QString& candidate : candidateFolders(lockFolder)) {
        QString why;
        const QString real = privateFolder(candidate, why);
        if (real.isEmpty()) {
            reasons << why;
        } else if (QFile::encodeName(real + socketFile).size() <= kMaxSocketPath) {
            folder = real;
            abstract_ = false;
            break;
        } else if (folder.isEmpty()) {
            folder = real;
            abstract_ = true;
        }
    }
    if (folder.isEmpty()) {
        error_ = tr("No private folder for the lock: %1.").arg(reasons.join(QStringLiteral("; ")));
        return;
    }
    lockPath_ = folder + u'/' + base + QStringLiteral(".lock");
    if (abstract_)
        addressPath_ = folder + u'/' + base + QStringLiteral(".address");
    else
        serverName_ = folder + socketFile;
}

SingleInstance::~SingleInstance() {
    release();
}

QString SingleInstance::serverName() const {
    return abstract_ && !serverName_.isEmpty() ? u'@' + serverName_ : serverName_;
}

SingleInstance::Result SingleInstance::acquire(const QByteArray& request) {
    if (primary_) return Result::First;
    // Without a private folder there is no guard: the caller decides whether to start.
    if (lockPath_.isEmpty()) return Result::Unguarded;
    error_.clear();
    lock_ = std::make_unique<platform::LockFile>(QFile::encodeName(lockPath_).toStdString());
    std::string why;
    switch (lock_->tryLock(why)) {
        case platform::LockFile::Result::Locked:
            break;
        case platform::LockFile::Result::HeldElsewhere:
            lock_.reset();
            return sendToFirst(request);
        case platform::LockFile::Result::Failed:
            lock_.reset();
            error_ = tr("The lock file %1 could not be made: %2.")
                         .arg(QDir::toNativeSeparators(lockPath_), QString::fromLocal8Bit(why));
            return Result::Unguarded;
    }
    primary_ = true;
    listen();
    return Result::First;
}

bool SingleInstance::listen() {
    server_ = new OwnUserServer(this);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    QString failure;
    if (!abstract_) {
        // Holding the lock, we know a socket of that name can only be a crashed copy's.
        QLocalServer::removeServer(serverName_);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        if (server_->listen(serverName_)) return true;
        failure = server_->errorString();
    } else {
        // A crashed copy's name goes first: somebody else may have taken it since.
        QFile::remove(addressPath_);
        quint32 random[kAbstractRandomDigits / 8];
        QRandomGenerator::system()->fillRange(random);
        QByteArray name = kAbstractPrefix;
        for (const quint32 bits : random)
            name += QByteArray::number(bits, 16).rightJustified(8, '0');
        server_->setSocketOptions(QLocalServer::AbstractNamespaceOption);
        if (server_->listen(QString::fromLatin1(name))) {
            serverName_ = QString::fromLatin1(name);
            QSaveFile address(addressPath_);
            if (address.open(QIODevice::WriteOnly) && address.write(name + '\n') > 0 &&
                address.commit())
                return true;
            failure = address.errorString();
        } else {
            failure = server_->errorString();
        }
    }
    error_ = tr("Other copies cannot reach this one: %1").arg(failure);
    return false;
}

void SingleInstance::release() {
    if (server_) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
    if (primary_ && abstract_) {
        QFile::remove(addressPath_);
        serverName_.clear();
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

// The abstract name the first copy wrote beside the lock; empty while there is none (the first
// copy has the lock but is not listening yet).
QString SingleInstance::readAddress() const {
    QFile file(addressPath_);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray name = file.read(128).trimmed();
    return isAbstractName(name) ? QString::fromLatin1(name) : QString();
}

SingleInstance::Result SingleInstance::sendToFirst(const QByteArray& request) {
    const QDeadlineTimer deadline(kConnectTimeoutMs);
    QLocalSocket socket;
    if (abstract_) socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    // Who listened instead of this user, when somebody did.
    QString stranger;
    while (true) {
        if (abstract_) serverName_ = readAddress();
        if (!serverName_.isEmpty()) {
            socket.connectToServer(serverName_);
            if (socket.waitForConnected(qMax(1, static_cast<int>(deadline.remainingTime())))) {
                std::string why;
                if (platform::PeerOf(static_cast<int>(socket.socketDescriptor()), why) ==
                    platform::Peer::OwnUser)
                    break;
                stranger = QString::fromStdString(why);
                socket.abort();
            }
        }
        if (deadline.hasExpired()) {
            if (stranger.isEmpty()) return Result::NotAnswered;
            error_ = tr("%1 is not this user's (%2): the request was not sent.")
                         .arg(QDir::toNativeSeparators(serverName()), stranger);
            return Result::Refused;
        }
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
    return answered ? Result::Delivered : Result::NotAnswered;
}

}  // namespace qx::ui
