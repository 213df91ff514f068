#pragma once
// The ALARMS table of the history file: the plant-health alarms as rows. A raised alarm is
// inserted, an ended one gets its ALEND, both inside the transaction of the pass that caused
// them; the Stations page reads the list and acknowledges.

#include <QStringList>
#include "health/plant_health.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVector>

namespace AlarmStore {

// One row as the alarm list shows it.
struct Row {
    qint64 id = 0;  // ALID
    health::Alarm alarm;
};

// Writes the changes on con, inside the caller's open transaction. False with error set.
bool writeChanges(QSqlDatabase con, const QVector<health::Change> &changes, QString *error);
// The alarms still open (ALEND NULL), oldest first.
bool readOpen(QSqlDatabase con, QVector<health::Alarm> *out, QString *error);
// The alarm list: every open alarm first (newest first), then those that ended at or after
// `since` (newest start first).
bool readList(QSqlDatabase con, const QDateTime &since, QVector<Row> *out, QString *error);
// Sets ALACKED on one alarm (id > 0) or on every alarm not yet acknowledged (id 0), in a
// transaction of its own. The rows changed go to *changed.
bool acknowledge(QSqlDatabase con, qint64 id, int *changed, QString *error);

// Ends the inverter's open alarms and drops its switch-off and its restart tries, together
// (a deleted inverter).
bool forgetInverter(QSqlDatabase con, const QString &id, const QDateTime &end, QString *error);

// The passes recorded on one day, from DETAILHISTORY, for health::PlantHealth::seedDay.
// Areas come from areaOf (MIID to DataPlus ID); rated powers from the model catalogue.
// Records automatic restarts (AUTORESTARTS) on con, inside the caller's open transaction.
bool writeRestarts(QSqlDatabase con, const QVector<health::RestartTry> &tries, QString *error);
// The automatic restarts at or after `since`, oldest first.
bool readRestarts(QSqlDatabase con, const QDateTime &since, QVector<health::RestartTry> *out, QString *error);

// The inverters the user switched off (USEROFF).
bool readUserOff(QSqlDatabase con, QStringList *out, QString *error);
// Records (off) or clears the user's switch-off of one inverter, in a transaction of its own.
bool setUserOff(QSqlDatabase con, const QString &id, bool off, QString *error);
bool readDayPasses(QSqlDatabase con, const QDate &day, const QHash<QString, QString> &areaOf,
                   QVector<health::PassSample> *out, QString *error);

}  // namespace AlarmStore
