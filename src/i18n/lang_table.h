#pragma once
// The three-language text table: 1 English, 2 Simplified Chinese, 3 Traditional Chinese.

#include <QString>

constexpr int LangRows = 4;      // row 0 unused
constexpr int LangColumns = 1200;  // column 0 unused

// Fills the table from compiled constants. Called once at start-up; cannot fail.
void InitLangTable();
// The entry of the current language; empty for an unfilled entry. No fallback.
const QString &LangText(int index);
// The text of one language regardless of the current one (language 1..3).
const QString &LangTextIn(int language, int index);

// 0 until the settings are loaded, then 1..3. Written and read on the window's thread.
extern int CurrentLanguage;

// The language of LangText on the calling thread from here on (0: CurrentLanguage again).
// A worker thread takes the language each request was sent with, so it never reads
// CurrentLanguage while the window's thread writes it.
void SetThreadLanguage(int language);
// The language LangText uses on the calling thread.
int TextLanguage();
