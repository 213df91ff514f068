// How late a 5 ms timer on the window's thread runs while the store records a scan pass, on
// real embedded files through the program's own path: StorePassRecorder hands the inverter
// list and the pass to the StoreThread (INVERTERLIST rewritten, plant row, detail rows and
// ledger moves in one transaction), exactly as the end of a scan pass does.
//
// The registry is filled as after a pass of simulated replies (readings, counters, energy
// since the last pass); the first pass of each size makes the inverter list and the ledger
// rows, the later ones are the everyday passes. Figures over every tick from the hand-over to
// the pass's outcome on the window's thread; the target is worst <= 20 ms, median <= 6 ms.
//
//   bench_ui_stall [--passes N]   (default 3 passes per size)

#include "bench_timing.h"
#include "common/conversions.h"
#include "common/fixed_point.h"
#include "common/seams.h"
#include "i18n/lang_table.h"
#include "link/store_pass_recorder.h"
#include "store/database.h"
#include "store/settings_store.h"
#include "store/station_model.h"
#include "store/station_registry.h"
#include "store/store_thread.h"
#include "support/test_doubles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

QTextStream out(stdout);

// Every lateness of a 5 ms timer on this thread while it runs, in ms.
class TickProbe {
public:
    TickProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last > 0)
                m_late.append(std::max(0.0, (now - m_last) / 1e6 - 5.0));
            m_last = now;
        });
    }
    void start()
    {
        m_last = 0;
        m_clock.start();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    const QVector<double> &late() const { return m_late; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    QVector<double> m_late;
};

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

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    InitLangTable();
    CurrentLanguage = 1;
    int passes = 3;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i)
        if (args[i] == "--passes")
            passes = std::max(1, args[++i].toInt());

    QTemporaryDir dir;
    RecordingLog log;
    log.echoErrors = true;
    bool allOk = true;
    auto report = [&](const QString &name, const Figures &f) {
        if (!f.ok) {
            out << name << ": not recorded" << Qt::endl;
            allOk = false;
            return;
        }
        const bool met = f.worstMs <= 20 && f.medianMs <= 6;
        out << name << ": worst " << QString::number(f.worstMs, 'f', 2) << " ms, median "
            << QString::number(f.medianMs, 'f', 2) << " ms late over " << f.ticks << " ticks (target worst <= 20, "
            << "median <= 6: " << (met ? "met" : "NOT met") << "); a pass takes " << QString::number(f.passMs, 'f', 0)
            << " ms, of which the hand-over holds the window's thread " << QString::number(f.handOverMs, 'f', 2)
            << " ms" << Qt::endl;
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
        const bool loaded = store.call([](StoreContext &c) {
            StationModel scratch;
            SettingsStore settings(c.db, scratch, c.db.log(), nullptr);
            StationRegistry registry(c.db, scratch, settings, c.db.log(), nullptr);
            return registry.LoadStation();
        });
        if (!loaded) {
            out << "the files in " << folder << " could not be made" << Qt::endl;
            return 1;
        }
        report(QStringLiteral("scan pass of %1 inverters recorded").arg(n), recordPasses(store, *model, n, passes));
        store.finish(60000);
    }

    // Show Data reading 2.1 M rows of history: the next case goes here (the window's thread
    // asks the store for the page and ticks meanwhile, as above).

    return allOk ? 0 : 1;
}
