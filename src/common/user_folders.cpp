/*
 * Rejects empty or relative paths at once, then asks QFileInfo for type, write access and owner
 * id, comparing the owner with geteuid().
 */
#include "common/user_folders.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

bool IsOwnWritableFolder(const QString &dir)
{
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir))
        return false;
    const QFileInfo info(dir);
    return info.isDir() && info.isWritable() && info.ownerId() == uint(::geteuid());
}

QString OwnRuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return IsOwnWritableFolder(runtime) ? QDir::cleanPath(runtime) : QString();
}
