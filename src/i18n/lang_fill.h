#pragma once
// Storage of the text table and the per-language fill routines, shared by the
// table's own translation units only. Everyone else goes through lang_table.h.

#include "i18n/lang_table.h"

// Row 0 and column 0 exist but stay empty, as do columns 557..1024.
extern QString LangTable[LangRows][LangColumns];

void FillEnglish();
void FillSimplifiedChinese();
void FillTraditionalChinese();
