#include "health/plant_health.h"

#include <algorithm>

namespace health {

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

struct PlantHealth::Impl {
    Settings settings;
    QVector<Alarm> open;
};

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

void PlantHealth::restore(const QVector<Alarm> &open)
{
    d->open.clear();
    for (const Alarm &a : open)
        if (a.open())
            d->open << a;
}

void PlantHealth::seedDay(const QVector<PassSample> &)
{
}

Outcome PlantHealth::judge(const PassSample &)
{
    Outcome o;
    o.openCount = d->open.size();
    return o;
}

QVector<Alarm> PlantHealth::openAlarms() const
{
    return d->open;
}

void PlantHealth::forget(const QString &miid)
{
    d->open.erase(std::remove_if(d->open.begin(), d->open.end(), [&](const Alarm &a) { return a.miid == miid; }),
                  d->open.end());
}

}  // namespace health
