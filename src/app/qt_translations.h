#pragma once
// Qt's own texts (message-box buttons, the file dialog, print and preview dialogs) in the
// language of the window. English needs no catalogue; the Chinese ones come with Qt's
// translations (Debian: qt6-translations-l10n).

#include <QString>

// The catalogue of a language of the text table: empty for English (1), "qtbase_zh_CN" (2),
// "qtbase_zh_TW" (3).
QString QtCatalogueOf(int language);

// Puts the catalogue of language in place of the one used so far; nothing to do when it is
// already in place. False when the catalogue could not be loaded (Qt's texts then stay
// English); *missing names the file looked for.
bool UseQtTranslations(int language, QString *missing = nullptr);

// The language whose catalogue is in place (0 before the first call).
int QtTranslationsLanguage();
