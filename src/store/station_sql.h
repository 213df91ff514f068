#pragma once
// The statements of the station registry, as plain functions of the store's context: they run
// on the thread that owns the attachments, take their inputs by value and give their outcome
// by value. The window's objects (StationRegistry, StationEditor) send them there and apply
// what comes back to their copy of the model.

#include "store/station_model.h"
#include "store/system_settings.h"

#include <QDateTime>
#include <QString>
#include <QVector>

#include <memory>

class Clock;
class Database;
class HistoryWriter;
class LogSink;

namespace StationSql {

// What LoadStation read.
struct LoadedStation {
    bool ok = false;
    std::shared_ptr<StationModel> model;  // what was loaded up to a failure
    SystemSettings settings;
    QString error;  // the line logged when it failed, naming the file and the reason
};

// Creates missing database files, then reads the settings row, INVERTERLIST and DATAPLUSLIST
// in the order their rows were registered (MIORDER, DPORDER). An inverter's counter is the
// energy ledger's reading where the detail database has one (the energy after it is not in
// the history yet), else INVERTERLIST's. Not ok, with one log line naming the file, when the
// system database cannot be read. Rows beyond the slot tables are left out and logged.
LoadedStation LoadStation(Database &db, Clock *clock, LogSink *log);

// One INVERTERLIST row as the registry holds it when the save is asked for.
struct InverterListRow {
    QString id;
    QString dataPlusId;
    int model = 0;
    int state = 0;
    int grade = 100;
    double today = 0;
    double dayStart = 0;
    double lifetime = 0;
    double period = 0;  // energy not yet handed to the history
    QDateTime counterTime;  // when `lifetime` was read
};
QVector<InverterListRow> ListRows(const StationModel &model);

// The list save: each row's counter columns by its MIID (`UPDATE ... WHERE MIID = ?`) in one
// transaction (logs 404, or 405 after a rollback); false when nothing was written. Rows are
// made and removed only by the station editor, so a list taken before an edit was committed
// neither brings back a deleted inverter nor drops a new one, nor moves one back to its old
// area. An inverter without an energy-ledger row keeps its recorded counter here, so its
// counter is stored without the energy that the history does not hold yet (period, and what
// kept is still to write), with the time that counter was read.
bool WriteInverterList(Database &db, const QVector<InverterListRow> &rows, const QDateTime &now, LogSink *log,
                       const HistoryWriter *kept = nullptr);

// The station editor's writes, each one transaction of the system database. Empty when
// committed, else the failure line naming the file (rolled back).
QString InsertArea(Database &db, const QString &dataPlusId, const QString &name);
// Area oldId takes a new ID and name; its inverters follow the new ID.
QString UpdateArea(Database &db, const QString &oldId, const QString &dataPlusId, const QString &name);
QString DeleteArea(Database &db, const QString &dataPlusId);
// A new inverter's row, switched on, without counters yet.
QString InsertInverter(Database &db, const QString &id, const QString &dataPlusId, int modelCode);
QString DeleteInverter(Database &db, const QString &id);
// The rows of a whole registry at once, as InsertInverter makes them one by one (with each
// row's state): for tools that build one (the seed tool, benchmarks). Their counters go in
// with the list save.
QString InsertInverterRows(Database &db, const QVector<InverterListRow> &rows);

}  // namespace StationSql
