#pragma once
// The reads of the recorded history: dashboard sums, the day power curve, the energy bar
// charts and the history grid. Every energy sum over days, months, years or all time reads
// the daily roll-ups that the database keeps in step with DETAILHISTORY (DAILYENERGY per
// inverter, PLANTDAILYENERGY per plant), so its cost does not grow with the history; the
// day power curve reads a TOTALPOWER range. Period filters are half-open ranges; the grid is
// one query per fill. Every read runs on the thread that owns the attachments (the store
// thread in the program); the pages send them there and show the result when it is back.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

class Clock;
class Database;

class HistoryQueries {
public:
    HistoryQueries(Database &db, const Clock *clock);

    // One summed unit (a year, month or day) of a period.
    struct PeriodSum {
        int unit = 0;       // year, month (1..12) or day (1..31)
        double kwh = 0;     // SUM(MIPOWERKWHFIVE), not rounded
    };
    // One averaged TOTALPOWER time of a day with power above 0.
    struct PowerRow {
        QDateTime time;     // MIDATE
        double power = 0;   // AVG(MIPOWERFIVE), W, not rounded
    };
    // One cell of the history grid.
    struct GridSum {
        QString inverterId;  // MIID as stored
        int unit = 0;        // day, month or year, as for PeriodSum
        double kwh = 0;
    };

    // Dashboard sums (kWh, not rounded). Read once (from the plant roll-up), then moved
    // forward in memory by the detail writer after each committed pass. The day rollover
    // needs no call: the first read on a new day reads that day's range once.
    // nullopt when the read failed.
    std::optional<double> TodayEnergy();
    std::optional<double> LifetimeEnergy();
    // Forgets both sums, for history changed behind the writer's back; the next read sums
    // the plant roll-up again.
    void ResetTotals();

    // Day power curve rows of one date, ascending MIDATE.
    std::optional<QVector<PowerRow>> DayPowerRows(const QDate &date);

    // Bar charts: per year over all history, per month of a year, per day of a month;
    // ascending, rows with a null sum left out.
    std::optional<QVector<PeriodSum>> YearlySums();
    std::optional<QVector<PeriodSum>> MonthlySums(int year);
    std::optional<QVector<PeriodSum>> DailySums(int year, int month);

    // History grid. year 0: all years; month 0: the whole year.
    // The distinct inverters with history in the period, ascending MIID.
    std::optional<QStringList> InvertersOfPeriod(int year, int month);
    // The first year with history, 0 when there is none.
    std::optional<int> FirstHistoryYear();
    // Per inverter and unit (day of the month, month of the year, or year), ordered by MIID
    // then unit; rows with a null sum left out.
    std::optional<QVector<GridSum>> InverterSums(int year, int month);

    // Why the last read that gave nullopt failed: one line naming the file and the reason
    // (empty after a read that worked).
    const QString &lastError() const { return m_error; }

    // [from, to) of a period: a day, a month (day 0) or a year (month 0).
    static QDateTime PeriodStart(int year, int month, int day);
    static QDateTime PeriodEnd(int year, int month, int day);

private:
    bool openDetail();
    std::nullopt_t failed(const QString &error);
    Database &m_db;
    QString m_error;
    const Clock *m_clock;  // never null: the real clock unless one is given
};
