#pragma once
// The day power curve's chart (PowerChart): a green area over the points of PowerChartSource,
// the points' labels on the bottom axis turned 90 degrees, a label that would overlap the
// one before it hidden.

#include "views/day_curve.h"

#include <QChartView>

class QAreaSeries;
class QCategoryAxis;
class QLineSeries;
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

    // The labels shown on the bottom axis, in point order ("" for a hidden one).
    QStringList shownLabels() const;

    // Which labels stay visible when neighbouring labels stand `spacing` pixels apart
    // along the axis and a turned label needs `labelHeight` pixels: the first is kept,
    // then every label at least labelHeight past the last kept one.
    static QVector<bool> VisibleLabels(int count, double spacing, double labelHeight);

    static constexpr int MinTurnedHeight = 150;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void relabel();
    void scaleValues();

    QLineSeries *m_line;
    QAreaSeries *m_area;
    QCategoryAxis *m_axisX;
    QValueAxis *m_axisY;
    QVector<CurvePoint> m_points;
    QVector<bool> m_visible;
    int m_shownCount = 0;
    double m_top = 0;
    bool m_turned = true;
};
