#include "store/engine_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace {

const QString LeafName = QStringLiteral("pvmon-firebird");

// The session's runtime folder counts only when it is this user's and writable: the engine
// would otherwise fail there as it does in /tmp/firebird.
bool usableRuntimeDir(const QString &dir)
{
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir))
        return false;
    const QFileInfo info(dir);
    return info.isDir() && info.isWritable() && info.ownerId() == uint(::geteuid());
}

}  // namespace

QString EngineLockDir()
{
    const QString set = qEnvironmentVariable("FIREBIRD_LOCK");
    if (!set.isEmpty())
        return set;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (usableRuntimeDir(runtime))
        return QDir(runtime).filePath(LeafName);
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)).filePath(LeafName);
}

bool UseEngineLockDir(QString *why)
{
    const QString dir = EngineLockDir();
    qputenv("FIREBIRD_LOCK", QFile::encodeName(dir));
    if (QFileInfo(dir).isDir())
        return true;
    // Only the user's own processes share it.
    if (QDir().mkpath(dir)
        && QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return true;
    if (why)
        *why = QStringLiteral("the database lock folder %1 cannot be made").arg(QDir::toNativeSeparators(dir));
    return false;
}
