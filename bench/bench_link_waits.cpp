// How late a 5 ms timer on the window's thread runs while the link and the store wait on a
// device or a host, and what a link that is down costs while it waits:
//   - discovery: the pause before the first port (3000 ms) and the identify exchange with the
//     simulated DudoVur on a pseudo-terminal;
//   - the pump: a state request that goes unanswered, three transmissions with their reply
//     waits and pauses, then the failure;
//   - the store: the attach to a host that takes the connection and says nothing, until its
//     connect timeout (10 s);
//   - a port lost under a running pass: the process CPU time of the quiet second after it.
// Targets: worst lateness < 100 ms in the link's waits, <= 50 ms in the store's; the quiet
// second < 50 ms of CPU. The tests check that the timer is delivered, never inside a link
// call; the figures are here.
//
//   bench_link_waits

#include "bench_timing.h"
#include "common/seams.h"
#include "i18n/lang_table.h"
#include "link/command_queue.h"
#include "link/dudovur_link.h"
#include "link/poll_session.h"
#include "link/serial_transport.h"
#include "store/database.h"
#include "store/station_model.h"
#include "store/system_settings.h"
#include "store/station_sql.h"
#include "store/store_thread.h"
#include "support/test_doubles.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

// Runs the event loop until done() holds or the time is up; true when it holds.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
}

// The simulated DudoVur; its terminal's path, empty when it did not start.
QString startSim(QProcess &sim, const QStringList &args)
{
    const QString buildDir = qEnvironmentVariable("PVMON_BUILD_DIR", QCoreApplication::applicationDirPath() + "/..");
    sim.start(buildDir + "/dudovur-sim", args);
    QString pty;
    if (!sim.waitForStarted(5000))
        return {};
    waitFor(
        [&] {
            while (sim.canReadLine()) {
                const QString l = QString::fromUtf8(sim.readLine()).trimmed();
                if (l.startsWith("PTY "))
                    pty = l.mid(4);
            }
            return !pty.isEmpty() || sim.state() == QProcess::NotRunning;
        },
        10000);
    return pty;
}

struct Link {
    explicit Link(int inverters)
    {
        for (int k = 1; k <= inverters; ++k) {
            model->Inverters[k].InverterID = QStringLiteral("12%1").arg(k, 6, 10, QLatin1Char('0'));
            model->Inverters[k].ModelCode = 12;
        }
        model->InverterCount = inverters;
        model->LastDayDate = clock.now();
        settings.AutoScan = false;
        settings.ScanWaitTime = 5000;  // 0.5 s
        link = std::make_unique<DudoVurLink>(session, ops, scan, *model, &settings, &log, &clock, &recorder,
                                             new SerialTransport);
    }
    QStringList ids() const
    {
        QStringList out;
        for (int k = 1; k <= model->InverterCount; ++k)
            out << model->Inverters[k].InverterID;
        return out;
    }
    std::unique_ptr<StationModel> model = std::make_unique<StationModel>();
    SystemClock clock;
    SystemSettings settings;
    PollSession session;
    CommandQueue ops, scan;
    RecordingLog log;
    CountingRecorder recorder;
    std::unique_ptr<DudoVurLink> link;
};

void report(const char *what, const TickProbe &probe, double budgetMs)
{
    std::printf("  %-44s worst %6.1f ms, median %4.1f ms, %5lld ticks (goal worst < %.0f ms)\n", what, probe.worst(),
                probe.median(), qlonglong(probe.late().size()), budgetMs);
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    InitLangTable();
    CurrentLanguage = 1;
    std::printf("bench_link_waits: the window's 5 ms timer while the link and the store wait\n");

    // Discovery, then the pump's unanswered request, against the simulator.
    {
        Link l(2);
        QProcess sim;
        // The simulator knows the first inverter only: the second stays silent.
        const QString pty = startSim(sim, {"--id", "0012", "--inverters", l.ids().first(), "--quiet"});
        if (pty.isEmpty()) {
            std::fprintf(stderr, "bench_link_waits: cannot start dudovur-sim\n");
            return 1;
        }
        Discovery *d = l.link->discovery();
        d->setPortDelayMs(3000);
        d->setIdentifyWaitMs(1000);
        d->setPortEnumerator([&](QStringList &list) { list = QStringList{pty}; });
        TickProbe probe;
        probe.start();
        d->StartConnect();
        if (!waitFor([&] { return l.session.Connected || !l.session.Discovering; }, 15000) || !l.session.Connected) {
            std::fprintf(stderr, "bench_link_waits: no DudoVur found\n");
            return 1;
        }
        probe.stop();
        report("discovery (3000 ms pause, identify)", probe, 100);

        TickProbe pump;
        pump.start();
        l.link->pump()->Enqueue(QueueKind::Operations,
                                Frame::request(Frame::State, "0012", "", l.model->Inverters[2].InverterID, 0));
        waitFor([&] { return l.ops.isEmpty(); }, 15000);
        pump.stop();
        report("pump (3 x 500 ms unanswered, resends)", pump, 100);
        sim.write("quit\n");
        sim.waitForFinished(3000);
    }

    // The store's attach to a silent host.
    {
        QTcpServer silent;
        QTemporaryDir dir;
        if (!silent.listen(QHostAddress::LocalHost) || !dir.isValid()) {
            std::fprintf(stderr, "bench_link_waits: no silent host\n");
            return 1;
        }
        DbSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = silent.serverPort();
        s.password = QStringLiteral("never-Sent1");
        s.sysDbPath = dir.filePath(QStringLiteral("PVMSYSTEM.FDB"));
        s.detailDbPath = dir.filePath(QStringLiteral("PVMDETAIL.FDB"));
        RecordingLog log;
        auto store = std::make_unique<StoreThread>(s, &log);
        TickProbe probe;
        probe.start();
        bool done = false;
        store->runThen(
            [](StoreContext &c) { return StationSql::LoadStation(c.db, nullptr, c.log).ok; },
            &app, [&](bool) { done = true; });
        waitFor([&] { return done; }, (Database::serverConnectTimeoutSeconds() + 20) * 1000);
        probe.stop();
        char what[64];
        std::snprintf(what, sizeof what, "store (silent host, %d s connect timeout)",
                      Database::serverConnectTimeoutSeconds());
        report(what, probe, 50);
        store->finish(5000);
    }

    // A port lost under a running pass, then a quiet second.
    {
        Link l(10);
        QProcess sim;
        const QString pty = startSim(sim, {"--id", "0012", "--any", "--quiet", "--close-after", "6"});
        if (pty.isEmpty()) {
            std::fprintf(stderr, "bench_link_waits: cannot start dudovur-sim\n");
            return 1;
        }
        l.link->discovery()->setPortDelayMs(0);
        l.link->discovery()->setPortEnumerator([&](QStringList &list) { list = QStringList{pty}; });
        l.link->discovery()->StartConnect();
        if (!waitFor([&] { return l.session.Connected; }, 15000)) {
            std::fprintf(stderr, "bench_link_waits: no DudoVur found\n");
            return 1;
        }
        l.link->scanCycle()->startScan();
        l.link->scanCycle()->Timer4Timer();
        if (!waitFor([&] { return !l.session.Connected; }, 15000)) {
            std::fprintf(stderr, "bench_link_waits: the port did not go away\n");
            return 1;
        }
        const double cpu0 = cpuNowMs();
        QElapsedTimer quiet;
        quiet.start();
        waitFor([] { return false; }, 1000);
        std::printf("  %-44s %6.1f ms of CPU in %lld ms (goal < 50 ms)\n", "link down after a lost port", cpuNowMs() - cpu0,
                    qlonglong(quiet.elapsed()));
        sim.kill();
        sim.waitForFinished(3000);
    }
    return 0;
}
