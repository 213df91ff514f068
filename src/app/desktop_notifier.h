#pragma once
// Desktop notifications through the freedesktop Notifications service on the session bus.
// Every call is sent without waiting for an answer; where there is no session bus or no
// notification service, nothing is shown (the log has the line anyway). A click on one of
// ours (its default action) is reported as activated().

#include <QDate>
#include <QObject>
#include <QSet>
#include <QString>

class Clock;

class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr const char *Service = "org.freedesktop.Notifications";
    static constexpr const char *Path = "/org/freedesktop/Notifications";

    explicit DesktopNotifier(QObject *parent = nullptr);

    // At most `perDay` notifications a day (by clock's day; the system clock when null).
    void setDailyLimit(int perDay, const Clock *clock = nullptr);
    // False when nothing was sent: no session bus, or today's limit reached.
    bool notify(const QString &title, const QString &body, const QString &actionText);
    // Notifications the service has taken (its answer came back with an ID).
    int shownCount() const { return m_shown; }

signals:
    void activated();
    // The service answered a notify: with its ID, or with an error (no service).
    void answered(bool shown);

private slots:
    void onActionInvoked(uint id, const QString &action);

private:
    bool m_bus = false;
    int m_perDay = 5;
    const Clock *m_clock = nullptr;
    QDate m_day;
    int m_sentToday = 0;
    QSet<uint> m_ours;
    int m_shown = 0;
};
