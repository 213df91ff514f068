#pragma once
// The alarm list of the Stations page (tvAlarmList): open alarms first, then those that ended
// in the last 30 days. Each alarm is a row of inverter, start, end and acknowledged, with its
// kind and figures on a second line across the list's whole width, wrapped where they do not fit;
// Acknowledge marks the selected one (btnAckAlarm) or every one (btnAckAllAlarms). With no
// alarms the panel is one line that says so (lblAlarmNone). Rows are read from ALARMS on the
// store thread.

#include "store/alarm_store.h"

#include <QWidget>

class AlarmBoard;
class Clock;
class LogSink;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class StoreThread;

class AlarmListPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int ListDays = 30;
    // The panel asks for room for this many alarms; more scroll.
    static constexpr int ShownAlarms = 3;
    enum Column { ColInverter, ColStart, ColEnd, ColAcked, ColumnCount };

    explicit AlarmListPanel(QWidget *parent = nullptr);

    // The store it reads, the board whose changes make it read again, the log for failures.
    void attach(StoreThread *store, AlarmBoard *board, const Clock *clock, LogSink *log);
    // Captions in the current language; the rows' texts too.
    void applyLanguage();
    // Reads the list again (a newer read overtakes an older one).
    void reload();
    const QVector<AlarmStore::Row> &rows() const { return m_rows; }
    // The kind and figures line under an alarm's row (a child item spanning the columns).
    static QTreeWidgetItem *figuresItem(QTreeWidgetItem *alarm);
    // Where a figures line's text stands in its row's rectangle.
    static QRect figuresTextRect(const QRect &row);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QLabel *lblAlarmList;
    QLabel *lblAlarmCount;
    QLabel *lblAlarmNone;
    QTreeWidget *tvAlarmList;
    QPushButton *btnAckAlarm;
    QPushButton *btnAckAllAlarms;

public slots:
    void btnAckAlarmClick();
    void btnAckAllAlarmsClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // The rows read are shown.
    void shown();

private:
    void showRows(const QVector<AlarmStore::Row> &rows);
    void acknowledge(qint64 id);
    void updateButtons();
    // The height of the list's frame and header with the first n alarms' rows.
    int listHeight(int n) const;
    int headHeight() const;

    StoreThread *m_store = nullptr;
    AlarmBoard *m_board = nullptr;
    const Clock *m_clock = nullptr;
    LogSink *m_log = nullptr;
    QVector<AlarmStore::Row> m_rows;
    quint64 m_readNo = 0;
    bool m_relayoutQueued = false;
};
