/*
 * Builds the log memo, its Copy/Clear context menu and the one-line status label, then feeds them
 * from AppendLog. Each append colours the line with lineColour on both widgets, adds it as a new
 * block, scrolls to the end and repeats it to the logging category at info or warning level.
 * m_lines counts blocks, so the first line needs no leading break and the memo is wiped once
 * Capacity is reached. Each append resets OptMsgAge, and ageStep blanks the label once that age
 * passes AgeLimitMs.
 */
#include "app/message_log.h"

#include "app/ui_font.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

Q_LOGGING_CATEGORY(lcPvmonLog, "pvmon.log")

MessageLog::MessageLog(QWidget *memoParent, QWidget *labelParent, QObject *parent)
    : QObject(parent)
{
    MemoLog = new QPlainTextEdit(memoParent);
    MemoLog->setObjectName(QStringLiteral("MemoLog"));
    MemoLog->setReadOnly(true);
    MemoLog->setFrameShape(QFrame::NoFrame);
    MemoLog->setFont(UiFont(12));
    MemoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    MemoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The memo only grows through code, and with undo off its document keeps no undo history of
    // every inserted line.
    MemoLog->setUndoRedoEnabled(false);
    // Background 241/245/252; the selection stays visible when the memo loses focus.
    QPalette pal = MemoLog->palette();
    pal.setColor(QPalette::Base, QColor(241, 245, 252));
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 pal.color(QPalette::Active, QPalette::HighlightedText));
    MemoLog->setPalette(pal);

    LogPopupMenu = new QMenu(MemoLog);
    LogPopupMenu->setObjectName(QStringLiteral("LogPopupMenu"));
    LogPopupMenu->setFont(UiFont(12));
    menuCopy = LogPopupMenu->addAction(QStringLiteral("Copy(&C)"));
    menuCopy->setObjectName(QStringLiteral("menuCopy"));
    menuClear = LogPopupMenu->addAction(QStringLiteral("Clear(&D)"));
    menuClear->setObjectName(QStringLiteral("menuClear"));
    connect(menuCopy, &QAction::triggered, this, &MessageLog::menuCopyClick);
    connect(menuClear, &QAction::triggered, this, &MessageLog::clear);
    // With CustomContextMenu the memo emits customContextMenuRequested with a viewport position
    // instead of showing its standard menu. The lambda maps that position to global coordinates
    // for popup.
    MemoLog->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(MemoLog, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { LogPopupMenu->popup(MemoLog->viewport()->mapToGlobal(pos)); });

    lblOptMsg = new QLabel(labelParent);
    lblOptMsg->setObjectName(QStringLiteral("lblOptMsg"));
    lblOptMsg->setAlignment(Qt::AlignCenter);
    lblOptMsg->setFont(UiFont(12));
    // Plain text keeps a logged line that contains markup from being rendered as rich text.
    lblOptMsg->setTextFormat(Qt::PlainText);
}

void MessageLog::AppendLog(bool ok, const QString &line)
{
    OptMsgAge = 0;
    const QColor colour = lineColour(ok);
    // Worked example with Capacity 40000: the 40001st append finds m_lines = 40000 > 39999, clears
    // the memo and becomes line one of a fresh log.
    if (m_lines > Capacity - 1) {
        // Full: start a fresh log in one step rather than trimming line by line.
        MemoLog->clear();
        m_lines = 0;
    }
    QPalette pal = lblOptMsg->palette();
    pal.setColor(QPalette::WindowText, colour);
    lblOptMsg->setPalette(pal);
    lblOptMsg->setText(line);

    QTextCharFormat fmt;
    fmt.setForeground(colour);
    QTextCursor c(MemoLog->document());
    c.movePosition(QTextCursor::End);
    // A break goes in only before the second and later lines, so an empty document never starts
    // with a blank line.
    if (m_lines > 0)
        c.insertBlock();
    c.insertText(line, fmt);
    ++m_lines;
    // Jumping to the scroll bar maximum keeps the newest line in view after every append.
    MemoLog->verticalScrollBar()->setValue(MemoLog->verticalScrollBar()->maximum());

    if (ok)
        qCInfo(lcPvmonLog).noquote() << line;
    else
        qCWarning(lcPvmonLog).noquote() << line;
}

void MessageLog::ageStep()
{
    // Each call counts as 1000 ms. After an append the age reads 60000 on the 61st call (not yet
    // over) and 61000 on the 62nd, which blanks the label. Later calls keep blanking the already
    // empty label.
    if (OptMsgAge > AgeLimitMs)
        lblOptMsg->setText(QString());
    else
        OptMsgAge += 1000;
}

void MessageLog::clear()
{
    // Resetting m_lines makes the next append start without a leading break and restarts the
    // Capacity count.
    MemoLog->clear();
    m_lines = 0;
}

void MessageLog::menuCopyClick()
{
    // Copy runs only with a selection, so an empty selection leaves the clipboard as it was.
    if (MemoLog->textCursor().hasSelection())
        MemoLog->copy();
}
