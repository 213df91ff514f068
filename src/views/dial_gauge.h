#pragma once
// A round dial gauge painted with QPainter: a gradient face, a 300-degree scale of main and
// sub ticks with numbers, a coloured range band and a needle with its cap. Everything is
// drawn at the widget's own resolution, so it stays sharp at any size and pixel ratio.

#include <QColor>
#include <QWidget>

class DialGauge : public QWidget {
    Q_OBJECT
public:
    explicit DialGauge(QWidget *parent = nullptr);

    struct Theme {
        QColor faceFrom, faceTo;  // top to bottom
        QColor needle;
        QColor cap;
    };
    void setTheme(const Theme &theme);
    const Theme &theme() const { return m_theme; }

    // Scale 0..maximum; the needle stands at position (clamped to the scale).
    void setMaximum(int maximum);
    int maximum() const { return m_maximum; }
    void setPosition(double position);
    double position() const { return m_position; }

    // Set from the gauge panel's size.
    void setScaleTextSize(int px);
    int scaleTextSize() const { return m_textSize; }
    void setScaleTextRadius(int px);
    int scaleTextRadius() const { return m_textRadius; }
    void setNeedleLength(int px);
    int needleLength() const { return m_needleLength; }

    static constexpr int MainTicks = 10;
    static constexpr int SubTicks = 5;
    static constexpr double Sweep = 300.0;
    static constexpr int NeedleWidth = 3;

    // The needle's angle in degrees, counter-clockwise from three o'clock: 240 at 0 of the
    // scale, -60 at its maximum.
    double needleAngle() const;

    QSize sizeHint() const override { return {240, 240}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double angleOf(double value) const;

    Theme m_theme;
    int m_maximum = 100;
    double m_position = 0;
    int m_textSize = 15;
    int m_textRadius = 70;
    int m_needleLength = 65;
};
