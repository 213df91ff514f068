/*
 * Puts together the databases' connection settings from the data-folder paths, environment
 * variables and the Database section of the configuration file. LoadDbSettings starts from the
 * local file paths, and it changes the port and paths only when a server host is named.
 */
#include "app/db_config.h"

#include "app/app_paths.h"
#include "app/ini_files.h"

namespace {

QString withSlash(const QString &dir)
{
    return dir.endsWith(u'/') ? dir : dir + u'/';
}

}  // namespace

QString DbPassword()
{
    // Order of lookup: environment variable, then configuration key, then the built-in default. An
    // empty value at any step falls through to the next.
    const QString fromEnv = qEnvironmentVariable("PVMON_DB_PASSWORD");
    if (!fromEnv.isEmpty())
        return fromEnv;
    const QString cfg = ConfigFilePath();
    // An empty path, left by failed path setup, skips the file lookup.
    if (!cfg.isEmpty()) {
        const QString fromFile = ReadIniFileSection(cfg, "Database").value("dbpassword");
        if (!fromFile.isEmpty())
            return fromFile;
    }
    return QStringLiteral("plumbidox");
}

DbSettings LoadDbSettings()
{
    DbSettings db;
    db.sysDbPath = SysDbPath();
    db.detailDbPath = DetailDbPath();
    db.user = DbUser();
    db.password = DbPassword();
    db.port = DbPort;

    const QString cfg = ConfigFilePath();
    // The section is read once and reused for the host, port and folder.
    const auto keys = cfg.isEmpty() ? QHash<QByteArray, QString>() : ReadIniFileSection(cfg, "Database");
    // The environment overrides the file; values made only of whitespace count as empty.
    db.host = qEnvironmentVariable("PVMON_DB_HOST").trimmed();
    if (db.host.isEmpty())
        db.host = keys.value("dbhost").trimmed();
    // When onServer() is false, the data-folder paths and the default port set above are returned
    // as they are.
    if (!db.onServer())
        return db;
    const int port = IniInt(keys, "dbport", DbPort);
    // A port out of range falls back to the default: 70000 or 0 both give 3050.
    db.port = port > 0 && port <= 65535 ? port : DbPort;
    // The folder on the server that holds the two files; each monitoring PC names its own.
    QString folder = keys.value("dbfolder").trimmed();
    if (folder.isEmpty())
        folder = DefaultServerDbFolder();
    folder = withSlash(folder);
    db.sysDbPath = folder + QStringLiteral("PVMSYSTEM.FDB");
    db.detailDbPath = folder + QStringLiteral("PVMDETAIL.FDB");
    return db;
}
