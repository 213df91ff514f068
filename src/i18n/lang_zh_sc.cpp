// One assignment per filled entry, in index order; unfilled entries stay empty.
// Language 2: Simplified Chinese.

#include "i18n/lang_fill.h"

// Fills row 2 only; entries not assigned here stay empty, and LangText has no fallback, so they
// show as empty text in Simplified Chinese.
void FillSimplifiedChinese()
{
    // t[i] is LangTable[2][i]; each index here is below LangColumns and above the unused column 0.
    QString *t = LangTable[2];
    t[1] = QStringLiteral("月");
    t[8] = QStringLiteral("Aurivo光伏发电监控系统");
    t[12] = QStringLiteral("系统就绪,请联机");
    t[212] = QStringLiteral("组数据成功");
    t[213] = QStringLiteral("组数据失败");
    t[306] = QStringLiteral("公司名称(&C):");
    t[330] = QStringLiteral("系统已有");
    t[344] = QStringLiteral("清除键");
    t[407] = QStringLiteral("清空日志");
    t[489] = QStringLiteral("指令等待时间");
    t[496] = QStringLiteral("今天收益");
    t[497] = QStringLiteral("总收益");
    t[498] = QStringLiteral("今天发电量");
    t[499] = QStringLiteral("总发电量");
    t[500] = QStringLiteral("=植树");
    t[546] = QStringLiteral("发现DudoVur @ ");
    t[549] = QStringLiteral("棵");
}
