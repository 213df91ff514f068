#pragma once
// Registry lookups the link needs on every reply.

#include "store/station_model.h"

namespace linkdetail {
// The slot (1..9999) whose inverter ID equals id exactly, 0 when none does or id is blank.
int SlotOf(const StationModel &model, const QString &id);
// Sets the six live readings of an entry to 0.
void ClearReadings(InverterEntry &e);
}  // namespace linkdetail
