// Area and inverter editing: refusals, the statements behind each change and the registry.

#include "support/store_fixture.h"

#include "i18n/lang_table.h"
#include "i18n/text_ids.h"

#include <QtTest>

using Status = StationEditor::Status;
using Field = StationEditor::Field;

// Each slot uses a fresh StoreFixture. A refusal must leave the areas and inverters held in
// memory, the database rows and the log as they were.
class TstStationEditor : public QObject {
    Q_OBJECT
private slots:
    void areaNameWithQuoteIsStoredAsTyped();
    void areaRefusals_data();
    void areaRefusals();
    void newAreaNeedsDefaultAreaEmpty();
    void renameMovesInvertersToTheNewId();
    void renameIsOneTransaction();
    void deleteArea();
    void failedWriteLeavesRegistryUnchanged();
    void saveInverter();
    void inverterRefusals_data();
    void inverterRefusals();
    void deleteInverterMovesSlotsAndScanCursor();
    void tablesAreFull();
};

// Mode 1 with slot 0 adds a new area, and the three fill slots 1 to 3 in order: slot 2 is South
// with 0002.
static void threeAreas(StoreFixture &f)
{
    QVERIFY(f.load());
    QVERIFY(f.editor->SaveArea(1, 0, "North", "0001").ok());
    QVERIFY(f.editor->SaveArea(1, 0, "South", "0002").ok());
    QVERIFY(f.editor->SaveArea(1, 0, "West", "0003").ok());
}

// Mode 1 with slot 0 adds an area; the result names the slot it took.
void TstStationEditor::areaNameWithQuoteIsStoredAsTyped()
{
    StoreFixture f;
    QVERIFY(f.load());
    const auto r = f.editor->SaveArea(1, 0, "  O'Brien's roof ", "0042");
    QVERIFY(r.ok());
    QCOMPARE(r.slot, 1);
    // The name is trimmed, but the quote is kept.
    QCOMPARE(f.model->Areas[1].AreaName, QString("O'Brien's roof"));
    // The node text is the name followed by the ID in brackets.
    QCOMPARE(f.editor->AreaNodeText(1), QString("O'Brien's roof[0042]"));
    QVERIFY(f.log.has(true, LangText(404)));
    // The second load reads the area back from the database, so the quote survives the round trip.
    f.build();
    QVERIFY(f.load());
    QCOMPARE(f.model->Areas[1].AreaName, QString("O'Brien's roof"));
    QCOMPARE(f.model->Areas[1].DataPlusID, QString("0042"));
}

// The slot, mode and field columns pass SaveArea's arguments; text is the expected message index,
// and field is where the page puts focus.
void TstStationEditor::areaRefusals_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("text");
    QTest::addColumn<int>("field");

    QTest::newRow("blank name") << 1 << 0 << "   " << "0009" << 537 << int(Field::AreaName);
    // The padded " 12 " is refused as a short ID.
    QTest::newRow("short id") << 1 << 0 << "East" << " 12 " << 538 << int(Field::AreaID);
    QTest::newRow("same name") << 1 << 0 << "South" << "0009" << 539 << int(Field::AreaName);
    QTest::newRow("same id") << 1 << 0 << "East" << "0003" << 540 << int(Field::AreaID);
    // West clashes with slot 3's name and 0001 with slot 1's ID; the ID refusal wins. The check
    // goes slot by slot and reports the first slot that clashes, not the name before the ID.
    QTest::newRow("name before id, slot by slot") << 1 << 0 << "West" << "0001" << 540 << int(Field::AreaID);
    // Names compare with case, so NORTH passes and only the ID clashes.
    QTest::newRow("case counts") << 1 << 0 << "NORTH" << "0001" << 540 << int(Field::AreaID);
    // Mode 2 edits slot 2; taking slot 1's name is refused even though the ID is slot 2's own.
    QTest::newRow("edit: another area's name") << 2 << 2 << "North" << "0002" << 539 << int(Field::AreaName);
    // Twenty-one characters are one past the limit of 20 that the message names.
    QTest::newRow("name of 21 characters") << 1 << 0 << QString(21, QChar(0x6771)) << "0009"
                                           << int(Txt::AreaNameTooLong) << int(Field::AreaName);
}

// Every refusal carries the caption "Error", keeps three areas in memory and in DATAPLUSLIST, and
// logs nothing.
void TstStationEditor::areaRefusals()
{
    QFETCH(int, mode);
    QFETCH(int, slot);
    QFETCH(QString, name);
    QFETCH(QString, id);
    QFETCH(int, text);
    StoreFixture f;
    threeAreas(f);
    f.log.lines.clear();
    const auto r = f.editor->SaveArea(mode, slot, name, id);
    QCOMPARE(r.status, Status::Refused);
    QCOMPARE(r.textIndex, text);
    // A limit is named in its message.
    const QString message = text == Txt::AreaNameTooLong ? LangText(text).arg(20) : LangText(text);
    QCOMPARE(r.message, message);
    QCOMPARE(r.caption, QString("Error"));
    QTEST(int(r.focus), "field");
    QCOMPARE(f.model->areaCount(), 3);
    QCOMPARE(f.value(Db::System, "SELECT COUNT(*) FROM DATAPLUSLIST").toInt(), 3);
    QVERIFY(f.log.lines.isEmpty());
    // Editing an area may keep its own name and ID.
    QVERIFY(f.editor->SaveArea(2, 2, "South", "0002").ok());
}

// An empty station allows a new area. Once an inverter sits under node 0, CanCreateArea refuses
// with 536.
void TstStationEditor::newAreaNeedsDefaultAreaEmpty()
{
    StoreFixture f;
    QVERIFY(f.load());
    QVERIFY(f.editor->CanCreateArea().ok());
    QVERIFY(f.editor->SaveInverter("10000001", 0).ok());
    const auto r = f.editor->CanCreateArea();
    QCOMPARE(r.status, Status::Refused);
    QCOMPARE(r.textIndex, 536);
}

// Renaming area 1 to ID 0007 moves its two inverters to the new ID in memory and in INVERTERLIST,
// while the inverter of area 2 keeps 0002.
void TstStationEditor::renameMovesInvertersToTheNewId()
{
    StoreFixture f;
    threeAreas(f);
    QVERIFY(f.editor->SaveInverter("10000001", 1).ok());
    QVERIFY(f.editor->SaveInverter("10000002", 2).ok());
    QVERIFY(f.editor->SaveInverter("10000003", 1).ok());
    const auto r = f.editor->SaveArea(2, 1, "North'side", "0007");
    QVERIFY(r.ok());
    QCOMPARE(f.model->Areas[1].DataPlusID, QString("0007"));
    QCOMPARE(f.model->Areas[1].AreaName, QString("North'side"));
    QCOMPARE(f.model->Inverters[1].DataPlusID, QString("0007"));
    QCOMPARE(f.model->Inverters[2].DataPlusID, QString("0002"));
    QCOMPARE(f.model->Inverters[3].DataPlusID, QString("0007"));
    // The ordered subquery makes the aggregated ID list come out in a fixed order.
    QCOMPARE(f.value(Db::System, "SELECT LIST(MIID, ',') FROM (SELECT MIID FROM INVERTERLIST "
                                 "WHERE MIDATAPLUSID = '0007' ORDER BY MIID)").toString(),
             QString("10000001,10000003"));
    QCOMPARE(f.value(Db::System, "SELECT COUNT(*) FROM INVERTERLIST WHERE MIDATAPLUSID = '0001'").toInt(), 0);
    QCOMPARE(f.value(Db::System, "SELECT DPNAME FROM DATAPLUSLIST WHERE DPID = '0007'").toString(),
             QString("North'side"));
}

// When any statement of the rename fails, none of its changes remains, whether UpdateArea is
// called directly or through the editor.
void TstStationEditor::renameIsOneTransaction()
{
    StoreFixture f;
    threeAreas(f);
    QVERIFY(f.editor->SaveInverter("10000001", 1).ok());
    // The inverters' rows refuse to follow the new ID.
    QVERIFY(f.exec(Db::System, "CREATE EXCEPTION E_HELD 'inverter rows are held'"));
    QVERIFY(f.exec(Db::System, "CREATE TRIGGER T_HELD FOR INVERTERLIST BEFORE UPDATE AS BEGIN EXCEPTION E_HELD; END"));
    // The failure text names the system database file.
    const QString failure = StationSql::UpdateArea(*f.db, "0001", "0007", "North'side");
    QVERIFY2(failure.contains("PVMSYSTEM.FDB"), qPrintable(failure));
    // The area's own row is not renamed either.
    QCOMPARE(f.rows(Db::System, "SELECT DPID, DPNAME FROM DATAPLUSLIST ORDER BY DPORDER").first(),
             (QVariantList{"0001", "North"}));
    QCOMPARE(f.value(Db::System, "SELECT MIDATAPLUSID FROM INVERTERLIST").toString(), QString("0001"));

    // Through the editor the registry stays as it was.
    f.log.lines.clear();
    // The editor reports Failed and logs 405 as an error, while the registry keeps the old ID and
    // name.
    const auto r = f.editor->SaveArea(2, 1, "North'side", "0007");
    QCOMPARE(r.status, Status::Failed);
    QCOMPARE(f.model->Areas[1].DataPlusID, QString("0001"));
    QCOMPARE(f.model->Areas[1].AreaName, QString("North"));
    QCOMPARE(f.model->Inverters[1].DataPlusID, QString("0001"));
    QVERIFY(f.log.has(false, LangText(405)));
}

// Slot 0 gives Nothing. An area with an inverter is refused with 533 both when asked and when
// deleted, and only DeleteArea removes an area.
void TstStationEditor::deleteArea()
{
    StoreFixture f;
    threeAreas(f);
    QVERIFY(f.editor->SaveInverter("10000001", 1).ok());
    QCOMPARE(f.editor->CanDeleteArea(0).status, Status::Nothing);
    QCOMPARE(f.editor->DeleteArea(0).status, Status::Nothing);
    QCOMPARE(f.editor->CanDeleteArea(1).textIndex, 533);  // it has an inverter
    QCOMPARE(f.editor->DeleteArea(1).textIndex, 533);     // checked again when it comes
    QCOMPARE(f.model->areaCount(), 3);

    // The page asks this before it deletes.
    const auto check = f.editor->CanDeleteArea(2);
    QVERIFY(check.ok());
    // The question is text 534 followed by the area's node text and a question mark.
    QCOMPARE(check.question, LangText(534) + "South[0002]?");
    QCOMPARE(check.caption, LangText(6) + "?");
    QCOMPARE(f.model->areaCount(), 3);

    // Deleting slot 2 moves West up from slot 3 to slot 2 and clears slot 3.
    QVERIFY(f.editor->DeleteArea(2).ok());
    QCOMPARE(f.model->areaCount(), 2);
    QCOMPARE(f.model->Areas[2].DataPlusID, QString("0003"));
    QCOMPARE(f.model->Areas[2].AreaName, QString("West"));
    QVERIFY(f.model->Areas[3].DataPlusID.isEmpty());
    QCOMPARE(f.value(Db::System, "SELECT COUNT(*) FROM DATAPLUSLIST WHERE DPID = '0002'").toInt(), 0);
    QCOMPARE(f.value(Db::System, "SELECT COUNT(*) FROM DATAPLUSLIST").toInt(), 2);
}

// The ghost row passes the in-memory checks, so the insert reaches the database and fails there.
void TstStationEditor::failedWriteLeavesRegistryUnchanged()
{
    StoreFixture f;
    threeAreas(f);
    // A row the registry does not know about makes the insert violate the unique ID.
    QVERIFY(f.exec(Db::System, "INSERT INTO DATAPLUSLIST (DPID, DPNAME) VALUES ('0009', 'Ghost')"));
    f.log.lines.clear();
    const auto r = f.editor->SaveArea(1, 0, "East", "0009");
    QCOMPARE(r.status, Status::Failed);
    QCOMPARE(f.model->areaCount(), 3);
    QVERIFY(f.log.has(false, LangText(405)));
    // The failure logs the database file name exactly once.
    QCOMPARE(f.log.count("PVMSYSTEM.FDB"), 1);
    // The count is the three areas plus the ghost, with nothing added.
    QCOMPARE(f.value(Db::System, "SELECT COUNT(*) FROM DATAPLUSLIST").toInt(), 4);

    // The connection is usable afterwards.
    QVERIFY(f.editor->SaveArea(1, 0, "East", "0004").ok());
    QCOMPARE(f.model->areaCount(), 4);
}

// The ID is trimmed; nextInverterId is the saved ID plus one. In memory the entry gets ModelCode
// 10, BaselineMark on, BusyMark 1 and PowerGrade 100, while the row gets MISTATUS 0.
void TstStationEditor::saveInverter()
{
    StoreFixture f;
    threeAreas(f);
    const auto r = f.editor->SaveInverter(" 10000001 ", 2);
    QVERIFY(r.ok());
    QCOMPARE(r.slot, 1);
    QCOMPARE(r.nextInverterId, QString("10000002"));
    const InverterEntry &e = f.model->Inverters[1];
    QCOMPARE(e.InverterID, QString("10000001"));
    QCOMPARE(e.DataPlusID, QString("0002"));
    QCOMPARE(e.ModelCode, 10);
    QVERIFY(e.BaselineMark);
    QCOMPARE(e.BusyMark, 1);
    QCOMPARE(e.PowerGrade, 100);
    QCOMPARE(f.model->InverterCount, 1);
    QCOMPARE(f.rows(Db::System, "SELECT MIID, MIDATAPLUSID, MIMODEL, MISTATUS FROM INVERTERLIST"),
             (QList<QVariantList>{{"10000001", "0002", 10, 0}}));
    QVERIFY(f.log.has(true, LangText(404)));
}

// Seven digits are too short. The taken ID's message has the ID put into it, and node 0 is refused
// while areas exist, with no field to focus.
void TstStationEditor::inverterRefusals_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("node");
    QTest::addColumn<int>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("short") << "1234567" << 1 << 541 << QString();
    QTest::newRow("bad model") << "63123456" << 1 << 542 << QString();
    QTest::newRow("taken") << "20000002" << 1 << 543 << "The ID:20000002 already exists, Please revise!";
    QTest::newRow("root with areas") << "30000003" << 0 << 545 << QString();
}

// The setup inverter 20000002 is what the "taken" row clashes with; each refusal leaves the count
// at 1 in memory and in the table.
void TstStationEditor::inverterRefusals()
{
    QFETCH(QString, id);
    QFETCH(int, node);
    QFETCH(int, text);
    QFETCH(QString, message);
    StoreFixture f;
    threeAreas(f);
    QVERIFY(f.editor->SaveInverter("20000002", 1).ok());
    const auto r = f.editor->SaveInverter(id, node);
    QCOMPARE(r.status, Status::Refused);
    QCOMPARE(r.textIndex, text);
    QCOMPARE(r.message, message.isEmpty() ? LangText(text) : message);
    QCOMPARE(r.focus, text == 545 ? Field::None : Field::InverterID);
    QCOMPARE(f.model->InverterCount, 1);
    QCOMPARE(f.value(Db::System, "SELECT COUNT(*) FROM INVERTERLIST").toInt(), 1);
}

// Six inverters under node 0 get day-start energies of i times 1.5, so the shift of entries can be
// traced by value.
void TstStationEditor::deleteInverterMovesSlotsAndScanCursor()
{
    StoreFixture f;
    QVERIFY(f.load());
    for (int i = 1; i <= 6; ++i)
        QVERIFY(f.editor->SaveInverter(QString::number(10000000 + i), 0).ok());
    for (int i = 1; i <= 6; ++i)
        f.model->Inverters[i].DayStartEnergy = i * 1.5;
    f.model->Inverters[6].PowerGrade = 40;

    int cursor = 0;
    // An empty ID is refused with 532.
    auto r = f.editor->DeleteInverter(QString(), cursor);
    QCOMPARE(r.textIndex, 532);

    cursor = 5;
    // The cursor is 5, the slot of 10000005, and deleting the inverter at the cursor is refused
    // with 555 both here and when asked.
    r = f.editor->DeleteInverter("10000005", cursor);
    QCOMPARE(r.textIndex, 555);
    QCOMPARE(f.model->InverterCount, 6);

    QCOMPARE(f.editor->CanDeleteInverter("10000005", cursor).textIndex, 555);
    const auto check = f.editor->CanDeleteInverter("10000003", cursor);
    QVERIFY(check.ok());
    // The question is text 535 followed by the ID and a question mark.
    QCOMPARE(check.question, LangText(535) + "10000003?");
    QCOMPARE(f.model->InverterCount, 6);

    // Deleting slot 3 shifts slots 4 to 6 down one: 10000004 brings its 6.0, which is 4 times 1.5,
    // and slot 6 goes back to defaults, PowerGrade 100 and energy 0. The cursor at 5, above the
    // deleted slot, drops to 4.
    QVERIFY(f.editor->DeleteInverter("10000003", cursor).ok());
    QCOMPARE(cursor, 4);
    QCOMPARE(f.model->InverterCount, 5);
    QCOMPARE(f.model->Inverters[3].InverterID, QString("10000004"));
    QCOMPARE(f.model->Inverters[3].DayStartEnergy, 6.0);
    QCOMPARE(f.model->Inverters[5].InverterID, QString("10000006"));
    QCOMPARE(f.model->Inverters[5].PowerGrade, 40);
    QVERIFY(f.model->Inverters[6].InverterID.isEmpty());
    QCOMPARE(f.model->Inverters[6].PowerGrade, 100);
    QCOMPARE(f.model->Inverters[6].DayStartEnergy, 0.0);
    QCOMPARE(f.value(Db::System, "SELECT COUNT(*) FROM INVERTERLIST WHERE MIID = '10000003'").toInt(), 0);
    QCOMPARE(f.value(Db::System, "SELECT COUNT(*) FROM INVERTERLIST").toInt(), 5);

    // A deletion above the cursor leaves it alone.
    QVERIFY(f.editor->DeleteInverter("10000006", cursor).ok());
    QCOMPARE(cursor, 4);
}

// The tables are filled in memory only, and the refusal comes before any write, so both database
// counts stay 0. The messages name the limits 99 and 10000.
void TstStationEditor::tablesAreFull()
{
    StoreFixture f;
    QVERIFY(f.load());
    for (int k = 1; k <= StationModel::MaxAreas; ++k)
        f.model->Areas[k] = {QString("%1").arg(k, 4, 10, QChar('0')), QString("Area %1").arg(k)};
    auto r = f.editor->SaveArea(1, 0, "One more", "0100");
    QCOMPARE(r.status, Status::Refused);
    QCOMPARE(r.message, LangText(Txt::TooManyAreas).arg(99));
    QCOMPARE(f.value(Db::System, "SELECT COUNT(*) FROM DATAPLUSLIST").toInt(), 0);

    for (int s = 1; s <= StationModel::MaxInverters; ++s)
        putInverter(*f.model, QString::number(10000000 + s), "0001");
    r = f.editor->SaveInverter("62000000", 1);
    QCOMPARE(r.status, Status::Refused);
    QCOMPARE(r.message, LangText(Txt::TooManyInverters).arg(10000));
    QCOMPARE(f.model->InverterCount, StationModel::MaxInverters);
    QCOMPARE(f.value(Db::System, "SELECT COUNT(*) FROM INVERTERLIST").toInt(), 0);
}

QTEST_GUILESS_MAIN(TstStationEditor)
#include "tst_station_editor.moc"
