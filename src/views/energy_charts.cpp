#include "views/energy_charts.h"

#include "common/conversions.h"
#include "views/axis_label_band.h"

#include <QBarCategoryAxis>
#include <QGraphicsSimpleTextItem>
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

namespace {

double luminance(const QColor &c)
{
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

}  // namespace

double Contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor MarkColourOn(const QColor &background)
{
    // Black, not a dark grey: on the mid-tone bar colours (the blue and the red) a grey stays
    // under 4.5:1, and white does too.
    const QColor dark(Qt::black);
    const QColor light(Qt::white);
    return Contrast(dark, background) >= Contrast(light, background) ? dark : light;
}

}  // namespace EnergyBars

namespace {

constexpr double MarkPad = 2;  // between a mark and the end of its bar
constexpr double BarWidth = 0.7;

}  // namespace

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
    chart->setBackgroundBrush(Qt::white);  // the value marks above the bars are drawn for white
    chart->setAnimationOptions(QChart::NoAnimation);

    m_colour = colour;
    m_set = new QBarSet(QString());
    m_set->setColor(colour);
    m_set->setBorderColor(colour.darker(115));
    m_series = new QBarSeries;
    m_series->append(m_set);
    m_series->setBarWidth(BarWidth);
    // The value marks are drawn here (layOutMarks): each in the colour that reads on what is
    // behind it, in its bar when the bar holds it and above it when not.
    m_series->setLabelsVisible(false);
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
    connect(chart, &QChart::plotAreaChanged, this, [this] { layOutMarks(); });
    setMinimumHeight(60);
}

QRectF EnergyBarChart::barRect(int i) const
{
    if (i < 0 || i >= m_set->count())
        return {};
    const QPointF top = chart()->mapToPosition(QPointF(i, m_set->at(i)), m_series);
    const QPointF base = chart()->mapToPosition(QPointF(i, 0), m_series);
    const double width = chart()->plotArea().width() / m_set->count() * BarWidth;
    return QRectF(top.x() - width / 2, top.y(), width, base.y() - top.y());
}

void EnergyBarChart::layOutMarks()
{
    const int count = m_set->count();
    while (m_marks.size() > count)
        delete m_marks.takeLast();
    QFont font;
    font.setPixelSize(9);
    const QColor above = EnergyBars::MarkColourOn(chart()->backgroundBrush().color());
    const QColor inside = EnergyBars::MarkColourOn(m_colour);
    for (int i = 0; i < count; ++i) {
        if (i == m_marks.size()) {
            auto *item = new QGraphicsSimpleTextItem(chart());
            item->setFont(font);
            item->setZValue(10);
            m_marks.append(item);
        }
        QGraphicsSimpleTextItem *item = m_marks[i];
        const QString text = QString::number(m_set->at(i), 'g', 9);
        if (item->text() != text)
            item->setText(text);
        const QRectF bar = barRect(i);
        const QRectF own = item->boundingRect();
        const double along = m_upright ? own.width() : own.height();  // along the bar
        const bool fits = m_upright && bar.height() >= along + 2 * MarkPad;
        item->setBrush(fits ? inside : above);
        item->setRotation(m_upright ? -90 : 0);
        // An upright item stands on its origin and reaches up by its text's width.
        if (m_upright)
            item->setPos(bar.center().x() - own.height() / 2, fits ? bar.bottom() - MarkPad : bar.top() - MarkPad);
        else
            item->setPos(bar.center().x() - own.width() / 2, bar.top() - MarkPad - own.height());
        item->setData(0, fits);
        item->setVisible(chart()->plotArea().width() > 0);
    }
}

QVector<EnergyBarChart::Mark> EnergyBarChart::marks() const
{
    QVector<Mark> out;
    for (QGraphicsSimpleTextItem *item : m_marks)
        out.append({item->mapRectToParent(item->boundingRect()), item->text(), item->brush().color(),
                    item->data(0).toBool()});
    return out;
}

void EnergyBarChart::resizeEvent(QResizeEvent *e)
{
    QChartView::resizeEvent(e);
    layOutMarks();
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
    // Upright marks stand inside their bars, from the base up, so a low panel keeps them whole.
    m_upright = upright;
    layOutMarks();
    setUpdatesEnabled(true);
}

void EnergyBarChart::setAxisTitles(const QString &time, const QString &power)
{
    m_axisX->setTitleText(time);
    m_band->setTitle(time);
    m_axisY->setTitleText(power);
}
