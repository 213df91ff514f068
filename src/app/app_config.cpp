#include "app/app_config.h"

#include "i18n/lang_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QSaveFile>
#include <QStandardPaths>
#include <QWidget>

#include <stdexcept>

namespace {

struct AppPaths {
    bool ready = false;
    QString configFile;
    QString sysDb;
    QString detailDb;
};

AppPaths &paths()
{
    static AppPaths p;
    return p;
}

const AppPaths &readyPaths()
{
    if (!paths().ready)
        InitAppPaths();
    return paths();
}

QString withSlash(const QString &dir)
{
    return dir.endsWith(u'/') ? dir : dir + u'/';
}

// Restores the cursor on every way out, also when the write throws.
class BusyCursor {
public:
    BusyCursor()
        : m_active(qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr)
    {
        if (m_active)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~BusyCursor()
    {
        if (m_active)
            QGuiApplication::restoreOverrideCursor();
    }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;

private:
    bool m_active;
};

// Editors on Windows often start a UTF-8 file with a byte order mark.
QByteArray withoutBom(const QByteArray &text)
{
    return text.startsWith("\xEF\xBB\xBF") ? text.mid(3) : text;
}

// The keys of one INI section (lower case) and their values, read the way the Windows profile
// routines read them: names match without regard to case, the first of a repeated key counts,
// and a value is the whole text after "=" (";" and "\\" are ordinary characters).
// Empty when the file or the section is missing; *found tells the two apart.
QHash<QByteArray, QString> readIniSection(const QString &file, const QByteArray &section, bool *found = nullptr)
{
    QHash<QByteArray, QString> keys;
    if (found)
        *found = false;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return keys;
    const QByteArray header = '[' + section.toLower() + ']';
    bool inside = false;
    for (const QByteArray &raw : withoutBom(f.readAll()).split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            if (inside)
                break;
            inside = line.toLower() == header;
            if (inside && found)
                *found = true;
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (!inside || eq <= 0 || line.startsWith(';'))
            continue;
        const QByteArray key = line.left(eq).trimmed().toLower();
        QByteArray value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        if (!keys.contains(key))
            keys.insert(key, QString::fromUtf8(value));
    }
    return keys;
}

int readInt(const QHash<QByteArray, QString> &keys, const QByteArray &key, int fallback)
{
    bool ok = false;
    const int v = keys.value(key).toInt(&ok);
    return ok ? v : fallback;
}

QString geometrySection(const QWidget *window)
{
    const QString name = window->objectName();
    return name.isEmpty() ? QStringLiteral("frmMain") : name;
}

// Sets keys of one INI section in place, the way the Windows profile routines do: section and
// key names match without regard to case, and every other line (comments, other sections,
// values in any encoding, line ends) stays byte for byte. QSettings would rewrite the whole file.
bool writeIniKeys(const QString &file, const QByteArray &section,
                  const QList<QPair<QByteArray, QByteArray>> &values)
{
    QByteArray content;
    if (QFile::exists(file)) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            return false;
        content = in.readAll();
    }
    const QByteArray eol = content.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
    QList<QByteArray> lines = content.split('\n');
    if (content.endsWith('\n'))
        lines.removeLast();  // the empty text after the last line end
    else if (content.isEmpty())
        lines.clear();
    const QByteArray header = '[' + section.toLower() + ']';
    qsizetype start = -1;
    for (qsizetype i = 0; i < lines.size() && start < 0; ++i)
        if (withoutBom(lines[i]).trimmed().toLower() == header)
            start = i;
    if (start < 0) {
        start = lines.size();
        lines.append('[' + section + ']' + (eol == "\r\n" ? QByteArray("\r") : QByteArray()));
    }
    qsizetype end = start + 1;
    while (end < lines.size() && !lines[end].trimmed().startsWith('['))
        ++end;
    for (const auto &[key, value] : values) {
        const QByteArray line = key + '=' + value + (eol == "\r\n" ? QByteArray("\r") : QByteArray());
        qsizetype at = -1;
        qsizetype lastFilled = start;
        for (qsizetype i = start + 1; i < end; ++i) {
            const QByteArray t = lines[i].trimmed();
            if (!t.isEmpty())
                lastFilled = i;
            const qsizetype eq = t.indexOf('=');
            if (at < 0 && eq > 0 && !t.startsWith(';') && t.left(eq).trimmed().toLower() == key.toLower())
                at = i;
        }
        if (at >= 0) {
            lines[at] = line;
        } else {
            lines.insert(lastFilled + 1, line);
            ++end;
        }
    }
    QSaveFile out(file);
    out.setDirectWriteFallback(true);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    for (const QByteArray &l : std::as_const(lines)) {
        out.write(l);
        out.write("\n");
    }
    return out.commit();
}

}  // namespace

namespace {

// An installed program sits in <prefix>/bin beside <prefix>/share/applications/pvmon.desktop.
// Its folder is never a data folder, even for a user (root) who may write there.
bool isInstallationFolder(const QString &exeDir)
{
    const QDir dir(exeDir);
    return dir.dirName() == QLatin1String("bin")
        && QFileInfo::exists(dir.filePath(QStringLiteral("../share/applications/pvmon.desktop")));
}

QPair<QString, DataDirSource> chooseDataDir()
{
    const QString home = qEnvironmentVariable("PVMON_HOME");
    if (!home.isEmpty())
        return {withSlash(QDir(home).absolutePath()), DataDirSource::Environment};
    if (!QCoreApplication::instance())
        throw std::runtime_error("the executable's folder is unknown before the application exists");
    const QString exeDir = QCoreApplication::applicationDirPath();
    if (exeDir.isEmpty())
        throw std::runtime_error("the executable's folder cannot be determined");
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

QString DataDirNote()
{
    const auto [dir, source] = chooseDataDir();
    const QString native = QDir::toNativeSeparators(dir);
    switch (source) {
    case DataDirSource::Environment:
        return QStringLiteral("Data folder: %1 (set by PVMON_HOME or --data-dir)").arg(native);
    case DataDirSource::ExecutableFolder:
        return QStringLiteral("Data folder: %1 (the program's own folder)").arg(native);
    case DataDirSource::UserFolder:
        break;
    }
    return QStringLiteral("Data folder: %1 (the per-user data folder; the program's folder is not used)").arg(native);
}

bool InitAppPaths()
{
    AppPaths &p = paths();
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
    return QDir().mkpath(AppDataDir());
}

QString DbPassword()
{
    const QString fromEnv = qEnvironmentVariable("PVMON_DB_PASSWORD");
    if (!fromEnv.isEmpty())
        return fromEnv;
    const QString cfg = ConfigFilePath();
    if (!cfg.isEmpty()) {
        const QString fromFile = readIniSection(cfg, "Database").value("dbpassword");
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
    const auto keys = cfg.isEmpty() ? QHash<QByteArray, QString>() : readIniSection(cfg, "Database");
    db.host = qEnvironmentVariable("PVMON_DB_HOST").trimmed();
    if (db.host.isEmpty())
        db.host = keys.value("dbhost").trimmed();
    if (!db.onServer())
        return db;
    const int port = readInt(keys, "dbport", DbPort);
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

bool SaveLanguageSetting()
{
    const BusyCursor busy;
    const QString file = ConfigFilePath();
    // The data folder may not exist yet on a fresh installation.
    QDir().mkpath(QFileInfo(file).absolutePath());
    return writeIniKeys(file, "System", {{"SystemLanguage", QByteArray::number(CurrentLanguage)}});
}

bool SaveWindowGeometry(QWidget *window)
{
    if (!window)
        return false;
    const QString file = GeometryFilePath();
    QDir().mkpath(QFileInfo(file).absolutePath());
    return writeIniKeys(file, geometrySection(window).toUtf8(),
                        {{"Top", QByteArray::number(window->y())},
                         {"Left", QByteArray::number(window->x())},
                         {"Height", QByteArray::number(window->height())},
                         {"Width", QByteArray::number(window->width())}});
}

void RestoreWindowGeometry(QWidget *window)
{
    if (!window)
        return;
    bool found = false;
    const auto keys = readIniSection(GeometryFilePath(), geometrySection(window).toUtf8(), &found);
    if (!found)
        return;
    window->move(readInt(keys, "left", 0), window->y());
    window->move(window->x(), readInt(keys, "top", 0));
    window->resize(window->width(), readInt(keys, "height", 300));
    window->resize(readInt(keys, "width", 300), window->height());
}
