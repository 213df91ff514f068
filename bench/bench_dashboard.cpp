// The Overviews page on a year of five-minute history: RefreshDashboard at two history sizes
// (the same registry, ten times fewer rows) and ShowDayPowerChart on a full day of plant rows.
//
//   bench_dashboard [--inverters N] [--days D] [--keep DIR]
//
// --keep DIR keeps the generated folders in DIR and reuses them on the next run.
// Prints a table; asserts nothing about time.

#include "common/seams.h"
#include "i18n/lang_table.h"
#include "store/database.h"
#include "store/store_thread.h"
#include "store/history_generator.h"
#include "store/history_queries.h"
#include "store/settings_store.h"
#include "store/station_model.h"
#include "views/day_power_chart.h"
#include "views/overviews_page.h"
#include "bench_timing.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QVariant>
#include <algorithm>
#include <functional>
#include <memory>

namespace {

QTextStream out(stdout);

// Returns the row count of the named table on the detail connection, or -1 when the query fails or
// gives no row. The name is pasted into the SQL text, so it must be a plain table name.
qint64 count(Database &db, const QString &table)
{
    QSqlQuery q(db.DetailCon());
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) && q.next() ? q.value(0).toLongLong() : -1;
}

// The settings hold the two file paths. ok is set only when the detail file already existed or
// generation succeeded, and main exits with 1 if either folder is not ok.
struct Folder {
    DbSettings settings;
    bool ok = false;
};

// A data folder with history for `historyInverters` inverters, made once.
Folder makeFolder(const QString &dir, const QStringList &ids, int days, const QDate &lastDay)
{
    Folder f;
    f.settings.sysDbPath = dir + QStringLiteral("/SysData/PVMSYSTEM.FDB");
    f.settings.detailDbPath = dir + QStringLiteral("/SysData/PVMDETAIL.FDB");
    // An existing detail file is taken as a whole folder from an earlier --keep run and is used as
    // it is, even if it was made with other --inverters or --days values.
    if (QFileInfo::exists(f.settings.detailDbPath)) {
        out << "reusing " << dir << Qt::endl;
        f.ok = true;
        return f;
    }
    Database db(f.settings);
    HistoryGenerator::Plan plan;
    plan.inverterIds = ids;
    plan.lastDay = lastDay;
    plan.days = days;
    QElapsedTimer t;
    t.start();
    const auto made = HistoryGenerator::Generate(db, plan);
    if (!made.ok) {
        out << "generation failed: " << made.error << Qt::endl;
        return f;
    }
    out << "generated " << made.detailRows << " DETAILHISTORY rows in " << QString::number(t.elapsed() / 1000.0, 'f', 1)
        << " s" << Qt::endl;
    f.ok = true;
    return f;
}

// rows is the DETAILHISTORY count (-1 if counting failed). The three times are medianMs results in
// ms. curvePoints is the chart's point count after the last ShowDayPowerChart.
struct Figures {
    qint64 rows = 0;
    double firstRefresh = 0;
    double refresh = 0;
    double curve = 0;
    int curvePoints = 0;
};

// Both folders are measured with the full registryIds, so the page lists the same inverters each
// time and only the amount of stored history differs.
Figures measure(const Folder &folder, const QStringList &registryIds, const QDate &lastDay)
{
    Figures f;
    // The clock stands at 23:59 on lastDay, so the page's today is the last generated day with all
    // its rows.
    ManualClock clock(QDateTime(lastDay, QTime(23, 59)));
    Database db(folder.settings);
    db.SwitchDetailCon(true, false);
    f.rows = count(db, QStringLiteral("DETAILHISTORY"));
    auto model = std::make_unique<StationModel>();
    // Inverters is filled from slot 1, so id i goes to slot i+1. AcPower differs per inverter,
    // e.g. i=0 gives 1,800,000 and i=19 gives 1,990,000.
    for (int i = 0; i < registryIds.size(); ++i) {
        model->Inverters[i + 1].InverterID = registryIds[i];
        model->Inverters[i + 1].AcPower = qint64(180 + i) * 10000;
    }
    model->InverterCount = registryIds.size();
    SystemSettings settings;
    settings.SellPrice = 4500;
    StoreThread store(folder.settings, nullptr);
    OverviewsPage page;
    OverviewsPage::Sources src;
    src.model = model.get();
    src.store = &store;
    src.settings = &settings;
    src.currencySymbol = QStringLiteral("$");
    src.clock = &clock;
    page.setSources(src);
    page.resize(1200, 700);
    // Showing the page and running pending events first keeps layout and show work out of the
    // first timed refresh.
    page.show();
    QCoreApplication::processEvents();

    // The first refresh reads the two sums once; every later one works from memory.
    f.firstRefresh = medianMs(1, [&] {
        int shown = 0;
        QObject::connect(&page, &OverviewsPage::dashboardShown, &page, [&shown] { ++shown; });
        // A false return from RefreshDashboard makes the run wait until dashboardShown has fired.
        // A true return ends the run at once.
        if (!page.RefreshDashboard())
            runUntil([&shown] { return shown > 0; });
    });
    int step = 0;
    f.refresh = medianMs(501, [&] {
        // step cycles so AcPower takes values from 1,000,000 to 1,490,000, and each refresh sees a
        // changed reading.
        model->Inverters[1].AcPower = qint64(100 + (++step % 50)) * 10000;  // a new reading each time
        page.RefreshDashboard();
    });
    // A full day of 288 plant rows, every one with power (the generated days are dark at night).
    const QDate fullDay = lastDay.addDays(1);
    {
        QSqlQuery q(db.DetailCon());
        // fullDay is the day after the generated range. Deleting its rows first lets a rerun on a
        // kept folder start again from the same 288 rows instead of adding more.
        q.prepare(QStringLiteral("DELETE FROM TOTALPOWER WHERE MIDATE >= ? AND MIDATE < ?"));
        q.addBindValue(QDateTime(fullDay, QTime(0, 0)));
        q.addBindValue(QDateTime(fullDay.addDays(1), QTime(0, 0)));
        q.exec();
        // All 288 inserts commit in one transaction. Row i lies i*300 s after midnight, e.g. i=287
        // is 23:55, and its power is 100+i, so no row is zero.
        db.DetailCon().transaction();
        q.prepare(QStringLiteral("INSERT INTO TOTALPOWER(MIDATE,MIPOWERFIVE) VALUES(?,?)"));
        for (int i = 0; i < 288; ++i) {
            q.addBindValue(QDateTime(fullDay, QTime(0, 0)).addSecs(i * 300));
            q.addBindValue(100.0 + i);
            q.exec();
        }
        db.DetailCon().commit();
    }
    int curves = 0;
    // The connection is made once, outside the timed body. Each run notes the count and waits
    // until it grows, so the time lasts until the curve is shown.
    QObject::connect(&page, &OverviewsPage::curveShown, &page, [&curves] { ++curves; });
    f.curve = medianMs(21, [&] {
        const int before = curves;
        page.ShowDayPowerChart(fullDay);
        runUntil([&] { return curves > before; });
    });
    // The points come from the last timed run and are printed beside the curve time.
    f.curvePoints = page.PowerChart->points().size();
    return f;
}

}  // namespace

int main(int argc, char **argv)
{
    // An explicitly set platform is kept. Otherwise offscreen lets the widgets run without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitLangTable();
    CurrentLanguage = 1;
    int inverters = 20;
    int days = 365;
    QString keep;
    const QStringList args = app.arguments();
    // Flags are read only with a following value: a flag in last place is ignored, and an unknown
    // argument is skipped.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--inverters")
            inverters = args[++i].toInt();
        else if (args[i] == "--days")
            days = args[++i].toInt();
        else if (args[i] == "--keep")
            keep = args[++i];
    }
    QTemporaryDir tmp;
    // Without --keep, both folders live in the temporary directory, which is removed when tmp is
    // destroyed at exit.
    const QString root = keep.isEmpty() ? tmp.path() : QDir(keep).absolutePath();
    const QDate lastDay(2021, 6, 30);
    const QStringList ids = HistoryGenerator::MakeInverterIds(inverters);
    // The same registry over ten times fewer rows: a tenth of the inverters have history.
    const QStringList fewer = ids.mid(0, qMax(1, inverters / 10));

    const Folder full = makeFolder(root + QStringLiteral("/full"), ids, days, lastDay);
    const Folder tenth = makeFolder(root + QStringLiteral("/tenth"), fewer, days, lastDay);
    if (!full.ok || !tenth.ok)
        return 1;

    const Figures a = measure(full, ids, lastDay);
    const Figures b = measure(tenth, ids, lastDay);
    out << Qt::endl
        << qSetFieldWidth(38) << Qt::left << "median, ms" << qSetFieldWidth(14) << Qt::right
        << QString::number(a.rows) + " rows" << QString::number(b.rows) + " rows" << qSetFieldWidth(0) << Qt::endl;
    auto row = [](const QString &what, double x, double y, const QString &note = {}) {
        out << qSetFieldWidth(38) << Qt::left << what << qSetFieldWidth(14) << Qt::right
            << QString::number(x, 'f', 3) << QString::number(y, 'f', 3) << qSetFieldWidth(0) << "  " << note
            << Qt::endl;
    };
    row("RefreshDashboard, first (reads sums)", a.firstRefresh, b.firstRefresh);
    row("RefreshDashboard, each later (500)", a.refresh, b.refresh,
        QStringLiteral("ratio %1").arg(b.refresh > 0 ? a.refresh / b.refresh : 0, 0, 'f', 2));
    row("ShowDayPowerChart, one day (20)", a.curve, b.curve,
        QStringLiteral("%1 points").arg(a.curvePoints));
    return 0;
}
