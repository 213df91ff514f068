// History writers and history queries on real database files.

#include "support/store_fixture.h"

#include "i18n/lang_table.h"
#include "store/history_generator.h"

#include <QtTest>

using PeriodSums = QVector<HistoryQueries::PeriodSum>;

// Exercises the history writer and the history queries against real database files through
// StoreFixture, which supplies the model, a settable clock, a log and direct SQL access to the
// detail and system databases. The writer tests set inverter readings on the model, run recordPass
// at chosen clock times, then read back TOTALPOWER, DETAILHISTORY, the day roll-ups and the energy
// ledger. Some of these passes fail, are kept, and are written once the file comes back. The query
// tests insert DETAILHISTORY or TOTALPOWER rows directly and compare each period's sums with
// totals added by hand. The PeriodSum equality compares kWh with qFuzzyCompare on 1 + value, so
// sums near zero are compared by absolute rather than relative difference.
static bool operator==(const HistoryQueries::PeriodSum &a, const HistoryQueries::PeriodSum &b)
{
    return a.unit == b.unit && qFuzzyCompare(1 + a.kwh, 1 + b.kwh);
}

// QTest calls this overload to print two PeriodSums vectors when a QCOMPARE of them fails. Each
// entry prints as unit:kWh and entries are joined by spaces, for example 2019:8 2020:12.5. The
// text is returned as a qstrdup copy because QTest frees it with delete[].
[[maybe_unused]] static char *toString(const PeriodSums &v)
{
    QStringList parts;
    for (const auto &p : v)
        parts << QString("%1:%2").arg(p.unit).arg(p.kwh);
    return qstrdup(qPrintable(parts.join(' ')));
}

// Each private slot is one test; a slot with a _data twin runs once for every row that twin adds.
class TstHistory : public QObject {
    Q_OBJECT
private slots:
    void recordAndLogTime_data();
    void recordAndLogTime();
    void writersRecordOnePass();
    void writersWithNoInverter();
    void secondWriteOfTheSameMinuteAddsToItsRows();
    void failedPassIsKeptAndWrittenWithItsOwnTime();
    void passesKeptLongerThanTheBoundAreFolded();
    void plantRowFailureWritesNothingOfThePass();
    void corruptDetailFile();
    void dashboardSumsMoveForwardAfterCommittedWrites();
    void barChartSums();
    void gridQueriesMatchThePerInverterStatements_data();
    void gridQueriesMatchThePerInverterStatements();
    void gridOfEmptyHistory();
    void dayPowerRows();
    void generatedHistoryIsConsistent_data();
    void generatedHistoryIsConsistent();
};

void TstHistory::recordAndLogTime_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("log");
    // The record text leaves hours and minutes unpadded and sets the seconds to 00, while the log
    // text pads both to two digits: 09:05:41 gives 9:5:00 and 09:05. The seconds never reach
    // either text.
    QTest::newRow("09:05") << QDateTime(QDate(2021, 3, 7), QTime(9, 5, 41)) << "2021-03-07 9:5:00"
                           << "2021-03-07 09:05";
    QTest::newRow("14:00") << QDateTime(QDate(2021, 3, 7), QTime(14, 0)) << "2021-03-07 14:0:00"
                           << "2021-03-07 14:00";
    // Minute zero of a leap day checks that hour 0 prints as 0 in the record text and as 00 in the
    // log text, and that 59 seconds do not round up to the next minute.
    QTest::newRow("midnight") << QDateTime(QDate(2024, 2, 29), QTime(0, 0, 59)) << "2024-02-29 0:0:00"
                              << "2024-02-29 00:00";
}

void TstHistory::recordAndLogTime()
{
    QFETCH(QDateTime, now);
    QTEST(HistoryWriter::RecordTimeText(now), "record");
    QTEST(HistoryWriter::LogTimeText(now), "log");
}

// Loads the store and registers two inverters with readings chosen so that every column of one
// pass can be checked. AcPower and DcVoltage are stored in units of 1/10000, so 1534600 reads
// 153.46 W and 305000 reads 30.5 V.
static void twoInverters(StoreFixture &f)
{
    QVERIFY(f.load());
    putInverter(*f.model, "11000001");
    putInverter(*f.model, "12000002");
    StationModel &m = *f.model;
    m.Inverters[1].AcPower = 1534600;  // 153.46 W
    m.Inverters[2].AcPower = 201000;   // 20.1 W
    m.Inverters[1].PeriodEnergy = 0.02;
    m.Inverters[2].PeriodEnergy = 0.01;
    m.Inverters[1].DcVoltage = 305000;
    m.Inverters[1].Temperature = 41;
    m.Inverters[2].State = 2;
    m.PlantLifetimeEnergy = 1234.56784;  // the rows hold four decimals
}

void TstHistory::writersRecordOnePass()
{
    StoreFixture f;
    twoInverters(f);
    f.clock.set(QDateTime(QDate(2021, 3, 7), QTime(9, 5, 41)));
    f.model->Inverters[1].LifetimeEnergy = 812.25;
    f.model->Inverters[2].BaselineMark = true;
    // The pass runs at 09:05:41 and is written under the minute 09:05, with nothing left pending.
    f.recordPass();
    QCOMPARE(f.writer->pending(), 0);

    const QDateTime at(QDate(2021, 3, 7), QTime(9, 5));
    const auto plant = f.rows(Db::Detail, "SELECT MIDATE, MIPOWERFIVE, MIPOWERKWHFIVE, MIPOWERKWHALL FROM TOTALPOWER");
    QCOMPARE(plant.size(), 1);
    QCOMPARE(plant[0][0].toDateTime(), at);
    // The plant row sums the inverters: 153.46 + 20.1 = 173.56 W and 0.02 + 0.01 = 0.03 kWh. The
    // plant lifetime 1234.56784 is cut to four decimals.
    QCOMPARE(plant[0][1].toDouble(), 173.56);
    QCOMPARE(plant[0][2].toDouble(), 0.03);
    QCOMPARE(plant[0][3].toDouble(), 1234.5678);

    const auto rows = f.rows(Db::Detail, "SELECT MIID, MIMODEL, MIDATE, MISTATUS, MIPOWERVDC, MIPOWERFIVE, "
                                         "MIPOWERKWHFIVE, MIPOWERKWHALL, MIPOWERTRACK, MITEMPERATURE "
                                         "FROM DETAILHISTORY ORDER BY MIID");
    QCOMPARE(rows.size(), 2);
    // Model code 11 matches the ID's first two digits, status is 0 and MIPOWERTRACK reads 100. The
    // lifetime column holds the plant lifetime, not the inverter's own counter.
    QCOMPARE(rows[0], (QVariantList{"11000001", 11, at, 0, 30.5, 153.46, 0.02, 1234.5678, 100, 41}));
    QCOMPARE(rows[1][3].toInt(), 2);
    QCOMPARE(rows[1][6].toDouble(), 0.01);
    for (const auto &r : rows) {
        QCOMPARE(r[2].toDateTime(), at);
        QCOMPARE(r[7].toDouble(), plant[0][3].toDouble());
    }
    // Writing consumes each inverter's period energy, so the following pass records only what came
    // after it.
    QCOMPARE(f.model->Inverters[1].PeriodEnergy, 0.0);
    QCOMPARE(f.model->Inverters[2].PeriodEnergy, 0.0);
    // The ledger holds the counters the rows record up to; an inverter still waiting for
    // its first trusted reading has none.
    QCOMPARE(f.rows(Db::Detail, "SELECT MIID, MIPOWERKWH FROM ENERGYLEDGER ORDER BY MIID"),
             (QList<QVariantList>{{"11000001", 812.25}}));
    // Both lines the written pass logs carry its minute in the log form.
    QVERIFY(f.log.has(true, LangText(136) + ":[2021-03-07 09:05]"));
    QVERIFY(f.log.has(true, LangText(132) + ":[2021-03-07 09:05]"));

    // The next pass records only what was produced since.
    f.model->Inverters[1].PeriodEnergy = 0.05;
    f.clock.set(QDateTime(QDate(2021, 3, 7), QTime(9, 10)));
    f.recordPass();
    // The inverter's two rows sum to 0.02 + 0.05 = 0.07.
    QCOMPARE(f.value(Db::Detail, "SELECT SUM(MIPOWERKWHFIVE) FROM DETAILHISTORY WHERE MIID = '11000001'").toDouble(), 0.07);
}

// The exit's flush right after a pass (or a restart within the minute) falls in the pass's
// minute: its energy goes into that minute's rows, and an inverter the first write did not
// have gets a row of its own; no minute holds two rows of one kind.
void TstHistory::secondWriteOfTheSameMinuteAddsToItsRows()
{
    StoreFixture f;
    twoInverters(f);
    f.clock.set(QDateTime(QDate(2021, 3, 7), QTime(13, 27, 5)));
    // The first pass at 13:27:05 writes plant 173.56 W and 0.03 kWh, with 0.02 kWh for inverter 1.
    f.recordPass();
    f.model->Inverters[1].PeriodEnergy = 0.005;
    f.model->Inverters[1].AcPower = 1000000;  // 100 W
    putInverter(*f.model, "13000003");
    f.model->Inverters[3].PeriodEnergy = 0.01;
    f.clock.set(QDateTime(QDate(2021, 3, 7), QTime(13, 27, 50)));
    // This second pass in the same minute replaces the powers with the latest readings: 100 + 20.1
    // + 0 = 120.1 W for the plant. The energy is added instead: 0.03 + 0.005 + 0.01 = 0.045 kWh
    // for the plant and 0.02 + 0.005 = 0.025 for inverter 1. Inverter 2 had no new energy and
    // keeps 0.01.
    f.recordPass();
    QCOMPARE(f.writer->pending(), 0);

    const QDateTime at(QDate(2021, 3, 7), QTime(13, 27));
    QCOMPARE(f.rows(Db::Detail, "SELECT MIDATE, MIPOWERFIVE, MIPOWERKWHFIVE FROM TOTALPOWER"),
             (QList<QVariantList>{{at, 120.1, 0.045}}));
    QCOMPARE(f.rows(Db::Detail, "SELECT MIID, MIDATE, MIPOWERFIVE, MIPOWERKWHFIVE FROM DETAILHISTORY ORDER BY MIID"),
             (QList<QVariantList>{{"11000001", at, 100.0, 0.025}, {"12000002", at, 20.1, 0.01}, {"13000003", at, 0.0, 0.01}}));
    // The day's roll-ups follow the added energy.
    QCOMPARE(f.value(Db::Detail, "SELECT MIPOWERKWH FROM PLANTDAILYENERGY").toDouble(), 0.045);

    // The next minute has rows of its own.
    f.model->Inverters[2].PeriodEnergy = 0.02;
    f.clock.set(QDateTime(QDate(2021, 3, 7), QTime(13, 28, 1)));
    f.recordPass();
    // The 13:28 pass adds one plant row and three inverter rows, giving 2 and 3 + 3. The energy
    // becomes 0.045 + 0.02 = 0.065.
    QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM TOTALPOWER").toInt(), 2);
    QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM DETAILHISTORY").toInt(), 6);
    QCOMPARE(f.value(Db::Detail, "SELECT SUM(MIPOWERKWHFIVE) FROM DETAILHISTORY").toDouble(), 0.065);
}

void TstHistory::writersWithNoInverter()
{
    StoreFixture f;
    QVERIFY(f.load());
    f.model->PlantLifetimeEnergy = 12.34567;
    // With no inverter the pass still writes a plant row of zeros carrying the rounded lifetime
    // 12.3457. The row lands in the minute the fixture clock starts in, which the log check below
    // names.
    f.recordPass();
    QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM DETAILHISTORY").toInt(), 0);
    QCOMPARE(f.rows(Db::Detail, "SELECT MIPOWERFIVE, MIPOWERKWHFIVE, MIPOWERKWHALL FROM TOTALPOWER"),
             (QList<QVariantList>{{0.0, 0.0, 12.3457}}));
    QVERIFY(f.log.has(true, LangText(132) + ":[2021-03-07 09:05]"));
}

void TstHistory::failedPassIsKeptAndWrittenWithItsOwnTime()
{
    StoreFixture f;
    twoInverters(f);
    // The pass at the fixture's starting time is written normally and becomes the one inverter row
    // before 09:10.
    QVERIFY(f.recordPass().recorded);
    // The history file goes away (a disk unmounted, a server restarted): the next passes are
    // kept in order, each logged once.
    const QString moved = f.settings.detailDbPath + ".away";
    // The detail connection is switched off before the history file is renamed away.
    QVERIFY(f.db->SwitchDetailCon(false, false));
    QVERIFY(QFile::rename(f.settings.detailDbPath, moved));
    const double produced[] = {0.04, 0.05};
    const QTime at[] = {QTime(9, 10), QTime(9, 15)};
    for (int i = 0; i < 2; ++i) {
        f.model->Inverters[1].PeriodEnergy = produced[i];
        f.model->Inverters[1].LifetimeEnergy += produced[i];
        f.clock.set(QDateTime(QDate(2021, 3, 7), at[i]));
        const HistoryWriter::Outcome o = f.recordPass();
        // Each failed pass is kept: pending counts 1, then 2, and the reason names PVMDETAIL.FDB.
        // The model's period energy is cleared because the kept pass now holds it.
        QVERIFY(!o.recorded);
        QCOMPARE(o.pending, i + 1);
        QVERIFY(o.why.contains("PVMDETAIL.FDB"));
        QCOMPARE(f.model->Inverters[1].PeriodEnergy, 0.0);  // owed by the kept pass now
    }
    QCOMPARE(f.log.count(LangText(133)), 2);  // one line per pass, not one per writer
    // Two failed passes give two such lines.
    QCOMPARE(f.log.count("History not recorded"), 2);

    // Back: the kept passes go first, each at its own time, then the new one.
    QVERIFY(QFile::rename(moved, f.settings.detailDbPath));
    f.model->Inverters[1].PeriodEnergy = 0.06;
    f.clock.set(QDateTime(QDate(2021, 3, 7), QTime(9, 20)));
    // The first pass after the file returns writes the two kept passes and then itself, 3 in all,
    // each under its own minute.
    const HistoryWriter::Outcome back = f.recordPass();
    QVERIFY(back.recorded);
    QCOMPARE(back.written, 3);
    QCOMPARE(f.rows(Db::Detail, "SELECT MIDATE, MIPOWERKWHFIVE FROM DETAILHISTORY WHERE MIID = '11000001' "
                                "AND MIDATE > ? ORDER BY MIDATE",
                    {QDateTime(QDate(2021, 3, 7), QTime(9, 5))}),
             (QList<QVariantList>{{QDateTime(QDate(2021, 3, 7), QTime(9, 10)), 0.04},
                                  {QDateTime(QDate(2021, 3, 7), QTime(9, 15)), 0.05},
                                  {QDateTime(QDate(2021, 3, 7), QTime(9, 20)), 0.06}}));
    // Plant and inverter rows agree pass by pass.
    QCOMPARE(f.value(Db::Detail, "SELECT SUM(MIPOWERKWHFIVE) FROM TOTALPOWER").toDouble(),
             f.value(Db::Detail, "SELECT SUM(MIPOWERKWHFIVE) FROM DETAILHISTORY").toDouble());
    // Four plant rows: 09:05, 09:10, 09:15 and 09:20.
    QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM TOTALPOWER").toInt(), 4);
    // The return is logged once, not once per pass written.
    QCOMPARE(f.log.count("History recorded again"), 1);
}

void TstHistory::passesKeptLongerThanTheBoundAreFolded()
{
    StoreFixture f;
    twoInverters(f);
    // Both period energies start at zero, so only the outage passes carry energy, all of it
    // inverter 1's.
    f.model->Inverters[1].PeriodEnergy = 0;
    f.model->Inverters[2].PeriodEnergy = 0;
    QVERIFY(f.db->SwitchDetailCon(false, false));
    const QString moved = f.settings.detailDbPath + ".away";
    QVERIFY(QFile::rename(f.settings.detailDbPath, moved));
    // Three kept passes: days 0, 3 and 8 of an outage. The first is older than the bound
    // when the third comes, and is folded into the second.
    const int days[] = {0, 3, 8};
    for (int d : days) {
        // Inverter 1 produces 1, 4 and 9 kWh at 12:00 on days 0, 3 and 8.
        f.model->Inverters[1].PeriodEnergy = 1.0 + d;
        f.clock.set(QDateTime(QDate(2021, 3, 7).addDays(d), QTime(12, 0)));
        QVERIFY(!f.recordPass().recorded);
    }
    // Only two passes stay kept, because the day-0 pass was folded when the day-8 pass came. A
    // pass eight days old is therefore past the bound, and one five days old is not.
    QCOMPARE(f.writer->pending(), 2);
    QVERIFY(QFile::rename(moved, f.settings.detailDbPath));
    QVERIFY(f.writer->Flush().recorded);
    // The folded pass takes the later time, March 10, with 1 + 4 = 5 kWh. The day-8 pass stays
    // alone at 9 kWh on March 15.
    QCOMPARE(f.rows(Db::Detail, "SELECT MIDATE, MIPOWERKWHFIVE FROM DETAILHISTORY WHERE MIID = '11000001' "
                                "ORDER BY MIDATE"),
             (QList<QVariantList>{{QDateTime(QDate(2021, 3, 10), QTime(12, 0)), 5.0},
                                  {QDateTime(QDate(2021, 3, 15), QTime(12, 0)), 9.0}}));
}

void TstHistory::plantRowFailureWritesNothingOfThePass()
{
    StoreFixture f;
    twoInverters(f);
    // Dropping the plant table makes the plant row's write fail.
    QVERIFY(f.exec(Db::Detail, "DROP TABLE TOTALPOWER"));
    QVERIFY(!f.recordPass().recorded);
    // The minute gets exactly one failure line and neither of the two lines a written pass logs.
    QCOMPARE(f.log.count(LangText(133) + ":[2021-03-07 09:05]"), 1);
    QVERIFY(!f.log.has(true, LangText(136) + ":[2021-03-07 09:05]"));
    QVERIFY(!f.log.has(true, LangText(132) + ":[2021-03-07 09:05]"));
    // Neither an inverter row nor a ledger row is left behind, so the failed plant row takes the
    // rest of the pass with it.
    QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM DETAILHISTORY").toInt(), 0);
    QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM ENERGYLEDGER").toInt(), 0);
}

void TstHistory::corruptDetailFile()
{
    StoreFixture f;
    twoInverters(f);
    // The fixture is torn down so the detail file can be overwritten with 32 KiB of zero bytes,
    // then rebuilt over the same paths.
    f.teardown();
    QFile bad(f.settings.detailDbPath);
    QVERIFY(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
    bad.write(QByteArray(32 * 1024, '\0'));
    bad.close();
    f.build();
    QVERIFY(f.load());  // the system database is fine
    putInverter(*f.model, "11000001");
    f.model->Inverters[1].PeriodEnergy = 0.02;
    // The pass against the unreadable file is kept with inverter 1's 0.02 kWh. It is logged as one
    // failure line, and that line names PVMDETAIL.FDB.
    f.recordPass();
    QCOMPARE(f.log.count(LangText(133)), 1);
    QCOMPARE(f.log.count("PVMDETAIL.FDB"), 1);  // one line for the pass
    QCOMPARE(f.writer->pending(), 1);
    QCOMPARE(f.writer->keptEnergy("11000001"), 0.02);
    // Queries on the unreadable file return no value rather than zeros.
    QVERIFY(!f.queries->TodayEnergy());
    QVERIFY(!f.queries->InverterSums(2021, 3));
    // The file keeps its size, so the store neither replaces nor rewrites it.
    QCOMPARE(QFileInfo(f.settings.detailDbPath).size(), qint64(32 * 1024));
}

void TstHistory::dashboardSumsMoveForwardAfterCommittedWrites()
{
    StoreFixture f;
    twoInverters(f);
    const QString insert = "INSERT INTO DETAILHISTORY (MIID, MIDATE, MIPOWERKWHFIVE) VALUES (?, ?, ?)";
    QVERIFY(f.exec(Db::Detail, insert, {"11000001", QDateTime(QDate(2021, 3, 6), QTime(23, 55)), 1.5}));
    QVERIFY(f.exec(Db::Detail, insert, {"11000001", QDateTime(QDate(2021, 3, 7), QTime(0, 0)), 0.25}));
    QVERIFY(f.exec(Db::Detail, insert, {"11000001", QDateTime(QDate(2021, 3, 8), QTime(0, 0)), 4.0}));
    // The fixture clock is on March 7, so today holds only the 0.25 kWh row at midnight, and the
    // rows of March 6 and March 8 fall outside it. The lifetime sums all three: 1.5 + 0.25 + 4.0 =
    // 5.75.
    QCOMPARE(*f.queries->TodayEnergy(), 0.25);
    QCOMPARE(*f.queries->LifetimeEnergy(), 5.75);

    // The pass adds 0.02 + 0.01 = 0.03 kWh to both sums held in memory.
    f.recordPass();
    // Rows written behind the store's back are not read again: the sums come from memory.
    QVERIFY(f.exec(Db::Detail, insert, {"11000001", QDateTime(QDate(2021, 3, 7), QTime(1, 0)), 100.0}));
    QCOMPARE(*f.queries->TodayEnergy(), 0.28);
    QCOMPARE(*f.queries->LifetimeEnergy(), 5.78);

    // A new day reads its own sum once.
    f.clock.set(QDateTime(QDate(2021, 3, 8), QTime(0, 0, 1)));
    // On March 8, today's sum is read from the file again, which finds the 4.0 row.
    QCOMPARE(*f.queries->TodayEnergy(), 4.0);
    f.queries->ResetTotals();
    // ResetTotals drops the lifetime held in memory, so the next read sums the file: 5.75 + 0.03 +
    // 100 = 105.78.
    QCOMPARE(*f.queries->LifetimeEnergy(), 105.78);
}

// A small history: leap February 2020 with its boundaries, an empty April, 2019 and 2021.
static void smallHistory(StoreFixture &f)
{
    QVERIFY(f.load());
    struct Row {
        const char *id;
        QDateTime at;
        double kwh;
    };
    // The rows cover the last minute of 2019 and of January, the first minute of February, both
    // ends of February 29 and a zero-energy row in May, and leave April without rows.
    const Row rows[] = {
        {"11000001", QDateTime(QDate(2019, 12, 31), QTime(23, 55)), 8.0},
        {"11000001", QDateTime(QDate(2020, 1, 31), QTime(23, 59)), 0.5},
        {"11000001", QDateTime(QDate(2020, 2, 1), QTime(0, 0)), 1.0},
        {"11000001", QDateTime(QDate(2020, 2, 28), QTime(12, 0)), 2.0},
        {"11000001", QDateTime(QDate(2020, 2, 29), QTime(0, 0)), 0.25},
        {"11000001", QDateTime(QDate(2020, 2, 29), QTime(23, 55)), 0.75},
        {"12000002", QDateTime(QDate(2020, 2, 29), QTime(12, 0)), 3.0},
        {"12000002", QDateTime(QDate(2020, 3, 1), QTime(0, 0)), 5.0},
        {"12000002", QDateTime(QDate(2020, 5, 3), QTime(8, 0)), 0.0},
        {"13000003", QDateTime(QDate(2021, 1, 1), QTime(0, 0)), 16.0},
    };
    for (const Row &r : rows)
        QVERIFY(f.exec(Db::Detail, "INSERT INTO DETAILHISTORY (MIID, MIDATE, MIPOWERKWHFIVE) VALUES (?, ?, ?)",
                       {r.id, r.at, r.kwh}));
    // A row without energy: its sum is null.
    QVERIFY(f.exec(Db::Detail, "INSERT INTO DETAILHISTORY (MIID, MIDATE) VALUES ('13000003', ?)",
                   {QDateTime(QDate(2020, 6, 1), QTime(10, 0))}));
}

void TstHistory::barChartSums()
{
    StoreFixture f;
    smallHistory(f);
    HistoryQueries &q = *f.queries;
    // 2020 sums 0.5 + 1 + 2 + 0.25 + 0.75 + 3 + 5 + 0 = 12.5.
    QCOMPARE(*q.YearlySums(), (PeriodSums{{2019, 8.0}, {2020, 12.5}, {2021, 16.0}}));
    // February is 1 + 2 + 0.25 + 0.75 + 3 = 7. May is kept with its zero sum, while June's null
    // sum is left out and April has no row at all.
    QCOMPARE(*q.MonthlySums(2020), (PeriodSums{{1, 0.5}, {2, 7.0}, {3, 5.0}, {5, 0.0}}));
    // February 29 adds both inverters: 0.25 + 0.75 + 3 = 4.
    QCOMPARE(*q.DailySums(2020, 2), (PeriodSums{{1, 1.0}, {28, 2.0}, {29, 4.0}}));
    QCOMPARE(*q.DailySums(2020, 4), PeriodSums{});
    QCOMPARE(*q.DailySums(2020, 6), PeriodSums{});  // only a null sum
    // A year before the history gives an empty list, not a failure.
    QCOMPARE(*q.MonthlySums(2018), PeriodSums{});
    QCOMPARE(*q.FirstHistoryYear(), 2019);
    f.clock.set(QDateTime(QDate(2020, 2, 29), QTime(23, 59)));
    QCOMPARE(*q.TodayEnergy(), 4.0);
    // The lifetime is the sum of every year: 8 + 12.5 + 16 = 36.5.
    QCOMPARE(*q.LifetimeEnergy(), 36.5);
}

void TstHistory::gridQueriesMatchThePerInverterStatements_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<QStringList>("inverters");
    QTest::newRow("leap February") << 2020 << 2 << QStringList{"11000001", "12000002"};
    QTest::newRow("March") << 2020 << 3 << QStringList{"12000002"};
    QTest::newRow("empty April") << 2020 << 4 << QStringList{};
    QTest::newRow("December 2019") << 2019 << 12 << QStringList{"11000001"};
    // Month 0 asks for one year by months, and year 0 with month 0 asks for all years by year.
    // 13000003 is listed for 2020 only through its null-energy June row, so the inverter list
    // counts rows, not energy.
    QTest::newRow("year 2020") << 2020 << 0 << QStringList{"11000001", "12000002", "13000003"};
    QTest::newRow("all years") << 0 << 0 << QStringList{"11000001", "12000002", "13000003"};
}

void TstHistory::gridQueriesMatchThePerInverterStatements()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(QStringList, inverters);
    StoreFixture f;
    smallHistory(f);
    QCOMPARE(*f.queries->InvertersOfPeriod(year, month), inverters);

    // The same cells as one EXTRACT statement per inverter would give.
    QVector<HistoryQueries::GridSum> expected;
    for (const QString &id : inverters) {
        QString sql;
        // A month gives days, a year alone gives months, and neither gives years, the same choice
        // InverterSums makes.
        if (month)
            sql = QString("SELECT Extract(DAY FROM MIDATE) as MIDAY,SUM(MIPOWERKWHFIVE) AS MIPOWERKWH FROM "
                          "DETAILHISTORY WHERE Extract(YEAR FROM MIDATE)=%1 AND Extract(MONTH FROM MIDATE)=%2 "
                          "AND MIID=? GROUP BY MIDAY ORDER BY MIDAY").arg(year).arg(month);
        else if (year)
            sql = QString("SELECT Extract(MONTH FROM MIDATE) as MIMONTH,SUM(MIPOWERKWHFIVE) AS MIPOWERKWH FROM "
                          "DETAILHISTORY WHERE Extract(YEAR FROM MIDATE)=%1 AND MIID=? GROUP BY MIMONTH "
                          "ORDER BY MIMONTH").arg(year);
        else
            sql = "SELECT Extract(YEAR FROM MIDATE) as MIYEAR,SUM(MIPOWERKWHFIVE) AS MIPOWERKWH FROM "
                  "DETAILHISTORY WHERE MIID=? GROUP BY MIYEAR ORDER BY MIYEAR";
        // Null sums are skipped here, matching the grid query, so 13000003's June cell never
        // appears.
        for (const auto &r : f.rows(Db::Detail, sql, {id}))
            if (!r[1].isNull())
                expected.append({id, r[0].toInt(), r[1].toDouble()});
    }
    // No reference statement reported an error, so an empty expected list comes from the data and
    // not from a failed probe.
    QVERIFY(!f.lastProbeError.size());
    const auto got = *f.queries->InverterSums(year, month);
    QCOMPARE(got.size(), expected.size());
    // Cells must match one by one, inverter after inverter in the listed order and units rising
    // within each.
    for (int i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].inverterId, expected[i].inverterId);
        QCOMPARE(got[i].unit, expected[i].unit);
        QCOMPARE(got[i].kwh, expected[i].kwh);
    }
    // February 2020 has three cells for 11000001 (days 1, 28 and 29) and one for 12000002. Cell 2
    // is therefore 11000001's February 29, with 0.25 + 0.75 = 1.
    if (year == 2020 && month == 2) {  // the known sums
        QCOMPARE(got.size(), 4);
        QCOMPARE(got[2].unit, 29);
        QCOMPARE(got[2].kwh, 1.0);
        QCOMPARE(got[3].inverterId, QString("12000002"));
    }
}

void TstHistory::gridOfEmptyHistory()
{
    StoreFixture f;
    QVERIFY(f.load());
    // With no history the first year reads 0, and every query returns an empty list or 0.0 rather
    // than no value.
    QCOMPARE(*f.queries->FirstHistoryYear(), 0);
    QVERIFY(f.queries->InvertersOfPeriod(0, 0)->isEmpty());
    QVERIFY(f.queries->InverterSums(2021, 3)->isEmpty());
    QCOMPARE(*f.queries->YearlySums(), PeriodSums{});
    QCOMPARE(*f.queries->TodayEnergy(), 0.0);
    QCOMPARE(*f.queries->LifetimeEnergy(), 0.0);
}

void TstHistory::dayPowerRows()
{
    StoreFixture f;
    QVERIFY(f.load());
    const QDate day(2021, 3, 5);
    auto at = [&](int h, int m) { return QDateTime(day, QTime(h, m)); };
    const QString insert = "INSERT INTO TOTALPOWER (MIDATE, MIPOWERFIVE) VALUES (?, ?)";
    QVERIFY(f.exec(Db::Detail, insert, {at(8, 0), 300.0}));
    QVERIFY(f.exec(Db::Detail, insert, {at(6, 5), 100.0}));
    QVERIFY(f.exec(Db::Detail, insert, {at(6, 5), 200.0}));  // two rows of one time: averaged
    QVERIFY(f.exec(Db::Detail, insert, {at(6, 10), 0.0}));   // no power: left out
    // Midnight of the next day falls outside the day.
    QVERIFY(f.exec(Db::Detail, insert, {QDateTime(day.addDays(1), QTime(0, 0)), 50.0}));
    // The rows come back sorted by time although they were inserted out of order.
    const auto rows = *f.queries->DayPowerRows(day);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].time, at(6, 5));
    // (100 + 200) / 2 = 150.
    QCOMPARE(rows[0].power, 150.0);
    QCOMPARE(rows[1].time, at(8, 0));
    QVERIFY(f.queries->DayPowerRows(day.addDays(-1))->isEmpty());
}

void TstHistory::generatedHistoryIsConsistent_data()
{
    QTest::addColumn<int>("lastDayMinutes");
    QTest::addColumn<int>("passes");      // per inverter
    QTest::addColumn<QTime>("lastPass");
    // Two whole days at 30-minute steps give 48 passes a day, 96 in all, the last at 23:30. With
    // 790 minutes on the last day, that day's passes run from 00:00 to 13:00, which is 27 of them.
    // Added to the 48 of the day before, that gives 75.
    QTest::newRow("whole days") << 1440 << 48 * 2 << QTime(23, 30);
    // A demo seeded at 13:10: today's passes up to 13:00.
    QTest::newRow("today until now") << 13 * 60 + 10 << 48 + 27 << QTime(13, 0);
}

void TstHistory::generatedHistoryIsConsistent()
{
    QFETCH(int, lastDayMinutes);
    StoreFixture f;
    HistoryGenerator::Plan plan;
    plan.inverterIds = HistoryGenerator::MakeInverterIds(3);
    plan.lastDay = QDate(2020, 3, 1);
    plan.lastDayMinutes = lastDayMinutes;
    plan.days = 2;
    plan.stepMinutes = 30;
    // The runs make 288 or 225 inverter rows against 100 rows per commit.
    plan.rowsPerCommit = 100;  // several commits
    const auto made = HistoryGenerator::Generate(*f.db, plan);
    QVERIFY2(made.ok, qPrintable(made.error));
    QFETCH(int, passes);
    // Each pass writes one row for each of the three inverters.
    QCOMPARE(made.detailRows, qint64(3 * passes));
    QFETCH(QTime, lastPass);
    QCOMPARE(f.value(Db::Detail, "SELECT MAX(MIDATE) FROM TOTALPOWER").toDateTime(), QDateTime(plan.lastDay, lastPass));
    QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM DETAILHISTORY").toLongLong(), made.detailRows);
    QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM TOTALPOWER").toLongLong(), made.totalRows);
    // One plant lifetime per pass, the same as the plant row's.
    QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM (SELECT D.MIDATE FROM DETAILHISTORY D JOIN TOTALPOWER T "
                                 "ON T.MIDATE = D.MIDATE GROUP BY D.MIDATE HAVING MAX(ABS(D.MIPOWERKWHALL - "
                                 "T.MIPOWERKWHALL)) > 1e-9)").toInt(), 0);
    // Each inverter's rows add up to the lifetime and last-day energies the generator reports,
    // within 1e-9, and both must be positive.
    for (int i = 0; i < 3; ++i) {
        const double sum = f.value(Db::Detail, "SELECT SUM(MIPOWERKWHFIVE) FROM DETAILHISTORY WHERE MIID = ?",
                                   {plan.inverterIds[i]}).toDouble();
        QVERIFY(made.lifetimeEnergy[i] > 0);
        QVERIFY(qAbs(sum - made.lifetimeEnergy[i]) < 1e-9);
        const double lastDay = f.value(Db::Detail, "SELECT SUM(MIPOWERKWHFIVE) FROM DETAILHISTORY WHERE MIID = ? "
                                                   "AND MIDATE >= ?",
                                       {plan.inverterIds[i], QDateTime(plan.lastDay, QTime(0, 0))}).toDouble();
        QVERIFY(made.lastDayEnergy[i] > 0);
        QVERIFY(qAbs(lastDay - made.lastDayEnergy[i]) < 1e-9);
    }
    // Two days ending on March 1, 2020 start at 00:00 of the leap day, February 29.
    QCOMPARE(f.value(Db::Detail, "SELECT MIN(MIDATE) FROM TOTALPOWER").toDateTime(),
             QDateTime(QDate(2020, 2, 29), QTime(0, 0)));
    // The file keeps its synchronous writes.
    QCOMPARE(f.value(Db::Detail, "SELECT MON$FORCED_WRITES FROM MON$DATABASE").toInt(), 1);
}

// Runs the test slots without creating a GUI application.
QTEST_GUILESS_MAIN(TstHistory)
#include "tst_history.moc"
