#include "publish/snapshot_adapter.h"

#include "common/conversions.h"
#include "common/fixed_point.h"
#include "common/model_catalogue.h"
#include "store/station_model.h"

#include <cmath>

namespace {

double r2(double v)
{
    return RoundDecimals(2, v);
}

// As on the dashboard: a reading that is not a number or below zero counts as 0.
double sane(double v)
{
    return std::isfinite(v) && v > 0 ? v : 0.0;
}

}  // namespace

InverterValues InverterValuesOf(const InverterEntry &e)
{
    InverterValues v;
    v.id = e.InverterID;
    try {
        v.model = ModelName(ModelCodeOf(e.InverterID));
    } catch (const ConversionError &) {
        v.model.clear();
    }
    v.state = e.State;
    const double vdc = FromFixed(e.DcVoltage), adc = FromFixed(e.DcCurrent);
    v.acPower = r2(FromFixed(e.AcPower));
    v.dcVoltage = r2(vdc);
    v.dcCurrent = r2(adc);
    v.dcPower = r2(vdc * adc);
    v.acVoltage = r2(FromFixed(e.AcVoltage));
    v.acCurrent = r2(FromFixed(e.AcCurrent));
    v.powerGrade = e.PowerGrade;
    v.todayKwh = r2(e.TodayEnergy);
    v.lifetimeKwh = r2(e.LifetimeEnergy);
    // The baseline mark stays until a counter reading could be trusted.
    v.counterKnown = !e.BaselineMark;
    // A failed request leaves Fault (or Null, never answered); a reply sets On or Off.
    v.answered = e.State == 0 || e.State == 1;
    return v;
}

PlantSnapshot SnapshotOf(const StationModel &model, bool dudovurConnected, const QString &dudovurId,
                         const QDate &day, double todayKwh, double lifetimeKwh, qint64 sellPrice,
                         const QString &currency)
{
    PlantSnapshot s;
    s.dudovurConnected = dudovurConnected;
    s.dudovurId = dudovurId;
    const int count = qBound(0, model.InverterCount, StationModel::MaxInverters);
    s.inverters.reserve(count);
    double power = 0;
    for (int slot = 1; slot <= count; ++slot) {
        const InverterEntry &e = model.Inverters[slot];
        power += sane(FromFixed(e.AcPower));
        s.inverters.append(InverterValuesOf(e));
    }
    const double today = r2(sane(todayKwh));
    const double lifetime = r2(sane(lifetimeKwh));
    const double price = sellPrice > 0 ? double(sellPrice) / FixedPointScale : 0.0;
    PlantValues &p = s.plant;
    p.powerW = r2(power);
    p.todayKwh = today;
    p.lifetimeKwh = lifetime;
    p.incomeToday = r2(today * price);
    p.incomeTotal = r2(lifetime * price);
    p.currency = currency;
    p.co2SavedKg = r2(lifetime * 0.997);  // the dashboard's 0.997 t per MWh
    p.day = day;
    return s;
}
