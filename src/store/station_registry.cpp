/*
 * Slot resets, inverter ID checks and lookups over the shared StationModel; ID searches go through
 * the model's own slot scan.
 */
#include "store/station_registry.h"

#include "common/conversions.h"
#include "common/model_catalogue.h"

void StationRegistry::ResetInverterSlot(InverterEntry &entry)
{
    entry = InverterEntry{};
}

void StationRegistry::ResetInverterSlots(StationModel &model)
{
    // Clears slot 0 too, though lookups never read it.
    for (InverterEntry &e : model.Inverters)
        ResetInverterSlot(e);
    model.InverterCount = 0;
}

bool StationRegistry::IsValidInverterID(const QString &text)
{
    // Exactly eight characters with no padding: "1234567 " fails.
    if (text.trimmed().size() != 8 || text.size() != 8)
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return ModelCodeOf(text) != 0;  // all digits: it names a model or none
}

int StationRegistry::InverterIndexOf(const QString &id) const
{
    return m_model.slotOf(id);
}

int StationRegistry::AreaOrdinalOf(const QString &id) const
{
    if (id.trimmed().isEmpty())
        return 0;
    const int s = InverterIndexOf(id);
    if (s == 0)
        return 0;
    const QString &area = m_model.Inverters[s].DataPlusID;
    // Counts slots 1..s sharing the inverter's DataPlusID: with that area at slots 1, 3 and 4,
    // slot 4 gives 3. Inverters with an empty DataPlusID are counted together.
    int count = 0;
    for (int k = 1; k <= s; ++k)
        if (m_model.Inverters[k].DataPlusID == area)
            ++count;
    return count;
}
