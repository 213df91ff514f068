#pragma once
// Loading and saving the station registry, inverter ID validation and the lookups by ID.

#include "store/station_model.h"

#include <QString>
#include <QVector>

class Clock;
class HistoryWriter;
class Database;
class LogSink;
class SettingsStore;

class StationRegistry {
public:
    StationRegistry(Database &db, StationModel &model, SettingsStore &settings, LogSink *log,
                    Clock *clock);

    StationModel &model() { return m_model; }

    // Resets the registry and the settings, creates missing database files, then reads the
    // settings row, INVERTERLIST and DATAPLUSLIST in the order their rows were registered
    // (MIORDER, DPORDER). An inverter's counter is
    // the energy ledger's reading where the detail database has one (the energy after it is
    // not in the history yet), else INVERTERLIST's. False, with one log line
    // naming the file, when the system database cannot be read; the registry then holds what
    // was loaded up to that point. Rows beyond the slot tables are left out and logged.
    bool LoadStation();
    // The line LoadStation logged when it failed, naming the file and the reason.
    const QString &loadError() const { return m_loadError; }

    // Saves the counters and states of slots 1..InverterCount to their INVERTERLIST rows in
    // one transaction (logs 404, or 405 after a rollback). False when nothing was written.
    bool SaveInverterList();

    // One INVERTERLIST row as the registry holds it when the save is asked for.
    struct ListRow {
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
    static QVector<ListRow> ListRows(const StationModel &model);
    // The save itself, on the thread that owns db: each row's counter columns by its MIID
    // (`UPDATE ... WHERE MIID = ?`). Rows are made and removed only by the station editor, so
    // a list taken before an edit was committed neither brings back a deleted inverter nor
    // drops a new one, nor moves one back to its old area. An inverter without an
    // energy-ledger row keeps its recorded counter here, so its counter is stored without
    // the energy that the history does not hold yet (period, and what kept is still to
    // write), with the time that counter was read.
    static bool WriteInverterList(Database &db, const QVector<ListRow> &rows, const QDateTime &now, LogSink *log,
                                  const HistoryWriter *kept = nullptr);

    static bool IsValidInverterID(const QString &text);
    // Slot 1..9999 whose InverterID equals id exactly, 0 for none (or a blank id).
    int InverterIndexOf(const QString &id) const;
    // 1-based position of the inverter among the inverters of its area, 0 when unknown.
    int AreaOrdinalOf(const QString &id) const;

    // Free-slot values of an inverter slot.
    static void ResetInverterSlot(InverterEntry &entry);
    // Every inverter slot free, InverterCount 0.
    static void ResetInverterSlots(StationModel &model);

private:
    // Baselines from the history's energy ledger, where it has a reading.
    void applyLedger();

    Database &m_db;
    StationModel &m_model;
    SettingsStore &m_settings;
    LogSink *m_log;
    Clock *m_clock;  // never null: the real clock unless one is given
    QString m_loadError;
};
