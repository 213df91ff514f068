#pragma once
// Small registry helpers of the link.

#include "store/station_model.h"

namespace linkdetail {

// Sets the six live readings of an entry to 0.
void ClearReadings(InverterEntry &e);
}  // namespace linkdetail
