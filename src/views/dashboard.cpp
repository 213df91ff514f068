/*
 * Turns the plant's readings into the dashboard's texts: PlantPower sums the inverters' AC power,
 * SaneReading zeroes faulty values, and DashboardFigures derives every card and gauge from power,
 * today's and lifetime energy and the price, using the current language's unit texts.
 */
#include "views/dashboard.h"

#include "common/conversions.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "store/station_model.h"

#include <cmath>

namespace {

// number(x) of the cards: two decimals in the general number form.
QString number(double x)
{
    return FormatNumber(RoundDecimals(2, x));
}

}  // namespace

QString UnknownFigure()
{
    return QStringLiteral("\u2014");
}

double SaneReading(double v)
{
    // NaN fails isfinite, so it also becomes 0.
    return std::isfinite(v) && v > 0 ? v : 0.0;
}

double PlantPower(const StationModel &model)
{
    double p = 0;
    // The count is clamped to the registry's size; slot 0 is never summed.
    const int count = qBound(0, model.InverterCount, StationModel::MaxInverters);
    for (int s = 1; s <= count; ++s)
        p += SaneReading(double(model.Inverters[s].AcPower) / 10000.0);
    return p;
}

DashboardTexts DashboardFigures(const DashboardInputs &in)
{
    const double p = SaneReading(in.power);
    const double t = SaneReading(in.today);
    const double l = SaneReading(in.lifetime);
    // The price is held to four decimals; a negative one is a broken setting and earns nothing.
    const double price = in.sellPrice > 0 ? double(in.sellPrice) / 10000.0 : 0.0;

    DashboardTexts out;
    const QString ton = QLatin1Char(' ') + LangText(Txt::UnitTon);
    // Example: a stored price of 12500 is 1.25 per kWh, so 8 kWh today earns 10.
    out.cards[0] = QLatin1Char(' ') + in.currencySymbol + number(t * price);
    out.cards[1] = QLatin1Char(' ') + in.currencySymbol + number(l * price);
    out.cards[2] = number(t) + QLatin1Char(' ') + LangText(Txt::UnitKWh);
    out.cards[3] = number(l) + QLatin1Char(' ') + LangText(Txt::UnitKWh);
    out.cards[4] = number(l * 0.997 / 6.5) + QLatin1Char(' ') + LangText(Txt::TreesUnit);
    out.cards[5] = number(l * 0.36 / 1000) + ton;
    out.cards[6] = number(l * 0.997 / 1000) + ton;
    out.cards[7] = number(l * 0.03 / 1000) + ton;
    out.cards[8] = number(l * 0.015 / 1000) + ton;

    auto gauge = [](double scaled, const QString &unit, int title) {
        GaugeSetting g;
        g.maximum = ScaleCeiling(scaled);
        // The needle takes the whole part: 3.7 in the shown unit puts it at 3. The caption's "\r"
        // is the line break a caption label draws.
        g.position = int(std::trunc(scaled));
        g.unit = unit;
        g.caption = LangText(title) + QLatin1Char('\r') + number(scaled) + QLatin1Char(' ') + unit;
        return g;
    };
    out.gauges[0] = gauge(ScalePower(p), PowerUnitText(p), Txt::GaugeCurrentPower);
    out.gauges[1] = gauge(ScaleEnergy(t), EnergyUnitText(t), Txt::GaugeTodayGeneration);
    out.gauges[2] = gauge(ScaleEnergy(l), EnergyUnitText(l), Txt::GaugeTotalGeneration);
    // Unknown energy blanks every card, the money ones too, and sets the two energy gauges to zero
    // with a dash for their value; the power gauge stays as read.
    if (!in.energyKnown) {
        for (QString &card : out.cards)
            card = UnknownFigure();
        for (int i : {1, 2}) {
            GaugeSetting &g = out.gauges[i];
            g = gauge(0, EnergyUnitText(0), i == 1 ? Txt::GaugeTodayGeneration : Txt::GaugeTotalGeneration);
            g.caption = LangText(i == 1 ? Txt::GaugeTodayGeneration : Txt::GaugeTotalGeneration) + QLatin1Char('\r')
                      + UnknownFigure();
        }
    }
    return out;
}
