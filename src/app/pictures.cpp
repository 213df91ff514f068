/*
 * Paints the window's pixmaps with QPainter at run time instead of loading image files. Each
 * function makes a pixmap, draws on a fixed design grid and returns the pixmap by value. Title
 * buttons use real pixels, the logo a 24-unit square and the tools a 32-unit square, scaled to the
 * size asked for. Ink is the shared glyph colour, and the two plate colours are used only by
 * titleButton.
 */
#include "app/pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

const QColor Ink(0x0C, 0x23, 0x50);
const QColor HoverPlate(0xC8, 0xD8, 0xEE);
const QColor ClosePlate(0xE8, 0x11, 0x23);

// A new QPixmap's content is uninitialised, so every transparent picture starts from an explicit
// transparent fill.
QPixmap blank(int w, int h)
{
    QPixmap pm(w, h);
    pm.fill(Qt::transparent);
    return pm;
}

}  // namespace

namespace Pictures {

QPixmap titleButton(TitleButton kind, bool hover)
{
    // The close button is wider (43 against 25); all buttons share the 20-pixel height.
    const int w = kind == TitleButton::Close ? 43 : 25;
    const int h = 20;
    QPixmap pm = blank(w, h);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    QColor ink = Ink;
    if (hover) {
        // The hover plate covers the whole button. On the red close plate the glyph switches to
        // white to stay visible.
        p.fillRect(pm.rect(), kind == TitleButton::Close ? ClosePlate : HoverPlate);
        if (kind == TitleButton::Close)
            ink = Qt::white;
    }
    QPen pen(ink, 1.4);
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The glyph centre is at (cx, cy), for example (12.5, 10) for a 25-wide button and (21.5, 10)
    // for close. Every shape spans about 10 units around it.
    const qreal cx = w / 2.0, cy = h / 2.0;
    switch (kind) {
    case TitleButton::Menu:
        // Three bars at cy - 3.5, cy and cy + 3.5, which is y = 6.5, 10 and 13.5 on the 20-high
        // button.
        for (int i = -1; i <= 1; ++i)
            p.drawLine(QPointF(cx - 5, cy + i * 3.5), QPointF(cx + 5, cy + i * 3.5));
        break;
    case TitleButton::Min:
        // A single bar 3 units below centre (y = 13).
        p.drawLine(QPointF(cx - 5, cy + 3), QPointF(cx + 5, cy + 3));
        break;
    case TitleButton::Max:
        p.drawRect(QRectF(cx - 5, cy - 5, 10, 10));
        break;
    case TitleButton::Restore:
        // The front square is 8 by 8, drawn lower-left. The polyline draws only those edges of a
        // second square, shifted 3 right and 3 up, that stick out behind it.
        p.drawRect(QRectF(cx - 5, cy - 2, 8, 8));
        p.drawPolyline(QPolygonF({QPointF(cx - 2, cy - 2), QPointF(cx - 2, cy - 5),
                                  QPointF(cx + 6, cy - 5), QPointF(cx + 6, cy + 3),
                                  QPointF(cx + 3, cy + 3)}));
        break;
    case TitleButton::Close:
        p.drawLine(QPointF(cx - 5, cy - 5), QPointF(cx + 5, cy + 5));
        p.drawLine(QPointF(cx - 5, cy + 5), QPointF(cx + 5, cy - 5));
        break;
    }
    return pm;
}

// Not started from blank(), because the gradient fills every pixel.
QPixmap titleBand()
{
    QPixmap pm(64, 25);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, 25);
    g.setColorAt(0, QColor(0xFD, 0xFE, 0xFF));
    g.setColorAt(1, QColor(0xE2, 0xE8, 0xF1));
    p.fillRect(pm.rect(), g);
    p.setPen(QColor(0xC9, 0xD3, 0xE0));
    // The last of the 25 rows (y = 24) carries a darker separator line along the bottom of the
    // band.
    p.drawLine(0, 24, 63, 24);
    return pm;
}

QPixmap logo(int size)
{
    QPixmap pm = blank(size, size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The drawing is on a 24-unit grid: for size 48 the scale is 2, so the sun's centre (16, 7)
    // lands at (32, 14).
    const qreal s = size / 24.0;
    p.scale(s, s);
    // The sun.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF5, 0xA6, 0x23));
    p.drawEllipse(QPointF(16, 7), 4.5, 4.5);
    QPen ray(QColor(0xF5, 0xA6, 0x23), 1.3);
    ray.setCapStyle(Qt::RoundCap);
    p.setPen(ray);
    // Eight rays every 45 degrees (i times pi/4), each running from radius 6.3 to 8, which leaves
    // a gap after the disc of radius 4.5.
    for (int i = 0; i < 8; ++i) {
        const qreal a = i * M_PI / 4;
        p.drawLine(QPointF(16 + 6.3 * qCos(a), 7 + 6.3 * qSin(a)),
                   QPointF(16 + 8 * qCos(a), 7 + 8 * qSin(a)));
    }
    // The panel, tilted, with its cell grid.
    QPolygonF panel({QPointF(2, 21), QPointF(6, 11), QPointF(17, 11), QPointF(14, 21)});
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1E, 0x5A, 0xA8));
    p.drawPolygon(panel);
    p.setPen(QPen(QColor(0xDD, 0xEA, 0xF8), 0.8));
    // One horizontal line and two slanted lines follow the panel's tilt and split it into cells.
    p.drawLine(QPointF(4, 16), QPointF(15.5, 16));
    p.drawLine(QPointF(6.7, 21), QPointF(9.7, 11));
    p.drawLine(QPointF(10.4, 21), QPointF(13.4, 11));
    p.setPen(QPen(Ink, 1.4));
    // A short dark stroke from the panel's lower edge down to y = 23.
    p.drawLine(QPointF(8, 21), QPointF(8, 23));
    return pm;
}

QPixmap tool(Tool kind, int size, bool enabled)
{
    QPixmap pm = blank(size, size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The drawing is on a 32-unit grid: a 24-pixel tool uses scale 0.75, so the 28-unit plate
    // becomes 21 pixels.
    const qreal s = size / 32.0;
    p.scale(s, s);
    auto plate = [&](QColor c) {
        // When disabled, the plate turns grey whatever the kind, while the white glyphs stay
        // unchanged.
        if (!enabled)
            c = QColor(0xB4, 0xBB, 0xC5);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QRectF(2, 2, 28, 28));
    };
    QPen white(Qt::white, 2.6);
    white.setCapStyle(Qt::RoundCap);
    white.setJoinStyle(Qt::RoundJoin);
    switch (kind) {
    case Tool::Connected:
    case Tool::Disconnected: {
        const bool up = kind == Tool::Connected;
        plate(up ? QColor(0x2E, 0xA0, 0x4B) : QColor(0x8A, 0x96, 0xA6));
        p.setPen(white);
        // Two plug halves, joined when connected and apart otherwise.
        const qreal gap = up ? 0 : 3;
        p.drawLine(QPointF(7, 16), QPointF(11 - gap, 16));
        p.drawRoundedRect(QRectF(11 - gap, 11, 5, 10), 1.5, 1.5);
        p.drawRoundedRect(QRectF(16 + gap, 11, 5, 10), 1.5, 1.5);
        p.drawLine(QPointF(21 + gap, 16), QPointF(25, 16));
        if (!up) {
            // The disconnected picture adds a small red cross in the upper right.
            p.setPen(QPen(QColor(0xE8, 0x11, 0x23), 2.2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(21, 6), QPointF(26, 11));
            p.drawLine(QPointF(26, 6), QPointF(21, 11));
        }
        break;
    }
    case Tool::StartScan:
        plate(QColor(0x1E, 0x7B, 0xD7));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({QPointF(12.5, 9.5), QPointF(23, 16), QPointF(12.5, 22.5)}));
        break;
    case Tool::StopScan:
        plate(QColor(0xD9, 0x53, 0x3B));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(11, 11, 10, 10), 1.5, 1.5);
        break;
    case Tool::Exit: {
        plate(QColor(0x5A, 0x67, 0x78));
        p.setPen(white);
        // Angles are in sixteenths of a degree. The arc starts at 120 degrees and sweeps 240
        // degrees clockwise to -120, leaving a 120-degree opening on the left.
        p.drawArc(QRectF(9.5, 10, 13, 13), 120 * 16, -240 * 16);
        p.drawLine(QPointF(16, 8), QPointF(16, 15.5));
        break;
    }
    case Tool::Help:
    case Tool::About: {
        plate(kind == Tool::Help ? QColor(0x3A, 0x8F, 0xB7) : QColor(0x0C, 0x23, 0x50));
        QFont f;
        f.setBold(true);
        // A pixel size of 19 is in the 32-unit design space and scales with the painter like the
        // rest of the drawing.
        f.setPixelSize(19);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(2, 2, 28, 28), Qt::AlignCenter,
                   kind == Tool::Help ? QStringLiteral("?") : QStringLiteral("i"));
        break;
    }
    // Decoration draws no plate, so the enabled flag has no effect on it.
    case Tool::Decoration: {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1E, 0x5A, 0xA8));
        p.drawRoundedRect(QRectF(6, 6, 20, 20), 4, 4);
        p.setBrush(QColor(0xF5, 0xA6, 0x23));
        p.drawEllipse(QPointF(21, 11), 3.5, 3.5);
        break;
    }
    }
    return pm;
}

QPixmap spinnerFrame(int frame, int size)
{
    QPixmap pm = blank(size, size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(size / 2.0, size / 2.0);
    // The ring sits at 36 % of the size and each dot's radius is 7 %. For size 32 that is r =
    // 11.52 and dot 2.24, so the outer edge at 13.76 stays inside the half-size of 16.
    const qreal r = size * 0.36;
    const qreal dot = size * 0.07;
    for (int i = 0; i < 12; ++i) {
        // The dot at index frame has age 0 and is fully opaque; the dots behind it fade out. For
        // frame 0, dot 1 has age 11 and alpha 1 - 11/13, about 0.15. The + 12 keeps the remainder
        // non-negative for frames 0..11.
        const int age = (frame - i + 12) % 12;
        QColor c(0x1E, 0x5A, 0xA8);
        c.setAlphaF(1.0 - age / 13.0);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // The minus pi/2 puts dot 0 at the top. Because y grows downward, rising indices go
        // clockwise.
        const qreal a = i * 2 * M_PI / 12 - M_PI / 2;
        p.drawEllipse(QPointF(r * qCos(a), r * qSin(a)), dot, dot);
    }
    return pm;
}

}  // namespace Pictures
