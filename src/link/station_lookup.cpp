#include "link/station_lookup.h"

namespace linkdetail {
int SlotOf(const StationModel &model, const QString &id)
{
    if (id.trimmed().isEmpty())
        return 0;
    for (int s = 1; s < StationModel::MaxInverters; ++s) {
        if (model.Inverters[s].InverterID == id)
            return s;
    }
    return 0;
}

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
