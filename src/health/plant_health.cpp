#include "health/plant_health.h"

#include "common/inverter_state.h"
#include "common/log_categories.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

namespace health {

namespace {

// Shares of rated power (after the user's limit) that decide what a pass can show.
constexpr double ProducingShare = 0.05;   // the plant is producing: No reply is judged
constexpr double PeersShare = 0.10;       // the peers are producing well: Outage and Underperformance
constexpr double OutShare = 0.01;         // below this share of its limit an inverter is out
constexpr int FaultPasses = 2;            // Fault state in this many passes in a row
constexpr int NormalPasses = 2;           // back to normal this many passes in a row ends an alarm
constexpr double DaylightMinutes = 120;   // peers' daylight before Underperformance is judged
constexpr int MinPeers = 2;               // fewer answering peers than this judge nothing
constexpr int MinPlant = 3;               // fewer inverters than this: No reply and Fault only
constexpr double RestartGapMinutes = 60;
constexpr int RestartsPerDay = 3;
constexpr double DefaultStepMinutes = 5;  // the default scan interval, when neither is known
constexpr double CounterStepKwh = 0.01;   // counters are read to 0.01 kWh
constexpr double LongestStepMinutes = 240;// the longest scan interval; anything longer is a gap
constexpr int StepWindow = 8;             // recent pass intervals whose median is the usual one
constexpr int MinSteps = 3;               // measured intervals before their median is trusted over the schedule

constexpr int KindCount = 4;
int slot(AlarmKind k) { return static_cast<int>(k); }

// The median of a sorted list without the element equal to `self` (one of them, if several
// are equal: they are the same figure). `self` < 0: nothing is left out.
double medianWithout(const std::vector<double> &sorted, double self)
{
    const int n = int(sorted.size());
    int skip = -1;
    if (self >= 0) {
        skip = int(std::lower_bound(sorted.begin(), sorted.end(), self) - sorted.begin());
        if (skip >= n || sorted[size_t(skip)] != self)
            skip = -1;
    }
    const int m = skip >= 0 ? n - 1 : n;
    if (m <= 0)
        return 0;
    const auto at = [&](int j) { return sorted[size_t(skip >= 0 && j >= skip ? j + 1 : j)]; };
    return m % 2 ? at(m / 2) : (at(m / 2 - 1) + at(m / 2)) / 2;
}

}  // namespace

QString kindKey(AlarmKind k)
{
    switch (k) {
    case AlarmKind::NoReply: return QStringLiteral("no_reply");
    case AlarmKind::Outage: return QStringLiteral("outage");
    case AlarmKind::Underperformance: return QStringLiteral("underperformance");
    case AlarmKind::Fault: return QStringLiteral("fault");
    }
    return {};
}

std::optional<AlarmKind> kindFromKey(const QString &key)
{
    for (AlarmKind k : {AlarmKind::NoReply, AlarmKind::Outage, AlarmKind::Underperformance, AlarmKind::Fault})
        if (kindKey(k) == key)
            return k;
    return std::nullopt;
}

QStringList Settings::clamp()
{
    QStringList changed;
    auto fit = [&](int &v, int lo, int hi, const char *name) {
        const int c = std::clamp(v, lo, hi);
        if (c != v) {
            v = c;
            changed << QString::fromLatin1(name);
        }
    };
    fit(noReplyMinutes, 5, 240, "NoReplyMinutes");
    fit(outageMinutes, 5, 240, "OutageMinutes");
    fit(underperformPercent, 5, 80, "UnderperformPercent");
    fit(maxNotificationsPerDay, 0, 1000, "MaxNotificationsPerDay");
    return changed;
}

// What is known of one inverter between passes.
struct Tracked {
    std::array<std::optional<Alarm>, KindCount> open;
    std::array<int, KindCount> normalPasses {};  // back to normal in a row, while its alarm is open
    double silentMinutes = 0;     // silent while the plant produced, since its last answer
    double outMinutes = 0;        // out while its peers produced, since the first such pass
    bool out = false;
    int faultPasses = 0;          // Fault state in a row
    double faultDaylightMinutes = 0;
    bool inFault = false;
    // Today's figures. Energy per rated kW comes from the metered energy, so the rounding of each
    // pass's energy cancels over the day; the user's limit scales what its peers made by how much of
    // the peers' power (sampled at the same passes) the limit allowed.
    double yield = 0;             // kWh per rated kW today
    double peersShareHours = 0;   // sum of the peers' median share of rated power x hours
    double allowedShareHours = 0; // the same, each pass capped at its limit
    double daylightMinutes = 0;   // minutes of passes with its peers at >= PeersShare
    QDate underperformDay;        // the day of its latest Underperformance
    QDate troubleDay;             // a day it was out, faulted or had No reply open: not judged on yield
    QDateTime firstSeen;          // its first pass: one that joins during a day misses that morning's energy
    QDateTime lastRestart;
    int restartsToday = 0;
};

struct PlantHealth::Impl {
    Settings settings;
    std::unordered_map<QString, Tracked> tracked;
    QDate day;
    QDateTime firstPassToday;
    QDateTime lastPass;
    QVector<double> steps;        // recent intervals between passes, minutes
    int scanMinutes = 0;          // the scan interval of the latest pass; 0 = not known
    bool quiet = false;           // seeding: figures only, nothing raised, ended or restarted
    bool staleCheck = false;      // restored alarms: an Underperformance of an earlier day ends

    // Scratch of one pass, kept so that a pass allocates nothing once warm.
    std::vector<Tracked *> order;
    QStringList orderIds;
    struct Group {
        std::vector<double> share;   // AC power / rated, sorted
        std::vector<double> yield;   // energy today / rated kW, sorted
        void clear() { share.clear(); yield.clear(); }
    };
    std::vector<Group> groups;       // [0] the plant, then one per area
    QHash<QString, int> areaIndex;
    std::vector<int> groupOf;
    std::vector<double> shareOf, yieldOf;  // -1: not one of anybody's peers

    Tracked &track(const QString &id) { return tracked[id]; }
    void newDay(const QDate &d, const QDateTime &at, Outcome &o);
    double creditFor(const QDateTime &t, int passMinutes);
    void raise(Tracked &t, const QString &id, AlarmKind k, const QDateTime &at, double value, double peers,
               double threshold, Outcome &o);
    void normal(Tracked &t, AlarmKind k, const QDateTime &at, Outcome &o);
    void end(Tracked &t, AlarmKind k, const QDateTime &at, Outcome &o);
};

void PlantHealth::Impl::newDay(const QDate &d, const QDateTime &at, Outcome &o)
{
    // Underperformance is a verdict on one day: it ends with its day, tomorrow is judged anew.
    QDateTime midnight = at;
    midnight.setTime(QTime(0, 0));
    for (auto &[id, t] : tracked) {
        if (t.open[slot(AlarmKind::Underperformance)] && !quiet)
            end(t, AlarmKind::Underperformance, midnight, o);
        t.yield = t.peersShareHours = t.allowedShareHours = t.daylightMinutes = 0;
        // Tries restored at a start already belong to this day.
        if (!t.lastRestart.isValid() || t.lastRestart.date() != d)
            t.restartsToday = 0;
    }
    day = d;
    firstPassToday = at;
}

double PlantHealth::Impl::creditFor(const QDateTime &t, int passMinutes)
{
    // Minutes this pass stands for. A gap (the PC was off, the link was down) is not silence
    // or an outage that was seen: it counts as one usual interval, never as its length.
    // The usual interval is the scan interval, known from the first pass; the passes' own spacing
    // only where it is longer (passes that take longer than the schedule).
    if (passMinutes != scanMinutes) {
        if (passMinutes > 0)
            steps.clear();   // a new schedule: what was measured belongs to the old one
        scanMinutes = passMinutes;
    }
    if (!lastPass.isValid())
        return 0;
    const double step = lastPass.msecsTo(t) / 60000.0;
    if (step <= 0)
        return 0;
    double measured = 0;
    if (!steps.isEmpty()) {
        QVector<double> s = steps;
        std::sort(s.begin(), s.end());
        measured = s[s.size() / 2];
    }
    double usual = DefaultStepMinutes;
    if (scanMinutes > 0)
        usual = steps.size() >= MinSteps ? std::max<double>(scanMinutes, measured) : scanMinutes;
    else if (!steps.isEmpty())
        usual = measured;
    if (step <= LongestStepMinutes) {
        steps << step;
        if (steps.size() > StepWindow)
            steps.removeFirst();
    }
    return step <= usual * 2 ? step : usual;
}

void PlantHealth::Impl::raise(Tracked &t, const QString &id, AlarmKind k, const QDateTime &at, double value,
                              double peers, double threshold, Outcome &o)
{
    if (t.open[slot(k)] || quiet)
        return;
    Alarm a;
    a.miid = id;
    a.kind = k;
    a.start = at;
    a.value = value;
    a.peers = peers;
    a.threshold = threshold;
    t.open[slot(k)] = a;
    t.normalPasses[slot(k)] = 0;
    o.changes.append({Change::Raised, a});
    qCDebug(lcHealth).noquote() << "raised:" << id << int(k) << "value" << value << "peers" << peers << "threshold"
                                << threshold;
}

void PlantHealth::Impl::normal(Tracked &t, AlarmKind k, const QDateTime &at, Outcome &o)
{
    if (quiet)
        return;
    if (t.open[slot(k)] && ++t.normalPasses[slot(k)] >= NormalPasses)
        end(t, k, at, o);
}

void PlantHealth::Impl::end(Tracked &t, AlarmKind k, const QDateTime &at, Outcome &o)
{
    std::optional<Alarm> &a = t.open[slot(k)];
    if (!a)
        return;
    if (!quiet) {
        a->end = at;
        o.changes.append({Change::Ended, *a});
        qCDebug(lcHealth).noquote() << "ended:" << a->miid << int(k);
    }
    a.reset();
    t.normalPasses[slot(k)] = 0;
}

PlantHealth::PlantHealth(Settings s) : d(new Impl)
{
    d->settings = s;
    d->settings.clamp();
}

PlantHealth::~PlantHealth()
{
    delete d;
}

void PlantHealth::setSettings(const Settings &s)
{
    d->settings = s;
    d->settings.clamp();
}

const Settings &PlantHealth::settings() const
{
    return d->settings;
}

void PlantHealth::restore(const QVector<Alarm> &alarms)
{
    for (auto &[id, t] : d->tracked)
        for (auto &a : t.open)
            a.reset();
    for (const Alarm &a : alarms) {
        Tracked &t = d->track(a.miid);
        if (a.open())
            t.open[slot(a.kind)] = a;
        // An Underperformance, open or ended, is its day's one.
        if (a.kind == AlarmKind::Underperformance && a.start.isValid() && a.start.date() > t.underperformDay)
            t.underperformDay = a.start.date();
    }
    d->staleCheck = true;
    d->order.clear();
    d->orderIds.clear();
}

void PlantHealth::seedDay(const QVector<PassSample> &todaysPasses)
{
    d->quiet = true;
    for (const PassSample &p : todaysPasses)
        judge(p);
    d->quiet = false;
}

void PlantHealth::restoreRestarts(const QVector<RestartTry> &tries, const QDate &today)
{
    for (auto &[id, t] : d->tracked) {
        t.lastRestart = {};
        t.restartsToday = 0;
    }
    for (const RestartTry &r : tries) {
        Tracked &t = d->track(r.miid);
        if (!t.lastRestart.isValid() || r.at > t.lastRestart)
            t.lastRestart = r.at;
        if (r.at.date() == today && (!d->day.isValid() || d->day == today))
            ++t.restartsToday;
    }
}

Outcome PlantHealth::judge(const PassSample &pass)
{
    Outcome o;
    Impl &m = *d;
    const Settings &s = m.settings;
    const int n = int(pass.inverters.size());
    const bool peersJudged = n >= MinPlant;
    if (!peersJudged)
        o.skippedKinds << kindKey(AlarmKind::Outage) << kindKey(AlarmKind::Underperformance);

    if (!s.enabled) {
        // Switched off: nothing is judged; what is open stays as it was.
        for (const auto &[id, t] : m.tracked)
            for (const auto &a : t.open)
                o.openCount += a ? 1 : 0;
        return o;
    }

    const QDateTime at = pass.time;
    const QDate today = at.date();
    if (m.day != today)
        m.newDay(today, at, o);
    if (m.staleCheck && !m.quiet) {
        m.staleCheck = false;
        QDateTime midnight = at;
        midnight.setTime(QTime(0, 0));
        for (auto &[id, t] : m.tracked)
            if (const auto &a = t.open[slot(AlarmKind::Underperformance)]; a && a->start.date() < today)
                m.end(t, AlarmKind::Underperformance, midnight, o);
    }
    const double credit = m.creditFor(at, pass.passMinutes);
    m.lastPass = at;
    const double stepHours = credit > 0 ? credit / 60.0 : 0;

    // Find each inverter's record; the same registry order comes pass after pass.
    if (m.orderIds.size() != n)
        m.orderIds = QStringList(n, QString());
    m.order.resize(size_t(n), nullptr);
    for (int k = 0; k < n; ++k) {
        const QString &id = pass.inverters[k].id;
        if (!m.order[size_t(k)] || m.orderIds[k] != id) {
            m.order[size_t(k)] = &m.track(id);
            m.orderIds[k] = id;
            if (!m.order[size_t(k)]->firstSeen.isValid())
                m.order[size_t(k)]->firstSeen = at;
        }
    }

    // The peers' figures: every answering inverter of a known model that the user did not switch off.
    m.areaIndex.clear();
    for (auto &g : m.groups)
        g.clear();
    m.groupOf.assign(size_t(n), 0);
    m.shareOf.assign(size_t(n), -1);
    m.yieldOf.assign(size_t(n), -1);
    if (m.groups.empty())
        m.groups.resize(1);
    for (int k = 0; k < n; ++k) {
        const InverterSample &x = pass.inverters[k];
        if (!x.answered || x.ratedW <= 0 || x.switchedOff || x.state == StateCode(InverterState::Fault))
            continue;
        auto it = m.areaIndex.constFind(x.area);
        if (it == m.areaIndex.constEnd()) {
            it = m.areaIndex.insert(x.area, int(m.areaIndex.size()) + 1);
            if (int(m.groups.size()) <= it.value())
                m.groups.resize(size_t(it.value()) + 1);
        }
        Tracked &t = *m.order[size_t(k)];
        const double share = std::max(0.0, x.acPowerW) / x.ratedW;
        t.yield += std::max(0.0, x.energyKwh) / (x.ratedW / 1000.0);
        const double yield = t.yield;
        m.groupOf[size_t(k)] = it.value();
        m.shareOf[size_t(k)] = share;
        m.yieldOf[size_t(k)] = yield;
        for (int g : {0, it.value()}) {
            m.groups[size_t(g)].share.push_back(share);
            m.groups[size_t(g)].yield.push_back(yield);
        }
    }
    for (auto &g : m.groups) {
        std::sort(g.share.begin(), g.share.end());
        std::sort(g.yield.begin(), g.yield.end());
    }
    const double plantShare = medianWithout(m.groups[0].share, -1);
    const bool producing = !m.groups[0].share.empty() && plantShare >= ProducingShare;
    const double keep = 1.0 - s.underperformPercent / 100.0;

    for (int k = 0; k < n; ++k) {
        const InverterSample &x = pass.inverters[k];
        Tracked &t = *m.order[size_t(k)];
        const bool fault = x.state == StateCode(InverterState::Fault);

        // No reply: silence counts only while the plant produces; any answer is back to normal.
        if (!x.answered) {
            if (producing)
                t.silentMinutes += credit;
            t.normalPasses[slot(AlarmKind::NoReply)] = 0;
            if (t.silentMinutes >= s.noReplyMinutes)
                m.raise(t, x.id, AlarmKind::NoReply, at, std::round(t.silentMinutes), std::round(plantShare * 1000) / 10,
                        s.noReplyMinutes, o);
        } else {
            t.silentMinutes = 0;
            m.normal(t, AlarmKind::NoReply, at, o);
        }

        // Fault state: reported by an inverter that answers (a silent one is No reply's).
        if (x.answered && fault) {
            ++t.faultPasses;
            t.normalPasses[slot(AlarmKind::Fault)] = 0;
            if (t.faultPasses >= FaultPasses)
                m.raise(t, x.id, AlarmKind::Fault, at, t.faultPasses, 0, FaultPasses, o);
        } else {
            t.faultPasses = 0;
            if (x.answered)
                m.normal(t, AlarmKind::Fault, at, o);
        }

        // A restart for an inverter that reports the Fault state on and on in daylight, counted from
        // the first pass it was seen in it. Not for a silent one (it would not hear the restart
        // either), nor for one the user switched off (a restart would switch it on).
        const bool restartable = x.answered && fault && !x.switchedOff;
        if (restartable) {
            if (producing && t.inFault)
                t.faultDaylightMinutes += credit;
            t.inFault = true;
        } else {
            t.inFault = false;
            t.faultDaylightMinutes = 0;
        }
        if (s.autoRestart && !m.quiet && restartable && producing
            && t.faultDaylightMinutes >= s.outageMinutes && t.restartsToday < RestartsPerDay
            && (!t.lastRestart.isValid() || t.lastRestart.msecsTo(at) >= RestartGapMinutes * 60000)) {
            t.lastRestart = at;
            ++t.restartsToday;
            o.restart << x.id;
            o.restartTries.append({x.id, at});
        }

        if (!peersJudged || x.ratedW <= 0)
            continue;
        // Peers: the other answering inverters of its area when there are enough, else of the plant.
        const double selfShare = m.shareOf[size_t(k)];
        const double selfYield = m.yieldOf[size_t(k)];
        const int own = m.groupOf[size_t(k)];
        const int areaGroup = selfShare >= 0 ? own : m.areaIndex.value(x.area, 0);
        const auto peerCount = [&](int g) {
            return int(m.groups[size_t(g)].share.size()) - (selfShare >= 0 ? 1 : 0);
        };
        const int g = areaGroup > 0 && peerCount(areaGroup) >= MinPlant ? areaGroup : 0;
        if (peerCount(g) < MinPeers)
            continue;
        const double peersShare = medianWithout(m.groups[size_t(g)].share, selfShare);
        const double peersYield = medianWithout(m.groups[size_t(g)].yield, selfYield);
        const bool peersProduce = peersShare >= PeersShare;
        // The user's limit: a switch-off is a limit of 0, a power grade one of that share.
        const double limit = x.switchedOff ? 0.0 : std::clamp(x.gradePercent, 1, 100) / 100.0;

        // Outage: it answers but makes next to nothing of what its limit allows, while its peers produce.
        if (x.answered && !fault) {
            if (limit <= 0) {
                t.out = false;
                t.outMinutes = 0;
                m.normal(t, AlarmKind::Outage, at, o);
            } else if (peersProduce) {
                const double share = std::max(0.0, x.acPowerW) / x.ratedW;
                if (share < OutShare * limit) {
                    t.outMinutes = t.out ? t.outMinutes + credit : 0;
                    t.out = true;
                    t.normalPasses[slot(AlarmKind::Outage)] = 0;
                    if (t.outMinutes >= s.outageMinutes)
                        m.raise(t, x.id, AlarmKind::Outage, at, std::round(share * 1000) / 10,
                                std::round(peersShare * 1000) / 10, OutShare * limit * 100, o);
                } else {
                    t.out = false;
                    t.outMinutes = 0;
                    m.normal(t, AlarmKind::Outage, at, o);
                }
            }
        }

        // Underperformance: today's energy per rated watt against its peers' median, scaled to what its
        // limit allowed. A day it was out, faulted or silent belongs to those alarms instead.
        if ((x.answered && fault) || (t.out && peersProduce) || (!x.answered && t.open[slot(AlarmKind::NoReply)]))
            t.troubleDay = m.day;
        // Every pass with peers counts, silent ones too (their energy comes with the next answer),
        // and passes switched off count with a limit of 0.
        t.peersShareHours += peersShare * stepHours;
        t.allowedShareHours += std::min(peersShare, limit) * stepHours;
        if (peersProduce)
            t.daylightMinutes += credit;
        if (!x.answered || fault)
            continue;
        if (limit <= 0) {
            m.normal(t, AlarmKind::Underperformance, at, o);
            continue;
        }
        if (peersProduce) {
            const double share = std::max(0.0, x.acPowerW) / x.ratedW;
            if (share >= keep * std::min(peersShare, limit))
                m.normal(t, AlarmKind::Underperformance, at, o);
            else
                t.normalPasses[slot(AlarmKind::Underperformance)] = 0;
        }
        if (selfYield >= 0 && t.underperformDay != m.day && t.troubleDay != m.day && t.firstSeen <= m.firstPassToday
            && t.daylightMinutes >= DaylightMinutes && t.peersShareHours > 0) {
            const double expected = peersYield * t.allowedShareHours / t.peersShareHours;
            // A deficit within the rounding of its own and its peers' readings is none.
            const double resolution = 2 * CounterStepKwh / (x.ratedW / 1000.0);
            if (expected > 0 && t.yield < keep * expected - resolution) {
                m.raise(t, x.id, AlarmKind::Underperformance, at, t.yield, expected, keep * expected, o);
                if (!m.quiet)
                    t.underperformDay = m.day;
            }
        }
    }

    for (const auto &[id, t] : m.tracked)
        for (const auto &a : t.open)
            o.openCount += a ? 1 : 0;
    return o;
}

QVector<Alarm> PlantHealth::openAlarms() const
{
    QVector<Alarm> out;
    for (const auto &[id, t] : d->tracked)
        for (const auto &a : t.open)
            if (a)
                out << *a;
    std::sort(out.begin(), out.end(), [](const Alarm &a, const Alarm &b) {
        return a.start != b.start ? a.start < b.start : a.miid != b.miid ? a.miid < b.miid : a.kind < b.kind;
    });
    return out;
}

void PlantHealth::forget(const QString &miid)
{
    d->tracked.erase(miid);
    d->order.clear();
    d->orderIds.clear();
}

}  // namespace health
