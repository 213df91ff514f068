/*
 * Makes one fresh pair of database files in a static temporary folder on the first call, then
 * copies that pair to the paths each caller gives.
 */
#include "support/template_databases.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

bool CopyFreshDatabases(const DbSettings &to)
{
    static QTemporaryDir folder;
    static DbSettings made;
    static bool ok = false;
    // Runs on the first call only, since sysDbPath is set here; a failed make is kept in ok and
    // never tried again.
    if (made.sysDbPath.isEmpty()) {
        made.sysDbPath = folder.filePath(QStringLiteral("SysData/PVMSYSTEM.FDB"));
        made.detailDbPath = folder.filePath(QStringLiteral("SysData/PVMDETAIL.FDB"));
        made.password = to.password;
        Database maker(made);
        ok = folder.isValid() && maker.EnsureDatabaseFiles();
    }
    if (!ok)
        return false;
    for (const auto &[from, into] : {std::pair{made.sysDbPath, to.sysDbPath}, std::pair{made.detailDbPath, to.detailDbPath}}) {
        // QFile::copy will not overwrite an existing target, so a file already at into makes the
        // call return false.
        if (!QDir().mkpath(QFileInfo(into).absolutePath()) || !QFile::copy(from, into))
            return false;
    }
    return true;
}
