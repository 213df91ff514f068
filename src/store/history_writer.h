#pragma once
// Recording scan passes: per pass one TOTALPOWER row for the plant, one DETAILHISTORY row per
// inverter and the energy ledger's move, committed together or not at all. A pass that cannot
// be written is kept, in order, and written with its own time as soon as the history database
// takes writes again.

#include "health/plant_health.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimer>
#include <QVector>

#include <functional>
#include <memory>

class Database;
class LogSink;
struct StationModel;

// One inverter's row of a pass, with the counter its energy is recorded up to.
struct PassRow {
    QString id;
    int model = 0;
    int state = 0;
    qint64 dcCurrent = 0;  // fixed point, value x 10000
    qint64 dcVoltage = 0;
    qint64 acCurrent = 0;
    qint64 acVoltage = 0;
    qint64 acPower = 0;
    double energy = 0;     // kWh since the inverter's previous recorded row
    int grade = 100;
    int temperature = 0;
    bool hasCounter = false;  // false while the inverter waits for its first trusted reading
    double counter = 0;       // the lifetime counter the energy is recorded up to
    QDateTime counterTime;    // when that counter was read
};

// What one pass records, taken from the registry when the pass ends.
struct PassRecord {
    QDateTime time;            // the record time: whole minutes
    QString logTime;           // "yyyy-MM-dd HH:mm" of the pass's end, for the log lines
    double plantLifetime = 0;  // kWh, four decimals, the same in every row
    QVector<PassRow> rows;
    // The plant-health alarms this pass raised or ended: written in the pass's transaction.
    QVector<health::Change> alarmChanges;
    // The automatic restarts sent after it: recorded with it, for the limits after a start.
    QVector<health::RestartTry> restartTries;

    qint64 plantPower() const;   // W x 10000, summed
    double plantEnergy() const;  // kWh, summed at four decimals

    // The pass of slots 1..InverterCount. Its energy leaves each inverter's PeriodEnergy: from
    // here on the record owes it to the history.
    static PassRecord take(StationModel &model, const QDateTime &now);
    // Folds an older pass into this one (energy added per inverter), for passes kept too long.
    void absorb(const PassRecord &older);
};

class HistoryWriter {
public:
    // Passes are kept for at most this long while the history cannot be written; older ones
    // are folded into the next pass (the energy stays, only its spread over time is lost).
    static constexpr int KeepDays = 7;
    // While writes keep failing, a retry at most this often (30 s).
    static int retryMs();

    struct Outcome {
        bool recorded = false;     // every kept pass is written
        int written = 0;           // passes committed by this call
        double writtenEnergy = 0;  // kWh committed by this call
        QDate lastWrittenDay;      // the day of the newest pass committed
        int pending = 0;           // passes still kept
        double owed = 0;           // kWh of the kept passes
        QString why;               // the failure, naming the file (empty when recorded)
        // The dashboard sums after this call, when the store has them in memory.
        bool totalsValid = false;
        QDate totalsDay;
        double today = 0;
        double lifetime = 0;
    };

    HistoryWriter(Database &db, LogSink *log);
    ~HistoryWriter();

    // Keeps the pass and writes every kept pass, oldest first, each in one transaction;
    // logs 136 and 132 per pass written, or one failure line for the first that is not.
    Outcome Record(PassRecord pass);
    // Writes the kept passes; nothing to do when none are kept.
    Outcome Flush();
    int pending() const { return int(m_kept.size()); }
    // kWh of id in the kept passes.
    double keptEnergy(const QString &id) const;
    // Forgets the kept passes (the history is being emptied).
    void Discard() { m_kept.clear(); }

    // Told after every Record or Flush (on the store thread).
    void setObserver(std::function<void(const Outcome &)> observer) { m_observer = std::move(observer); }

    // "2021-03-07 9:5:00": the record time of a pass, unpadded hour and minute.
    static QString RecordTimeText(const QDateTime &now);
    // "2021-03-07 09:05": the time shown in the log line.
    static QString LogTimeText(const QDateTime &now);
    // The timestamp stored in MIDATE: the record time, whole minutes.
    static QDateTime RecordTime(const QDateTime &now);

    // One pass in one transaction: the plant row, the detail rows and the ledger's move.
    // False with error set; nothing of the pass is then in the file.
    static bool WritePass(Database &db, const PassRecord &pass, QString *error);

private:
    Outcome writeKept(bool newPass);
    void keepWithinBound();

    Database &m_db;
    LogSink *m_log;
    QList<PassRecord> m_kept;
    std::unique_ptr<QTimer> m_retry;
    bool m_failing = false;  // the last write failed: the next success says the history is back
    std::function<void(const Outcome &)> m_observer;
};
