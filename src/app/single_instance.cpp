#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

QString SingleInstance::LockFilePath(const QString &dataDir)
{
    QFileInfo info(dataDir);
    QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QDir::cleanPath(info.absoluteFilePath());
    const QByteArray hash =
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return QDir(QDir::tempPath()).filePath(QStringLiteral("PVMON-%1.lock").arg(QString::fromLatin1(hash)));
}

SingleInstance::SingleInstance(const QString &dataDir)
    : m_path(LockFilePath(dataDir)), m_lock(std::make_unique<QLockFile>(m_path))
{
    // The lock lives as long as the program: age never makes it stale, only a dead owner does.
    m_lock->setStaleLockTime(0);
}

SingleInstance::Result SingleInstance::TryAcquire()
{
    if (m_lock->isLocked() || m_lock->tryLock(0))
        return Result::Acquired;
    if (m_lock->error() != QLockFile::LockFailedError)
        return Result::Unavailable;

    // tryLock already takes over a lock whose owner has died. A lock file that names no
    // owner at all (cut short by a crash while it was written) would block every start
    // for good; once it is clearly not being written any more it is removed.
    qint64 pid = 0;
    QString host, app;
    const QFileInfo info(m_path);
    const bool unreadable = !m_lock->getLockInfo(&pid, &host, &app);
    const bool settled =
        info.exists() && info.lastModified().msecsTo(QDateTime::currentDateTime()) > 5000;
    if (unreadable && settled && m_lock->removeStaleLockFile() && m_lock->tryLock(0))
        return Result::Acquired;
    return Result::HeldByOther;
}

bool SingleInstance::IsHeld() const
{
    return m_lock->isLocked();
}
