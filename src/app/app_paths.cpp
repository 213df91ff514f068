/*
 * Works out the folder the program keeps its data in, and keeps the configuration-file and
 * database paths built from it for the rest of the run. chooseDataDir applies a fixed order and
 * reports which rule chose the folder: the environment variable first, then a writable executable
 * folder that is not an installation's bin folder, then the per-user data location. DataDir,
 * DataDirOrigin and DataDirNote each run that choice again. InitAppPaths stores the derived paths
 * in a function-local static, and the path getters fill it on first use when it is not ready yet.
 * The geometry-file folder does not depend on any of this and comes from the generic configuration
 * location.
 */
#include "app/app_paths.h"

#include "i18n/lang_table.h"
#include "i18n/text_ids.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPair>
#include <QStandardPaths>

#include <stdexcept>

namespace {

// ready is set only after all three strings are filled, and a failed init resets the whole struct,
// so a half-filled set is never kept.
struct AppPaths {
    bool ready = false;
    QString configFile;
    QString sysDb;
    QString detailDb;
};

AppPaths &paths()
{
    // Function-local static, so it is built on first use whatever the static-initialisation order
    // across files.
    static AppPaths p;
    return p;
}

const AppPaths &readyPaths()
{
    // If InitAppPaths fails, the fields stay empty and callers get empty strings; every later call
    // tries again.
    if (!paths().ready)
        InitAppPaths();
    return paths();
}

QString withSlash(const QString &dir)
{
    // Adds '/' only when it is missing, so "/data" and "/data/" both give "/data/" and file names
    // can be appended directly.
    return dir.endsWith(u'/') ? dir : dir + u'/';
}

// An installed program sits in <prefix>/bin beside <prefix>/share/applications/pvmon.desktop.
// Its folder is never a data folder, even for a user (root) who may write there.
bool isInstallationFolder(const QString &exeDir)
{
    // dirName() is the last path element, so "/usr/bin" qualifies only when the share/applications
    // file also exists beside it; a build tree's bin folder without that file does not.
    const QDir dir(exeDir);
    return dir.dirName() == QLatin1String("bin")
        && QFileInfo::exists(dir.filePath(QStringLiteral("../share/applications/pvmon.desktop")));
}

QPair<QString, DataDirSource> chooseDataDir()
{
    const QString home = qEnvironmentVariable("PVMON_HOME");
    // The environment value wins even when that folder does not exist, and a relative value is
    // made absolute against the current working directory.
    if (!home.isEmpty())
        return {withSlash(QDir(home).absolutePath()), DataDirSource::Environment};
    // applicationDirPath needs a QCoreApplication instance, so a call made before one exists
    // throws instead of returning a wrong folder.
    if (!QCoreApplication::instance())
        throw std::runtime_error("the executable's folder is unknown before the application exists");
    const QString exeDir = QCoreApplication::applicationDirPath();
    if (exeDir.isEmpty())
        throw std::runtime_error("the executable's folder cannot be determined");
    // A read-only folder, or an installation's bin folder, falls through to the per-user location.
    if (QFileInfo(exeDir).isWritable() && !isInstallationFolder(exeDir))
        return {withSlash(exeDir), DataDirSource::ExecutableFolder};
    const QString user = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (user.isEmpty())
        throw std::runtime_error("the per-user data folder cannot be determined");
    return {withSlash(user), DataDirSource::UserFolder};
}

}  // namespace

QString DataDir()
{
    return chooseDataDir().first;
}

DataDirSource DataDirOrigin()
{
    return chooseDataDir().second;
}

QString DataDirNote(int language)
{
    const auto [dir, source] = chooseDataDir();
    // Starts with the user-folder text, so the UserFolder case needs no assignment.
    int text = Txt::DataDirUserFolder;
    switch (source) {
    case DataDirSource::Environment:
        text = Txt::DataDirFromEnvironment;
        break;
    case DataDirSource::ExecutableFolder:
        text = Txt::DataDirProgramFolder;
        break;
    case DataDirSource::UserFolder:
        break;
    }
    // Language 0 uses the current table; arg() puts the folder, with native separators, into the
    // text's lowest-numbered marker.
    const QString &line = language != 0 ? LangTextIn(language, text) : LangText(text);
    return line.arg(QDir::toNativeSeparators(dir));
}

bool InitAppPaths()
{
    AppPaths &p = paths();
    // DataDir may throw; the exception stops here, so callers only see the false return.
    try {
        const QString data = DataDir();
        p.configFile = data + QStringLiteral("pvmonys.cfg");
        p.sysDb = data + QStringLiteral("SysData/PVMSYSTEM.FDB");
        p.detailDb = data + QStringLiteral("SysData/PVMDETAIL.FDB");
        p.ready = true;
    } catch (const std::exception &) {
        p = AppPaths{};
        return false;
    }
    return true;
}

QString ConfigFilePath()
{
    return readyPaths().configFile;
}

QString SysDbPath()
{
    return readyPaths().sysDb;
}

QString DetailDbPath()
{
    return readyPaths().detailDb;
}

// Not tied to DataDir or PVMON_HOME; every call asks QStandardPaths again.
QString AppDataDir()
{
    return withSlash(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

QString GeometryFilePath()
{
    return AppDataDir() + QStringLiteral("cAppPVMONcfg.cfg");
}

bool EnsureAppDataDir()
{
    // mkpath also creates missing parent folders, and it returns true when the folder already
    // exists.
    return QDir().mkpath(AppDataDir());
}
