#pragma once
// The databases' connection settings: the embedded files of the data folder, or a database
// server named by the environment or the configuration file.

#include "store/db_settings.h"

#include <QString>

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
