#include "i18n/lang_fill.h"

QString LangTable[LangRows][LangColumns];

int CurrentLanguage = 0;

namespace {
thread_local int ThreadLanguage = 0;
}

void SetThreadLanguage(int language)
{
    ThreadLanguage = language;
}

int TextLanguage()
{
    return ThreadLanguage != 0 ? ThreadLanguage : CurrentLanguage;
}

void InitLangTable()
{
    // Each language lives in its own unit so the three large fills compile in parallel.
    FillEnglish();
    FillSimplifiedChinese();
    FillTraditionalChinese();
}

const QString &LangTextIn(int language, int index)
{
    // Callers pass constants, but a stray language or index must read as "no text",
    // never as memory outside the table.
    static const QString none;
    if (language < 1 || language >= LangRows || index < 0 || index >= LangColumns)
        return none;
    return LangTable[language][index];
}

const QString &LangText(int index)
{
    return LangTextIn(TextLanguage(), index);
}
