/*
 * Sends desktop notifications over the session bus, capped per day, and keeps the IDs the service
 * hands back so that only clicks on its own notifications raise activated(). The constructor
 * subscribes to the service's ActionInvoked signal when a bus is present. notify counts each call
 * against the day's limit before sending it. The asynchronous answer records the ID and reports
 * the outcome through answered().
 */
#include "app/desktop_notifier.h"

#include "common/seams.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

DesktopNotifier::DesktopNotifier(QObject *parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Decided once here: without a session bus at construction, notify returns false for the
    // object's whole lifetime.
    m_bus = bus.isConnected();
    if (m_bus)
        bus.connect(QString::fromLatin1(Service), QString::fromLatin1(Path), QString::fromLatin1(Service),
                    QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
}

void DesktopNotifier::setDailyLimit(int perDay, const Clock *clock)
{
    m_perDay = perDay;
    m_clock = clock;
}

bool DesktopNotifier::notify(const QString &title, const QString &body, const QString &actionText)
{
    if (!m_bus)
        return false;
    // Without a clock, the system clock gives the day.
    const QDate today = (m_clock ? m_clock : &RealClock())->today();
    // A new day resets the counter. With the default limit of 5, a sixth call on the same day is
    // refused, but the first call on the next day is sent.
    if (m_day != today) {
        m_day = today;
        m_sentToday = 0;
    }
    if (m_sentToday >= m_perDay)
        return false;  // the log has the line; the desktop is not flooded
    // Counted when sent rather than when answered, so deliveries that fail still use up the day's
    // quota.
    ++m_sentToday;
    // A plain message rather than an introspecting interface object: nothing here may wait
    // for the bus, and a missing service would make the introspection wait out its timeout.
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(Service), QString::fromLatin1(Path),
                                                       QString::fromLatin1(Service), QStringLiteral("Notify"));
    // The bus will not launch a notification service that is not already running.
    call.setAutoStartService(false);
    // Arguments in Notify order: application name, replaces-id 0 for a new notification, icon,
    // summary, body, action pairs of key then label, hints with urgency 2 (critical), and timeout
    // -1 for the server's default.
    call << QStringLiteral("PVMON") << uint(0) << QStringLiteral("dialog-warning") << title << body
         << QStringList{QStringLiteral("default"), actionText} << QVariantMap{{QStringLiteral("urgency"), QVariant::fromValue(uchar(2))}}
         << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<uint> reply = *w;
        // deleteLater, because the watcher is still emitting this signal.
        w->deleteLater();
        if (reply.isError()) {
            emit answered(false);
            return;
        }
        // Only IDs the service confirmed are kept, so actions on other programs' notifications are
        // ignored.
        m_ours.insert(reply.value());
        ++m_shown;
        emit answered(true);
    });
    return true;
}

void DesktopNotifier::onActionInvoked(uint id, const QString &)
{
    // The action key is not checked; any action on one of ours counts.
    if (m_ours.contains(id))
        emit activated();
}
