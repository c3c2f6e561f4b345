// One running copy per user and title. The first copy holds a lock file and listens on a local
// socket, both named from the title and the user; a second copy finds the lock held, hands the
// first its request through the socket, and ends without touching any file. The program puts its
// data folder's key into the title, so that each data folder has a copy of its own.
//
// Where they live. Lock and socket go into a folder only the user can reach (MakePrivateFolder:
// the user's own, mode 0700, and nobody else able to change a folder above it), the same for
// every copy started in the same environment, so that the copies meet:
//   1. the runtime folder ($XDG_RUNTIME_DIR) when it is such a folder and the socket's path fits
//      a socket address (107 bytes);
//   2. else "tackvelle/run" in the user's cache folder ($XDG_CACHE_HOME, ~/.cache), made so, when
//      the path fits;
//   3. else the first of the two that is private holds the lock file, and the socket takes an
//      abstract name (Linux: no file at all) drawn at random by the first copy, which writes it
//      into a file beside the lock for the second to read. Nobody else can read that file, or
//      guess the name to take it first; somebody may see it (/proc/net/unix) and connect, which
//      the check below turns away.
// Never a name in the shared temporary folder: whoever made it first would take the requests.
// When no private folder can be had the guard is off and errorString() says why: the program
// may start, but a request cannot be handed on.
//
// Who is at the other end. Both ends ask the kernel (SO_PEERCRED): the first copy closes a
// connection of another user unread, and a second copy sends nothing to a listener of another
// user.
//
// The lock is a byte-range lock on the file (platform::LockFile), which ends with the process
// that holds it: a copy that crashed leaves its lock file behind, and the next copy simply takes
// it over. The crashed copy's socket file is removed, its socket name replaced, before listening
// anew.
//
// The socket carries one line from a second copy to the first: "activate" (come to the front), or
// a request the program defines, handed on as it came (at most kMaxRequest bytes). The first
// answers "ok" and acts on the line only when the answer reached the second copy, which has
// otherwise told its user that the request failed.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace qx::platform {
class LockFile;
}

namespace qx::ui {

class SingleInstance : public QObject {
    Q_OBJECT

  public:
    // `lockFolder` empty means the folders above; tests give their own (which is used when it is
    // private, with an abstract socket name when the path is too long).
    explicit SingleInstance(const QString& title, QObject* parent = nullptr,
                            const QString& lockFolder = {});
    ~SingleInstance() override;

    static constexpr int kMaxRequest = 4096;

    enum class Result {
        First,        // this copy holds the lock and listens (errorString() says if it cannot)
        Unguarded,    // no lock could be had, and no copy holds it: errorString() says why
        Delivered,    // another copy holds the lock and took the request
        NotAnswered,  // another copy holds the lock and did not take the request in time
        Refused,      // another copy holds the lock, but what listens is another user's: nothing
                      // was sent, errorString() says so
    };
    Result acquire(const QByteArray& request = QByteArrayLiteral("activate"));
    // Gives the lock and the socket up; the destructor does it too.
    void release();

    // Whether this copy holds the lock.
    bool isPrimary() const { return primary_; }
    QString lockFilePath() const { return lockPath_; }
    // The socket's path, or "@" and its abstract name (empty while not known).
    QString serverName() const;
    // Why the guard could not be set up or the request not be sent; empty when all went well.
    QString errorString() const { return error_; }

  signals:
    // A second copy asked this one to come to the front.
    void activationRequested();
    // A second copy sent another request: its line, without the line break.
    void requestReceived(const QByteArray& request);

  private:
    bool listen();
    void acceptConnections();
    void readRequest(QLocalSocket* socket);
    Result sendToFirst(const QByteArray& request);
    QString readAddress() const;

    QString lockPath_;
    // The socket's path, or its abstract name (then written to and read from addressPath_).
    QString serverName_;
    QString addressPath_;
    bool abstract_ = false;
    QString error_;
    bool primary_ = false;
    std::unique_ptr<platform::LockFile> lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace qx::ui
