/*
 * Paints the Stations page's small pictures by hand with QPainter, so no image files are needed.
 * Each function makes a fresh square pixmap through blank, draws antialiased shapes in the
 * coordinates of its own fixed size, and returns the pixmap by value; apart from four colour
 * constants, nothing is shared between calls. tool is the only one that takes a size: it draws in
 * a 32-unit space scaled to that size, and it swaps the plate colour for grey when disabled.
 */
#include "views/station_pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

const QColor Ink(0x0C, 0x23, 0x50);
const QColor Blue(0x1E, 0x5A, 0xA8);
const QColor Sun(0xF5, 0xA6, 0x23);
const QColor Grey(0xB4, 0xBB, 0xC5);

// A square of the given side filled transparent, so only the drawn shapes show; a QPixmap that is
// not filled holds undefined pixels.
QPixmap blank(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    return pm;
}

}  // namespace

namespace StationPictures {

QPixmap rootNode()
{
    QPixmap pm = blank(24);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(Sun);
    // The sun sits at the top right, clear of the panel that is drawn after it.
    p.drawEllipse(QPointF(17.5, 6), 3.5, 3.5);
    // A tilted panel with its cell grid.
    p.setBrush(Blue);
    p.drawPolygon(QPolygonF({QPointF(2, 21), QPointF(6, 10), QPointF(19, 10), QPointF(16, 21)}));
    // Light grid lines over the blue plate: one across its middle and two that follow its slant.
    p.setPen(QPen(QColor(0xDD, 0xEA, 0xF8), 0.9));
    p.drawLine(QPointF(4, 15.5), QPointF(17.5, 15.5));
    p.drawLine(QPointF(7, 21), QPointF(10.5, 10));
    p.drawLine(QPointF(11.5, 21), QPointF(15, 10));
    return pm;
}

QPixmap areaNode()
{
    QPixmap pm = blank(24);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    // A gateway box with its antenna and two status lights.
    p.setPen(QPen(Ink, 1.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(17, 9), QPointF(19.5, 3));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3A, 0x8F, 0xB7));
    p.drawRoundedRect(QRectF(3, 9, 18, 11), 2.5, 2.5);
    p.setBrush(QColor(0x7C, 0xD9, 0x8B));
    p.drawEllipse(QPointF(7.5, 14.5), 1.6, 1.6);
    p.setBrush(Sun);
    p.drawEllipse(QPointF(12, 14.5), 1.6, 1.6);
    return pm;
}

QPixmap tool(Tool kind, int size, bool enabled)
{
    QPixmap pm = blank(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    // All glyph coordinates below are in a 32 x 32 space. Scaling by size / 32 fits them to any
    // side: for example, 20 gives a factor of 0.625, so the plate's 28-unit circle becomes 17.5
    // pixels across.
    p.scale(size / 32.0, size / 32.0);
    QColor plate;
    switch (kind) {
    case Tool::New: plate = QColor(0x2E, 0xA0, 0x4B); break;
    case Tool::Edit: plate = QColor(0x1E, 0x7B, 0xD7); break;
    case Tool::Delete: plate = QColor(0xD9, 0x53, 0x3B); break;
    case Tool::Save: plate = QColor(0x1E, 0x5A, 0xA8); break;
    case Tool::Cancel: plate = QColor(0x8A, 0x96, 0xA6); break;
    }
    p.setPen(Qt::NoPen);
    // A disabled tool keeps its white glyph but loses its colour: the plate is grey whatever the
    // kind.
    p.setBrush(enabled ? plate : Grey);
    p.drawEllipse(QRectF(2, 2, 28, 28));
    QPen white(Qt::white, 2.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(white);
    p.setBrush(Qt::NoBrush);
    switch (kind) {
    case Tool::New:
        p.drawLine(QPointF(16, 9.5), QPointF(16, 22.5));
        p.drawLine(QPointF(9.5, 16), QPointF(22.5, 16));
        break;
    case Tool::Edit:
        // A pencil stroke on the diagonal, with a short underline in a thinner pen.
        p.drawLine(QPointF(11, 21), QPointF(20.5, 11.5));
        p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9.5, 23), QPointF(14, 23));
        break;
    case Tool::Delete:
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The lid, its handle, and an open-topped bin drawn as a polyline.
        p.drawLine(QPointF(10, 11), QPointF(22, 11));
        p.drawLine(QPointF(14, 9), QPointF(18, 9));
        p.drawPolyline(QPolygonF({QPointF(11.5, 13), QPointF(12.5, 23), QPointF(19.5, 23), QPointF(20.5, 13)}));
        break;
    case Tool::Save:
        p.drawPolyline(QPolygonF({QPointF(9.5, 16.5), QPointF(14, 21), QPointF(22.5, 11.5)}));
        break;
    case Tool::Cancel:
        p.drawLine(QPointF(11, 11), QPointF(21, 21));
        p.drawLine(QPointF(21, 11), QPointF(11, 21));
        break;
    }
    return pm;
}

QPixmap grade()
{
    QPixmap pm = blank(16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    const QColor bars[] = {QColor(0xB4, 0xD8, 0xBD), QColor(0x7C, 0xC4, 0x8E), QColor(0x2E, 0xA0, 0x4B)};
    // Three bars rise from left to right. Their heights are 5, 9 and 13 units, each bar sits 5
    // units further right, and all of them end at y = 15. For example, i = 2 gives a bar from y 2
    // to 15 at x 11.5.
    for (int i = 0; i < 3; ++i) {
        p.setBrush(bars[i]);
        const qreal h = 5 + i * 4;
        p.drawRoundedRect(QRectF(1.5 + i * 5, 15 - h, 3.6, h), 1, 1);
    }
    return pm;
}

}  // namespace StationPictures
