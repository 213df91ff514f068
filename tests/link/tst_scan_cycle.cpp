// The scheduler, the feeder and the busy-mark animation, driven tick by tick.

#include "i18n/lang_table.h"
#include "support/link_fakes.h"

#include <QSignalSpy>
#include <QtTest>

class TestScanCycle : public QObject {
    Q_OBJECT

private slots:
    // Loads the language tables once for every test and selects language 1; each test then builds
    // its own LinkRig.
    void initTestCase() { InitLangTable(); CurrentLanguage = 1; }

    // On a rig that was never brought up, only the status timer runs; the feeder, scheduler, pump
    // and discovery timers all wait.
    void timersAsTheWindowKnowsThem()
    {
        LinkRig rig;
        ScanCycle *sc = rig.link->scanCycle();
        QCOMPARE(sc->timer2()->objectName(), QStringLiteral("Timer2"));
        QCOMPARE(sc->timer4()->objectName(), QStringLiteral("Timer4"));
        QCOMPARE(sc->timerStatus()->objectName(), QStringLiteral("TimerStatus"));
        QCOMPARE(rig.link->discovery()->timer3()->objectName(), QStringLiteral("Timer3"));
        // One scheduler tick is 250 ms, so one ScanInterval unit of 240 ticks is 240 × 250 ms = 60
        // s.
        QCOMPARE(sc->timer4()->interval(), 250);
        QCOMPARE(sc->timerStatus()->interval(), 1000);
        QVERIFY(sc->timerStatus()->isActive());
        QVERIFY(!sc->timer2()->isActive() && !sc->timer4()->isActive());
        QVERIFY(!rig.link->pump()->timer()->isActive() && !rig.link->discovery()->timer3()->isActive());
    }

    // The first pass is due at once; later ones every ScanInterval x 240 ticks.
    void schedulerTriggersPasses()
    {
        LinkRig rig;
        rig.addInverter("12345678");
        rig.bringUp();
        rig.settings.ScanInterval = 5;
        ScanCycle *sc = rig.link->scanCycle();
        // Marks a pass as due so that the very first scheduler tick starts the feeder without
        // waiting out an interval.
        sc->makePassDue();
        sc->SetScanning(true);
        QVERIFY(sc->timer4()->isActive());
        QVERIFY(!sc->timer2()->isActive());
        // Calling the slot directly instead of waiting on the timer makes each call exactly one
        // tick.
        sc->Timer4Timer();
        QVERIFY(sc->timer2()->isActive());
        QCOMPARE(sc->scanCountdown(), 0);
        // Stopping the feeder by hand lets the checks below see whether the scheduler starts it
        // again.
        sc->timer2()->stop();
        // 5 × 240 = 1200 ticks bring the countdown to exactly 1200 without starting a pass; only
        // the 1201st tick starts one.
        for (int i = 0; i < 5 * 240; ++i)
            sc->Timer4Timer();
        QVERIFY(!sc->timer2()->isActive());
        QCOMPARE(sc->scanCountdown(), 1200);
        sc->Timer4Timer();
        QVERIFY(sc->timer2()->isActive());
    }

    // A pass queues one inverter at a time, at least the gap apart, and only while both
    // queues are empty.
    void feederQueuesOneAtATime()
    {
        LinkRig rig;
        rig.settings.ScanWaitTime = 100000;  // the first request stays in flight (10 s reply wait)
        rig.addInverter("12345678", "0101");
        rig.addInverter("22000002");
        rig.bringUp();
        rig.session.ScanRunning = true;
        ScanCycle *sc = rig.link->scanCycle();
        // A 100 ms gap keeps the test short while still making the feeder wait before its first
        // request.
        sc->setFeedGapMs(100);
        sc->timer2()->start();
        QCOMPARE(rig.scan.count(), 0);  // the gap comes first: nothing is queued before it ends
        QTRY_COMPARE(rig.scan.count(), 1);
        // Bytes 4–5 carry the "0101" given with the first inverter, and bytes 6–9 its serial
        // digits read as hex pairs; the second inverter's frame below has 00 00 there.
        QCOMPARE(rig.scan.head().toHex(), WithChecksum("43 C0 00 12 01 01 12 34 56 78 00 00 00 00"));
        // A queued inverter gets BusyMark 1, which starts the animation that Timer4Timer advances.
        QCOMPARE(rig.model->Inverters[1].BusyMark, 1);
        QTest::qWait(300);  // three gaps: the first is still waiting, so nothing more
        QCOMPARE(rig.scan.count(), 1);
        // The cursor holds the slot queued last, here 1, and returns to 0 once the last inverter
        // has been queued.
        QCOMPARE(rig.session.ScanCursor, 1);
        QVERIFY(sc->timer2()->isActive());
        // Emptying the queue is what lets the next inverter through on the following gap.
        rig.scan.removeHead();
        QTRY_VERIFY(!sc->timer2()->isActive());  // the last inverter queued, the feeder stops
        QCOMPARE(rig.scan.count(), 1);
        QCOMPARE(rig.scan.head().toHex(), WithChecksum("43 C0 00 12 00 00 22 00 00 02 00 00 00 00"));
        QCOMPARE(rig.session.ScanCursor, 0);
    }

    // With an empty registry, a pass stops its feeder at once, queues nothing and records nothing.
    void passWithoutInverters()
    {
        LinkRig rig;
        rig.bringUp();
        rig.session.ScanRunning = true;
        rig.link->scanCycle()->setFeedGapMs(10);
        rig.link->scanCycle()->timer2()->start();
        QTRY_VERIFY(!rig.link->scanCycle()->timer2()->isActive());
        QVERIFY(rig.scan.isEmpty());
        QVERIFY(rig.recorder->calls.isEmpty());
    }

    // Stop while a pass is feeding resumes it on Start; stop after its last request does not.
    void stopAndStart()
    {
        LinkRig rig;
        rig.addInverter("12345678");
        rig.addInverter("22000002");
        rig.bringUp();
        ScanCycle *sc = rig.link->scanCycle();
        // The two arguments flip between start and stop, so the spy's last entry shows which of
        // the two was emitted most recently.
        QSignalSpy controls(rig.link->events(), &LinkEvents::scanControlsChanged);
        sc->startScan();
        QCOMPARE(controls.last(), (QList<QVariant>{false, true}));
        // Starting the feeder by hand stands for a pass still feeding, which stopScan must then
        // remember.
        sc->timer2()->start();
        sc->stopScan();
        QCOMPARE(controls.last(), (QList<QVariant>{true, false}));
        QVERIFY(sc->resumesPass());
        QVERIFY(!sc->timer2()->isActive());
        QVERIFY(sc->timer4()->isActive());  // the scheduler keeps running
        sc->startScan();
        QVERIFY(sc->timer2()->isActive());
        QVERIFY(!sc->resumesPass());
        // With the feeder stopped, the pass counts as finished, so stopping now leaves nothing to
        // resume.
        sc->timer2()->stop();
        sc->stopScan();
        QVERIFY(!sc->resumesPass());
        sc->startScan();
        QVERIFY(!sc->timer2()->isActive());
    }

    // Busy marks cycle 1..8 while the Stations tab is shown; a redraw mark refreshes once.
    void busyMarkAnimation()
    {
        LinkRig rig;
        rig.addInverter("12345678");
        rig.addInverter("22000002");
        rig.addInverter("33000003");
        rig.bringUp();
        // BusyMark 7 lets two ticks show both the step to 8 and the wrap back to 1.
        rig.model->Inverters[1].BusyMark = 7;
        rig.model->Inverters[2].RedrawMark = true;
        QSignalSpy changed(rig.link->events(), &LinkEvents::inverterChanged);
        QSignalSpy bulk(rig.link->events(), &LinkEvents::inverterListBulkUpdate);
        ScanCycle *sc = rig.link->scanCycle();
        // Tab 0 is not the Stations tab, so the tick neither advances marks nor emits changes.
        rig.session.CurrentTab = 0;
        sc->Timer4Timer();
        QCOMPARE(rig.model->Inverters[1].BusyMark, 7);
        QCOMPARE(changed.size(), 0);

        rig.session.CurrentTab = 1;
        sc->Timer4Timer();
        QCOMPARE(rig.model->Inverters[1].BusyMark, 8);
        QVERIFY(!rig.model->Inverters[2].RedrawMark);
        // There are two changes: slot 1 for its mark, and slot 2 once for its redraw mark, which
        // is then cleared; slot 3 has neither.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(bulk.size(), 2);
        sc->Timer4Timer();
        QCOMPARE(rig.model->Inverters[1].BusyMark, 1);
        QCOMPARE(changed.size(), 3);  // only the busy one now
        // With no busy mark and no redraw mark left, the next tick emits no inverterChanged.
        rig.model->Inverters[1].BusyMark = 0;
        sc->Timer4Timer();
        QCOMPARE(changed.size(), 3);
        QCOMPARE(bulk.size(), 4);
    }

    // The loops over the registry reach its last slot: a full registry of 10000 inverters.
    void fullRegistryToTheLastSlot_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("day rollover") << "rollover";
        QTest::newRow("failed discovery") << "connect-failed";
    }
    void fullRegistryToTheLastSlot()
    {
        QFETCH(QString, step);
        LinkRig rig;
        // Only slots 1 and MaxInverters, the first and the last, get values, so a loop that stops
        // one slot short leaves the last slot unchanged and fails the checks.
        rig.model->InverterCount = StationModel::MaxInverters;
        for (int s : {1, StationModel::MaxInverters}) {
            InverterEntry &e = rig.model->Inverters[s];
            e.LifetimeEnergy = 105;
            e.DayStartEnergy = 100;
            e.TodayEnergy = 5;
            e.AcPower = 2300000;
            e.DcCurrent = 50000;
        }
        if (step == "rollover") {
            rig.bringUp();
            // Moving the fake clock a day ahead makes the next tick fall on a new day: TodayEnergy
            // goes to 0 and DayStartEnergy takes LifetimeEnergy, 105.
            rig.clock.set(rig.clock.now().addDays(1));
            rig.link->scanCycle()->Timer4Timer();
            for (int s : {1, StationModel::MaxInverters}) {
                QCOMPARE(rig.model->Inverters[s].TodayEnergy, 0.0);
                QCOMPARE(rig.model->Inverters[s].DayStartEnergy, 105.0);
            }
        } else {
            // Called without bringUp, ConnectFailed must still zero AC power and DC current in
            // every slot.
            rig.link->discovery()->ConnectFailed();
            for (int s : {1, StationModel::MaxInverters}) {
                QCOMPARE(rig.model->Inverters[s].AcPower, 0);
                QCOMPARE(rig.model->Inverters[s].DcCurrent, 0);
            }
        }
    }

    void statusTick()
    {
        LinkRig rig;
        rig.clock.set(QDateTime(QDate(2021, 3, 7), QTime(9, 5, 8)));
        QSignalSpy tick(rig.link->events(), &LinkEvents::statusTick);
        // The first tick comes before bringUp and the second after it, so their first two
        // arguments swap between the two states.
        rig.link->scanCycle()->TimerStatusTimer();
        rig.bringUp();
        rig.clock.advance(1000);
        rig.link->scanCycle()->TimerStatusTimer();
        // The timestamp comes from the fake clock, so 09:05:08 plus 1000 ms reads 09:05:09 on the
        // second tick.
        QCOMPARE(tick[0], (QList<QVariant>{false, true, "2021-03-07 09:05:08"}));
        QCOMPARE(tick[1], (QList<QVariant>{true, false, "2021-03-07 09:05:09"}));
    }
};

// QTEST_MAIN creates the application object that the timers and signal spies need, then runs every
// private slot in order.
QTEST_MAIN(TestScanCycle)
#include "tst_scan_cycle.moc"
