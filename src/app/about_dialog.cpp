/*
 * Builds the About dialog as a fixed-size grid. The logo spans the first three rows on the left;
 * the product name, version, notice and licence text are stacked on the right, and the OK button
 * runs across the bottom. The caption, notice, licence and button text come from the language
 * table, and once its size is fixed the dialog centres itself over its parent's top-level window.
 */
#include "app/about_dialog.h"

#include "app/pictures.h"
#include "app/ui_font.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

TfrmAbout::TfrmAbout(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    // In the window's language; English while none is loaded yet.
    const int language = CurrentLanguage >= 1 && CurrentLanguage <= 3 ? CurrentLanguage : 1;
    auto text = [language](int index) { return LangTextIn(language, index); };
    setWindowTitle(text(Txt::AboutCaption));
    setFont(UiFont(12));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(16, 16, 16, 12);
    grid->setHorizontalSpacing(14);

    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("imgAboutIcon"));
    icon->setPixmap(Pictures::logo(48));
    icon->setFixedSize(48, 48);
    grid->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);

    auto *name = new QLabel(QStringLiteral("PVMON"), this);
    name->setObjectName(QStringLiteral("lblAboutName"));
    name->setFont(UiFont(20, true));
    grid->addWidget(name, 0, 1);
    auto *version = new QLabel(QStringLiteral("V6.2"), this);
    version->setObjectName(QStringLiteral("lblAboutVersion"));
    version->setFont(UiFont(13, true));
    grid->addWidget(version, 1, 1);
    auto *notice = new QLabel(text(Txt::AboutNotice), this);
    notice->setObjectName(QStringLiteral("lblAboutNotice"));
    notice->setFont(UiFont(12, true));
    grid->addWidget(notice, 2, 1);
    auto *licence = new QLabel(text(Txt::AboutLicence), this);
    licence->setObjectName(QStringLiteral("lblAboutLicence"));
    grid->addWidget(licence, 3, 1);

    auto *ok = new QPushButton(text(Txt::OkCaption) + QStringLiteral("(&O)"), this);
    ok->setObjectName(QStringLiteral("btnAboutOK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    grid->addWidget(ok, 4, 0, 1, 2);
    // Fixed to the layout's hint once every widget is in, so the dialog cannot be resized and
    // rect() already has its final size for the centring below.
    setFixedSize(sizeHint());

    if (parent) {
        // The parent's top-level window is used, not the parent itself. For example, a 400x200
        // dialog over a window at (100,100) sized 800x600 moves to (300,300).
        const QRect pg = parent->window()->geometry();
        move(pg.center() - rect().center());
    }
}
