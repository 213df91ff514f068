// The modelled plant behind the simulated DudoVur: inverters whose power
// follows the sun over the plant clock's day and whose lifetime counters
// integrate that power.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <cstdint>
#include <map>

namespace sim {

// Rated power in watts by the first two ID digits (10..62); 0 when the
// prefix names no model.
int ratedPowerOf(const QString &id);

// An ID the DudoVur would pass on: eight decimal digits, model prefix 10..62.
bool isWellFormedId(const QString &id);

// Deterministic 64-bit mix (splitmix64), so a seed gives the same plant on
// every machine.
uint64_t mix64(uint64_t x);

struct Readings {
    double dcVolts = 0, dcAmps = 0, acVolts = 0, acAmps = 0, acWatts = 0;
    int temperature = 0;
};

struct Inverter {
    QString id;
    int ratedW = 0;
    double factor = 1;          // share of the rated power reached at full sun, <= 1
    double counterKwh = 0;      // the device's lifetime counter, exact
    double producedKwh = 0;     // produced since the simulator started
    int grade = 100;            // power grade in percent
    bool on = true;
    bool ffPending = false;     // next state reply carries FF FF FF FF
    qint64 plantMs = 0;         // plant time the counters are integrated up to
    int sentCount = 0;          // real counter values sent in state replies
    float firstSent = 0;
    float lastSent = 0;
    double gridBias = 0;        // a few tenths of a volt of grid difference
    int tempBias = 0;
    // Faults of the inverter itself (the control line's fault dead/stuck/weak/shade/state).
    enum class Trouble { None, Dead, Stuck, FaultState };
    Trouble trouble = Trouble::None;   // Dead: no answer; Stuck: answers with 0 W; FaultState: answers without readings
    int weakPct = 100;          // makes this share of what it would make
    int shadePct = 0;           // a shade takes this share of the light ...
    int shadeFromMin = 0;       // ... from this minute of the plant day ...
    int shadeToMin = 0;         // ... to this one (wrapping past midnight when earlier)
    void heal() { trouble = Trouble::None; weakPct = 100; shadePct = 0; }
};

class Plant {
public:
    Plant(uint64_t seed, const QDateTime &start, double speed, bool clouds = false);

    qint64 nowMs() const;                 // plant clock, ms since the epoch
    QDateTime now() const;

    Inverter *find(const QString &id);
    Inverter *add(const QString &id);     // id must be well formed
    QList<Inverter *> all();

    // Integrates the inverter's counters up to the plant clock now.
    void advance(Inverter &inv);
    // Readings at the plant clock now (after advance()).
    Readings readings(const Inverter &inv) const;

    // 0 at night, 1 at local noon under a clear sky.
    double sunAt(qint64 plantMs) const;
    // Share of the sunlight that passes the clouds, 1 without --clouds.
    double cloudsAt(qint64 plantMs) const;
    // Share of the light that reaches the inverter past its own shade, 1 when it has none.
    double shadeAt(const Inverter &inv, qint64 plantMs) const;
    double acWattsAt(const Inverter &inv, qint64 plantMs) const;

private:
    uint64_t seed_;
    qint64 startMs_;
    int utcOffsetS_;
    double speed_;
    bool clouds_;
    QElapsedTimer elapsed_;
    std::map<QString, Inverter> inverters_;
    QList<QString> order_;
};

} // namespace sim
