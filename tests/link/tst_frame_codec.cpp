// Frame codec and the receive path's reassembly of replies from pieces.

#include "link/frame_codec.h"
#include "link/frame_link.h"
#include "support/link_fakes.h"

#include <QSignalSpy>
#include <QtTest>

class TestFrameCodec : public QObject {
    Q_OBJECT

    static QByteArray bytes(const char *hex) { return QByteArray::fromHex(hex); }

private slots:
    void hexTextToBytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("identify") << IdentifyFrame << QByteArray::fromHex("43FC" + QByteArray(24, '0') + "3F");
        QTest::newRow("lower case") << QStringLiteral("43c0") << bytes("43C0");
        QTest::newRow("no blanks") << QStringLiteral("43C0") << bytes("43C0");
        QTest::newRow("lone digits") << QStringLiteral("4 3") << bytes("0403");
        QTest::newRow("garbage between") << QStringLiteral("x43;;C0-") << bytes("43C0");
        QTest::newRow("no hex") << QStringLiteral("xyz ") << QByteArray();
        QTest::newRow("empty") << QString() << QByteArray();
    }
    void hexTextToBytes()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(HexTextToBytes(text), expected);
    }

    void bytesToHexTextRoundTrip()
    {
        const QByteArray b = HexTextToBytes(IdentifyFrame);
        QCOMPARE(b.size(), 15);
        QCOMPARE(uchar(b.back()), uchar(0x3F));
        QCOMPARE(BytesToHexText(b), IdentifyFrame);
        QCOMPARE(BytesToHexText(bytes("0aff")), QStringLiteral("0A FF"));
        QCOMPARE(BytesToHexText(QByteArray()), QString());
    }

    void buildRequestFrame()
    {
        QCOMPARE(BuildRequestFrame("C0", "0012", "0101", "12345678", " 00 00 00 00"),
                 WithChecksum("43 C0 00 12 01 01 12 34 56 78 00 00 00 00"));
        QCOMPARE(BuildRequestFrame("C0", "0012", " ", "12345678", " 00 00 00 00"),
                 WithChecksum("43 C0 00 12 00 00 12 34 56 78 00 00 00 00"));
    }

    // Replies arriving in pieces: the frame appears exactly when its last piece arrives.
    void reassembly_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QList<int>>("pieces");
        const QString state = StateReply("0012", "0101", "12345678", "41200000", "5D C0", "01 F4", "59 D8", "00 96", 31);
        const QString shortReply = WithChecksum("43 C1 00 12 01 01 12 34 56 78 00 00 00 02");
        QTest::newRow("state 8+8+8+3") << state << QList<int>{8, 8, 8, 3};
        QTest::newRow("state whole") << state << QList<int>{27};
        QTest::newRow("short whole") << shortReply << QList<int>{15};
        QTest::newRow("short 10+5") << shortReply << QList<int>{10, 5};
        QTest::newRow("short 1+13+1") << shortReply << QList<int>{1, 13, 1};
    }
    void reassembly()
    {
        QFETCH(QString, reply);
        QFETCH(QList<int>, pieces);
        LinkRig rig;
        rig.session.ShowCommunicationLogs = true;
        rig.session.ModemPort = "COM3";
        FrameLink *fl = rig.link->frames();
        const QByteArray all = HexTextToBytes(reply);
        int at = 0;
        for (int i = 0; i < pieces.size(); ++i) {
            QVERIFY(rig.session.RxFrame.isEmpty());
            fl->ReceiveBytes(all.mid(at, pieces[i]));
            at += pieces[i];
            QCOMPARE(rig.session.AwaitingReply, i + 1 < pieces.size());
        }
        QCOMPARE(rig.session.RxFrame, reply);
        QCOMPARE(rig.session.RxFrame.size(), all.size() * 3 - 1);
        QVERIFY(rig.session.RxBuffer.isEmpty());
        QCOMPARE(rig.log.texts(), QStringList{"[Rx@COM3][" + reply + "]"});
    }

    void sixteenStrayBytesDiscarded()
    {
        LinkRig rig;
        rig.session.ShowCommunicationLogs = true;
        rig.session.ModemPort = "COM3";
        const QByteArray stray = bytes("43C100120101123456780000000200AA").left(16);
        rig.link->frames()->ReceiveBytes(stray);
        QVERIFY(rig.session.RxFrame.isEmpty());
        QVERIFY(rig.session.RxBuffer.isEmpty());
        QVERIFY(rig.session.AwaitingReply);
        QCOMPARE(rig.log.count("[Rx@COM3][43 C1 00 12"), 1);

        // The next reply is taken whole, as if nothing had happened.
        const QString reply = WithChecksum("43 C1 00 12 01 01 12 34 56 78 00 00 00 01");
        rig.link->frames()->ReceiveBytes(HexTextToBytes(reply));
        QCOMPARE(rig.session.RxFrame, reply);
    }

    // A reply that arrives right after a stray fragment is still recognised.
    void replyAfterStrayFragment()
    {
        LinkRig rig;
        const QString reply = StateReply("0012", "", "12345678", "41200000", "5D C0", "01 F4", "59 D8", "00 96", 31);
        rig.link->frames()->ReceiveBytes(bytes("AA55"));
        QVERIFY(rig.session.RxFrame.isEmpty());
        rig.link->frames()->ReceiveBytes(HexTextToBytes(reply));
        QCOMPARE(rig.session.RxFrame, reply);
    }

    void logsOnlyWhenAsked()
    {
        LinkRig rig;
        rig.bringUp();
        const QString frame = WithChecksum("43 C0 00 12 00 00 12 34 56 78 00 00 00 00");
        QVERIFY(rig.link->frames()->SendFrame(frame));
        rig.link->frames()->ReceiveBytes(HexTextToBytes(WithChecksum("43 C1 00 12 00 00 12 34 56 78 00 00 00 01")));
        QVERIFY(rig.log.lines.isEmpty());

        rig.session.ShowCommunicationLogs = true;
        rig.session.RxBuffer = "43C0";
        QVERIFY(rig.link->frames()->SendFrame(frame));
        QVERIFY(rig.session.RxBuffer.isEmpty());  // a send starts a fresh reply
        QCOMPARE(rig.log.texts(), QStringList{"[Tx@COM3][" + frame + "]  "});
        QCOMPARE(rig.fake->writes.size(), 2);
        QCOMPARE(rig.fake->writes.last(), HexTextToBytes(frame));
    }

    void closedPortWritesNothing()
    {
        LinkRig rig;
        rig.session.ShowCommunicationLogs = true;
        QVERIFY(rig.link->frames()->SendFrame(IdentifyFrame));
        QVERIFY(rig.fake->writes.isEmpty());
        QVERIFY(rig.log.lines.isEmpty());
    }

    // Bytes that come through the transport's data event reach the receive path.
    void dataEventFeedsReceivePath()
    {
        LinkRig rig;
        rig.bringUp();
        const QString reply = WithChecksum("43 C1 00 12 00 00 12 34 56 78 00 00 00 01");
        const QByteArray b = HexTextToBytes(reply);
        rig.fake->deliver(b.left(10));
        rig.fake->deliver(b.mid(10));
        QTRY_COMPARE(rig.session.RxFrame, reply);
    }
};

QTEST_MAIN(TestFrameCodec)
#include "tst_frame_codec.moc"
