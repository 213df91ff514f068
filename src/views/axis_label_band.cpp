/*
 * Lays out a chart's category labels and axis title under its plot area, as text items owned by
 * the chart. Arrange and Thin are pure: they turn the labels' texts and the pixel spacing between
 * them into a Plan of orientation, type size and which labels show. The constructor connects the
 * chart's plotAreaChanged to relayout, so setLabels, setTitle and setOrientation only store their
 * input and lay out again. Each layOut widens the chart's bottom margin by the band it needs,
 * which moves the plot area and calls back; relayout's two flags turn that callback into one more
 * pass instead of a nested one.
 */
#include "views/axis_label_band.h"

#include <QBrush>
#include <QChart>
#include <QFontMetricsF>
#include <QGraphicsSimpleTextItem>
#include <algorithm>
#include <cmath>

namespace {

const QColor LabelColour(0x61, 0x61, 0x61);
// Between the plot's bottom edge and the labels: the axis' tick marks stand there.
constexpr double AxisGap = 5;
// Between the labels' band and a title placed under them.
constexpr double TitleGap = 2;

QFont sized(const QFont &base, int px, bool bold = false)
{
    QFont f = base;
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

double widest(const QFontMetricsF &fm, const QStringList &texts)
{
    double w = 0;
    for (const QString &t : texts)
        w = std::max(w, fm.horizontalAdvance(t));
    return w;
}

}  // namespace

// Walks the labels keeping the running distance since the last kept one. With spacing 10 and
// extent 25: label 0 is kept, labels 1 and 2 bring the distance to 20, label 3 reaches 30 and is
// kept, so every third label shows. The epsilon keeps a distance exactly equal to extent from
// being lost to rounding; a count of zero or less gives an empty vector.
QVector<bool> AxisLabelBand::Thin(int count, double spacing, double extent)
{
    QVector<bool> out(std::max(0, count), false);
    double sinceKept = 0;
    for (int i = 0; i < count; ++i) {
        if (i == 0 || sinceKept + spacing >= extent - 1e-9) {
            out[i] = true;
            sinceKept = 0;
        } else {
            sinceKept += spacing;
        }
    }
    return out;
}

AxisLabelBand::Plan AxisLabelBand::Arrange(Kind kind, const QStringList &texts, double spacing,
                                           Orientation points, const QFont &base)
{
    const int n = int(texts.size());
    const QVector<bool> all(n, true);
    if (kind == Kind::Points) {
        const QFontMetricsF fm(sized(base, 9));
        const bool turned = points == Orientation::Turned;
        // The room a label takes along the axis: its type's height when turned, the widest text
        // when flat, plus the gap.
        const double extent = (turned ? fm.height() : widest(fm, texts)) + Gap;
        return {turned, 9, Thin(n, spacing, extent)};
    }
    const QFontMetricsF fm9(sized(base, 9));
    // Flat fits only when the widest label plus the gap fits between neighbouring centres.
    if (widest(fm9, texts) + Gap <= spacing)
        return {false, 9, all};
    // The first pass tries turned labels at 9 pixels before any smaller type.
    for (int px = 9; px >= MinPixelSize; --px) {
        const QFontMetricsF fm(sized(base, px));
        if (fm.height() + Gap <= spacing)
            return {true, px, all};
    }
    // Not even the smallest turned type fits: keep that size and leave labels out instead.
    const QFontMetricsF fm(sized(base, MinPixelSize));
    return {true, MinPixelSize, Thin(n, spacing, fm.height() + Gap)};
}

AxisLabelBand::AxisLabelBand(QChart *chart, Kind kind, const QString &title, const QMargins &baseMargins)
    : QObject(chart), m_chart(chart), m_kind(kind), m_base(baseMargins)
{
    m_title = new QGraphicsSimpleTextItem(title, chart);
    m_title->setFont(sized(QFont(), 10, true));
    m_title->setBrush(LabelColour);
    m_title->setZValue(10);
    m_chart->setMargins(m_base);
    connect(chart, &QChart::plotAreaChanged, this, &AxisLabelBand::relayout);
}

void AxisLabelBand::setLabels(const QStringList &texts, const QVector<double> &positions)
{
    m_texts = texts;
    m_positions = positions;
    // The item pool follows the texts' count: new items are children of the chart, surplus ones
    // are deleted from the end.
    while (m_items.size() < m_texts.size()) {
        auto *item = new QGraphicsSimpleTextItem(m_chart);
        item->setBrush(LabelColour);
        item->setZValue(10);
        m_items.append(item);
    }
    while (m_items.size() > m_texts.size())
        delete m_items.takeLast();
    relayout();
}

void AxisLabelBand::setTitle(const QString &title)
{
    m_title->setText(title);
    relayout();
}

void AxisLabelBand::setOrientation(Orientation o)
{
    if (o == m_orientation)
        return;
    m_orientation = o;
    relayout();
}

QList<QGraphicsSimpleTextItem *> AxisLabelBand::shownItems() const
{
    QList<QGraphicsSimpleTextItem *> out;
    for (int i = 0; i < m_items.size(); ++i)
        if (i < m_plan.shown.size() && m_plan.shown[i])
            out.append(m_items[i]);
    return out;
}

void AxisLabelBand::relayout()
{
    // setMargins in layOut can make the chart emit plotAreaChanged while a pass runs; that nested
    // call only asks for another pass, and the loop repeats until a pass ends without such a
    // request.
    if (m_inLayout) {
        m_again = true;  // the plot moved while it was being laid out: once more afterwards
        return;
    }
    m_inLayout = true;
    do {
        m_again = false;
        layOut();
    } while (m_again);
    m_inLayout = false;
}

void AxisLabelBand::layOut()
{
    const QRectF plot = m_chart->plotArea();
    const int n = int(m_texts.size());
    // The narrowest gap between neighbouring positions, in pixels; with one label or none it stays
    // the plot's width. A missing position reads as 0.
    double spacing = plot.width();
    for (int i = 1; i < n; ++i)
        spacing = std::min(spacing, (m_positions.value(i) - m_positions.value(i - 1)) * plot.width());
    m_plan = Arrange(m_kind, m_texts, spacing, m_orientation, QFont());

    const QFont font = sized(QFont(), m_plan.pixelSize);
    const QFontMetricsF fm(font);
    double extent = 0;
    // Depth of the band: the longest shown text when turned, one line's height when flat.
    for (int i = 0; i < n; ++i)
        if (m_plan.shown[i])
            extent = std::max(extent, m_plan.turned ? fm.horizontalAdvance(m_texts[i]) : fm.height());
    // The title stands in the corner left of the labels, under the value axis' labels, when
    // it fits there: a low chart keeps its height for the plot. Otherwise it goes under them.
    const QFontMetricsF titleFm(m_title->font());
    const double titleWidth = titleFm.horizontalAdvance(m_title->text());
    const QRectF area = m_chart->rect();
    // Where each label starts across the axis: centred on its point, the outermost ones kept
    // inside the chart instead of being cut at its edge.
    QVector<double> lefts(n, 0.0);
    double firstLeft = plot.left();
    for (int i = 0; i < n; ++i) {
        const double across = m_plan.turned ? fm.height() : fm.horizontalAdvance(m_texts[i]);
        const double centre = plot.left() + m_positions.value(i) * plot.width();
        // The upper bound never falls under the lower one, so a label wider than the chart starts
        // at its left edge.
        lefts[i] = std::clamp(centre - across / 2, area.left() + 1, std::max(area.left() + 1, area.right() - across - 1));
        if (m_plan.shown[i])
            firstLeft = std::min(firstLeft, lefts[i]);
    }
    // The corner needs the title's width plus 8 pixels between the chart's left edge and the first
    // shown label.
    const bool titleInCorner = firstLeft - area.left() >= titleWidth + 8;
    // Example: labels 30 deep and a title 13 high give ceil(5 + 30) = 35 with the title in the
    // corner, and 5 + 30 + 2 + 13 = 50 with it below.
    const int band = int(std::ceil(AxisGap + (titleInCorner ? std::max(extent, titleFm.height())
                                                            : extent + TitleGap + titleFm.height())));
    QMargins margins = m_base;
    margins.setBottom(m_base.bottom() + band);
    if (m_chart->margins() != margins)
        m_chart->setMargins(margins);  // the chart lays out again and calls back with its new plot

    const double top = plot.bottom() + AxisGap;
    for (int i = 0; i < n; ++i) {
        QGraphicsSimpleTextItem *item = m_items[i];
        // A plot of zero width hides every label, and the title too.
        const bool shown = m_plan.shown[i] && plot.width() > 0;
        item->setVisible(shown);
        if (!shown)
            continue;
        item->setFont(font);
        item->setText(m_texts[i]);
        const double w = fm.horizontalAdvance(m_texts[i]);
        const double left = lefts[i];
        if (m_plan.turned) {
            // Turned by -90 degrees the text runs upward from its position and its line height
            // extends to the right, so it spans left to left plus the line's height, as the lefts
            // above assumed.
            item->setRotation(-90);
            item->setPos(left, top + w);  // each label ends just under the axis
        } else {
            item->setRotation(0);
            item->setPos(left, top);
        }
    }
    // In the corner the title's right end stands 5 pixels left of the first label, centred on the
    // band's depth when shorter; otherwise it is centred under the plot, below the labels.
    if (titleInCorner)
        m_title->setPos(firstLeft - titleWidth - 5, top + std::max(0.0, (extent - titleFm.height()) / 2));
    else
        m_title->setPos(plot.center().x() - titleWidth / 2, top + extent + TitleGap);
    m_title->setVisible(plot.width() > 0);
}
