// The ALARMS table: plant-health changes are written in the transaction of the pass that
// raised or ended them (kept with it while the history cannot be written), and the alarms
// open at exit are read back for the next start, with today's passes for the day's figures;
// likewise the user's switch-offs and the automatic restarts sent.

#include "support/store_fixture.h"

#include "store/alarm_store.h"
#include "store/health_keeper.h"

#include <QFile>
#include <QtTest>

namespace {

health::Change change(health::Change::Type type, const QString &id, health::AlarmKind kind, const QDateTime &start,
                      const QDateTime &end = {})
{
    health::Change c;
    c.type = type;
    c.alarm.miid = id;
    c.alarm.kind = kind;
    c.alarm.start = start;
    c.alarm.end = end;
    c.alarm.value = 35;
    c.alarm.peers = 41.5;
    c.alarm.threshold = 30;
    return c;
}

const QDate Day(2021, 3, 7);

}  // namespace

class TstAlarms : public QObject {
    Q_OBJECT

    // Two inverters; one pass at hh:mm carrying the changes.
    HistoryWriter::Outcome pass(StoreFixture &f, QTime at, const QVector<health::Change> &changes)
    {
        f.clock.set(QDateTime(Day, at));
        PassRecord p = PassRecord::take(*f.model, f.clock.now());
        p.alarmChanges = changes;
        return f.writer->Record(std::move(p));
    }
    void twoInverters(StoreFixture &f)
    {
        QVERIFY(f.load());
        putInverter(*f.model, "11000001");
        putInverter(*f.model, "12000002");
    }

private slots:
    void raisedAndEndedGoWithTheirPass()
    {
        StoreFixture f;
        twoInverters(f);
        const QDateTime t10(Day, QTime(10, 0)), t11(Day, QTime(11, 0));
        QVERIFY(pass(f, QTime(10, 0), {change(health::Change::Raised, "12000002", health::AlarmKind::NoReply, t10)})
                    .recorded);
        const auto raised = f.rows(Db::Detail, "SELECT MIID, ALKIND, ALSTART, ALEND, ALVALUE, ALPEERS, ALTHRESHOLD, "
                                               "ALACKED FROM ALARMS");
        QCOMPARE(raised.size(), 1);
        QCOMPARE(raised[0][0].toString(), QStringLiteral("12000002"));
        QCOMPARE(raised[0][1].toString(), QStringLiteral("no_reply"));
        QCOMPARE(raised[0][2].toDateTime(), t10);
        QVERIFY(raised[0][3].isNull());
        QCOMPARE(raised[0][4].toDouble(), 35.0);
        QCOMPARE(raised[0][5].toDouble(), 41.5);
        QCOMPARE(raised[0][6].toDouble(), 30.0);
        QCOMPARE(raised[0][7].toInt(), 0);
        QVERIFY(f.value(Db::Detail, "SELECT ALID FROM ALARMS").toLongLong() > 0);

        // A pass without changes touches nothing; the end sets ALEND on the open row only.
        QVERIFY(pass(f, QTime(10, 30), {}).recorded);
        QVERIFY(pass(f, QTime(11, 0),
                     {change(health::Change::Ended, "12000002", health::AlarmKind::NoReply, t10, t11),
                      change(health::Change::Raised, "12000002", health::AlarmKind::Fault, t11)})
                    .recorded);
        QCOMPARE(f.rows(Db::Detail, "SELECT ALKIND, ALEND FROM ALARMS ORDER BY ALID"),
                 (QList<QVariantList>{{"no_reply", t11}, {"fault", QVariant(QMetaType(QMetaType::QDateTime))}}));
        QVector<health::Alarm> open;
        QString error;
        QVERIFY(f.db->SwitchDetailCon(true, false));
        QVERIFY(AlarmStore::readOpen(f.db->DetailCon(), &open, &error));
        QCOMPARE(open.size(), 1);
        QCOMPARE(open[0].kind, health::AlarmKind::Fault);
        QVERIFY(open[0].open());
    }

    void aPassThatCannotBeWrittenKeepsItsAlarms()
    {
        StoreFixture f;
        twoInverters(f);
        QVERIFY(f.db->SwitchDetailCon(false, false));
        const QString moved = f.settings.detailDbPath + ".away";
        QVERIFY(QFile::rename(f.settings.detailDbPath, moved));
        const QDateTime t10(Day, QTime(10, 0));
        QVERIFY(!pass(f, QTime(10, 0), {change(health::Change::Raised, "11000001", health::AlarmKind::Outage, t10)})
                     .recorded);
        QVERIFY(QFile::rename(moved, f.settings.detailDbPath));
        QVERIFY(pass(f, QTime(10, 5), {}).recorded);
        // Written with its own pass, once.
        QCOMPARE(f.rows(Db::Detail, "SELECT MIID, ALKIND, ALSTART FROM ALARMS"),
                 (QList<QVariantList>{{"11000001", "outage", t10}}));
        QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM TOTALPOWER").toInt(), 2);
    }

    void alarmsThatCannotBeWrittenTakeTheirPassWithThem()
    {
        StoreFixture f;
        twoInverters(f);
        QVERIFY(f.exec(Db::Detail, "DROP TABLE ALARMS"));
        const QDateTime t10(Day, QTime(10, 0));
        QVERIFY(!pass(f, QTime(10, 0), {change(health::Change::Raised, "11000001", health::AlarmKind::Fault, t10)})
                     .recorded);
        // One transaction: neither the plant row nor the inverter rows nor the ledger moved.
        QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM TOTALPOWER").toInt(), 0);
        QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM DETAILHISTORY").toInt(), 0);
        QCOMPARE(f.writer->pending(), 1);
    }

    void keeperRestoresOpenAlarmsAndReadsTodaysPasses()
    {
        StoreFixture f;
        twoInverters(f);
        const QDateTime t9(Day, QTime(9, 0)), t10(Day, QTime(10, 0));
        f.model->Inverters[1].PeriodEnergy = 0.25;
        f.model->Inverters[2].State = 2;
        QVERIFY(pass(f, QTime(9, 0),
                     {change(health::Change::Raised, "11000001", health::AlarmKind::Outage, t9),
                      change(health::Change::Raised, "12000002", health::AlarmKind::Underperformance, t9)})
                    .recorded);
        QVERIFY(pass(f, QTime(10, 0),
                     {change(health::Change::Ended, "11000001", health::AlarmKind::Outage, t9, t10)})
                    .recorded);

        HealthKeeper keeper;
        QList<HealthReport> reports;
        keeper.setObserver([&](const HealthReport &r) { reports << r; });
        keeper.load(*f.db, {{"11000001", "0001"}}, Day);
        QCOMPARE(reports.size(), 1);
        QVERIFY(reports[0].error.isEmpty());
        QCOMPARE(reports[0].open.size(), 1);
        QCOMPARE(reports[0].open[0].miid, QStringLiteral("12000002"));
        QCOMPARE(reports[0].open[0].kind, health::AlarmKind::Underperformance);

        // The day's passes as the history has them, for the day's running figures.
        QVector<health::PassSample> passes;
        QString error;
        QVERIFY(AlarmStore::readDayPasses(f.db->DetailCon(), Day, {{"11000001", "0001"}}, &passes, &error));
        QCOMPARE(passes.size(), 2);
        QCOMPARE(passes[0].time, t9);
        QCOMPARE(passes[0].inverters.size(), 2);
        const health::InverterSample &a = passes[0].inverters[0];
        QCOMPARE(a.id, QStringLiteral("11000001"));
        QCOMPARE(a.area, QStringLiteral("0001"));
        QCOMPARE(a.energyKwh, 0.25);
        QVERIFY(a.ratedW > 0);
        QVERIFY(a.answered);
        // Recorded in Fault: it answered with a fault (a silence is not made up from the history).
        QVERIFY(passes[0].inverters[1].answered);
        QCOMPARE(passes[0].inverters[1].state, 2);
        QVERIFY(AlarmStore::readDayPasses(f.db->DetailCon(), Day.addDays(1), {}, &passes, &error));
        QVERIFY(passes.isEmpty());
    }

    void sampleOfThePassTakesTheMarksOnce()
    {
        StationModel m;
        putInverter(m, "11000001");
        m.Inverters[1].Answered = true;
        m.Inverters[1].UserOff = true;
        m.Inverters[1].PowerGrade = 50;
        m.Inverters[1].AcPower = 1534600;
        m.Inverters[1].PeriodEnergy = 0.02;
        m.Inverters[1].DataPlusID = "0002";
        const health::PassSample s = HealthKeeper::SampleOf(m, QDateTime(Day, QTime(12, 0)));
        QCOMPARE(s.inverters.size(), 1);
        const health::InverterSample &i = s.inverters[0];
        QVERIFY(i.answered);
        QVERIFY(i.switchedOff);
        QCOMPARE(i.gradePercent, 50);
        QCOMPARE(i.acPowerW, 153.46);
        QCOMPARE(i.energyKwh, 0.02);
        QCOMPARE(i.area, QStringLiteral("0002"));
        QVERIFY(!m.Inverters[1].Answered);  // the next pass starts unanswered
        QVERIFY(m.Inverters[1].AnsweredInPass);  // what is published until then
        QVERIFY(!HealthKeeper::SampleOf(m, QDateTime(Day, QTime(12, 5))).inverters[0].answered);
        QVERIFY(!m.Inverters[1].AnsweredInPass);
    }
    // The user's switch-off outlives a restart: read back at the start, the inverter keeps
    // its mark and is not judged an outage; switching it on again clears the record.
    void userSwitchOffIsRestoredAtTheStart()
    {
        StoreFixture f;
        QVERIFY(f.load());
        QString error;
        QVERIFY2(HealthKeeper::recordUserOff(*f.db, "11000001", true, &error), qPrintable(error));
        QVERIFY2(HealthKeeper::recordUserOff(*f.db, "11000001", true, &error), qPrintable(error));  // twice: one row
        QVERIFY2(HealthKeeper::recordUserOff(*f.db, "11000004", true, &error), qPrintable(error));
        QVERIFY2(HealthKeeper::recordUserOff(*f.db, "11000004", false, &error), qPrintable(error));
        f.build();  // a restart: the files stay
        QVERIFY(f.load());
        QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM USEROFF").toInt(), 1);

        health::Settings settings;
        settings.outageMinutes = 30;
        HealthKeeper keeper(settings);
        QList<HealthReport> reports;
        keeper.setObserver([&](const HealthReport &r) { reports << r; });
        keeper.load(*f.db, {}, Day);
        QCOMPARE(reports.size(), 1);
        QVERIFY(reports[0].userOffRead);
        QCOMPARE(reports[0].userOff, QStringList{"11000001"});

        // Two silent inverters beside producing peers: only the one not switched off is an outage.
        StationModel m;
        for (const char *id : {"11000001", "11000002", "11000003", "11000004", "11000005"})
            putInverter(m, id, "0001");
        HealthKeeper::applyUserOff(m, reports[0].userOff);
        QVERIFY(m.Inverters[1].UserOff);
        QVERIFY(!m.Inverters[4].UserOff);
        QSet<QString> outages;
        for (int k = 0; k <= 12; ++k) {
            for (int s = 1; s <= m.InverterCount; ++s) {
                InverterEntry &e = m.Inverters[s];
                const bool silent = s == 1 || s == 4;
                e.Answered = true;
                e.State = silent ? 1 : 0;
                e.AcPower = silent ? 0 : 2000000;
                e.PeriodEnergy = silent ? 0 : 0.017;
            }
            health::PassSample p = HealthKeeper::SampleOf(m, QDateTime(Day, QTime(11, 0).addSecs(k * 300)));
            p.passMinutes = 5;
            for (const health::Change &c : keeper.judge(p))
                if (c.type == health::Change::Raised && c.alarm.kind == health::AlarmKind::Outage)
                    outages << c.alarm.miid;
        }
        QCOMPARE(outages, QSet<QString>{"11000004"});

        // A deleted inverter takes its switch-off with it.
        keeper.forget(*f.db, "11000001", QDateTime(Day, QTime(12, 10)));
        QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM USEROFF").toInt(), 0);
    }

    // AutoRestart tries at most once an hour and three times a day per inverter, and the
    // tries are recorded with their pass, so a restart of the program allows no more: an
    // inverter in Fault state all day beside producing peers is restarted at 11:05, 12:05
    // and 13:05 although the program restarts at 11:30 and at 13:30.
    void autoRestartLimitsOutliveARestart()
    {
        StoreFixture f;
        QVERIFY(f.load());
        health::Settings settings;
        settings.autoRestart = true;
        settings.outageMinutes = 5;
        QStringList tries;  // "hh:mm id"
        // Each start: the registry of four (the fixture keeps none in its file).
        auto runUntil = [&](QTime from, QTime until) {
            for (const char *id : {"11000001", "11000002", "11000003", "11000004"})
                putInverter(*f.model, id, "0001");
            HealthKeeper keeper(settings);
            QHash<QString, QString> areaOf;
            for (int s = 1; s <= f.model->InverterCount; ++s)
                areaOf.insert(f.model->Inverters[s].InverterID, QStringLiteral("0001"));
            keeper.load(*f.db, areaOf, Day);
            for (QTime t = from; t <= until; t = t.addSecs(300)) {
                for (int s = 1; s <= f.model->InverterCount; ++s) {
                    InverterEntry &e = f.model->Inverters[s];
                    const bool faulted = s == 2;
                    e.Answered = true;
                    e.State = faulted ? 2 : 0;
                    e.AcPower = faulted ? 0 : 2000000;
                    e.PeriodEnergy = faulted ? 0 : 0.017;
                }
                f.clock.set(QDateTime(Day, t));
                health::PassSample sample = HealthKeeper::SampleOf(*f.model, HistoryWriter::RecordTime(f.clock.now()));
                sample.passMinutes = 5;
                PassRecord pass = PassRecord::take(*f.model, f.clock.now());
                pass.alarmChanges = keeper.judge(sample, &pass.restartTries);
                for (const health::RestartTry &r : std::as_const(pass.restartTries))
                    tries << r.at.toString(QStringLiteral("HH:mm ")) + r.miid;
                QVERIFY(f.writer->Record(std::move(pass)).recorded);
            }
        };
        runUntil(QTime(11, 0), QTime(11, 30));
        QCOMPARE(tries, QStringList{"11:05 11000002"});
        // A start at 11:35 sees the Fault state all morning in the history, and the try.
        f.build();  // a restart: the files stay
        QVERIFY(f.load());
        runUntil(QTime(11, 35), QTime(13, 30));
        QCOMPARE(tries, (QStringList{"11:05 11000002", "12:05 11000002", "13:05 11000002"}));
        // A start at 13:35: the day's three are spent.
        f.build();  // a restart: the files stay
        QVERIFY(f.load());
        runUntil(QTime(13, 35), QTime(15, 30));
        QCOMPARE(tries.size(), 3);
        QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM AUTORESTARTS WHERE MIID = '11000002'").toInt(), 3);
        QCOMPARE(f.value(Db::Detail, "SELECT MAX(ARTIME) FROM AUTORESTARTS").toDateTime(), QDateTime(Day, QTime(13, 5)));
    }
};

QTEST_GUILESS_MAIN(TstAlarms)
#include "tst_alarms.moc"
