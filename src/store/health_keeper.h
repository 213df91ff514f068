#pragma once
// Plant health on the store thread: the one PlantHealth of the plant, restored from ALARMS at
// the start, judging every pass right before the pass is written (its changes go into the
// pass's transaction), and telling the window what it decided.

#include "health/plant_health.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class Database;
struct StationModel;

// What the window is told after the start and after every judged pass.
struct HealthReport {
    bool enabled = true;
    QVector<health::Change> changes;   // in the order they happened
    QStringList restart;               // AutoRestart: inverters to restart now
    QVector<health::Alarm> open;       // every alarm open after this pass
    QStringList skippedKinds;          // kinds not judged (fewer than 3 inverters)
    QString error;                     // the start could not read the open alarms
    bool userOffRead = false;          // the start's report: userOff holds what USEROFF has
    QStringList userOff;               // inverters the user switched off before the start
};

class HealthKeeper {
public:
    explicit HealthKeeper(const health::Settings &settings = {});

    // The pass's sample from the registry as the pass ends; clears every inverter's answered mark.
    // Called on the window's thread with the pass's record time, before the pass takes its energy.
    static health::PassSample SampleOf(StationModel &model, const QDateTime &recordTime);

    // On the store thread from here on.
    // The alarms open at the last exit and today's passes so far; then one report.
    void load(Database &db, const QHash<QString, QString> &areaOf, const QDate &today);
    // Judges one pass; the changes (and the automatic restarts it sends, into *tries) are to be
    // written with it. Reports, then returns them.
    QVector<health::Change> judge(const health::PassSample &pass, QVector<health::RestartTry> *tries = nullptr);
    // Records or clears the user's switch-off of an inverter for the next start.
    static bool recordUserOff(Database &db, const QString &id, bool off, QString *error);
    // The start's switch-offs onto the registry (on the window's thread).
    static void applyUserOff(StationModel &model, const QStringList &off);
    void setSettings(const health::Settings &settings);
    const health::Settings &settings() const { return m_health.settings(); }
    // An inverter deleted from the registry: its open alarms are forgotten here and ended at
    // `at` in ALARMS; then one report.
    void forget(Database &db, const QString &id, const QDateTime &at);
    // Told of every report (on the store thread).
    void setObserver(std::function<void(const HealthReport &)> observer) { m_observer = std::move(observer); }

private:
    void report(HealthReport r);

    health::PlantHealth m_health;
    std::function<void(const HealthReport &)> m_observer;
};
