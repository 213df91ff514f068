// The whole link against the simulated DudoVur on a pseudo-terminal, with the
// real serial port and the real history writers on temporary database files.

#include "common/conversions.h"
#include "support/template_databases.h"
#include "i18n/lang_table.h"
#include "link/serial_transport.h"
#include "link/store_pass_recorder.h"
#include "store/database.h"
#include "store/history_writer.h"
#include "store/store_thread.h"
#include "store/settings_store.h"
#include "store/station_sql.h"
#include "support/link_fakes.h"
#include "support/link_peers.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {
QString inverterId(int k)
{
    return QStringLiteral("120000%1").arg(k, 2, 10, QLatin1Char('0'));
}
}  // namespace

// The window's share of the link: store on temporary files, seams that record.
struct SimRig {
    explicit SimRig(int inverters, const QDateTime &now = QDateTime(QDate(2021, 3, 7), QTime(12, 0)))
        : clock(now)
    {
        dbs.sysDbPath = dir.path() + "/SysData/PVMSYSTEM.FDB";
        dbs.detailDbPath = dir.path() + "/SysData/PVMDETAIL.FDB";
        dbs.password = "test-password";
        ready = CopyFreshDatabases(dbs);
        store = std::make_unique<StoreThread>(dbs, &log);
        recorder = std::make_unique<StorePassRecorder>(*store, *model, &clock);
        const StationSql::LoadedStation loaded =
            store->call([this](StoreContext &c) { return StationSql::LoadStation(c.db, &clock, c.log); });
        ready = ready && loaded.ok;
        *model = *loaded.model;
        settings = loaded.settings;
        for (int k = 1; k <= inverters; ++k) {
            InverterEntry &e = model->Inverters[k];
            e.InverterID = inverterId(k);
            e.ModelCode = 12;
        }
        model->InverterCount = inverters;
        SystemSettings &s = settings;
        s.AutoScan = true;
        s.ScanInterval = 5;
        s.ScanWaitTime = 5000;  // 0.5 s
        link = std::make_unique<DudoVurLink>(session, ops, scan, *model, &s, &log, &clock, recorder.get(),
                                             transport.get());
        link->discovery()->setPortDelayMs(0);
        // State requests 50 ms apart and 300 ms for each reply (as the identify waits): a case
        // that watches a pass half-way takes the setting's half second gap back with
        // feedGapOfTheSetting().
        link->scanCycle()->setFeedGapMs(50);
        link->pump()->setReplyWaitMs(300);
    }
    void feedGapOfTheSetting() { link->scanCycle()->setFeedGapMs(0); }
    ~SimRig()
    {
        link.reset();
        sim.kill();
    }

    // Starts the simulator for inverters 1..n (except those left out) and connects to it.
    bool connectToSim(int n, const QStringList &extraArgs = {}, const QList<int> &leaveOut = {})
    {
        QStringList ids;
        for (int k = 1; k <= n; ++k)
            if (!leaveOut.contains(k))
                ids << inverterId(k);
        QStringList args{"--id", "0012", "--inverters", ids.join(','), "--seed", "7", "--start",
                         "2021-03-07T11:00:00", "--speed", "600"};
        args << extraArgs;
        if (!sim.start(args)) {
            qWarning() << sim.error();
            return false;
        }
        const QString pty = sim.ptyPath();
        link->discovery()->setPortEnumerator([pty](QStringList &l) { l = QStringList{pty}; });
        link->discovery()->StartConnect();
        return QTest::qWaitFor([&] { return session.Connected || !session.Discovering; }, 15000) && session.Connected;
    }

    // The registry as loaded from INVERTERLIST: lifetime counters as the simulator has them now.
    QHash<QString, double> primeCounters()
    {
        QHash<QString, double> primed;
        const auto truth = sim.truth();
        for (int k = 1; k <= model->InverterCount; ++k) {
            InverterEntry &e = model->Inverters[k];
            if (!truth.contains(e.InverterID))
                continue;
            e.LifetimeEnergy = RoundDecimals(2, truth[e.InverterID].counterKwh);
            e.DayStartEnergy = e.LifetimeEnergy;
            primed.insert(e.InverterID, e.LifetimeEnergy);
        }
        return primed;
    }

    // A value of the history, once what the store was sent is written.
    QVariant detailValue(const QString &sql)
    {
        return store->call([sql](StoreContext &c) {
            QSqlQuery q(c.db.DetailCon());
            if (!q.exec(sql) || !q.next())
                return QVariant();
            return q.value(0);
        });
    }

    QStringList requestedInOrder() const
    {
        QStringList ids;
        for (const auto &l : log.lines) {
            const int at = l.text.indexOf("[Get-Inverter:");
            if (at >= 0)
                ids << l.text.mid(at + 14, 8);
        }
        return ids;
    }

    QTemporaryDir dir;
    DbSettings dbs;
    RecordingLog log;
    ScriptedPrompt prompt;
    ManualClock clock;
    std::unique_ptr<StationModel> model = std::make_unique<StationModel>();
    std::unique_ptr<StoreThread> store;
    SystemSettings settings;
    std::unique_ptr<StorePassRecorder> recorder;
    PollSession session;
    CommandQueue ops, scan;
    SimProcess sim;
    // Handed to the link, which does not own a transport it is given; outlives it.
    std::unique_ptr<SerialTransport> transport = std::make_unique<SerialTransport>();
    std::unique_ptr<DudoVurLink> link;
    bool ready = false;
};

class TestLinkSim : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        InitLangTable();
        CurrentLanguage = 1;
    }

    // One pass of 20 inverters: one plant row, 20 inverter rows, and the energy in
    // them is what the simulator's counters moved by.
    void scanPassRecordsEveryKilowattHourOnce()
    {
        SimRig rig(20);
        QVERIFY(rig.ready);
        QVERIFY(rig.connectToSim(20, {"--quiet"}));
        // The pass started with the connection; prime before its first reply is decoded.
        const QHash<QString, double> primed = rig.primeCounters();
        QCOMPARE(primed.size(), 20);
        QTRY_VERIFY_WITH_TIMEOUT(rig.log.count("Succeeded to save the detail historical data.") == 1, 30000);
        const auto truth = rig.sim.truth();

        double expected = 0;
        for (auto it = primed.begin(); it != primed.end(); ++it) {
            const SimTruth t = truth.value(it.key());
            QVERIFY2(t.lastSentKwh != "-", qPrintable(it.key()));
            expected += RoundDecimals(2, t.lastSentKwh.toDouble()) - it.value();
        }
        QVERIFY(expected > 0.1);  // the plant produced during the pass
        QCOMPARE(rig.detailValue("SELECT COUNT(*) FROM DETAILHISTORY").toInt(), 20);
        QCOMPARE(rig.detailValue("SELECT COUNT(*) FROM TOTALPOWER").toInt(), 1);
        const double detailSum = rig.detailValue("SELECT SUM(MIPOWERKWHFIVE) FROM DETAILHISTORY").toDouble();
        const double plantRow = rig.detailValue("SELECT MIPOWERKWHFIVE FROM TOTALPOWER").toDouble();
        QVERIFY2(qAbs(detailSum - expected) < 1e-3, qPrintable(QString("%1 vs %2").arg(detailSum).arg(expected)));
        QVERIFY(qAbs(plantRow - detailSum) < 1e-3);
        QCOMPARE(rig.detailValue("SELECT COUNT(DISTINCT MIID) FROM DETAILHISTORY").toInt(), 20);
        QCOMPARE(rig.requestedInOrder().size(), 20);
        for (int k = 1; k <= 20; ++k) {
            QCOMPARE(rig.requestedInOrder()[k - 1], inverterId(k));
            QCOMPARE(rig.model->Inverters[k].PeriodEnergy, 0.0);
            QCOMPARE(rig.model->Inverters[k].BusyMark, 0);
        }
        QCOMPARE(rig.log.count("Failed"), 0);
        QCOMPARE(rig.log.count("DudoVur & Inverter list save succeed!"), 1);
    }

    // A switch-off queued while the pass runs is sent before the next scan request.
    void userOperationGoesBeforeTheScan()
    {
        SimRig rig(6);
        rig.feedGapOfTheSetting();  // the pass is caught half-way
        QVERIFY(rig.ready);
        QVERIFY(rig.connectToSim(6));
        QTRY_VERIFY_WITH_TIMEOUT(rig.log.count("[Get-Inverter:") >= 2, 10000);
        const int cursor = rig.session.ScanCursor;
        QVERIFY(cursor >= 2 && cursor < 6);
        rig.session.SelectedInverterID = inverterId(6);
        QCOMPARE(rig.link->operations()->switchOff(rig.session.SelectedInverterID),
                 InverterOperations::Result::Queued);
        QTRY_VERIFY_WITH_TIMEOUT(rig.log.count("Succeeded to save the detail historical data.") == 1, 20000);

        const QStringList lines = rig.log.texts();
        const int offAt = lines.indexOf(QString("DudoVur@%1[Turn Off-Inverter:%2].....Succeed").arg(rig.session.ModemPort, inverterId(6)));
        QVERIFY(offAt > 0);
        int before = 0;
        for (int i = 0; i < offAt; ++i)
            before += lines[i].contains("[Get-Inverter:") ? 1 : 0;
        QVERIFY2(before <= cursor, qPrintable(lines.join('\n')));
        QCOMPARE(rig.requestedInOrder().size(), 6);
        // The simulator saw the switch-off before the request for the next inverter.
        const QStringList simLines = rig.sim.lines();
        int c1At = -1, nextAt = -1;
        const QString nextId = QStringLiteral("12 00 00 %1").arg(cursor + 1, 2, 10, QLatin1Char('0'));
        for (int i = 0; i < simLines.size(); ++i) {
            if (c1At < 0 && simLines[i].startsWith("RX 43 C1"))
                c1At = i;
            if (nextAt < 0 && simLines[i].startsWith("RX 43 C0") && simLines[i].contains(nextId))
                nextAt = i;
        }
        QVERIFY(c1At >= 0 && nextAt > c1At);
        QCOMPARE(rig.model->Inverters[6].State, 1);  // its state reply came after the switch-off
    }

    // An inverter the DudoVur does not answer for: three frames, one failure line, Fault.
    void unansweredInverterBecomesFault()
    {
        SimRig rig(4);
        QVERIFY(rig.ready);
        QVERIFY(rig.connectToSim(4, {}, {3}));
        QTRY_VERIFY_WITH_TIMEOUT(rig.log.count("Succeeded to save the detail historical data.") == 1, 20000);
        const QString line = QString("DudoVur@%1[Get-Inverter:%2-States].....Failed").arg(rig.session.ModemPort, inverterId(3));
        QCOMPARE(rig.log.count("Failed"), 1);
        int errorLines = 0;
        for (const auto &l : rig.log.lines)
            errorLines += (!l.ok && l.text == line) ? 1 : 0;
        QCOMPARE(errorLines, 1);
        QCOMPARE(rig.sim.countLines("RX 43 C0 00 12 00 00 12 00 00 03"), 3);
        QCOMPARE(rig.model->Inverters[3].State, 2);
        QCOMPARE(rig.model->Inverters[3].AcPower, 0);
        QCOMPARE(rig.model->Inverters[4].State == 2, false);
        QCOMPARE(rig.detailValue("SELECT MISTATUS FROM DETAILHISTORY WHERE MIID = '12000003'").toInt(), 2);
    }

    // An inverter in its Fault state answers, but without readings: it is recorded Fault like a
    // silent one, and marked as having answered in the recorded pass, which a silent one is not
    // (plant health tells a Fault state from No reply by it, Home Assistant its availability).
    void inverterInFaultStateAnswersAndBecomesFault()
    {
        SimRig rig(4);
        QVERIFY(rig.ready);
        QVERIFY(rig.connectToSim(4, {"--fault", "state " + inverterId(2) + " fault"}, {3}));
        QTRY_VERIFY_WITH_TIMEOUT(rig.log.count("Succeeded to save the detail historical data.") == 1, 20000);
        QCOMPARE(rig.sim.countLines("RX 43 C0 00 12 00 00 12 00 00 02"), 3);
        QCOMPARE(rig.model->Inverters[2].State, 2);
        QCOMPARE(rig.model->Inverters[2].AnsweredInPass, true);
        QCOMPARE(rig.model->Inverters[3].State, 2);
        QCOMPARE(rig.model->Inverters[3].AnsweredInPass, false);
        QCOMPARE(rig.model->Inverters[1].AnsweredInPass, true);
        QCOMPARE(rig.detailValue("SELECT MISTATUS FROM DETAILHISTORY WHERE MIID = '12000002'").toInt(), 2);
    }

    // Stop in the middle of a pass and Start later: the pass goes on from the next inverter.
    void stopAndStartResumeThePass()
    {
        SimRig rig(6);
        rig.feedGapOfTheSetting();  // stopped half-way, three gaps watched
        QVERIFY(rig.ready);
        QVERIFY(rig.connectToSim(6, {"--quiet"}));
        QTRY_VERIFY_WITH_TIMEOUT(rig.session.ScanCursor >= 3, 10000);
        QVERIFY(rig.link->scanCycle()->timer2()->isActive());
        rig.link->scanCycle()->stopScan();
        QVERIFY(rig.link->scanCycle()->resumesPass());
        QVERIFY(!rig.session.ScanRunning);
        const int stoppedAt = rig.session.ScanCursor;
        // What was queued is still served; nothing more is queued while stopped.
        QTRY_VERIFY_WITH_TIMEOUT(rig.ops.isEmpty() && rig.scan.isEmpty(), 5000);
        QTest::qWait(1500);  // three feeder gaps
        QCOMPARE(rig.requestedInOrder().size(), stoppedAt);
        QCOMPARE(rig.session.ScanCursor, stoppedAt);

        rig.link->scanCycle()->startScan();
        QTRY_VERIFY_WITH_TIMEOUT(rig.log.count("Succeeded to save the detail historical data.") == 1, 20000);
        QStringList expected;
        for (int k = 1; k <= 6; ++k)
            expected << inverterId(k);
        QCOMPARE(rig.requestedInOrder(), expected);
    }

    // A clock set just before midnight: at the first scheduler tick of the new day
    // today's energies start again from the lifetime counters.
    void dayRolloverAtMidnight()
    {
        SimRig rig(3, QDateTime(QDate(2021, 3, 7), QTime(23, 59, 59, 500)));
        QVERIFY(rig.ready);
        QCOMPARE(rig.model->LastDayDate.date(), QDate(2021, 3, 7));
        QVERIFY(rig.connectToSim(3, {"--quiet"}));
        rig.primeCounters();
        for (int k = 1; k <= 3; ++k)
            rig.model->Inverters[k].DayStartEnergy -= 1.0;  // one kWh earlier in the day
        QTRY_VERIFY_WITH_TIMEOUT(rig.log.count("Succeeded to save the detail historical data.") == 1, 10000);
        for (int k = 1; k <= 3; ++k)
            QVERIFY(rig.model->Inverters[k].TodayEnergy >= 1.0);
        QSignalSpy rolled(rig.link->events(), &LinkEvents::dayRolledOver);
        rig.clock.set(QDateTime(QDate(2021, 3, 8), QTime(0, 0, 0, 200)));
        QVERIFY(rolled.wait(2000));
        QCOMPARE(rolled.first().at(0).toDate(), QDate(2021, 3, 8));
        QCOMPARE(rig.model->LastDayDate.date(), QDate(2021, 3, 8));
        for (int k = 1; k <= 3; ++k) {
            QCOMPARE(rig.model->Inverters[k].TodayEnergy, 0.0);
            QCOMPARE(rig.model->Inverters[k].DayStartEnergy, rig.model->Inverters[k].LifetimeEnergy);
        }
        QTest::qWait(600);
        QCOMPARE(rolled.size(), 1);  // once per day
    }

    // The terminal vanishes under a running pass: one error line, then down as
    // Disconnect leaves it, with the energy read so far recorded; reconnecting works.
    void vanishedPort()
    {
        SimRig rig(10);
        QVERIFY(rig.ready);
        QVERIFY(rig.connectToSim(10, {"--quiet", "--close-after", "6"}));
        const QHash<QString, double> primed = rig.primeCounters();
        QSignalSpy down(rig.link->events(), &LinkEvents::connectionStateChanged);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.session.Connected, 15000);
        rig.detailValue("SELECT 1 FROM RDB$DATABASE");  // the store's lines of the closing are in
        QCoreApplication::processEvents();
        const int linesAtDown = rig.log.lines.size();

        int errors = 0;
        for (const auto &l : rig.log.lines)
            if (!l.ok) {
                ++errors;
                QVERIFY2(l.text.startsWith("DudoVur@" + rig.session.ModemPort + "[Port lost"), qPrintable(l.text));
            }
        QCOMPARE(errors, 1);
        QCOMPARE(rig.log.count("DudoVur disconnected."), 1);
        QCOMPARE(down.last().at(0).toBool(), false);
        for (int k = 1; k <= 10; ++k) {
            QCOMPARE(rig.model->Inverters[k].State, 1);
            QCOMPARE(rig.model->Inverters[k].AcPower, 0);
        }
        for (QTimer *t : {rig.link->pump()->timer(), rig.link->scanCycle()->timer2(), rig.link->scanCycle()->timer4(),
                          rig.link->discovery()->timer3()})
            QVERIFY2(!t->isActive(), qPrintable(t->objectName()));
        QVERIFY(rig.ops.isEmpty() && rig.scan.isEmpty());

        // Nothing lost: the rows written on the way down hold every increase the link
        // read, and what it read is what the simulator sent (the reply in flight when
        // the terminal closed may never have arrived).
        const auto truth = rig.sim.truth();
        double read = 0;
        int readCount = 0;
        for (auto it = primed.begin(); it != primed.end(); ++it) {
            const InverterEntry &e = rig.model->Inverters[it.key().right(2).toInt()];
            QCOMPARE(e.InverterID, it.key());
            const SimTruth t = truth.value(it.key());
            if (e.LifetimeEnergy != it.value()) {
                ++readCount;
                QVERIFY(t.lastSentKwh != "-");
                QVERIFY(e.LifetimeEnergy <= RoundDecimals(2, t.lastSentKwh.toDouble()) + 1e-9);
            }
            read += e.LifetimeEnergy - it.value();
        }
        QVERIFY(readCount >= 4);
        const double recorded = rig.detailValue("SELECT SUM(MIPOWERKWHFIVE) FROM DETAILHISTORY").toDouble();
        QVERIFY2(qAbs(recorded - read) < 1e-3, qPrintable(QString("%1 vs %2").arg(recorded).arg(read)));
        QCOMPARE(rig.detailValue("SELECT COUNT(*) FROM DETAILHISTORY").toInt(), 10);

        // No flood: nothing more is logged while the link stays down, and nothing ticks on
        // (how much CPU the quiet time costs is bench_link_waits' figure).
        QTest::qWait(500);
        QCOMPARE(rig.log.lines.size(), linesAtDown);
        for (QTimer *t : {rig.link->pump()->timer(), rig.link->scanCycle()->timer2(), rig.link->discovery()->timer3()})
            QVERIFY2(!t->isActive(), qPrintable(t->objectName()));

        // The user can connect again.
        rig.sim.kill();
        SimProcess again;
        QVERIFY(again.start({"--id", "0034", "--any", "--quiet"}));
        const QString pty = again.ptyPath();
        rig.link->discovery()->setPortEnumerator([pty](QStringList &l) { l = QStringList{pty}; });
        QCOMPARE(rig.link->discovery()->StartConnect(), Discovery::ConnectStart::Started);
        QTRY_VERIFY_WITH_TIMEOUT(rig.session.Connected, 10000);
        QCOMPARE(rig.session.ModemID, QStringLiteral("0034"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.log.count("[Get-Inverter:") >= 8, 10000);
    }
};

QTEST_MAIN(TestLinkSim)
#include "tst_link_sim.moc"
