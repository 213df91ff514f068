#pragma once
// The in-memory station registry: fixed slot tables numbered from 1.

#include <QDateTime>
#include <QString>
#include <array>
#include <memory>

struct AreaEntry {
    QString DataPlusID;  // four decimal digits; blank ends the list
    QString AreaName;    // 1..20 characters
};

// Fixed point fields hold value x 10000 as a signed 64-bit count.
struct InverterEntry {
    QString InverterID;
    QString DataPlusID;  // empty means the default area
    int ModelCode = 0;
    int State = 0;  // 0 On, 1 Off, 2 Fault, 3 Null
    qint64 DcVoltage = 0;
    qint64 DcCurrent = 0;
    qint64 AcVoltage = 0;
    qint64 AcCurrent = 0;
    qint64 AcPower = 0;
    int Temperature = 0;
    int PowerGrade = 100;
    double LifetimeEnergy = 0;
    double DayStartEnergy = 0;
    double TodayEnergy = 0;
    double PeriodEnergy = 0;
    bool BaselineMark = false;
    QDateTime CounterTime;  // when LifetimeEnergy was last read, or the list saved with it
    int BusyMark = 0;  // 0 idle, 1..8 a request is under way
    bool RedrawMark = false;
    bool Answered = false;  // answered a state request since the last recorded pass
    bool AnsweredInPass = false;  // answered one in the last recorded pass (even with a fault)
    bool UserOff = false;   // switched off by the user (Stations page or MQTT) and not on again
};

struct StationModel {
    static constexpr int MaxAreas = 99;
    static constexpr int MaxInverters = 10000;

    // Index 0 is unused so that slot numbers match the area tree nodes and ScanCursor.
    std::array<AreaEntry, MaxAreas + 1> Areas;
    std::array<InverterEntry, MaxInverters + 1> Inverters;
    int InverterCount = 0;
    double PlantLifetimeEnergy = 0;
    QDateTime LastDayDate;

    // The slot of an inverter ID (exact match, every slot searched), or 0.
    int slotOf(const QString &id) const
    {
        if (id.trimmed().isEmpty())
            return 0;
        for (int s = 1; s <= MaxInverters; ++s)
            if (Inverters[s].InverterID == id)
                return s;
        return 0;
    }

    int areaCount() const
    {
        int n = 0;
        while (n < MaxAreas && !Areas[n + 1].DataPlusID.trimmed().isEmpty())
            ++n;
        return n;
    }
};
