// Discovery on real pseudo-terminals: which ports are tried in which order,
// how many identify frames each gets, and what a failed discovery leaves.

#include "i18n/lang_table.h"
#include "link/frame_codec.h"
#include "link/serial_ports.h"
#include "link/serial_transport.h"
#include "support/link_fakes.h"
#include "support/link_peers.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

Q_DECLARE_METATYPE(Discovery::ConnectStart)

class TestLinkDiscovery : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // A symlink named name in the temp folder pointing at the peer's terminal.
    QString portFor(PtyPeer &peer, const QString &name)
    {
        const QString path = m_dir.path() + "/" + name;
        QFile::remove(path);
        if (!QFile::link(peer.slavePath(), path))
            return QString();
        return path;
    }

private slots:
    void initTestCase()
    {
        InitLangTable();
        CurrentLanguage = 1;
        QVERIFY(m_dir.isValid());
    }

    void portListIsSortedIgnoringCase()
    {
        qputenv("PVMON_SERIAL_PORTS", "COM3:com2:COM10::COM1:COM3");
        QStringList list{"stale"};
        EnumerateSerialPorts(list);
        qunsetenv("PVMON_SERIAL_PORTS");
        QStringList ours;
        for (const QString &p : list)
            if (p.startsWith("COM", Qt::CaseInsensitive))
                ours << p;
        QCOMPARE(ours, (QStringList{"COM1", "COM10", "com2", "COM3"}));
        QVERIFY(!list.contains("stale"));
        QStringList sorted = list;
        sorted.sort(Qt::CaseInsensitive);
        QCOMPARE(list, sorted);
    }

    // COM1, COM10 and COM3 are tried as COM3, COM10, COM1; a silent port costs three frames.
    void portsTriedFromLastToFirst()
    {
        PtyPeer com1, com10, com3;
        QVERIFY(com1.ok() && com10.ok() && com3.ok());
        com1.answer = [](int, const QByteArray &) { return IdentifyReply("0012"); };
        const QString p1 = portFor(com1, "COM1"), p10 = portFor(com10, "COM10"), p3 = portFor(com3, "COM3");
        qputenv("PVMON_SERIAL_PORTS", (p1 + ":" + p3 + ":" + p10).toLocal8Bit());
        LinkRig rig(new SerialTransport);
        rig.settings.AutoScan = false;
        QSignalSpy connecting(rig.link->events(), &LinkEvents::connectingChanged);
        QCOMPARE(rig.link->discovery()->StartConnect(), Discovery::ConnectStart::Started);
        qunsetenv("PVMON_SERIAL_PORTS");
        QVERIFY(rig.session.Discovering);
        QCOMPARE(connecting.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(rig.session.Connected, 20000);

        QCOMPARE(com3.frames.size(), 3);
        QCOMPARE(com10.frames.size(), 3);
        QCOMPARE(com1.frames.size(), 1);
        for (const PtyPeer *p : {&com3, &com10, &com1})
            for (const QByteArray &f : p->frames)
                QCOMPARE(f, HexTextToBytes(IdentifyFrame));
        QVERIFY(com3.frameTimes.last() <= com10.frameTimes.first());
        QVERIFY(com10.frameTimes.last() <= com1.frameTimes.first());

        QCOMPARE(rig.session.ModemPort, p1);
        QCOMPARE(rig.session.ModemID, QStringLiteral("0012"));
        QCOMPARE(rig.settings.ModemPort, p1);  // the settings record follows
        QCOMPARE(rig.settings.ModemID, QStringLiteral("0012"));
        QVERIFY(!rig.session.Discovering);
        QVERIFY(!rig.link->discovery()->timer3()->isActive());
        QCOMPARE(rig.log.texts(), (QStringList{"Try to connecting DudoVur, Please wait a moment！",
                                               "DudoVur found @ " + p1 + ", ID:0012, Connected!"}));
        QCOMPARE(connecting.last().at(0).toBool(), false);
        // Scanning stays off without AUTOPATROL, and the first pass is due at once when started.
        QVERIFY(!rig.session.ScanRunning);
        QVERIFY(rig.link->scanCycle()->scanCountdown() >= rig.settings.ScanInterval * 240);
    }

    void identifyAnsweredOnTheThirdFrame()
    {
        PtyPeer peer;
        peer.answer = [](int n, const QByteArray &) { return n == 3 ? IdentifyReply("ABCD") : QByteArray(); };
        const QString port = portFor(peer, "LATE");
        LinkRig rig(new SerialTransport);
        rig.settings.AutoScan = true;
        rig.link->discovery()->setPortEnumerator([&](QStringList &l) { l = QStringList{port}; });
        rig.link->discovery()->StartConnect();
        QTRY_VERIFY_WITH_TIMEOUT(rig.session.Connected, 10000);
        QCOMPARE(peer.frames.size(), 3);
        QCOMPARE(rig.session.ModemID, QStringLiteral("ABCD"));
        QVERIFY(rig.session.ScanRunning);
        QVERIFY(rig.link->scanCycle()->timer4()->isActive());
    }

    // Wrong identify replies fail the port after the second frame; with no port
    // left the window is told (once the link is down, before the log line), the link
    // stays down and ModemID is emptied.
    void noPortAnswersProperly()
    {
        PtyPeer wrongCode, badSum;
        wrongCode.answer = [](int, const QByteArray &) {
            QByteArray r = IdentifyReply("0012");
            r[1] = char(0xC1);
            r[14] = char(r[14] - 0xFC + 0xC1);
            return r;
        };
        badSum.answer = [](int, const QByteArray &) {
            QByteArray r = IdentifyReply("0012");
            r[14] = char(r[14] + 1);
            return r;
        };
        const QStringList ports{portFor(wrongCode, "A"), portFor(badSum, "B"), m_dir.path() + "/missing"};
        LinkRig rig(new SerialTransport);
        rig.addInverter("12345678");
        rig.model->Inverters[1].AcPower = 1000000;
        rig.session.ModemID = "9999";
        rig.link->discovery()->setPortEnumerator([&](QStringList &l) { l = ports; });
        rig.link->pump()->Enqueue(QueueKind::Operations, "43 C0 00 00 00 00 12 34 56 78 00 00 00 00 00");
        struct Seen {
            bool open, connected, queued;
            QString modemId;
            qsizetype logLines;
        };
        QList<Seen> told;
        QObject::connect(rig.link->events(), &LinkEvents::noDudoVurFound, rig.link.get(), [&] {
            told << Seen{rig.link->frames()->isOpen(), rig.session.Connected, !rig.ops.isEmpty(), rig.session.ModemID,
                         rig.log.lines.size()};
        });
        rig.link->discovery()->StartConnect();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.session.Discovering, 10000);

        QCOMPARE(wrongCode.frames.size(), 2);
        QCOMPARE(badSum.frames.size(), 2);
        QVERIFY(!rig.session.Connected);
        QVERIFY(rig.session.ModemID.isEmpty());
        QVERIFY(rig.settings.ModemID.isEmpty());
        QCOMPARE(rig.session.ModemPort, ports[0]);  // the last port tried
        QVERIFY(rig.ops.isEmpty());
        QCOMPARE(rig.model->Inverters[1].AcPower, 0);
        QCOMPARE(told.size(), 1);
        QVERIFY(!told[0].open && !told[0].connected && !told[0].queued && told[0].modemId.isEmpty());
        QCOMPARE(told[0].logLines, 1);  // "trying": the failure line follows the telling
        QCOMPARE(rig.log.lines.size(), 2);
        QCOMPARE(rig.log.lines.last().text, LangText(160));
        QVERIFY(!rig.log.lines.last().ok);
        QVERIFY(!rig.link->frames()->isOpen());
    }

    // Ports this user may not open are named, with the dialout fix when one of them refused for
    // want of that group, in the log before the box and in the box below the hints; a port that
    // only stays silent is not named. The next discovery starts afresh.
    void deniedPortsNameTheFix()
    {
        const struct group *dialout = ::getgrnam("dialout");
        if (!dialout || ::geteuid() != 0)
            QSKIP("needs root and the group dialout to make a device of that group");
        // Two devices: one of the group dialout (the fix is to join it), one of root's alone.
        QTemporaryDir dir;
        const QString usb = dir.filePath("ttyUSB0"), console = dir.filePath("ttyS0"), silent = dir.filePath("ttyS1");
        for (const auto &[path, gid, mode] : {std::tuple{usb, dialout->gr_gid, 0660}, std::tuple{console, gid_t(0), 0620}}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            QVERIFY(::chown(QFile::encodeName(path).constData(), 0, gid) == 0);
            QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
        }
        LinkRig rig;
        rig.fake->denied = QStringList{console, usb};
        rig.link->discovery()->setPortEnumerator([=](QStringList &l) { l = QStringList{console, silent, usb}; });
        rig.link->discovery()->StartConnect();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.session.Discovering, 10000);

        QCOMPARE(rig.fake->opened, (QStringList{usb, silent, console}));
        QCOMPARE(rig.link->discovery()->permissionDeniedPorts(), (QStringList{usb, console}));
        const QString intro = "This user may not open the serial port(s):";
        const QString devices = usb + ", " + console;
        const QString fix = "Add yourself to the group dialout, then log out and log in again:";
        const QString command = "sudo usermod -aG dialout \"$USER\"";
        // The window's box adds the same lines to the six hints (NoDudoVurText).
        const int n = rig.log.lines.size();
        QVERIFY(n >= 2);
        QCOMPARE(rig.log.lines[n - 2].text, intro + " " + devices + " " + fix + " " + command);
        QVERIFY(!rig.log.lines[n - 2].ok);
        QCOMPARE(rig.log.lines[n - 1].text, LangText(160));

        // A console of root's alone is named without the advice.
        rig.fake->denied = QStringList{console};
        rig.link->discovery()->setPortEnumerator([=](QStringList &l) { l = QStringList{console}; });
        rig.link->discovery()->StartConnect();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.session.Discovering, 10000);
        QCOMPARE(rig.log.lines[rig.log.lines.size() - 2].text, intro + " " + console);
        QCOMPARE(rig.log.count("dialout"), 1);  // the first discovery's line only

        rig.fake->denied.clear();
        rig.link->discovery()->setPortEnumerator([](QStringList &l) { l = QStringList{"/dev/ttyS1"}; });
        rig.link->discovery()->StartConnect();
        QVERIFY(rig.link->discovery()->permissionDeniedPorts().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!rig.session.Discovering, 10000);
        QCOMPARE(rig.log.count("dialout"), 1);
    }

    void noPortsAtAll()
    {
        LinkRig rig;
        rig.link->discovery()->setPortEnumerator([](QStringList &l) { l.clear(); });
        QSignalSpy overlay(rig.link->events(), &LinkEvents::connectingChanged);
        QCOMPARE(rig.link->discovery()->StartConnect(), Discovery::ConnectStart::NoSerialPort);
        QVERIFY(!rig.session.Discovering);
        QVERIFY(!rig.link->discovery()->timer3()->isActive());
        QVERIFY(overlay.isEmpty());
        QVERIFY(rig.log.lines.isEmpty());
    }

    // What StartConnect does in each state of the link; nothing at all when it refuses.
    void startConnectResults_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<Discovery::ConnectStart>("result");
        QTest::addColumn<bool>("overlayShown");
        QTest::addColumn<QStringList>("log");
        const QString trying = "Try to connecting DudoVur, Please wait a moment！";
        QTest::newRow("down") << "down" << Discovery::ConnectStart::Started << true << QStringList{trying};
        QTest::newRow("no port") << "no port" << Discovery::ConnectStart::NoSerialPort << false << QStringList{};
        QTest::newRow("up") << "up" << Discovery::ConnectStart::AlreadyConnected << false << QStringList{};
        QTest::newRow("discovering") << "discovering" << Discovery::ConnectStart::AlreadyRunning << false
                                     << QStringList{};
        QTest::newRow("reconnecting quietly") << "reconnecting" << Discovery::ConnectStart::JoinedReconnect << true
                                              << QStringList{trying};
    }
    void startConnectResults()
    {
        QFETCH(QString, state);
        LinkRig rig;
        rig.link->discovery()->setPortDelayMs(60000);  // every attempt stays in its pause
        rig.link->discovery()->setReconnectIntervalMs(10);
        rig.link->discovery()->setPortEnumerator(
            [&](QStringList &l) { l = state == "no port" ? QStringList{} : QStringList{"COM3"}; });
        if (state == "up") {
            rig.bringUp();
        } else if (state == "discovering") {
            QCOMPARE(rig.link->discovery()->StartConnect(), Discovery::ConnectStart::Started);
        } else if (state == "reconnecting") {
            rig.bringUp();
            rig.fake->vanish();
            QTRY_VERIFY(rig.session.Discovering);
        }
        rig.log.lines.clear();
        QSignalSpy overlay(rig.link->events(), &LinkEvents::connectingChanged);
        QTEST(rig.link->discovery()->StartConnect(), "result");
        QFETCH(bool, overlayShown);
        QCOMPARE(overlay.size(), overlayShown ? 1 : 0);
        if (overlayShown)
            QCOMPARE(overlay.first().at(0).toBool(), true);
        QTEST(rig.log.texts(), "log");
        QCOMPARE(rig.session.Connected, state == "up");
        QCOMPARE(rig.session.Discovering, state != "up" && state != "no port");
        QVERIFY(rig.fake->writes.isEmpty());  // nothing goes out before the pause is over
    }

    // Disconnect: history written once, every inverter Off, the port closed.
    void disconnectWhileConnected()
    {
        LinkRig rig;
        rig.addInverter("12345678");
        rig.addInverter("22000002");
        rig.bringUp();
        rig.model->Inverters[1].AcPower = 50000;
        rig.model->Inverters[2].BusyMark = 4;
        rig.link->discovery()->Disconnect();
        QVERIFY(!rig.session.Connected);
        QCOMPARE(rig.recorder->calls, (QStringList{"pass"}));
        for (int i = 1; i <= 2; ++i) {
            QCOMPARE(rig.model->Inverters[i].State, 1);
            QCOMPARE(rig.model->Inverters[i].AcPower, 0);
            QCOMPARE(rig.model->Inverters[i].BusyMark, 0);
        }
        QVERIFY(!rig.fake->isOpen());
        QCOMPARE(rig.log.texts(), QStringList{"DudoVur disconnected."});
    }

    // A device lost under a running link: one error line, then down as Disconnect
    // leaves it; a lost port under trial is just skipped.
    void deviceLostWhileUp()
    {
        LinkRig rig;
        rig.addInverter("12345678");
        rig.bringUp();
        rig.session.ScanRunning = true;
        rig.link->scanCycle()->timer4()->start();
        rig.link->pump()->Enqueue(QueueKind::Scan, WithChecksum("43 C0 00 12 00 00 12 34 56 78 00 00 00 00"));
        rig.fake->vanish();
        rig.fake->vanish();
        QVERIFY(!rig.session.Connected);
        QCOMPARE(rig.log.lines.size(), 3);
        QVERIFY(!rig.log.lines[0].ok);
        QCOMPARE(rig.log.lines[0].text, QStringLiteral("DudoVur@COM3[Port lost: the device was removed or stopped "
                                                       "answering (device gone)].....Failed"));
        QCOMPARE(rig.log.lines[1].text, QStringLiteral("DudoVur disconnected."));
        QCOMPARE(rig.recorder->calls, (QStringList{"pass"}));
        QCOMPARE(rig.model->Inverters[1].State, 1);
        QVERIFY(rig.scan.isEmpty());
        QVERIFY(!rig.link->pump()->timer()->isActive());
        QVERIFY(!rig.link->scanCycle()->timer4()->isActive());
        // Nobody clicked: it tries again by itself, saying so once.
        QCOMPARE(rig.log.lines[2].text, QStringLiteral("DudoVur@COM3[Reconnecting by itself every 60 s]"));
        QVERIFY(rig.log.lines[2].ok);
        QVERIFY(rig.link->discovery()->reconnecting());
    }

    // A port that keeps sending after its failed identify is closed before the window is told
    // (its box waits on the user), and so is every other port tried.
    void noisyPortIsClosedBeforeTheBox()
    {
        LinkRig rig;
        rig.link->discovery()->setPortEnumerator([](QStringList &l) { l = QStringList{"COM1", "COM2"}; });
        QTimer noise;
        QObject::connect(&noise, &QTimer::timeout, rig.fake, [&] { rig.fake->deliver(QByteArray(7, char(0xA5))); });
        noise.start(5);
        QList<bool> openWhileTold;
        QObject::connect(rig.link->events(), &LinkEvents::noDudoVurFound, rig.link.get(),
                         [&] { openWhileTold << rig.fake->isOpen(); });
        rig.link->discovery()->StartConnect();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.session.Discovering, 15000);
        QCOMPARE(rig.fake->opened, (QStringList{"COM2", "COM1"}));
        QCOMPARE(openWhileTold, QList<bool>{false});
        QCOMPARE(rig.log.lines.last().text, LangText(160));
        QVERIFY(!rig.link->discovery()->reconnecting());  // a failed connect is not a lost port
    }

    // After a lost port it reconnects by itself, quietly: no overlay, no boxes, one line when
    // it starts and one when the DudoVur is back; scanning resumes as auto-scan says.
    void reconnectsByItselfAfterALostPort_data()
    {
        QTest::addColumn<bool>("autoScan");
        QTest::newRow("auto-scan on") << true;
        QTest::newRow("auto-scan off") << false;
    }
    void reconnectsByItselfAfterALostPort()
    {
        QFETCH(bool, autoScan);
        LinkRig rig;
        rig.addInverter("12345678");
        rig.settings.AutoScan = autoScan;
        rig.fake->responder = [](const QByteArray &frame) {
            return frame == HexTextToBytes(IdentifyFrame) ? QByteArrayList{IdentifyReply("0012")} : QByteArrayList{};
        };
        rig.link->discovery()->setReconnectIntervalMs(30);
        rig.link->discovery()->setPortEnumerator([](QStringList &l) { l = QStringList{"COM3"}; });
        rig.link->discovery()->StartConnect();
        QTRY_VERIFY_WITH_TIMEOUT(rig.session.Connected, 5000);
        rig.log.lines.clear();

        rig.recorder->calls.clear();
        QSignalSpy overlay(rig.link->events(), &LinkEvents::connectingChanged);
        QSignalSpy told(rig.link->events(), &LinkEvents::noDudoVurFound);
        rig.fake->failOpen = true;  // the adapter is gone for a while
        rig.fake->vanish();
        QVERIFY(!rig.session.Connected);
        QTRY_VERIFY_WITH_TIMEOUT(rig.fake->opened.size() >= 4, 5000);  // attempts that find nothing
        QCOMPARE(rig.log.lines.size(), 3);
        rig.fake->failOpen = false;
        QTRY_VERIFY_WITH_TIMEOUT(rig.session.Connected, 5000);

        QCOMPARE(rig.log.texts(),
                 (QStringList{"DudoVur@COM3[Port lost: the device was removed or stopped answering (device gone)]"
                              ".....Failed",
                              "DudoVur disconnected.", "DudoVur@COM3[Reconnecting by itself every 0.03 s]",
                              "DudoVur found @ COM3, ID:0012, Connected!"}));
        QVERIFY(told.isEmpty());
        QVERIFY(overlay.isEmpty());
        QVERIFY(!rig.link->discovery()->reconnecting());
        QCOMPARE(rig.session.ScanRunning, autoScan);
        QVERIFY(rig.link->scanCycle()->timer4()->isActive() == autoScan);
        QCOMPARE(rig.recorder->calls.mid(0, 1), (QStringList{"pass"}));  // flushed on the way down
    }

    // The user's own Disconnect never leads to reconnecting; the user's Connect works while
    // the link reconnects by itself, and turns an attempt under way into a shown one.
    void userConnectAndDisconnectWhileReconnecting()
    {
        LinkRig rig;
        bool answering = false;
        rig.fake->responder = [&](const QByteArray &frame) {
            return answering && frame == HexTextToBytes(IdentifyFrame) ? QByteArrayList{IdentifyReply("0012")}
                                                                       : QByteArrayList{};
        };
        rig.link->discovery()->setPortEnumerator([](QStringList &l) { l = QStringList{"COM3"}; });
        rig.link->discovery()->setReconnectIntervalMs(30);
        rig.bringUp();
        rig.link->discovery()->Disconnect();
        QVERIFY(!rig.session.Connected);
        QVERIFY(!rig.link->discovery()->reconnecting());

        rig.bringUp();
        QSignalSpy overlay(rig.link->events(), &LinkEvents::connectingChanged);
        rig.fake->vanish();
        QVERIFY(rig.link->discovery()->reconnecting());
        QTRY_VERIFY_WITH_TIMEOUT(rig.session.Discovering, 5000);  // a quiet attempt, unanswered so far
        QVERIFY(overlay.isEmpty());
        QSignalSpy told(rig.link->events(), &LinkEvents::noDudoVurFound);

        QCOMPARE(rig.link->discovery()->StartConnect(), Discovery::ConnectStart::JoinedReconnect);
        QCOMPARE(overlay.size(), 1);
        QCOMPARE(overlay.last().at(0).toBool(), true);
        QCOMPARE(rig.log.texts().last(), LangText(159));
        answering = true;
        QTRY_VERIFY_WITH_TIMEOUT(rig.session.Connected, 10000);
        QCOMPARE(overlay.last().at(0).toBool(), false);
        QVERIFY(!rig.link->discovery()->reconnecting());
        QVERIFY(told.isEmpty());

        // Up again: the user disconnects, and nothing reconnects afterwards.
        rig.link->discovery()->Disconnect();
        QVERIFY(!rig.session.Connected);
        QVERIFY(!rig.link->discovery()->reconnecting());
        QVERIFY(!rig.link->discovery()->timer3()->isActive());
    }

    // The user's Connect joins a reconnect attempt and finds nothing: the user is told the link
    // is down, and the reconnecting ends there, so no success can follow the failure line.
    void failedJoinedAttemptEndsReconnecting()
    {
        LinkRig rig;
        rig.fake->responder = [](const QByteArray &frame) {
            return frame == HexTextToBytes(IdentifyFrame) ? QByteArrayList{IdentifyReply("0012")} : QByteArrayList{};
        };
        rig.link->discovery()->setPortEnumerator([](QStringList &l) { l = QStringList{"COM3"}; });
        rig.link->discovery()->setReconnectIntervalMs(20);
        rig.bringUp();
        rig.fake->failOpen = true;
        rig.fake->vanish();
        QTRY_VERIFY_WITH_TIMEOUT(rig.session.Discovering, 5000);
        QSignalSpy told(rig.link->events(), &LinkEvents::noDudoVurFound);
        QSignalSpy up(rig.link->events(), &LinkEvents::connectionStateChanged);
        QCOMPARE(rig.link->discovery()->StartConnect(), Discovery::ConnectStart::JoinedReconnect);
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 5000);
        QVERIFY(!rig.link->discovery()->reconnecting());
        QVERIFY(!rig.link->discovery()->reconnectTimer()->isActive());

        // The adapter is back, but nobody asked: the link stays down and the log says so last.
        rig.fake->failOpen = false;
        const int opened = rig.fake->opened.size();
        QTest::qWait(100);  // five reconnect intervals
        QCOMPARE(rig.fake->opened.size(), opened);
        QVERIFY(!rig.session.Connected);
        for (const QList<QVariant> &change : up)
            QVERIFY(!change.at(0).toBool());
        QCOMPARE(rig.log.lines.last().text, LangText(160));

        // The user's next Connect brings it up as usual.
        QCOMPARE(rig.link->discovery()->StartConnect(), Discovery::ConnectStart::Started);
        QTRY_VERIFY_WITH_TIMEOUT(rig.session.Connected, 5000);
    }
};

QTEST_MAIN(TestLinkDiscovery)
#include "tst_link_discovery.moc"
