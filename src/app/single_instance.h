#pragma once
// One running copy per data folder. The lock file and the local socket of a data folder lie in
// a folder of the user's own (the session's runtime folder, else the per-user cache folder), so
// no other account can take them first. A second start finds the lock held, asks the running
// copy through the socket to show its window, and ends; a lock left behind by a crashed copy
// (its process is gone) is taken over.

#include <QLockFile>
#include <QObject>
#include <QPair>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

class SingleInstance {
public:
    enum class Result {
        Acquired,      // this process is the one copy
        HeldByOther,   // another live copy runs on the same data folder
        Unavailable,   // the lock cannot be made (see Error())
    };

    // $XDG_RUNTIME_DIR when it is this user's own writable folder, else <cache>/pvmon
    // ($XDG_CACHE_HOME or ~/.cache); with a trailing "/".
    static QString LockFolder();
    // pvmon-<first 12 hex of the SHA-1 of the canonical data folder>: two data folders run
    // side by side, the same folder named two ways is one copy.
    static QString KeyOf(const QString &dataDir);
    static QString LockFilePath(const QString &dataDir);  // <folder><key>.lock
    static QString SocketPath(const QString &dataDir);    // <folder><key>.socket

    explicit SingleInstance(const QString &dataDir);
    // On Acquired the lock is kept until this object is destroyed or the process ends.
    Result TryAcquire();
    bool IsHeld() const;
    QString LockFile() const { return m_path; }
    // Why the lock could not be made, after Unavailable, in a language 1..3.
    QString Error(int language) const;

private:
    QString m_path;
    QPair<int, QString> m_error;  // language text, path
    std::unique_ptr<QLockFile> m_lock;
};

// The running copy's side of the socket: a "show" request brings its window to the front and
// is answered with the window's state once it is active (or after a short wait).
class InstanceServer : public QObject {
    Q_OBJECT
public:
    explicit InstanceServer(QObject *parent = nullptr);
    ~InstanceServer() override;
    // Listens on path (a stale socket left by a crash is removed first: the caller holds the
    // lock). False, with the reason in *why, when it cannot.
    bool listen(const QString &path, QString *why = nullptr);
    // The window that a request shows; until it is set a request is answered "starting".
    void setWindow(QWidget *window);
    // How long a reply waits for the window to become active.
    void setActivationWaitMs(int ms) { m_waitMs = ms; }

    // Restores a minimised window, shows, raises and activates it.
    static void bringToFront(QWidget *window);
    // "state=normal|minimized|hidden active=0|1" of a window.
    static QByteArray stateOf(const QWidget *window);

private:
    void serve(QLocalSocket *socket);
    void answer(QLocalSocket *socket, const QByteArray &line);

    std::unique_ptr<QLocalServer> m_server;
    QWidget *m_window = nullptr;
    int m_waitMs = 2000;
};

// The second start's side: asks the copy listening on path to show itself. The reply line
// (without its end), or empty when no copy answered within timeoutMs.
QByteArray AskRunningCopyToShow(const QString &path, int timeoutMs);
