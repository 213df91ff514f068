// The station registry: load, SaveInverterList, ID validation and the lookups by ID.

#include "support/store_fixture.h"

#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "store/schema_steps.h"

#include <QtTest>

// Checks how the station registry turns the INVERTERLIST and DATAPLUSLIST rows of the system
// database into the StationModel slot tables. It also checks how SaveInverterList writes the
// model's counters back, and how the detail database's energy ledger decides the lifetime counters
// on load. Rows are inserted either directly or through the station editor. build() rebuilds the
// fixture to stand for a restart, and load() reads the files again. Schema tests hold back schema
// steps to make files of an older layout, then check what the next open adds, and the last tests
// cover inverter ID validation and the lookups by ID.
class TstRegistry : public QObject {
    Q_OBJECT
private slots:
    void loadSkipsBlankIdsAndRestoresTodaysCounters();
    void saveInverterListRoundTrip();
    void failedSaveKeepsThePreviousList();
    void listTakenBeforeAnEditKeepsTheEdit();
    void loadLeavesOutRowsBeyondTheSlotTable();
    void loadCountsFromTheEnergyLedger_data();
    void loadCountsFromTheEnergyLedger();
    void loadWithAnUnreadableLedger();
    void existingFileGetsTheLedger();
    void alarmStepLogsInTheUserLanguage();
    void registrationOrderSurvivesARestart();
    void existingSystemFileGetsTheStationOrder();
    void isValidInverterID_data();
    void isValidInverterID();
    void lookups();
};

void TstRegistry::loadSkipsBlankIdsAndRestoresTodaysCounters()
{
    StoreFixture f;
    f.clock.set(QDateTime(QDate(2021, 3, 7), QTime(9, 5)));
    const QString insert = "INSERT INTO INVERTERLIST (MIID, MIDATAPLUSID, MIMODEL, MIDATE, MIPOWERKWHDAY, "
                           "MIPOWERKWHPRE, MIPOWERKWH) VALUES (?, ?, ?, ?, ?, ?, ?)";
    const QDateTime today(QDate(2021, 3, 7), QTime(6, 0));
    const QDateTime yesterday(QDate(2021, 3, 6), QTime(23, 55));
    QVERIFY(f.exec(Db::System, insert, {"30000003", "0001", 30, today, 1.234, 100.004, 101.238}));
    // A blank ID must be skipped, and the other rows are inserted in an order unlike their IDs.
    QVERIFY(f.exec(Db::System, insert, {"   ", "0001", 0, today, 5.0, 5.0, 10.0}));
    QVERIFY(f.exec(Db::System, insert, {"20000002", "", 20, yesterday, 3.0, 40.0, 43.0}));
    QVERIFY(f.exec(Db::System, "INSERT INTO INVERTERLIST (MIID) VALUES ('40000004')"));  // nulls
    QVERIFY(f.exec(Db::System, "INSERT INTO DATAPLUSLIST (DPID, DPNAME) VALUES ('0001', 'East')"));
    QVERIFY(f.exec(Db::System, "INSERT INTO DATAPLUSLIST (DPID, DPNAME) VALUES ('0002', 'West')"));

    QVERIFY2(f.load(), qPrintable(f.log.dump()));
    const StationModel &m = *f.model;
    // In the order they were registered, not by ID.
    QCOMPARE(m.InverterCount, 3);
    QCOMPARE(m.Inverters[1].InverterID, QString("30000003"));
    QCOMPARE(m.Inverters[2].InverterID, QString("20000002"));
    QCOMPARE(m.Inverters[3].InverterID, QString("40000004"));
    QVERIFY(m.Inverters[4].InverterID.isEmpty());

    // Written yesterday: the day starts at the lifetime counter.
    QCOMPARE(m.Inverters[2].DayStartEnergy, 43.0);
    QCOMPARE(m.Inverters[2].TodayEnergy, 0.0);
    QCOMPARE(m.Inverters[2].LifetimeEnergy, 43.0);
    QCOMPARE(m.Inverters[2].ModelCode, 20);
    // Written today: the stored day values come back, rounded to two decimals.
    QCOMPARE(m.Inverters[1].DayStartEnergy, 100.0);
    // Each stored value is rounded on its own, 1.234 to 1.23 and 101.238 to 101.24. The loaded
    // lifetime is therefore not DayStartEnergy + TodayEnergy, which would be 101.23.
    QCOMPARE(m.Inverters[1].TodayEnergy, 1.23);
    QCOMPARE(m.Inverters[1].LifetimeEnergy, 101.24);
    QCOMPARE(m.Inverters[1].DataPlusID, QString("0001"));
    // Nulls read as 0 and date 0, which is never today. Without a counter yet, the first
    // reading becomes the inverter's baseline.
    QCOMPARE(m.Inverters[3].LifetimeEnergy, 0.0);
    QCOMPARE(m.Inverters[3].TodayEnergy, 0.0);
    QVERIFY(m.Inverters[3].BaselineMark);
    QVERIFY(!m.Inverters[1].BaselineMark);
    QVERIFY(!m.Inverters[2].BaselineMark);
    // Every loaded inverter starts at state 0 and power grade 100.
    for (int s = 1; s <= 3; ++s) {
        QCOMPARE(m.Inverters[s].State, 0);
        QCOMPARE(m.Inverters[s].PowerGrade, 100);
    }
    // The plant lifetime adds the three counters: 43 + 101.24 + 0.
    QCOMPARE(m.PlantLifetimeEnergy, 43.0 + 101.24);
    QCOMPARE(m.LastDayDate.date(), QDate(2021, 3, 7));
    // Two areas are loaded, in the order they were inserted.
    QCOMPARE(m.areaCount(), 2);
    QCOMPARE(m.Areas[2].AreaName, QString("West"));
    QVERIFY(!f.db->SysCon().isOpen());  // closed again after the load
}

void TstRegistry::saveInverterListRoundTrip()
{
    StoreFixture f;
    QVERIFY(f.load());
    // The rows the station editor made.
    QVERIFY(f.exec(Db::System, "INSERT INTO INVERTERLIST (MIID, MIDATAPLUSID, MIMODEL, MISTATUS) VALUES "
                               "('11000001', '0001', 11, 0)"));
    QVERIFY(f.exec(Db::System, "INSERT INTO INVERTERLIST (MIID, MIDATAPLUSID, MIMODEL, MISTATUS) VALUES "
                               "('62000002', '', 62, 0)"));
    StationModel &m = *f.model;
    // The model gets the same two inverters the editor rows name; only the first has an area.
    putInverter(m, "11000001", "0001");
    putInverter(m, "62000002");
    m.Inverters[1].State = 2;
    m.Inverters[1].PowerGrade = 55;
    m.Inverters[1].LifetimeEnergy = 12.5;
    m.Inverters[1].DayStartEnergy = 10.25;
    m.Inverters[1].TodayEnergy = 2.25;
    m.Inverters[2].LifetimeEnergy = 7;
    m.Inverters[2].DayStartEnergy = 7;
    f.clock.set(QDateTime(QDate(2021, 3, 7), QTime(14, 0, 42)));
    // The save writes the clock's full time, seconds included: 14:00:42.
    QVERIFY(f.saveList());
    QVERIFY(f.log.has(true, LangText(404)));

    const auto rows = f.rows(Db::System, "SELECT MIID, MIDATAPLUSID, MIMODEL, MISTATUS, MIPOWERTRACK, "
                                         "MIDATE, MIPOWERKWHDAY, MIPOWERKWHPRE, MIPOWERKWH FROM "
                                         "INVERTERLIST ORDER BY MIID");
    QCOMPARE(rows.size(), 2);
    // State is written to MISTATUS and the power grade to MIPOWERTRACK. TodayEnergy,
    // DayStartEnergy and LifetimeEnergy go to MIPOWERKWHDAY, MIPOWERKWHPRE and MIPOWERKWH.
    QCOMPARE(rows[0], (QVariantList{"11000001", "0001", 11, 2, 55,
                                    QDateTime(QDate(2021, 3, 7), QTime(14, 0, 42)), 2.25, 10.25, 12.5}));
    // The inverter without an area stores an empty or null area ID.
    QCOMPARE(rows[1][1].toString(), QString());

    // The same day: a fresh load gets back the day's counters.
    f.build();
    QVERIFY(f.load());
    QCOMPARE(f.model->InverterCount, 2);
    QCOMPARE(f.model->Inverters[1].DataPlusID, QString("0001"));
    QCOMPARE(f.model->Inverters[1].TodayEnergy, 2.25);
    QCOMPARE(f.model->Inverters[1].DayStartEnergy, 10.25);
    // 12.5 + 7 = 19.5.
    QCOMPARE(f.model->PlantLifetimeEnergy, 19.5);

    // A save saves the rows it names and no others: only the station editor removes one.
    f.model->InverterCount = 1;
    f.model->Inverters[2] = InverterEntry{};
    f.model->Inverters[1].LifetimeEnergy = 13;
    QVERIFY(f.saveList());
    // The row left out of the model keeps its earlier counter, 7.0.
    QCOMPARE(f.rows(Db::System, "SELECT MIID, MIPOWERKWH FROM INVERTERLIST ORDER BY MIID"),
             (QList<QVariantList>{{"11000001", 13.0}, {"62000002", 7.0}}));
}

void TstRegistry::failedSaveKeepsThePreviousList()
{
    StoreFixture f;
    QVERIFY(f.load());
    // The editor registers both rows, and the first save stores counters 5 and 6.
    QVERIFY(f.editor->SaveInverter("11000001", 0).ok());
    QVERIFY(f.editor->SaveInverter("12000002", 0).ok());
    f.model->Inverters[1].LifetimeEnergy = 5;
    f.model->Inverters[2].LifetimeEnergy = 6;
    QVERIFY(f.saveList());
    // A row the table refuses fails the save after the first row was written.
    QVERIFY(f.exec(Db::System, "CREATE EXCEPTION E_REFUSED 'refused'"));
    // The trigger raises the exception on updates of 12000002's row, which the save reaches after
    // it has written 11000001's row.
    QVERIFY(f.exec(Db::System, "CREATE TRIGGER T_REFUSE FOR INVERTERLIST BEFORE UPDATE AS "
                               "BEGIN IF (NEW.MIID = '12000002') THEN EXCEPTION E_REFUSED; END"));
    f.model->Inverters[1].LifetimeEnergy = 7;
    f.model->Inverters[2].LifetimeEnergy = 8;
    // Clearing the log leaves only this save's lines for the counts below.
    f.log.lines.clear();
    QVERIFY(!f.saveList());
    QVERIFY(f.log.has(true, LangText(405)));
    // Exactly one error line names the system file.
    QCOMPARE(f.log.count("PVMSYSTEM.FDB"), 1);
    // 11000001's update to 7 is undone too, so the save's rows are committed together or not at
    // all.
    QCOMPARE(f.rows(Db::System, "SELECT MIID, MIPOWERKWH FROM INVERTERLIST ORDER BY MIID"),
             (QList<QVariantList>{{"11000001", 5.0}, {"12000002", 6.0}}));
}

// The list of a pass is taken, then edits are committed before its save runs (the save
// waits behind them on the store thread): the deleted inverter does not come back, the new
// one stays, the area change stays, and the counters of the pass are saved.
void TstRegistry::listTakenBeforeAnEditKeepsTheEdit()
{
    StoreFixture f;
    QVERIFY(f.load());
    QVERIFY(f.editor->SaveArea(1, 0, "East", "0001").ok());
    QVERIFY(f.editor->SaveInverter("11000001", 1).ok());
    QVERIFY(f.editor->SaveInverter("12000002", 1).ok());
    f.model->Inverters[1].LifetimeEnergy = 21.5;
    f.model->Inverters[2].LifetimeEnergy = 22.5;
    // The snapshot holds both inverters with counters 21.5 and 22.5, as a pass takes it.
    const QVector<StationSql::InverterListRow> taken = StationSql::ListRows(*f.model);

    int cursor = 0;
    QVERIFY(f.editor->DeleteInverter("12000002", cursor).ok());
    QVERIFY(f.editor->SaveInverter("13000003", 1).ok());
    QVERIFY(f.editor->SaveArea(2, 1, "East", "0007").ok());
    // The snapshot is written only after the three edits.
    QVERIFY(StationSql::WriteInverterList(*f.db, taken, f.clock.now(), &f.log));

    // 12000002 is not written back, so its 22.5 is lost, and 13000003 keeps its null counter,
    // shown as -1. Both rows carry the area ID 0007 set by the later edit.
    QCOMPARE(f.rows(Db::System, "SELECT MIID, MIDATAPLUSID, COALESCE(MIPOWERKWH, -1) FROM INVERTERLIST ORDER BY MIORDER"),
             (QList<QVariantList>{{"11000001", "0007", 21.5}, {"13000003", "0007", -1.0}}));
    f.build();
    QVERIFY(f.load());
    QCOMPARE(f.model->InverterCount, 2);
    QCOMPARE(f.model->Inverters[1].InverterID, QString("11000001"));
    QCOMPARE(f.model->Inverters[1].DataPlusID, QString("0007"));
    QCOMPARE(f.model->Inverters[2].InverterID, QString("13000003"));
    // 13000003 never had a counter, so the load marks it to take its first reading as baseline.
    QVERIFY(f.model->Inverters[2].BaselineMark);
}

void TstRegistry::loadLeavesOutRowsBeyondTheSlotTable()
{
    StoreFixture f;
    QVERIFY(f.load());
    // One row past each slot table.
    QVERIFY2(f.exec(Db::System, "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN "
                                "WHILE (I <= 10000) DO BEGIN "
                                "INSERT INTO INVERTERLIST (MIID) VALUES (10000000 + :I); I = I + 1; END "
                                "I = 0; WHILE (I < 100) DO BEGIN "
                                "INSERT INTO DATAPLUSLIST (DPID, DPNAME) VALUES (1000 + :I, 'Area ' || :I); "
                                "I = I + 1; END END"),
             qPrintable(f.lastProbeError));
    f.build();
    f.log.lines.clear();
    QVERIFY(f.load());
    // The first MaxInverters rows in registration order fill the table, so the last slot holds
    // 10000000 + MaxInverters - 1, which is 10009999. The extra area row is dropped in the same
    // way.
    QCOMPARE(f.model->InverterCount, StationModel::MaxInverters);
    QCOMPARE(f.model->Inverters[StationModel::MaxInverters].InverterID, QString("10009999"));
    QCOMPARE(f.model->areaCount(), StationModel::MaxAreas);
    // One left-out line per table.
    QCOMPARE(f.log.count("left out"), 2);
}

void TstRegistry::loadCountsFromTheEnergyLedger_data()
{
    QTest::addColumn<double>("listCounter");
    QTest::addColumn<QVariant>("ledger");  // null: no ledger row
    QTest::addColumn<double>("lifetime");
    QTest::addColumn<bool>("baselineMark");
    QTest::addColumn<QVariant>("ledgerAfter");
    // The lifetime follows the ledger when the history is behind the list: 9.75, not 10.5.
    QTest::newRow("history behind the list") << 10.5 << QVariant(9.75) << 9.75 << false << QVariant(9.75);
    QTest::newRow("history up to date") << 10.5 << QVariant(10.5) << 10.5 << false << QVariant(10.5);
    // Without a ledger row the list's counter is used and then written to the ledger.
    QTest::newRow("no ledger row: the list's counter, now recorded") << 10.5 << QVariant() << 10.5 << false
                                                                   << QVariant(10.5);
    // A list counter of 0 keeps the inverter waiting for its first reading even with an old ledger
    // row, and that row stays untouched.
    QTest::newRow("registered anew, not read yet: an old row is no baseline") << 0.0 << QVariant(7.0) << 0.0
                                                                              << true << QVariant(7.0);
    QTest::newRow("never read, no ledger row") << 0.0 << QVariant() << 0.0 << true << QVariant();
}

void TstRegistry::loadCountsFromTheEnergyLedger()
{
    QFETCH(double, listCounter);
    QFETCH(QVariant, ledger);
    StoreFixture f;
    const QDateTime yesterday(QDate(2021, 3, 6), QTime(23, 55));
    // 11000001's list row dates from yesterday, so its day starts at the list counter. 12000002
    // has list and ledger both at 20.
    QVERIFY(f.exec(Db::System, "INSERT INTO INVERTERLIST (MIID, MIDATE, MIPOWERKWH) VALUES ('11000001', ?, ?)",
                   {yesterday, listCounter}));
    QVERIFY(f.exec(Db::System, "INSERT INTO INVERTERLIST (MIID, MIDATE, MIPOWERKWH) VALUES ('12000002', ?, 20.0)",
                   {yesterday}));
    QVERIFY(f.exec(Db::Detail, "INSERT INTO ENERGYLEDGER (MIID, MIPOWERKWH) VALUES ('12000002', 20.0)"));
    if (!ledger.isNull())
        QVERIFY(f.exec(Db::Detail, "INSERT INTO ENERGYLEDGER (MIID, MIPOWERKWH) VALUES ('11000001', ?)", {ledger}));

    QVERIFY2(f.load(), qPrintable(f.log.dump()));
    const InverterEntry &e = f.model->Inverters[1];
    QTEST(e.LifetimeEnergy, "lifetime");
    QTEST(e.BaselineMark, "baselineMark");
    QCOMPARE(e.PeriodEnergy, 0.0);
    // The day began at the list's counter: what the history still owes is older.
    QCOMPARE(e.DayStartEnergy, listCounter);
    // The plant lifetime is the chosen lifetime + 20.
    QCOMPARE(f.model->PlantLifetimeEnergy, e.LifetimeEnergy + 20.0);
    QTEST(f.value(Db::Detail, "SELECT MIPOWERKWH FROM ENERGYLEDGER WHERE MIID = '11000001'"), "ledgerAfter");
    // 12000002's ledger row is always there. 11000001's is added unless it had none and no
    // positive counter to write.
    QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM ENERGYLEDGER").toInt(), ledger.isNull() && listCounter <= 0 ? 1 : 2);
}

void TstRegistry::loadWithAnUnreadableLedger()
{
    StoreFixture f;
    QVERIFY(f.exec(Db::System, "INSERT INTO INVERTERLIST (MIID, MIPOWERKWH) VALUES ('11000001', 10.5)"));
    // The detail file is overwritten with 32 KiB of zero bytes between the teardown and the
    // rebuild.
    f.teardown();
    QFile bad(f.settings.detailDbPath);
    QVERIFY(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
    bad.write(QByteArray(32 * 1024, '\0'));
    bad.close();
    f.build();
    // The system database alone decides; the history writer reports the detail file.
    QVERIFY2(f.load(), qPrintable(f.log.dump()));
    // The lifetime and the baseline mark come from the list row alone.
    QCOMPARE(f.model->Inverters[1].LifetimeEnergy, 10.5);
    QVERIFY(!f.model->Inverters[1].BaselineMark);
}

// A detail file from before the ledger: its first open adds the table, and the load takes
// the list's counters as the readings the history is complete up to.
void TstRegistry::existingFileGetsTheLedger()
{
    StoreFixture f(false);
    QVector<SchemaStep> before = DetailSchemaSteps();
    // Finds the version of the step named energy ledger; that step and every later one are held
    // back.
    const int ledgerStep = std::find_if(before.cbegin(), before.cend(), [](const SchemaStep &s) {
                               return s.what == "energy ledger";
                           })->version;
    before.removeIf([&](const SchemaStep &s) { return s.version >= ledgerStep; });
    QVERIFY(before.size() < DetailSchemaSteps().size());
    f.db->setDetailSchemaSteps(before);
    // The files are made with the shortened steps, so the detail file has no ENERGYLEDGER table.
    QVERIFY(f.db->EnsureDatabaseFiles());
    QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'ENERGYLEDGER'").toInt(), 0);
    QVERIFY(f.exec(Db::System, "INSERT INTO INVERTERLIST (MIID, MIPOWERKWH) VALUES ('11000001', 10.5)"));

    // The rebuilt store's open adds the held-back steps, and each logs its name once.
    f.build();
    QVERIFY2(f.load(), qPrintable(f.log.dump()));
    QVERIFY2(f.log.count("Added energy ledger (schema step") == 1, qPrintable(f.log.dump()));
    QCOMPARE(f.model->Inverters[1].LifetimeEnergy, 10.5);
    // The new ledger takes the list's counter, 10.5.
    QCOMPARE(f.rows(Db::Detail, "SELECT MIID, MIPOWERKWH FROM ENERGYLEDGER"), (QList<QVariantList>{{"11000001", 10.5}}));
    QVERIFY2(f.log.count("Added energy ledger reading times (schema step") == 1, qPrintable(f.log.dump()));
}

// The plant-health step's lines, and a database error naming the alarm table, in Chinese.
void TstRegistry::alarmStepLogsInTheUserLanguage()
{
    StoreFixture f(false);
    QVector<SchemaStep> before = DetailSchemaSteps();
    // Steps 3 and later are held back, so the plant-health step runs on the next open.
    before.removeIf([](const SchemaStep &s) { return s.version >= 3; });
    f.db->setDetailSchemaSteps(before);
    QVERIFY(f.db->EnsureDatabaseFiles());
    // Language 2 is set both in the database and in CurrentLanguage for the load.
    QVERIFY(f.exec(Db::System, "UPDATE SYSTEMINFO SET ILANGUAGE = 2"));
    const int was = CurrentLanguage;
    CurrentLanguage = 2;
    f.build();
    const bool loaded = f.load();
    const QString missing = f.db->describeDetailError(LangText(Txt::AlarmTable), QString());
    // CurrentLanguage is restored before any check. A failing QVERIFY returns from the test and
    // would otherwise leave the global set for the tests that follow.
    CurrentLanguage = was;
    QVERIFY2(loaded, qPrintable(f.log.dump()));
    QVERIFY2(f.log.count(QStringLiteral("正在向数据库")) >= 1, qPrintable(f.log.dump()));
    // The step-3 line appears twice in that language, and neither English phrase appears at all.
    QVERIFY2(f.log.count(QStringLiteral("电站健康报警（结构步骤 3）")) == 2, qPrintable(f.log.dump()));
    QVERIFY2(f.log.count(QStringLiteral("plant health alarms")) == 0, qPrintable(f.log.dump()));
    QVERIFY2(f.log.count(QStringLiteral("schema step")) == 0, qPrintable(f.log.dump()));
    // describeDetailError puts the translated alarm-table name first.
    QVERIFY2(missing.startsWith(QStringLiteral("报警表 (")), qPrintable(missing));
}

// Areas and inverters come back in the order they were registered, through the editor's
// inserts, deletions and the list saves of the passes in between.
void TstRegistry::registrationOrderSurvivesARestart()
{
    StoreFixture f;
    QVERIFY(f.load());
    QVERIFY(f.editor->SaveArea(1, 0, "Zeta", "0009").ok());
    QVERIFY(f.editor->SaveArea(1, 0, "Alpha", "0001").ok());
    QVERIFY(f.editor->SaveArea(1, 0, "Mu", "0005").ok());
    // 30000003 joins area 2, Alpha, whose ID is 0001.
    QVERIFY(f.editor->SaveInverter("30000003", 2).ok());
    QVERIFY(f.saveList());
    QVERIFY(f.editor->SaveInverter("10000001", 1).ok());
    QVERIFY(f.editor->SaveInverter("20000002", 2).ok());
    QVERIFY(f.saveList());
    // A deleted area and inverter leave no trace in the order; one registered after the
    // deletion comes last.
    int cursor = 0;
    QVERIFY(f.editor->DeleteInverter("10000001", cursor).ok());
    // This removes Mu, the third area.
    QVERIFY(f.editor->DeleteArea(3).ok());
    // 10000001 is registered again after its deletion, so it takes the last place.
    QVERIFY(f.editor->SaveInverter("10000001", 1).ok());
    QVERIFY(f.editor->SaveArea(1, 0, "Beta", "0002").ok());
    // Renaming keeps the area's place.
    QVERIFY(f.editor->SaveArea(2, 1, "Zeta roof", "0009").ok());
    QVERIFY(f.saveList());

    // Two restarts, each followed by a save, show that neither a load nor a save reorders the
    // rows.
    for (int restart = 0; restart < 2; ++restart) {
        f.build();
        QVERIFY2(f.load(), qPrintable(f.log.dump()));
        const StationModel &m = *f.model;
        QStringList ids, areas;
        for (int s = 1; s <= m.InverterCount; ++s)
            ids << m.Inverters[s].InverterID + '@' + m.Inverters[s].DataPlusID;
        for (int k = 1; k <= m.areaCount(); ++k)
            areas << m.Areas[k].AreaName + '[' + m.Areas[k].DataPlusID + ']';
        QCOMPARE(ids, (QStringList{"30000003@0001", "20000002@0001", "10000001@0009"}));
        QCOMPARE(areas, (QStringList{"Zeta roof[0009]", "Alpha[0001]", "Beta[0002]"}));
        QVERIFY(f.saveList());  // as every pass does
    }
}

// A system file from before the station order: its first open numbers the rows in the order
// the loads gave them so far (inverters by ID, areas as stored), once, and later
// registrations follow them.
void TstRegistry::existingSystemFileGetsTheStationOrder()
{
    // Lists the user fields, triggers and sequences of the system file, sorted, so that the
    // layouts of two files can be compared.
    auto objects = [](StoreFixture &f) {
        QStringList out;
        for (const auto &r : f.rows(Db::System, "SELECT 'FIELD ' || TRIM(RDB$RELATION_NAME) || '.' || "
                                                "TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE "
                                                "COALESCE(RDB$SYSTEM_FLAG, 0) = 0 UNION ALL "
                                                "SELECT 'TRIGGER ' || TRIM(RDB$TRIGGER_NAME) FROM RDB$TRIGGERS "
                                                "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 UNION ALL "
                                                "SELECT 'SEQUENCE ' || TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS "
                                                "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"))
            out << r[0].toString();
        out.sort();
        return out;
    };
    StoreFixture f(false);
    // With no system schema steps at all, the file lacks MIORDER.
    f.db->setSystemSchemaSteps({});
    QVERIFY(f.db->EnsureDatabaseFiles());
    QCOMPARE(f.value(Db::System, "SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$FIELD_NAME = 'MIORDER'").toInt(), 0);
    // Inverters are inserted out of ID order, and area Zeta before Alpha.
    for (const char *id : {"30000003", "10000001", "20000002"})
        QVERIFY(f.exec(Db::System, "INSERT INTO INVERTERLIST (MIID, MIPOWERKWH) VALUES (?, 5.0)", {id}));
    QVERIFY(f.exec(Db::System, "INSERT INTO DATAPLUSLIST (DPID, DPNAME) VALUES ('0009', 'Zeta')"));
    QVERIFY(f.exec(Db::System, "INSERT INTO DATAPLUSLIST (DPID, DPNAME) VALUES ('0001', 'Alpha')"));

    f.build();
    f.log.lines.clear();
    QVERIFY2(f.load(), qPrintable(f.log.dump()));
    // The order step is logged once and fills 3 inverter rows + 2 area rows = 5.
    QVERIFY2(f.log.count("Adding station order (schema step 1) to the database") == 1
                 && f.log.count("PVMSYSTEM.FDB: 5 rows filled in") == 1,
             qPrintable(f.log.dump()));
    QCOMPARE(f.model->InverterCount, 3);
    // Inverters are numbered by ID and areas as stored.
    QCOMPARE(f.model->Inverters[1].InverterID, QString("10000001"));
    QCOMPARE(f.model->Inverters[3].InverterID, QString("30000003"));
    // 3 × 5.0 = 15.
    QCOMPARE(f.model->PlantLifetimeEnergy, 15.0);
    QCOMPARE(f.model->Areas[1].AreaName, QString("Zeta"));
    QCOMPARE(f.model->Areas[2].AreaName, QString("Alpha"));
    // The same columns, triggers and sequence as a file made new.
    {
        // A fresh fixture's system file has the same columns, triggers and sequence.
        StoreFixture fresh;
        QCOMPARE(objects(f), objects(fresh));
        QVERIFY(objects(f).contains("FIELD DATAPLUSLIST.DPORDER"));
    }

    QVERIFY(f.editor->SaveArea(1, 0, "Beta", "0002").ok());
    // A new area, Beta, and a new inverter in area 2, Alpha with ID 0001.
    QVERIFY(f.editor->SaveInverter("15000005", 2).ok());
    QVERIFY(f.saveList());
    f.build();
    f.log.lines.clear();
    QVERIFY(f.load());
    QVERIFY2(f.log.count("schema step") == 0, qPrintable(f.log.dump()));  // once only
    // The new inverter comes after the three numbered ones, though its ID sorts between them.
    QCOMPARE(f.rows(Db::System, "SELECT MIID FROM INVERTERLIST ORDER BY MIORDER"),
             (QList<QVariantList>{{"10000001"}, {"20000002"}, {"30000003"}, {"15000005"}}));
    QCOMPARE(f.model->Inverters[4].InverterID, QString("15000005"));
    QCOMPARE(f.model->Inverters[4].DataPlusID, QString("0001"));
    QCOMPARE(f.model->Areas[3].AreaName, QString("Beta"));
}

void TstRegistry::isValidInverterID_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("valid");
    QTest::newRow("model 12") << "12345678" << true;
    QTest::newRow("model 62") << "62000000" << true;
    // A valid ID is eight ASCII digits whose first two give a model code. 12 and 62 pass, while 09
    // and 63 fail.
    QTest::newRow("model 9") << "09123456" << false;
    QTest::newRow("model 63") << "63123456" << false;
    QTest::newRow("seven digits") << "1234567" << false;
    QTest::newRow("blank inside") << "1234 678" << false;
    QTest::newRow("blank around") << " 12345678" << false;
    QTest::newRow("letter") << "1234567A" << false;
    QTest::newRow("nine digits") << "123456789" << false;
    // Full-width digits are refused, although Unicode counts them as digits.
    QTest::newRow("full-width digits") << QString::fromUtf8("１２３４５６７８") << false;
}

void TstRegistry::isValidInverterID()
{
    QFETCH(QString, id);
    QTEST(StationRegistry::IsValidInverterID(id), "valid");
}

void TstRegistry::lookups()
{
    StoreFixture f;
    // There is no load here; the slots are filled directly through putInverter.
    StationModel &m = *f.model;
    // Area A in slots 2, 5 and 9, other areas elsewhere.
    const char *areas[] = {"B", "A", "B", "C", "A", "B", "C", "C", "A"};
    for (int i = 0; i < 9; ++i)
        putInverter(m, QString::number(11000001 + i), areas[i]);
    // AreaOrdinalOf gives an inverter's place among the slots of its own area. 11000009 in slot 9
    // is the third A, after slots 2 and 5. 11000008 in slot 8 is the third C, after slots 4 and 7.
    QCOMPARE(f.registry->AreaOrdinalOf("11000009"), 3);
    QCOMPARE(f.registry->AreaOrdinalOf("11000002"), 1);
    QCOMPARE(f.registry->AreaOrdinalOf("11000008"), 3);
    // An unknown or blank ID gives 0.
    QCOMPARE(f.registry->AreaOrdinalOf("19999999"), 0);
    QCOMPARE(f.registry->AreaOrdinalOf("   "), 0);
    // InverterIndexOf returns the 1-based slot number of an exact match.
    QCOMPARE(f.registry->InverterIndexOf("11000005"), 5);
    QCOMPARE(f.registry->InverterIndexOf("   "), 0);
    QCOMPARE(f.registry->InverterIndexOf(" 11000005"), 0);  // no trimming
    m.Inverters[3].InverterID = "1100000a";
    QCOMPARE(f.registry->InverterIndexOf("1100000A"), 0);  // case matters
    QCOMPARE(f.registry->InverterIndexOf("1100000a"), 3);
    // The last slot of the table is found too.
    m.Inverters[StationModel::MaxInverters].InverterID = "62999999";
    QCOMPARE(f.registry->InverterIndexOf("62999999"), StationModel::MaxInverters);
}

// Runs the test slots without creating a GUI application.
QTEST_GUILESS_MAIN(TstRegistry)
#include "tst_registry.moc"
