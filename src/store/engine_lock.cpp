#include "store/engine_lock.h"

#include "common/user_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString LeafName = QStringLiteral("pvmon-firebird");

}  // namespace

QString EngineLockDir()
{
    const QString set = qEnvironmentVariable("FIREBIRD_LOCK");
    if (!set.isEmpty())
        return set;
    // Only the user's own runtime folder: in another the engine fails as it does in /tmp/firebird.
    const QString runtime = OwnRuntimeFolder();
    if (!runtime.isEmpty())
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
