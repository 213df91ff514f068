#pragma once
// The window's pictures, drawn in code in one flat style: dark-blue glyphs on
// transparent ground, a pale-blue hover plate, a red plate for close.

#include <QPixmap>

namespace Pictures {

enum class TitleButton { Menu, Min, Max, Restore, Close };

// A title-bar image button (25 x 20; close 43 x 20), normal or under the mouse.
QPixmap titleButton(TitleButton kind, bool hover);
// The title band, 25 pixels high; stretched across the window.
QPixmap titleBand();
// The product logo, square.
QPixmap logo(int size);

enum class Tool { Connected, Disconnected, StartScan, StopScan, Exit, Help, About, Decoration };
// The tool buttons' pictures (square).
QPixmap tool(Tool kind, int size, bool enabled = true);

// One frame of the built-in connecting animation (frame counts 0..11).
QPixmap spinnerFrame(int frame, int size);

}  // namespace Pictures
