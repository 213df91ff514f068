#pragma once
// The alarm list of the Stations page (tvAlarmList): open alarms first, then those that ended
// in the last 30 days, with kind, start, end and figures; Acknowledge marks the selected one
// (btnAckAlarm) or every one (btnAckAllAlarms). Rows are read from ALARMS on the store thread.

#include "store/alarm_store.h"

#include <QWidget>

class AlarmBoard;
class Clock;
class LogSink;
class QLabel;
class QPushButton;
class QTreeWidget;
class StoreThread;

class AlarmListPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int ListDays = 30;
    enum Column { ColInverter, ColKind, ColStart, ColEnd, ColFigures, ColAcked, ColumnCount };

    explicit AlarmListPanel(QWidget *parent = nullptr);

    // The store it reads, the board whose changes make it read again, the log for failures.
    void attach(StoreThread *store, AlarmBoard *board, const Clock *clock, LogSink *log);
    // Captions in the current language; the rows' texts too.
    void applyLanguage();
    // Reads the list again (a newer read overtakes an older one).
    void reload();
    const QVector<AlarmStore::Row> &rows() const { return m_rows; }

    QLabel *lblAlarmList;
    QLabel *lblAlarmCount;
    QTreeWidget *tvAlarmList;
    QPushButton *btnAckAlarm;
    QPushButton *btnAckAllAlarms;

public slots:
    void btnAckAlarmClick();
    void btnAckAllAlarmsClick();

signals:
    // The rows read are shown.
    void shown();

private:
    void showRows(const QVector<AlarmStore::Row> &rows);
    void acknowledge(qint64 id);
    void updateButtons();

    StoreThread *m_store = nullptr;
    AlarmBoard *m_board = nullptr;
    const Clock *m_clock = nullptr;
    LogSink *m_log = nullptr;
    QVector<AlarmStore::Row> m_rows;
    quint64 m_readNo = 0;
};
