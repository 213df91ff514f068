#pragma once
// The UI font: "微软雅黑" where the system has it, else a CJK-capable fallback chain,
// so Chinese captions never show as boxes.

#include <QFont>
#include <QStringList>

QStringList UiFontFamilies();
// The UI font at a pixel size.
QFont UiFont(int pixelSize = 12, bool bold = false);
