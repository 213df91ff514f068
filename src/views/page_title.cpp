/*
 * Builds a named QLabel in the page's own font at 13 pixels and bold, with a fixed colour and the
 * padding the caller passes.
 */
#include "views/page_title.h"

#include <QLabel>

QLabel *PageTitle(const QString &name, const QString &text, QWidget *parent, const char *padding)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    QFont f = l->font();  // the page's font, the UI font
    f.setPixelSize(13);
    f.setBold(true);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color:#0C2350; padding:%1;").arg(QLatin1String(padding)));
    return l;
}
