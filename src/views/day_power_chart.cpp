#include "views/day_power_chart.h"

#include "views/axis_label_band.h"

#include <QAreaSeries>
#include <QChart>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QLineSeries>
#include <QMouseEvent>
#include <QScatterSeries>
#include <QValueAxis>
#include <cmath>

namespace {

const QColor GridColour(0xE8, 0xE8, 0xE8);
const QColor LabelColour(0x61, 0x61, 0x61);
const QColor CurveColour(0x5C, 0xB8, 0x4A);
const QColor MarkColour(0x3A, 0x8E, 0x2C);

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
    chart->setBackgroundBrush(Qt::white);
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    setBackgroundBrush(Qt::white);

    m_line = new QLineSeries(chart);
    m_area = new QAreaSeries(m_line);
    m_area->setPen(Qt::NoPen);
    m_area->setBrush(CurveColour);
    chart->addSeries(m_area);
    m_mark = new QScatterSeries(chart);
    m_mark->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    m_mark->setMarkerSize(MarkSize);
    m_mark->setColor(MarkColour);
    m_mark->setBorderColor(Qt::white);
    chart->addSeries(m_mark);

    // The time labels and the axis title are drawn by the label band.
    m_axisX = new QValueAxis(chart);
    m_axisX->setGridLineVisible(false);
    m_axisX->setLineVisible(false);
    m_axisX->setLabelsVisible(false);
    m_axisX->setTitleVisible(false);
    m_axisX->setTickCount(2);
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
    m_mark->attachAxis(m_axisX);
    m_mark->attachAxis(m_axisY);
    m_axisX->setRange(0, DayCurveBuilder::DayMinutes);
    m_band = new AxisLabelBand(chart, AxisLabelBand::Kind::Points, QStringLiteral("Time"), QMargins(4, 6, 8, 2));
    m_band->setLabels(DayCurveBuilder::AxisLabels(), DayCurveBuilder::AxisPositions());
    connect(chart, &QChart::plotAreaChanged, this, [this] {
        scaleValues();
        chooseOrientation();
    });
}

QVector<bool> DayPowerChart::VisibleLabels(int count, double spacing, double labelHeight)
{
    return AxisLabelBand::Thin(count, spacing, labelHeight);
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
    // The list ends with the last reading, if there is one (zero points only before readings).
    if (!points.isEmpty() && points.last().y > 0)
        m_mark->replace({xy.last()});
    else
        m_mark->clear();
    m_top = top;
    scaleValues();
}

// The power axis from 0 to a round value above the highest point, in four steps, or in two
// or one when the plot is too low for five labels.
void DayPowerChart::scaleValues()
{
    // Each value label needs a line and some air, or the axis cuts it to "…".
    const double plotHeight = chart()->plotArea().height();
    const int steps = plotHeight > 0 && plotHeight < 60 ? 1 : plotHeight > 0 && plotHeight < 90 ? 2 : 4;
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

QStringList DayPowerChart::shownLabels() const
{
    const QStringList labels = DayCurveBuilder::AxisLabels();
    QStringList out;
    for (int i = 0; i < labels.size(); ++i)
        out << (i < m_band->plan().shown.size() && m_band->plan().shown[i] ? labels[i] : QString());
    return out;
}

QPointF DayPowerChart::positionOf(double minute, double watts) const
{
    // The chart fills the view from its top left corner.
    return chart()->mapToPosition(QPointF(minute, watts), m_area) + chart()->pos();
}

QList<QPointF> DayPowerChart::drawnPoints() const
{
    return m_line->points();
}

std::optional<QPointF> DayPowerChart::markedPoint() const
{
    if (m_mark->count() == 0)
        return std::nullopt;
    return m_mark->at(0);
}

void DayPowerChart::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        emit clicked();
    QChartView::mousePressEvent(e);
}

// The hour labels lie flat where they fit side by side, which leaves the most height to the
// curve; turned where they do not and the chart is high enough for that.
void DayPowerChart::resizeEvent(QResizeEvent *e)
{
    QChartView::resizeEvent(e);
    chooseOrientation();
}

// The plot's width is known for certain only once the chart has laid itself out: judged again
// whenever the plot changes.
void DayPowerChart::chooseOrientation()
{
    const double plotWidth = chart()->plotArea().width() > 0 ? chart()->plotArea().width() : width() - 60.0;
    QFont f;
    f.setPixelSize(9);
    const double widest = QFontMetricsF(f).horizontalAdvance(QStringLiteral("24:00"));
    const bool flatFits = plotWidth / 24 >= widest + AxisLabelBand::Gap;
    m_band->setOrientation(flatFits || height() < MinTurnedHeight ? AxisLabelBand::Orientation::Flat
                                                                  : AxisLabelBand::Orientation::Turned);
}

void DayPowerChart::setAxisTitles(const QString &time, const QString &power)
{
    m_axisX->setTitleText(time);
    m_band->setTitle(time);
    m_axisY->setTitleText(power);
}
