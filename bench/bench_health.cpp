// Plant health: judging one recorded pass of 1,000 and of 10,000 inverters, on a thread of its
// own as on the store thread (which judges right after it has recorded the pass). Midday passes:
// inverters in areas of 20, under drifting clouds, a few silent, one stuck at 0 W, one weak.
// Reports the median and the longest of the timed passes after a warm-up; the targets are
// <= 2 ms at 1,000 and <= 20 ms at 10,000 inverters.
//
//   bench_health [--passes N]

#include "health/plant_health.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

struct Figures {
    double firstMs = 0;
    QVector<double> ms;
    int changes = 0;
    int open = 0;
};

Figures judgeMany(int inverters, int passes)
{
    health::PlantHealth h;
    health::PassSample p;
    p.inverters.resize(inverters);
    for (int k = 0; k < inverters; ++k) {
        health::InverterSample &x = p.inverters[k];
        x.id = QStringLiteral("%1%2").arg(26 + k % 4).arg(k, 6, 10, QLatin1Char('0'));
        x.area = QStringLiteral("%1").arg(k / 20, 4, 10, QLatin1Char('0'));
        x.ratedW = 400;
    }
    Figures f;
    std::vector<double> owed(size_t(inverters), 0.0);
    const int warm = 30;
    QDateTime t(QDate(2026, 6, 18), QTime(9, 0));
    for (int i = 0; i < warm + passes; ++i, t = t.addSecs(300)) {
        p.time = t;
        for (int k = 0; k < inverters; ++k) {
            health::InverterSample &x = p.inverters[k];
            const double cloud = 0.75 + 0.25 * std::sin(0.05 * k + 0.7 * i);
            double share = 0.8 * cloud;
            x.answered = k % 97 != 5 || i % 3 != 0;   // a few replies lost now and then
            if (k == 3)
                share = 0;                              // stuck
            if (k == 7)
                share *= 0.6;                           // weak
            // Energy is read from the counter: what a lost reply did not bring, the next one does.
            owed[size_t(k)] += 0.4 * share * 5 / 60;
            x.state = x.answered ? 0 : 2;
            x.acPowerW = x.answered ? 400 * share : 0;
            x.energyKwh = x.answered ? owed[size_t(k)] : 0;
            if (x.answered)
                owed[size_t(k)] = 0;
        }
        QElapsedTimer timer;
        timer.start();
        const health::Outcome o = h.judge(p);
        const double ms = timer.nsecsElapsed() / 1e6;
        f.changes += int(o.changes.size());
        f.open = o.openCount;
        if (i == 0)
            f.firstMs = ms;
        else if (i >= warm)
            f.ms << ms;
    }
    return f;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int passes = 100;
    const QStringList args = app.arguments();
    const int at = int(args.indexOf(QStringLiteral("--passes")));
    if (at > 0 && at + 1 < args.size())
        passes = std::max(1, args[at + 1].toInt());

    QTextStream out(stdout);
    for (const auto &[inverters, targetMs] : {std::pair {1000, 2.0}, std::pair {10000, 20.0}}) {
        Figures f;
        QThread *store = QThread::create([&] { f = judgeMany(inverters, passes); });
        store->start();
        store->wait();
        delete store;
        const double worst = *std::max_element(f.ms.begin(), f.ms.end());
        out << inverters << " inverters, " << passes << " passes: judging one pass median "
            << QString::number(median(f.ms), 'f', 3) << " ms, longest " << QString::number(worst, 'f', 3)
            << " ms (target <= " << targetMs << " ms); the first pass " << QString::number(f.firstMs, 'f', 3)
            << " ms; " << f.changes << " changes, " << f.open << " open at the end" << Qt::endl;
    }
    return 0;
}
