// How late a 5 ms timer on the window's thread runs while the store records a scan pass, on
// real embedded files through the program's own path: StorePassRecorder hands the inverter
// list and the pass to the StoreThread (INVERTERLIST rewritten, plant row, detail rows and
// ledger moves in one transaction), exactly as the end of a scan pass does.
//
// The registry is filled as after a pass of simulated replies (readings, counters, energy
// since the last pass); the first pass of each size makes the inverter list and the ledger
// rows, the later ones are the everyday passes. Figures over every tick from the hand-over to
// the pass's outcome on the window's thread; the target is worst <= 20 ms, median <= 6 ms.
// Then the same while the Data tab's Show Data reads a month, a year and all years of 2.1 M
// rows of history (20 inverters, a year of five-minute rows); the target there is one frame,
// worst <= 16 ms.
//
//   bench_ui_stall [--passes N] [--keep DIR]   (default 3 passes per size; with --keep, DIR
//                                               keeps the generated history for later runs)

#include "bench_timing.h"
#include "common/conversions.h"
#include "common/fixed_point.h"
#include "common/seams.h"
#include "i18n/lang_table.h"
#include "link/store_pass_recorder.h"
#include "store/database.h"
#include "store/history_generator.h"
#include "store/station_model.h"
#include "store/station_sql.h"
#include "store/store_thread.h"
#include "support/test_doubles.h"
#include "views/data_page.h"
#include "views/history_grid_model.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

QTextStream out(stdout);

struct Figures {
    double worstMs = 0;
    double medianMs = 0;
    int ticks = 0;
    double passMs = 0;      // median from the hand-over to the outcome
    double handOverMs = 0;  // the longest the hand-over itself held the window's thread
    bool ok = false;
};

// Readings of a pass: every inverter produced a little since the last one.
void fillPass(StationModel &model, int n, int pass)
{
    for (int s = 1; s <= n; ++s) {
        InverterEntry &e = model.Inverters[s];
        const double produced = 0.01 * (1 + (s + pass) % 7);
        e.State = 1;
        e.DcVoltage = ToFixed(31.5 + s % 5);
        e.DcCurrent = ToFixed(6.2);
        e.AcVoltage = ToFixed(230.1);
        e.AcCurrent = ToFixed(0.85);
        e.AcPower = ToFixed(195.6);
        e.Temperature = 41;
        e.LifetimeEnergy = RoundDecimals(2, e.LifetimeEnergy + produced);
        e.TodayEnergy = RoundDecimals(2, e.TodayEnergy + produced);
        e.PeriodEnergy = RoundDecimals(4, e.PeriodEnergy + produced);
        model.PlantLifetimeEnergy += produced;
    }
}

// Registers n inverters and records passes of them; each pass runs the event loop until the
// store's outcome of it arrives on this thread.
Figures recordPasses(StoreThread &store, StationModel &model, int n, int passes)
{
    Figures f;
    for (int s = 1; s <= n; ++s) {
        InverterEntry &e = model.Inverters[s];
        e = InverterEntry{};
        e.InverterID = QStringLiteral("12%1").arg(s, 6, 10, QLatin1Char('0'));
        e.ModelCode = 12;
        e.DataPlusID = QStringLiteral("%1").arg(1 + (s - 1) / 100, 4, 10, QLatin1Char('0'));
        e.LifetimeEnergy = 100 + s % 50;
        e.DayStartEnergy = e.LifetimeEnergy;
    }
    model.InverterCount = n;
    const QString notRegistered =
        store.call([rows = StationSql::ListRows(model)](StoreContext &c) { return StationSql::InsertInverterRows(c.db, rows); });
    if (!notRegistered.isEmpty())
        qWarning("%s", qPrintable(notRegistered));
    SystemClock clock;
    StorePassRecorder recorder(store, model, &clock);
    TickProbe probe;
    QVector<double> passMs;
    for (int p = 0; p < passes; ++p) {
        fillPass(model, n, p);
        QEventLoop loop;
        bool written = false;
        const auto c = QObject::connect(&store, &StoreThread::historyOutcome, &loop,
                                        [&](const HistoryWriter::Outcome &o) {
                                            written = o.recorded && o.written > 0;
                                            loop.quit();
                                        });
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        QElapsedTimer t;
        // The pass ends while the timer is already ticking, so the hand-over's own time counts.
        probe.start();
        QTimer::singleShot(23, &loop, [&] {
            t.start();
            // The end of a scan pass.
            QElapsedTimer handOver;
            handOver.start();
            recorder.SaveInverterList();
            recorder.RecordPass();
            f.handOverMs = std::max(f.handOverMs, handOver.nsecsElapsed() / 1e6);
        });
        loop.exec();
        probe.stop();
        passMs << t.nsecsElapsed() / 1e6;
        QObject::disconnect(c);
        if (!written)
            return f;
    }
    QVector<double> late = probe.late();
    std::sort(late.begin(), late.end());
    std::sort(passMs.begin(), passMs.end());
    f.ticks = int(late.size());
    f.worstMs = late.isEmpty() ? 0 : late.last();
    f.medianMs = late.isEmpty() ? 0 : late[late.size() / 2];
    f.passMs = passMs[passMs.size() / 2];
    f.ok = true;
    return f;
}

// Show Data over a year of history: the window's thread sends the page's reads to the store
// and ticks until the grid and the bars are shown.
Figures showData(const DbSettings &settings, const QDate &lastDay, int year, int month)
{
    Figures f;
    ManualClock clock(QDateTime(lastDay, QTime(23, 59)));
    StoreThread store(settings, nullptr);
    DataPage page;
    page.attach(store, &clock, nullptr, nullptr);
    page.resize(1280, 720);
    page.show();
    page.setUp();
    runUntil([&] { return !page.busy(); });
    auto *years = page.headerTools()->findChild<QComboBox *>(QStringLiteral("cmbYearList"));
    auto *months = page.headerTools()->findChild<QComboBox *>(QStringLiteral("cmbMonthList"));
    years->setCurrentText(year ? QString::number(year) : QString());
    months->setCurrentIndex(month);
    TickProbe probe;
    QVector<double> showMs;
    for (int run = 0; run < 5; ++run) {
        probe.start();
        QElapsedTimer t;
        t.start();
        page.btnShowDataClick();
        runUntil([&] { return !page.busy(); });
        page.repaint();  // the paint of the new grid and bars holds the window's thread too
        showMs << t.nsecsElapsed() / 1e6;
        probe.stop();
    }
    std::sort(showMs.begin(), showMs.end());
    f.ticks = probe.late().size();
    f.worstMs = probe.worst();
    f.medianMs = probe.median();
    f.passMs = showMs[showMs.size() / 2];
    f.ok = page.gridModel().rowCount() > 3;
    return f;
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitLangTable();
    CurrentLanguage = 1;
    int passes = 3;
    QString keep;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--passes")
            passes = std::max(1, args[++i].toInt());
        else if (args[i] == "--keep")
            keep = args[++i];
    }

    QTemporaryDir dir;
    RecordingLog log;
    log.echoErrors = true;
    bool allOk = true;
    auto report = [&](const QString &name, const Figures &f, double worstTarget = 20) {
        if (!f.ok) {
            out << name << ": not recorded" << Qt::endl;
            allOk = false;
            return;
        }
        const bool met = f.worstMs <= worstTarget && f.medianMs <= 6;
        out << name << ": worst " << QString::number(f.worstMs, 'f', 2) << " ms, median "
            << QString::number(f.medianMs, 'f', 2) << " ms late over " << f.ticks << " ticks (target worst <= "
            << worstTarget << ", "
            << "median <= 6: " << (met ? "met" : "NOT met") << "); it takes " << QString::number(f.passMs, 'f', 0)
            << " ms";
        if (f.handOverMs > 0)
            out << ", of which the hand-over holds the window's thread " << QString::number(f.handOverMs, 'f', 2)
                << " ms";
        out << Qt::endl;
    };

    for (const int n : {1000, 10000}) {
        const QString folder = dir.filePath(QStringLiteral("plant%1").arg(n));
        QDir().mkpath(folder);
        DbSettings s;
        s.sysDbPath = folder + QStringLiteral("/PVMSYSTEM.FDB");
        s.detailDbPath = folder + QStringLiteral("/PVMDETAIL.FDB");
        s.password = QStringLiteral("masterkey");
        StoreThread store(s, &log);
        auto model = std::make_unique<StationModel>();
        // The files are made and the (empty) station read, as at the program's start.
        const bool loaded = store.call([](StoreContext &c) { return StationSql::LoadStation(c.db, nullptr, c.log).ok; });
        if (!loaded) {
            out << "the files in " << folder << " could not be made" << Qt::endl;
            return 1;
        }
        report(QStringLiteral("scan pass of %1 inverters recorded").arg(n), recordPasses(store, *model, n, passes));
        store.finish(60000);
    }

    {
        const QString home = keep.isEmpty() ? dir.filePath(QStringLiteral("history")) : keep;
        DbSettings s;
        s.sysDbPath = home + QStringLiteral("/SysData/PVMSYSTEM.FDB");
        s.detailDbPath = home + QStringLiteral("/SysData/PVMDETAIL.FDB");
        const QDate lastDay(2021, 6, 30);
        if (!QFileInfo::exists(s.detailDbPath)) {
            Database db(s);
            HistoryGenerator::Plan plan;
            plan.inverterIds = HistoryGenerator::MakeInverterIds(20);
            plan.lastDay = lastDay;
            plan.days = 365;
            const auto made = HistoryGenerator::Generate(db, plan);
            if (!made.ok) {
                out << "history generation failed: " << made.error << Qt::endl;
                return 1;
            }
            out << "history: " << made.detailRows << " DETAILHISTORY rows" << Qt::endl;
        }
        const struct {
            const char *what;
            int year, month;
        } cases[] = {{"Show Data of a month (2021-06)", 2021, 6}, {"Show Data of a year (2021)", 2021, 0},
                     {"Show Data of all years", 0, 0}};
        // Show Data holds the window's thread no longer than one frame.
        for (const auto &c : cases)
            report(QString::fromLatin1(c.what), showData(s, lastDay, c.year, c.month), 16);
    }

    return allOk ? 0 : 1;
}
