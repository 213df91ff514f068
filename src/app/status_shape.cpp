/*
 * Paints the widget as an antialiased circle filled with the current colour, centred and sized to
 * its shorter side less two pixels.
 */
#include "app/status_shape.h"

#include <QPainter>

void StatusShape::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(0x8A, 0x96, 0xA6), 1));
    p.setBrush(m_colour);
    const int d = qMin(width(), height()) - 2;
    p.drawEllipse(QRectF((width() - d) / 2.0, (height() - d) / 2.0, d, d));
}
