#pragma once
// What the publisher is given: plain copies of the plant's values as stored and shown, so
// it never reads the registry, the settings or the database itself.

#include <QDate>
#include <QString>
#include <QVector>

struct InverterValues {
    QString id;         // eight digits; the identity in Home Assistant
    QString model;      // model catalogue name; empty for an unknown prefix
    int state = 1;      // 0 On, 1 Off, 2 Fault, 3 Null
    double acPower = 0;    // W
    double dcVoltage = 0;  // V
    double dcCurrent = 0;  // A
    double dcPower = 0;    // W
    double acVoltage = 0;  // V
    double acCurrent = 0;  // A
    int powerGrade = 100;  // %
    double todayKwh = 0;
    double lifetimeKwh = 0;  // the counter reading the energy ledger records
    // False until the inverter has sent a counter that can be trusted: its energies are then
    // unknown, not 0 (Home Assistant would book the first real counter as one hour's yield).
    bool counterKnown = true;
    // It answered its last state request; false makes it unavailable in Home Assistant.
    bool answered = true;
    QString problem = QStringLiteral("none");  // plant health: none, no_reply, outage, underperformance, fault

    bool operator==(const InverterValues &) const = default;
};

struct PlantValues {
    double powerW = 0;
    double todayKwh = 0;     // as on the Overviews card
    double lifetimeKwh = 0;  // as on the Overviews card
    double incomeToday = 0;
    double incomeTotal = 0;
    QString currency;        // ISO 4217 code; empty when the system names none
    double co2SavedKg = 0;
    QDate day;               // the day todayKwh and incomeToday belong to (their last reset)
    // The power is a recorded pass's sum; before the first pass it is not known.
    bool powerKnown = false;

    bool operator==(const PlantValues &) const = default;
};

struct PlantSnapshot {
    bool dudovurConnected = false;
    QString dudovurId;
    PlantValues plant;
    // False when the dashboard's sums could not be read: the plant keeps its last values
    // rather than dropping to 0 (which Home Assistant would take for a meter reset).
    bool plantValid = true;
    // The registry has been loaded: inverters lists every registered inverter (what is not
    // in it may be cleared from the broker).
    bool registryLoaded = true;
    QVector<InverterValues> inverters;  // registry order
    int openAlarms = 0;                 // plant health's open alarms

    bool operator==(const PlantSnapshot &) const = default;
};
