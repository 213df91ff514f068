// Frame codec and the receive path's reassembly of replies from pieces.

#include "i18n/lang_table.h"
#include "link/frame_codec.h"
#include "link/frame_link.h"
#include "support/link_fakes.h"

#include <QSignalSpy>
#include <QtTest>

// Exercises the frame codec and the receive path with Qt Test data-driven slots. HexTextToBytes
// turns hex text into bytes loosely, while Frame::fromHex reads it strictly; built requests, field
// accessors and checksums are checked on sample frames. The receive tests build a LinkRig, push
// bytes into FrameLink::ReceiveBytes whole or in pieces, and read the outcome from the rig's
// session (RxFrame, RxBuffer, Reply) and its communication log. initTestCase must run first
// because the expected log lines come from the language table. Send tests inspect the fake
// transport's writes, and none are recorded unless the rig was brought up.
class TestFrameCodec : public QObject {
    Q_OBJECT

    static QByteArray bytes(const char *hex) { return QByteArray::fromHex(hex); }

private slots:
    void initTestCase()
    {
        InitLangTable();  // the communication log's lines are table texts
        CurrentLanguage = 1;
    }
    void hexTextToBytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        // The identify frame is 43 FC, then twelve zero bytes (24 zero digits), then 3F: 15 bytes
        // in all, which bytesToHexTextRoundTrip checks as its size.
        QTest::newRow("identify") << IdentifyFrame << QByteArray::fromHex("43FC" + QByteArray(24, '0') + "3F");
        QTest::newRow("lower case") << QStringLiteral("43c0") << bytes("43C0");
        QTest::newRow("no blanks") << QStringLiteral("43C0") << bytes("43C0");
        // The loose reader turns a hex digit that stands alone between other characters into a
        // byte of its own, so "4 3" yields 04 03 rather than 43.
        QTest::newRow("lone digits") << QStringLiteral("4 3") << bytes("0403");
        // Non-hex characters only separate digits and are otherwise skipped, so the pairs on
        // either side still form 43 and C0.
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
        // BytesToHexText writes uppercase pairs joined by single blanks, with no trailing blank,
        // so converting back reproduces IdentifyFrame exactly.
        QCOMPARE(BytesToHexText(b), IdentifyFrame);
        QCOMPARE(BytesToHexText(bytes("0aff")), QStringLiteral("0A FF"));
        QCOMPARE(BytesToHexText(QByteArray()), QString());
    }

    void buildRequestFrame()
    {
        // As the expected text shows, a request holds the start byte 43, the code, two modem
        // bytes, two area bytes, four inverter bytes and four parameter bytes, followed by the
        // checksum that WithChecksum appends.
        QCOMPARE(Frame::request(Frame::State, "0012", "0101", "12345678", 0).toHex(),
                 WithChecksum("43 C0 00 12 01 01 12 34 56 78 00 00 00 00"));
        // An area given as a single blank is encoded as 00 00, the same as having no area.
        QCOMPARE(Frame::request(Frame::State, "0012", " ", "12345678", 0).toHex(),
                 WithChecksum("43 C0 00 12 00 00 12 34 56 78 00 00 00 00"));
        QCOMPARE(Frame::identify().toHex(), IdentifyFrame);
    }

    // Frame literals are read strictly: a typo is refused, never taken for another frame.
    void fromHexIsStrict_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");  // empty: refused
        QTest::newRow("identify") << IdentifyFrame << HexTextToBytes(IdentifyFrame);
        QTest::newRow("lower case") << QStringLiteral("43 c0") << bytes("43C0");
        QTest::newRow("one byte") << QStringLiteral("3F") << bytes("3F");
        QTest::newRow("lone digits") << QStringLiteral("4 3") << QByteArray();
        QTest::newRow("three digits") << QStringLiteral("43 C0 1") << QByteArray();
        QTest::newRow("no blanks") << QStringLiteral("43C0") << QByteArray();
        QTest::newRow("two blanks") << QStringLiteral("43  C0") << QByteArray();
        QTest::newRow("leading blank") << QStringLiteral(" 43 C0") << QByteArray();
        QTest::newRow("trailing blank") << QStringLiteral("43 C0 ") << QByteArray();
        QTest::newRow("not hex") << QStringLiteral("43 G0") << QByteArray();
        QTest::newRow("other separator") << QStringLiteral("43-C0") << QByteArray();
        QTest::newRow("empty") << QString() << QByteArray();
    }
    void fromHexIsStrict()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        // ok is seeded with the opposite of the expected outcome, so the comparison below fails if
        // fromHex never writes it.
        bool ok = expected.isEmpty();  // must be overwritten
        const Frame f = Frame::fromHex(text, &ok);
        QCOMPARE(ok, !expected.isEmpty());
        QCOMPARE(f.bytes(), expected);
        // Accepted text must come back from toHex in uppercase, which is why lower case is
        // accepted but any other spacing is refused.
        if (ok)
            QCOMPARE(f.toHex(), text.toUpper());
    }

    // The field table read through the one accessor, on the sample of the layout diagrams.
    void stateReplyFields()
    {
        using F = Frame::Field;
        bool ok = false;
        const Frame f = Frame::fromHex(
            StateReply("0012", "0101", "12345678", "41200000", "5D C0", "01 F4", "59 D8", "00 96", 31), &ok);
        QVERIFY(ok);
        QCOMPARE(f.size(), Frame::StateReplySize);
        QVERIFY(f.checksumOk());
        QCOMPARE(f.number(F::Start), 0x43u);
        QCOMPARE(f.code(), quint8(Frame::State));
        QCOMPARE(f.modemId(), QStringLiteral("0012"));
        QCOMPARE(f.areaId(), QStringLiteral("0101"));
        QCOMPARE(f.inverterId(), QStringLiteral("12345678"));
        QCOMPARE(f.param(), 0x41200000u);
        // Readings are stored as hundredths: 5D C0 = 24000 gives 240.0, 01 F4 = 500 gives 5.0, 59
        // D8 = 23000 gives 230.0 and 00 96 = 150 gives 1.5.
        QCOMPARE(f.reading(F::DcVoltage), 240.0);
        QCOMPARE(f.reading(F::DcCurrent), 5.0);
        QCOMPARE(f.reading(F::AcVoltage), 230.0);
        QCOMPARE(f.reading(F::AcCurrent), 1.5);
        QCOMPARE(f.number(F::Temperature), 31u);
        // The checksum byte is the low byte of the sum of the first 14 bytes, so in a 27-byte
        // state reply the bytes after it are not covered.
        QCOMPARE(f.number(F::Checksum), quint32(Frame::byteSum(f.bytes(), 14)));

        // A frame too short for a field reads it as nothing, not as bytes beyond its end.
        const Frame head = Frame::fromHex(u"43 C0 00 12 01 01 12 34");
        // The 8-byte head holds only 12 34 of the inverter id field: read as a number the field
        // gives 0, but read as digits it gives the "1234" that is present.
        QCOMPARE(head.number(F::InverterId), 0u);
        QCOMPARE(head.digits(F::InverterId), QStringLiteral("1234"));
        QCOMPARE(head.reading(F::DcVoltage), 0.0);
        QCOMPARE(head.digits(F::Temperature), QString());
    }

    void checksum_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        // Worked sum: 43+C1+00+12+01+01+12+34+56+78+00+00+00+02 = 0x22E, whose low byte 2E matches
        // the switch-off sample below.
        const QString request = WithChecksum("43 C1 00 12 01 01 12 34 56 78 00 00 00 02");
        const QString state = StateReply("0012", "", "12345678", "41200000", "5D C0", "01 F4", "59 D8", "00 96", 31);
        QString badByte = request;
        // Text offsets run three characters per byte, so offset 12 is byte 4.
        badByte.replace(12, 2, "02");  // area 01 01 -> 02 01
        QString badTail = state;
        badTail.replace(45, 2, "FF");  // byte 15 is outside the sum
        QString badSum = state;
        // Offset 42 is byte 14, the checksum itself, overwritten with 00.
        badSum.replace(42, 2, "00");
        QTest::newRow("request") << request << true;
        QTest::newRow("switch-off sample") << QStringLiteral("43 C1 00 12 01 01 12 34 56 78 00 00 00 02 2E") << true;
        QTest::newRow("byte changed") << badByte << false;
        QTest::newRow("state reply") << state << true;
        QTest::newRow("state reply tail changed") << badTail << true;
        QTest::newRow("state reply sum changed") << badSum << false;
        // Empty text gives an empty frame, which never passes the check.
        QTest::newRow("empty") << QString() << false;
    }
    void checksum()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QCOMPARE(Frame::fromHex(text).checksumOk(), ok);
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
            // Before each piece is fed, no frame may exist yet, so a frame that appeared early
            // would fail here.
            QVERIFY(rig.session.RxFrame.isEmpty());
            fl->ReceiveBytes(all.mid(at, pieces[i]));
            at += pieces[i];
            // awaitingReply stays true until the piece that completes the frame arrives.
            QCOMPARE(rig.session.Reply.awaitingReply(), i + 1 < pieces.size());
        }
        QCOMPARE(rig.session.RxFrame.toHex(), reply);
        // n bytes render as 3n-1 characters, e.g. 27 bytes give 80, so no extra byte or trailing
        // blank slipped in.
        QCOMPARE(rig.session.RxFrame.toHex().size(), all.size() * 3 - 1);
        QVERIFY(rig.session.RxBuffer.isEmpty());
        // The reply is logged once, as one line, when it is complete, not once per piece.
        QCOMPARE(rig.log.texts(), QStringList{"[Rx@COM3][" + reply + "]"});
    }

    void sixteenStrayBytesDiscarded()
    {
        LinkRig rig;
        rig.session.ShowCommunicationLogs = true;
        rig.session.ModemPort = "COM3";
        // These 16 bytes are a short reply's first 14 bytes, a 00 where its checksum belongs, and
        // AA, so no valid frame can be cut from them.
        const QByteArray stray = bytes("43C100120101123456780000000200AA").left(16);
        rig.link->frames()->ReceiveBytes(stray);
        QVERIFY(rig.session.RxFrame.isEmpty());
        // The buffer is emptied rather than kept, while the reply is still awaited and the
        // received bytes are logged once.
        QVERIFY(rig.session.RxBuffer.isEmpty());
        QVERIFY(rig.session.Reply.awaitingReply());
        QCOMPARE(rig.log.count("[Rx@COM3][43 C1 00 12"), 1);

        // The next reply is taken whole, as if nothing had happened.
        const QString reply = WithChecksum("43 C1 00 12 01 01 12 34 56 78 00 00 00 01");
        rig.link->frames()->ReceiveBytes(HexTextToBytes(reply));
        QCOMPARE(rig.session.RxFrame.toHex(), reply);
    }

    // A reply that arrives right after a stray fragment is still recognised.
    void replyAfterStrayFragment()
    {
        LinkRig rig;
        const QString reply = StateReply("0012", "", "12345678", "41200000", "5D C0", "01 F4", "59 D8", "00 96", 31);
        // The stray AA55 arrives first; the frame must then equal the reply alone, so bytes before
        // it are not carried into the frame.
        rig.link->frames()->ReceiveBytes(bytes("AA55"));
        QVERIFY(rig.session.RxFrame.isEmpty());
        rig.link->frames()->ReceiveBytes(HexTextToBytes(reply));
        QCOMPARE(rig.session.RxFrame.toHex(), reply);
    }

    void logsOnlyWhenAsked()
    {
        LinkRig rig;
        rig.bringUp();
        const QString frame = WithChecksum("43 C0 00 12 00 00 12 34 56 78 00 00 00 00");
        QVERIFY(rig.link->frames()->SendFrame(frame));
        rig.link->frames()->ReceiveBytes(HexTextToBytes(WithChecksum("43 C1 00 12 00 00 12 34 56 78 00 00 00 01")));
        // With logging off, neither the send nor the receive leaves a log line.
        QVERIFY(rig.log.lines.isEmpty());

        rig.session.ShowCommunicationLogs = true;
        // A half frame is preloaded so that the send's clearing of the buffer can be observed.
        rig.session.RxBuffer = bytes("43C0");
        QVERIFY(rig.link->frames()->SendFrame(frame));
        QVERIFY(rig.session.RxBuffer.isEmpty());  // a send starts a fresh reply
        // A Tx line ends with two blanks, unlike an Rx line.
        QCOMPARE(rig.log.texts(), QStringList{"[Tx@COM3][" + frame + "]  "});
        // Both sends reached the fake transport, whether logging was on or off.
        QCOMPARE(rig.fake->writes.size(), 2);
        QCOMPARE(rig.fake->writes.last(), HexTextToBytes(frame));
    }

    void closedPortWritesNothing()
    {
        LinkRig rig;
        rig.session.ShowCommunicationLogs = true;
        // Without bringUp, SendFrame still reports true, but nothing reaches the transport or the
        // log.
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
        // QTRY_COMPARE processes events while it waits, so the check holds whether deliver passes
        // the bytes on at once or through the event loop.
        QTRY_COMPARE(rig.session.RxFrame.toHex(), reply);
    }
};

QTEST_MAIN(TestFrameCodec)
#include "tst_frame_codec.moc"
