// Desktop notifications of raised alarms over D-Bus: a session bus of the test's own
// (dbus-daemon) with a notification service in the test in place of the desktop's. Without a
// service nothing is shown and nothing waits; with one, at most the day's limit is shown, and
// a click on one of ours brings the window up on the alarm list.

#include "app/desktop_notifier.h"
#include "app/main_window.h"
#include "support/gui_fixture.h"
#include "views/alarm_list.h"
#include "views/stations_page.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

// The desktop's notification service, as far as PVMON uses it.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        QString app, summary, body;
        QStringList actions;
    };
    QList<Shown> shown;

public slots:
    uint Notify(const QString &app, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &, int)
    {
        shown.append({app, summary, body, actions});
        return uint(100 + shown.size());
    }

signals:
    void ActionInvoked(uint id, const QString &action);
};

class TestNotifications : public QObject {
    Q_OBJECT

    QProcess bus;
    std::unique_ptr<GuiFixture> fx;

private slots:
    void initTestCase()
    {
        // The session bus every connection of this process uses, before any is made.
        bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address=1")});
        QVERIFY2(bus.waitForStarted(10000), "dbus-daemon did not start");
        QVERIFY(QTest::qWaitFor([&] { return bus.canReadLine(); }, 10000));
        const QByteArray address = bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }
    void cleanupTestCase()
    {
        bus.terminate();
        bus.waitForFinished(5000);
    }
    void init() { fx = std::make_unique<GuiFixture>(); }
    void cleanup() { fx.reset(); }

    void withoutServiceNothingIsShown()
    {
        DesktopNotifier n;
        QSignalSpy answered(&n, &DesktopNotifier::answered);
        QVERIFY(n.notify(QStringLiteral("t"), QStringLiteral("b"), QStringLiteral("a")));
        QVERIFY(answered.wait(10000));
        QCOMPARE(answered.at(0).at(0).toBool(), false);
        QCOMPARE(n.shownCount(), 0);
    }

    void dailyLimitAndClickToTheAlarmList()
    {
        NotificationService service;
        QDBusConnection own = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                                                            QStringLiteral("notification-service"));
        QVERIFY(own.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        QVERIFY(own.registerService(QStringLiteral("org.freedesktop.Notifications")));

        auto w = fx->makeWindow();
        QVERIFY(fx->showAndStart(*w));
        DesktopNotifier &n = w->notifier();
        ManualClock clock(QDateTime(QDate(2026, 6, 1), QTime(12, 0)));
        n.setDailyLimit(2, &clock);
        QSignalSpy answered(&n, &DesktopNotifier::answered);
        QVERIFY(n.notify(QStringLiteral("PVMON alarm: inverter 30000002"), QStringLiteral("line 1"), QStringLiteral("Alarms")));
        QVERIFY(n.notify(QStringLiteral("PVMON alarm: inverter 30000003"), QStringLiteral("line 2"), QStringLiteral("Alarms")));
        QVERIFY(!n.notify(QStringLiteral("third"), QStringLiteral("line 3"), QStringLiteral("Alarms")));  // the day's limit
        QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 2, 10000);
        QCOMPARE(service.shown.size(), 2);
        QCOMPARE(service.shown[0].app, QStringLiteral("PVMON"));
        QCOMPARE(service.shown[0].summary, QStringLiteral("PVMON alarm: inverter 30000002"));
        QCOMPARE(service.shown[0].body, QStringLiteral("line 1"));
        QCOMPARE(service.shown[0].actions, (QStringList{QStringLiteral("default"), QStringLiteral("Alarms")}));
        // The next day counts afresh.
        clock.advance(24LL * 3600 * 1000);
        QVERIFY(n.notify(QStringLiteral("next day"), QStringLiteral("line 4"), QStringLiteral("Alarms")));
        QTRY_COMPARE_WITH_TIMEOUT(service.shown.size(), 3, 10000);

        // A click on someone else's notification does nothing; on ours, the alarm list.
        QSignalSpy activated(&n, &DesktopNotifier::activated);
        w->ShowTab(3);
        emit service.ActionInvoked(7, QStringLiteral("default"));
        emit service.ActionInvoked(101, QStringLiteral("default"));
        QVERIFY(activated.wait(10000));
        QCOMPARE(activated.size(), 1);
        QCOMPARE(w->CurrentTab, 1);
        auto *page = w->findChild<StationsPage *>(QStringLiteral("pnlTabStations"));
        QVERIFY(page->alarmList()->isVisible());
        own.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-service"));
    }
};

QTEST_MAIN(TestNotifications)
#include "tst_notifications.moc"
