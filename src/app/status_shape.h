/*
 * A small widget that draws a filled circle whose fill is the brushColour property; the setter
 * stores a new colour and repaints only when it actually differs.
 */
#pragma once
// ShpPortStatus: the round connection indicator of the status bar.

#include <QColor>
#include <QWidget>

class StatusShape : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor brushColour READ brushColour WRITE setBrushColour)
public:
    explicit StatusShape(QWidget *parent = nullptr) : QWidget(parent) {}
    QColor brushColour() const { return m_colour; }
    void setBrushColour(const QColor &c)
    {
        if (c == m_colour)
            return;
        m_colour = c;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor m_colour = QColor(216, 231, 248);
};
