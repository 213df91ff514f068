#include "views/day_power_chart.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QGraphicsLayout>
#include <QLineSeries>
#include <QMouseEvent>
#include <QSet>
#include <QValueAxis>
#include <cmath>

namespace {

const QColor GridColour(0xE8, 0xE8, 0xE8);
const QColor LabelColour(0x61, 0x61, 0x61);

QFont axisFont(int px, bool bold = false)
{
    QFont f;
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

}  // namespace

// Built with its chart: a view built without one makes its own, which setChart would only
// release, never delete.
DayPowerChart::DayPowerChart(QWidget *parent) : QChartView(new QChart, parent)
{
    setRenderHint(QPainter::Antialiasing, true);
    setRubberBand(QChartView::NoRubberBand);
    setFrameShape(QFrame::NoFrame);

    QChart *chart = this->chart();
    chart->legend()->hide();
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(4, 6, 8, 2));
    chart->setBackgroundBrush(Qt::white);
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    setBackgroundBrush(Qt::white);

    m_line = new QLineSeries(chart);
    m_area = new QAreaSeries(m_line);
    m_area->setPen(Qt::NoPen);
    m_area->setBrush(QColor(0x5C, 0xB8, 0x4A));
    chart->addSeries(m_area);

    m_axisX = new QCategoryAxis(chart);
    m_axisX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_axisX->setLabelsAngle(-90);
    m_axisX->setGridLineVisible(false);
    m_axisX->setLineVisible(false);
    m_axisX->setTitleText(QStringLiteral("Time"));
    m_axisY = new QValueAxis(chart);
    m_axisY->setTitleText(QStringLiteral("Power"));
    m_axisY->setLabelFormat(QStringLiteral("%.0f"));
    m_axisY->setTickCount(5);
    m_axisY->setGridLinePen(QPen(GridColour, 1));
    m_axisY->setLinePen(QPen(GridColour, 1));
    for (QAbstractAxis *a : {static_cast<QAbstractAxis *>(m_axisX), static_cast<QAbstractAxis *>(m_axisY)}) {
        a->setLabelsFont(axisFont(9));
        a->setLabelsBrush(LabelColour);
        a->setTitleFont(axisFont(10, true));
        a->setTitleBrush(LabelColour);
    }
    chart->addAxis(m_axisX, Qt::AlignBottom);
    chart->addAxis(m_axisY, Qt::AlignLeft);
    m_area->attachAxis(m_axisX);
    m_area->attachAxis(m_axisY);
    connect(chart, &QChart::plotAreaChanged, this, [this] { relabel(); });
}

QVector<bool> DayPowerChart::VisibleLabels(int count, double spacing, double labelHeight)
{
    QVector<bool> out(qMax(0, count), false);
    double sinceKept = 0;
    for (int i = 0; i < count; ++i) {
        if (i == 0 || sinceKept + spacing >= labelHeight - 1e-9) {
            out[i] = true;
            sinceKept = 0;
        } else {
            sinceKept += spacing;
        }
    }
    return out;
}

void DayPowerChart::setPoints(const QVector<CurvePoint> &points)
{
    m_points = points;
    QList<QPointF> xy;
    xy.reserve(points.size());
    double top = 0;
    for (const CurvePoint &p : points) {
        xy.append(QPointF(p.x, p.y));
        top = std::max(top, p.y);
    }
    m_line->replace(xy);
    const double last = points.isEmpty() ? 1 : std::max(1.0, points.last().x);
    m_axisX->setRange(0, last);
    m_top = top;
    scaleValues();
    m_visible.clear();
    relabel();
}

// The power axis from 0 to a round value above the highest point, in four steps, or in two
// when the plot is too low for five labels.
void DayPowerChart::scaleValues()
{
    const int steps = chart()->plotArea().height() > 0 && chart()->plotArea().height() < 90 ? 2 : 4;
    const double raw = std::max(m_top * 1.04, 100.0) / steps;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = 10 * magnitude;
    for (double m : {1.0, 2.0, 2.5, 5.0}) {
        if (m * magnitude >= raw) {
            step = m * magnitude;
            break;
        }
    }
    if (m_axisY->tickCount() != steps + 1)
        m_axisY->setTickCount(steps + 1);
    if (m_axisY->max() != step * steps || m_axisY->min() != 0)
        m_axisY->setRange(0, step * steps);
}

void DayPowerChart::relabel()
{
    scaleValues();
    const int n = m_points.size();
    const QRectF plot = chart()->plotArea();
    const double spacing = n > 1 && plot.width() > 0 ? plot.width() / (n - 1) : 1e9;
    // A turned label is as wide as a line of text; the axis gives each category label an
    // equal share of its width, so the shown labels keep some air between them. A chart too
    // low for turned labels (the smallest window) lays them flat instead of cutting them.
    const bool turned = height() >= MinTurnedHeight;
    if (m_axisX->labelsAngle() != (turned ? -90 : 0))
        m_axisX->setLabelsAngle(turned ? -90 : 0);
    const QFontMetricsF fm(m_axisX->labelsFont());
    const double labelHeight = turned ? fm.height() * 1.7 : fm.horizontalAdvance(QStringLiteral("24:00")) * 1.5;
    const QVector<bool> visible = VisibleLabels(n, spacing, labelHeight);
    if (visible == m_visible && m_shownCount == visible.count(true) && turned == m_turned)
        return;
    m_visible = visible;
    m_turned = turned;
    const QStringList old = m_axisX->categoriesLabels();
    for (const QString &l : old)
        m_axisX->remove(l);
    m_axisX->setStartValue(-1);
    // Only the shown labels become categories; equal texts (6:00 twice) are told apart by
    // an invisible mark, since category labels must be unique.
    QSet<QString> used;
    m_shownCount = 0;
    for (int i = 0; i < n; ++i) {
        if (!visible[i])
            continue;
        QString label = m_points[i].label;
        while (used.contains(label))
            label += QChar(0x200B);
        used.insert(label);
        m_axisX->append(label, m_points[i].x);
        ++m_shownCount;
    }
}

QStringList DayPowerChart::shownLabels() const
{
    QStringList out;
    for (int i = 0; i < m_points.size(); ++i)
        out << (i < m_visible.size() && m_visible[i] ? m_points[i].label : QString());
    return out;
}

void DayPowerChart::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        emit clicked();
    QChartView::mousePressEvent(e);
}

void DayPowerChart::resizeEvent(QResizeEvent *e)
{
    QChartView::resizeEvent(e);
    relabel();
}

void DayPowerChart::setAxisTitles(const QString &time, const QString &power)
{
    m_axisX->setTitleText(time);
    m_axisY->setTitleText(power);
}
