#pragma once
// The day power curve's chart (PowerChart): a green area over the points of PowerChartSource
// on a time axis from 0:00 to 24:00, labelled every hour (turned 90 degrees when the chart is
// high enough, a label that would overlap the one before it left out). The last reading
// carries a round mark: where the curve ends, and all there is to see of a lone first pass.

#include "views/day_curve.h"

#include <QChartView>
#include <optional>

class AxisLabelBand;
class QAreaSeries;
class QLineSeries;
class QScatterSeries;
class QValueAxis;

class DayPowerChart : public QChartView {
    Q_OBJECT
public:
    explicit DayPowerChart(QWidget *parent = nullptr);

    // Replaces every point in one update.
    void setPoints(const QVector<CurvePoint> &points);
    // The axis titles in the current language.
    void setAxisTitles(const QString &time, const QString &power);
    const QVector<CurvePoint> &points() const { return m_points; }

    // The hour labels of the time axis, 0:00 .. 24:00 ("" for a left-out one).
    QStringList shownLabels() const;
    // Where a point of the day (minutes since midnight, watts) lies in the view.
    QPointF positionOf(double minute, double watts) const;
    // The drawn curve: the points of the series, in minutes and watts.
    QList<QPointF> drawnPoints() const;
    // The marked last reading, in minutes and watts (none before the first reading).
    std::optional<QPointF> markedPoint() const;
    // The mark's diameter in pixels.
    static constexpr double MarkSize = 9;
    // The drawn labels and the axis title.
    AxisLabelBand *labelBand() const { return m_band; }

    // Which labels stay visible when neighbouring labels stand `spacing` pixels apart
    // along the axis and a turned label needs `labelHeight` pixels: the first is kept,
    // then every label at least labelHeight past the last kept one.
    static QVector<bool> VisibleLabels(int count, double spacing, double labelHeight);

    // A chart lower than this lays its labels flat (thinned when they do not fit): turned ones
    // would leave no curve.
    static constexpr int MinTurnedHeight = 150;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void scaleValues();
    void chooseOrientation();

    QLineSeries *m_line;
    QAreaSeries *m_area;
    QScatterSeries *m_mark;
    QValueAxis *m_axisX;
    QValueAxis *m_axisY;
    AxisLabelBand *m_band;
    QVector<CurvePoint> m_points;
    double m_top = 0;
};
