// One scan pass of 100 inverters against the simulated DudoVur, with the real
// serial port on a pseudo-terminal. Reports the pass time as a ratio to the
// protocol floor n x (SCANWAITTIME + 10 ms + 42 bytes at 9600 baud) and the
// process CPU time spent during the pass. History goes to a recorder that only
// counts, so the figures are the link's own.

#include "common/seams.h"
#include "i18n/lang_table.h"
#include "link/command_queue.h"
#include "link/dudovur_link.h"
#include "link/pass_recorder.h"
#include "link/poll_session.h"
#include "link/serial_transport.h"
#include "store/settings_store.h"
#include "store/station_model.h"
#include "support/test_doubles.h"
#include "bench_timing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {
constexpr int Inverters = 100;
// The floor and the printout divide this by 10000 to get seconds, so it counts tenths of a
// millisecond.
constexpr qint64 ScanWaitTime = 5000;  // 0.5 s

// Polls done() from a fresh nested event loop that runs for 20 ms at a time. It returns true at
// once if done() already holds, and false once more than timeoutMs has passed without it holding.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}
}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    InitLangTable();
    CurrentLanguage = 1;

    QStringList ids;
    for (int k = 1; k <= Inverters; ++k)
        ids << QStringLiteral("12%1").arg(k, 6, 10, QLatin1Char('0'));

    const QString buildDir = qEnvironmentVariable("PVMON_BUILD_DIR", QCoreApplication::applicationDirPath() + "/..");
    QProcess sim;
    sim.start(buildDir + "/dudovur-sim", {"--id", "0012", "--inverters", ids.join(','), "--quiet", "--seed", "3"});
    QString pty;
    // The simulator announces its pseudo-terminal on stdout as a line "PTY <path>". The wait also
    // ends if the simulator exits, so an empty pty is checked afterwards as a separate failure.
    if (!sim.waitForStarted(5000) || !waitFor([&] {
            while (sim.canReadLine()) {
                const QString l = QString::fromUtf8(sim.readLine()).trimmed();
                if (l.startsWith("PTY "))
                    pty = l.mid(4);
            }
            return !pty.isEmpty() || sim.state() == QProcess::NotRunning;
        }, 10000) || pty.isEmpty()) {
        std::fprintf(stderr, "bench_scan: cannot start %s/dudovur-sim\n", qPrintable(buildDir));
        return 1;
    }

    auto model = std::make_unique<StationModel>();
    for (int k = 1; k <= Inverters; ++k) {
        model->Inverters[k].InverterID = ids[k - 1];
        model->Inverters[k].ModelCode = 12;
    }
    model->InverterCount = Inverters;
    SystemClock clock;
    model->LastDayDate = clock.now();
    SystemSettings settings;
    settings.AutoScan = false;
    settings.ScanWaitTime = ScanWaitTime;
    PollSession session;
    CommandQueue ops, scan;
    RecordingLog log;
    log.echoErrors = true;
    CountingRecorder recorder;
    DudoVurLink link(session, ops, scan, *model, &settings, &log, &clock, &recorder, new SerialTransport);
    // No pause before the first port, and the only candidate is the simulator's terminal, so
    // discovery tries nothing else.
    link.discovery()->setPortDelayMs(0);
    link.discovery()->setPortEnumerator([&](QStringList &l) { l = QStringList{pty}; });
    link.discovery()->StartConnect();
    // Discovery ends either connected or with Discovering cleared. The second test rejects the
    // case where it gave up.
    if (!waitFor([&] { return session.Connected || !session.Discovering; }, 15000) || !session.Connected) {
        std::fprintf(stderr, "bench_scan: no DudoVur found on %s\n", qPrintable(pty));
        return 1;
    }

    bool finished = false;
    QObject::connect(link.events(), &LinkEvents::scanPassFinished, [&] { finished = true; });
    QElapsedTimer wall;
    // CPU is taken in seconds here, to match the wall-clock figure.
    const double cpu0 = cpuNowMs() / 1000;
    wall.start();
    link.scanCycle()->startScan();
    link.scanCycle()->Timer4Timer();  // the pass is due: start it now rather than at the next tick
    QEventLoop loop;
    // A queued connection posts the quit into the loop, so a finish that is signalled before
    // exec() starts still ends the loop instead of being lost.
    QObject::connect(link.events(), &LinkEvents::scanPassFinished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    // Upper bound of 3 s per inverter (300 s for 100). After that the loop quits with finished
    // still false.
    QTimer::singleShot(Inverters * 3000, &loop, &QEventLoop::quit);
    loop.exec();
    const double seconds = wall.nsecsElapsed() / 1e9;
    const double cpu = cpuNowMs() / 1000 - cpu0;
    sim.write("quit\n");
    sim.waitForFinished(3000);

    if (!finished) {
        std::fprintf(stderr, "bench_scan: the pass did not finish\n");
        return 1;
    }
    // The floor per inverter is the wait, 10 ms, and 42 bytes at 10 bit times each: 0.5 + 0.010 +
    // 420/9600 = 0.55375 s. For 100 inverters that gives 55.375 s.
    const double floorSeconds = Inverters * (ScanWaitTime / 10000.0 + 0.010 + 42 * 10 / 9600.0);
    std::printf("bench_scan: %d inverters, SCANWAITTIME %.1f s\n", Inverters, ScanWaitTime / 10000.0);
    std::printf("  pass time       %.3f s\n", seconds);
    std::printf("  protocol floor  %.3f s (n x (wait + 10 ms + 43.75 ms))\n", floorSeconds);
    std::printf("  ratio           %.4f (goal < 1.05)\n", seconds / floorSeconds);
    // CPU seconds divided by wall seconds gives the share of a single core used during the pass.
    std::printf("  CPU during pass %.3f s = %.2f %% of one core (goal < 2 %%)\n", cpu, 100.0 * cpu / seconds);
    std::printf("  failed commands %d\n", log.errors());
    return 0;
}
