/*
 * Keeps one running copy per data folder and lets a second start hand its request to that copy.
 * SingleInstance turns a data folder into a lock file under a per-user folder, then TryAcquire
 * makes that folder if needed, checks it and takes the lock. InstanceServer listens on the
 * matching socket path. For each "show" line it brings the registered window to the front and
 * replies once with the window's state. AskRunningCopyToShow is the other end: it keeps retrying
 * the connection until its deadline, sends the same line and returns the reply.
 */
#include "app/single_instance.h"

#include "common/user_folders.h"

#include "i18n/lang_table.h"
#include "i18n/text_ids.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <memory>

Q_LOGGING_CATEGORY(lcPvmonInstance, "pvmon.instance")

namespace {

// Requests are compared byte for byte with this line, newline included, on both sides of the
// socket.
const QByteArray ShowRequest = QByteArrayLiteral("show\n");

QString withSlash(const QString &dir)
{
    return dir.endsWith(u'/') ? dir : dir + u'/';
}

}  // namespace

QString SingleInstance::LockFolder()
{
    // A non-empty runtime folder wins; the cache fallback is used otherwise.
    const QString runtime = OwnRuntimeFolder();
    if (!runtime.isEmpty())
        return withSlash(runtime);
    return withSlash(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                         .filePath(QStringLiteral("pvmon")));
}

QString SingleInstance::KeyOf(const QString &dataDir)
{
    QFileInfo info(dataDir);
    // canonicalFilePath is empty for a path that does not exist, so the fallback still gives a
    // stable key by cleaning the absolute path.
    QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QDir::cleanPath(info.absoluteFilePath());
    // Twelve hex digits are the first 6 bytes of the digest; "/data/./pv" and "/data/pv" clean to
    // the same text and so share one key.
    const QByteArray hash =
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return QStringLiteral("pvmon-%1").arg(QString::fromLatin1(hash));
}

QString SingleInstance::LockFilePath(const QString &dataDir)
{
    return LockFolder() + KeyOf(dataDir) + QStringLiteral(".lock");
}

QString SingleInstance::SocketPath(const QString &dataDir)
{
    return LockFolder() + KeyOf(dataDir) + QStringLiteral(".socket");
}

SingleInstance::SingleInstance(const QString &dataDir)
    : m_path(LockFilePath(dataDir)), m_lock(std::make_unique<QLockFile>(m_path))
{
    // The lock lives as long as the program: age never makes it stale, only a dead owner does.
    m_lock->setStaleLockTime(0);
}

SingleInstance::Result SingleInstance::TryAcquire()
{
    // A second call after success returns at once, so calling TryAcquire again does not fail on
    // our own lock.
    if (m_lock->isLocked())
        return Result::Acquired;
    // The cache folder may not exist yet; made, it is the user's alone.
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        if (!QDir().mkpath(folder)) {
            m_error = {Txt::LockFolderNotMade, folder};
            return Result::Unavailable;
        }
        // Only a folder made here is set to owner-only access; an existing folder is left as it is
        // and judged by the check below.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    if (!IsOwnWritableFolder(folder)) {
        m_error = {Txt::LockFolderNotOwn, folder};
        return Result::Unavailable;
    }
    // A timeout of 0 tries once without waiting.
    if (m_lock->tryLock(0))
        return Result::Acquired;
    // Any error other than "held by someone" means the file itself could not be made or written.
    if (m_lock->error() != QLockFile::LockFailedError) {
        m_error = {Txt::LockFileNotWritten, m_path};
        return Result::Unavailable;
    }

    // tryLock already takes over a lock whose owner has died. A lock file that names no
    // owner at all (cut short by a crash while it was written) would block every start
    // for good; once it is clearly not being written any more it is removed.
    qint64 pid = 0;
    QString host, app;
    const QFileInfo info(m_path);
    const bool unreadable = !m_lock->getLockInfo(&pid, &host, &app);
    // Five seconds without a change counts as settled, so a file still being written by a starting
    // copy is left alone.
    const bool settled =
        info.exists() && info.lastModified().msecsTo(QDateTime::currentDateTime()) > 5000;
    // The checks short-circuit: removal is only tried for an unreadable, settled file, and the
    // lock is only retried after a successful removal.
    if (unreadable && settled && m_lock->removeStaleLockFile() && m_lock->tryLock(0))
        return Result::Acquired;
    return Result::HeldByOther;
}

QString SingleInstance::Error(int language) const
{
    // The text chosen at the failure gets the path filled in with the platform's separators.
    return LangTextIn(language, m_error.first).arg(QDir::toNativeSeparators(m_error.second));
}

bool SingleInstance::IsHeld() const
{
    return m_lock->isLocked();
}

// --- the socket ------------------------------------------------------------------------------

InstanceServer::InstanceServer(QObject *parent) : QObject(parent), m_server(std::make_unique<QLocalServer>()) {}

InstanceServer::~InstanceServer()
{
    m_server->close();
}

bool InstanceServer::listen(const QString &path, QString *why)
{
    // Removing first clears a socket file left by a crashed copy; the caller holds the lock, so no
    // live copy owns it.
    QLocalServer::removeServer(path);
    // Restricts connections to the same user.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        if (why)
            *why = m_server->errorString();
        return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *s = m_server->nextPendingConnection()) {
            // Parenting to the server frees every socket with it; deleteLater frees each one
            // earlier, once it disconnects.
            s->setParent(this);
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] { serve(s); });
            // Data that had already arrived before readyRead was connected is served here at once.
            if (s->bytesAvailable() > 0)
                serve(s);
        }
    });
    return true;
}

void InstanceServer::setWindow(QWidget *window)
{
    m_window = window;
}

void InstanceServer::serve(QLocalSocket *socket)
{
    // A partial line waits for more data, but more than 256 bytes with no newline ends the
    // connection.
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > 256)
            socket->abort();  // no request is that long
        return;
    }
    const QByteArray request = socket->readLine();
    if (request != ShowRequest) {
        answer(socket, QByteArrayLiteral("unknown request"));
        return;
    }
    // Until setWindow is called there is nothing to show, so the caller is told the copy is still
    // starting.
    if (!m_window) {
        answer(socket, QByteArrayLiteral("starting"));
        return;
    }
    qCInfo(lcPvmonInstance, "brought to the front by a second start");
    bringToFront(m_window);
    // The reply tells the window's state once the window system has made it active, or what it
    // is after the wait.
    QPointer<QLocalSocket> guard(socket);
    QPointer<QWidget> window(m_window);
    // The focus signal and the timer can both fire; the shared flag lets only the first one reply.
    auto done = std::make_shared<bool>(false);
    const auto reply = [this, guard, window, done] {
        // The guard drops the reply when the socket has already gone.
        if (*done || !guard)
            return;
        *done = true;
        answer(guard, QByteArrayLiteral("shown ") + (window ? stateOf(window) : QByteArrayLiteral("state=hidden active=0")));
    };
    if (m_window->isActiveWindow()) {
        reply();
        return;
    }
    // Using the socket as context drops this connection and the timer along with the socket.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, socket, [window, reply](QWindow *) {
        if (window && window->isActiveWindow())
            reply();
    });
    QTimer::singleShot(m_waitMs, socket, reply);
}

void InstanceServer::answer(QLocalSocket *socket, const QByteArray &line)
{
    socket->write(line + '\n');
    socket->flush();
    // Disconnecting fires disconnected, which deletes the socket later.
    socket->disconnectFromServer();
}

void InstanceServer::bringToFront(QWidget *window)
{
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

QByteArray InstanceServer::stateOf(const QWidget *window)
{
    const char *state = !window->isVisible() ? "hidden" : window->isMinimized() ? "minimized" : "normal";
    // E.g. a minimised window that is not focused gives "state=minimized active=0".
    return QByteArray("state=") + state + " active=" + (window->isActiveWindow() ? "1" : "0");
}

QByteArray AskRunningCopyToShow(const QString &path, int timeoutMs)
{
    // The running copy may still be between its lock and its socket: tried again for a moment.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(path);
        // Each attempt waits at most a second, so that a server coming up late is tried again
        // before the deadline.
        if (socket.waitForConnected(int(qMin<qint64>(deadline.remainingTime(), 1000)))) {
            socket.write(ShowRequest);
            if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
                return {};
            // The loop reads until a full line arrives, the server hangs up or the wait fails; the
            // wait is at least 1 ms even when no time remains.
            while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState
                   && socket.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1)))) {
            }
            return socket.readLine().trimmed();
        }
        // The pause keeps the retries from spinning while the running copy has not started
        // listening yet.
        QThread::msleep(100);
    }
    return {};
}
