/*
 * Paints the dashboard cards' pictures: picture draws a coloured round plate and a white glyph
 * chosen by kind into a transparent pixmap in 40-unit logical coordinates, and CardIcon shows that
 * pixmap as a fixed-size widget, keeping it until the screen's pixel ratio changes. The three gas
 * kinds share one cloud glyph that differs only in its formula.
 */
#include "views/card_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace CardIcons {

namespace {

QColor plateColour(Kind kind)
{
    switch (kind) {
    case Kind::Income: return QColor(0xF5, 0xA6, 0x23);
    case Kind::Energy: return QColor(0x1E, 0x7B, 0xD7);
    case Kind::Tree: return QColor(0x2E, 0xA0, 0x4B);
    case Kind::Coal: return QColor(0x4A, 0x50, 0x5A);
    case Kind::CO2: return QColor(0x3A, 0x8F, 0xB7);
    case Kind::SO2: return QColor(0xD9, 0x8A, 0x2B);
    case Kind::NOx: return QColor(0x8E, 0x6B, 0xBF);
    }
    // Reached only for a value outside the enumeration.
    return Qt::gray;
}

// A cloud with a short formula inside, in the plate's colour.
void cloud(QPainter &p, const QColor &ink, const QString &formula, const QString &sub)
{
    // Three overlapping circles and a rounded base; simplified() merges them into their union,
    // since drawn as added the overlaps would be left empty under the path's default odd-even
    // fill.
    QPainterPath path;
    path.addEllipse(QRectF(8, 15, 12, 12));
    path.addEllipse(QRectF(13, 10, 14, 14));
    path.addEllipse(QRectF(21, 14, 12, 12));
    path.addRoundedRect(QRectF(10, 19, 21, 9), 4.5, 4.5);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(path.simplified());
    QFont f;
    f.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("sans-serif")});
    f.setBold(true);
    f.setPixelSize(7);
    p.setFont(f);
    p.setPen(ink);
    const QFontMetricsF fm(f);
    QFont small = f;
    small.setPixelSize(5);
    // The formula and its smaller suffix are centred together on x 20.5; the suffix starts where
    // the formula ends and sits 1.5 units lower.
    const double w = fm.horizontalAdvance(formula) + QFontMetricsF(small).horizontalAdvance(sub);
    const double x = 20.5 - w / 2;
    p.drawText(QPointF(x, 24.5), formula);
    p.setFont(small);
    p.drawText(QPointF(x + fm.horizontalAdvance(formula), 26), sub);
}

}  // namespace

QPixmap picture(Kind kind, qreal pixelRatio)
{
    // A ratio of zero or less is taken as 1. At 1.5 the pixmap is 60 x 60 pixels, yet
    // setDevicePixelRatio lets all the drawing below use 40-unit coordinates.
    const qreal dpr = pixelRatio > 0 ? pixelRatio : 1.0;
    QPixmap pm(qRound(Size * dpr), qRound(Size * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QColor plate = plateColour(kind);
    p.setPen(Qt::NoPen);
    p.setBrush(plate);
    p.drawEllipse(QRectF(2, 2, 36, 36));

    QPen white(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (kind) {
    case Kind::Income: {
        // A stack of coins with a rising arrow.
        p.setBrush(Qt::white);
        for (int i = 0; i < 3; ++i) {
            // Each coin is white and rimmed in the plate's colour, so coins stacked 4.5 units
            // apart stay distinct.
            p.setPen(QPen(plate, 1.2));
            p.drawEllipse(QRectF(9, 23 - i * 4.5, 15, 6.5));
        }
        p.setPen(white);
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(29, 26), QPointF(29, 12));
        p.drawPolyline(QPolygonF({QPointF(25.5, 15.5), QPointF(29, 12), QPointF(32.5, 15.5)}));
        break;
    }
    case Kind::Energy:
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({QPointF(22.5, 8), QPointF(12.5, 22), QPointF(19, 22), QPointF(16.5, 32),
                                 QPointF(27.5, 17), QPointF(21, 17), QPointF(24, 8)}));
        break;
    case Kind::Tree:
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({QPointF(20, 7.5), QPointF(28, 17), QPointF(24.5, 17), QPointF(30, 24.5),
                                 QPointF(10, 24.5), QPointF(15.5, 17), QPointF(12, 17)}));
        p.drawRoundedRect(QRectF(18.2, 24, 3.6, 7.5), 1, 1);
        break;
    case Kind::Coal:
        // Three lumps on a heap.
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({QPointF(9, 29), QPointF(12, 22), QPointF(17, 20), QPointF(20, 24),
                                 QPointF(18, 29)}));
        p.drawPolygon(QPolygonF({QPointF(19.5, 29), QPointF(22, 21.5), QPointF(27.5, 20.5),
                                 QPointF(31, 25), QPointF(30.5, 29)}));
        p.drawPolygon(QPolygonF({QPointF(14, 19.5), QPointF(16.5, 12.5), QPointF(22, 11),
                                 QPointF(25.5, 15), QPointF(23, 19.5)}));
        break;
    case Kind::CO2:
        cloud(p, plate, QStringLiteral("CO"), QStringLiteral("2"));
        break;
    case Kind::SO2:
        cloud(p, plate, QStringLiteral("SO"), QStringLiteral("2"));
        break;
    case Kind::NOx:
        cloud(p, plate, QStringLiteral("NO"), QStringLiteral("x"));
        break;
    }
    return pm;
}

}  // namespace CardIcons

CardIcon::CardIcon(CardIcons::Kind kind, QWidget *parent) : QWidget(parent), m_kind(kind)
{
    setFixedSize(CardIcons::Size, CardIcons::Size);
    // Clicks pass through to the card under the picture.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CardIcon::paintEvent(QPaintEvent *)
{
    const qreal dpr = devicePixelRatioF();
    // Drawn on the first paint and again whenever the widget's screen has another pixel ratio,
    // such as after moving to another monitor.
    if (m_picture.isNull() || !qFuzzyCompare(m_picture.devicePixelRatio(), dpr))
        m_picture = CardIcons::picture(m_kind, dpr);
    QPainter p(this);
    p.drawPixmap(0, 0, m_picture);
}
