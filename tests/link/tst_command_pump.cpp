// The two queues and the pump: capacity, priority, the pump timer's life, and
// the retry and failure rules against an in-memory device.

#include "i18n/lang_table.h"
#include "common/conversions.h"
#include "link/frame_codec.h"
#include "support/link_fakes.h"

#include <QtTest>

namespace {
QString stateRequest(const QString &inverterSpaced)
{
    // Modem "0012", area "00 00" and the given spaced inverter ID, with the checksum appended.
    return WithChecksum("43 C0 00 12 00 00 " + inverterSpaced + " 00 00 00 00");
}

QString stateReplyTo(const QByteArray &request)
{
    // The inverter ID is read back from the request, so the reply always names whoever asked.
    return StateReply("0012", "", Frame(request).inverterId(), "41200000", "5D C0", "01 F4", "59 D8", "00 96", 30);
}

// Distinct requests, told apart by their inverter ID.
Frame numbered(int n)
{
    // Zero-padded to eight decimal digits: 7 gives "00000007".
    return Frame::request(Frame::State, "0012", "", QStringLiteral("%1").arg(n, 8, 10, QLatin1Char('0')), 0);
}
}  // namespace

class TestCommandPump : public QObject {
    Q_OBJECT

private slots:
    // The language table is set up once, before any test produces log lines.
    void initTestCase() { InitLangTable(); CurrentLanguage = 1; }

    void fullQueueRefusesAndStoresNothing()
    {
        CommandQueue q;
        for (int i = 0; i < CommandQueue::Capacity; ++i)
            QVERIFY(q.push(numbered(i)));
        const Frame oneMore = numbered(5000);
        QVERIFY(!q.push(oneMore));
        // The test assumes Capacity is 1000.
        QCOMPARE(q.count(), 1000);
        QCOMPARE(q.head(), numbered(0));
        QCOMPARE(q.at(999), numbered(999));
        q.removeHead();
        // After the head goes, the freed slot takes the new entry at index 999 and numbered(1)
        // becomes the head.
        QVERIFY(q.push(oneMore));
        QCOMPARE(q.at(999), oneMore);
        QCOMPARE(q.head(), numbered(1));
        QVERIFY(!q.push(Frame()));  // an empty slot is a free one, never an entry
    }

    void operationsGoFirst()
    {
        LinkRig rig;
        CommandPump *pump = rig.link->pump();
        const Frame s1 = numbered(1), o1 = numbered(2);
        // Queued scan first to show that enqueue order does not decide which runs next.
        pump->Enqueue(QueueKind::Scan, s1);
        pump->Enqueue(QueueKind::Operations, o1);
        pump->TakeNextCommand();
        QCOMPARE(rig.link->pump()->currentCommand(), o1);
        QCOMPARE(rig.session.CurrentQueue, QueueKind::Operations);
        pump->AdvanceQueue(QueueKind::Operations);
        pump->TakeNextCommand();
        QCOMPARE(rig.link->pump()->currentCommand(), s1);
        QCOMPARE(rig.session.CurrentQueue, QueueKind::Scan);
        pump->AdvanceQueue(QueueKind::Scan);
        pump->TakeNextCommand();
        // With both queues advanced past their entries, no command is current.
        QVERIFY(rig.link->pump()->currentCommand().isEmpty());
    }

    void pumpTimerStopsWhenEmptyAndRestarts()
    {
        LinkRig rig;
        rig.bringUp();
        CommandPump *pump = rig.link->pump();
        QTimer *t1 = pump->timer();
        QCOMPARE(t1->objectName(), QStringLiteral("Timer1"));
        QVERIFY(!t1->isActive());
        pump->Enqueue(QueueKind::Scan, numbered(1));
        // The pump timer starts on an enqueue only once the link is up, and runs while either
        // queue holds an entry.
        QVERIFY(t1->isActive());
        pump->Enqueue(QueueKind::Operations, numbered(2));
        pump->AdvanceQueue(QueueKind::Operations);
        QVERIFY(t1->isActive());
        pump->AdvanceQueue(QueueKind::Scan);
        QVERIFY(!t1->isActive());
        pump->Enqueue(QueueKind::Operations, numbered(3));
        QVERIFY(t1->isActive());
        rig.session.ScanRunning = true;
        // Clearing stops the timer, empties the operations queue and resets ScanRunning.
        pump->ClearQueues();
        QVERIFY(!t1->isActive());
        QVERIFY(rig.ops.isEmpty());
        QVERIFY(!rig.session.ScanRunning);
    }

    // A request queued while the link is down waits and is served once it is up.
    void nothingIsSentWhileDown()
    {
        LinkRig rig;
        // The fake is open but bringUp was skipped, so the session is not connected.
        rig.fake->open("COM3");
        rig.link->pump()->Enqueue(QueueKind::Operations, stateRequest("12 34 56 78"));
        QVERIFY(!rig.link->pump()->timer()->isActive());
        // Even a direct tick sends nothing and leaves the entry queued.
        rig.link->pump()->Timer1Timer();
        QVERIFY(rig.fake->writes.isEmpty());
        QCOMPARE(rig.ops.count(), 1);
    }

    // No answer: three transmissions, one failure line, the inverter Fault with zero readings.
    void unansweredCommandFails()
    {
        LinkRig rig;
        rig.addInverter("12345678");
        // A second inverter keeps inverter 1 from being the pass's last.
        rig.addInverter("22000002");
        rig.bringUp();
        InverterEntry &e = rig.model->Inverters[1];
        // Nonzero values that failure handling must reset.
        e.AcPower = 1230000;
        e.BusyMark = 3;
        const QString frame = stateRequest("12 34 56 78");
        rig.link->pump()->Enqueue(QueueKind::Scan, frame);
        // The long timeout allows three transmissions, each waiting ScanWaitTime.
        QTRY_VERIFY_WITH_TIMEOUT(rig.scan.isEmpty(), 10000);
        QCOMPARE(rig.fake->writes.size(), 3);
        for (const QByteArray &w : rig.fake->writes)
            QCOMPARE(w, HexTextToBytes(frame));
        QCOMPARE(rig.log.lines.size(), 1);
        QVERIFY(!rig.log.lines[0].ok);
        QCOMPARE(rig.log.lines[0].text, QStringLiteral("DudoVur@COM3[Get-Inverter:12345678-States].....Failed"));
        QCOMPARE(e.State, 2);
        QCOMPARE(e.AcPower, 0);
        QCOMPARE(e.BusyMark, 0);
        QVERIFY(e.RedrawMark);
        QVERIFY(rig.recorder->calls.isEmpty());  // not the last inverter: no pass ends
        QVERIFY(!rig.link->pump()->timer()->isActive());
        QVERIFY(rig.link->pump()->currentCommand().isEmpty());
    }

    void failureLines_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("line");
        QTest::newRow("on") << WithChecksum("43 C1 00 12 00 00 12 34 56 78 00 00 00 01") << "DudoVur@COM3[Turn On-Inverter:12345678].....Failed";
        QTest::newRow("off") << WithChecksum("43 C1 00 12 00 00 12 34 56 78 00 00 00 02") << "DudoVur@COM3[Turn Off-Inverter:12345678].....Failed";
        QTest::newRow("restart") << WithChecksum("43 C1 00 12 00 00 12 34 56 78 00 00 00 03") << "DudoVur@COM3[Reboot-Inverter:12345678].....Failed";
        QTest::newRow("grade") << WithChecksum("43 C3 00 12 00 00 12 34 56 78 00 00 00 37") << "DudoVur@COM3[Set-Inverter:12345678-Power Grade].....Failed";
        // This frame type fails with no log line.
        QTest::newRow("firmware") << WithChecksum("43 01 00 12 00 00 12 34 56 78 00 00 00 01") << QString();
    }
    void failureLines()
    {
        QFETCH(QString, frame);
        QFETCH(QString, line);
        LinkRig rig;
        rig.settings.ScanWaitTime = 0;  // fail fast: the rule under test is the line
        rig.addInverter("12345678");
        rig.model->Inverters[1].State = 3;  // Null stays Null
        rig.bringUp();
        rig.link->pump()->Enqueue(QueueKind::Operations, frame);
        QTRY_VERIFY_WITH_TIMEOUT(rig.ops.isEmpty(), 10000);
        QCOMPARE(rig.fake->writes.size(), 3);
        QCOMPARE(rig.log.texts(), line.isEmpty() ? QStringList() : QStringList{line});
        // After failure, state 3 is left as it was.
        QCOMPARE(rig.model->Inverters[1].State, 3);
    }

    // The last inverter of a pass failing still records the pass, with its Fault.
    void failedLastInverterEndsThePass()
    {
        LinkRig rig;
        rig.settings.ScanWaitTime = 0;
        rig.addInverter("12345678");
        rig.bringUp();
        rig.model->Inverters[1].State = 0;
        int stateSeenBySave = -1;
        QObject::connect(rig.link->events(), &LinkEvents::scanPassFinished, rig.link.get(),
                         [&] { stateSeenBySave = rig.model->Inverters[1].State; });
        rig.link->pump()->Enqueue(QueueKind::Scan, stateRequest("12 34 56 78"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.recorder->calls, (QStringList{"save", "pass"}), 10000);
        // State 2 is already set when the pass is recorded.
        QCOMPARE(stateSeenBySave, 2);
    }

    // An answer on the second transmission completes the command.
    void answerAfterResend()
    {
        LinkRig rig;
        rig.addInverter("12345678");
        rig.bringUp();
        int n = 0;
        rig.fake->responder = [&](const QByteArray &req) -> QByteArrayList {
            // The first write goes unanswered and the second gets a reply, so exactly two writes
            // prove a single resend.
            if (++n < 2)
                return {};
            return {HexTextToBytes(stateReplyTo(req))};
        };
        rig.link->pump()->Enqueue(QueueKind::Operations, stateRequest("12 34 56 78"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.ops.isEmpty(), 10000);
        QCOMPARE(rig.fake->writes.size(), 2);
        QCOMPARE(rig.model->Inverters[1].State, 0);
        QCOMPARE(rig.log.count("Succeed"), 1);
        QCOMPARE(rig.log.count("Failed"), 0);
    }

    // A wrong reply is not taken; the pump keeps waiting and a later good one is.
    void wrongReplyThenRightOne()
    {
        LinkRig rig;
        rig.addInverter("12345678");
        rig.bringUp();
        rig.fake->responder = [&](const QByteArray &req) -> QByteArrayList {
            QString bad = stateReplyTo(req);
            // Offset 42 in spaced text is byte 14, the checksum following the 14-byte head, so
            // this copy has a wrong checksum.
            bad.replace(42, 2, "00");
            return {HexTextToBytes(bad), HexTextToBytes(stateReplyTo(req))};
        };
        rig.link->pump()->Enqueue(QueueKind::Operations, stateRequest("12 34 56 78"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.ops.isEmpty(), 5000);
        // One write only: the bad piece caused no resend before the good one arrived.
        QCOMPARE(rig.fake->writes.size(), 1);
        QCOMPARE(rig.model->Inverters[1].State, 0);
    }

    // A user operation queued while a scan request is in flight goes before the next scan request.
    void operationServedBeforeWaitingScanRequests()
    {
        LinkRig rig;
        rig.addInverter("12345678");
        rig.addInverter("22000002");
        rig.bringUp();
        bool hold = true;  // the first scan request stays in flight until the operation is queued
        rig.fake->responder = [&](const QByteArray &req) -> QByteArrayList {
            // Holding the reply keeps s1 in flight while the operation is queued.
            if (hold)
                return {};
            if (uchar(req[1]) == 0xC0)
                return {HexTextToBytes(stateReplyTo(req))};
            return {req};  // short replies echo the request
        };
        const QString s1 = stateRequest("12 34 56 78");
        const QString s2 = stateRequest("22 00 00 02");
        const QString op = WithChecksum("43 C1 00 12 00 00 22 00 00 02 00 00 00 02");
        rig.link->pump()->Enqueue(QueueKind::Scan, s1);
        rig.link->pump()->Enqueue(QueueKind::Scan, s2);
        QTRY_COMPARE(rig.fake->writes.size(), 1);
        rig.link->pump()->Enqueue(QueueKind::Operations, op);
        hold = false;
        // Once the held request is answered by hand, the pump moves to the next command.
        rig.fake->deliver(HexTextToBytes(stateReplyTo(rig.fake->writes[0])));
        QTRY_VERIFY_WITH_TIMEOUT(rig.scan.isEmpty() && rig.ops.isEmpty(), 5000);
        const QByteArrayList expected{HexTextToBytes(s1), HexTextToBytes(op), HexTextToBytes(s2)};
        // The operation comes between the two scan requests.
        QCOMPARE(rig.fake->writes, expected);
    }
};

QTEST_MAIN(TestCommandPump)
#include "tst_command_pump.moc"
