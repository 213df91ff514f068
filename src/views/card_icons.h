#pragma once
// The dashboard cards' 40 x 40 pictures, drawn in code in the window's flat style: a coloured
// round plate with a white glyph.

#include <QPixmap>

namespace CardIcons {

enum class Kind { Income, Energy, Tree, Coal, CO2, SO2, NOx };

constexpr int Size = 40;

// The picture at a device pixel ratio (1 for a plain screen).
QPixmap picture(Kind kind, qreal pixelRatio = 1.0);

}  // namespace CardIcons
