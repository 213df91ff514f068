#pragma once
// Synthetic history for benchmarks and demo data folders: N inverters x D days of recording
// passes every few minutes, written through the real schema (DETAILHISTORY rows per inverter
// and a TOTALPOWER row per pass) the way the history writers write them.

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>

class Database;

class HistoryGenerator {
public:
    struct Plan {
        QStringList inverterIds;
        QDate lastDay;          // the last day written
        int lastDayMinutes = 1440;  // the last day's passes stop before this minute (today so far)
        int days = 1;           // days written, ending with lastDay
        int stepMinutes = 5;    // minutes between recording passes
        quint32 seed = 1;       // the weather of each day follows from it
        int rowsPerCommit = 50000;
    };
    struct Result {
        bool ok = false;
        QString error;
        qint64 detailRows = 0;
        qint64 totalRows = 0;
        QVector<double> lifetimeEnergy;  // per inverter, kWh, after the last pass written
        QVector<double> lastDayEnergy;   // per inverter, kWh, produced on lastDay
    };

    // Appends the history to the detail database of db (created first when missing).
    static Result Generate(Database &db, const Plan &plan);

    // n well-formed inverter IDs with model prefixes spread over 10..62, ascending.
    static QStringList MakeInverterIds(int n);
};
