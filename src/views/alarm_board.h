#pragma once
// The window's copy of what plant health decided: the alarms open now, by inverter. The
// Stations page marks icons and names the alarm in the status display from it, the Overviews
// card counts it, the publisher reads each inverter's problem. Filled only from the store
// thread's reports; nothing here judges.

#include "health/plant_health.h"

#include <QObject>
#include <QString>
#include <QVector>

class AlarmBoard : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The alarms open now (replaces what was shown).
    void setOpen(const QVector<health::Alarm> &open, bool enabled = true);
    const QVector<health::Alarm> &open() const { return m_open; }
    int openCount() const { return int(m_open.size()); }
    bool enabled() const { return m_enabled; }
    bool hasOpen(const QString &id) const;
    // The inverter's open alarms, oldest first.
    QVector<health::Alarm> openOf(const QString &id) const;
    // "none", or the key of the inverter's oldest open alarm ("no_reply", "outage", ...).
    QString problemOf(const QString &id) const;

    // The alarm kind in the current language.
    static QString kindText(health::AlarmKind kind);
    // The figures of an alarm as the list and the log show them.
    static QString figuresText(const health::Alarm &a);
    // The log lines of a raised and of an ended alarm.
    static QString raisedLine(const health::Alarm &a);
    static QString endedLine(const health::Alarm &a);

signals:
    void changed();

private:
    QVector<health::Alarm> m_open;
    bool m_enabled = true;
};
