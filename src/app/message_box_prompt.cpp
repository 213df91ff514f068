/*
 * Turns UserPrompt calls into QMessageBox dialogs parented to m_parent. inform and askYesNo run a
 * modal box and return only once it is dismissed. notify opens a window-modal box and returns at
 * once, closing any notice it opened before.
 */
#include "app/message_box_prompt.h"

#include <QMessageBox>

namespace {

// An icon value outside the four listed cases falls through to NoIcon.
QMessageBox::Icon boxIcon(UserPrompt::Icon icon)
{
    switch (icon) {
    case UserPrompt::Icon::Information: return QMessageBox::Information;
    case UserPrompt::Icon::Warning: return QMessageBox::Warning;
    case UserPrompt::Icon::Error: return QMessageBox::Critical;
    case UserPrompt::Icon::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

void MessageBoxPrompt::inform(const QString &text, const QString &caption, Icon icon)
{
    QMessageBox box(boxIcon(icon), caption, text, QMessageBox::Ok, m_parent);
    box.exec();
}

bool MessageBoxPrompt::askYesNo(const QString &text, const QString &caption, Icon icon)
{
    QMessageBox box(boxIcon(icon), caption, text, QMessageBox::Yes | QMessageBox::No, m_parent);
    // With No as the default, pressing Enter declines, and any dismissal other than Yes returns
    // false.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void MessageBoxPrompt::notify(const QString &text, const QString &caption, Icon icon)
{
    // Closes the earlier notice first. Because WA_DeleteOnClose is set below, closing it also
    // deletes it.
    withdrawNotice();
    // Modal for the window like any box, but opened, not run: nobody waits for its OK.
    auto *box = new QMessageBox(boxIcon(icon), caption, text, QMessageBox::Ok, m_parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    m_notice = box;
    box->open();
}

void MessageBoxPrompt::withdrawNotice()
{
    if (m_notice)
        m_notice->close();
}
