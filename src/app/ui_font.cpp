/*
 * Builds the application font from an ordered family list; Qt takes the first family installed, so
 * the later entries act as fallbacks down to generic sans-serif.
 */
#include "app/ui_font.h"

QStringList UiFontFamilies()
{
    return {QStringLiteral("微软雅黑"),          QStringLiteral("Microsoft YaHei"),
            QStringLiteral("Noto Sans CJK SC"),  QStringLiteral("Noto Sans SC"),
            QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("WenQuanYi Zen Hei"),
            QStringLiteral("Droid Sans Fallback"), QStringLiteral("sans-serif")};
}

QFont UiFont(int pixelSize, bool bold)
{
    QFont f;
    f.setFamilies(UiFontFamilies());
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}
