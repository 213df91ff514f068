#include "views/day_curve.h"

#include "common/conversions.h"

#include <algorithm>

DayCurveBuilder::DayCurveBuilder(int passMinutes) : m_passMinutes(std::max(passMinutes, 1))
{
    add(0, 0, HourLabel(0));
}

QString DayCurveBuilder::HourLabel(int hour)
{
    return QString::number(hour) + QStringLiteral(":00");
}

QStringList DayCurveBuilder::AxisLabels()
{
    QStringList out;
    for (int h = 0; h <= 24; ++h)
        out << HourLabel(h);
    return out;
}

QVector<double> DayCurveBuilder::AxisPositions()
{
    QVector<double> out;
    for (int h = 0; h <= 24; ++h)
        out << h / 24.0;
    return out;
}

void DayCurveBuilder::add(double minute, double y, const QString &label)
{
    m_points.append({minute, y, label});
}

void DayCurveBuilder::addZeroHours(int from, int to)
{
    for (int h = from; h <= to; ++h)
        add(h * 60.0, 0, HourLabel(h));
}

void DayCurveBuilder::addZero(int minute)
{
    add(minute, 0, QString::number(minute / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(minute % 60, 2, 10, QLatin1Char('0')));
}

// Zero points for the whole hours before the first reading, and for those between two
// readings more than an hour apart (an hour that begins with a reading needs none).
void DayCurveBuilder::addReading(const QTime &time, double power)
{
    const int h = time.hour(), m = time.minute();
    if (m_first) {
        // Up to the pass before: the hours after it would only flatten the rise.
        const int before = h * 60 + m - m_passMinutes;
        if (before > 0) {
            addZeroHours(1, before / 60);
            if (before % 60 != 0)
                addZero(before);
        }
    } else if (h != m_lastHour && h != m_lastHour + 1) {
        addZeroHours(m_lastHour + 1, m != 0 ? h : h - 1);
    }
    add(h * 60.0 + m, RoundDecimals(0, power),
        QString::number(h) + QLatin1Char(':') + QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0')));
    m_lastHour = h;
    m_first = false;
}

QVector<CurvePoint> DayCurveBuilder::finish()
{
    QVector<CurvePoint> out;
    out.swap(m_points);
    add(0, 0, HourLabel(0));
    m_lastHour = 0;
    m_first = true;
    return out;
}
