#pragma once
// The station registry on the window's thread: its model, inverter ID validation and the
// lookups by ID. The model is this side's copy: it is loaded and saved by the statements of
// station_sql.h on the store thread, and changed by the station editor once a write is
// committed.

#include "store/station_model.h"

#include <QString>

class StationRegistry {
public:
    explicit StationRegistry(StationModel &model) : m_model(model) {}

    StationModel &model() { return m_model; }

    static bool IsValidInverterID(const QString &text);
    // Slot 1..9999 whose InverterID equals id exactly, 0 for none (or a blank id).
    int InverterIndexOf(const QString &id) const;
    // 1-based position of the inverter among the inverters of its area, 0 when unknown.
    int AreaOrdinalOf(const QString &id) const;

    // Free-slot values of an inverter slot.
    static void ResetInverterSlot(InverterEntry &entry);
    // Every inverter slot free, InverterCount 0.
    static void ResetInverterSlots(StationModel &model);

private:
    StationModel &m_model;
};
