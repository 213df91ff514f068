// History reads on years of five-minute rows: the store's queries (the daily roll-ups, sums
// kept in memory) next to the literal EXTRACT(...)= statements on DETAILHISTORY; the one-time
// build of the roll-ups on a file that had none; the detail writer's cost per pass with the
// roll-up triggers and without; and Clear System's emptying of the history next to the
// literal DELETEs on a file without roll-ups.
//
//   bench_history [--inverters N] [--days D] [--keep DIR] [--writer-inverters N] [--passes N]
//                 [--clear-days D]
//
// Prints tables; asserts nothing about time.

#include "common/seams.h"
#include "i18n/lang_table.h"
#include "store/database.h"
#include "store/history_generator.h"
#include "store/history_queries.h"
#include "store/history_writer.h"
#include "store/settings_sql.h"
#include "store/station_model.h"
#include "bench_timing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QVariant>
#include <algorithm>
#include <ctime>
#include <functional>

namespace {

QTextStream out(stdout);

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

QString same(double a, double b) { return qAbs(a - b) <= 1e-6 ? "same sum" : "SUMS DIFFER"; }

// Prints the store's log lines (the schema step's before and after lines).
class PrintLog : public LogSink {
public:
    void AppendLog(bool ok, const QString &line) override { out << (ok ? "log: " : "log (error): ") << line << Qt::endl; }
};

// Wall and CPU time of one detail writer pass, medians in ms over `passes` passes of
// `inverters` rows, with the roll-up triggers active or not. The clock moves five minutes per
// pass. The engine runs in this process, so its CPU time is the cost that a busy machine does
// not inflate.
struct PassCost {
    double wall = 0;
    double cpu = 0;
};

PassCost writerPass(Database &db, StationModel &model, ManualClock &clock, int passes, bool triggers)
{
    QSqlQuery q(db.DetailCon());
    for (const char *t : {"DETAILHISTORY_ROLLUP_AI", "DETAILHISTORY_ROLLUP_AU", "DETAILHISTORY_ROLLUP_AD"})
        if (!q.exec(QString("ALTER TRIGGER %1 %2").arg(t, triggers ? "ACTIVE" : "INACTIVE")))
            out << "cannot switch " << t << ": " << q.lastError().text() << Qt::endl;
    q.finish();
    HistoryWriter writer(db, nullptr);
    QVector<double> cpu;
    const double wall = medianMs(passes, [&] {
        for (int s = 1; s <= model.InverterCount; ++s)
            model.Inverters[s].PeriodEnergy = 0.001 * s;
        clock.advance(5 * 60 * 1000);
        const double c0 = cpuNowMs();
        writer.Record(PassRecord::take(model, clock.now()));
        cpu << cpuNowMs() - c0;
    });
    std::sort(cpu.begin(), cpu.end());
    return {wall, cpu[cpu.size() / 2]};
}

// The last generated day: "today", late in the evening, has all its rows.
const QDate LastDay(2021, 6, 30);

// A data folder with `days` of history of `inverters`; with `rollups` false its detail file has
// the schema from before the roll-ups.
HistoryGenerator::Result makeHistory(const DbSettings &settings, int inverters, int days, bool rollups)
{
    Database db(settings);
    if (!rollups)
        db.setDetailSchemaSteps({});
    if (!db.EnsureDatabaseFiles())
        return {};
    HistoryGenerator::Plan plan;
    plan.inverterIds = HistoryGenerator::MakeInverterIds(inverters);
    plan.lastDay = LastDay;
    plan.days = days;
    const auto made = HistoryGenerator::Generate(db, plan);
    if (!made.ok)
        out << "generation failed: " << made.error << Qt::endl;
    return made;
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
    int writerInverters = 100;
    int passes = 15;
    int clearDays = 60;
    QString keep;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--inverters")
            inverters = args[++i].toInt();
        else if (args[i] == "--days")
            days = args[++i].toInt();
        else if (args[i] == "--keep")
            keep = args[++i];
        else if (args[i] == "--writer-inverters")
            writerInverters = args[++i].toInt();
        else if (args[i] == "--passes")
            passes = std::max(1, args[++i].toInt());
        else if (args[i] == "--clear-days")
            clearDays = args[++i].toInt();
    }

    QTemporaryDir tmp;
    const QString home = keep.isEmpty() ? tmp.path() : keep;
    DbSettings settings;
    settings.sysDbPath = home + "/SysData/PVMSYSTEM.FDB";
    settings.detailDbPath = home + "/SysData/PVMDETAIL.FDB";
    const QDate lastDay = LastDay;
    ManualClock clock(QDateTime(lastDay, QTime(23, 59)));
    PrintLog log;

    {
        // The history goes into a file as the schema made it before the roll-ups, so that
        // the first open below builds them from it.
        QElapsedTimer gen;
        gen.start();
        const std::clock_t cpu0 = std::clock();
        const auto made = makeHistory(settings, inverters, days, false);
        if (!made.ok)
            return 1;
        out << "history: " << inverters << " inverters x " << days << " days of 5-minute rows = "
            << made.detailRows << " DETAILHISTORY rows, " << made.totalRows << " TOTALPOWER rows, written in "
            << QString::number(gen.elapsed() / 1000.0, 'f', 1) << " s ("
            << QString::number(double(std::clock() - cpu0) / CLOCKS_PER_SEC, 'f', 1) << " s of CPU)" << Qt::endl;
    }

    double sumStore = 0, sumLiteral = 0;
    {
        Database db(settings, &log);
        QElapsedTimer build;
        build.start();
        if (!db.SwitchDetailCon(true, false)) {
            out << "the detail file did not open" << Qt::endl;
            return 1;
        }
        out << "first open with the roll-up build: " << QString::number(build.elapsed() / 1000.0, 'f', 1) << " s"
            << Qt::endl << Qt::endl;
        HistoryQueries queries(db, &clock);
        const int y = lastDay.year(), m = lastDay.month(), d = lastDay.day();
        const int runs = 5;
        // A literal statement on years of rows takes seconds: its runs stop after 15 s.
        const double literalBudget = 15000;

        out << qSetFieldWidth(36) << Qt::left << "median of 5, ms (EXTRACT: <= 15 s)" << qSetFieldWidth(12) << Qt::right
            << "store" << "EXTRACT" << "ratio" << qSetFieldWidth(0) << Qt::endl;

        // Today's sum: the first read is one roll-up row; after that it is kept in memory.
        const QString todayLiteral = QString("SELECT SUM(MIPOWERKWHFIVE) AS MIPOWERKWH FROM DETAILHISTORY WHERE "
                                             "Extract(YEAR FROM MIDATE)=%1 AND Extract(MONTH FROM MIDATE)=%2 "
                                             "AND Extract(DAY FROM MIDATE)=%3").arg(y).arg(m).arg(d);
        const double tLit = medianMs(runs, [&] { sumLiteral = sumOf(db, todayLiteral); }, literalBudget);
        const double tFirst = medianMs(runs, [&] { queries.ResetTotals(); sumStore = *queries.TodayEnergy(); });
        row("today's sum, first read", tFirst, tLit, same(sumStore, sumLiteral));
        const double tCached = medianMs(runs, [&] { sumStore = *queries.TodayEnergy(); });
        row("today's sum, per refresh (memory)", tCached, tLit);

        const QString lifeLiteral = "SELECT SUM(MIPOWERKWHFIVE) AS MIPOWERKWH FROM DETAILHISTORY";
        const double tLifeLit = medianMs(runs, [&] { sumLiteral = sumOf(db, lifeLiteral); }, literalBudget);
        const double tLifeFirst = medianMs(runs, [&] { queries.ResetTotals(); sumStore = *queries.LifetimeEnergy(); });
        row("lifetime sum, first read", tLifeFirst, tLifeLit, same(sumStore, sumLiteral));
        const double tLifeCached = medianMs(runs, [&] { sumStore = *queries.LifetimeEnergy(); });
        row("lifetime sum, per refresh (memory)", tLifeCached, tLifeLit);

        // A month's grid: the inverter list and the sums, against the list and one EXTRACT
        // query per inverter.
        int cellsStore = 0, cellsLiteral = 0;
        double gridStore = 0, gridLiteral = 0;
        const double tGrid = medianMs(runs, [&] {
            const auto ids = queries.InvertersOfPeriod(y, m);
            const auto sums = queries.InverterSums(y, m);
            cellsStore = sums->size() + 0 * ids->size();
            gridStore = 0;
            for (const auto &c : *sums)
                gridStore += c.kwh;
        });
        const double tGridLit = medianMs(runs, [&] {
            QSqlQuery q(db.DetailCon());
            q.exec(QString("SELECT DISTINCT MIID FROM DETAILHISTORY WHERE Extract(YEAR FROM MIDATE)=%1 AND "
                           "Extract(MONTH FROM MIDATE)=%2 ORDER BY MIID").arg(y).arg(m));
            QStringList ids;
            while (q.next())
                ids << q.value(0).toString().trimmed();
            cellsLiteral = 0;
            gridLiteral = 0;
            for (const QString &id : ids) {
                QSqlQuery c(db.DetailCon());
                c.setForwardOnly(true);
                c.exec(QString("SELECT Extract(DAY FROM MIDATE) as MIDAY,SUM(MIPOWERKWHFIVE) AS MIPOWERKWH FROM "
                               "DETAILHISTORY WHERE Extract(YEAR FROM MIDATE)=%1 AND Extract(MONTH FROM MIDATE)=%2 "
                               "AND MIID='%3' GROUP BY MIDAY ORDER BY MIDAY").arg(y).arg(m).arg(id));
                while (c.next()) {
                    ++cellsLiteral;
                    gridLiteral += c.value(1).toDouble();
                }
            }
        }, literalBudget);
        row("month grid (list + sums)", tGrid, tGridLit,
            cellsStore == cellsLiteral && qAbs(gridStore - gridLiteral) <= 1e-6
                ? QString("same %1 cells").arg(cellsStore) : "CELLS DIFFER");

        // The three bar charts.
        auto bars = [&](const QString &what, const std::function<std::optional<QVector<HistoryQueries::PeriodSum>>()> &store,
                        const QString &literal) {
            QVector<HistoryQueries::PeriodSum> got;
            QVector<double> lit;
            const double tStore = medianMs(runs, [&] { got = *store(); });
            const double tLit = medianMs(runs, [&] {
                lit.clear();
                QSqlQuery q(db.DetailCon());
                q.setForwardOnly(true);
                q.exec(literal);
                while (q.next())
                    lit << q.value(1).toDouble();
            }, literalBudget);
            bool equal = got.size() == lit.size();
            for (int i = 0; equal && i < got.size(); ++i)
                equal = qAbs(got[i].kwh - lit[i]) <= 1e-6;
            row(what, tStore, tLit, equal ? QString("same %1 bars").arg(got.size()) : "BARS DIFFER");
        };
        bars("yearly bar chart (yearly sums)", [&] { return queries.YearlySums(); },
             "SELECT Extract(YEAR FROM MIDATE) as MIYEAR,SUM(MIPOWERKWHFIVE) AS MIPOWERKWH FROM DETAILHISTORY "
             "GROUP BY MIYEAR ORDER BY MIYEAR");
        bars("year bar chart (monthly sums)", [&] { return queries.MonthlySums(y); },
             QString("SELECT Extract(MONTH FROM MIDATE) as MIMONTH,SUM(MIPOWERKWHFIVE) AS MIPOWERKWH FROM "
                     "DETAILHISTORY WHERE Extract(YEAR FROM MIDATE)=%1 GROUP BY MIMONTH ORDER BY MIMONTH").arg(y));
        bars("month bar chart (daily sums)", [&] { return queries.DailySums(y, m); },
             QString("SELECT Extract(DAY FROM MIDATE) as MIDAY,SUM(MIPOWERKWHFIVE) AS MIPOWERKWH FROM DETAILHISTORY "
                     "WHERE Extract(YEAR FROM MIDATE)=%1 AND Extract(MONTH FROM MIDATE)=%2 GROUP BY MIDAY "
                     "ORDER BY MIDAY").arg(y).arg(m));

        const double tCurve = medianMs(runs, [&] { queries.DayPowerRows(lastDay); });
        const double tCurveLit = medianMs(runs, [&] {
            rowsOf(db, QString("SELECT MIDATE,AVG(MIPOWERFIVE) AS MIPOWER FROM TOTALPOWER WHERE EXTRACT(YEAR FROM "
                               "MIDATE)=%1 AND EXTRACT(MONTH FROM MIDATE)=%2 AND EXTRACT(DAY FROM MIDATE)=%3 AND "
                               "MIPOWERFIVE>0 GROUP BY MIDATE ORDER BY MIDATE").arg(y).arg(m).arg(d));
        }, literalBudget);
        row("day power curve (TOTALPOWER range)", tCurve, tCurveLit);
        out << Qt::endl;
    }

    {
        // The writer's cost per pass on a new data folder, the roll-up triggers on and off in
        // turn so that both see the same machine.
        QTemporaryDir wtmp;
        DbSettings ws = settings;
        ws.sysDbPath = wtmp.path() + "/SysData/PVMSYSTEM.FDB";
        ws.detailDbPath = wtmp.path() + "/SysData/PVMDETAIL.FDB";
        Database db(ws);
        if (!db.EnsureDatabaseFiles() || !db.SwitchDetailCon(true, false)) {
            out << "cannot make the writer's files" << Qt::endl;
            return 1;
        }
        auto model = std::make_unique<StationModel>();
        const QStringList ids = HistoryGenerator::MakeInverterIds(writerInverters);
        for (const QString &id : ids) {
            InverterEntry &e = model->Inverters[++model->InverterCount];
            e.InverterID = id;
            e.ModelCode = id.left(2).toInt();
            e.AcPower = 1500000;
            e.AcVoltage = 2300000;
        }
        ManualClock wclock(QDateTime(QDate(2021, 6, 30), QTime(6, 0)));
        // Rounds alternate so that both sides see the same machine; medians over the rounds.
        const int rounds = 5;
        QVector<double> withWall, withoutWall, withCpu, withoutCpu;
        for (int round = 0; round < rounds; ++round) {
            const PassCost w = writerPass(db, *model, wclock, passes, true);
            const PassCost wo = writerPass(db, *model, wclock, passes, false);
            withWall << w.wall;
            withCpu << w.cpu;
            withoutWall << wo.wall;
            withoutCpu << wo.cpu;
        }
        writerPass(db, *model, wclock, 1, true);  // the file keeps its triggers
        for (QVector<double> *v : {&withWall, &withoutWall, &withCpu, &withoutCpu})
            std::sort(v->begin(), v->end());
        const int mid = rounds / 2;
        out << "detail writer, " << writerInverters << " inverters, median ms per pass (" << rounds << " rounds of "
            << passes << " passes), with roll-up triggers / without:" << Qt::endl
            << "  wall " << ms(withWall[mid]) << " / " << ms(withoutWall[mid]) << " = "
            << QString::number(withWall[mid] / withoutWall[mid], 'f', 2) << "x" << Qt::endl
            << "  CPU  " << ms(withCpu[mid]) << " / " << ms(withoutCpu[mid]) << " = "
            << QString::number(withCpu[mid] / withoutCpu[mid], 'f', 2) << "x" << Qt::endl
            // Other work on the machine only ever adds: the least round is the steadiest figure.
            << "  CPU, least round " << ms(withCpu[0]) << " / " << ms(withoutCpu[0]) << " = "
            << QString::number(withCpu[0] / withoutCpu[0], 'f', 2) << "x" << Qt::endl;
    }

    if (clearDays > 0) {
        // Clear System on a file with roll-ups (the history's delete leaves the roll-ups to
        // their own DELETEs) against the literal DELETEs on the same history in a file without
        // them, and the same DELETE with the roll-ups taken off row by row by the trigger.
        out << Qt::endl;
        double tStore = 0, tLiteral = 0, tRowByRow = 0;
        for (int kind = 0; kind < 3; ++kind) {
            QTemporaryDir ctmp;
            DbSettings cs = settings;
            cs.sysDbPath = ctmp.path() + "/SysData/PVMSYSTEM.FDB";
            cs.detailDbPath = ctmp.path() + "/SysData/PVMDETAIL.FDB";
            if (!makeHistory(cs, inverters, clearDays, kind != 1).ok)
                return 1;
            Database db(cs);
            if (kind == 1)
                db.setDetailSchemaSteps({});
            if (!db.SwitchDetailCon(true, false)) {
                out << "the clear bench's detail file did not open" << Qt::endl;
                return 1;
            }
            QElapsedTimer timer;
            if (kind == 0) {
                timer.start();
                if (!SettingsSql::ClearSystem(db).isEmpty())
                    out << "Clear System failed" << Qt::endl;
                tStore = timer.nsecsElapsed() / 1e6;
            } else {
                QSqlDatabase con = db.DetailCon();
                timer.start();
                QSqlQuery q(con);
                const bool ok = con.transaction() && q.exec("DELETE FROM DETAILHISTORY") && con.commit()
                                && q.exec("DELETE FROM TOTALPOWER");
                if (!ok)
                    out << "literal DELETE failed: " << q.lastError().text() << Qt::endl;
                (kind == 1 ? tLiteral : tRowByRow) = timer.nsecsElapsed() / 1e6;
            }
            if (sumOf(db, "SELECT COUNT(*) FROM DETAILHISTORY") != 0)
                out << "rows left after the clear" << Qt::endl;
        }
        out << "Clear System, " << inverters << " inverters x " << clearDays << " days ("
            << qint64(inverters) * clearDays * 288 << " rows), ms: store " << ms(tStore) << ", literal DELETEs "
            << ms(tLiteral) << " = " << QString::number(tStore / tLiteral, 'f', 2)
            << "x; the same DELETE through the row triggers " << ms(tRowByRow) << Qt::endl;
    }
    return 0;
}
