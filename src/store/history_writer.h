#pragma once
// The two history writers of a scan pass: one DETAILHISTORY row per inverter and one
// TOTALPOWER row for the plant.

#include <QDateTime>
#include <QString>

#include <functional>

class WriteTransaction;

class Clock;
class Database;
class LogSink;
struct StationModel;

class HistoryWriter {
public:
    HistoryWriter(Database &db, StationModel &model, LogSink *log, Clock *clock);

    // One row per registered inverter in one transaction; logs 132 or 133. The same
    // transaction moves each inverter's ledger reading (energy ledger) to the counter its
    // row records up to. Each inverter's PeriodEnergy is taken off only once the rows are
    // committed, so a failed write keeps the energy owed to the history for the next pass.
    // Committed energy moves the cached today / lifetime sums on.
    void WriteDetailHistory();
    // The plant row: summed power and period energy, plant lifetime energy; logs 136 or 133.
    void WriteTotalPower();

    // A failing pass (the plant row, then the detail rows) logs one red line, not one per
    // writer. Told whenever the detail history starts or stops being recorded.
    void setRecordingObserver(std::function<void(bool recording, const QString &why)> observer)
    {
        m_observer = std::move(observer);
    }
    bool recording() const { return m_recording; }

    bool DetailWriteBusy = false;
    bool TotalWriteBusy = false;

    // "2021-03-07 9:5:00": the record time of a pass, unpadded hour and minute.
    static QString RecordTimeText(const QDateTime &now);
    // "2021-03-07 09:05": the time shown in the log line.
    static QString LogTimeText(const QDateTime &now);
    // The timestamp stored in MIDATE: the record time, whole minutes.
    static QDateTime RecordTime(const QDateTime &now);

private:
    bool begin(WriteTransaction &tx);
    void failed(WriteTransaction &tx, const QString &logTime);
    void setRecording(bool recording, const QString &why);

    Database &m_db;
    StationModel &m_model;
    LogSink *m_log;
    Clock *m_clock;  // never null: the real clock unless one is given
    // The plant row's failure of this pass, logged by the detail writer unless its own
    // failure line (same file) says it all.
    QString m_plantFailure;
    bool m_recording = true;
    std::function<void(bool, const QString &)> m_observer;
};
