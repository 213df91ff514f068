#pragma once
// Plant health: which inverter stopped answering, stopped producing, underperforms its
// peers or reports a fault, judged from each recorded pass. Pure: no store, no link, no
// widgets; the store thread calls judge() right after a pass is recorded and persists
// the changes in the same transaction.

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

namespace health {

enum class AlarmKind { NoReply, Outage, Underperformance, Fault };
QString kindKey(AlarmKind);                 // "no_reply", "outage", "underperformance", "fault" (ALKIND, MQTT "problem")
std::optional<AlarmKind> kindFromKey(const QString &);

struct Settings {                            // section [Health] of pvmonys.cfg
    bool enabled = true;
    int noReplyMinutes = 30;                 // 5..240
    int outageMinutes = 30;                  // 5..240
    int underperformPercent = 20;            // 5..80
    int maxNotificationsPerDay = 5;
    bool autoRestart = false;
    // Clamps every value into its range; returns the names of the keys it changed (for one log line each).
    QStringList clamp();
};

// One inverter's part of a recorded pass.
struct InverterSample {
    QString id;            // MIID, eight digits
    QString area;          // the area (DataPlus) it belongs to: peers are chosen by it
    double ratedW = 0;     // the model catalogue's rated power; 0 = unknown model (never judged on power)
    int gradePercent = 100;// the power limit the user set (1..100)
    bool switchedOff = false; // switched off by the user (Stations page or MQTT)
    bool answered = false; // answered at least one of its state requests in this pass
    int state = 0;         // InverterState code: 0 On, 1 Off, 2 Fault, 3 Null
    double acPowerW = 0;
    double energyKwh = 0;  // the energy of this pass (kWh since its previous recorded row)
};

struct PassSample {
    QDateTime time;        // the pass's record time
    QVector<InverterSample> inverters;
    int passMinutes = 0;   // the scan interval it was made at; 0 = not known (a pass read back from the history)
};

struct Alarm {
    QString miid;
    AlarmKind kind = AlarmKind::NoReply;
    QDateTime start;
    QDateTime end;         // invalid while open
    double value = 0;      // ALVALUE: the inverter's figure (minutes silent, % of rated, kWh/kW, passes in fault)
    double peers = 0;      // ALPEERS: the peers' figure it was judged against
    double threshold = 0;  // ALTHRESHOLD: the limit it crossed
    bool acked = false;
    bool open() const { return !end.isValid(); }
};

// An automatic restart sent: kept so that a start of the program counts it in the hour's and
// the day's limits.
struct RestartTry {
    QString miid;
    QDateTime at;
};

struct Change {
    enum Type { Raised, Ended } type = Raised;
    Alarm alarm;           // for Ended: the alarm with its end set; identified by (miid, kind), at most one open per pair
};

struct Outcome {
    QVector<Change> changes;        // in the order they happened
    QStringList restart;            // inverters to restart now (AutoRestart), already rate-limited
    QVector<RestartTry> restartTries; // the same with the pass's time, to be recorded with the pass
    int openCount = 0;
    QStringList skippedKinds;       // e.g. fewer than 3 inverters: "outage", "underperformance" not judged
};

// The small state object. Lives on the store thread; one per plant.
class PlantHealth {
public:
    explicit PlantHealth(Settings s = {});
    ~PlantHealth();
    PlantHealth(const PlantHealth &) = delete;
    PlantHealth &operator=(const PlantHealth &) = delete;

    void setSettings(const Settings &);
    const Settings &settings() const;
    // The alarms open at the last exit (read back from ALARMS), judged on from here. Today's ended
    // ones may come too: they only tell that today's Underperformance was raised already.
    void restore(const QVector<Alarm> &open);
    // Rebuilds today's running figures (daylight hours, energy per rated watt) from the passes already
    // recorded today, without raising or ending anything (after a restart in the middle of the day).
    void seedDay(const QVector<PassSample> &todaysPasses);
    // The automatic restarts recorded since the day before (after seedDay): the latest starts
    // the hour's wait, those of the day count against its limit.
    void restoreRestarts(const QVector<RestartTry> &tries, const QDate &today);
    // Judges one recorded pass. Pure apart from this object's own state.
    Outcome judge(const PassSample &pass);
    QVector<Alarm> openAlarms() const;
    // An inverter deleted from the registry: its open alarms are forgotten (no Ended change).
    void forget(const QString &miid);

private:
    struct Impl;
    Impl *d;
};

}  // namespace health
