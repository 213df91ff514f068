/*
 * Zeroes the six live readings; energy counters and state stay untouched.
 */
#include "link/station_lookup.h"

namespace linkdetail {
void ClearReadings(InverterEntry &e)
{
    e.DcVoltage = 0;
    e.DcCurrent = 0;
    e.AcVoltage = 0;
    e.AcCurrent = 0;
    e.AcPower = 0;
    e.Temperature = 0;
}
}  // namespace linkdetail
