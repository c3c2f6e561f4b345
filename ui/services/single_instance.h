// One running copy per user and title. The first copy holds a lock file and listens on a local
// socket, both named from the title and the user; a second copy finds the lock held, tells the
// first through the socket to come to the front, and ends without touching any file. The program
// puts its data folder's key into the title, so that each data folder has a copy of its own.
//
// The lock file lives in the user's runtime folder (XDG_RUNTIME_DIR), or, when there is none, in
// a folder "tackvelle-<uid>" of the temporary folder that the program makes with mode 0700. Either
// is used only when it is the user's own and closed to everybody else (MakePrivateFolder): another
// user who made that folder first could otherwise hold the lock or read the requests. When it is
// not, the next name is tried ("tackvelle-<uid>-1" ... "-9"), the same in every copy, so that the
// copies still meet; when none will do, the guard is off and errorString() says why. The lock is
// a byte-range lock on the file (platform::LockFile), which ends with the process that holds it:
// a copy that crashed leaves its lock file behind, and the next copy simply takes it over. The
// crashed copy's socket file is removed before listening anew.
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
    // `lockFolder` empty means the user's runtime folder; tests give their own.
    explicit SingleInstance(const QString& title, QObject* parent = nullptr,
                            const QString& lockFolder = {});
    ~SingleInstance() override;

    static constexpr int kMaxRequest = 4096;

    // True when this is the first copy: the lock is ours and the socket listens. False when
    // another live copy holds the lock; it has then been sent `request` (delivered() tells
    // whether it got there). When the lock file cannot be made at all (a read-only folder, no
    // private folder), the answer is true, so that the program still starts, and errorString()
    // says why the guard is off.
    bool acquire(const QByteArray& request = QByteArrayLiteral("activate"));
    // The request of the last acquire() that found another copy reached it.
    bool delivered() const { return delivered_; }
    // Gives the lock and the socket up; the destructor does it too.
    void release();

    // Whether this copy holds the lock (false while the guard is off, see acquire).
    bool isPrimary() const { return primary_; }
    QString lockFilePath() const { return lockPath_; }
    QString serverName() const { return serverName_; }
    // Why the guard could not be set up; empty when it was.
    QString errorString() const { return error_; }

  signals:
    // A second copy asked this one to come to the front.
    void activationRequested();
    // A second copy sent another request: its line, without the line break.
    void requestReceived(const QByteArray& request);

  private:
    void acceptConnections();
    void readRequest(QLocalSocket* socket);
    bool sendToFirst(const QByteArray& request);

    QString lockPath_;
    QString serverName_;
    QString error_;
    bool primary_ = false;
    bool delivered_ = false;
    std::unique_ptr<platform::LockFile> lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace qx::ui
