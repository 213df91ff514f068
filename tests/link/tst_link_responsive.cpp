// The window's thread is never held by the link: a 5 ms timer of the window keeps ticking,
// always from the top of the event loop (never inside a link call that runs the loop again),
// through discovery's pause before the first port, the identify exchange, and the pump's
// reply wait and resend pause, which all still take their time on the wire.

#include "i18n/lang_table.h"
#include "link/frame_codec.h"
#include "link/serial_transport.h"
#include "support/link_fakes.h"
#include "support/link_peers.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QtTest>

#include <functional>


namespace {

// How deep event delivery is nested: 1 for an event the loop hands out, more when a
// handler runs the loop again inside itself.
class DepthCountingApp final : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        ++depth;
        const bool done = QCoreApplication::notify(receiver, event);
        --depth;
        return done;
    }
    int depth = 0;
};

int deliveryDepth()
{
    return static_cast<DepthCountingApp *>(QCoreApplication::instance())->depth;
}

// The window's own 5 ms timer: how deep its ticks are delivered (how late they come is
// bench_link_waits' figure, not a test's).
class WindowTicker {
public:
    WindowTicker()
    {
        m_timer.setInterval(5);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_clock.start();
        m_timer.start();
    }
    qint64 worstLateMs() const { return m_worstLateMs; }
    int deepest() const { return m_deepest; }
    int ticks() const { return m_ticks; }
    QString summary() const
    {
        return QStringLiteral("%1 ticks, worst %2 ms late, delivered at depth %3")
            .arg(m_ticks)
            .arg(m_worstLateMs)
            .arg(m_deepest);
    }

private:
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        m_worstLateMs = qMax(m_worstLateMs, now - m_last - 5);
        m_last = now;
        m_deepest = qMax(m_deepest, deliveryDepth());
        ++m_ticks;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worstLateMs = 0;
    int m_deepest = 0;
    int m_ticks = 0;
};

// Runs the event loop until done() holds (checked after every event batch) or the time is up.
bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start();
    if (!done())
        loop.exec();
    return done();
}

QByteArray stateReplyTo(const QByteArray &request)
{
    return HexTextToBytes(
        StateReply("0012", "", Frame(request).inverterId(), "41200000", "5D C0", "01 F4", "59 D8", "00 96", 30));
}

}  // namespace

class TestLinkResponsive : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        InitLangTable();
        CurrentLanguage = 1;
    }

    void discoveryPauseLeavesTheWindowFree()
    {
        PtyPeer peer;
        QVERIFY(peer.ok());
        peer.answer = [](int, const QByteArray &) { return IdentifyReply("0012"); };
        LinkRig rig(new SerialTransport);
        rig.settings.AutoScan = false;
        Discovery *d = rig.link->discovery();
        d->setPortDelayMs(500);
        d->setPortEnumerator([&](QStringList &l) { l = QStringList{peer.slavePath()}; });

        WindowTicker ticker;
        const qint64 started = QDateTime::currentMSecsSinceEpoch();
        QCOMPARE(d->StartConnect(), Discovery::ConnectStart::Started);
        QVERIFY(runUntil([&] { return rig.session.Connected; }, 15000));

        QCOMPARE(peer.frames.size(), 1);
        QVERIFY2(peer.frameTimes.first() - started >= 500 - 1, "the pause before the first port was cut short");
        qInfo().noquote() << ticker.summary();
        QVERIFY2(ticker.ticks() > 0 && ticker.deepest() == 1, qPrintable(ticker.summary()));
    }

    void pumpResendLeavesTheWindowFree()
    {
        PtyPeer peer;
        QVERIFY(peer.ok());
        // Identify answered; the first state request goes unanswered, its resend is answered.
        peer.answer = [](int n, const QByteArray &frame) {
            if (n == 1)
                return IdentifyReply("0012");
            return n == 2 ? QByteArray() : stateReplyTo(frame);
        };
        LinkRig rig(new SerialTransport);
        rig.settings.AutoScan = false;
        rig.settings.ScanWaitTime = 5000;  // 500 ms reply wait
        rig.addInverter("12345678");
        rig.link->discovery()->setPortEnumerator([&](QStringList &l) { l = QStringList{peer.slavePath()}; });
        rig.link->discovery()->StartConnect();
        QVERIFY(runUntil([&] { return rig.session.Connected; }, 15000));

        WindowTicker ticker;
        rig.link->pump()->Enqueue(QueueKind::Operations,
                                  Frame::request(Frame::State, "0012", "", "12345678", 0));
        QVERIFY(runUntil([&] { return rig.ops.isEmpty(); }, 15000));

        QCOMPARE(peer.frames.size(), 3);
        QCOMPARE(peer.frames[2], peer.frames[1]);
        // The reply wait (500 ms) and the pause before the resend (100 ms) still happen.
        QVERIFY2(peer.frameTimes[2] - peer.frameTimes[1] >= 600 - 1,
                 qPrintable(QString::number(peer.frameTimes[2] - peer.frameTimes[1])));
        QCOMPARE(rig.model->Inverters[1].State, 0);
        QCOMPARE(rig.log.count("Failed"), 0);
        qInfo().noquote() << ticker.summary();
        QVERIFY2(ticker.ticks() > 0 && ticker.deepest() == 1, qPrintable(ticker.summary()));
    }
};

int main(int argc, char **argv)
{
    DepthCountingApp app(argc, argv);
    TestLinkResponsive test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_link_responsive.moc"
