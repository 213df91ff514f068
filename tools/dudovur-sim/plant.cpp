#include "plant.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSunrise = 6.0;   // hours of the plant day
constexpr double kSunset = 18.0;
constexpr qint64 kStepMs = 10'000; // integration step of plant time
constexpr double kEfficiency = 0.955;

double unit(uint64_t h) { return double(h >> 11) / double(1ULL << 53); }

uint64_t idHash(uint64_t seed, const QString &id)
{
    uint64_t h = mix64(seed);
    for (QChar c : id)
        h = mix64(h ^ c.unicode());
    return h;
}

} // namespace

uint64_t mix64(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

int ratedPowerOf(const QString &id)
{
    if (id.size() < 2 || !id[0].isDigit() || !id[1].isDigit())
        return 0;
    const int code = id.left(2).toInt();
    struct Step { int last; int watts; };
    static constexpr Step steps[] = {
        {13, 200}, {17, 250}, {21, 300}, {25, 350}, {29, 400}, {33, 450}, {37, 500}, {40, 600},
        {43, 700}, {47, 800}, {51, 1000}, {54, 1200}, {56, 1400}, {58, 1600}, {60, 1800}, {62, 2000},
    };
    if (code < 10)
        return 0;
    for (const Step &s : steps)
        if (code <= s.last)
            return s.watts;
    return 0;
}

bool isWellFormedId(const QString &id)
{
    if (id.size() != 8)
        return false;
    for (QChar c : id)
        if (c < '0' || c > '9')
            return false;
    return ratedPowerOf(id) > 0;
}

Plant::Plant(uint64_t seed, const QDateTime &start, double speed, bool clouds)
    : seed_(seed), startMs_(start.toMSecsSinceEpoch()), utcOffsetS_(start.offsetFromUtc()),
      speed_(speed > 0 ? speed : 1), clouds_(clouds)
{
    elapsed_.start();
}

qint64 Plant::nowMs() const
{
    return startMs_ + qint64(double(elapsed_.elapsed()) * speed_);
}

QDateTime Plant::now() const
{
    return QDateTime::fromMSecsSinceEpoch(nowMs());
}

Inverter *Plant::find(const QString &id)
{
    auto it = inverters_.find(id);
    return it == inverters_.end() ? nullptr : &it->second;
}

Inverter *Plant::add(const QString &id)
{
    if (Inverter *existing = find(id))
        return existing;
    const uint64_t h = idHash(seed_, id);
    Inverter inv;
    inv.id = id;
    inv.ratedW = ratedPowerOf(id);
    inv.factor = 0.80 + 0.20 * unit(mix64(h ^ 1));
    // A few hundred kWh already on the counter, to the watt-hour.
    inv.counterKwh = std::round((150.0 + 750.0 * unit(mix64(h ^ 2))) * 1000.0) / 1000.0;
    inv.gridBias = -2.0 + 4.0 * unit(mix64(h ^ 3));
    inv.tempBias = int(mix64(h ^ 4) % 5);
    // Counters run from the simulator's start whenever the inverter is first
    // asked for, so what it has produced does not depend on when that was.
    inv.plantMs = startMs_;
    order_ << id;
    return &inverters_.emplace(id, inv).first->second;
}

QList<Inverter *> Plant::all()
{
    QList<Inverter *> out;
    for (const QString &id : order_)
        out << find(id);
    return out;
}

double Plant::sunAt(qint64 plantMs) const
{
    const qint64 localS = plantMs / 1000 + utcOffsetS_;
    const double hour = double(((localS % 86400) + 86400) % 86400) / 3600.0;
    if (hour <= kSunrise || hour >= kSunset)
        return 0;
    const double s = std::sin(kPi * (hour - kSunrise) / (kSunset - kSunrise));
    return std::pow(s, 1.3);
}

double Plant::cloudsAt(qint64 plantMs) const
{
    if (!clouds_)
        return 1;
    // Smooth noise over quarter-hour knots of plant time; the same sky for
    // the whole plant. Mostly clear, now and then a cloud takes up to 60 %.
    constexpr qint64 kKnotMs = 15 * 60 * 1000;
    const qint64 k = plantMs >= 0 ? plantMs / kKnotMs : plantMs / kKnotMs - 1;
    const double f = double(plantMs - k * kKnotMs) / double(kKnotMs);
    const double a = unit(mix64(seed_ ^ 0xC10D ^ uint64_t(k)));
    const double b = unit(mix64(seed_ ^ 0xC10D ^ uint64_t(k + 1)));
    const double t = f * f * (3 - 2 * f);
    const double v = a + (b - a) * t;
    return 1.0 - 0.6 * v * v * v;
}

double Plant::shadeAt(const Inverter &inv, qint64 plantMs) const
{
    if (inv.shadePct <= 0)
        return 1;
    const qint64 localS = plantMs / 1000 + utcOffsetS_;
    const int minute = int(((localS % 86400) + 86400) % 86400 / 60);
    const bool in = inv.shadeFromMin <= inv.shadeToMin
                        ? minute >= inv.shadeFromMin && minute < inv.shadeToMin
                        : minute >= inv.shadeFromMin || minute < inv.shadeToMin;
    return in ? 1.0 - std::clamp(inv.shadePct, 0, 100) / 100.0 : 1.0;
}

double Plant::acWattsAt(const Inverter &inv, qint64 plantMs) const
{
    if (!inv.on || inv.trouble != Inverter::Trouble::None)
        return 0;
    const double cap = inv.ratedW * std::clamp(inv.grade, 0, 100) / 100.0;
    const double factor = inv.factor * inv.weakPct / 100.0 * shadeAt(inv, plantMs);
    return std::min(inv.ratedW * factor * sunAt(plantMs) * cloudsAt(plantMs), cap);
}

void Plant::advance(Inverter &inv)
{
    const qint64 to = nowMs();
    double kwh = 0;
    while (inv.plantMs < to) {
        // Nights (and an inverter switched off) produce nothing: pass them in
        // ten-minute blocks. A block dark at both ends is dark throughout,
        // days and nights being far longer than a block.
        const qint64 block = std::min<qint64>(600'000, to - inv.plantMs);
        if (!inv.on || (sunAt(inv.plantMs) == 0 && sunAt(inv.plantMs + block) == 0)) {
            inv.plantMs += block;
            continue;
        }
        const qint64 step = std::min(kStepMs, to - inv.plantMs);
        const double watts = acWattsAt(inv, inv.plantMs + step / 2);
        kwh += watts * double(step) / 3'600'000.0 / 1000.0;
        inv.plantMs += step;
    }
    inv.counterKwh += kwh;
    inv.producedKwh += kwh;
}

Readings Plant::readings(const Inverter &inv) const
{
    Readings r;
    const qint64 t = inv.plantMs;
    const double sun = sunAt(t) * cloudsAt(t);
    const double ac = acWattsAt(inv, t);
    // Grid voltage wanders slowly by a volt or two around 230 V.
    r.acVolts = 230.0 + inv.gridBias + 1.5 * std::sin(double(t) / 3'600'000.0);
    r.acAmps = ac / r.acVolts;
    r.acWatts = ac;
    if (sun > 0) {
        // Panel voltage rises quickly with light and sits near the MPP by day;
        // an inverter switched off sees the open-circuit voltage.
        const double mpp = 30.0 + 6.0 * std::sqrt(sun);
        r.dcVolts = inv.on ? mpp : mpp * 1.2;
        r.dcAmps = ac > 0 ? ac / kEfficiency / r.dcVolts : 0;
    }
    const double load = inv.ratedW > 0 ? ac / inv.ratedW : 0;
    r.temperature = int(std::lround(16.0 + inv.tempBias + 14.0 * sun + 18.0 * load));
    return r;
}

} // namespace sim
