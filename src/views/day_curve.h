#pragma once
// The points of the day power curve (PowerChartSource) over a time axis from 0:00 to 24:00:
// each reading of the day at its minute, and zero points at the whole hours that passed
// without a reading, so an hour without power reads zero rather than a line across it.
// The day's first reading rises from zero at the pass before it, one scan interval earlier
// (a pass without power records no reading), never from a zero at its own minute, which
// would draw a lone first reading as no area at all.
// Nothing follows the last reading: the day after it has not been recorded (or not happened).

#include <QString>
#include <QTime>
#include <QVector>

struct CurvePoint {
    double x = 0;  // minutes since midnight, 0 .. 1440
    double y = 0;  // W, whole watts
    QString label;
};

class DayCurveBuilder {
public:
    static constexpr int DayMinutes = 24 * 60;

    // Starts with the point 0:00, zero. passMinutes: the time between two passes.
    explicit DayCurveBuilder(int passMinutes = 5);
    // One averaged reading, in ascending time.
    void addReading(const QTime &time, double power);
    // The points so far; the builder starts again.
    QVector<CurvePoint> finish();

    static QString HourLabel(int hour);
    // The labels of the time axis, every hour from 0:00 to 24:00, and where they stand
    // (0 .. 1 of the axis).
    static QStringList AxisLabels();
    static QVector<double> AxisPositions();

private:
    void add(double minute, double y, const QString &label);
    void addZeroHours(int from, int to);
    void addZero(int minute);

    QVector<CurvePoint> m_points;
    int m_passMinutes;
    int m_lastHour = 0;
    bool m_first = true;
};
