// One assignment per filled entry, in index order; unfilled entries stay empty.
// Language 3: Traditional Chinese.

#include "i18n/lang_fill.h"

// Fills row 3 only; entries not assigned here stay empty, and LangText has no fallback, so they
// show as empty text in Traditional Chinese.
void FillTraditionalChinese()
{
    // t[i] is LangTable[3][i]; each index here is below LangColumns and above the unused column 0.
    QString *t = LangTable[3];
    t[1] = QStringLiteral("月");
    t[8] = QStringLiteral("Aurivo光伏發電監控系統");
    t[12] = QStringLiteral("系統就緒,請聯機");
    t[212] = QStringLiteral("組資料成功");
    t[213] = QStringLiteral("組數據失敗");
    t[306] = QStringLiteral("公司名稱(&C):");
    t[330] = QStringLiteral("系統已有");
    t[344] = QStringLiteral("清除鍵");
    t[407] = QStringLiteral("清空日誌");
    t[489] = QStringLiteral("指令等待時間");
    t[496] = QStringLiteral("今天收益");
    t[497] = QStringLiteral("總收益");
    t[498] = QStringLiteral("今天發電量");
    t[499] = QStringLiteral("總發電量");
    t[500] = QStringLiteral("=植樹");
    t[546] = QStringLiteral("發現DudoVur @ ");
    t[549] = QStringLiteral("棵");
}
