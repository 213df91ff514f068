/*
 * Draws every inverter picture into one wide image at construction, then cuts that image into
 * pixmaps by index. Indices 0..207 are 16 power classes of 13 pictures each (index = class * 13 +
 * kind), drawn by drawClassImage. Indices 208..215 are the busy animation frames from
 * drawBusyFrame. Each picture is drawn in a 40-unit space shifted right by index * 40, so all of
 * them share the body, band and window geometry and the state colours. instance() builds the atlas
 * once, and pixmap() is the read path for models and delegates.
 */
#include "views/inverter_icon_atlas.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

// Class wattages in class order (the catalogue's power steps).
constexpr int ClassWatts[InverterIconAtlas::ClassCount] = {200, 250, 300, 350, 400, 450, 500, 600,
                                                           700, 800, 1000, 1200, 1400, 1600, 1800, 2000};

// Band, body and window colours for each state (On, Off, Fault), plus the busy animation's band.
const QColor Ink(0x0C, 0x23, 0x50);
const QColor OnBand(0x1E, 0x5A, 0xA8);
const QColor OnBody(0xF5, 0xF9, 0xFE);
const QColor Level(0x2E, 0xA0, 0x4B);
const QColor LevelGround(0xE3, 0xEE, 0xE6);
const QColor OffBand(0x8A, 0x96, 0xA6);
const QColor OffBody(0xEE, 0xF1, 0xF5);
const QColor OffWindow(0xD8, 0xDE, 0xE6);
const QColor FaultBand(0xD9, 0x53, 0x3B);
const QColor FaultBody(0xFD, 0xF1, 0xEE);
const QColor FaultWindow(0xF9, 0xD9, 0xD2);
const QColor BusyBand(0x7F, 0xA6, 0xD6);

// Geometry in the 40 by 40 icon space. The body ends at y 35.5, above the cable stubs drawn from y
// 36 to 39.
const QRectF Body(5.5, 1.5, 29, 34);
const QRectF Band(5.5, 1.5, 29, 11);
const QRectF Window(10.5, 16.5, 19, 16);

QFont wattFont()
{
    QFont f;
    // The first of these families that is present is used. A pixel size does not scale with the
    // screen's logical DPI.
    f.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"), QStringLiteral("sans-serif")});
    f.setPixelSize(8);
    f.setBold(true);
    f.setStretch(QFont::SemiCondensed);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

// The body with its band and the two cable stubs under it.
void drawBody(QPainter &p, const QColor &band, const QColor &body, const QString &caption)
{
    // Round-capped stubs at x 14 and 26, in the band's colour, below the body.
    p.setPen(QPen(band, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(14, 36), QPointF(14, 39));
    p.drawLine(QPointF(26, 36), QPointF(26, 39));
    p.setPen(QPen(band, 1.2));
    p.setBrush(body);
    p.drawRoundedRect(Body, 4, 4);
    // The band is a rounded rect united with a plain rect over its lower half, so only its top
    // corners are rounded. With the band spanning y 1.5..12.5, the plain rect runs from 7 to 13.
    QPainterPath head;
    head.addRoundedRect(Band, 4, 4);
    QPainterPath lower;
    lower.addRect(QRectF(Band.left(), Band.center().y(), Band.width(), Band.height() / 2 + 0.5));
    p.setPen(Qt::NoPen);
    p.setBrush(band);
    p.drawPath(head.united(lower));
    // The busy frames pass an empty caption and get a blank band.
    if (!caption.isEmpty()) {
        p.setFont(wattFont());
        p.setPen(Qt::white);
        p.drawText(Band.adjusted(0, 0.5, 0, 0), Qt::AlignCenter, caption);
    }
}

}  // namespace

const InverterIconAtlas &InverterIconAtlas::instance()
{
    // A function-local static is built on the first call only. The language makes concurrent first
    // calls wait for that one construction.
    static const InverterIconAtlas atlas;
    return atlas;
}

// One row of 216 squares, 8640 by 40 pixels. It is cleared to transparent so the area around the
// rounded bodies stays see-through.
InverterIconAtlas::InverterIconAtlas() : m_atlas(IconSize * ImageCount, IconSize, QImage::Format_ARGB32_Premultiplied)
{
    m_atlas.fill(Qt::transparent);
    for (int i = 0; i < FirstBusyImage; ++i)
        drawClassImage(i);
    for (int f = 0; f < ImageCount - FirstBusyImage; ++f)
        drawBusyFrame(f);
    m_pixmaps.reserve(ImageCount);
    // The pixmaps are cut out here once, so pixmap() only indexes a vector.
    for (int i = 0; i < ImageCount; ++i)
        m_pixmaps.append(QPixmap::fromImage(m_atlas.copy(i * IconSize, 0, IconSize, IconSize)));
}

const QPixmap &InverterIconAtlas::pixmap(int index) const
{
    // Out-of-range indices return a static null pixmap, so callers can test isNull.
    static const QPixmap none;
    return index >= 0 && index < m_pixmaps.size() ? m_pixmaps.at(index) : none;
}

void InverterIconAtlas::drawClassImage(int index)
{
    // For example, index 27 gives class 2 (300 W) and kind 1: an On picture with an empty window.
    const int cls = index / ImagesPerClass;
    const int kind = index % ImagesPerClass;  // 0 fault, 1..11 On filled, 12 Off
    QPainter p(&m_atlas);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // The translation lets every drawing call below use icon-local coordinates.
    p.translate(index * IconSize, 0);
    const QString watts = QString::number(ClassWatts[cls]) + QLatin1Char('W');

    if (kind == 0) {
        drawBody(p, FaultBand, FaultBody, watts);
        p.setPen(Qt::NoPen);
        p.setBrush(FaultWindow);
        p.drawRoundedRect(Window, 2, 2);
        // A warning triangle with its exclamation mark.
        p.setBrush(FaultBand);
        p.drawPolygon(QPolygonF({QPointF(20, 18), QPointF(27.5, 31), QPointF(12.5, 31)}));
        p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(20, 22.5), QPointF(20, 26.5));
        p.drawPoint(QPointF(20, 29));
        return;
    }
    if (kind == 12) {
        drawBody(p, OffBand, OffBody, watts);
        p.setPen(Qt::NoPen);
        p.setBrush(OffWindow);
        p.drawRoundedRect(Window, 2, 2);
        // The power symbol.
        QPen pen(OffBand, 1.7, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(15, 19.5, 10, 10), 125 * 16, -250 * 16);
        p.drawLine(QPointF(20, 18.5), QPointF(20, 24));
        return;
    }

    // On: the window fills from the bottom with the output, in tenths of the rated power.
    const int tenths = kind - 1;
    drawBody(p, OnBand, OnBody, watts);
    p.setPen(Qt::NoPen);
    p.setBrush(LevelGround);
    p.drawRoundedRect(Window, 2, 2);
    if (tenths > 0) {
        const qreal h = Window.height() * tenths / 10.0;
        // Clipping to the rounded window keeps the corners rounded at high levels. save and
        // restore drop the clip before the marks.
        QPainterPath clip;
        clip.addRoundedRect(Window, 2, 2);
        p.save();
        p.setClipPath(clip);
        p.fillRect(QRectF(Window.left(), Window.bottom() - h, Window.width(), h), Level);
        p.restore();
    }
    // Quarter marks so that the level reads like a gauge.
    p.setPen(QPen(QColor(255, 255, 255, 170), 0.8));
    for (int q = 1; q < 4; ++q) {
        // Ticks at y 28.5, 24.5 and 20.5, each 3 units long, on both inner sides of the window.
        const qreal y = Window.bottom() - Window.height() * q / 4.0;
        p.drawLine(QPointF(Window.left() + 1, y), QPointF(Window.left() + 4, y));
        p.drawLine(QPointF(Window.right() - 4, y), QPointF(Window.right() - 1, y));
    }
    // The outline is drawn last so it lies over the fill's edge.
    p.setPen(QPen(Level.darker(115), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(Window, 2, 2);
}

void InverterIconAtlas::drawBusyFrame(int frame)
{
    QPainter p(&m_atlas);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate((FirstBusyImage + frame) * IconSize, 0);
    drawBody(p, BusyBand, OnBody, QString());
    // Three dots in the band, and a ring of eight dots whose bright one walks round.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (int i = -1; i <= 1; ++i)
        p.drawEllipse(QPointF(20 + i * 5, Band.center().y()), 1.2, 1.2);
    const QPointF c(20, 24.5);
    for (int i = 0; i < 8; ++i) {
        // age counts the frames since dot i was the bright one. In frame 3, dot 3 has age 0 and is
        // opaque, while dot 4 has age 7 and alpha 1 - 7/9.
        const int age = (frame - i + 8) % 8;
        QColor dot = OnBand;
        dot.setAlphaF(1.0 - age / 9.0);
        p.setBrush(dot);
        // Dot 0 sits at -90 degrees, straight up because y grows downward. The others follow
        // clockwise in 45-degree steps on a radius of 6.5.
        const qreal a = i * M_PI / 4 - M_PI / 2;
        p.drawEllipse(QPointF(c.x() + 6.5 * qCos(a), c.y() + 6.5 * qSin(a)), 1.7, 1.7);
    }
}
