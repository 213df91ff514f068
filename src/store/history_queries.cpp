/*
 * Serves the history reads on the Database's detail connection. Each public read first calls
 * openDetail, which attaches the connection when needed and clears the last error. Reads run
 * through the anonymous-namespace helpers, and any failure goes through failed(), which stores a
 * described message and yields nullopt. The two dashboard sums are kept in the Database's shared
 * DetailTotalsCache, which the history writer moves forward after each written pass.
 * Period-bounded reads get their half-open day ranges from PeriodStart and PeriodEnd by way of
 * dayRange.
 */
#include "store/history_queries.h"

#include "common/seams.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "store/database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

HistoryQueries::HistoryQueries(Database &db, const Clock *clock) : m_db(db), m_clock(clock ? clock : &RealClock()) {}

QDateTime HistoryQueries::PeriodStart(int year, int month, int day)
{
    // A month or day of 0 or less means the first one, so a month of 0 starts the period at
    // January 1 of the year.
    return QDateTime(QDate(year, month > 0 ? month : 1, day > 0 ? day : 1), QTime(0, 0));
}

QDateTime HistoryQueries::PeriodEnd(int year, int month, int day)
{
    const QDate start(year, month > 0 ? month : 1, day > 0 ? day : 1);
    // The finest unit given decides the length. A positive day gives one day; otherwise a positive
    // month gives one month; otherwise the period is one year. For month 12 and day 0, the end is
    // January 1 of the following year.
    const QDate end = day > 0 ? start.addDays(1) : month > 0 ? start.addMonths(1) : start.addYears(1);
    return QDateTime(end, QTime(0, 0));
}

bool HistoryQueries::openDetail()
{
    // Opened by the first statement that needs it and left open.
    m_error.clear();
    if (m_db.SwitchDetailCon(true, false))
        return true;
    // Passes the raw driver text on, so lastError names both the file and the reason.
    failed(m_db.DetailCon().lastError().text());
    return false;
}

// Returning nullopt_t lets every optional-returning read write "return failed(why)".
std::nullopt_t HistoryQueries::failed(const QString &error)
{
    m_error = m_db.describeDetailError(LangText(Txt::HistoryNotRead), error);
    return std::nullopt;
}

namespace {

// Runs a prepared statement with its values on the detail connection; the query is left on
// its first row (or empty).
bool run(QSqlQuery &q, const QString &sql, const QVariantList &values, QString *error)
{
    // The results are read once, front to back.
    q.setForwardOnly(true);
    bool ok = q.prepare(sql);
    // Binds positionally in list order, and only after a successful prepare.
    for (int i = 0; ok && i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (ok)
        ok = q.exec();
    // error must not be null. It is written only when prepare or exec fails.
    if (!ok)
        *error = q.lastError().text();
    return ok;
}

std::optional<QVector<HistoryQueries::PeriodSum>> periodSums(Database &db, const QString &sql,
                                                             const QVariantList &values, QString *error)
{
    QSqlQuery q(db.DetailCon());
    if (!run(q, sql, values, error))
        return std::nullopt;
    QVector<HistoryQueries::PeriodSum> out;
    while (q.next()) {
        // A group whose sum is NULL is dropped instead of being read as 0.
        if (q.isNull(1))
            continue;
        out.append({q.value(0).toInt(), q.value(1).toDouble()});
    }
    q.finish();
    return out;
}

// [first day, day after the last) of a month, or of a year (month 0), for the DATE key of
// the daily roll-ups.
QVariantList dayRange(int year, int month)
{
    // With month 0 the range covers the whole year.
    return {HistoryQueries::PeriodStart(year, month, 0).date(), HistoryQueries::PeriodEnd(year, month, 0).date()};
}

std::optional<double> singleSum(Database &db, const QString &sql, const QVariantList &values, QString *error)
{
    QSqlQuery q(db.DetailCon());
    if (!run(q, sql, values, error))
        return std::nullopt;
    double v = 0;
    if (q.next())
        v = q.value(0).toDouble();  // an empty sum reads as 0
    q.finish();
    return v;
}

}  // namespace

std::optional<double> HistoryQueries::TodayEnergy()
{
    DetailTotalsCache &cache = m_db.detailTotals();
    const QDate today = m_clock->today();
    // The cached value counts only for the day it was read. After midnight the check fails and the
    // day's roll-up row is read once.
    if (cache.todayValid && cache.day == today)
        return cache.today;
    if (!openDetail())
        return std::nullopt;
    QString why;
    // Reads at most one row, the plant's roll-up for today. A day with no row reads as 0.
    const auto v = singleSum(m_db,
                             QStringLiteral("SELECT MIPOWERKWH FROM PLANTDAILYENERGY WHERE ENERGYDAY = ?"),
                             {today}, &why);
    if (!v)
        return failed(why);
    // Stored in the cache that the writer moves forward, so later calls on the same day skip the
    // query.
    cache.today = *v;
    cache.day = today;
    cache.todayValid = true;
    return *v;
}

std::optional<double> HistoryQueries::LifetimeEnergy()
{
    DetailTotalsCache &cache = m_db.detailTotals();
    // Stays valid until ResetTotals or another invalidate call on the shared cache.
    if (cache.lifetimeValid)
        return cache.lifetime;
    if (!openDetail())
        return std::nullopt;
    QString why;
    const auto v =
        singleSum(m_db, QStringLiteral("SELECT SUM(MIPOWERKWH) AS MIPOWERKWH FROM PLANTDAILYENERGY"), {}, &why);
    if (!v)
        return failed(why);
    cache.lifetime = *v;
    cache.lifetimeValid = true;
    return *v;
}

void HistoryQueries::ResetTotals()
{
    m_db.detailTotals().invalidate();
}

std::optional<QVector<HistoryQueries::PowerRow>> HistoryQueries::DayPowerRows(const QDate &date)
{
    // An invalid date returns nullopt without running any query.
    if (!openDetail() || !date.isValid())
        return std::nullopt;
    QSqlQuery q(m_db.DetailCon());
    QString why;
    // Rows sharing a MIDATE are averaged into one point, and minutes with no positive power are
    // left out of the curve.
    if (!run(q,
             QStringLiteral("SELECT MIDATE,AVG(MIPOWERFIVE) AS MIPOWER FROM TOTALPOWER "
                            "WHERE MIDATE >= ? AND MIDATE < ? AND MIPOWERFIVE>0 "
                            "GROUP BY MIDATE ORDER BY MIDATE"),
             {QDateTime(date, QTime(0, 0)), QDateTime(date.addDays(1), QTime(0, 0))}, &why))
        return failed(why);
    QVector<PowerRow> out;
    while (q.next())
        out.append({q.value(0).toDateTime(), q.value(1).toDouble()});
    q.finish();
    return out;
}

std::optional<QVector<HistoryQueries::PeriodSum>> HistoryQueries::YearlySums()
{
    if (!openDetail())
        return std::nullopt;
    QString why;
    auto sums = periodSums(m_db, QStringLiteral("SELECT Extract(YEAR FROM ENERGYDAY) as MIYEAR,SUM(MIPOWERKWH) AS "
                                     "MIPOWERKWH FROM PLANTDAILYENERGY GROUP BY 1 ORDER BY 1"),
                      {}, &why);
    // The failure is recorded, and sums, already nullopt, is returned as it is.
    if (!sums)
        failed(why);
    return sums;
}

std::optional<QVector<HistoryQueries::PeriodSum>> HistoryQueries::MonthlySums(int year)
{
    // Years below 1 give nullopt without a query.
    if (!openDetail() || year < 1)
        return std::nullopt;
    QString why;
    auto sums = periodSums(m_db, QStringLiteral("SELECT Extract(MONTH FROM ENERGYDAY) as MIMONTH,SUM(MIPOWERKWH) AS "
                                     "MIPOWERKWH FROM PLANTDAILYENERGY WHERE ENERGYDAY >= ? AND ENERGYDAY < ? "
                                     "GROUP BY 1 ORDER BY 1"),
                      dayRange(year, 0), &why);
    if (!sums)
        failed(why);
    return sums;
}

std::optional<QVector<HistoryQueries::PeriodSum>> HistoryQueries::DailySums(int year, int month)
{
    if (!openDetail() || year < 1 || month < 1 || month > 12)
        return std::nullopt;
    QString why;
    // Reads the roll-up rows directly, one per day, because each day already has a single plant
    // row.
    auto sums = periodSums(m_db, QStringLiteral("SELECT Extract(DAY FROM ENERGYDAY) as MIDAY,MIPOWERKWH "
                                     "FROM PLANTDAILYENERGY WHERE ENERGYDAY >= ? AND ENERGYDAY < ? "
                                     "ORDER BY ENERGYDAY"),
                      dayRange(year, month), &why);
    if (!sums)
        failed(why);
    return sums;
}

std::optional<QStringList> HistoryQueries::InvertersOfPeriod(int year, int month)
{
    // When year is 0 the month is ignored and every inverter in DAILYENERGY is listed.
    if (!openDetail() || year < 0 || month < 0 || month > 12)
        return std::nullopt;
    QSqlQuery q(m_db.DetailCon());
    QString why;
    bool ok;
    if (year == 0)
        ok = run(q, QStringLiteral("SELECT DISTINCT MIID FROM DAILYENERGY ORDER BY MIID"), {}, &why);
    else
        ok = run(q,
                 QStringLiteral("SELECT DISTINCT MIID FROM DAILYENERGY WHERE ENERGYDAY >= ? AND "
                                "ENERGYDAY < ? ORDER BY MIID"),
                 dayRange(year, month), &why);
    if (!ok)
        return failed(why);
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    q.finish();
    return out;
}

std::optional<int> HistoryQueries::FirstHistoryYear()
{
    if (!openDetail())
        return std::nullopt;
    QSqlQuery q(m_db.DetailCon());
    // The earliest day comes straight off the roll-up's index.
    QString why;
    if (!run(q, QStringLiteral("SELECT MIN(ENERGYDAY) FROM PLANTDAILYENERGY"), {}, &why))
        return failed(why);
    int year = 0;
    // MIN over an empty roll-up is NULL, which leaves year at 0.
    if (q.next() && !q.isNull(0))
        year = q.value(0).toDate().year();
    q.finish();
    return year;
}

std::optional<QVector<HistoryQueries::GridSum>> HistoryQueries::InverterSums(int year, int month)
{
    if (!openDetail() || year < 0 || month < 0 || month > 12)
        return std::nullopt;
    QSqlQuery q(m_db.DetailCon());
    QString why;
    bool ok;
    // There are three query shapes. Year 0 groups by year, month 0 groups by month within the
    // year, and otherwise the day rows of the month are read unsummed. Column 1 is always the
    // unit.
    if (year == 0)
        ok = run(q,
                 QStringLiteral("SELECT MIID,Extract(YEAR FROM ENERGYDAY) as MIYEAR,SUM(MIPOWERKWH) AS "
                                "MIPOWERKWH FROM DAILYENERGY GROUP BY 1,2 ORDER BY 1,2"),
                 {}, &why);
    else if (month == 0)
        ok = run(q,
                 QStringLiteral("SELECT MIID,Extract(MONTH FROM ENERGYDAY) as MIMONTH,SUM(MIPOWERKWH) AS "
                                "MIPOWERKWH FROM DAILYENERGY WHERE ENERGYDAY >= ? AND ENERGYDAY < ? "
                                "GROUP BY 1,2 ORDER BY 1,2"),
                 dayRange(year, 0), &why);
    else
        ok = run(q,
                 QStringLiteral("SELECT MIID,Extract(DAY FROM ENERGYDAY) as MIDAY,MIPOWERKWH "
                                "FROM DAILYENERGY WHERE ENERGYDAY >= ? AND ENERGYDAY < ? "
                                "ORDER BY MIID,ENERGYDAY"),
                 dayRange(year, month), &why);
    if (!ok)
        return failed(why);
    QVector<GridSum> out;
    while (q.next()) {
        // Drops a cell whose sum is NULL, as periodSums does.
        if (q.isNull(2))
            continue;
        out.append({q.value(0).toString(), q.value(1).toInt(), q.value(2).toDouble()});
    }
    q.finish();
    return out;
}
