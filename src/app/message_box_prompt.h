/*
 * Declares a UserPrompt whose dialogs use m_parent as parent. m_notice is a QPointer, so it reads
 * null once the notice box it tracked has been destroyed.
 */
#pragma once
// UserPrompt on real message boxes.

#include "common/seams.h"

#include <QPointer>

class QMessageBox;
class QWidget;

class MessageBoxPrompt final : public UserPrompt {
public:
    explicit MessageBoxPrompt(QWidget *parent) : m_parent(parent) {}
    void inform(const QString &text, const QString &caption, Icon icon) override;
    bool askYesNo(const QString &text, const QString &caption, Icon icon) override;
    void notify(const QString &text, const QString &caption, Icon icon) override;
    void withdrawNotice() override;

private:
    QWidget *m_parent;
    QPointer<QMessageBox> m_notice;
};
