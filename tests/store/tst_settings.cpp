// The settings record: load, Save Settings, the reinitialisation, AdjustScanInterval.

#include "support/store_fixture.h"

#include "i18n/lang_table.h"

#include <QtTest>

// Each slot builds its own StoreFixture, so no test sees another's database rows, held settings or
// log; each _data slot feeds the test of the same name one row at a time.
class TstSettings : public QObject {
    Q_OBJECT
private slots:
    void loadsTheRow_data();
    void loadsTheRow();
    void savePrice_data();
    void savePrice();
    void saveStoresComboValuesAndBindsThePort();
    void saveWithNoRowChangesMemoryOnly();
    void failedSaveKeepsTheRecord();
    void clearSystemResetsEverything();
    void adjustScanInterval_data();
    void adjustScanInterval();
};

// Wait is held as seconds times 10000 (2 s gives 20000, 0.5 s gives 5000), and price as currency
// times 10000. A row that expects a clamp or a replaced language also expects exactly one error
// line naming that column.
void TstSettings::loadsTheRow_data()
{
    QTest::addColumn<QString>("update");  // applied to the delivered row; empty: no row
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("firstRun");
    QTest::addColumn<bool>("autoScan");
    QTest::addColumn<int>("interval");
    QTest::addColumn<qint64>("wait");
    QTest::addColumn<qint64>("price");
    QTest::addColumn<QString>("warning");  // the column the one error line names; empty: no line

    // With the row deleted the load keeps in-memory defaults, which differ from the delivered
    // row's values: wait 10000 rather than 5000, while first run and auto-scan stay on.
    QTest::newRow("no row: defaults") << QString() << 1 << true << true << 5 << qint64(10000) << qint64(0)
                                      << QString();
    // Language 0 becomes 1 with no error line, unlike 999 and -1 further down, which also become 1
    // but log an error naming ILANGUAGE.
    QTest::newRow("language 0 reads as English, auto-scan off")
        << "UPDATE SYSTEMINFO SET ILANGUAGE=0, AUTOPATROL=0, IFFIRST=0" << 1 << false << false << 5
        << qint64(5000) << qint64(0) << QString();
    QTest::newRow("interval 25 taken as stored")
        << "UPDATE SYSTEMINFO SET ILANGUAGE=3, SCANINTERVAL=25, SCANWAITTIME=2" << 3 << true << true
        << 25 << qint64(20000) << qint64(0) << QString();
    // 0.45 times 10000 gives 4500. The padded port is checked as trimmed to "COM3" in loadsTheRow.
    QTest::newRow("price to four decimals, rounded")
        << "UPDATE SYSTEMINFO SET ILANGUAGE=2, SELLPOWERPRICE=0.45, MODEMPORT='  COM3 '" << 2 << true
        << true << 5 << qint64(5000) << qint64(4500) << QString();
    QTest::newRow("language 999 reads as English")
        << "UPDATE SYSTEMINFO SET ILANGUAGE=999" << 1 << true << true << 5 << qint64(5000) << qint64(0)
        << "ILANGUAGE";
    QTest::newRow("language -1 reads as English")
        << "UPDATE SYSTEMINFO SET ILANGUAGE=-1" << 1 << true << true << 5 << qint64(5000) << qint64(0)
        << "ILANGUAGE";
    // Intervals are clamped into 1..240 minutes; the bounds themselves load without an error line.
    QTest::newRow("interval 0 loads as 1")
        << "UPDATE SYSTEMINFO SET SCANINTERVAL=0" << 1 << true << true << 1 << qint64(5000) << qint64(0)
        << "SCANINTERVAL";
    QTest::newRow("interval -5 loads as 1")
        << "UPDATE SYSTEMINFO SET SCANINTERVAL=-5" << 1 << true << true << 1 << qint64(5000) << qint64(0)
        << "SCANINTERVAL";
    QTest::newRow("interval 2147483647 loads as 240")
        << "UPDATE SYSTEMINFO SET SCANINTERVAL=2147483647" << 1 << true << true << 240 << qint64(5000)
        << qint64(0) << "SCANINTERVAL";
    QTest::newRow("interval 1 and wait 10 s are inside")
        << "UPDATE SYSTEMINFO SET SCANINTERVAL=1, SCANWAITTIME=10" << 1 << true << true << 1
        << qint64(100000) << qint64(0) << QString();
    QTest::newRow("interval 240 is inside") << "UPDATE SYSTEMINFO SET SCANINTERVAL=240" << 1 << true << true
                                            << 240 << qint64(5000) << qint64(0) << QString();
    // Wait is clamped into 0.5 s..10 s, that is 5000..100000 in the held unit; 0.4 s is below the
    // floor and becomes 5000.
    QTest::newRow("wait 0 loads as 0.5 s")
        << "UPDATE SYSTEMINFO SET SCANWAITTIME=0" << 1 << true << true << 5 << qint64(5000) << qint64(0)
        << "SCANWAITTIME";
    QTest::newRow("wait 0.4 s loads as 0.5 s")
        << "UPDATE SYSTEMINFO SET SCANWAITTIME=0.4" << 1 << true << true << 5 << qint64(5000) << qint64(0)
        << "SCANWAITTIME";
    QTest::newRow("wait 1000000 s loads as 10 s")
        << "UPDATE SYSTEMINFO SET SCANWAITTIME=1000000" << 1 << true << true << 5 << qint64(100000)
        << qint64(0) << "SCANWAITTIME";
}

// CurrentLanguage is a global that outlives the test, so it is set before the load and restored at
// the end.
void TstSettings::loadsTheRow()
{
    QFETCH(QString, update);
    QFETCH(QString, warning);
    StoreFixture f;
    QVERIFY(f.db->EnsureDatabaseFiles());
    // An empty update deletes the row, so the load finds none and keeps its defaults.
    QVERIFY(f.exec(Db::System, update.isEmpty() ? QString("DELETE FROM SYSTEMINFO") : update));
    CurrentLanguage = 1;  // the texts of the load's lines
    // On failure the whole log is printed, so a failed load shows its reason.
    QVERIFY2(f.load(), qPrintable(f.log.dump()));
    const SystemSettings &s = f.settingsStore->settings();
    QTEST(s.CurrentLanguage, "language");
    QCOMPARE(CurrentLanguage, 1);  // the window applies it on its own thread, not the load
    QTEST(s.FirstRun, "firstRun");
    QTEST(s.AutoScan, "autoScan");
    QTEST(s.ScanInterval, "interval");
    QTEST(s.ScanWaitTime, "wait");
    QTEST(s.SellPrice, "price");
    // Only one row sets a port, so only that row checks the trimmed value.
    if (update.contains("COM3"))
        QCOMPARE(s.ModemPort, QString("COM3"));
    // Only failed lines count; the load may also log successful ones.
    QList<QString> errors;
    for (const auto &l : f.log.lines)
        if (!l.ok)
            errors << l.text;
    if (warning.isEmpty()) {
        QVERIFY2(errors.isEmpty(), qPrintable(f.log.dump()));
    } else {
        // Exactly one error line is allowed, and it must name the offending column.
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(warning), qPrintable(errors[0]));
    }
    CurrentLanguage = 1;
}

// The result and message columns hold ints so the enum and text index can sit in a data row. The
// held and stored columns give the price in memory units and in the database column; on refusal
// both keep the delivered price of 0.
void TstSettings::savePrice_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("message");  // 0: none
    QTest::addColumn<qint64>("held");
    QTest::addColumn<double>("stored");

    QTest::newRow("0.45") << "0.45" << int(SettingsStore::SaveResult::Saved) << 0 << qint64(4500) << 0.45;
    // Spaces are trimmed before parsing: 12 times 10000 gives 120000.
    QTest::newRow("padded 12") << " 12 " << int(SettingsStore::SaveResult::Saved) << 0 << qint64(120000) << 12.0;
    QTest::newRow("letters") << "0.4a" << int(SettingsStore::SaveResult::PriceInvalid) << 337 << qint64(0) << 0.0;
    // A grouping separator makes the text invalid, not a thousand.
    QTest::newRow("grouped") << "1,000" << int(SettingsStore::SaveResult::PriceInvalid) << 337 << qint64(0) << 0.0;
    QTest::newRow("blank") << "   " << int(SettingsStore::SaveResult::PriceMissing) << 335 << qint64(0) << 0.0;
    // 1000 is the highest price accepted; 1000.01 and larger are refused with a text that takes
    // the limit as argument.
    QTest::newRow("the highest price") << "1000" << int(SettingsStore::SaveResult::Saved) << 0 << qint64(10000000)
                                       << 1000.0;
    QTest::newRow("beyond any tariff") << "1000.01" << int(SettingsStore::SaveResult::PriceInvalid) << 582
                                       << qint64(0) << 0.0;
    QTest::newRow("absurd") << "99999999999999999" << int(SettingsStore::SaveResult::PriceInvalid) << 582
                            << qint64(0) << 0.0;
}

// The form comes from the loaded settings, so only the price differs from what is held.
void TstSettings::savePrice()
{
    QFETCH(QString, text);
    QFETCH(int, message);
    StoreFixture f;
    QVERIFY(f.load());
    SettingsForm form = f.settingsStore->formFromSettings();
    form.sellPriceText = text;
    QTEST(int(f.settingsStore->SaveSettings(form)), "result");
    QTEST(f.settingsStore->settings().SellPrice, "held");
    QTEST(f.value(Db::System, "SELECT SELLPOWERPRICE FROM SYSTEMINFO").toDouble(), "stored");
    if (message) {
        // Message 582 is formatted with the limit "1000"; the other refusals use the plain text.
        QCOMPARE(f.settingsStore->refusal(), message == 582 ? LangText(582).arg("1000") : LangText(message));
        // IFFIRST still 1 proves no row was written, and the success text 338 must be absent from
        // the log.
        QCOMPARE(f.value(Db::System, "SELECT IFFIRST FROM SYSTEMINFO").toInt(), 1);  // nothing saved
        QVERIFY(!f.log.has(true, LangText(338)));
    } else {
        QVERIFY(f.settingsStore->refusal().isEmpty());
        // A successful save clears the first-run mark both in the row and in the held record.
        QCOMPARE(f.value(Db::System, "SELECT IFFIRST FROM SYSTEMINFO").toInt(), 0);
        QVERIFY(f.log.has(true, "System settings save successfully!"));
        QVERIFY(!f.settingsStore->settings().FirstRun);
    }
}

// Checks that the combo indexes on the form are stored as values, and that the port, quote
// included, is written as typed.
void TstSettings::saveStoresComboValuesAndBindsThePort()
{
    StoreFixture f;
    QVERIFY(f.db->EnsureDatabaseFiles());
    QVERIFY(f.exec(Db::System, "UPDATE SYSTEMINFO SET SCANINTERVAL=25"));
    QVERIFY(f.load());
    QCOMPARE(f.settingsStore->settings().ScanInterval, 25);
    // The port is set on the held record, not the form; the save writes it from there.
    f.settingsStore->settings().ModemPort = "/dev/pts/'7";
    // The page shows item 0 for an interval that is not in its list: saving stores 5.
    SettingsForm form = f.settingsStore->formFromSettings();
    // 25 is not one of the page's interval items, so the form falls back to item 0.
    QCOMPARE(form.scanIntervalIndex, 0);
    form.sellPriceText = "1";
    form.waitTimeIndex = 0;  // "0.5sec(Default)"
    form.languageIndex = 1;
    form.autoScan = false;
    QCOMPARE(f.settingsStore->SaveSettings(form), SettingsStore::SaveResult::Saved);
    const auto row = f.rows(Db::System, "SELECT SCANINTERVAL, SCANWAITTIME, ILANGUAGE, AUTOPATROL, "
                                        "MODEMPORT FROM SYSTEMINFO")[0];
    QCOMPARE(row[0].toInt(), 5);
    QCOMPARE(row[1].toDouble(), 0.5);
    // Language index 1 is stored as ILANGUAGE 2: the stored language is the index plus one.
    QCOMPARE(row[2].toInt(), 2);
    QCOMPARE(row[3].toInt(), 0);
    QCOMPARE(row[4].toString(), QString("/dev/pts/'7"));
    QCOMPARE(f.settingsStore->settings().ScanWaitTime, qint64(5000));
    QVERIFY(!f.settingsStore->settings().AutoScan);
    // A successful save may change the global language, so it is reset for later tests.
    CurrentLanguage = 1;
}

// With no settings row the save still reports Saved and changes the held record: 2.5 times 10000
// gives 25000. It inserts no row and logs text 338 as a success.
void TstSettings::saveWithNoRowChangesMemoryOnly()
{
    StoreFixture f;
    QVERIFY(f.db->EnsureDatabaseFiles());
    QVERIFY(f.exec(Db::System, "DELETE FROM SYSTEMINFO"));
    QVERIFY(f.load());
    SettingsForm form = f.settingsStore->formFromSettings();
    form.sellPriceText = "2.5";
    QCOMPARE(f.settingsStore->SaveSettings(form), SettingsStore::SaveResult::Saved);
    QCOMPARE(f.settingsStore->settings().SellPrice, qint64(25000));
    QCOMPARE(f.value(Db::System, "SELECT COUNT(*) FROM SYSTEMINFO").toInt(), 0);
    QVERIFY(f.log.has(true, LangText(338)));
}

// The trigger raises its exception on every UPDATE of SYSTEMINFO, while reads still work, so the
// load succeeds and only the save fails.
void TstSettings::failedSaveKeepsTheRecord()
{
    StoreFixture f;
    QVERIFY(f.db->EnsureDatabaseFiles());
    QVERIFY(f.exec(Db::System, "UPDATE SYSTEMINFO SET ILANGUAGE=3, SCANINTERVAL=30, SELLPOWERPRICE=0.45"));
    // The database takes no change of the settings row.
    QVERIFY(f.exec(Db::System, "CREATE EXCEPTION E_READ_ONLY 'settings are read-only'"));
    QVERIFY(f.exec(Db::System, "CREATE TRIGGER T_READ_ONLY FOR SYSTEMINFO BEFORE UPDATE AS "
                               "BEGIN EXCEPTION E_READ_ONLY; END"));
    QVERIFY(f.load());
    QCOMPARE(f.settingsStore->settings().CurrentLanguage, 3);
    // This mirrors what the window does, so the check after the failed save can show that the
    // global was left alone.
    CurrentLanguage = 3;  // as the window applies the loaded language
    // The log is cleared so that the single line checked afterwards comes from the save.
    f.log.lines.clear();

    SettingsForm form = f.settingsStore->formFromSettings();
    form.sellPriceText = "2";
    form.languageIndex = 0;
    form.scanIntervalIndex = 0;
    form.waitTimeIndex = 5;
    form.autoScan = false;
    // Every form field differs from what is held, so any value taken over despite the failure
    // would show in the checks that follow.
    QCOMPARE(f.settingsStore->SaveSettings(form), SettingsStore::SaveResult::DatabaseFailed);

    const SystemSettings &s = f.settingsStore->settings();
    QCOMPARE(s.CurrentLanguage, 3);
    QCOMPARE(CurrentLanguage, 3);  // what the configuration file gets at exit
    QCOMPARE(s.ScanInterval, 30);
    QCOMPARE(s.ScanWaitTime, qint64(5000));
    QCOMPARE(s.SellPrice, qint64(4500));
    QVERIFY(s.AutoScan);
    // A failed save logs exactly one error line, naming the system database file, and no success
    // text.
    QCOMPARE(f.log.lines.size(), 1);
    QVERIFY(!f.log.lines[0].ok);
    QVERIFY2(f.log.lines[0].text.contains("PVMSYSTEM.FDB"), qPrintable(f.log.lines[0].text));
    QVERIFY(!f.log.has(true, LangText(338)));
    QCOMPARE(f.value(Db::System, "SELECT ILANGUAGE FROM SYSTEMINFO").toInt(), 3);
    CurrentLanguage = 1;
}

// Builds a station with one area, one inverter, one recorded pass and saved settings, so
// clearSystemResetsEverything has something in every table to wipe.
static void fillStation(StoreFixture &f)
{
    QVERIFY(f.load());
    QVERIFY(f.editor->SaveArea(1, 0, "North", "0001").ok());
    QVERIFY(f.editor->SaveInverter("12345678", 1).ok());
    // A period energy of 0.5 makes the pass write one DETAILHISTORY row, and it is the lifetime
    // total read back as 0.5 afterwards.
    f.model->Inverters[1].PeriodEnergy = 0.5;
    f.recordPass();
    SettingsForm form = f.settingsStore->formFromSettings();
    form.sellPriceText = "0.45";
    // Interval item 4 and wait item 3 move both values off their defaults, so the reset back to 5
    // min and 0.5 s is observable.
    form.scanIntervalIndex = 4;
    form.waitTimeIndex = 3;
    QCOMPARE(f.settingsStore->SaveSettings(form), SettingsStore::SaveResult::Saved);
    QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM DETAILHISTORY").toInt(), 1);
}

void TstSettings::clearSystemResetsEverything()
{
    StoreFixture f;
    fillStation(f);
    QCOMPARE(*f.queries->LifetimeEnergy(), 0.5);
    // A read inverter: the pass also moves its ledger reading.
    f.model->Inverters[1].BaselineMark = false;
    // After this pass the ledger holds 10.5, so its emptying by the clear can be seen.
    f.model->Inverters[1].LifetimeEnergy = 10.5;
    f.recordPass();
    QCOMPARE(f.value(Db::Detail, "SELECT MIPOWERKWH FROM ENERGYLEDGER WHERE MIID = '12345678'").toDouble(), 10.5);
    int disconnects = 0;
    // The callback passed to ClearSystem is called twice in this run.
    QCOMPARE(f.settingsStore->ClearSystem([&] { ++disconnects; }), SettingsStore::ClearResult::Cleared);
    QCOMPARE(disconnects, 2);

    // The reset row is IFFIRST 1, language 0, 5 min, 0.5 s, auto-scan on and a port of a single
    // space; the price keeps its 0.45.
    const auto row = f.rows(Db::System, "SELECT IFFIRST, ILANGUAGE, SCANINTERVAL, SCANWAITTIME, "
                                        "AUTOPATROL, MODEMPORT, SELLPOWERPRICE FROM SYSTEMINFO");
    QCOMPARE(row.size(), 1);
    QCOMPARE(row[0][0].toInt(), 1);
    QCOMPARE(row[0][1].toInt(), 0);
    QCOMPARE(row[0][2].toInt(), 5);
    QCOMPARE(row[0][3].toDouble(), 0.5);
    QCOMPARE(row[0][4].toInt(), 1);
    QCOMPARE(row[0][5].toString(), QString(" "));
    QCOMPARE(row[0][6].toDouble(), 0.45);  // the price is not part of the reset
    // Both system lists and all three detail tables end up empty.
    for (const char *t : {"INVERTERLIST", "DATAPLUSLIST"})
        QCOMPARE(f.value(Db::System, QString("SELECT COUNT(*) FROM %1").arg(t)).toInt(), 0);
    for (const char *t : {"DETAILHISTORY", "TOTALPOWER", "ENERGYLEDGER"})
        QCOMPARE(f.value(Db::Detail, QString("SELECT COUNT(*) FROM %1").arg(t)).toInt(), 0);

    // The held record follows the row, price excepted. The inverter registry is emptied, while the
    // areas held in memory remain.
    const SystemSettings &s = f.settingsStore->settings();
    QVERIFY(s.FirstRun);
    QCOMPARE(s.ScanInterval, 5);
    QCOMPARE(s.ScanWaitTime, qint64(5000));
    QCOMPARE(s.SellPrice, qint64(4500));
    QCOMPARE(f.model->InverterCount, 0);
    QVERIFY(f.model->Inverters[1].InverterID.isEmpty());
    QCOMPARE(f.model->Areas[1].DataPlusID, QString("0001"));  // areas in memory stay
    QCOMPARE(*f.queries->LifetimeEnergy(), 0.0);
    QVERIFY(f.log.has(true, LangText(341)));
}

// waitItem and intervalItem are indexes into the page's lists. At 0.5 s, 150 inverters fit 5
// minutes and the 151st raises it to 10; at 1 s, the 101st does. An interval that already covers
// the count, such as 30 min, is kept. At 10 s, the 685th still fits 240 min, while the 686th
// matches no item and the interval stays at 5.
void TstSettings::adjustScanInterval_data()
{
    QTest::addColumn<int>("waitItem");
    QTest::addColumn<int>("intervalItem");
    QTest::addColumn<int>("inverters");
    QTest::addColumn<int>("expected");  // minutes afterwards

    QTest::newRow("0.5 s, 150th fits 5 min") << 0 << 0 << 150 << 5;
    QTest::newRow("0.5 s, 151st raises to 10") << 0 << 0 << 151 << 10;
    QTest::newRow("1 s, 101st raises to 10") << 1 << 0 << 101 << 10;
    QTest::newRow("0.5 s, 151st with 30 min unchanged") << 0 << 4 << 151 << 30;
    QTest::newRow("10 s, 685th raises to 240") << 10 << 0 << 685 << 240;
    QTest::newRow("10 s, 686th beyond the table") << 10 << 0 << 686 << 5;
}

// A save first sets the wait and interval that the adjustment starts from; the log is cleared
// afterwards so the adjustment's own lines can be counted.
void TstSettings::adjustScanInterval()
{
    QFETCH(int, waitItem);
    QFETCH(int, intervalItem);
    QFETCH(int, inverters);
    QFETCH(int, expected);
    StoreFixture f;
    QVERIFY(f.load());
    SettingsForm form = f.settingsStore->formFromSettings();
    form.sellPriceText = "0.3";
    form.waitTimeIndex = waitItem;
    form.scanIntervalIndex = intervalItem;
    QCOMPARE(f.settingsStore->SaveSettings(form), SettingsStore::SaveResult::Saved);
    const int before = f.settingsStore->settings().ScanInterval;
    f.log.lines.clear();

    // The spy is made after the save, so it sees only what the adjustment emits.
    QSignalSpy raised(f.settingsStore.get(), &SettingsStore::scanIntervalRaised);
    // The returned value is an index into ScanIntervalItems when the interval changes, and -1 when
    // it stays. A change is written to the row, emitted once and logged like a save; no change
    // writes, emits and logs nothing.
    const int item = f.settingsStore->AdjustScanInterval(inverters);
    QCOMPARE(f.settingsStore->settings().ScanInterval, expected);
    QCOMPARE(f.value(Db::System, "SELECT SCANINTERVAL FROM SYSTEMINFO").toInt(), expected);
    if (expected != before) {
        QCOMPARE(ScanIntervalItems[item], expected);
        QCOMPARE(raised.size(), 1);
        QVERIFY(f.log.has(true, LangText(338)));  // saved as by Save Settings
    } else {
        QCOMPARE(item, -1);
        QCOMPARE(raised.size(), 0);
        QVERIFY(f.log.lines.isEmpty());
    }
}

QTEST_GUILESS_MAIN(TstSettings)
#include "tst_settings.moc"
