#pragma once
// The dashboard cards' 40 x 40 pictures, drawn in code in the window's flat style: a coloured
// round plate with a white glyph.

#include <QPixmap>
#include <QWidget>

namespace CardIcons {

enum class Kind { Income, Energy, Tree, Coal, CO2, SO2, NOx };

constexpr int Size = 40;

// The picture at a device pixel ratio (1 for a plain screen).
QPixmap picture(Kind kind, qreal pixelRatio = 1.0);

}  // namespace CardIcons

// A card's picture as a 40 x 40 widget, drawn afresh for the screen's pixel ratio.
class CardIcon : public QWidget {
    Q_OBJECT
public:
    CardIcon(CardIcons::Kind kind, QWidget *parent = nullptr);
    CardIcons::Kind kind() const { return m_kind; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    CardIcons::Kind m_kind;
    QPixmap m_picture;
};
