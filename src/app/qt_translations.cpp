/*
 * Keeps at most one Qt translator installed, held in a function-local static together with the
 * language it serves. UseQtTranslations loads the new catalogue, installs it before removing the
 * old one, and then stores it in that static. QtTranslationsLanguage reads the stored language
 * back.
 */
#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace {

struct Installed {
    std::unique_ptr<QTranslator> translator;
    int language = 0;
};

Installed &installed()
{
    static Installed i;
    return i;
}

}  // namespace

QString QtCatalogueOf(int language)
{
    switch (language) {
    case 2: return QStringLiteral("qtbase_zh_CN");
    case 3: return QStringLiteral("qtbase_zh_TW");
    default: return {};
    }
}

bool UseQtTranslations(int language, QString *missing)
{
    Installed &now = installed();
    // Asking again for the current language reports the earlier outcome without retrying. It is
    // true for a language that needs no catalogue; after a failed load of language 2, a repeated
    // call with 2 returns false.
    if (language == now.language)
        return now.translator || QtCatalogueOf(language).isEmpty();
    // Every window gets one LanguageChange for the swap, not one for taking the old
    // catalogue away and another for the new one.
    std::unique_ptr<QTranslator> next;
    const QString catalogue = QtCatalogueOf(language);
    bool ok = true;
    if (!catalogue.isEmpty()) {
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        next = std::make_unique<QTranslator>();
        if (!next->load(catalogue, folder)) {
            if (missing)
                *missing = QDir::toNativeSeparators(QDir(folder).filePath(catalogue + QStringLiteral(".qm")));
            next.reset();
            ok = false;
        }
    }
    if (next)
        QCoreApplication::installTranslator(next.get());
    if (now.translator)
        QCoreApplication::removeTranslator(now.translator.get());
    now.translator = std::move(next);
    now.language = language;
    return ok;
}

int QtTranslationsLanguage()
{
    return installed().language;
}
