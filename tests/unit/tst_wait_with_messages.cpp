#include "common/wait_with_messages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

class TestWaitWithMessages : public QObject {
    Q_OBJECT

private slots:
    void nonPositiveWaitDispatchesOnce_data();
    void nonPositiveWaitDispatchesOnce();
    void timerTickRunsInsideWait();
    void waitsAtLeastTheGivenTime();
    void waitKeepsAPendingQuit();
    void processPendingMessagesRunsQueuedCalls();
};

void TestWaitWithMessages::nonPositiveWaitDispatchesOnce_data()
{
    QTest::addColumn<int>("ms");
    QTest::newRow("0") << 0;
    QTest::newRow("-5") << -5;
}

void TestWaitWithMessages::nonPositiveWaitDispatchesOnce()
{
    QFETCH(int, ms);
    int ran = 0;
    QMetaObject::invokeMethod(this, [&] { ++ran; }, Qt::QueuedConnection);
    WaitWithMessages(ms);
    QCOMPARE(ran, 1);
    // A call posted by a handler during the pass is left for the next one: the wait did return.
    QMetaObject::invokeMethod(this, [&] {
        ++ran;
        QMetaObject::invokeMethod(this, [&] { ran += 10; }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
    WaitWithMessages(ms);
    QCOMPARE(ran, 2);
    QTRY_COMPARE(ran, 12);
}

void TestWaitWithMessages::timerTickRunsInsideWait()
{
    QTimer tick;
    tick.setInterval(10);
    int ticks = 0;
    connect(&tick, &QTimer::timeout, this, [&] { ++ticks; });
    tick.start();
    WaitWithMessages(200);
    tick.stop();
    QVERIFY2(ticks >= 1, "a timer due inside the wait was not handled");
}

void TestWaitWithMessages::waitsAtLeastTheGivenTime()
{
    QElapsedTimer t;
    t.start();
    WaitWithMessages(50);
    QVERIFY(t.elapsed() >= 49);
}

// Qt posts a Quit event when the last window closes. A wait that starts before it is handled
// must neither drop it (the program would run on with no window) nor end early because of it.
void TestWaitWithMessages::waitKeepsAPendingQuit()
{
    qint64 waited = -1;
    QTimer::singleShot(0, this, [&] {
        QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
        QElapsedTimer t;
        t.start();
        WaitWithMessages(50);
        waited = t.elapsed();
    });
    // Some dispatchers notice a quit only at their next event: keep events coming.
    QTimer heartbeat;
    heartbeat.start(20);
    // Only a safety net: the loop ends long before unless the quit was lost.
    QTimer lost;
    lost.setSingleShot(true);
    connect(&lost, &QTimer::timeout, this, [] { QCoreApplication::exit(1); });
    lost.start(10000);
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(waited >= 49);
}

void TestWaitWithMessages::processPendingMessagesRunsQueuedCalls()
{
    bool ran = false;
    QMetaObject::invokeMethod(this, [&] { ran = true; }, Qt::QueuedConnection);
    ProcessPendingMessages();
    QVERIFY(ran);
}

QTEST_GUILESS_MAIN(TestWaitWithMessages)
#include "tst_wait_with_messages.moc"
