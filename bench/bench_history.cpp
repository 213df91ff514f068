// History reads on a year of five-minute rows: the store's queries (half-open MIDATE ranges,
// one grouped grid query, sums kept in memory) next to the literal EXTRACT(...)= statements.
//
//   bench_history [--inverters N] [--days D] [--keep DIR]
//
// Prints a table; asserts nothing about time.

#include "common/seams.h"
#include "i18n/lang_table.h"
#include "store/database.h"
#include "store/history_generator.h"
#include "store/history_queries.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QVariant>
#include <algorithm>
#include <ctime>
#include <functional>

namespace {

QTextStream out(stdout);

// Median wall time of `runs` calls, in milliseconds.
double timeMs(int runs, const std::function<void()> &body)
{
    QVector<double> t;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        body();
        t << timer.nsecsElapsed() / 1e6;
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

double sumOf(Database &db, const QString &sql)
{
    QSqlQuery q(db.DetailCon());
    q.setForwardOnly(true);
    double v = 0;
    if (q.exec(sql) && q.next())
        v = q.value(0).toDouble();
    return v;
}

int rowsOf(Database &db, const QString &sql)
{
    QSqlQuery q(db.DetailCon());
    q.setForwardOnly(true);
    int n = 0;
    if (q.exec(sql))
        while (q.next())
            ++n;
    return n;
}

QString ms(double v)
{
    return v < 0.01 ? QString::number(v * 1000, 'f', 3) + "us" : QString::number(v, 'f', 2);
}

void row(const QString &what, double store, double literal, const QString &note = {})
{
    out << qSetFieldWidth(36) << Qt::left << what << qSetFieldWidth(12) << Qt::right << ms(store) << ms(literal)
        << (store > 0 ? QString::number(literal / store, 'g', 3) + "x" : QString("-")) << qSetFieldWidth(0)
        << "  " << note << Qt::endl;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    InitLangTable();
    int inverters = 20;
    int days = 365;
    QString keep;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--inverters")
            inverters = args[++i].toInt();
        else if (args[i] == "--days")
            days = args[++i].toInt();
        else if (args[i] == "--keep")
            keep = args[++i];
    }

    QTemporaryDir tmp;
    const QString home = keep.isEmpty() ? tmp.path() : keep;
    DbSettings settings;
    settings.sysDbPath = home + "/SysData/PVMSYSTEM.FDB";
    settings.detailDbPath = home + "/SysData/PVMDETAIL.FDB";
    // "Today" is the last generated day, late in the evening: today's rows are all there.
    const QDate lastDay(2021, 6, 30);
    ManualClock clock(QDateTime(lastDay, QTime(23, 59)));

    double sumStore = 0, sumLiteral = 0;
    {
        Database db(settings);
        HistoryGenerator::Plan plan;
        plan.inverterIds = HistoryGenerator::MakeInverterIds(inverters);
        plan.lastDay = lastDay;
        plan.days = days;
        QElapsedTimer gen;
        gen.start();
        const std::clock_t cpu0 = std::clock();
        const auto made = HistoryGenerator::Generate(db, plan);
        if (!made.ok) {
            out << "generation failed: " << made.error << Qt::endl;
            return 1;
        }
        out << "history: " << inverters << " inverters x " << days << " days of 5-minute rows = "
            << made.detailRows << " DETAILHISTORY rows, " << made.totalRows << " TOTALPOWER rows, written in "
            << QString::number(gen.elapsed() / 1000.0, 'f', 1) << " s ("
            << QString::number(double(std::clock() - cpu0) / CLOCKS_PER_SEC, 'f', 1) << " s of CPU)" << Qt::endl
            << Qt::endl;

        db.SwitchDetailCon(true, false);
        HistoryQueries queries(db, &clock);
        const int y = lastDay.year(), m = lastDay.month(), d = lastDay.day();
        const int runs = 5;

        out << qSetFieldWidth(36) << Qt::left << "median of 5 runs, ms" << qSetFieldWidth(12) << Qt::right
            << "store" << "EXTRACT" << "ratio" << qSetFieldWidth(0) << Qt::endl;

        // Today's sum: the first read is an index range; after that it is kept in memory.
        const QString todayLiteral = QString("SELECT SUM(MIPOWERKWHFIVE) AS MIPOWERKWH FROM DETAILHISTORY WHERE "
                                             "Extract(YEAR FROM MIDATE)=%1 AND Extract(MONTH FROM MIDATE)=%2 "
                                             "AND Extract(DAY FROM MIDATE)=%3").arg(y).arg(m).arg(d);
        const double tLit = timeMs(runs, [&] { sumLiteral = sumOf(db, todayLiteral); });
        const double tRange = timeMs(runs, [&] { queries.ResetTotals(); sumStore = *queries.TodayEnergy(); });
        row("today's sum, index range read", tRange, tLit,
            qFuzzyCompare(sumStore, sumLiteral) ? "same sum" : "SUMS DIFFER");
        const double tCached = timeMs(runs, [&] { sumStore = *queries.TodayEnergy(); });
        row("today's sum, per refresh (memory)", tCached, tLit);

        const QString lifeLiteral = "SELECT SUM(MIPOWERKWHFIVE) AS MIPOWERKWH FROM DETAILHISTORY";
        const double tLifeLit = timeMs(runs, [&] { sumLiteral = sumOf(db, lifeLiteral); });
        const double tLifeFirst = timeMs(runs, [&] { queries.ResetTotals(); sumStore = *queries.LifetimeEnergy(); });
        row("lifetime sum, first read", tLifeFirst, tLifeLit,
            qFuzzyCompare(sumStore, sumLiteral) ? "same sum" : "SUMS DIFFER");
        const double tLifeCached = timeMs(runs, [&] { sumStore = *queries.LifetimeEnergy(); });
        row("lifetime sum, per refresh (memory)", tLifeCached, tLifeLit);

        // A month's grid: the inverter list and one grouped query, against the list and one
        // EXTRACT query per inverter.
        int cellsStore = 0, cellsLiteral = 0;
        const double tGrid = timeMs(runs, [&] {
            const auto ids = queries.InvertersOfPeriod(y, m);
            cellsStore = queries.InverterSums(y, m)->size() + 0 * ids->size();
        });
        const double tGridLit = timeMs(runs, [&] {
            QSqlQuery q(db.DetailCon());
            q.exec(QString("SELECT DISTINCT MIID FROM DETAILHISTORY WHERE Extract(YEAR FROM MIDATE)=%1 AND "
                           "Extract(MONTH FROM MIDATE)=%2 ORDER BY MIID").arg(y).arg(m));
            QStringList ids;
            while (q.next())
                ids << q.value(0).toString().trimmed();
            cellsLiteral = 0;
            for (const QString &id : ids)
                cellsLiteral += rowsOf(db, QString("SELECT Extract(DAY FROM MIDATE) as MIDAY,SUM(MIPOWERKWHFIVE) "
                                                   "AS MIPOWERKWH FROM DETAILHISTORY WHERE Extract(YEAR FROM "
                                                   "MIDATE)=%1 AND Extract(MONTH FROM MIDATE)=%2 AND MIID='%3' "
                                                   "GROUP BY MIDAY ORDER BY MIDAY").arg(y).arg(m).arg(id));
        });
        row("month grid (list + sums)", tGrid, tGridLit,
            cellsStore == cellsLiteral ? QString("same %1 cells").arg(cellsStore) : "CELLS DIFFER");

        // A year's bar chart: the monthly sums of one year.
        int barsStore = 0, barsLiteral = 0;
        const double tBars = timeMs(runs, [&] { barsStore = queries.MonthlySums(y)->size(); });
        const double tBarsLit = timeMs(runs, [&] {
            barsLiteral = rowsOf(db, QString("SELECT Extract(MONTH FROM MIDATE) as MIMONTH,SUM(MIPOWERKWHFIVE) AS "
                                             "MIPOWERKWH FROM DETAILHISTORY WHERE Extract(YEAR FROM MIDATE)=%1 "
                                             "GROUP BY MIMONTH ORDER BY MIMONTH").arg(y));
        });
        row("year bar chart (monthly sums)", tBars, tBarsLit,
            barsStore == barsLiteral ? QString("same %1 bars").arg(barsStore) : "BARS DIFFER");

        // A month's daily bars and the day power curve, for completeness.
        const double tDaily = timeMs(runs, [&] { queries.DailySums(y, m); });
        const double tDailyLit = timeMs(runs, [&] {
            rowsOf(db, QString("SELECT Extract(DAY FROM MIDATE) as MIDAY,SUM(MIPOWERKWHFIVE) AS MIPOWERKWH FROM "
                               "DETAILHISTORY WHERE Extract(YEAR FROM MIDATE)=%1 AND Extract(MONTH FROM MIDATE)=%2 "
                               "GROUP BY MIDAY ORDER BY MIDAY").arg(y).arg(m));
        });
        row("month bar chart (daily sums)", tDaily, tDailyLit);
        const double tCurve = timeMs(runs, [&] { queries.DayPowerRows(lastDay); });
        const double tCurveLit = timeMs(runs, [&] {
            rowsOf(db, QString("SELECT MIDATE,AVG(MIPOWERFIVE) AS MIPOWER FROM TOTALPOWER WHERE EXTRACT(YEAR FROM "
                               "MIDATE)=%1 AND EXTRACT(MONTH FROM MIDATE)=%2 AND EXTRACT(DAY FROM MIDATE)=%3 AND "
                               "MIPOWERFIVE>0 GROUP BY MIDATE ORDER BY MIDATE").arg(y).arg(m).arg(d));
        });
        row("day power curve", tCurve, tCurveLit);
    }
    return 0;
}
