#pragma once
// The labels and the title under a chart's plot area, drawn as the chart's own text items.
// The charting library gives every category label an equal share of the axis minus a fixed
// padding and elides what does not fit to "…": a month's 31 days or a day's 25 hours meet
// that at ordinary window sizes. Here each label is laid out against the room it really has:
// flat when it fits, turned 90 degrees when not, in a smaller type or with neighbours left out
// only when even that is too tight.

#include <QColor>
#include <QFont>
#include <QList>
#include <QMargins>
#include <QObject>
#include <QStringList>
#include <QVector>

class QChart;
class QGraphicsSimpleTextItem;

class AxisLabelBand : public QObject {
    Q_OBJECT
public:
    // Bars: every label under the middle of its slot, all of them wanted. Points: each label
    // on its point's x; a label that would touch the one before it is left out.
    enum class Kind { Bars, Points };
    // Points only: how the labels stand.
    enum class Orientation { Flat, Turned };

    struct Plan {
        bool turned = false;
        int pixelSize = 9;
        QVector<bool> shown;
        bool operator==(const Plan &) const = default;
    };

    // The largest type that fits, from 9 pixels down to MinPixelSize. Bars, in this order:
    // flat, turned, turned in a smaller type, then turned with labels left out. Points: the
    // given orientation at 9 pixels with overlapping labels left out. spacing is the distance
    // between neighbouring label centres in pixels.
    static Plan Arrange(Kind kind, const QStringList &texts, double spacing, Orientation points, const QFont &base);

    // The first of count labels `spacing` apart, then every label at least `extent` past the
    // last one kept.
    static QVector<bool> Thin(int count, double spacing, double extent);

    static constexpr int MinPixelSize = 7;
    // Free pixels between two neighbouring labels.
    static constexpr double Gap = 2;

    // chart's bottom margin grows by the band; baseMargins are its margins without the band.
    AxisLabelBand(QChart *chart, Kind kind, const QString &title, const QMargins &baseMargins);

    // Labels at x positions between 0 and 1 of the plot's width.
    void setLabels(const QStringList &texts, const QVector<double> &positions);
    void setOrientation(Orientation o);
    // The title in the window's language.
    void setTitle(const QString &title);
    const Plan &plan() const { return m_plan; }

    // The shown label items, left to right, and the title's item.
    QList<QGraphicsSimpleTextItem *> shownItems() const;
    QGraphicsSimpleTextItem *titleItem() const { return m_title; }

    // Lays the band out for the chart's present plot area.
    void relayout();

private:
    void layOut();

    QChart *m_chart;
    Kind m_kind;
    QMargins m_base;
    QStringList m_texts;
    QVector<double> m_positions;
    Orientation m_orientation = Orientation::Turned;
    Plan m_plan;
    QList<QGraphicsSimpleTextItem *> m_items;
    QGraphicsSimpleTextItem *m_title;
    bool m_inLayout = false;
    bool m_again = false;
};
