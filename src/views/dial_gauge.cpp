/*
 * Paints a round dial gauge: bezel, face gradient, a green–amber–red range band, ticks, scale
 * numbers from 0 to the maximum, and a needle with its cap. The setters store a value and ask for
 * a repaint, and paintEvent derives every angle from them through angleOf. The maximum and
 * position are checked on the way in, so painting never divides by zero or draws at a non-finite
 * angle. Scale text size, text radius and needle length are plain pixels and do not follow the
 * widget's size.
 */
#include "views/dial_gauge.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

constexpr double StartAngle = 240.0;  // 0 of the scale, seven o'clock

// Degrees run counterclockwise from three o'clock; y is subtracted because screen y grows
// downwards.
QPointF polar(const QPointF &c, double radius, double degrees)
{
    const double a = qDegreesToRadians(degrees);
    return {c.x() + radius * qCos(a), c.y() - radius * qSin(a)};
}

QFont scaleFont(int px)
{
    QFont f;
    f.setFamilies({QStringLiteral("Calibri"), QStringLiteral("Carlito"), QStringLiteral("DejaVu Sans"),
                   QStringLiteral("sans-serif")});
    f.setPixelSize(qMax(1, px));
    return f;
}

}  // namespace

DialGauge::DialGauge(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    m_theme = {QColor(0x4F, 0x51, 0xB3), QColor(0x32, 0x34, 0x74), QColor(0xFF, 0x51, 0x51),
               QColor(0xFF, 0x51, 0x51)};
}

void DialGauge::setTheme(const Theme &theme)
{
    m_theme = theme;
    update();
}

void DialGauge::setMaximum(int maximum)
{
    // The maximum is at least 1, so angleOf's division and the scale numbers never divide by zero.
    maximum = qMax(1, maximum);
    if (maximum == m_maximum)
        return;
    m_maximum = maximum;
    update();
}

void DialGauge::setPosition(double position)
{
    // A NaN or infinite position would give the needle no angle, so it reads as zero.
    if (!qIsFinite(position))
        position = 0;
    // Adding 1 to both sides lets qFuzzyCompare work near zero, where it would otherwise treat
    // tiny differences as unequal.
    if (qFuzzyCompare(position + 1, m_position + 1))
        return;
    m_position = position;
    update();
}

void DialGauge::setScaleTextSize(int px)
{
    m_textSize = px;
    update();
}

void DialGauge::setScaleTextRadius(int px)
{
    m_textRadius = px;
    update();
}

void DialGauge::setNeedleLength(int px)
{
    m_needleLength = px;
    update();
}

double DialGauge::angleOf(double value) const
{
    // The value is clamped to the scale: a value above the maximum pins the needle at the end, a
    // negative one at zero. For example, half the maximum gives StartAngle minus half of Sweep.
    const double f = qBound(0.0, value / m_maximum, 1.0);
    return StartAngle - f * Sweep;
}

double DialGauge::needleAngle() const
{
    return angleOf(m_position);
}

void DialGauge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);

    const double side = qMin(width(), height());
    const QPointF c(width() / 2.0, height() / 2.0);
    const double r = side / 2.0 - 1;
    // Below this radius the gauge is too small to draw anything readable, so nothing is painted.
    if (r < 8)
        return;

    // Bezel: a light ring around the face, flat with one soft edge.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xD9, 0xDE, 0xE5));
    p.drawEllipse(c, r, r);
    p.setBrush(QColor(0xF4, 0xF6, 0xF9));
    p.drawEllipse(c, r - side * 0.012, r - side * 0.012);
    const double face = r - side * 0.035;
    QLinearGradient g(c.x(), c.y() - face, c.x(), c.y() + face);
    g.setColorAt(0, m_theme.faceFrom);
    g.setColorAt(1, m_theme.faceTo);
    p.setBrush(g);
    p.drawEllipse(c, face, face);

    // Range band: green, then amber, then red towards the maximum.
    const double bandR = face * 0.86;
    const double bandW = qMax(2.0, side * 0.022);
    const struct { double from, to; QColor colour; } bands[] = {
        {0.0, 0.7, QColor(0x5C, 0xD6, 0x7A)},
        {0.7, 0.85, QColor(0xF6, 0xC3, 0x44)},
        {0.85, 1.0, QColor(0xF2, 0x5C, 0x5C)},
    };
    const QRectF bandRect(c.x() - bandR, c.y() - bandR, 2 * bandR, 2 * bandR);
    for (const auto &b : bands) {
        QPen pen(b.colour, bandW, Qt::SolidLine, Qt::FlatCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const double a0 = StartAngle - b.from * Sweep;
        const double a1 = StartAngle - b.to * Sweep;
        // drawArc takes sixteenths of a degree, and the negative span draws the band clockwise
        // from a0 to a1.
        p.drawArc(bandRect, int(a0 * 16), int((a1 - a0) * 16));
    }

    // Ticks: ten main intervals of five sub-ticks each.
    const QColor tickColour(255, 255, 255, 235);
    const double outer = face * 0.80;
    const double mainLen = side * 0.055, subLen = side * 0.028;
    QPen mainPen(tickColour, qMax(1.5, side * 0.0085), Qt::SolidLine, Qt::FlatCap);
    QPen subPen(tickColour, qMax(1.0, side * 0.0045), Qt::SolidLine, Qt::FlatCap);
    for (int i = 0; i <= MainTicks * SubTicks; ++i) {
        const double a = StartAngle - Sweep * i / (MainTicks * SubTicks);
        const bool main = i % SubTicks == 0;
        p.setPen(main ? mainPen : subPen);
        p.drawLine(polar(c, outer, a), polar(c, outer - (main ? mainLen : subLen), a));
    }

    // Scale numbers.
    p.setFont(scaleFont(m_textSize));
    p.setPen(tickColour);
    const QFontMetricsF fm(p.font());
    for (int i = 0; i <= MainTicks; ++i) {
        const double a = StartAngle - Sweep * i / MainTicks;
        // The product is taken in 64 bits so that a large maximum times i cannot overflow int; the
        // division truncates each number to a whole value.
        const QString text = QString::number(qint64(m_maximum) * i / MainTicks);
        const QPointF at = polar(c, m_textRadius, a);
        const double w = fm.horizontalAdvance(text);
        // The box is centred on the polar point and padded 2 px on each side so that the text is
        // not clipped.
        p.drawText(QRectF(at.x() - w / 2 - 2, at.y() - fm.height() / 2, w + 4, fm.height()), Qt::AlignCenter,
                   text);
    }

    // Needle with a short tail, then its cap.
    const double a = needleAngle();
    QPen needle(m_theme.needle, NeedleWidth, Qt::SolidLine, Qt::RoundCap);
    p.setPen(needle);
    // The tail runs opposite the needle (a + 180) for 18% of its length.
    p.drawLine(polar(c, m_needleLength * 0.18, a + 180), polar(c, m_needleLength, a));
    const double capR = qMax(4.0, side * 0.035);
    p.setPen(Qt::NoPen);
    p.setBrush(m_theme.cap);
    // The cap is drawn after the needle so that it covers the needle's pivot, and a translucent
    // white dot on top lightens its centre.
    p.drawEllipse(c, capR, capR);
    p.setBrush(QColor(255, 255, 255, 90));
    p.drawEllipse(c, capR * 0.4, capR * 0.4);
}
