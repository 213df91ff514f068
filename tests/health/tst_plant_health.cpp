// Plant health over a synthetic year of 5-minute passes: 20 inverters in two areas under a sun
// that rises and sets with the seasons, clouds that drift across the plant (each inverter is read
// a little later and a few metres further than the one before it), two snowy days, one inverter
// shaded every morning, a night with the PC off, a user switch-off, a 50 % power limit and now and
// then a reply lost on the line. On that year nothing may be raised; each fault put into it must be
// raised in time, exactly once, and end when the fault ends.

#include "health/plant_health.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <functional>

#include <cmath>
#include <vector>

using namespace health;

namespace {

constexpr int Inverters = 20;
constexpr int StepS = 300;
constexpr double Pi = 3.14159265358979323846;
const QDate Year0(2025, 1, 1);
const QDate FaultDay(2025, 6, 18);

uint64_t mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}
double unit(uint64_t h) { return double(h >> 11) / double(1ULL << 53); }

QString idOf(int k)
{
    // Models 18..21 (300 W), 26..29 (400 W), 34..37 (500 W).
    static const int prefix[] = {18, 26, 34};
    return QStringLiteral("%1%2").arg(prefix[k % 3]).arg(100000 + k, 6, 10, QLatin1Char('0'));
}
double ratedOf(int k) { return 300.0 + 100.0 * (k % 3); }
QString areaOf(int k) { return k < Inverters / 2 ? QStringLiteral("0101") : QStringLiteral("0102"); }

// Share of rated power the sun allows at local hour h of day-of-year doy (0 at night).
double sun(int doy, double h)
{
    const double season = std::sin(2 * Pi * (doy - 80) / 365.0);
    const double length = 12 + 4 * season;
    const double rise = 12.5 - length / 2;
    if (h <= rise || h >= rise + length)
        return 0;
    const double peak = 0.55 + 0.4 * season;
    return peak * std::pow(std::sin(Pi * (h - rise) / length), 1.3);
}

// The clouds of a day over a point s metres along the wind (s = wind speed x time - position).
double clouds(int doy, double s)
{
    const double cloudiness = unit(mix(uint64_t(doy) * 7919));
    constexpr double Knot = 600;
    const double f = s / Knot;
    const double k = std::floor(f);
    const double a = unit(mix(uint64_t(doy) << 32 ^ uint64_t(int64_t(k))));
    const double b = unit(mix(uint64_t(doy) << 32 ^ uint64_t(int64_t(k) + 1)));
    const double u = f - k;
    const double v = a + (b - a) * u * u * (3 - 2 * u);
    const double cover = std::clamp((v - (1 - cloudiness)) / 0.15, 0.0, 1.0);
    return 1 - 0.75 * cover;
}

bool snowy(const QDate &d) { return d == QDate(2025, 1, 15) || d == QDate(2025, 1, 16); }
bool pcOff(const QDateTime &t)
{
    static const QDateTime from(QDate(2025, 4, 10), QTime(20, 0), Qt::UTC);
    static const QDateTime to(QDate(2025, 4, 11), QTime(9, 0), Qt::UTC);
    return t >= from && t < to;
}
bool userOff(int k, const QDateTime &t)
{
    return k == 5 && t.date() == QDate(2025, 5, 30) && t.time() >= QTime(11, 0) && t.time() < QTime(14, 0);
}
int gradeOf(int k, const QDate &d)
{
    return k == 6 && d >= QDate(2025, 7, 19) && d <= QDate(2025, 7, 29) ? 50 : 100;
}

enum class Fault { None, Dead, Stuck, Weak, State };
struct Injected {
    Fault fault = Fault::None;
    int inverter = -1;
    QDateTime from, to;
    bool at(int k, const QDateTime &t) const { return fault != Fault::None && k == inverter && t >= from && t < to; }
};

// Each inverter's power and exact energy at each pass of the year, without faults.
struct Year {
    QVector<QDateTime> times;
    std::vector<float> power;   // [pass * Inverters + k], W
    std::vector<double> energy; // produced since the previous pass, kWh
    std::vector<char> lost;     // the reply was lost on the line
};

Year makeYear()
{
    Year y;
    double factor[Inverters];
    for (int k = 0; k < Inverters; ++k)
        factor[k] = 0.96 + 0.04 * unit(mix(uint64_t(k) + 77));
    const QDateTime start(Year0, QTime(0, 0), Qt::UTC);
    const int days = int(Year0.daysTo(Year0.addYears(1)));
    // What each day is (the date tests are slow in the inner loop).
    struct Day { int doy; bool snow; int grade6; };
    std::vector<Day> dayInfo;
    for (int i = 0; i <= days; ++i) {
        const QDate d = Year0.addDays(i);
        dayInfo.push_back({d.dayOfYear(), snowy(d), gradeOf(6, d)});
    }
    const qint64 offS = start.secsTo(QDateTime(QDate(2025, 5, 30), QTime(11, 0), Qt::UTC));
    const auto output = [&](int k, qint64 secs, double wind) {
        const Day &d = dayInfo[size_t(secs / 86400)];
        const double hour = double(secs % 86400) / 3600.0;
        const double s = sun(d.doy, hour);
        if (s <= 0 || d.snow || (k == 5 && secs >= offS && secs < offS + 3 * 3600))
            return 0.0;
        double p = ratedOf(k) * factor[k] * s * clouds(d.doy, wind - 3.0 * k);
        if (k == 7 && hour < 10)
            p *= 0.85;   // a tree shades it every morning
        return std::min(p, ratedOf(k) * (k == 6 ? d.grade6 : 100) / 100.0);
    };
    const int passes = days * 86400 / StepS;
    y.times.reserve(passes);
    y.power.reserve(size_t(passes) * Inverters);
    y.energy.reserve(size_t(passes) * Inverters);
    y.lost.reserve(size_t(passes) * Inverters);
    double produced[Inverters] = {};
    for (int i = 0; i < passes; ++i) {
        // A pass takes a few seconds and starts a little late now and then.
        const qint64 secs = qint64(i) * StepS + qint64(mix(uint64_t(i)) % 20);
        for (int k = 0; k < Inverters; ++k) {
            // Energy over the last interval, in 30 s steps.
            for (int sub = 0; sub < StepS / 30; ++sub) {
                const qint64 ts = std::max<qint64>(0, secs - StepS + sub * 30 + 15);
                produced[k] += output(k, ts, 8.0 * double(ts)) * 30 / 3600.0 / 1000.0;
            }
        }
        const QDateTime t = start.addSecs(secs);
        if (pcOff(t))
            continue;
        y.times << t;
        for (int k = 0; k < Inverters; ++k) {
            // Inverters are read one after the other, 0.6 s apart.
            y.power.push_back(float(output(k, secs, 8.0 * (double(secs) + 0.6 * k))));
            y.energy.push_back(produced[k]);
            produced[k] = 0;
            y.lost.push_back(unit(mix(uint64_t(i) * 31 + uint64_t(k))) < 0.003);
        }
    }
    return y;
}

const Year &year()
{
    static const Year y = makeYear();
    return y;
}

struct Run {
    QVector<Change> changes;
    QVector<QPair<QDateTime, QString>> restarts;
};

// Calls each() with every pass of the year, the fault injected, until it returns false. The
// counters are sent rounded to 0.01 kWh, so each pass's energy is a difference of rounded readings.
void forEachPass(const Injected &f, const std::function<bool(const PassSample &)> &each)
{
    const Year &y = year();
    double counter[Inverters], recorded[Inverters];
    for (int k = 0; k < Inverters; ++k)
        counter[k] = recorded[k] = 500 + k;
    PassSample pass;
    pass.inverters.resize(Inverters);
    for (int k = 0; k < Inverters; ++k) {
        pass.inverters[k].id = idOf(k);
        pass.inverters[k].area = areaOf(k);
        pass.inverters[k].ratedW = ratedOf(k);
    }
    for (int i = 0; i < y.times.size(); ++i) {
        const QDateTime t = y.times[i];
        pass.time = t;
        for (int k = 0; k < Inverters; ++k) {
            InverterSample &x = pass.inverters[k];
            const size_t at = size_t(i) * Inverters + size_t(k);
            double power = y.power[at];
            double energy = y.energy[at];
            bool answered = !y.lost[at];
            int state = -1;
            if (f.at(k, t)) {
                switch (f.fault) {
                case Fault::Dead: power = energy = 0; answered = false; break;
                case Fault::Stuck: power = energy = 0; break;
                case Fault::Weak: power *= 0.7; energy *= 0.7; break;
                case Fault::State: power = energy = 0; state = 2; break;
                case Fault::None: break;
                }
            }
            counter[k] += energy;
            x.gradePercent = gradeOf(k, t.date());
            x.switchedOff = userOff(k, t);
            x.answered = answered;
            if (answered) {
                const double reading = std::round(counter[k] * 100) / 100;
                x.energyKwh = reading - recorded[k];
                recorded[k] = reading;
                x.acPowerW = std::round(power * 100) / 100;
                x.state = state >= 0 ? state : power > 0 ? 0 : 1;
            } else {
                // The pump marks a silent inverter Fault with zero readings.
                x.energyKwh = 0;
                x.acPowerW = 0;
                x.state = 2;
            }
        }
        if (!each(pass))
            return;
    }
}

Run play(const Injected &f, const Settings &settings = {})
{
    PlantHealth h(settings);
    Run run;
    forEachPass(f, [&](const PassSample &pass) {
        const Outcome o = h.judge(pass);
        run.changes << o.changes;
        for (const QString &id : o.restart)
            run.restarts << qMakePair(pass.time, id);
        return true;
    });
    return run;
}

QString describe(const Change &c)
{
    return QStringLiteral("%1 %2 %3 at %4 (value %5, peers %6, threshold %7)")
        .arg(c.type == Change::Raised ? "raised" : "ended", kindKey(c.alarm.kind), c.alarm.miid,
             (c.type == Change::Raised ? c.alarm.start : c.alarm.end).toString(Qt::ISODate))
        .arg(c.alarm.value, 0, 'g', 4)
        .arg(c.alarm.peers, 0, 'g', 4)
        .arg(c.alarm.threshold, 0, 'g', 4);
}

QDateTime on(const QDate &d, int h, int m = 0) { return QDateTime(d, QTime(h, m), Qt::UTC); }

}  // namespace

class TestPlantHealth : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void year_data();
    void year();
    void restartMidDay_data();
    void restartMidDay();
    void raisedInTimeAtEveryScanInterval_data();
    void raisedInTimeAtEveryScanInterval();
    void smallPlantJudgesOnlySilenceAndFault();
    void gapIsNotSilence_data();
    void gapIsNotSilence();
    void joiningInverterIsJudgedFromItsFirstFullDay();
    void peersOfTheArea_data();
    void autoRestart_data();
    void autoRestart();
    void peersOfTheArea();
    void kinds();
    void clamp_data();
    void clamp();
};

void TestPlantHealth::initTestCase()
{
    QElapsedTimer t;
    t.start();
    const Year &y = ::year();
    qInfo("synthetic year: %lld passes x %d inverters, made in %lld ms", qlonglong(y.times.size()), Inverters,
          t.elapsed());
}

// Each row: the fault, and the alarms it must give: kind, the latest start, and when each ends.
void TestPlantHealth::year_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("inverter");
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("to");
    QTest::addColumn<QString>("kind");
    // Per expected alarm: latest start, earliest and latest end.
    QTest::addColumn<QVector<QDateTime>>("latestStart");
    QTest::addColumn<QVector<QDateTime>>("endAfter");
    QTest::addColumn<QVector<QDateTime>>("endBy");

    const QDate d = FaultDay, d1 = d.addDays(1), d2 = d.addDays(2);
    QTest::newRow("clean year") << int(Fault::None) << -1 << QDateTime() << QDateTime() << QString()
                                << QVector<QDateTime>() << QVector<QDateTime>() << QVector<QDateTime>();
    // Raised by 10:30 + one pass; back at 13:00 the next day, ended after two passes.
    QTest::newRow("dead") << int(Fault::Dead) << 3 << on(d, 10) << on(d1, 13) << "no_reply"
                          << QVector<QDateTime> {on(d, 10, 36)} << QVector<QDateTime> {on(d1, 13)}
                          << QVector<QDateTime> {on(d1, 13, 11)};
    QTest::newRow("stuck at 0 W") << int(Fault::Stuck) << 4 << on(d, 10) << on(d1, 13) << "outage"
                                  << QVector<QDateTime> {on(d, 10, 36)} << QVector<QDateTime> {on(d1, 13)}
                                  << QVector<QDateTime> {on(d1, 13, 11)};
    // 30 % weak for two and a half days: once each day; a day's verdict ends with its day, the last
    // one when the inverter is well again.
    QTest::newRow("weak 30 %") << int(Fault::Weak) << 8 << on(d, 0) << on(d2, 13) << "underperformance"
                               << QVector<QDateTime> {on(d, 13), on(d1, 13), on(d2, 12, 59)}
                               << QVector<QDateTime> {on(d1, 0), on(d2, 0), on(d2, 13)}
                               << QVector<QDateTime> {on(d1, 0), on(d2, 0), on(d2, 13, 11)};
    // Fault state in two passes: 10:00 and 10:05.
    QTest::newRow("fault state") << int(Fault::State) << 9 << on(d, 10) << on(d, 15) << "fault"
                                 << QVector<QDateTime> {on(d, 10, 6)} << QVector<QDateTime> {on(d, 15)}
                                 << QVector<QDateTime> {on(d, 15, 11)};
}

void TestPlantHealth::year()
{
    QFETCH(int, fault);
    QFETCH(int, inverter);
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, to);
    QFETCH(QString, kind);
    QFETCH(QVector<QDateTime>, latestStart);
    QFETCH(QVector<QDateTime>, endAfter);
    QFETCH(QVector<QDateTime>, endBy);

    Settings settings;
    settings.autoRestart = true;
    const Injected f {Fault(fault), inverter, from, to};
    const Run run = play(f, settings);

    // Every change that is not the injected fault's own is a false alarm.
    QVector<Change> raised, ended;
    QStringList falseAlarms;
    for (const Change &c : run.changes) {
        const bool expected = f.fault != Fault::None && c.alarm.miid == idOf(inverter) && kindKey(c.alarm.kind) == kind;
        if (!expected) {
            if (c.type == Change::Raised)
                falseAlarms << describe(c);
            continue;
        }
        (c.type == Change::Raised ? raised : ended) << c;
    }
    qInfo("%s: %lld false alarm(s)", QTest::currentDataTag(), qlonglong(falseAlarms.size()));
    for (const QString &l : falseAlarms)
        qInfo("  false: %s", qPrintable(l));
    QCOMPARE(falseAlarms, QStringList());

    QCOMPARE(raised.size(), latestStart.size());
    QCOMPARE(ended.size(), latestStart.size());
    for (int i = 0; i < raised.size(); ++i) {
        const Alarm &r = raised[i].alarm;
        const Alarm &e = ended[i].alarm;
        // A weak inverter is a verdict on the day so far: its delay is not a number of minutes.
        const QString delay = f.fault == Fault::Weak
                                  ? QStringLiteral("that day's verdict")
                                  : QStringLiteral("%1 min after the fault began").arg(from.secsTo(r.start) / 60);
        qInfo("  %s raised %s, %s (value %g, peers %g, threshold %g); ended %s", qPrintable(kind),
              qPrintable(r.start.toString(Qt::ISODate)), qPrintable(delay), r.value, r.peers, r.threshold,
              qPrintable(e.end.toString(Qt::ISODate)));
        QVERIFY2(r.start >= from && r.start <= latestStart[i], qPrintable(describe(raised[i])));
        QCOMPARE(e.start, r.start);
        QVERIFY2(e.end >= endAfter[i] && e.end <= endBy[i], qPrintable(describe(ended[i])));
        if (i > 0)
            QVERIFY(r.start.date() > raised[i - 1].alarm.start.date());
    }

    // A restart for the inverter stuck in the Fault state: after OutageMinutes, then at most once
    // an hour and three times a day; never for anything else.
    if (f.fault == Fault::State) {
        QCOMPARE(run.restarts.size(), 3);
        QDateTime last;
        for (const auto &[when, id] : run.restarts) {
            QCOMPARE(id, idOf(inverter));
            QVERIFY(when >= from.addSecs(settings.outageMinutes * 60) && when < to);
            QVERIFY(!last.isValid() || last.secsTo(when) >= 3600);
            last = when;
        }
        qInfo("  restarts at %s, %s, %s", qPrintable(run.restarts[0].first.time().toString()),
              qPrintable(run.restarts[1].first.time().toString()), qPrintable(run.restarts[2].first.time().toString()));
    } else {
        QCOMPARE(run.restarts.size(), 0);
    }
}

// The program restarts at noon of the fault's day: the alarms open at exit are restored and
// judged on (no second Raised), an Underperformance of today that had ended is not raised again
// today, and the morning's figures come back from today's passes.
void TestPlantHealth::restartMidDay_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("inverter");
    QTest::addColumn<bool>("endedBeforeExit");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QDateTime>("endBy");
    const QDate d = FaultDay, d1 = d.addDays(1);
    QTest::newRow("no reply open") << int(Fault::Dead) << 3 << false << "no_reply" << on(d1, 12, 11);
    QTest::newRow("underperformance open") << int(Fault::Weak) << 8 << false << "underperformance" << on(d1, 0);
    QTest::newRow("underperformance ended") << int(Fault::Weak) << 8 << true << "underperformance" << QDateTime();
}

void TestPlantHealth::restartMidDay()
{
    QFETCH(int, fault);
    QFETCH(int, inverter);
    QFETCH(bool, endedBeforeExit);
    QFETCH(QString, kind);
    QFETCH(QDateTime, endBy);
    const QDate d = FaultDay;
    const Injected f {Fault(fault), inverter, on(d, fault == int(Fault::Dead) ? 10 : 0), on(d.addDays(1), 12)};
    const QDateTime exitAt = on(d, 12);

    PlantHealth first, second;
    QVector<PassSample> today;
    QVector<Change> after;
    QVector<Alarm> stored;
    int openAfterRestart = -1;
    forEachPass(f, [&](const PassSample &pass) {
        if (pass.time < on(d.addDays(-3), 0))
            return true;   // the first life starts a few days before
        if (pass.time < exitAt) {
            first.judge(pass);
            if (pass.time.date() == d)
                today << pass;
            return true;
        }
        if (today.isEmpty() || today.last().time < exitAt) {
            stored = first.openAlarms();
            if (endedBeforeExit && !stored.isEmpty())
                stored[0].end = exitAt.addSecs(-600);
            second.restore(stored);
            second.seedDay(today);
            openAfterRestart = int(second.openAlarms().size());
            today << pass;   // marks the restart done
        }
        after << second.judge(pass).changes;
        return pass.time < on(d.addDays(2), 0);
    });
    QCOMPARE(stored.size(), 1);
    QCOMPARE(kindKey(stored[0].kind), kind);
    QCOMPARE(openAfterRestart, endedBeforeExit ? 0 : 1);
    // On the fault's day nothing more is raised; the next day only the same fault's own alarm.
    QVector<Change> endedAfter;
    for (const Change &c : after) {
        QVERIFY2(c.alarm.miid == idOf(inverter) && kindKey(c.alarm.kind) == kind, qPrintable(describe(c)));
        if (c.type == Change::Raised)
            QVERIFY2(c.alarm.start.date() > d, qPrintable(describe(c)));
        else if (c.alarm.start.date() == d)
            endedAfter << c;
    }
    QCOMPARE(endedAfter.size(), endedBeforeExit ? 0 : 1);
    if (!endedBeforeExit) {
        QVERIFY(endedAfter[0].alarm.start < exitAt);
        QVERIFY2(endedAfter[0].alarm.end <= endBy, qPrintable(describe(endedAfter[0])));
    }
}

// Six inverters in the sun, passes at the scan interval and now and then a minute late; one
// inverter stops answering (No reply) or answers with 0 W (Outage) from 10:00: while the program
// runs, as its first pass finds it, or right after a restart at 10:00 (today's passes read back
// without their interval). The alarm comes at the first pass that has seen it for the limit:
// silence counts from the last answer, an outage from the first pass that shows it, and neither
// comes later than the first pass at or after its start plus the limit.
void TestPlantHealth::raisedInTimeAtEveryScanInterval_data()
{
    QTest::addColumn<int>("scanMinutes");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("when");
    for (const char *when : {"running", "first pass", "restart"})
        for (const char *kind : {"no_reply", "outage"})
            for (int scan : {5, 12, 15, 30})
                for (int limit : {10, 30})
                    QTest::addRow("%s, %s, every %d min, limit %d", kind, when, scan, limit)
                        << scan << limit << QString::fromLatin1(kind) << QString::fromLatin1(when);
}

void TestPlantHealth::raisedInTimeAtEveryScanInterval()
{
    QFETCH(int, scanMinutes);
    QFETCH(int, limit);
    QFETCH(QString, kind);
    QFETCH(QString, when);
    const bool silent = kind == QLatin1String("no_reply");
    Settings settings;
    settings.noReplyMinutes = settings.outageMinutes = limit;
    const QDateTime from = on(FaultDay, 10);
    const QDateTime firstPass = when == QLatin1String("first pass") ? from : on(FaultDay, 7);
    const QDateTime restartAt = when == QLatin1String("restart") ? from : QDateTime();

    PassSample p;
    p.passMinutes = scanMinutes;
    p.inverters.resize(6);
    for (int k = 0; k < 6; ++k) {
        p.inverters[k].id = idOf(k);
        p.inverters[k].area = areaOf(0);
        p.inverters[k].ratedW = ratedOf(k);
    }
    PlantHealth first(settings), second(settings);
    PlantHealth *h = &first;
    QVector<PassSample> today;
    QVector<QDateTime> times;
    QVector<Change> raised;
    QDateTime lastHeard, seenFrom;
    QDateTime t = firstPass;
    for (int i = 0; t < on(FaultDay, 15); ++i) {
        p.time = t;
        const bool faulty = t >= from;
        for (int k = 0; k < 6; ++k) {
            InverterSample &x = p.inverters[k];
            const bool broken = k == 3 && faulty;
            x.answered = !(broken && silent);
            x.state = x.answered ? 0 : 2;
            x.acPowerW = broken ? 0 : ratedOf(k) * 0.6;
            x.energyKwh = x.acPowerW * scanMinutes / 60 / 1000;
        }
        if (restartAt.isValid() && h == &first && t >= restartAt) {
            second.restore(first.openAlarms());
            second.seedDay(today);
            h = &second;
        }
        if (faulty && !seenFrom.isValid())
            seenFrom = t;
        if (!faulty)
            lastHeard = t;
        times << t;
        for (const Change &c : h->judge(p).changes)
            if (c.type == Change::Raised)
                raised << c;
        PassSample readBack = p;
        readBack.passMinutes = 0;
        today << readBack;
        // A pass starts a minute late now and then.
        t = t.addSecs((scanMinutes + int(mix(uint64_t(i)) % 2)) * 60);
    }
    if (!lastHeard.isValid())
        lastHeard = times.first();   // silent from the program's first pass: counted from there

    const QDateTime countedFrom = silent ? lastHeard : seenFrom;
    const auto firstAtOrAfter = [&](const QDateTime &at) {
        return *std::find_if(times.begin(), times.end(), [&](const QDateTime &x) { return x >= at; });
    };
    const QDateTime expected = firstAtOrAfter(countedFrom.addSecs(limit * 60));
    QCOMPARE(raised.size(), 1);
    const Alarm &a = raised[0].alarm;
    qInfo("  raised %s (counted from %s), value %g", qPrintable(a.start.time().toString()),
          qPrintable(countedFrom.time().toString()), a.value);
    QCOMPARE(a.miid, idOf(3));
    QCOMPARE(kindKey(a.kind), kind);
    QCOMPARE(a.start, expected);
    QVERIFY2(a.start <= firstAtOrAfter((silent ? from : seenFrom).addSecs(limit * 60)),
             qPrintable(describe(raised[0])));
    if (silent)
        QCOMPARE(a.value, double(countedFrom.secsTo(a.start) / 60));
}

void TestPlantHealth::smallPlantJudgesOnlySilenceAndFault()
{
    // Two inverters at noon: one answers at full power, one answers with 0 W (no Outage can be
    // judged), then the second stops answering (No reply is).
    PlantHealth h;
    PassSample p;
    p.inverters.resize(2);
    for (int k = 0; k < 2; ++k) {
        p.inverters[k].id = idOf(k);
        p.inverters[k].ratedW = ratedOf(k);
        p.inverters[k].answered = true;
    }
    p.inverters[0].acPowerW = 250;
    QDateTime t = on(FaultDay, 11);
    QVector<Change> changes;
    Outcome o;
    for (int i = 0; i < 24; ++i, t = t.addSecs(StepS)) {
        p.time = t;
        p.inverters[1].answered = i < 12;
        p.inverters[1].state = i < 12 ? 1 : 2;
        o = h.judge(p);
        changes << o.changes;
    }
    QCOMPARE(o.skippedKinds, (QStringList {"outage", "underperformance"}));
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes[0].alarm.kind, AlarmKind::NoReply);
    QCOMPARE(changes[0].alarm.miid, idOf(1));
    QCOMPARE(changes[0].alarm.start, on(FaultDay, 12, 25));   // silent since the 12:00 pass, last heard 11:55
    QCOMPARE(o.openCount, 1);
    QCOMPARE(h.openAlarms().size(), 1);

    // The inverter deleted from the registry: forgotten, no Ended.
    h.forget(idOf(1));
    QCOMPARE(h.openAlarms().size(), 0);
    p.inverters.removeLast();
    p.time = t;
    o = h.judge(p);
    QCOMPARE(o.changes.size(), 0);
    QCOMPARE(o.openCount, 0);
}

// Five inverters in the sun, one of them silent from the program's first pass on; the PC is off
// for three hours after the third pass. The first pass after the gap stands for one usual interval
// (the scan interval the passes say, or the default 5 minutes where they say none), not for three
// hours of silence, and the very first pass for none (how long it was silent before is not known).
void TestPlantHealth::gapIsNotSilence_data()
{
    QTest::addColumn<int>("scanMinutes");
    QTest::newRow("interval not known") << 0;
    QTest::newRow("5 min") << 5;
    QTest::newRow("15 min") << 15;
    QTest::newRow("30 min") << 30;
}

void TestPlantHealth::gapIsNotSilence()
{
    QFETCH(int, scanMinutes);
    const int usual = scanMinutes > 0 ? scanMinutes : 5;
    Settings settings;
    settings.noReplyMinutes = 6 * usual;
    PlantHealth h(settings);
    PassSample p;
    p.passMinutes = scanMinutes;
    p.inverters.resize(5);
    for (int k = 0; k < 5; ++k) {
        p.inverters[k].id = idOf(k);
        p.inverters[k].area = areaOf(0);
        p.inverters[k].ratedW = ratedOf(k);
        p.inverters[k].answered = k != 4;
        p.inverters[k].state = k != 4 ? 0 : 2;
        p.inverters[k].acPowerW = k != 4 ? ratedOf(k) * 0.6 : 0;
        p.inverters[k].energyKwh = ratedOf(k) * 0.6 * usual / 60 / 1000;
    }
    const QDateTime first = on(FaultDay, 9), afterGap = first.addSecs((2 * usual + 180) * 60);
    QVector<QDateTime> times;
    for (int k = 0; k < 3; ++k)
        times << first.addSecs(k * usual * 60);
    for (int k = 0; k < 3; ++k)
        times << afterGap.addSecs(k * usual * 60);
    QVector<Change> changes;
    for (const QDateTime &t : times) {
        p.time = t;
        changes << h.judge(p).changes;
    }
    QCOMPARE(changes.size(), 0);
    // Seen silent for two intervals before the gap and from its end on: five intervals so far, six
    // at the next pass.
    p.time = afterGap.addSecs(3 * usual * 60);
    changes << h.judge(p).changes;
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes[0].alarm.value, double(6 * usual));
}

// An inverter registered at noon starts with its first reading (no energy for the morning):
// that day it is not judged on yield; the next day it is, and a weak one is raised.
void TestPlantHealth::joiningInverterIsJudgedFromItsFirstFullDay()
{
    PlantHealth h;
    QVector<Change> changes;
    const QDate d = FaultDay;
    for (QDateTime t = on(d, 0); t < on(d.addDays(2), 0); t = t.addSecs(StepS)) {
        const double hour = t.time().msecsSinceStartOfDay() / 3600000.0;
        const double share = hour > 6 && hour < 18 ? 0.9 * std::sin(Pi * (hour - 6) / 12) : 0;
        PassSample p;
        p.time = t;
        const bool joined = t >= on(d, 12);
        for (int k = 0; k < (joined ? 6 : 5); ++k) {
            InverterSample x;
            x.id = idOf(k);
            x.area = areaOf(0);
            x.ratedW = 400;
            x.answered = true;
            const double own = k == 5 ? 0.75 * share : share;
            x.acPowerW = 400 * own;
            x.energyKwh = k == 5 && t == on(d, 12) ? 0 : 0.4 * own * StepS / 3600;
            x.state = own > 0 ? 0 : 1;
            p.inverters << x;
        }
        changes << h.judge(p).changes;
    }
    QCOMPARE(changes.size(), 1);   // raised on the second day only
    QCOMPARE(changes[0].type, Change::Raised);
    QCOMPARE(changes[0].alarm.miid, idOf(5));
    QCOMPARE(changes[0].alarm.kind, AlarmKind::Underperformance);
    QCOMPARE(changes[0].alarm.start.date(), d.addDays(1));
    QVERIFY2(qAbs(changes[0].alarm.value / changes[0].alarm.peers - 0.75) < 0.01, qPrintable(describe(changes[0])));
}

// One roof under snow (or a dark cloud) for an hour at noon, the other roof in the sun. Peers are
// the inverters of the same area when it has three others that answer, else of the plant.
void TestPlantHealth::peersOfTheArea_data()
{
    QTest::addColumn<int>("dark");      // inverters of area 0101, all at 0.5 % of rated
    QTest::addColumn<int>("sunny");     // inverters of area 0102, at 60 %
    QTest::addColumn<int>("outages");
    QTest::newRow("4 dark, judged by their own area") << 4 << 4 << 0;
    QTest::newRow("2 dark, too few: judged by the plant") << 2 << 6 << 2;
    QTest::newRow("all dark") << 0 << 0 << 0;
}

void TestPlantHealth::peersOfTheArea()
{
    QFETCH(int, dark);
    QFETCH(int, sunny);
    QFETCH(int, outages);
    const bool allDark = dark == 0 && sunny == 0;
    if (allDark)
        dark = 8;
    PlantHealth h;
    QVector<Change> changes;
    for (QDateTime t = on(FaultDay, 12); t < on(FaultDay, 13); t = t.addSecs(StepS)) {
        PassSample p;
        p.time = t;
        for (int k = 0; k < dark + sunny; ++k) {
            InverterSample x;
            x.id = idOf(k);
            x.area = k < dark ? QStringLiteral("0101") : QStringLiteral("0102");
            x.ratedW = ratedOf(k);
            x.answered = true;
            x.acPowerW = ratedOf(k) * (k < dark ? 0.005 : 0.6);
            x.energyKwh = x.acPowerW * StepS / 3600 / 1000;
            x.state = 0;
            p.inverters << x;
        }
        changes << h.judge(p).changes;
    }
    QCOMPARE(changes.size(), outages);
    for (const Change &c : changes)
        QCOMPARE(c.alarm.kind, AlarmKind::Outage);
}

// Inverter 0 of five reports the Fault state for ten hours: restarts only with AutoRestart, in
// daylight, for one that answers and that the user did not switch off; 60 minutes apart, three a day.
void TestPlantHealth::autoRestart_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("autoRestart");
    QTest::addColumn<int>("fromHour");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<bool>("switchedOff");
    QTest::addColumn<int>("restarts");
    QTest::addColumn<int>("faultAlarms");
    // Tries recorded by an earlier run of the program, minutes from the fault's start.
    QTest::addColumn<QList<int>>("tried");
    QTest::newRow("daylight") << true << true << 8 << true << false << 3 << 1 << QList<int>{};
    QTest::newRow("AutoRestart off") << true << false << 8 << true << false << 0 << 1 << QList<int>{};
    QTest::newRow("night") << true << true << 19 << true << false << 0 << 1 << QList<int>{};
    QTest::newRow("silent") << true << true << 8 << false << false << 0 << 0 << QList<int>{};
    QTest::newRow("switched off") << true << true << 8 << true << true << 0 << 1 << QList<int>{};
    QTest::newRow("health off") << false << true << 8 << true << false << 0 << 0 << QList<int>{};
    QTest::newRow("two tried today") << true << true << 8 << true << false << 1 << 1 << QList<int>{-90, -70};
    QTest::newRow("three tried today") << true << true << 8 << true << false << 0 << 1 << QList<int>{-120, -100, -80};
    QTest::newRow("tried yesterday") << true << true << 8 << true << false << 3 << 1
                                     << QList<int>{-24 * 60, -23 * 60, -22 * 60};
}

void TestPlantHealth::autoRestart()
{
    QFETCH(bool, enabled);
    QFETCH(bool, autoRestart);
    QFETCH(int, fromHour);
    QFETCH(bool, answers);
    QFETCH(bool, switchedOff);
    QFETCH(int, restarts);
    QFETCH(int, faultAlarms);
    QFETCH(QList<int>, tried);
    Settings settings;
    settings.enabled = enabled;
    settings.autoRestart = autoRestart;
    PlantHealth h(settings);
    QVector<QDateTime> restartTimes;
    int faults = 0;
    const QDateTime from = on(FaultDay, fromHour);
    QVector<RestartTry> earlier;
    for (int m : tried)
        earlier.append({idOf(0), from.addSecs(m * 60)});
    h.restoreRestarts(earlier, FaultDay);
    for (QDateTime t = from.addSecs(-3600); t < from.addSecs(10 * 3600); t = t.addSecs(StepS)) {
        const double hour = t.time().msecsSinceStartOfDay() / 3600000.0;
        const double share = hour > 6 && hour < 18 ? 0.9 * std::sin(Pi * (hour - 6) / 12) : 0;
        PassSample p;
        p.time = t;
        for (int k = 0; k < 5; ++k) {
            InverterSample x;
            x.id = idOf(k);
            x.ratedW = 400;
            x.answered = true;
            x.acPowerW = 400 * share;
            x.energyKwh = 0.4 * share * StepS / 3600;
            x.state = share > 0 ? 0 : 1;
            if (k == 0 && t >= from) {
                x.answered = answers;
                x.switchedOff = switchedOff;
                x.acPowerW = x.energyKwh = 0;
                x.state = 2;
            }
            p.inverters << x;
        }
        const Outcome o = h.judge(p);
        for (const Change &c : o.changes)
            faults += c.type == Change::Raised && c.alarm.kind == AlarmKind::Fault ? 1 : 0;
        QVERIFY(o.restart.isEmpty() || o.restart == QStringList {idOf(0)});
        if (!o.restart.isEmpty())
            restartTimes << t;
    }
    QCOMPARE(faults, faultAlarms);
    QCOMPARE(restartTimes.size(), restarts);
    for (int i = 0; i < restartTimes.size(); ++i) {
        // The first once the Fault state lasted OutageMinutes, then one an hour.
        QCOMPARE(restartTimes[i], from.addSecs(30 * 60 + i * 3600));
    }
}

void TestPlantHealth::kinds()
{
    for (AlarmKind k : {AlarmKind::NoReply, AlarmKind::Outage, AlarmKind::Underperformance, AlarmKind::Fault})
        QCOMPARE(kindFromKey(kindKey(k)), std::optional<AlarmKind>(k));
    QCOMPARE(kindKey(AlarmKind::NoReply), QStringLiteral("no_reply"));
    QCOMPARE(kindFromKey("none"), std::nullopt);
}

void TestPlantHealth::clamp_data()
{
    QTest::addColumn<int>("noReply");
    QTest::addColumn<int>("outage");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<QVector<int>>("after");
    QTest::newRow("in range") << 30 << 240 << 5 << QStringList() << QVector<int> {30, 240, 5};
    QTest::newRow("low") << 4 << 0 << 4 << QStringList {"NoReplyMinutes", "OutageMinutes", "UnderperformPercent"}
                         << QVector<int> {5, 5, 5};
    QTest::newRow("high") << 241 << 1000 << 81 << QStringList {"NoReplyMinutes", "OutageMinutes", "UnderperformPercent"}
                          << QVector<int> {240, 240, 80};
}

void TestPlantHealth::clamp()
{
    QFETCH(int, noReply);
    QFETCH(int, outage);
    QFETCH(int, percent);
    QFETCH(QStringList, changed);
    QFETCH(QVector<int>, after);
    Settings s;
    s.noReplyMinutes = noReply;
    s.outageMinutes = outage;
    s.underperformPercent = percent;
    QCOMPARE(s.clamp(), changed);
    QCOMPARE((QVector<int> {s.noReplyMinutes, s.outageMinutes, s.underperformPercent}), after);
}

QTEST_GUILESS_MAIN(TestPlantHealth)
#include "tst_plant_health.moc"
