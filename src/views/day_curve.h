#pragma once
// The points of the day power curve (PowerChartSource): one point per reading of the day and
// zero points for the whole hours without readings, so the axis runs 0 .. 24:00 without gaps.
// X counts points, not minutes.

#include <QString>
#include <QTime>
#include <QVector>

struct CurvePoint {
    double x = 0;
    double y = 0;  // W, whole watts
    QString label;
};

class DayCurveBuilder {
public:
    // Starts with the point 0 labelled "0".
    DayCurveBuilder();
    // One averaged reading, in ascending time.
    void addReading(const QTime &time, double power);
    // Zero points for the hours after the last reading, up to 24:00.
    QVector<CurvePoint> finish();

    static QString HourLabel(int hour);

private:
    void add(double y, const QString &label);
    void addZeroHours(int from, int to);

    QVector<CurvePoint> m_points;
    int m_lastHour = 0;
    bool m_first = true;
};
