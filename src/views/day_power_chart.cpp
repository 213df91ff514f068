#include "views/day_power_chart.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QLineSeries>
#include <QMouseEvent>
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

// Category labels must be unique; invisible zero-width marks tell equal texts apart.
QString uniqueLabel(const QString &text, int index)
{
    return text + QString(index % 7 + 1, QChar(0x200B)) + QString(index / 7, QChar(0x2060));
}

}  // namespace

DayPowerChart::DayPowerChart(QWidget *parent) : QChartView(parent)
{
    setRenderHint(QPainter::Antialiasing, true);
    setRubberBand(QChartView::NoRubberBand);
    setFrameShape(QFrame::NoFrame);

    auto *chart = new QChart;
    chart->legend()->hide();
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(4, 6, 8, 2));
    chart->setBackgroundBrush(Qt::white);
    setChart(chart);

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
    m_axisY->setRange(0, top > 0 ? top * 1.08 : 100);
    m_axisY->applyNiceNumbers();
    m_visible.clear();
    relabel();
}

void DayPowerChart::relabel()
{
    const int n = m_points.size();
    const QRectF plot = chart()->plotArea();
    const double spacing = n > 1 && plot.width() > 0 ? plot.width() / (n - 1) : 1e9;
    const double labelHeight = QFontMetricsF(m_axisX->labelsFont()).height() + 2;
    const QVector<bool> visible = VisibleLabels(n, spacing, labelHeight);
    if (visible == m_visible && m_axisX->count() == n)
        return;
    m_visible = visible;
    const QStringList old = m_axisX->categoriesLabels();
    for (const QString &l : old)
        m_axisX->remove(l);
    m_axisX->setStartValue(-1);
    for (int i = 0; i < n; ++i)
        m_axisX->append(uniqueLabel(visible[i] ? m_points[i].label : QString(), i), m_points[i].x);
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
