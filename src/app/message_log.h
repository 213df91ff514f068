#pragma once
// The message log: MemoLog holds one coloured line per AppendLog, lblOptMsg echoes the
// latest line until it has aged past a minute. Every line also goes to the logging
// category "pvmon.log" so a headless run shows the log on stderr.

#include "common/seams.h"

#include <QColor>
#include <QLoggingCategory>
#include <QObject>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QWidget;

Q_DECLARE_LOGGING_CATEGORY(lcPvmonLog)

class MessageLog : public QObject, public LogSink {
    Q_OBJECT
public:
    static constexpr int Capacity = 40000;
    static constexpr int AgeLimitMs = 60000;

    // Builds MemoLog on memoParent and lblOptMsg on labelParent.
    MessageLog(QWidget *memoParent, QWidget *labelParent, QObject *parent = nullptr);

    void AppendLog(bool ok, const QString &line) override;
    // One step of the status timer: clears lblOptMsg once the last line is over a minute old.
    void ageStep();
    int lineCount() const { return m_lines; }

    QPlainTextEdit *memo() const { return MemoLog; }
    QLabel *optMsg() const { return lblOptMsg; }
    QMenu *popupMenu() const { return LogPopupMenu; }

    bool ShowCommunicationLogs = false;
    qint32 OptMsgAge = 0;

    static QColor lineColour(bool ok) { return ok ? QColor(Qt::black) : QColor(255, 0, 0); }

public slots:
    void clear();        // btnClearLogsClick, menuClearClick
    void menuCopyClick();

private:
    QPlainTextEdit *MemoLog;
    QLabel *lblOptMsg;
    QMenu *LogPopupMenu;
    QAction *menuCopy;
    QAction *menuClear;
    int m_lines = 0;
};
