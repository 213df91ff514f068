#pragma once
// Files and folders outside the databases: the data folder with its two database
// paths and configuration file, the per-user window-geometry file, and the
// embedded database's connection settings.

#include "health/plant_health.h"
#include "publish/mqtt_settings.h"
#include "store/db_settings.h"

#include <QString>

class LogSink;
class QWidget;

// Where the data folder comes from.
enum class DataDirSource {
    Environment,       // PVMON_HOME (also set by --data-dir)
    ExecutableFolder,  // a portable copy or the build folder
    UserFolder,        // an installed program: the per-user data folder
};

// The data folder, with a trailing "/": PVMON_HOME when set, else the executable's folder
// when it is writable and not an installation's bin folder, else the per-user data folder
// (~/.local/share/pvmon). Throws std::runtime_error when none can be determined.
QString DataDir();
DataDirSource DataDirOrigin();
// One line naming the data folder and why it was chosen, for the start of the log.
QString DataDirNote();

// Computes the paths below from DataDir() and keeps them for the run; true on success.
// Called by SystemInit; calling it again re-reads the environment.
bool InitAppPaths();
QString ConfigFilePath();  // <data>/pvmonys.cfg
QString SysDbPath();       // <data>/SysData/PVMSYSTEM.FDB
QString DetailDbPath();    // <data>/SysData/PVMDETAIL.FDB

// The user's configuration folder, with a trailing "/".
QString AppDataDir();
// AppDataDir() + "cAppPVMONcfg.cfg".
QString GeometryFilePath();
// Creates AppDataDir() when missing; false when it cannot be created.
bool EnsureAppDataDir();

constexpr int DbPort = 3050;
inline QString DbUser() { return QStringLiteral("SYSDBA"); }
// PVMON_DB_PASSWORD, else key DbPassword of section Database in the configuration file,
// else the built-in default. Never logged or shown.
QString DbPassword();
// The connection settings of both databases, as the store opens them. With a database
// server named by PVMON_DB_HOST or key DbHost of section Database, both files are opened
// on it as "host/port:path": port DbPort (default 3050), folder DbFolder on the server
// (default DefaultServerDbFolder()).
DbSettings LoadDbSettings();
inline QString DefaultServerDbFolder() { return QStringLiteral("/var/lib/firebird/3.0/data/"); }

// Section [Mqtt] of the configuration file: Enabled, Host, Port, User, Password, Tls, CaFile,
// BaseTopic, DiscoveryPrefix, AllowControl, Currency (ISO code, else the system's); missing keys
// take MqttSettings' defaults.
// PVMON_MQTT_PASSWORD, when set, replaces the file's password (as PVMON_DB_PASSWORD does).
MqttSettings LoadMqttSettings();
// Writes the section in place (other sections and keys stay byte for byte) and keeps the
// file readable by its owner only, since it holds passwords. False, with one line to log
// naming the file (never a value), when nothing was written.
bool SaveMqttSettings(const MqttSettings &settings, LogSink *log = nullptr);

// Section [Health] of the configuration file: Enabled, NoReplyMinutes, OutageMinutes,
// UnderperformPercent, MaxNotificationsPerDay, AutoRestart; missing keys take health::Settings'
// defaults. A value out of its range is clamped, with one line to log per key.
health::Settings LoadHealthSettings(LogSink *log = nullptr);
// Writes the section in place (other sections and keys stay byte for byte). False, with one
// line to log naming the file, when nothing was written.
bool SaveHealthSettings(const health::Settings &settings, LogSink *log = nullptr);

// Writes CurrentLanguage (1..3) to section "System", key "SystemLanguage" of the configuration
// file; other sections and keys stay byte for byte. A file that is not text is left untouched.
// False, with one line to log naming the file, when nothing was written.
bool SaveLanguageSetting(LogSink *log = nullptr);

// The window's top, left, height and width into section "frmMain" (the window's
// objectName) of the geometry file. False when the file cannot be written.
bool SaveWindowGeometry(QWidget *window);
// Applies a saved geometry, only when the file holds the window's section; a geometry that
// left the window out of reach (a monitor since unplugged) then goes through KeepOnScreen.
void RestoreWindowGeometry(QWidget *window);
// Moves a window whose top edge lies on no screen onto the primary screen's free area.
void KeepOnScreen(QWidget *window);
