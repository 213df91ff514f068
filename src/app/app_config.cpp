#include "app/app_config.h"

#include "i18n/lang_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSettings>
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

int readInt(const QSettings &s, const QString &key, int fallback)
{
    bool ok = false;
    const int v = s.value(key).toInt(&ok);
    return ok ? v : fallback;
}

// True when the INI file has a "[section]" line, even one without keys (QSettings hides those).
bool hasSection(const QString &file, const QString &section)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QString header = u'[' + section + u']';
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.compare(header, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString geometrySection(const QWidget *window)
{
    const QString name = window->objectName();
    return name.isEmpty() ? QStringLiteral("frmMain") : name;
}

}  // namespace

QString DataDir()
{
    const QString home = qEnvironmentVariable("PVMON_HOME");
    if (!home.isEmpty())
        return withSlash(QDir(home).absolutePath());
    if (!QCoreApplication::instance())
        throw std::runtime_error("the executable's folder is unknown before the application exists");
    const QString exeDir = QCoreApplication::applicationDirPath();
    if (exeDir.isEmpty())
        throw std::runtime_error("the executable's folder cannot be determined");
    return withSlash(exeDir);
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
    if (!cfg.isEmpty() && QFileInfo::exists(cfg)) {
        const QSettings s(cfg, QSettings::IniFormat);
        const QVariant value = s.value(QStringLiteral("Database/DbPassword"));
        // An unquoted comma makes QSettings read a list; the password is the whole text.
        const QString fromFile = value.typeId() == QMetaType::QStringList
            ? value.toStringList().join(u',')
            : value.toString();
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
    return db;
}

bool SaveLanguageSetting()
{
    const BusyCursor busy;
    QSettings s(ConfigFilePath(), QSettings::IniFormat);
    s.setValue(QStringLiteral("System/SystemLanguage"), CurrentLanguage);
    s.sync();
    return s.status() == QSettings::NoError;
}

bool SaveWindowGeometry(QWidget *window)
{
    if (!window)
        return false;
    QSettings s(GeometryFilePath(), QSettings::IniFormat);
    s.beginGroup(geometrySection(window));
    s.setValue(QStringLiteral("Top"), window->y());
    s.setValue(QStringLiteral("Left"), window->x());
    s.setValue(QStringLiteral("Height"), window->height());
    s.setValue(QStringLiteral("Width"), window->width());
    s.endGroup();
    s.sync();
    return s.status() == QSettings::NoError;
}

void RestoreWindowGeometry(QWidget *window)
{
    if (!window)
        return;
    const QString section = geometrySection(window);
    if (!hasSection(GeometryFilePath(), section))
        return;
    QSettings s(GeometryFilePath(), QSettings::IniFormat);
    s.beginGroup(section);
    window->move(readInt(s, QStringLiteral("Left"), 0), window->y());
    window->move(window->x(), readInt(s, QStringLiteral("Top"), 0));
    window->resize(window->width(), readInt(s, QStringLiteral("Height"), 300));
    window->resize(readInt(s, QStringLiteral("Width"), 300), window->height());
    s.endGroup();
}
