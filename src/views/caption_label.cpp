/*
 * Shows a label's text with each carriage return drawn as a line break, while text() keeps it
 * unchanged; sizeHint measures and paintEvent draws the same converted text.
 */
#include "views/caption_label.h"

#include <QPainter>

QString CaptionLabel::shownText(const QString &text)
{
    QString s = text;
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

QSize CaptionLabel::sizeHint() const
{
    // Measured in a rectangle large enough not to wrap, with the label's alignment flags; 2 pixels
    // to spare in width.
    const QRect r = fontMetrics().boundingRect(QRect(0, 0, 10000, 10000), int(alignment()), shownText(text()));
    const QMargins m = contentsMargins();
    return QSize(r.width() + m.left() + m.right() + 2 * margin() + 2,
                 r.height() + m.top() + m.bottom() + 2 * margin());
}

void CaptionLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(font());
    p.setPen(palette().color(foregroundRole()));
    p.drawText(contentsRect().adjusted(margin(), margin(), -margin(), -margin()), int(alignment()),
               shownText(text()));
}
