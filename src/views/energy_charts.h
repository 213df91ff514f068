#pragma once
// The three energy bar charts of the Data tab: one bar per day of a month (DailyChart),
// per month of a year (MonthlyChart) and per year (YearlyChart). Each draws from its list
// source, an ordered list of points; missing units are zero bars, never gaps.

#include "store/history_queries.h"

#include <QChartView>
#include <QColor>
#include <QString>
#include <QVector>

class AxisLabelBand;
class QGraphicsSimpleTextItem;
class QBarCategoryAxis;
class QBarSeries;
class QBarSet;
class QValueAxis;

struct ChartPoint {
    double x = 0;
    double y = 0;
    QString label;
    bool operator==(const ChartPoint &) const = default;
};
using ChartSource = QVector<ChartPoint>;

namespace EnergyBars {
// Per year, with zero bars for missing years between and, up to five bars, after the last
// (years 1..5 without any history).
ChartSource Yearly(const QVector<HistoryQueries::PeriodSum> &sums);
// Always twelve bars, months 1..12.
ChartSource Monthly(const QVector<HistoryQueries::PeriodSum> &sums);
// One bar per day 1..days.
ChartSource Daily(const QVector<HistoryQueries::PeriodSum> &sums, int days);

// The value axis: 0..max in `steps` equal steps of 1, 2 or 5 times a power of ten, with room
// above the highest bar for its value mark, and enough decimals to tell every tick apart.
// An empty chart reads 0, 1, 2.
struct ValueScale {
    double max = 2;
    int decimals = 0;
    bool operator==(const ValueScale &) const = default;
};
ValueScale NiceScale(double top, int steps);

// The contrast ratio of two colours (1 .. 21), as the web's accessibility guidelines count it.
double Contrast(const QColor &a, const QColor &b);
// The colour of a value mark drawn on a background: the one of black and white that
// stands out more.
QColor MarkColourOn(const QColor &background);
}  // namespace EnergyBars

// One bar chart: bars in one colour with their values marked, axis labels from the points.
class EnergyBarChart : public QChartView {
    Q_OBJECT
public:
    EnergyBarChart(const QString &name, const QColor &colour, QWidget *parent = nullptr);

    // Clears the source and refills it in one update.
    void setSource(const ChartSource &points);
    // The axis titles in the current language.
    void setAxisTitles(const QString &time, const QString &power);
    const ChartSource &source() const { return m_source; }
    QBarSet *barSet() const { return m_set; }
    QBarCategoryAxis *categoryAxis() const { return m_axisX; }
    QValueAxis *valueAxis() const { return m_axisY; }
    // The drawn labels under the bars and the axis title.
    AxisLabelBand *labelBand() const { return m_band; }

    static constexpr int ValueSteps = 2;

    // A drawn value mark: where it stands in the chart, its text and colour, and whether it
    // stands in its bar (the bar is high enough) or above it.
    struct Mark {
        QRectF rect;
        QString text;
        QColor colour;
        bool inside = false;
    };
    QVector<Mark> marks() const;
    // Where bar i is drawn, in the chart's coordinates.
    QRectF barRect(int i) const;
    QColor barColour() const { return m_colour; }

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void layOutMarks();

    QColor m_colour;
    QList<QGraphicsSimpleTextItem *> m_marks;
    bool m_upright = false;
    ChartSource m_source;
    QBarSeries *m_series;
    QBarSet *m_set;
    QBarCategoryAxis *m_axisX;
    QValueAxis *m_axisY;
    AxisLabelBand *m_band;
};
