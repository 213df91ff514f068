// Publishing a recorded pass of 1,000 inverters to a real mosquitto on 127.0.0.1.
//
// Reports, as medians over the passes:
//   - the CPU time of the pass's recording (plant row and 1,000 detail rows with their ledger
//     moves, embedded Firebird in this process) and the CPU time that publishing the same pass
//     adds (the snapshot built from the registry, the JSON of 1,001 state messages, the
//     library's sending), as a share of the first; the target is at most 5 %;
//   - how long the window's thread is held by one publish call (snapshot and hand-over), and
//     the longest gap between the ticks of a 1 ms timer on the window's thread while the client
//     sends, the first pass (12,007 discovery configs) included; the target is 5 ms.
//
// The pass's CPU time also has the polling: every inverter's state request and reply through
// the real serial port to the simulated DudoVur. It is measured on a polled pass of --poll
// inverters (default 100, about a minute) and scaled to the pass's inverters.
//
//   bench_mqtt [--passes N] [--inverters N] [--poll N]

#include "bench_timing.h"
#include "common/fixed_point.h"
#include "common/seams.h"
#include "i18n/lang_table.h"
#include "publish/ha_messages.h"
#include "publish/plant_publisher.h"
#include "publish/snapshot_adapter.h"
#include "store/database.h"
#include "store/history_writer.h"
#include "store/station_model.h"
#include "link/command_queue.h"
#include "link/dudovur_link.h"
#include "link/poll_session.h"
#include "link/serial_transport.h"
#include "store/settings_store.h"
#include "support/test_doubles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace {

QTextStream out(stdout);

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// Runs the event loop (no spinning) until done() or the timeout. With longestGapMs, a 1 ms
// timer on this thread measures meanwhile the longest time the thread could not serve it.
bool await(const std::function<bool()> &done, int timeoutMs, double *longestGapMs = nullptr)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(2);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    QElapsedTimer gap;
    double longest = 0;
    QTimer tick;
    if (longestGapMs) {
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, gap.nsecsElapsed() / 1e6);
            gap.restart();
        });
        gap.start();
        tick.start(1);
    }
    loop.exec();
    if (longestGapMs)
        *longestGapMs = longest;
    return done();
}

class CountingLog : public LogSink {
public:
    void AppendLog(bool ok, const QString &line) override
    {
        if (!ok)
            out << "log (error): " << line << Qt::endl;
    }
};

// Process CPU of one polled pass of n inverters against the simulated DudoVur, in ms.
double pollingCpuMs(int n)
{
    QStringList ids;
    for (int k = 1; k <= n; ++k)
        ids << QStringLiteral("12%1").arg(k, 6, 10, QLatin1Char('0'));
    const QString buildDir = qEnvironmentVariable("PVMON_BUILD_DIR", QCoreApplication::applicationDirPath() + "/..");
    QProcess sim;
    sim.start(buildDir + "/dudovur-sim", {"--id", "0012", "--inverters", ids.join(','), "--quiet", "--seed", "3"});
    QString pty;
    if (!sim.waitForStarted(5000) || !await([&] {
            while (sim.canReadLine()) {
                const QString l = QString::fromUtf8(sim.readLine()).trimmed();
                if (l.startsWith("PTY "))
                    pty = l.mid(4);
            }
            return !pty.isEmpty();
        }, 10000)) {
        out << "cannot start the simulator" << Qt::endl;
        return -1;
    }
    auto model = std::make_unique<StationModel>();
    for (int k = 1; k <= n; ++k) {
        model->Inverters[k].InverterID = ids[k - 1];
        model->Inverters[k].ModelCode = 12;
    }
    model->InverterCount = n;
    SystemClock clock;
    model->LastDayDate = clock.now();
    SystemSettings settings;
    settings.AutoScan = false;
    settings.ScanWaitTime = 5000;
    PollSession session;
    CommandQueue ops, scan;
    RecordingLog log;
    ScriptedPrompt prompt;
    CountingRecorder recorder;
    DudoVurLink link(session, ops, scan, *model, &settings, &log, &clock, &recorder, new SerialTransport);
    link.discovery()->setPortDelayMs(0);
    link.discovery()->setPortEnumerator([&](QStringList &l) { l = QStringList{pty}; });
    link.discovery()->StartConnect();
    if (!await([&] { return session.Connected || !session.Discovering; }, 15000) || !session.Connected) {
        out << "no DudoVur on " << pty << Qt::endl;
        return -1;
    }
    bool finished = false;
    QObject::connect(link.events(), &LinkEvents::scanPassFinished, [&] { finished = true; });
    const double cpu0 = cpuNowMs();
    link.scanCycle()->startScan();
    link.scanCycle()->Timer4Timer();
    await([&] { return finished; }, n * 3000);  // checked every 2 ms: a few ms of CPU
    const double cpu = cpuNowMs() - cpu0;
    sim.write("quit\n");
    sim.waitForFinished(3000);
    return finished ? cpu : -1;
}

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    InitLangTable();
    CurrentLanguage = 1;
    int passes = 10;
    int inverters = 1000;
    int polled = 100;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--passes")
            passes = std::max(1, args[++i].toInt());
        else if (args[i] == "--poll")
            polled = std::max(0, args[++i].toInt());
        else if (args[i] == "--inverters")
            inverters = std::clamp(args[++i].toInt(), 1, StationModel::MaxInverters);
    }

    // The broker.
    QTemporaryDir tmp;
    const int port = freePort();
    QFile conf(tmp.filePath("mosquitto.conf"));
    if (!conf.open(QIODevice::WriteOnly)
        || conf.write("persistence false\nlog_dest none\nmax_queued_messages 0\nlistener " + QByteArray::number(port)
                      + " 127.0.0.1\nallow_anonymous true\n") <= 0) {
        out << "cannot write the broker's configuration" << Qt::endl;
        return 1;
    }
    conf.close();
    QProcess broker;
    QString program = QStandardPaths::findExecutable(QStringLiteral("mosquitto"));
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(QStringLiteral("mosquitto"), {QStringLiteral("/usr/sbin")});
    broker.start(program, {"-c", conf.fileName()});
    if (!broker.waitForStarted(10000)) {
        out << "mosquitto did not start" << Qt::endl;
        return 1;
    }

    // The plant and its history files.
    auto model = std::make_unique<StationModel>();
    for (int k = 1; k <= inverters; ++k) {
        InverterEntry &e = model->Inverters[k];
        e.InverterID = QStringLiteral("%1%2").arg(10 + k % 50).arg(k, 6, 10, QLatin1Char('0'));
        e.ModelCode = 10 + k % 50;
        e.State = 0;
        e.DcVoltage = ToFixed(31.5 + k % 7);
        e.DcCurrent = ToFixed(4.25);
        e.AcVoltage = ToFixed(230.1);
        e.AcCurrent = ToFixed(0.61);
        e.AcPower = ToFixed(140.36);
        e.LifetimeEnergy = 1000 + k;
        e.TodayEnergy = 1.5;
    }
    model->InverterCount = inverters;
    DbSettings db;
    db.sysDbPath = tmp.filePath("SysData/PVMSYSTEM.FDB");
    db.detailDbPath = tmp.filePath("SysData/PVMDETAIL.FDB");
    Database database(db);
    if (!database.EnsureDatabaseFiles() || !database.SwitchDetailCon(true, false)) {
        out << "cannot make the history files" << Qt::endl;
        return 1;
    }
    ManualClock clock(QDateTime(QDate(2021, 6, 30), QTime(6, 0)));
    CountingLog log;
    HistoryWriter writer(database, &log);

    MqttSettings settings;
    settings.enabled = true;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.currency = QStringLiteral("EUR");
    PlantPublisher publisher(nullptr, &log);
    int sent = 0;
    bool acked = false;
    QObject::connect(&publisher, &PlantPublisher::published, [&](int n) { sent += n; });
    QObject::connect(&publisher, &PlantPublisher::acknowledged, [&] { acked = true; });
    publisher.apply(settings);
    if (!await([&] { return publisher.brokerConnected(); }, 15000)) {
        out << "no connection to the broker" << Qt::endl;
        return 1;
    }

    // The machine's own: the longest gap of the same timer with nothing being published.
    double idleGap = 0;
    {
        QElapsedTimer idle;
        idle.start();
        await([&] { return idle.elapsed() >= 2000; }, 3000, &idleGap);
    }
    // The messages alone: JSON and topics of one pass, on this thread.
    const PlantSnapshot sample = SnapshotOf(*model, true, QStringLiteral("0012"), clock.today(), 12.5, 34567.8, 4500, settings.currency);
    const double formatMs = medianMs(5, [&] {
        qsizetype bytes = HaMessages::PlantState(settings, sample).payload.size();
        for (const InverterValues &v : sample.inverters)
            bytes += HaMessages::InverterState(settings, v).payload.size();
        Q_UNUSED(bytes);
    });

    QVector<double> recordCpu, publishCpu, callMs, gapMs;
    double firstGap = 0;
    for (int pass = 0; pass <= passes; ++pass) {
        for (int s = 1; s <= inverters; ++s) {
            model->Inverters[s].PeriodEnergy = 0.001 * s;
            model->Inverters[s].AcPower = ToFixed(140 + (pass + s) % 10);
        }
        clock.advance(5 * 60 * 1000);
        double c0 = cpuNowMs();
        writer.Record(PassRecord::take(*model, clock.now()));
        const double recorded = cpuNowMs() - c0;

        // The client works on its own threads: its CPU is counted until the broker has
        // acknowledged every message of the pass.
        sent = 0;
        acked = false;
        c0 = cpuNowMs();
        QElapsedTimer call;
        call.start();
        publisher.publishPass(SnapshotOf(*model, true, QStringLiteral("0012"), clock.today(), 12.5, 34567.8, 4500, settings.currency));
        const double held = call.nsecsElapsed() / 1e6;
        // Odd passes measure the window thread's gaps, even ones the CPU without the gap timer.
        const bool gapPass = pass % 2 == 1;
        double gap = 0;
        if (!await([&] { return sent > 0 && acked; }, 60000, gapPass || pass == 0 ? &gap : nullptr)) {
            out << "the pass was not published" << Qt::endl;
            return 1;
        }
        const double published = cpuNowMs() - c0;
        if (pass == 0) {
            firstGap = gap;  // the first pass also sends every discovery config
            out << "first pass: " << sent << " messages (discovery included), "
                << QString::number(published, 'f', 1) << " ms CPU, longest window-thread gap "
                << QString::number(gap, 'f', 2) << " ms" << Qt::endl;
            continue;
        }
        recordCpu << recorded;
        callMs << held;
        if (gapPass)
            gapMs << gap;
        else
            publishCpu << published;
    }
    publisher.shutdown();
    const double pollCpu = polled > 0 ? pollingCpuMs(polled) : -1;
    broker.terminate();
    broker.waitForFinished(5000);

    const double share = 100.0 * median(publishCpu) / median(recordCpu);
    std::sort(callMs.begin(), callMs.end());
    std::sort(gapMs.begin(), gapMs.end());
    if (pollCpu > 0) {
        const double pass = median(recordCpu) + pollCpu * inverters / polled;
        out << "polling " << polled << " inverters: " << QString::number(pollCpu, 'f', 1) << " ms CPU; a whole pass of "
            << inverters << " (polling scaled + recording): " << QString::number(pass, 'f', 0)
            << " ms CPU; publishing adds " << QString::number(100.0 * median(publishCpu) / pass, 'f', 2)
            << " % (target <= 5 %)" << Qt::endl;
    }
    out << inverters << " inverters, " << passes << " passes (medians):" << Qt::endl
        << "  recording a pass:        " << QString::number(median(recordCpu), 'f', 1) << " ms CPU" << Qt::endl
        << "  publishing the pass:     " << QString::number(median(publishCpu), 'f', 1) << " ms CPU = "
        << QString::number(share, 'f', 2) << " % of the recording alone" << Qt::endl
        << "    of which the JSON of " << inverters + 1 << " state messages: " << QString::number(formatMs, 'f', 1)
        << " ms" << Qt::endl
        << "  window thread held by the publish call (snapshot + hand-over): median "
        << QString::number(median(callMs), 'f', 2) << " ms, longest " << QString::number(callMs.last(), 'f', 2)
        << " ms (target <= 5 ms)" << Qt::endl
        << "  longest gap of a 1 ms timer on the window thread while sending: median over passes "
        << QString::number(median(gapMs), 'f', 2) << " ms, longest " << QString::number(gapMs.last(), 'f', 2)
        << " ms; first pass with discovery " << QString::number(firstGap, 'f', 2) << " ms; with nothing sent "
        << QString::number(idleGap, 'f', 2) << " ms (the machine's own scheduling)" << Qt::endl;
    return 0;
}
