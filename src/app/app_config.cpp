/*
 * Chooses the data folder and reads and writes the program's settings as INI sections. The folder
 * comes from PVMON_HOME, the executable's folder or the per-user folder. InitAppPaths derives the
 * config file and both database paths from it and caches them in one function-local struct, which
 * the path getters fill on first use. Each Load function reads one section and falls back to
 * defaults key by key. Each Save function rewrites only its own section's keys through
 * writeIniKeys. Window geometry is kept in a separate file, one section per window objectName.
 */
#include "app/app_config.h"

#include "app/ini_text.h"
#include "common/seams.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QGuiApplication>
#include <QSaveFile>
#include <QScreen>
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

// If InitAppPaths fails, ready stays false and every field is empty. Each getter then retries and
// returns an empty string, which the Load functions check with isEmpty().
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
    // Only a QGuiApplication has an override cursor. Under a plain QCoreApplication, or with no
    // application at all, nothing is set or restored.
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

// The keys of one section of an INI file; empty when the file or the section is missing
// (*found tells the two apart).
IniKeys readIniSection(const QString &file, const QByteArray &section, bool *found = nullptr)
{
    QFile f(file);
    // A file that cannot be opened is treated as missing: *found is false and no keys are
    // returned.
    if (!f.open(QIODevice::ReadOnly)) {
        if (found)
            *found = false;
        return {};
    }
    return ReadIniSection(f.readAll(), section, found);
}

int readInt(const QHash<QByteArray, QString> &keys, const QByteArray &key, int fallback)
{
    bool ok = false;
    // A missing or non-numeric value such as "12x" gives the fallback. Zero and negative numbers
    // are returned as read, so callers range-check them.
    const int v = keys.value(key).toInt(&ok);
    return ok ? v : fallback;
}

QString geometrySection(const QWidget *window)
{
    const QString name = window->objectName();
    // A window without an objectName shares the main window's section.
    return name.isEmpty() ? QStringLiteral("frmMain") : name;
}

enum class IniWrite { Written, NotText, Failed };
// Who may read a file that a write creates; an existing file keeps its own mode.
enum class NewFile { Shared, OwnerOnly };

// Sets keys of one INI section in place (QSettings would rewrite the whole file). A file that
// is not text is never touched: appending an ASCII section would only damage it further.
IniWrite writeIniKeys(const QString &file, const QByteArray &section, const IniValues &values,
                      QString *error = nullptr, NewFile newFile = NewFile::Shared)
{
    QByteArray content;
    const bool existed = QFile::exists(file);
    // An existing file is read whole first. A file that is not text returns NotText before
    // anything is opened for writing.
    if (existed) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            if (error)
                *error = in.errorString();
            return IniWrite::Failed;
        }
        content = in.readAll();
        if (!IsIniText(content))
            return IniWrite::NotText;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file intact. The direct-write fallback lets it write in place where no
    // temporary file can be made in that folder.
    QSaveFile out(file);
    out.setDirectWriteFallback(true);
    const bool opened = out.open(QIODevice::WriteOnly);
    // Owner-only applies only to a file this write creates; the mode of an existing file is left
    // as it is.
    if (opened && !existed && newFile == NewFile::OwnerOnly)
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!opened || out.write(WithIniKeys(content, section, values)) < 0 || !out.commit()) {
        if (error)
            *error = out.errorString();
        // Discards the unfinished temporary file, so a failure never reaches the target.
        out.cancelWriting();
        return IniWrite::Failed;
    }
    return IniWrite::Written;
}

}  // namespace

namespace {

// An installed program sits in <prefix>/bin beside <prefix>/share/applications/pvmon.desktop.
// Its folder is never a data folder, even for a user (root) who may write there.
bool isInstallationFolder(const QString &exeDir)
{
    const QDir dir(exeDir);
    // For example, an executable in /usr/bin next to /usr/share/applications/pvmon.desktop is
    // installed. A bin folder without that file is still usable for data.
    return dir.dirName() == QLatin1String("bin")
        && QFileInfo::exists(dir.filePath(QStringLiteral("../share/applications/pvmon.desktop")));
}

// Throws instead of returning an empty folder, and InitAppPaths catches the throw. DataDir,
// DataDirOrigin and DataDirNote each redo the choice, so they reflect the environment at call
// time, while the cached paths keep the folder of the first successful init.
QPair<QString, DataDirSource> chooseDataDir()
{
    const QString home = qEnvironmentVariable("PVMON_HOME");
    if (!home.isEmpty())
        return {withSlash(QDir(home).absolutePath()), DataDirSource::Environment};
    // applicationDirPath needs an application object, so the fallback cannot be used any earlier.
    if (!QCoreApplication::instance())
        throw std::runtime_error("the executable's folder is unknown before the application exists");
    const QString exeDir = QCoreApplication::applicationDirPath();
    if (exeDir.isEmpty())
        throw std::runtime_error("the executable's folder cannot be determined");
    // A writable executable folder is used only when it is not an installation; otherwise the
    // per-user location is used.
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
        // Any failure resets every path to empty, and ready stays false, so a later getter call
        // tries again.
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

// Order: the environment variable, then dbpassword in the [Database] section, then the built-in
// default. An empty value at any step falls through to the next.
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
    // A host from the environment wins over dbhost in the file.
    db.host = qEnvironmentVariable("PVMON_DB_HOST").trimmed();
    if (db.host.isEmpty())
        db.host = keys.value("dbhost").trimmed();
    // Without a server, the local file paths and the default port are kept, and the file's dbport
    // and dbfolder are ignored.
    if (!db.onServer())
        return db;
    const int port = readInt(keys, "dbport", DbPort);
    // An unreadable port or one outside 1..65535 falls back to DbPort; "70000" gives DbPort.
    db.port = port > 0 && port <= 65535 ? port : DbPort;
    // The folder on the server that holds the two files; each monitoring PC names its own.
    QString folder = keys.value("dbfolder").trimmed();
    if (folder.isEmpty())
        folder = DefaultServerDbFolder();
    folder = withSlash(folder);
    // For example, folder "D:/pv" becomes "D:/pv/" and then "D:/pv/PVMSYSTEM.FDB".
    db.sysDbPath = folder + QStringLiteral("PVMSYSTEM.FDB");
    db.detailDbPath = folder + QStringLiteral("PVMDETAIL.FDB");
    return db;
}

MqttSettings LoadMqttSettings()
{
    MqttSettings m;
    const QString cfg = ConfigFilePath();
    const auto keys = cfg.isEmpty() ? QHash<QByteArray, QString>() : readIniSection(cfg, "Mqtt");
    auto flag = [&](const QByteArray &key, bool fallback) {
        const QString v = keys.value(key).trimmed();
        // Empty keeps the default. Only "0" or "false" in any case means off, so "no" or "off"
        // read as on.
        return v.isEmpty() ? fallback : v != QLatin1String("0") && v.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    };
    auto text = [&](const QByteArray &key, const QString &fallback) {
        const QString v = keys.value(key).trimmed();
        return v.isEmpty() ? fallback : v;
    };
    m.enabled = flag("enabled", m.enabled);
    m.host = text("host", m.host);
    const int port = readInt(keys, "port", m.port);
    m.port = port > 0 && port <= 65535 ? port : m.port;
    m.user = keys.value("user").trimmed();
    m.password = keys.value("password");
    const QString fromEnv = qEnvironmentVariable("PVMON_MQTT_PASSWORD");
    // A password from the environment overrides the file's.
    if (!fromEnv.isEmpty())
        m.password = fromEnv;
    m.tls = flag("tls", m.tls);
    m.caFile = keys.value("cafile").trimmed();
    m.baseTopic = text("basetopic", m.baseTopic);
    m.discoveryPrefix = text("discoveryprefix", m.discoveryPrefix);
    m.allowControl = flag("allowcontrol", m.allowControl);
    // Defaults to the system locale's ISO currency code. Both a configured and a default value are
    // upper-cased, so "eur" becomes "EUR".
    m.currency = text("currency", QLocale::system().currencySymbol(QLocale::CurrencyIsoCode)).toUpper();
    return m;
}

bool SaveMqttSettings(const MqttSettings &m, LogSink *log)
{
    const QString file = ConfigFilePath();
    const QString shown = QDir::toNativeSeparators(file);
    QDir().mkpath(QFileInfo(file).absolutePath());
    auto bit = [](bool b) { return b ? QByteArrayLiteral("1") : QByteArrayLiteral("0"); };
    // A password given by the environment stays out of the file.
    const bool passwordFromEnv = !qEnvironmentVariable("PVMON_MQTT_PASSWORD").isEmpty();
    IniValues values = {{"Enabled", bit(m.enabled)},
                        {"Host", m.host.trimmed().toUtf8()},
                        {"Port", QByteArray::number(m.port)},
                        {"User", m.user.trimmed().toUtf8()},
                        {"Tls", bit(m.tls)},
                        {"CaFile", m.caFile.trimmed().toUtf8()},
                        {"BaseTopic", m.baseTopic.trimmed().toUtf8()},
                        {"DiscoveryPrefix", m.discoveryPrefix.trimmed().toUtf8()},
                        {"AllowControl", bit(m.allowControl)}};
    if (!passwordFromEnv) {
        // Quoted, the reader keeps blanks at either end (it drops one pair of quotes).
        QByteArray password = m.password.toUtf8();
        // " pw" is written as "\" pw\"", and a password starting with a quote is wrapped too, so
        // the one pair the reader drops is the added one.
        if (password != password.trimmed() || password.startsWith('"'))
            password = '"' + password + '"';
        values.append({"Password", password});
    }
    // Owner-only before the password goes in; a rewrite keeps the file's permissions.
    if (!QFile::exists(file)) {
        QFile create(file);
        if (create.open(QIODevice::WriteOnly))
            create.close();
    }
    // Applied to any existing file too, before the write. Since the file now exists, writeIniKeys
    // leaves its mode alone.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QString error;
    const IniWrite result = writeIniKeys(file, "Mqtt", values, &error);
    if (result == IniWrite::Written) {
        // Set again after a successful write, so the committed file is owner-only as well.
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return true;
    }
    if (result == IniWrite::NotText)
        error = QStringLiteral("not a text file");
    if (log)
        log->AppendLog(false, LangText(Txt::MqttSaveFailed).arg(shown, error));
    return false;
}

health::Settings LoadHealthSettings(LogSink *log)
{
    health::Settings h;
    const QString cfg = ConfigFilePath();
    const auto keys = cfg.isEmpty() ? QHash<QByteArray, QString>() : readIniSection(cfg, "Health");
    auto flag = [&](const QByteArray &key, bool fallback) {
        const QString v = keys.value(key).trimmed();
        return v.isEmpty() ? fallback
                           : v != QLatin1String("0") && v.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    };
    h.enabled = flag("enabled", h.enabled);
    h.noReplyMinutes = readInt(keys, "noreplyminutes", h.noReplyMinutes);
    h.outageMinutes = readInt(keys, "outageminutes", h.outageMinutes);
    h.underperformPercent = readInt(keys, "underperformpercent", h.underperformPercent);
    h.maxNotificationsPerDay = readInt(keys, "maxnotificationsperday", h.maxNotificationsPerDay);
    h.autoRestart = flag("autorestart", h.autoRestart);
    const health::Settings asRead = h;
    // clamp() returns the names of the keys it changed. The copy taken before it lets each log
    // line show the value as read next to the clamped value.
    const QStringList clamped = h.clamp();
    if (log) {
        const QString shown = QDir::toNativeSeparators(cfg);
        for (const QString &key : clamped) {
            // Maps a key name back to its field. Any name not matched above falls to
            // maxNotificationsPerDay.
            const auto pick = [&](const health::Settings &s) {
                if (key == QLatin1String("NoReplyMinutes"))
                    return s.noReplyMinutes;
                if (key == QLatin1String("OutageMinutes"))
                    return s.outageMinutes;
                if (key == QLatin1String("UnderperformPercent"))
                    return s.underperformPercent;
                return s.maxNotificationsPerDay;
            };
            log->AppendLog(false, LangText(Txt::HealthValueClamped)
                                      .arg(shown, key + QLatin1Char('=') + QString::number(pick(asRead)),
                                           QString::number(pick(h))));
        }
    }
    return h;
}

// Same write path as the MQTT settings, but with no permission changes: the file keeps whatever
// mode it has, and a new one is created shared.
bool SaveHealthSettings(const health::Settings &h, LogSink *log)
{
    const QString file = ConfigFilePath();
    QDir().mkpath(QFileInfo(file).absolutePath());
    auto bit = [](bool b) { return b ? QByteArrayLiteral("1") : QByteArrayLiteral("0"); };
    const IniValues values = {{"Enabled", bit(h.enabled)},
                              {"NoReplyMinutes", QByteArray::number(h.noReplyMinutes)},
                              {"OutageMinutes", QByteArray::number(h.outageMinutes)},
                              {"UnderperformPercent", QByteArray::number(h.underperformPercent)},
                              {"MaxNotificationsPerDay", QByteArray::number(h.maxNotificationsPerDay)},
                              {"AutoRestart", bit(h.autoRestart)}};
    QString error;
    const IniWrite result = writeIniKeys(file, "Health", values, &error);
    if (result == IniWrite::Written)
        return true;
    if (result == IniWrite::NotText)
        error = QStringLiteral("not a text file");
    if (log)
        log->AppendLog(false, LangText(Txt::HealthSaveFailed).arg(QDir::toNativeSeparators(file), error));
    return false;
}

bool SaveLanguageSetting(LogSink *log)
{
    // The wait cursor stays until every return below, including the error paths.
    const BusyCursor busy;
    const QString file = ConfigFilePath();
    const QString shown = QDir::toNativeSeparators(file);
    auto fail = [&](const QString &line) {
        if (log)
            log->AppendLog(false, line);
        return false;
    };
    // Without a language there is none to say it in either: English.
    if (CurrentLanguage < 1 || CurrentLanguage > 3)
        return fail(LangTextIn(1, Txt::LanguageNotSet).arg(shown));
    // The data folder may not exist yet on a fresh installation.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QString error;
    // The file is where the database server's password is kept: a new one is the user's alone.
    switch (writeIniKeys(file, "System", {{"SystemLanguage", QByteArray::number(CurrentLanguage)}}, &error,
                         NewFile::OwnerOnly)) {
    case IniWrite::Written:
        return true;
    case IniWrite::NotText:
        return fail(LangText(Txt::LanguageFileNotText).arg(shown));
    case IniWrite::Failed:
        break;
    }
    return fail(LangText(Txt::LanguageNotWritten).arg(shown, error));
}

// Returns true only when the section was actually written; a non-text or unwritable file gives
// false.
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
                         {"Width", QByteArray::number(window->width())}})
        == IniWrite::Written;
}

void RestoreWindowGeometry(QWidget *window)
{
    if (!window)
        return;
    bool found = false;
    // Without the section the window keeps its current geometry. Missing keys within the section
    // fall back to 0 for position and 300 for size.
    const auto keys = readIniSection(GeometryFilePath(), geometrySection(window).toUtf8(), &found);
    if (!found)
        return;
    window->move(readInt(keys, "left", 0), window->y());
    window->move(window->x(), readInt(keys, "top", 0));
    window->resize(window->width(), readInt(keys, "height", 300));
    window->resize(readInt(keys, "width", 300), window->height());
    // Checks the restored position against the current screens.
    KeepOnScreen(window);
}

namespace {

// A window can be taken back by the mouse while this much of its top edge lies on a screen.
constexpr int GripWidth = 100;
constexpr int GripHeight = 20;

bool grippable(const QRect &frame)
{
    // The strip is the frame's top 20 pixels, or the whole frame if it is lower than that.
    const QRect top(frame.topLeft(), QSize(frame.width(), qMin(frame.height(), GripHeight)));
    const auto screens = QGuiApplication::screens();
    for (const QScreen *screen : screens) {
        const QRect visible = top.intersected(screen->availableGeometry());
        // For example, a 400-wide frame at x=1800 on one 1920-wide screen shows 120 pixels of its
        // strip. That is at least 100, so the window counts as grippable.
        if (visible.width() >= qMin(GripWidth, frame.width()) && visible.height() >= top.height())
            return true;
    }
    return false;
}

}  // namespace

void KeepOnScreen(QWidget *window)
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    // A window that can still be grabbed is left exactly where it is.
    if (!window || !primary || grippable(window->frameGeometry()))
        return;
    // Saved on a monitor that is gone (or never was): centred on the primary screen, no
    // larger than its free area.
    const QRect area = primary->availableGeometry();
    window->resize(qMin(window->width(), area.width()), qMin(window->height(), area.height()));
    const QSize frame = window->frameGeometry().size();
    // For example, a 1000x700 frame in a 1920x1040 free area at (0,0) moves to (460,170). qMax
    // keeps the top-left inside the area when the frame, with its decorations, is still larger
    // than the area.
    window->move(area.x() + qMax(0, (area.width() - frame.width()) / 2),
                 area.y() + qMax(0, (area.height() - frame.height()) / 2));
}
