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
//   bench_mqtt [--passes N] [--inverters N]

#include "bench_timing.h"
#include "common/fixed_point.h"
#include "common/seams.h"
#include "i18n/lang_table.h"
#include "publish/plant_publisher.h"
#include "publish/snapshot_adapter.h"
#include "store/database.h"
#include "store/history_writer.h"
#include "store/station_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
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

// Runs the event loop until done() or the timeout; the window thread's longest tick gap is
// measured meanwhile by a 1 ms timer.
bool await(const std::function<bool()> &done, int timeoutMs, double *longestGapMs = nullptr)
{
    QElapsedTimer t, gap;
    t.start();
    gap.start();
    double longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, gap.nsecsElapsed() / 1e6);
        gap.restart();
    });
    tick.start(1);
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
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
    int passes = 7;
    int inverters = 1000;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--passes")
            passes = std::max(1, args[++i].toInt());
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
    broker.start("mosquitto", {"-c", conf.fileName()});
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
    HistoryWriter writer(database, *model, &log, &clock);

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

    QVector<double> recordCpu, publishCpu, callMs, gapMs;
    double firstGap = 0;
    for (int pass = 0; pass <= passes; ++pass) {
        for (int s = 1; s <= inverters; ++s) {
            model->Inverters[s].PeriodEnergy = 0.001 * s;
            model->Inverters[s].AcPower = ToFixed(140 + (pass + s) % 10);
        }
        clock.advance(5 * 60 * 1000);
        double c0 = cpuNowMs();
        writer.WriteTotalPower();
        writer.WriteDetailHistory();
        const double recorded = cpuNowMs() - c0;

        // The client works on its own threads: its CPU is counted until the broker has
        // acknowledged every message of the pass.
        sent = 0;
        acked = false;
        c0 = cpuNowMs();
        QElapsedTimer call;
        call.start();
        publisher.publishPass(SnapshotOf(*model, true, QStringLiteral("0012"), 12.5, 34567.8, 4500, settings.currency));
        const double held = call.nsecsElapsed() / 1e6;
        double gap = 0;
        if (!await([&] { return sent > 0 && acked; }, 60000, &gap)) {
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
        publishCpu << published;
        callMs << held;
        gapMs << gap;
    }
    publisher.shutdown();
    broker.terminate();
    broker.waitForFinished(5000);

    const double share = 100.0 * median(publishCpu) / median(recordCpu);
    out << inverters << " inverters, " << passes << " passes (medians):" << Qt::endl
        << "  recording a pass:        " << QString::number(median(recordCpu), 'f', 1) << " ms CPU" << Qt::endl
        << "  publishing the pass:     " << QString::number(median(publishCpu), 'f', 1) << " ms CPU = "
        << QString::number(share, 'f', 2) << " % of the pass (target <= 5 %)" << Qt::endl
        << "  window thread held by the publish call: median "
        << QString::number(median(callMs), 'f', 2) << " ms, longest "
        << QString::number(*std::max_element(callMs.begin(), callMs.end()), 'f', 2) << " ms" << Qt::endl
        << "  longest gap of a 1 ms timer while sending: "
        << QString::number(std::max(firstGap, *std::max_element(gapMs.begin(), gapMs.end())), 'f', 2)
        << " ms (target <= 5 ms)" << Qt::endl;
    return 0;
}
