#include "views/day_curve.h"

#include "common/conversions.h"

DayCurveBuilder::DayCurveBuilder()
{
    add(0, QStringLiteral("0"));
}

QString DayCurveBuilder::HourLabel(int hour)
{
    return QString::number(hour) + QStringLiteral(":00");
}

void DayCurveBuilder::add(double y, const QString &label)
{
    m_points.append({double(m_points.size()), y, label});
}

void DayCurveBuilder::addZeroHours(int from, int to)
{
    for (int h = from; h <= to; ++h)
        add(0, HourLabel(h));
}

void DayCurveBuilder::addReading(const QTime &time, double power)
{
    const int h = time.hour(), m = time.minute();
    if (m_first) {
        if (h != 0)
            addZeroHours(1, h);
    } else if (h != m_lastHour && h != m_lastHour + 1) {
        addZeroHours(m_lastHour + 1, m != 0 ? h : h - 1);
    }
    add(RoundDecimals(0, power),
        QString::number(h) + QLatin1Char(':') + QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0')));
    m_lastHour = h;
    m_first = false;
}

QVector<CurvePoint> DayCurveBuilder::finish()
{
    if (m_lastHour < 24)
        addZeroHours(m_lastHour + 1, 24);
    QVector<CurvePoint> out;
    out.swap(m_points);
    add(0, QStringLiteral("0"));
    m_lastHour = 0;
    m_first = true;
    return out;
}
