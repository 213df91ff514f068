#pragma once
// The Stations page's small pictures in the window's flat style: the area tree's two node
// images, the header's editing buttons and the power-grade menu image.

#include <QPixmap>

namespace StationPictures {

// 24 x 24: the root ("all inverters") and an area (a DataPlus gateway).
QPixmap rootNode();
QPixmap areaNode();

enum class Tool { New, Edit, Delete, Save, Cancel };
// Round plate with a white glyph, square; greyed when disabled.
QPixmap tool(Tool kind, int size, bool enabled = true);

// The power-grade menu's image, 16 x 16.
QPixmap grade();

}  // namespace StationPictures
