// Reply decoding: the general checks and what each reply does to the registry.

#include "common/conversions.h"
#include "i18n/lang_table.h"
#include "common/fixed_point.h"
#include "link/frame_codec.h"
#include "link/reply_decoder.h"
#include "support/link_fakes.h"

#include <QtTest>

namespace {
// The inverter every request below addresses. It is entry 2 of the rig's registry, so a reply for
// it is found between two other entries.
const QString Inv = QStringLiteral("12345678");
const QString Area = QStringLiteral("0101");
// A state request (command C0) for DudoVur 0012, area 0101 and Inv. Its last four bytes are zero,
// and like every frame in these tests it is passed through WithChecksum.
const QString StateRequest = WithChecksum("43 C0 00 12 01 01 12 34 56 78 00 00 00 00");

// The defaults are the readings of the "producing" row in readings_data. Each argument replaces
// one field, and the last one lets a reply name another inverter, as the "other inverter"
// rejection does.
QString stateReply(const QString &energy = "41200000", const QString &dcV = "5D C0", const QString &dcA = "01 F4",
                   const QString &acV = "59 D8", const QString &acA = "00 96", int temp = 31,
                   const QString &inverter = Inv)
{
    // "0012" matches the DudoVur of StateRequest. rejected() builds the same reply with "0013" to
    // get one from another DudoVur.
    return StateReply("0012", Area, inverter, energy, dcV, dcA, acV, acA, temp);
}

// Readings are kept as fixed point with four decimals, so dividing by 10000 gives the unit value:
// a DcCurrent of 50000 reads as 5.0 A.
double fixedValue(qint64 v)
{
    return double(v) / 10000.0;
}
}  // namespace

// Every slot builds its own Rig, so no registry state, log line or queued command carries from one
// case to the next.
class TestReplyDecoder : public QObject {
    Q_OBJECT

    struct Rig : LinkRig {
        // Three entries with the addressed one in the middle. The entries before and after it have
        // no area, and entry 3 is the last of the scan, which lastInverterOfScanRecordsThePass
        // relies on.
        Rig()
        {
            addInverter("11000001", "");
            addInverter(Inv, Area);
            addInverter("22000003", "");
            bringUp();
        }
        // Registry indices start at 1, so entry 2 is the one that holds Inv and Area.
        InverterEntry &inv() { return model->Inverters[2]; }
        // CurrentQueue is set before decoding because the decoder treats the two queues
        // differently. Only a scan reply counts period energy and only a scan reply for the last
        // inverter records the pass. The result is whether the decoder accepted the reply.
        bool decode(const QString &request, const QString &reply, QueueKind from = QueueKind::Scan)
        {
            session.CurrentQueue = from;
            return link->decoder()->DecodeResponse(request, reply);
        }
    };

private slots:
    // The expected log texts below are those of language 1.
    void initTestCase() { InitLangTable(); CurrentLanguage = 1; }

    // Each row gives the four raw fields with the decoded values and the state they must give: 0
    // where the row name says On, 1 where it says Off. The power follows the AC current, so each
    // row with 0 A expects 0 W.
    void readings_data()
    {
        QTest::addColumn<QString>("dcV");
        QTest::addColumn<QString>("dcA");
        QTest::addColumn<QString>("acV");
        QTest::addColumn<QString>("acA");
        QTest::addColumn<double>("dcVolts");
        QTest::addColumn<double>("dcAmps");
        QTest::addColumn<double>("acAmps");
        QTest::addColumn<double>("acWatts");
        QTest::addColumn<int>("state");
        QTest::newRow("producing") << "5D C0" << "01 F4" << "59 D8" << "00 96" << 240.0 << 5.0 << 1.5 << 345.0 << 0;
        QTest::newRow("no DC current is Off") << "5D C0" << "00 00" << "59 D8" << "00 96" << 240.0 << 0.0 << 1.5 << 345.0 << 1;
        QTest::newRow("0.01 A is On") << "5D C0" << "00 01" << "59 D8" << "00 00" << 240.0 << 0.01 << 0.0 << 0.0 << 0;
        QTest::newRow("DC current over 100 A taken as 0") << "5D C0" << "27 11" << "59 D8" << "00 96" << 240.0 << 0.0 << 1.5 << 345.0 << 1;
        QTest::newRow("AC current over 25 A taken as 0") << "5D C0" << "01 F4" << "59 D8" << "09 C5" << 240.0 << 5.0 << 0.0 << 0.0 << 0;
        QTest::newRow("no AC voltage, no AC current") << "5D C0" << "01 F4" << "00 00" << "00 96" << 240.0 << 5.0 << 0.0 << 0.0 << 0;
    }
    // The entry starts in state 2, so every row shows an accepted state reply replacing it.
    // Temperature 45 instead of the default 31 shows that it is taken from this reply.
    void readings()
    {
        QFETCH(QString, dcV);
        QFETCH(QString, dcA);
        QFETCH(QString, acV);
        QFETCH(QString, acA);
        Rig rig;
        rig.inv().State = 2;
        QVERIFY(rig.decode(StateRequest, stateReply("41200000", dcV, dcA, acV, acA, 45)));
        const InverterEntry &e = rig.inv();
        QFETCH(double, dcVolts);
        QFETCH(double, dcAmps);
        QFETCH(double, acAmps);
        QFETCH(double, acWatts);
        QFETCH(int, state);
        QCOMPARE(fixedValue(e.DcVoltage), dcVolts);
        QCOMPARE(fixedValue(e.DcCurrent), dcAmps);
        QCOMPARE(fixedValue(e.AcCurrent), acAmps);
        QCOMPARE(fixedValue(e.AcPower), acWatts);
        QCOMPARE(e.State, state);
        QCOMPARE(e.Temperature, 45);
        QCOMPARE(e.ModelCode, 12);
        QCOMPARE(e.BusyMark, 0);
        QVERIFY(e.RedrawMark);
        QCOMPARE(rig.log.texts().last(), QStringLiteral("DudoVur@COM3[Get-Inverter:12345678-States].....Succeed"));
    }

    // 41 20 00 00 is 10.0 kWh; the stored counter was 9.5.
    void energyFromScanAndFromRefresh_data()
    {
        // The "scan" row books the increase: period 10.0 - 9.5 = 0.5, plant 100 + 0.5, today 10.0
        // - 9.0 = 1.0. The "user refresh" row books nothing, yet today is still worked out from
        // the stored counters: 9.5 - 9.0 = 0.5.
        QTest::addColumn<int>("from");
        QTest::addColumn<double>("period");
        QTest::addColumn<double>("lifetime");
        QTest::addColumn<double>("plant");
        QTest::addColumn<double>("today");
        QTest::newRow("scan") << int(QueueKind::Scan) << 0.5 << 10.0 << 100.5 << 1.0;
        QTest::newRow("user refresh") << int(QueueKind::Operations) << 0.0 << 9.5 << 100.0 << 0.5;
    }
    void energyFromScanAndFromRefresh()
    {
        // The queue travels as an int column and is cast back to QueueKind for decode().
        QFETCH(int, from);
        Rig rig;
        rig.inv().LifetimeEnergy = 9.5;
        rig.inv().DayStartEnergy = 9.0;
        rig.model->PlantLifetimeEnergy = 100.0;
        QVERIFY(rig.decode(StateRequest, stateReply("41200000"), QueueKind(from)));
        QTEST(rig.inv().PeriodEnergy, "period");
        QTEST(rig.inv().LifetimeEnergy, "lifetime");
        QTEST(rig.model->PlantLifetimeEnergy, "plant");
        QTEST(rig.inv().TodayEnergy, "today");
    }

    // A zero counter changes nothing. The next valid reading then counts from the last good
    // counter of 9.5, not from zero, so only 0.5 is booked.
    void counterOutOfRangeCountsNothing()
    {
        Rig rig;
        rig.inv().LifetimeEnergy = 9.5;
        rig.model->PlantLifetimeEnergy = 100.0;
        QVERIFY(rig.decode(StateRequest, stateReply("00000000")));  // 2^-127 rounds to 0
        QCOMPARE(rig.inv().LifetimeEnergy, 9.5);
        QCOMPARE(rig.inv().PeriodEnergy, 0.0);
        QCOMPARE(rig.model->PlantLifetimeEnergy, 100.0);
        // The next valid reading counts only its increase over the last good one.
        QVERIFY(rig.decode(StateRequest, stateReply("41200000")));
        QCOMPARE(rig.inv().PeriodEnergy, 0.5);
        QCOMPARE(rig.inv().LifetimeEnergy, 10.0);
        QCOMPARE(rig.model->PlantLifetimeEnergy, 100.5);
    }

    // With BaselineMark set, the first reading only fixes the baseline: lifetime and day start
    // both become 10.0 and nothing is owed. The plant total still takes the whole counter, 5 + 10
    // = 15.
    void baselineReading()
    {
        Rig rig;
        rig.inv().BaselineMark = true;
        rig.model->PlantLifetimeEnergy = 5.0;
        QVERIFY(rig.decode(StateRequest, stateReply("41200000"), QueueKind::Operations));
        QVERIFY(!rig.inv().BaselineMark);
        QCOMPARE(rig.inv().LifetimeEnergy, 10.0);
        QCOMPARE(rig.inv().DayStartEnergy, 10.0);
        QCOMPARE(rig.inv().TodayEnergy, 0.0);
        QCOMPARE(rig.inv().PeriodEnergy, 0.0);
        QCOMPARE(rig.model->PlantLifetimeEnergy, 15.0);
    }

    // Scan readings in order on an entry; "owed" is energy not yet in the history.
    void energyBookkeeping_data()
    {
        // Tracing the rows: 0.3 owed plus 0.5 gives 0.8. After an untrusted reading, today is
        // still 9.5 - 9.0. 7000 after FF gives plant 100 + 7000. When the counter drops from 500
        // to 3, day start becomes 3 - 10 = -7 to keep today at 10. Then 10.0 books 7, and today
        // becomes 10 - (-7) = 17.
        QTest::addColumn<bool>("baselineMark");
        QTest::addColumn<double>("lifetime");
        QTest::addColumn<double>("dayStart");
        QTest::addColumn<double>("owed");
        QTest::addColumn<QStringList>("readings");
        QTest::addColumn<bool>("markAfter");
        QTest::addColumn<double>("lifetimeAfter");
        QTest::addColumn<double>("dayStartAfter");
        QTest::addColumn<double>("todayAfter");
        QTest::addColumn<double>("periodAfter");
        QTest::addColumn<double>("plantAfter");
        QTest::addColumn<int>("redLines");
        // 41 20 00 00 = 10.0, 41 28 00 00 = 10.5, 40 40 00 00 = 3.0, C0 A0 00 00 = -5.0,
        // 45 DA C0 00 = 7000.0
        QTest::newRow("increase adds to energy still owed")
            << false << 9.5 << 9.0 << 0.3 << QStringList{"41200000"} << false << 10.0 << 9.0 << 1.0 << 0.8 << 100.5 << 0;
        QTest::newRow("untrusted reading keeps energy owed")
            << false << 9.5 << 9.0 << 0.3 << QStringList{"FFFFFFFF"} << false << 9.5 << 9.0 << 0.5 << 0.3 << 100.0 << 0;
        QTest::newRow("first reading FF keeps the baseline mark")
            << true << 0.0 << 0.0 << 0.0 << QStringList{"FFFFFFFF"} << true << 0.0 << 0.0 << 0.0 << 0.0 << 100.0 << 0;
        QTest::newRow("first reading 0 keeps the baseline mark")
            << true << 0.0 << 0.0 << 0.0 << QStringList{"00000000"} << true << 0.0 << 0.0 << 0.0 << 0.0 << 100.0 << 0;
        QTest::newRow("first reading negative keeps the baseline mark")
            << true << 0.0 << 0.0 << 0.0 << QStringList{"C0A00000"} << true << 0.0 << 0.0 << 0.0 << 0.0 << 100.0 << 0;
        QTest::newRow("untrusted then trusted first reading is only a baseline")
            << true << 0.0 << 0.0 << 0.0 << QStringList{"FFFFFFFF", "45DAC000"} << false << 7000.0 << 7000.0 << 0.0
            << 0.0 << 7100.0 << 0;
        QTest::newRow("counter back: new baseline, nothing counted, today kept")
            << false << 500.0 << 490.0 << 0.3 << QStringList{"40400000"} << false << 3.0 << -7.0 << 10.0 << 0.3
            << 100.0 << 1;
        QTest::newRow("counts again from the new baseline")
            << false << 500.0 << 490.0 << 0.0 << QStringList{"40400000", "41200000"} << false << 10.0 << -7.0
            << 17.0 << 7.0 << 107.0 << 1;
    }
    void energyBookkeeping()
    {
        QFETCH(QStringList, readings);
        Rig rig;
        InverterEntry &e = rig.inv();
        QFETCH(bool, baselineMark);
        QFETCH(double, lifetime);
        QFETCH(double, dayStart);
        QFETCH(double, owed);
        e.BaselineMark = baselineMark;
        e.LifetimeEnergy = lifetime;
        e.DayStartEnergy = dayStart;
        // Today is made to agree with the counters before any reading, as the decoder leaves it
        // after a reading.
        e.TodayEnergy = RoundDecimals(2, lifetime - dayStart);
        e.PeriodEnergy = owed;
        rig.model->PlantLifetimeEnergy = 100.0;
        // Passes two days apart: every increase here is one the inverter can have produced.
        for (const QString &r : readings) {
            rig.clock.set(rig.clock.now().addDays(2));
            QVERIFY(rig.decode(StateRequest, stateReply(r)));
        }
        QTEST(e.BaselineMark, "markAfter");
        QTEST(e.LifetimeEnergy, "lifetimeAfter");
        QTEST(e.DayStartEnergy, "dayStartAfter");
        QTEST(e.TodayEnergy, "todayAfter");
        QTEST(e.PeriodEnergy, "periodAfter");
        QTEST(rig.model->PlantLifetimeEnergy, "plantAfter");
        int red = 0;
        for (const LogLine &l : rig.log.lines)
            red += l.ok ? 0 : 1;
        QTEST(red, "redLines");
        // The red line names the old and the new counter. It is checked only for the rows that
        // expect one, both of which drop from 500 to 3.
        if (red)
            QVERIFY(rig.log.count(QStringLiteral("12345678: the energy counter went back from 500 to 3 kWh")) == 1);
    }

    // The bound: rated power x time x 1.25 + 0.01 kWh.
    void plausibleIncreaseBound_data()
    {
        QTest::addColumn<double>("increase");
        QTest::addColumn<int>("watts");
        QTest::addColumn<double>("hours");
        QTest::addColumn<bool>("plausible");
        // With zero hours only the 0.01 kWh allowance is left, so 0.01 passes and 0.02 fails.
        QTest::newRow("nothing") << 0.0 << 200 << 0.0 << true;
        QTest::newRow("rounding allowance only") << 0.01 << 200 << 0.0 << true;
        QTest::newRow("past the rounding allowance") << 0.02 << 200 << 0.0 << false;
        // 1600 W for one hour times 1.25 is 2.0 kWh, plus 0.01 gives 2.01, so 2.02 is over.
        QTest::newRow("one hour at the bound") << 2.01 << 1600 << 1.0 << true;
        QTest::newRow("one hour past the bound") << 2.02 << 1600 << 1.0 << false;
        // Five minutes at 1600 W allow 1.6 x 5/60 x 1.25 + 0.01, about 0.18 kWh, far below 267.
        QTest::newRow("267 kWh in five minutes") << 267.0 << 1600 << 5.0 / 60 << false;
        // A negative time stands for an unknown interval, and then any increase passes.
        QTest::newRow("unknown time") << 267.0 << 1600 << -1.0 << true;
    }
    void plausibleIncreaseBound()
    {
        QFETCH(double, increase);
        QFETCH(int, watts);
        QFETCH(double, hours);
        QTEST(plausibleIncrease(increase, watts, hours), "plausible");
    }

    // A scan reading of a 200 W inverter whose counter stood at 1000 kWh, `minutes` ago (one
    // scan interval of 5 minutes is allowed on top). Booked: the increase is production;
    // otherwise the reading is the new baseline and one red line names the jump.
    void implausibleJumpIsNotBooked_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("reading");
        QTest::addColumn<double>("increase");
        QTest::addColumn<bool>("booked");
        // 44 7A 01 EC = 1000.03, 44 7A 20 00 = 1000.5, 44 7B 00 00 = 1004.0,
        // 44 9E 60 00 = 1267.0, 44 7A 11 EC = 1000.28, 44 7A 12 8F = 1000.29
        QTest::newRow("normal pass") << 5 << "447A01EC" << 0.03 << true;
        // Each bound takes the minutes plus the 5-minute interval. A night allows 0.2 x 845/60 x
        // 1.25 + 0.01, about 3.5 kWh, and three days about 18 kWh, so 0.5 and 4.0 are booked.
        QTest::newRow("a night") << 14 * 60 << "447A2000" << 0.5 << true;
        QTest::newRow("three days off") << 3 * 24 * 60 << "447B0000" << 4.0 << true;
        QTest::newRow("a jump of 267 kWh") << 5 << "449E6000" << 267.0 << false;
        // One hour and the interval: 0.2 x 65/60 x 1.25 + 0.01 = 0.2808 kWh.
        QTest::newRow("just under the bound") << 60 << "447A11EC" << 0.28 << true;
        QTest::newRow("just over the bound") << 60 << "447A128F" << 0.29 << false;
    }
    void implausibleJumpIsNotBooked()
    {
        QFETCH(int, minutes);
        QFETCH(QString, reading);
        QFETCH(double, increase);
        QFETCH(bool, booked);
        Rig rig;
        rig.settings.ScanInterval = 5;
        rig.clock.set(QDateTime(QDate(2021, 3, 7), QTime(9, 0)));
        InverterEntry &e = rig.inv();
        e.LifetimeEnergy = 1000.0;
        e.DayStartEnergy = 999.0;
        e.TodayEnergy = 1.0;
        // CounterTime sets how long ago the stored counter was read, which is the time the bound
        // is taken over.
        e.CounterTime = rig.clock.now().addSecs(-60 * minutes);
        rig.model->PlantLifetimeEnergy = 5000.0;
        QVERIFY(rig.decode(StateRequest, stateReply(reading)));
        // The lifetime counter takes the reading whether or not it is booked. An unbooked jump
        // becomes the new baseline rather than being dropped.
        QCOMPARE(e.LifetimeEnergy, RoundDecimals(2, 1000.0 + increase));
        QCOMPARE(e.PeriodEnergy, booked ? increase : 0.0);
        QCOMPARE(e.TodayEnergy, booked ? RoundDecimals(2, 1.0 + increase) : 1.0);
        QCOMPARE(rig.model->PlantLifetimeEnergy, booked ? RoundDecimals(2, 5000.0 + increase) : 5000.0);
        // CounterTime moves to now in both cases, so the next bound is measured from this reading.
        QCOMPARE(e.CounterTime, rig.clock.now());
        QStringList red;
        for (const LogLine &l : rig.log.lines)
            if (!l.ok)
                red << l.text;
        if (booked) {
            QVERIFY2(red.isEmpty(), qPrintable(red.join(u'\n')));
        } else {
            QCOMPARE(red.size(), 1);
            QVERIFY2(red.first().contains(QStringLiteral("12345678"))
                         && red.first().contains(FormatNumber(RoundDecimals(2, increase)) + QStringLiteral(" kWh")),
                     qPrintable(red.first()));
            // The next pass counts from the new reading.
            rig.clock.set(rig.clock.now().addSecs(300));
            // The follow-up reading, 300 s later, is chosen for each row to lie just above the
            // jumped one. Its booked increase must be positive and under 0.05 kWh, which shows
            // counting goes on from the jump.
            QVERIFY(rig.decode(StateRequest, stateReply(QStringLiteral("449E6000") == reading ? "449E60A4" : "447A147B")));
            QVERIFY(e.PeriodEnergy > 0 && e.PeriodEnergy < 0.05);
        }
    }

    void counterOverflowQueuesThreeResets()
    {
        Rig rig;
        rig.inv().LifetimeEnergy = 9.5;
        rig.inv().DayStartEnergy = 9.0;
        rig.model->PlantLifetimeEnergy = 100.0;
        // The reply is accepted, and three counter resets (command C9, same addressing as the
        // state request, last four bytes zero) go to the operations queue and none to the scan
        // queue.
        QVERIFY(rig.decode(StateRequest, stateReply("FFFFFFFF")));
        QCOMPARE(rig.ops.count(), 3);
        const QString c9 = WithChecksum("43 C9 00 12 01 01 12 34 56 78 00 00 00 00");
        for (int i = 0; i < 3; ++i)
            QCOMPARE(rig.ops.at(i).toHex(), c9);
        QVERIFY(rig.scan.isEmpty());
        // The bad counter counts nothing and keeps the last good reading.
        QCOMPARE(rig.inv().PeriodEnergy, 0.0);
        QCOMPARE(rig.inv().LifetimeEnergy, 9.5);
        // Today is still worked out from the kept counter: 9.5 - 9.0 = 0.5.
        QCOMPARE(rig.inv().TodayEnergy, 0.5);
        QCOMPARE(rig.model->PlantLifetimeEnergy, 100.0);
    }

    // The grade reply sets the grade and leaves the state as the last state reply gave it.
    void powerGradeReplyKeepsTheState()
    {
        Rig rig;
        rig.inv().State = 0;
        // The request is echoed back as its own reply. Its last byte 64 must give grade 100, and
        // the state must stay both when it was 0 and when it was 1.
        const QString request = WithChecksum("43 C3 00 12 01 01 12 34 56 78 00 00 00 64");
        QVERIFY(rig.decode(request, request, QueueKind::Operations));
        QCOMPARE(rig.inv().PowerGrade, 100);
        QCOMPARE(rig.inv().State, 0);
        QCOMPARE(rig.log.texts().last(), QStringLiteral("DudoVur@COM3[Set-Inverter:12345678-Power Grade].....Succeed"));
        rig.inv().State = 1;
        QVERIFY(rig.decode(request, request, QueueKind::Operations));
        QCOMPARE(rig.inv().State, 1);
    }

    // Only a percentage in the echo becomes the grade; the reply is taken either way.
    void powerGradeEcho_data()
    {
        QTest::addColumn<QString>("echo");
        QTest::addColumn<int>("grade");
        QTest::newRow("90 %") << "00 00 00 5A" << 90;
        QTest::newRow("0 %") << "00 00 00 00" << 0;
        // 101 is not a percentage, so the grade of 55 set before stays, yet decode() still returns
        // true.
        QTest::newRow("101 % keeps the grade") << "00 00 00 65" << 55;
        QTest::newRow("FF FF FF FF keeps the grade") << "FF FF FF FF" << 55;
    }
    void powerGradeEcho()
    {
        QFETCH(QString, echo);
        Rig rig;
        rig.inv().PowerGrade = 55;
        const QString request = WithChecksum("43 C3 00 12 01 01 12 34 56 78 00 00 00 5A");
        QVERIFY(rig.decode(request, WithChecksum("43 C3 00 12 01 01 12 34 56 78 " + echo), QueueKind::Operations));
        QTEST(rig.inv().PowerGrade, "grade");
        QCOMPARE(rig.inv().State, 0);
    }

    void switchReplies_data()
    {
        QTest::addColumn<QString>("param");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("currentsCleared");
        QTest::addColumn<QString>("line");
        // "on" gives state 0 and keeps the currents. "off" gives state 1 and "restart" state 0,
        // and both clear the currents and the power.
        QTest::newRow("on") << "01" << 0 << false << "DudoVur@COM3[Turn On-Inverter:12345678].....Succeed";
        QTest::newRow("off") << "02" << 1 << true << "DudoVur@COM3[Turn Off-Inverter:12345678].....Succeed";
        QTest::newRow("restart") << "03" << 0 << true << "DudoVur@COM3[Reboot-Inverter:12345678].....Succeed";
    }
    void switchReplies()
    {
        QFETCH(QString, param);
        QFETCH(bool, currentsCleared);
        Rig rig;
        // The entry starts in state 1 with currents and power set, so every row shows a change or
        // a kept value.
        rig.inv().State = 1;
        rig.inv().DcCurrent = 50000;
        rig.inv().AcCurrent = 15000;
        rig.inv().AcPower = ToFixed(345.0);
        const QString request = WithChecksum("43 C1 00 12 01 01 12 34 56 78 00 00 00 " + param);
        // The reply's inverter bytes are not compared for a switch reply.
        const QString reply = WithChecksum("43 C1 00 12 01 01 99 99 99 99 00 00 00 " + param);
        QVERIFY(rig.decode(request, reply, QueueKind::Operations));
        QTEST(rig.inv().State, "state");
        QCOMPARE(rig.inv().DcCurrent == 0, currentsCleared);
        QCOMPARE(rig.inv().AcCurrent == 0, currentsCleared);
        // No current, no output: the power goes with it.
        QCOMPARE(rig.inv().AcPower == 0, currentsCleared);
        QTEST(rig.log.texts().last(), "line");
    }

    // A firmware reply logs the version the inverter sent (the log line is also the status
    // bar's); a counter-reset reply completes its command with nothing applied or logged.
    void firmwareAndResetReplies()
    {
        Rig rig;
        const InverterEntry before = rig.inv();
        // The reset is decoded first, so afterwards the log must hold exactly the firmware line.
        // The firmware reply's bytes 01 02 00 05 give version 1.2.0.5.
        const QString reset = WithChecksum(QStringLiteral("43 C9 00 12 01 01 12 34 56 78 00 00 00 00"));
        QVERIFY(rig.decode(reset, reset, QueueKind::Operations));
        QVERIFY(rig.log.lines.isEmpty());
        const QString request = WithChecksum(QStringLiteral("43 01 00 12 01 01 12 34 56 78 00 00 00 01"));
        QVERIFY(rig.decode(request, WithChecksum(QStringLiteral("43 01 00 12 01 01 12 34 56 78 01 02 00 05")),
                           QueueKind::Operations));
        QCOMPARE(rig.log.lines, (QList<LogLine>{{true, QStringLiteral("Inverter 12345678: firmware version 1.2.0.5")}}));
        QCOMPARE(rig.inv().State, before.State);
        QCOMPARE(rig.inv().LifetimeEnergy, before.LifetimeEnergy);
    }

    void rejected_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("stateAfter");  // a Fault entry; only a state reply that passed the general checks clears it
        // In this text each byte takes three characters, so characters 42-43 hold the byte after
        // the fourteen bytes of the head. Switching it between 00 and 01 changes it whatever it
        // was.
        QString badSum = stateReply();
        badSum.replace(42, 2, badSum.mid(42, 2) == "00" ? "01" : "00");
        QTest::newRow("wrong checksum") << badSum << 2;
        QString otherModem = StateReply("0013", Area, Inv, "41200000", "5D C0", "01 F4", "59 D8", "00 96", 31);
        QTest::newRow("other DudoVur") << otherModem << 2;
        QTest::newRow("other command") << WithChecksum("43 C1 00 12 01 01 12 34 56 78 00 00 00 01") << 2;
        // The last two rows are refused after the general checks, so their Fault entry is cleared
        // to 0 even though decode() returns false. The first three rows keep 2.
        QTest::newRow("other inverter") << stateReply("41200000", "5D C0", "01 F4", "59 D8", "00 96", 31, "22000003") << 0;
        QTest::newRow("short state reply") << WithChecksum("43 C0 00 12 01 01 12 34 56 78 41 20 00 00") << 0;
    }
    void rejected()
    {
        QFETCH(QString, reply);
        Rig rig;
        rig.inv().State = 2;
        rig.inv().LifetimeEnergy = 9.5;
        // Refused replies write no readings, no log line and no record of a pass.
        QVERIFY(!rig.decode(StateRequest, reply));
        QTEST(rig.inv().State, "stateAfter");
        QCOMPARE(rig.inv().LifetimeEnergy, 9.5);
        QCOMPARE(rig.inv().DcVoltage, 0);
        QVERIFY(rig.log.lines.isEmpty());
        QVERIFY(rig.recorder->calls.isEmpty());
    }

    // A wrong value after the checksummed head is not detected.
    void tailIsNotChecksummed()
    {
        Rig rig;
        QString reply = stateReply();
        // Characters 45-49 hold the DC voltage field, right after that byte. Changing it to 00 10
        // goes unnoticed and decodes as 0.16 V.
        reply.replace(45, 5, "00 10");
        QVERIFY(rig.decode(StateRequest, reply));
        QCOMPARE(fixedValue(rig.inv().DcVoltage), 0.16);
    }

    void lastInverterOfScanRecordsThePass()
    {
        Rig rig;
        // The last inverter has no area, so its request and reply carry 00 00 there.
        rig.model->Inverters[3].LifetimeEnergy = 9.5;
        const QString request = WithChecksum("43 C0 00 12 00 00 22 00 00 03 00 00 00 00");
        const QString reply = StateReply("0012", "", "22000003", "41200000", "5D C0", "01 F4", "59 D8", "00 96", 31);
        QVERIFY(rig.decode(request, reply, QueueKind::Operations));
        QVERIFY(rig.recorder->calls.isEmpty());  // a user's refresh ends no pass
        // Only a scan reply for the last entry records the pass: a save and then the pass. The
        // owed sum is 10.0 - 9.5 = 0.5.
        QVERIFY(rig.decode(request, reply, QueueKind::Scan));
        QCOMPARE(rig.recorder->calls, (QStringList{"save", "pass"}));
        QCOMPARE(rig.recorder->periodSums, QList<double>{0.5});
        // A scan reply for entry 2 adds no recorder calls, because it is not the last entry of the
        // scan.
        QVERIFY(rig.decode(StateRequest, stateReply(), QueueKind::Scan));  // not the last one
        QCOMPARE(rig.recorder->calls.size(), 2);
    }
};

QTEST_MAIN(TestReplyDecoder)
#include "tst_reply_decoder.moc"
