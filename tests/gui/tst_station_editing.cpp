// Area and inverter editing on the Stations tab: the refusals with their messages and focus,
// the Enter-key moves and field colours, the confirmations, the tree, list and registry
// following each change, the scan pass kept exact, and the raised scan interval.

#include "support/stations_fixture.h"

#include "store/settings_store.h"
#include "store/store_thread.h"

#include <QApplication>
#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTimer>

// Each test starts the window with START, given a list of areas and a list of inverters, then
// drives the Stations page and checks four things: the boxes recorded by fx->prompt, the rows read
// back with fx->value, the in-memory StationModel and the page widgets.
class TestStationEditing : public StationsTestBase {
    Q_OBJECT

private slots:
    // Qt Test runs init before and cleanup after every test function and every data row, so each
    // case gets a fresh fixture and no area or inverter carries over.
    void init() { setUpFixture(); }
    void cleanup() { tearDownFixture(); }

    // Each row pastes a name and an ID into a new area and expects either a save (refusal 0) or
    // one error box with that language text. The focus column matters only when the save is
    // refused; the START below seeds East[0001], which is what the "same name" and "same ID" rows
    // collide with.
    void newAreaValidation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("refusal");  // language text; -1 the length message; 0 saved
        QTest::addColumn<QString>("focus");
        QTest::newRow("no name") << "  " << "0009" << 537 << "edtAreaName";
        QTest::newRow("short ID") << "North" << "12" << 538 << "edtAreaID";
        // setText skips the per-key digit filter shown in idFieldsTakeDigitsOnly, so the letter
        // reaches the save check, which refuses it with the same text as a short ID.
        QTest::newRow("letters pasted into the ID") << "North" << "12a4" << 538 << "edtAreaID";
        QTest::newRow("same name") << "East" << "0009" << 539 << "edtAreaName";
        QTest::newRow("same ID") << "North" << "0001" << 540 << "edtAreaID";
        QTest::newRow("quotes, Chinese and emoji") << "O'Neil \"屋顶\" ☀️🔆" << "0009" << 0 << "edtAreaName";
        // Exactly 20 characters is still accepted; areaNameTakesTwentyCharacters covers the 21st.
        QTest::newRow("20 characters") << "abcdefghijklmnopqrst" << "0009" << 0 << "edtAreaName";
    }
    // The name field takes 20 characters, as many as the area list holds; the 21st typed
    // is not taken, in Chinese as in English.
    void areaNameTakesTwentyCharacters_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("latin") << "abcdefghijklmnopqrstu" << "abcdefghijklmnopqrst";
        // 21 Chinese characters go in and the first 20 are kept, the same count as in the Latin
        // row.
        QTest::newRow("chinese") << "一二三四五六七八九十一二三四五六七八九十北" << "一二三四五六七八九十一二三四五六七八九十";
    }
    void areaNameTakesTwentyCharacters()
    {
        QFETCH(QString, typed);
        // No areas and no inverters, so after one save the tree holds just the root and the new
        // area.
        START({}, {});
        click(page->btnNewArea);
        // Typed one character at a time (key events that carry their text, as an input method
        // delivers Chinese).
        for (const QChar ch : typed) {
            // Key_unknown with text makes the line edit insert the event's text, so each of the 21
            // characters arrives as its own keystroke and the limit is met while typing. Each
            // character here is a single QChar, so 21 events are sent.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(page->edtAreaName, &press);
        }
        QTEST(page->edtAreaName->text(), "kept");
        page->edtAreaID->setText(QStringLiteral("0009"));
        click(page->btnSaveArea);
        // An empty list of shown boxes means the save went through; the database row below must
        // hold the 20 kept characters.
        QVERIFY(fx->prompt.shown().isEmpty());
        QTEST(fx->value(QStringLiteral("SELECT DPNAME FROM DATAPLUSLIST WHERE DPID='0009'")).toString(), "kept");
        // The whole name and its ID stand in the node's tool tip.
        QTRY_COMPARE(page->tvAreaList->topLevelItemCount(), 2);
        QFETCH(QString, kept);
        QCOMPARE(page->tvAreaList->topLevelItem(1)->toolTip(0), kept + QStringLiteral("[0009]"));
    }

    void newAreaValidation()
    {
        QFETCH(QString, name);
        QFETCH(QString, id);
        QFETCH(int, refusal);
        QFETCH(QString, focus);
        // One existing area, East[0001], so a successful save gives two rows in DATAPLUSLIST and a
        // refusal leaves one.
        START({{QStringLiteral("0001"), QStringLiteral("East")}}, {});
        w->activateWindow();
        // The window is made active first, because Qt gives keyboard focus only to widgets in the
        // active window, and the hasFocus and focusWidget checks below depend on it.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        click(page->btnNewArea);
        // New puts the page in edit mode 1; editAndRenameArea shows mode 2 for Edit, and 0 means
        // not editing.
        QCOMPARE(page->AreaEditMode, 1);
        QVERIFY(!page->edtAreaName->isReadOnly() && page->btnSaveArea->isEnabled() && page->btnCancelArea->isEnabled());
        QCOMPARE(page->edtAreaName->palette().color(QPalette::Base), QColor(0xFF, 0xFF, 0xFF));
        // The field being typed in is white and the other one pale blue; the colours swap once
        // Enter moves focus on.
        QCOMPARE(page->edtAreaID->palette().color(QPalette::Base), QColor(0xEA, 0xF1, 0xFB));
        page->edtAreaName->setText(name);  // as pasted
        page->edtAreaID->setText(id);
        // Enter in the name moves on to the ID; Enter in the ID saves.
        QTest::keyClick(page->edtAreaName, Qt::Key_Return);
        QTRY_VERIFY(page->edtAreaID->hasFocus());
        QCOMPARE(page->edtAreaID->palette().color(QPalette::Base), QColor(0xFF, 0xFF, 0xFF));
        QCOMPARE(page->edtAreaName->palette().color(QPalette::Base), QColor(0xEA, 0xF1, 0xFB));
        QTest::keyClick(page->edtAreaID, Qt::Key_Return);
        // settle lets the save and whatever it starts finish before the database and tree are
        // read.
        QVERIFY(GuiFixture::settle(*w));

        // The count is read before the branch so both outcomes compare against it: 2 after a save,
        // still 1 after a refusal.
        const int rows = fx->value(QStringLiteral("SELECT COUNT(*) FROM DATAPLUSLIST")).toInt();
        if (refusal == 0) {
            QVERIFY(fx->prompt.shown().isEmpty());
            QCOMPARE(nodeTexts(), (QStringList{QStringLiteral("All"), QStringLiteral("East[0001]"), name + QStringLiteral("[0009]")}));
            QCOMPARE(fx->value(QStringLiteral("SELECT DPNAME FROM DATAPLUSLIST WHERE DPID='0009'")).toString(), name);
            // Areas are numbered from 1 in the model, as in capacityRefusals, so East is Areas[1]
            // and the new area is Areas[2].
            QCOMPARE(w->model().Areas[2].AreaName, name);
            QCOMPARE(rows, 2);
            // Ready for the next area.
            QCOMPARE(page->AreaEditMode, 1);
            // After a save the page stays in new mode with empty fields and focus on the name, so
            // several areas can be entered in a row, as registrationOrderAfterARestart does.
            QVERIFY(page->edtAreaName->text().isEmpty() && page->edtAreaID->text().isEmpty());
            QTRY_VERIFY(page->edtAreaName->hasFocus());
            QCOMPARE(fx->logLines(*w).last(), LangText(404));
        } else {
            // Exactly one box is shown, whatever made the save fail.
            QCOMPARE(fx->prompt.shown().size(), 1);
            if (refusal > 0)
                QCOMPARE(fx->prompt.shown().first().text, LangText(refusal));
            else
                QVERIFY(fx->prompt.shown().first().text.contains(QStringLiteral("20")));
            QCOMPARE(fx->prompt.shown().first().caption, LangText(415));
            QCOMPARE(fx->prompt.shown().first().icon, UserPrompt::Icon::Error);
            // Focus goes back to the field the row names, so the user can correct it at once.
            QTRY_COMPARE(QApplication::focusWidget()->objectName(), focus);
            QCOMPARE(nodeTexts(), (QStringList{QStringLiteral("All"), QStringLiteral("East[0001]")}));
            QCOMPARE(rows, 1);
        }
    }

    void idFieldsTakeDigitsOnly()
    {
        START({}, {});
        // keyClicks sends one key per character and only digits are taken, so "1a2 b3-4" leaves
        // "1234".
        QTest::keyClicks(page->edtInverterID, QStringLiteral("1a2 b3-4"));
        QCOMPARE(page->edtInverterID->text(), QStringLiteral("1234"));
        QTest::keyClicks(page->edtInverterID, QStringLiteral("567890"));
        // The ID field holds at most 8 digits: of "1234567890" only "12345678" is kept.
        QCOMPARE(page->edtInverterID->text(), QStringLiteral("12345678"));
    }

    void newAreaRefusedWhileDefaultAreaHasInverters()
    {
        // An inverter with an empty area ID sits in the default area, and that is what makes New
        // refuse.
        START({}, {{QStringLiteral("11000001"), QString()}});
        click(page->btnNewArea);
        expectBox(536);
        // The refusal leaves the page out of edit mode, with the name still read-only.
        QCOMPARE(page->AreaEditMode, 0);
        QVERIFY(page->edtAreaName->isReadOnly());
    }

    // Fills the model up to its limits directly, without database rows, then checks that one more
    // area or inverter is refused and nothing is added.
    void capacityRefusals()
    {
        START({}, {});
        StationModel &m = w->model();
        for (int k = 1; k <= StationModel::MaxAreas; ++k) {
            // IDs are padded to 4 digits, so k = 7 gives "0007".
            m.Areas[k].DataPlusID = QStringLiteral("%1").arg(k, 4, 10, QLatin1Char('0'));
            m.Areas[k].AreaName = QStringLiteral("A%1").arg(k);
        }
        // The model was changed behind the page, so the tree and list are rebuilt before New is
        // clicked.
        page->BuildStationViews();
        click(page->btnNewArea);
        page->edtAreaName->setText(QStringLiteral("One more"));
        // ID 5000 clashes with none of the padded IDs, so the only reason for the refusal is the
        // count.
        page->edtAreaID->setText(QStringLiteral("5000"));
        click(page->btnSaveArea);
        QCOMPARE(fx->prompt.shown().size(), 1);
        QVERIFY(fx->prompt.shown().first().text.contains(QStringLiteral("99")));
        // The tree holds the root plus every area, 100 items, and no new one.
        QCOMPARE(page->tvAreaList->topLevelItemCount(), 100);
        // Clears the recorded boxes so the inverter half counts only its own refusal.
        fx->prompt.clearShown();

        for (int s = 1; s <= StationModel::MaxInverters; ++s) {
            m.Inverters[s].InverterID = QString::number(10000000 + s);
            // Every filled inverter belongs to area 1, the node selected below.
            m.Inverters[s].DataPlusID = m.Areas[1].DataPlusID;
        }
        m.InverterCount = StationModel::MaxInverters;
        selectNode(1);
        page->edtInverterID->setText(QStringLiteral("20000001"));
        click(page->btnSaveInverter);
        QCOMPARE(fx->prompt.shown().size(), 1);
        QVERIFY(fx->prompt.shown().first().text.contains(QStringLiteral("10000")));
        QCOMPARE(m.InverterCount, StationModel::MaxInverters);
        // INVERTERLIST stays empty: the filled inverters exist only in memory, and the refused
        // save writes nothing.
        QCOMPARE(fx->value(QStringLiteral("SELECT COUNT(*) FROM INVERTERLIST")).toInt(), 0);
    }

    void editAndRenameArea()
    {
        // Two areas and three inverters, two in 0001 and one in 0002, so renaming 0001 must move
        // exactly two of them.
        START({{QStringLiteral("0001"), QStringLiteral("East")}, {QStringLiteral("0002"), QStringLiteral("West")}},
              {{QStringLiteral("11000001"), QStringLiteral("0001")},
               {QStringLiteral("11000002"), QStringLiteral("0002")},
               {QStringLiteral("11000003"), QStringLiteral("0001")}});
        selectNode(1);
        click(page->btnEditArea);
        QCOMPARE(page->AreaEditMode, 2);
        // In edit mode 2 the ID is editable too, so an area's ID can be changed.
        QVERIFY(!page->edtAreaID->isReadOnly());
        // Cancel puts the area's own values back.
        page->edtAreaName->setText(QStringLiteral("Changed"));
        page->edtAreaID->setText(QStringLiteral("0099"));
        // Cancel restores the stored name and ID, leaves edit mode and greys the fields again.
        click(page->btnCancelArea);
        QCOMPARE(page->edtAreaName->text(), QStringLiteral("East"));
        QCOMPARE(page->edtAreaID->text(), QStringLiteral("0001"));
        QCOMPARE(page->AreaEditMode, 0);
        QVERIFY(page->edtAreaName->isReadOnly() && !page->btnSaveArea->isEnabled());
        QCOMPARE(page->edtAreaName->palette().color(QPalette::Base), QColor(0xEA, 0xF1, 0xFB));

        // 0001 becomes 0007: its inverters follow, in the database and in memory.
        page->menuEditArea->trigger();
        // The menu item enters edit mode like the button; only the ID changes, so the name East
        // stays.
        page->edtAreaID->setText(QStringLiteral("0007"));
        click(page->btnSaveArea);
        QVERIFY(fx->prompt.shown().isEmpty());
        QCOMPARE(nodeTexts().at(1), QStringLiteral("East[0007]"));
        // The rename moves the inverters' area ID in the database: two rows under 0007 and none
        // left under 0001.
        QCOMPARE(fx->value(QStringLiteral("SELECT COUNT(*) FROM INVERTERLIST WHERE MIDATAPLUSID='0007'")).toInt(), 2);
        QCOMPARE(fx->value(QStringLiteral("SELECT COUNT(*) FROM INVERTERLIST WHERE MIDATAPLUSID='0001'")).toInt(), 0);
        QCOMPARE(fx->value(QStringLiteral("SELECT DPNAME FROM DATAPLUSLIST WHERE DPID='0007'")).toString(), QStringLiteral("East"));
        const StationModel &m = w->model();
        QCOMPARE(m.Inverters[1].DataPlusID, QStringLiteral("0007"));
        // The inverter of 0002 is untouched; the model's inverters 1 and 3 and Areas[1] follow the
        // new ID.
        QCOMPARE(m.Inverters[2].DataPlusID, QStringLiteral("0002"));
        QCOMPARE(m.Inverters[3].DataPlusID, QStringLiteral("0007"));
        QCOMPARE(m.Areas[1].DataPlusID, QStringLiteral("0007"));
        QCOMPARE(page->AreaEditMode, 0);
        QVERIFY(page->edtAreaID->isReadOnly());
        // The list of the renamed area still shows its two inverters.
        selectNode(0);
        // Selecting another node and coming back rebuilds the list from the model, which shows
        // that the inverters follow the new ID.
        selectNode(1);
        QCOMPARE(page->listModel()->rowCount(), 2);
    }

    void deleteAreas()
    {
        // Three areas, with the only inverter in C, so only C is refused for deletion.
        START({{QStringLiteral("0001"), QStringLiteral("A")}, {QStringLiteral("0002"), QStringLiteral("B")},
               {QStringLiteral("0003"), QStringLiteral("C")}},
              {{QStringLiteral("11000001"), QStringLiteral("0003")}});
        // An area with inverters stays.
        selectNode(3);
        click(page->btnDeleteArea);
        // Deleting C fails with text 533 while it still has an inverter.
        expectBox(533);
        // No keeps it.
        selectNode(2);
        // The recorded prompt answers No to the one question, and all four nodes stay.
        fx->prompt.answers = {false};
        click(page->btnDeleteArea);
        QCOMPARE(fx->prompt.asked().size(), 1);
        // The question is text 534 followed by name[ID] and a question mark; the caption is text 6
        // with a question mark.
        QCOMPARE(fx->prompt.asked().first().text, LangText(534) + QStringLiteral("B[0002]?"));
        QCOMPARE(fx->prompt.asked().first().caption, LangText(6) + QStringLiteral("?"));
        QCOMPARE(nodeTexts().size(), 4);

        fx->prompt.answers = {true};
        // With Yes queued, the menu item deletes B just as the button would.
        page->menuDeleteArea->trigger();
        QVERIFY(GuiFixture::settle(*w));
        QCOMPARE(nodeTexts(), (QStringList{QStringLiteral("All"), QStringLiteral("A[0001]"), QStringLiteral("C[0003]")}));
        // Selection moves to the node before the deleted one, and its fields show A.
        QCOMPARE(page->selectedNode(), 1);
        QCOMPARE(page->edtAreaName->text(), QStringLiteral("A"));
        // The model closes the gap: C moves from Areas[3] to Areas[2] and slot 3 is left empty.
        QCOMPARE(w->model().Areas[2].DataPlusID, QStringLiteral("0003"));
        QVERIFY(w->model().Areas[3].DataPlusID.isEmpty());
        QCOMPARE(fx->value(QStringLiteral("SELECT COUNT(*) FROM DATAPLUSLIST")).toInt(), 2);

        // Node 2 now lists the inverter of C.
        selectNode(2);
        // A caption holds the inverter ID, a carriage return, then the text after it.
        QCOMPARE(captions(), QStringList{QStringLiteral("11000001\r0W")});
        selectNode(1);
        fx->prompt.answers = {true};
        click(page->btnDeleteArea);
        // Deleting node 1 moves selection to the root, and the root's list shows every inverter,
        // here the one of C.
        QCOMPARE(page->selectedNode(), 0);
        QCOMPARE(nodeTexts(), (QStringList{QStringLiteral("All"), QStringLiteral("C[0003]")}));
        QCOMPARE(page->listModel()->rowCount(), 1);
    }

    void deleteTheOnlyAreaGivesDefault()
    {
        START({{QStringLiteral("0001"), QStringLiteral("A")}}, {});
        selectNode(1);
        fx->prompt.answers = {true};
        click(page->btnDeleteArea);
        // With no area left the tree falls back to a single Default node, selected, and the status
        // line names it.
        QCOMPARE(nodeTexts(), QStringList{QStringLiteral("Default")});
        QCOMPARE(page->selectedNode(), 0);
        QCOMPARE(statusLine(4), QStringLiteral("Name: Default"));
    }

    // The ID is pasted with setText, so blanks and letters reach the save check and are refused as
    // text 542, like an unknown model. The last row keeps the root selected while areas exist,
    // which gives 545.
    void saveInverterRefusals_data()
    {
        QTest::addColumn<bool>("withArea");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("text");
        QTest::newRow("seven digits") << false << "1234567" << 541;
        QTest::newRow("unknown model") << false << "09123456" << 542;
        QTest::newRow("blank pasted inside") << false << "1234 567" << 542;
        QTest::newRow("letters pasted") << false << "1234567a" << 542;
        QTest::newRow("already registered") << false << "11000001" << 543;
        QTest::newRow("root selected with areas") << true << "12000001" << 545;
    }
    void saveInverterRefusals()
    {
        QFETCH(bool, withArea);
        QFETCH(QString, typed);
        QFETCH(int, text);
        // Text 543 is built around the typed ID: text 543, the ID, a blank, then text 544.
        const QString message = text == 543 ? LangText(543) + typed + QLatin1Char(' ') + LangText(544) : LangText(text);
        QList<Area> areas;
        if (withArea)
            areas << Area{QStringLiteral("0001"), QStringLiteral("A")};
        // The one existing inverter, 11000001, lives in area 0001 when there is an area, otherwise
        // in the default area.
        START(areas, {{QStringLiteral("11000001"), withArea ? QStringLiteral("0001") : QString()}});
        page->edtInverterID->setText(typed);  // as pasted
        click(page->btnSaveInverter);
        QCOMPARE(fx->prompt.shown().size(), 1);
        QCOMPARE(fx->prompt.shown().first().text, message);
        QCOMPARE(fx->prompt.shown().first().caption, LangText(415));
        // After a refusal nothing has changed: one inverter in the model, the list and the
        // database, and no request queued.
        QCOMPARE(w->model().InverterCount, 1);
        QCOMPARE(page->listModel()->rowCount(), 1);
        QCOMPARE(fx->value(QStringLiteral("SELECT COUNT(*) FROM INVERTERLIST")).toInt(), 1);
        QVERIFY(operationQueue().isEmpty());
    }

    void saveInverterRegistersAndAsksForState()
    {
        // Node 2 is area B, whose ID 0101 the new inverter must carry.
        START({{QStringLiteral("0001"), QStringLiteral("A")}, {QStringLiteral("0101"), QStringLiteral("B")}}, {});
        selectNode(2);
        click(page->btnNewInverter);
        QTest::keyClicks(page->edtInverterID, QStringLiteral("10000001"));
        // Return in the ID field saves, just as the button does.
        QTest::keyClick(page->edtInverterID, Qt::Key_Return);
        QVERIFY(GuiFixture::settle(*w));
        QVERIFY(fx->prompt.shown().isEmpty());
        // After a save the field holds the next ID, 10000001 + 1, ready for another inverter.
        QCOMPARE(page->edtInverterID->text(), QStringLiteral("10000002"));
        QCOMPARE(captions(), QStringList{QStringLiteral("10000001")});
        QCOMPARE(page->listModel()->row(0).image, 1);
        const InverterEntry &e = w->model().Inverters[1];
        QCOMPARE(e.InverterID, QStringLiteral("10000001"));
        QCOMPARE(e.DataPlusID, QStringLiteral("0101"));
        // A newly registered inverter gets BusyMark 1 and BaselineMark set, and its row shows
        // image 1.
        QCOMPARE(e.BusyMark, 1);
        QVERIFY(e.BaselineMark);
        QCOMPARE(fx->value(QStringLiteral("SELECT MIDATAPLUSID FROM INVERTERLIST WHERE MIID='10000001'")).toString(),
                 QStringLiteral("0101"));
        // The state request waits in the queue until a DudoVur is found.
        QCOMPARE(operationQueue().count(), 1);
        // Only the queued request's leading bytes and one run inside it are checked, not the whole
        // request.
        QVERIFY(operationQueue().head().toHex().startsWith(QStringLiteral("43 C0 ")));
        QVERIFY(operationQueue().head().toHex().contains(QStringLiteral(" 01 01 10 00 00 01 00 00 00 00 ")));
    }

    // A station edit and Save Settings sent while the end of a pass is being saved take their
    // turn on the store: both are stored, and the pass's list save does not undo the edit.
    void editAndSettingsDuringTheEndOfPassSave()
    {
        QList<Inverter> many;
        // IDs are "11" plus six padded digits: i = 1 gives "11000001", i = 400 gives "11000400".
        for (int i = 1; i <= 400; ++i)
            many << Inverter{QStringLiteral("11%1").arg(i, 6, 10, QLatin1Char('0')), QString()};
        START({}, many);
        w->link().scanCycle()->FinishScanPass();  // the list save and the pass go to the store
        selectNode(0);
        // The edit and the settings save are issued right after the pass without waiting, so they
        // queue behind the pass's saves on the store.
        click(page->btnNewInverter);
        page->edtInverterID->setText(QStringLiteral("12000001"));
        click(page->btnSaveInverter);
        w->findChild<QLineEdit *>(QStringLiteral("edtSellPrice"))->setText(QStringLiteral("0.77"));
        w->btnSaveSettingsClick();
        QVERIFY(GuiFixture::settle(*w));

        // 400 rows from the pass's list save plus the new one: the later list save did not drop
        // the edit.
        QCOMPARE(fx->value(QStringLiteral("SELECT COUNT(*) FROM INVERTERLIST")).toInt(), 401);
        QCOMPARE(fx->value(QStringLiteral("SELECT COUNT(*) FROM INVERTERLIST WHERE MIID='12000001'")).toInt(), 1);
        QCOMPARE(fx->value(QStringLiteral("SELECT SELLPOWERPRICE FROM SYSTEMINFO")).toDouble(), 0.77);
        QCOMPARE(w->model().InverterCount, 401);
        const QStringList log = fx->logLines(*w);
        // The log must not carry text 405, so no save failed; the whole log is printed if it does.
        QVERIFY2(!log.join(u'\n').contains(LangText(405)), qPrintable(log.join(u'\n')));
    }

    // A store that does not answer (a database server that hangs) holds nothing of the
    // window: an edit and Save Settings return at once, the window's timers keep running,
    // and both are stored once the store answers again.
    void editAndSaveDoNotWaitForAHeldStore()
    {
        START({}, {});
        // The semaphore starts with no permits, so the job below blocks the store thread in
        // acquire until a release. Both values are shared pointers so the timer and the store job
        // still hold them after the test returns.
        auto held = std::make_shared<QSemaphore>();
        auto released = std::make_shared<bool>(false);
        // This job occupies the store, and every write queued after it waits.
        w->store().run([held](StoreContext &) { held->acquire(); });
        // Let go in any case, so that a click that waited would still return (and fail below).
        QTimer::singleShot(3000, w.get(), [held, released] {
            *released = true;
            // Releases after 3 s, so a click that blocked on the store would still return and the
            // checks after it would fail.
            held->release();
        });
        // If a QVERIFY fails and the test returns early, the guard frees the store thread so
        // teardown is not left waiting on it.
        auto letGo = qScopeGuard([held, released] {
            if (!*released)
                held->release();
            *released = true;
        });
        page->edtInverterID->setText(QStringLiteral("12000001"));
        QTest::mouseClick(page->btnSaveInverter, Qt::LeftButton);
        w->findChild<QLineEdit *>(QStringLiteral("edtSellPrice"))->setText(QStringLiteral("0.66"));
        w->btnSaveSettingsClick();
        // released still false shows both clicks returned before the 3 s timer fired.
        QVERIFY(!*released);
        QCOMPARE(w->model().InverterCount, 0);  // registered once it is stored
        // The editing tools are off while the write is on its way.
        for (QToolButton *b : {page->btnSaveInverter, page->btnNewInverter, page->btnNewArea})
            QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
        // A 5 ms timer must reach 20 ticks within 2.5 s while the store is held, which shows the
        // event loop is not blocked.
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
        tick.start(5);
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 20, 2500);
        QVERIFY(!*released);
        *released = true;
        // The test lets the store go itself before the 3 s timer, then settle lets the queued
        // writes finish.
        held->release();
        QVERIFY(GuiFixture::settle(*w));
        QCOMPARE(w->model().InverterCount, 1);
        for (QToolButton *b : {page->btnSaveInverter, page->btnNewInverter, page->btnNewArea})
            QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
        QCOMPARE(captions(), QStringList{QStringLiteral("12000001")});
        QCOMPARE(fx->value(QStringLiteral("SELECT COUNT(*) FROM INVERTERLIST WHERE MIID='12000001'")).toInt(), 1);
        QCOMPARE(fx->value(QStringLiteral("SELECT SELLPOWERPRICE FROM SYSTEMINFO")).toDouble(), 0.66);
        // Once both writes are stored the tools come back, the list shows the inverter and the
        // save reminder stays hidden.
        QVERIFY(w->findChild<QLabel *>(QStringLiteral("lblSaveMsg"))->isHidden());
    }

    void deleteInverterKeepsTheScanPass()
    {
        QList<Inverter> six;
        // Six inverters, 11000001 to 11000006; each slot's DayStartEnergy is s × 1.5, so a moved
        // slot can be recognised (slot 4 holds 6.0).
        for (int i = 1; i <= 6; ++i)
            six << Inverter{QStringLiteral("1100000%1").arg(i), QString()};
        START({}, six);
        StationModel &m = w->model();
        for (int s = 1; s <= 6; ++s)
            m.Inverters[s].DayStartEnergy = s * 1.5;
        // The scan pass is put at slot 5.
        w->session().ScanCursor = 5;

        click(page->btnDeleteInverter);
        // With no row selected, delete is refused with text 532.
        expectBox(532);

        // Slot 5 is the one the pass is at.
        selectRow(4);
        // List rows count from 0 and slots from 1, so row 4 is slot 5; deleting it is refused with
        // text 555 and nothing is asked.
        click(page->btnDeleteInverter);
        expectBox(555);
        QVERIFY(fx->prompt.asked().isEmpty());

        // Row 2 is slot 3, below the pass, so its deletion is allowed.
        selectRow(2);
        fx->prompt.answers = {true};
        page->menuDeleteInverter->trigger();
        QVERIFY(GuiFixture::settle(*w));
        QCOMPARE(fx->prompt.asked().first().text, LangText(535) + QStringLiteral("11000003?"));
        // The slots after the deleted one shift down by one, and the pass moves with its slot:
        // cursor 5 becomes 4, and slot 3 now holds 11000004 with 4 × 1.5 = 6.0.
        QCOMPARE(w->session().ScanCursor, 4);
        QCOMPARE(m.InverterCount, 5);
        QCOMPARE(m.Inverters[3].InverterID, QStringLiteral("11000004"));
        QCOMPARE(m.Inverters[3].DayStartEnergy, 6.0);
        QCOMPARE(m.Inverters[5].InverterID, QStringLiteral("11000006"));
        QVERIFY(m.Inverters[6].InverterID.isEmpty());
        // The freed last slot is emptied and its PowerGrade set to 100, and the selected inverter
        // ID is cleared.
        QCOMPARE(m.Inverters[6].PowerGrade, 100);
        QCOMPARE(captions(), (QStringList{"11000001", "11000002", "11000004", "11000005", "11000006"}));
        QVERIFY(w->session().SelectedInverterID.isEmpty());
        QCOMPARE(fx->value(QStringLiteral("SELECT COUNT(*) FROM INVERTERLIST WHERE MIID='11000003'")).toInt(), 0);

        // The pass is now at slot 4, where the former slot 5 went.
        selectRow(3);
        // Row 3, slot 4, is where the pass now is, so deletion is refused again and the count
        // stays 5.
        click(page->btnDeleteInverter);
        expectBox(555);
        QCOMPARE(m.InverterCount, 5);
    }

    // Areas and inverters registered out of alphabetical order come back after a restart in
    // the order the user made them: in the tree, the whole list and an area's list.
    void registrationOrderAfterARestart()
    {
        START({}, {});
        click(page->btnNewArea);
        // Areas are created in an order that is neither by name nor by ID: 0009, then 0001, then
        // 0005.
        const QList<Area> areas{{QStringLiteral("0009"), QStringLiteral("Zeta")},
                                {QStringLiteral("0001"), QStringLiteral("Alpha")},
                                {QStringLiteral("0005"), QStringLiteral("Mu")}};
        for (const Area &a : areas) {
            page->edtAreaName->setText(a.name);
            page->edtAreaID->setText(a.id);
            click(page->btnSaveArea);
        }
        // Cancel ends new mode, which stays on after each save, so the node selections below work.
        click(page->btnCancelArea);
        // Each pair is node, then inverter ID: node 2, Alpha, receives 30000003 and 20000002.
        const QList<QPair<int, QString>> inverters{{2, QStringLiteral("30000003")}, {1, QStringLiteral("10000001")},
                                                   {2, QStringLiteral("20000002")}, {3, QStringLiteral("15000005")}};
        for (const auto &[node, id] : inverters) {
            selectNode(node);
            page->edtInverterID->setText(id);
            click(page->btnSaveInverter);
        }
        QVERIFY(fx->prompt.shown().isEmpty());
        const QStringList nodes{QStringLiteral("All"), QStringLiteral("Zeta[0009]"), QStringLiteral("Alpha[0001]"),
                                QStringLiteral("Mu[0005]")};
        const QStringList all{QStringLiteral("30000003"), QStringLiteral("10000001"), QStringLiteral("20000002"),
                              QStringLiteral("15000005")};
        const QStringList alpha{QStringLiteral("30000003"), QStringLiteral("20000002")};
        // Cuts each caption at the carriage return, leaving only the inverter IDs.
        auto ids = [this] {
            QStringList out;
            for (const QString &c : captions())
                out << c.section(QLatin1Char('\r'), 0, 0);
            return out;
        };
        QCOMPARE(nodeTexts(), nodes);
        selectNode(0);
        QCOMPARE(ids(), all);

        // Two restarts in a row: the second loads what the first one loaded.
        for (int restart = 0; restart < 2; ++restart) {
            // Yes is queued for whatever close asks, so w->close() returns true.
            fx->prompt.answers = {true};
            QVERIFY(w->close());
            // page is cleared before w is reset, so no pointer to the old page survives into the
            // next START.
            page = nullptr;
            w.reset();
            START({}, {});
            QCOMPARE(nodeTexts(), nodes);
            QCOMPARE(ids(), all);
            selectNode(2);
            QCOMPARE(ids(), alpha);
        }
    }

    void registeringRaisesTheScanIntervalOnTheSetupPage()
    {
        // The settings are written before START so the window loads a 5-minute interval and a 10 s
        // wait.
        QVERIFY(fx->exec(QStringLiteral("UPDATE SYSTEMINFO SET SCANINTERVAL=5, SCANWAITTIME=10, SELLPOWERPRICE=1,"
                                        " AUTOPATROL=0, ILANGUAGE=1")));
        QList<Inverter> fourteen;
        for (int i = 1; i <= 14; ++i)
            fourteen << Inverter{QString::number(11000000 + i), QString()};
        START({}, fourteen);
        auto *interval = w->findChild<QComboBox *>(QStringLiteral("cmbAutoScanInterval"));
        auto *reminder = w->findChild<QLabel *>(QStringLiteral("lblSaveMsg"));
        // Index 0 of the interval box is the stored 5 minutes.
        QCOMPARE(interval->currentIndex(), 0);

        // With a 10 s wait, 15 inverters need 315 s: the interval becomes 10 minutes.
        page->edtInverterID->setText(QStringLiteral("11000015"));
        click(page->btnSaveInverter);
        QVERIFY(fx->prompt.shown().isEmpty());
        // The interval moves up one entry to 10 minutes and is stored at once, in both the
        // settings store and SYSTEMINFO, so the save reminder stays hidden.
        QCOMPARE(interval->currentIndex(), 1);
        QVERIFY(reminder->isHidden());
        QCOMPARE(w->settingsStore().settings().ScanInterval, 10);
        QCOMPARE(fx->value(QStringLiteral("SELECT SCANINTERVAL FROM SYSTEMINFO")).toInt(), 10);

        // A later manual save keeps it.
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("btnSaveSettings")), Qt::LeftButton);
        QVERIFY(GuiFixture::settle(*w));
        // The manual save writes the raised value back, not the 5 minutes first loaded.
        QCOMPARE(fx->value(QStringLiteral("SELECT SCANINTERVAL FROM SYSTEMINFO")).toInt(), 10);
    }

};

// QTEST_MAIN provides main, which creates the application object and runs every private slot of
// TestStationEditing.
QTEST_MAIN(TestStationEditing)
#include "tst_station_editing.moc"
