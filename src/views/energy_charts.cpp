#include "views/energy_charts.h"

#include "common/conversions.h"
#include "views/axis_label_band.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QValueAxis>
#include <QtMath>
#include <cmath>

namespace EnergyBars {

namespace {

ChartPoint bar(int unit, double kwh)
{
    return {double(unit), RoundDecimals(2, kwh), QString::number(unit)};
}

// Units first..last, each with its sum or a zero bar.
ChartSource continuous(const QVector<HistoryQueries::PeriodSum> &sums, int first, int last)
{
    ChartSource out;
    int k = 0;
    for (int unit = first; unit <= last; ++unit) {
        while (k < sums.size() && sums[k].unit < unit)
            ++k;
        const bool has = k < sums.size() && sums[k].unit == unit;
        out.append(bar(unit, has ? sums[k].kwh : 0.0));
    }
    return out;
}

}  // namespace

ChartSource Yearly(const QVector<HistoryQueries::PeriodSum> &sums)
{
    ChartSource out;
    int previous = 0;
    for (const HistoryQueries::PeriodSum &s : sums) {
        if (previous != 0)
            for (int y = previous + 1; y < s.unit; ++y)
                out.append(bar(y, 0));
        out.append(bar(s.unit, s.kwh));
        previous = s.unit;
    }
    while (out.size() < 5)
        out.append(bar(++previous, 0));
    return out;
}

ChartSource Monthly(const QVector<HistoryQueries::PeriodSum> &sums)
{
    return continuous(sums, 1, 12);
}

ChartSource Daily(const QVector<HistoryQueries::PeriodSum> &sums, int days)
{
    return continuous(sums, 1, days);
}

ValueScale NiceScale(double top, int steps)
{
    if (!(top > 0) || steps < 1)
        return {2, 0};
    const double raw = top * 1.25 / steps;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = 10 * magnitude;
    for (double m : {1.0, 2.0, 5.0}) {
        if (m * magnitude >= raw * (1 - 1e-12)) {
            step = m * magnitude;
            break;
        }
    }
    int decimals = 0;
    while (decimals < 9) {
        const double scaled = step * std::pow(10.0, decimals);
        if (std::abs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, scaled))
            break;
        ++decimals;
    }
    return {step * steps, decimals};
}

}  // namespace EnergyBars

// The view is built with its chart: a view built without one makes its own, which setChart
// would only release, never delete.
EnergyBarChart::EnergyBarChart(const QString &name, const QColor &colour, QWidget *parent)
    : QChartView(new QChart, parent)
{
    setObjectName(name);
    setRenderHint(QPainter::Antialiasing);
    QChart *chart = this->chart();
    chart->legend()->hide();
    chart->setBackgroundRoundness(0);
    chart->setAnimationOptions(QChart::NoAnimation);

    m_set = new QBarSet(QString());
    m_set->setColor(colour);
    m_set->setBorderColor(colour.darker(115));
    m_set->setLabelColor(QColor(0x42, 0x42, 0x42));
    QFont marks;
    marks.setPixelSize(9);
    m_set->setLabelFont(marks);
    m_series = new QBarSeries;
    m_series->append(m_set);
    m_series->setBarWidth(0.7);
    m_series->setLabelsVisible(true);
    m_series->setLabelsFormat(QStringLiteral("@value"));
    m_series->setLabelsPrecision(9);
    m_series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    chart->addSeries(m_series);

    QFont axisLabels;
    axisLabels.setPixelSize(9);
    QFont axisTitle;
    axisTitle.setPixelSize(10);
    m_axisX = new QBarCategoryAxis;
    m_axisY = new QValueAxis;
    for (QAbstractAxis *a : {static_cast<QAbstractAxis *>(m_axisX), static_cast<QAbstractAxis *>(m_axisY)}) {
        a->setLabelsFont(axisLabels);
        a->setLabelsColor(QColor(0x61, 0x61, 0x61));
        a->setGridLineColor(QColor(0xE8, 0xE8, 0xE8));
        a->setTitleFont(axisTitle);
        a->setTitleBrush(QColor(0x61, 0x61, 0x61));
    }
    // The axis titles are the same in every language. The bottom axis' labels and title are
    // drawn by the label band, which gives each the room it needs.
    m_axisX->setLabelsVisible(false);
    m_axisX->setTitleVisible(false);
    m_axisY->setTitleText(QStringLiteral("Power"));
    m_axisY->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(m_axisX, Qt::AlignBottom);
    chart->addAxis(m_axisY, Qt::AlignLeft);
    m_series->attachAxis(m_axisX);
    m_series->attachAxis(m_axisY);
    m_band = new AxisLabelBand(chart, AxisLabelBand::Kind::Bars, QStringLiteral("Time"), QMargins(2, 2, 4, 2));
    setMinimumHeight(60);
}

void EnergyBarChart::setSource(const ChartSource &points)
{
    m_source = points;
    QList<qreal> values;
    QStringList labels;
    QVector<double> positions;
    double top = 0;
    for (const ChartPoint &p : points) {
        values << p.y;
        labels << p.label;
        positions << (positions.size() + 0.5) / points.size();
        top = qMax(top, p.y);
    }
    // More than a few bars leave no room for value marks side by side: they stand upright.
    const bool upright = points.size() > 6;
    const EnergyBars::ValueScale scale = EnergyBars::NiceScale(top, ValueSteps);
    setUpdatesEnabled(false);
    // A refresh of the same period (after a pass, Show Data again) changes values only: the bars
    // are updated in place and the categories kept, which spares the chart a full layout.
    if (m_set->count() == values.size()) {
        for (int i = 0; i < values.size(); ++i)
            if (m_set->at(i) != values.at(i))
                m_set->replace(i, values.at(i));
    } else {
        m_set->remove(0, m_set->count());
        m_set->append(values);
    }
    if (m_axisX->categories() != labels) {
        m_axisX->clear();
        m_axisX->append(labels);
    }
    m_band->setLabels(labels, positions);
    m_axisY->setLabelFormat(QStringLiteral("%.%1f").arg(scale.decimals));
    m_axisY->setRange(0, scale.max);
    m_axisY->setTickCount(ValueSteps + 1);
    m_series->setLabelsAngle(upright ? -90 : 0);
    // Upright marks stand inside their bars, from the base up, so a low panel keeps them whole.
    m_series->setLabelsPosition(upright ? QAbstractBarSeries::LabelsInsideBase : QAbstractBarSeries::LabelsOutsideEnd);
    setUpdatesEnabled(true);
}

void EnergyBarChart::setAxisTitles(const QString &time, const QString &power)
{
    m_axisX->setTitleText(time);
    m_band->setTitle(time);
    m_axisY->setTitleText(power);
}
