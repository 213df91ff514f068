#pragma once
// The statements of the settings record and of Clear System, as plain functions of the store's
// context: they run on the thread that owns the attachments, take their inputs by value and
// give their outcome by value. SettingsStore (on the window's thread) checks what the user
// typed, sends them there and applies what comes back to its copy of the record.

#include "store/system_settings.h"

#include <QString>

#include <optional>

class Database;
class LogSink;
class QSqlQuery;

namespace SettingsSql {

// Load steps 2-4 on an open query of SysCon: the record read from SYSTEMINFO, starting from
// the defaults (no row: the first run's values). nullopt when the statement failed. A language
// outside 1..3 reads as English, an interval or wait out of range as its nearest bound, each
// with one log line.
std::optional<SystemSettings> ReadSettings(QSqlQuery &q1, LogSink *log);

// Save Settings' write of the SYSTEMINFO row (values bound), in one transaction. Empty when
// committed, else the failure line naming the file (rolled back). The connection stays open.
QString WriteSettings(Database &db, const SystemSettings &next, double sellPrice, bool autoScan);

// Clear System's statements: resets the SYSTEMINFO row and empties INVERTERLIST and
// DATAPLUSLIST in one transaction, then DETAILHISTORY with its roll-ups and the energy ledger
// in another, then TOTALPOWER; tells the database the history is empty. Empty when all of it
// was done, else the failure line naming the file.
QString ClearSystem(Database &db);

}  // namespace SettingsSql
