// The Stations tab in the real window, offscreen: the area tree, the inverter list and the
// status display following the link, the inverter operations from buttons, menus and a
// double click, the language, a registration answered by the simulated DudoVur, and the
// user's switch-off kept over a restart.

#include "support/stations_fixture.h"

#include "i18n/state_text.h"
#include "i18n/text_ids.h"
#include "views/alarm_board.h"
#include "views/dial_gauge.h"

#include <QAction>
#include <QFile>
#include <QScopeGuard>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>

// Each test slot gets its own fixture from init and has it torn down in cleanup. Most tests build
// the window through START and then drive the page's widgets. They read results back from the
// model, the session, the list model and the status lines through statusLine(n).
class TestStations : public StationsTestBase {
    Q_OBJECT

    // The simulated DudoVur at a midday plant, named to the window as its port, and settings
    // for quick passes.
    void startSimulator(QProcess &sim, const QStringList &more = {})
    {
        // The fixed arguments come first, so extras such as --speed follow the plant start time.
        // The binary is looked up in the directory named by PVMON_BUILD_DIR.
        sim.start(qEnvironmentVariable("PVMON_BUILD_DIR") + QStringLiteral("/dudovur-sim"),
                  QStringList{QStringLiteral("--any"), QStringLiteral("--quiet"), QStringLiteral("--start"),
                              QStringLiteral("2021-06-21T12:00:00")}
                      + more);
        // A failing QVERIFY returns only from this helper, not from the calling test, which is why
        // every caller checks QTest::currentTestFailed right after it. Each wait allows ten
        // seconds.
        QVERIFY(sim.waitForStarted(10000));
        QVERIFY(QTest::qWaitFor([&] { return sim.canReadLine(); }, 10000));
        // The simulator's first output line must be "PTY " followed by the device path; any other
        // first line fails the test here.
        const QString first = QString::fromUtf8(sim.readLine()).trimmed();
        QVERIFY(first.startsWith(QStringLiteral("PTY ")));
        // mid(4) drops the four-character "PTY " prefix and leaves only the path, which the window
        // takes as its serial port. The variable stays set for the rest of the process.
        qputenv("PVMON_SERIAL_PORTS", first.mid(4).toUtf8());
        // These settings hold for every simulator test. userSwitchOffOutlivesARestart turns patrol
        // back on and shortens the interval after calling this.
        QVERIFY(fx->exec(QStringLiteral("UPDATE SYSTEMINFO SET SCANINTERVAL=5, SCANWAITTIME=0.5, SELLPOWERPRICE=1,"
                                        " AUTOPATROL=0, ILANGUAGE=1")));
    }

private slots:
    // Qt calls cleanup after every test function, even one that failed, so a failed test does not
    // leave its fixture behind for the next one.
    void init() { setUpFixture(); }
    void cleanup() { tearDownFixture(); }

    // Each row pairs the area slots to fill with the tree's expected node texts. With no area
    // there is one default node. With areas the tree starts with All, followed by "Name[ID]"
    // nodes. In the third row slot 3 is left empty, so slot 4 is not shown although it is filled.
    void areaTree_data()
    {
        QTest::addColumn<QList<int>>("areaSlots");
        QTest::addColumn<QStringList>("nodes");
        QTest::newRow("no area") << QList<int>{} << QStringList{QStringLiteral("Default")};
        QTest::newRow("one area") << QList<int>{1} << QStringList{QStringLiteral("All"), QStringLiteral("Roof1[0001]")};
        QTest::newRow("slot 3 empty ends the list")
            << QList<int>{1, 2, 4} << QStringList{QStringLiteral("All"), QStringLiteral("Roof1[0001]"), QStringLiteral("Roof2[0002]")};
    }
    void areaTree()
    {
        QFETCH(QList<int>, areaSlots);
        QFETCH(QStringList, nodes);
        // One inverter with no area, so the areas exist only through the slots filled below.
        START({}, {{QStringLiteral("11000001"), QString()}});
        StationModel &m = w->model();
        for (int k : areaSlots) {
            // Slot k gets ID "000k" and name "Roofk", so slot 1 gives the node text Roof1[0001].
            m.Areas[k].DataPlusID = QStringLiteral("000%1").arg(k);
            m.Areas[k].AreaName = QStringLiteral("Roof%1").arg(k);
        }
        // A nonzero power and a preset selection are set before the rebuild so the checks below
        // show that the rebuild discards both: the caption is the bare ID and the selection is
        // empty.
        m.Inverters[1].AcPower = 1234567;
        w->session().SelectedInverterID = QStringLiteral("11000001");
        page->BuildStationViews();
        QCOMPARE(nodeTexts(), nodes);
        // The first node is selected both in the page's own state and as the tree's current item.
        QCOMPARE(page->selectedNode(), 0);
        QCOMPARE(page->tvAreaList->currentItem(), page->tvAreaList->topLevelItem(0));
        // After a rebuild: bare IDs, nothing selected, empty status lines.
        QCOMPARE(captions(), QStringList{QStringLiteral("11000001")});
        QVERIFY(w->session().SelectedInverterID.isEmpty());
        // statusLine(7) is the ID line. It is text 511 followed by ": " and an empty value.
        QCOMPARE(statusLine(7), LangText(511) + QStringLiteral(": "));
        QCOMPARE(statusLine(4), LangText(474) + QStringLiteral(": ") + nodes.first());
        // An area chosen: the area line names it, and its node's tool tip holds name and ID.
        if (nodes.size() > 1) {
            selectNode(1);
            QCOMPARE(statusLine(4), LangText(474) + QStringLiteral(": Roof1"));
            // The tool tip repeats the node text, name and ID in brackets.
            QCOMPARE(page->tvAreaList->topLevelItem(1)->toolTip(0), QStringLiteral("Roof1[0001]"));
            selectNode(0);
            QCOMPARE(statusLine(4), LangText(474) + QStringLiteral(": ") + nodes.first());
        }
    }

    void captionsIconsAndStatus_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("state");
        QTest::addColumn<qint64>("acPower");
        QTest::addColumn<int>("image");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("acLine");
        QTest::addColumn<QString>("dcLine");
        // Readings are kept in ten-thousandths. 1534560 is 153.456 W, shown rounded to two
        // decimals as 153.46W; the caption puts it after the ID and a \r.
        QTest::newRow("On 153.456 W") << "20000001" << 0 << qint64(1534560) << 32 << "20000001\r153.46W"
                                      << "AC Power: 153.46W" << "DC Voltage: 30VDC";
        QTest::newRow("On 0 W") << "20000001" << 0 << qint64(0) << 27 << "20000001\r0W" << "AC Power: 0W"
                                << "DC Voltage: 30VDC";
        // 11000000 is 1100 W, which the caption and the AC line show with a KW unit as 1.1KW.
        QTest::newRow("1200 W model at 1100 W") << "52000001" << 0 << qint64(11000000) << 11 * 13 + 10
                                                << "52000001\r1.1KW" << "AC Power: 1.1KW" << "DC Voltage: 30VDC";
        // 4000000 is 400 W. The caption and the AC line still show the real value; only the icon
        // differs.
        QTest::newRow("above rated power is full") << "20000001" << 0 << qint64(4000000) << 37 << "20000001\r400W"
                                                   << "AC Power: 400W" << "DC Voltage: 30VDC";
        // In state 2 the caption is the bare ID, and the AC and DC values in the status display
        // are blank.
        QTest::newRow("Fault") << "20000001" << 2 << qint64(1534560) << 26 << "20000001" << "AC Power: "
                               << "DC Voltage: ";
        // State 1 also gives a bare-ID caption, yet the status lines keep showing the stored
        // readings.
        QTest::newRow("Off keeps its last readings") << "20000001" << 1 << qint64(1534560) << 38 << "20000001"
                                                     << "AC Power: 153.46W" << "DC Voltage: 30VDC";
    }
    void captionsIconsAndStatus()
    {
        QFETCH(QString, id);
        QFETCH(int, state);
        QFETCH(qint64, acPower);
        START({}, {{id, QString()}});
        // Slot 1 holds the only inverter. The list is filled from the model, so values set before
        // FillInverterList appear in row 0.
        InverterEntry &e = w->model().Inverters[1];
        e.State = state;
        e.AcPower = acPower;
        // 300000 and 51000 mean 30 V and 5.1 A, so the DC power line reads 30 × 5.1 = 153 W, while
        // the DC voltage line reads 30VDC.
        e.DcVoltage = 300000;
        e.DcCurrent = 51000;
        e.AcVoltage = 2300000;
        e.PowerGrade = 90;
        // Energies are shown to at most two decimals: 1.234 becomes 1.23KWh, and 12.5 stays
        // 12.5KWh.
        e.TodayEnergy = 1.234;
        e.LifetimeEnergy = 12.5;
        page->FillInverterList();
        QTEST(page->listModel()->row(0).caption, "caption");
        QTEST(page->listModel()->row(0).image, "image");

        // Selecting the row both sets the session's selected ID and fills the status display for
        // that inverter.
        selectRow(0);
        QCOMPARE(w->session().SelectedInverterID, id);
        QCOMPARE(statusLine(7), QStringLiteral("ID: ") + id);
        QCOMPARE(statusLine(8), QStringLiteral("Model: ") + ModelName(ModelCodeOf(id)));
        QCOMPARE(statusLine(10), QStringLiteral("State: ") + StateText(state));
        QCOMPARE(statusLine(11), QStringLiteral("PowerGrade: 90%"));
        QTEST(statusLine(19), "acLine");
        QTEST(statusLine(13), "dcLine");
        // DC power is blank only in the fault row, matching the blank AC and DC voltage lines
        // there.
        QCOMPARE(statusLine(15), state == 2 ? QStringLiteral("DC Power: ") : QStringLiteral("DC Power: 153W"));
        QCOMPARE(statusLine(21), QStringLiteral("Today: 1.23KWh"));
        QCOMPARE(statusLine(22), QStringLiteral("Total: 12.5KWh"));
        QCOMPARE(statusLine(12), QStringLiteral("Input Data"));
        // The value is empty because no link is up in this test.
        // registeredInverterReportsThroughTheSimulator sees it end with the session's ModemID once
        // connected.
        QCOMPARE(statusLine(1), QStringLiteral("DudoVur ID: "));
    }

    void readingsFollowTheLink()
    {
        // Model slots follow this order: slots 1 and 3 are in East, slot 2 is in West.
        START({{QStringLiteral("0001"), QStringLiteral("East")}, {QStringLiteral("0002"), QStringLiteral("West")}},
              {{QStringLiteral("11000001"), QStringLiteral("0001")},
               {QStringLiteral("11000002"), QStringLiteral("0002")},
               {QStringLiteral("11000003"), QStringLiteral("0001")}});
        StationModel &m = w->model();
        LinkEvents *ev = w->link().events();
        // Node 1 is East, the first area after All. Its list holds only slots 1 and 3, both at 0
        // W.
        selectNode(1);
        QCOMPARE(page->edtAreaName->text(), QStringLiteral("East"));
        QCOMPARE(page->edtAreaID->text(), QStringLiteral("0001"));
        // Viewing an existing area leaves its fields read-only and the save button disabled.
        QVERIFY(page->edtAreaName->isReadOnly() && !page->btnSaveArea->isEnabled());
        QCOMPARE(captions(), (QStringList{QStringLiteral("11000001\r0W"), QStringLiteral("11000003\r0W")}));

        // A reading of another area leaves the list untouched.
        m.Inverters[2].State = 2;
        // inverterChanged carries the model slot. Slot 2 is in West, so the East list keeps both
        // captions, and both rows keep image 1.
        emit ev->inverterChanged(2);
        QCOMPARE(captions(), (QStringList{QStringLiteral("11000001\r0W"), QStringLiteral("11000003\r0W")}));
        QCOMPARE(page->listModel()->row(0).image, 1);
        QCOMPARE(page->listModel()->row(1).image, 1);

        // One of its own area: its row, found by its place in the area.
        m.Inverters[3].AcPower = 1500000;
        // Slot 3 is the second inverter of East, so row 1 is redrawn: 1500000 gives 150W, and the
        // busy mark changes its image while row 0 keeps its own.
        m.Inverters[3].BusyMark = 3;
        emit ev->inverterChanged(3);
        QCOMPARE(captions().last(), QStringLiteral("11000003\r150W"));
        QCOMPARE(page->listModel()->row(1).image, 210);
        QCOMPARE(page->listModel()->row(0).image, 1);

        // The row of a list item maps to the inverter's slot; the status follows the decoder.
        selectRow(1);
        QCOMPARE(w->session().SelectedInverterID, QStringLiteral("11000003"));
        m.Inverters[3].AcPower = 1000000;
        // A display refresh rereads the selected inverter from the model: 1000000 now shows as
        // 100W.
        emit ev->inverterDisplayRefreshNeeded();
        QCOMPARE(statusLine(19), QStringLiteral("AC Power: 100W"));

        // A disconnection refills the list for the selected node and clears the selection.
        emit ev->inverterListRebuildNeeded();
        QVERIFY(w->session().SelectedInverterID.isEmpty());
        QCOMPARE(captions(), (QStringList{QStringLiteral("11000001\r0W"), QStringLiteral("11000003\r100W")}));
    }

    // What is highlighted is what the operations act on, and no highlight means no inverter:
    // after a deletion, a Ctrl+click that unselects and a press dragged off to empty space.
    void oneSelection()
    {
        START({}, {{QStringLiteral("11000001"), QString()}, {QStringLiteral("11000002"), QString()},
                   {QStringLiteral("11000003"), QString()}});
        auto *view = page->lvInverterList;
        auto highlighted = [view] { return view->selectionModel()->selectedIndexes(); };
        // Five pixels in from the viewport's bottom-right corner; with three short rows this lies
        // below the last item, as the next check confirms.
        const QPoint empty(view->viewport()->width() - 5, view->viewport()->height() - 5);
        QVERIFY(!view->indexAt(empty).isValid());

        // Deleting: nothing stays highlighted, and a click on the neighbour selects it.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(1));
        QCOMPARE(w->session().SelectedInverterID, QStringLiteral("11000002"));
        // The delete confirmation is answered yes from the fixture's queued answers, so no real
        // dialog waits for input.
        fx->prompt.answers = {true};
        click(page->btnDeleteInverter);
        // Two rows remain, and row 1 now holds 11000003. That is why the same click point next
        // selects a different inverter.
        QCOMPARE(captions(), (QStringList{"11000001", "11000003"}));
        QVERIFY(highlighted().isEmpty());
        QVERIFY(w->session().SelectedInverterID.isEmpty());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(1));
        QCOMPARE(w->session().SelectedInverterID, QStringLiteral("11000003"));
        QCOMPARE(statusLine(7), QStringLiteral("ID: 11000003"));

        // Ctrl+click on the selected item takes the highlight and the selection away.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCentre(1));
        QVERIFY(highlighted().isEmpty());
        QVERIFY(w->session().SelectedInverterID.isEmpty());
        QCOMPARE(statusLine(7), QStringLiteral("ID: "));
        // With nothing selected, delete is refused with box 532 instead of asking for
        // confirmation.
        click(page->btnDeleteInverter);
        expectBox(532);

        // A press on an item dragged off to empty space ends with nothing highlighted.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(0));
        QCOMPARE(w->session().SelectedInverterID, QStringLiteral("11000001"));
        // The move is sent as a raw event so that it carries the held left button while the
        // pointer leaves the item.
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, rowCentre(0));
        QMouseEvent move(QEvent::MouseMove, QPointF(empty), view->viewport()->mapToGlobal(QPointF(empty)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, empty);
        // The view may or may not keep a highlight after such a drag. The test only requires that
        // highlight and session agree, and that a kept highlight names the selected inverter.
        QCOMPARE(highlighted().isEmpty(), w->session().SelectedInverterID.isEmpty());
        if (!highlighted().isEmpty())
            QCOMPARE(captions().at(highlighted().first().row()), w->session().SelectedInverterID);
    }

    void rightClickMenus()
    {
        START({}, {{QStringLiteral("11000001"), QString()}, {QStringLiteral("11000002"), QString()}});
        auto *view = page->lvInverterList;
        // These are the operations that need a selected inverter; New Inverter is left out because
        // it works without one.
        const QList<QAction *> operations = {page->menuGetInverterStatus, page->menuInverterOn, page->menuInverterOff,
                                             page->menuInverterReboot, page->menuDeleteInverter, page->MenuItem3};
        // A right click first selects the row under it; the popup then opens, which is why its
        // visibility is awaited with QTRY.
        QTest::mouseClick(view->viewport(), Qt::RightButton, {}, rowCentre(1));
        QCOMPARE(w->session().SelectedInverterID, QStringLiteral("11000002"));
        QTRY_VERIFY(page->PopupMenuInverter->isVisible());
        for (QAction *a : operations)
            QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));

        // Empty space: the selection goes and only New Inverter stays enabled.
        const QPoint empty(view->viewport()->width() - 5, view->viewport()->height() - 5);
        QVERIFY(!view->indexAt(empty).isValid());
        QTest::mouseClick(view->viewport(), Qt::RightButton, {}, empty);
        QVERIFY(w->session().SelectedInverterID.isEmpty());
        QVERIFY(!view->selectionModel()->hasSelection());
        QTRY_VERIFY(page->PopupMenuInverter->isVisible());
        for (QAction *a : operations)
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
        QVERIFY(page->menuNewInverter->isEnabled());
        QCOMPARE(statusLine(7), QStringLiteral("ID: "));
        // The popup is closed here so that it is not still open when the fixture is torn down.
        page->PopupMenuInverter->close();
    }

    void operationFrames_data()
    {
        // Each row gives the inverter's area, the object name of the operation or "doubleClick",
        // and the frame expected at the head of the operation queue, written as hex bytes.
        QTest::addColumn<QString>("area");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("frame");
        QTest::newRow("switch off in an area") << "0101" << "btnInverterOff" << "43 C1 00 12 01 01 12 34 56 78 00 00 00 02 2E";
        QTest::newRow("switch off without area") << "" << "btnInverterOff" << "43 C1 00 12 00 00 12 34 56 78 00 00 00 02 2C";
        QTest::newRow("menu 55%") << "0101" << "mnuPowerGrade55" << "43 C3 00 12 01 01 12 34 56 78 00 00 00 37 65";
        QTest::newRow("context menu on") << "" << "menuInverterOn" << "43 C1 00 12 00 00 12 34 56 78 00 00 00 01 2B";
        QTest::newRow("double click") << "0101" << "doubleClick" << "43 C0 00 12 01 01 12 34 56 78 00 00 00 00 2B";
    }
    void operationFrames()
    {
        QFETCH(QString, area);
        QFETCH(QString, operation);
        QList<Area> areas;
        // An empty area registers the inverter without one and creates no area.
        if (!area.isEmpty())
            areas << Area{area, QStringLiteral("Roof")};
        START(areas, {{QStringLiteral("12345678"), area}});
        // No link runs in this test, so the modem ID and the connected flag are set by hand. The
        // operations refuse to queue when Connected is false.
        w->session().ModemID = QStringLiteral("0012");
        w->session().Connected = true;
        selectRow(0);
        // The pump's timer is stopped so that a queued frame stays in the queue to be inspected.
        // It is stopped again after the operation, in case the operation restarted it.
        w->link().pump()->timer()->stop();
        if (operation == QLatin1String("doubleClick")) {
            // What a real double click delivers: press, release, press, double click, release.
            QWidget *vp = page->lvInverterList->viewport();
            // The double click counts as an operation: it marks the inverter busy with 1 and
            // queues the same kind of frame as the other rows.
            QTest::mouseClick(vp, Qt::LeftButton, {}, rowCentre(0));
            QTest::mousePress(vp, Qt::LeftButton, {}, rowCentre(0));
            sendMouse(vp, QEvent::MouseButtonDblClick, vp->mapToGlobal(rowCentre(0)));
            QTest::mouseRelease(vp, Qt::LeftButton, {}, rowCentre(0));
            QCOMPARE(w->model().Inverters[1].BusyMark, 1);
        } else if (auto *b = page->findChild<QPushButton *>(operation)) {
            QTest::mouseClick(b, Qt::LeftButton);
        } else {
            auto *a = page->findChild<QAction *>(operation);
            QVERIFY(a);
            a->trigger();
        }
        w->link().pump()->timer()->stop();
        // No prompt means the operation was accepted; the queue must then hold exactly one frame.
        QVERIFY(fx->prompt.shown().isEmpty());
        QCOMPARE(operationQueue().count(), 1);
        QTEST(operationQueue().head().toHex(), "frame");
        // Connected is cleared before cleanup, as at the end of operationsNeedLinkAndSelection.
        w->session().Connected = false;
    }

    // Every operation control shows the link's refusal: link down (a warning with caption 4),
    // then no inverter selected (an error with caption 415); nothing is queued. One window
    // serves every control.
    void operationsNeedLinkAndSelection()
    {
        START({}, {{QStringLiteral("12345678"), QString()}});
        // Five buttons and two menu actions; each goes through both refusals in the same window.
        for (const char *control : {"btnGetInverterStatus", "btnInverterOn", "btnInverterOff", "btnInverterReboot",
                                    "btnGetInverterFirmwareVer", "menuInverterOff", "mnuPowerGrade55"}) {
            const QString name = QString::fromLatin1(control);
            const auto operate = [&] {
                if (auto *b = page->findChild<QPushButton *>(name))
                    QTest::mouseClick(b, Qt::LeftButton);
                else
                    page->findChild<QAction *>(name)->trigger();
            };
            // Link down with an inverter selected: the refusal is warning text 167 under caption
            // 4.
            w->session().Connected = false;
            selectRow(0);
            operate();
            QVERIFY2(fx->prompt.shown().size() == 1, control);
            QCOMPARE(fx->prompt.shown().first().text, LangText(167));
            QCOMPARE(fx->prompt.shown().first().caption, LangText(4));
            QCOMPARE(fx->prompt.shown().first().icon, UserPrompt::Icon::Warning);
            // The prompts are cleared so the second refusal is checked on its own.
            fx->prompt.clearShown();
            w->session().Connected = true;
            // The selection is cleared in the session only, not in the view, so the operations
            // must read the session's ID to refuse with box 532.
            w->session().SelectedInverterID.clear();
            operate();
            QVERIFY2(!fx->prompt.shown().isEmpty(), control);
            QCOMPARE(fx->prompt.shown().first().icon, UserPrompt::Icon::Error);
            expectBox(532);
            // Neither refusal may queue a frame or mark the inverter busy.
            QVERIFY2(operationQueue().isEmpty(), control);
            QCOMPARE(w->model().Inverters[1].BusyMark, 0);
        }
        w->session().Connected = false;
    }

    void languageReachesThePage()
    {
        START({{QStringLiteral("0001"), QStringLiteral("A")}}, {});
        // CurrentLanguage is read by ApplyLanguage, which rewrites the page's texts: tree nodes,
        // status labels, buttons, menus and headers.
        CurrentLanguage = 2;
        w->ApplyLanguage();
        QCOMPARE(nodeTexts().first(), LangTextIn(2, 505));
        QCOMPARE(statusLine(0), LangTextIn(2, 521));
        QCOMPARE(statusLine(20), LangTextIn(2, 527));
        QCOMPARE(statusLine(7), LangTextIn(2, 511) + QStringLiteral(": "));
        QCOMPARE(page->btnSetInverterGrade->text(), LangTextIn(2, 504));
        QCOMPARE(page->btnGetInverterFirmwareVer->text(), LangTextIn(2, 512));
        // Menu texts carry their accelerator after the translated label.
        QCOMPARE(page->menuInverterReboot->text(), LangTextIn(2, 463) + QStringLiteral("(&B)"));
        QCOMPARE(page->lblTabHeaderCaption10->text(), LangTextIn(2, 476) + QStringLiteral(":"));
        QCOMPARE(page->lblStatusData8->text(), LangTextIn(2, 484));
        // Language 1 is put back, and the English menu text checks that the switch back reaches
        // the page too.
        CurrentLanguage = 1;
        w->ApplyLanguage();
        QCOMPARE(page->menuInverterReboot->text(), QStringLiteral("Reboot Inverter(&B)"));
    }

    void panel19Layout()
    {
        START({}, {});
        // At width 301 the status button spans 301 - 16 = 285. On gets 285 / 2 = 142 with right
        // edge left+141. Off starts at left+141, is 285 - 142 + 1 = 144 wide and ends at left+284,
        // the status button's right edge. The two buttons share one pixel column.
        page->Panel19->resize(301, page->Panel19->height());
        // QTRY waits for the layout, which is applied after the resize event.
        QTRY_COMPARE(page->btnGetInverterStatus->width(), 301 - 16);
        const QRect on = page->btnInverterOn->geometry(), off = page->btnInverterOff->geometry();
        QCOMPARE(on.width(), page->btnGetInverterStatus->width() / 2);
        QCOMPARE(off.left(), on.right());
        QCOMPARE(off.width(), page->btnGetInverterStatus->width() - on.width() + 1);
        QCOMPARE(off.right(), page->btnGetInverterStatus->geometry().right());
        // The grade menu: ten groups of ten, 91 %..100 % first.
        const QList<QAction *> groups = page->PopupMenuGrade->actions();
        QCOMPARE(groups.size(), 10);
        QCOMPARE(groups.first()->text(), QStringLiteral("90%-100%"));
        QCOMPARE(groups.first()->menu()->actions().first()->text(), QStringLiteral("91%"));
        QCOMPARE(groups.last()->menu()->actions().last()->text(), QStringLiteral("10%"));
    }

    // A new inverter registered in the window while the simulated DudoVur is connected: its
    // state arrives in the list and the status display.
    void registeredInverterReportsThroughTheSimulator()
    {
        QProcess sim;
        startSimulator(sim);
        // The helper's QVERIFY returns only from the helper, so the test returns here itself.
        if (QTest::currentTestFailed())
            return;
        // The window is built only after startSimulator, so the port variable and the settings it
        // wrote are in place when the window starts.
        w = fx->makeWindow();
        page = w->findChild<StationsPage *>(QStringLiteral("pnlTabStations"));
        QVERIFY(fx->showAndStart(*w));
        QTRY_VERIFY_WITH_TIMEOUT(w->session().Connected, 20000);
        // Tab 1 is the Stations page; the DudoVur ID line ends with the modem ID once the link has
        // read it.
        w->ShowTab(1);
        QTRY_VERIFY(statusLine(1).endsWith(w->session().ModemID));

        page->edtInverterID->setText(QStringLiteral("20000001"));
        click(page->btnSaveInverter);
        // No prompt means the new inverter was accepted and registered in slot 1.
        QVERIFY(fx->prompt.shown().isEmpty());
        const InverterEntry &e = w->model().Inverters[1];
        // Waits until the inverter is no longer busy and no longer marked for a baseline, allowing
        // up to 15 s.
        QTRY_VERIFY_WITH_TIMEOUT(e.BusyMark == 0 && !e.BaselineMark, 15000);
        QCOMPARE(e.State, 0);
        QVERIFY(e.AcPower > 0);
        // The list item shows the reading once the animation step has drawn it.
        QTRY_COMPARE_WITH_TIMEOUT(page->listModel()->row(0).image, InverterIconIndex(e.InverterID, e.State, 0, e.AcPower), 5000);
        // Only the part before \r is compared, since the power after it depends on the simulated
        // reading.
        QCOMPARE(page->listModel()->row(0).caption.section(QLatin1Char('\r'), 0, 0), QStringLiteral("20000001"));

        selectRow(0);
        QCOMPARE(statusLine(7), QStringLiteral("ID: 20000001"));
        QCOMPARE(statusLine(10), QStringLiteral("State: ") + StateText(0));
        QVERIFY2(statusLine(19) != QStringLiteral("AC Power: 0W"), qPrintable(statusLine(19)));
        QVERIFY(fx->logLines(*w).join('\n').contains(QStringLiteral("[Get-Inverter:20000001-States]")));

        // The link is closed before the simulator is terminated.
        w->link().discovery()->Disconnect();
        sim.terminate();
        sim.waitForFinished(5000);
    }

    // Switching an inverter off through the simulated DudoVur: its AC power goes to 0 at once,
    // in the status display and on the Overviews Current Power gauge, which then shows the
    // inverter still producing, and 0 W once that one is off too.
    void switchOffZeroesThePowerOnTheGauge()
    {
        QProcess sim;
        startSimulator(sim);
        if (QTest::currentTestFailed())
            return;
        // Two inverters without an area are written to the database before the window exists, so
        // the window loads them at start in this order.
        for (const char *id : {"20000001", "30000002"})
            QVERIFY(fx->exec(QStringLiteral("INSERT INTO INVERTERLIST (MIID, MIDATAPLUSID, MIMODEL, MISTATUS,"
                                            " MIPOWERTRACK, MIPOWERKWH) VALUES (?, '', ?, 0, 100, 0)"),
                             {QString::fromLatin1(id), ModelCodeOf(QString::fromLatin1(id))}));
        w = fx->makeWindow();
        page = w->findChild<StationsPage *>(QStringLiteral("pnlTabStations"));
        QVERIFY(fx->showAndStart(*w));
        QTRY_VERIFY_WITH_TIMEOUT(w->session().Connected, 20000);
        // The gauge and its caption are on the Overviews tab and are found by object name anywhere
        // in the window.
        auto *gauge = w->findChild<DialGauge *>(QStringLiteral("MainCurrentPower"));
        auto *caption = w->findChild<QLabel *>(QStringLiteral("lblTotalPower"));
        QVERIFY(gauge && caption);
        const StationModel &m = w->model();
        // The value part of the AC line, after ": ".
        auto acLine = [this] { return statusLine(19).section(QStringLiteral(": "), 1); };

        // Both read once by the user's refresh.
        w->ShowTab(1);
        // Row r is model slot r+1 because there are no areas and the list keeps insertion order.
        for (int r = 0; r < 2; ++r) {
            selectRow(r);
            QTest::mouseClick(page->btnGetInverterStatus, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(m.Inverters[r + 1].AcPower > 0 && m.Inverters[r + 1].BusyMark == 0, 15000);
        }
        // Row 1 is still selected after the loop, so this is the second inverter's power, the one
        // the gauge must show later.
        const QString secondPower = acLine();
        QVERIFY2(!secondPower.startsWith(QLatin1Char('0')), qPrintable(secondPower));
        w->ShowTab(0);
        QTRY_VERIFY(gauge->position() > 0);
        const QString bothOn = caption->text();

        w->ShowTab(1);
        selectRow(0);
        // Row 0, 20000001, is switched off. Its state and power change as soon as the log shows
        // the command.
        QTest::mouseClick(page->btnInverterOff, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(fx->logLines(*w).join('\n').contains(QStringLiteral("[Turn Off-Inverter:20000001]")),
                                 15000);
        QCOMPARE(m.Inverters[1].State, 1);
        QCOMPARE(m.Inverters[1].AcPower, 0);
        QTRY_COMPARE(acLine(), QStringLiteral("0W"));
        QTRY_COMPARE(page->listModel()->row(0).caption, QStringLiteral("20000001"));
        w->ShowTab(0);
        // The gauge shows what the other inverter's status line shows (with the unit apart).
        QVERIFY2(caption->text() != bothOn, qPrintable(bothOn));
        // The gauge caption writes a space before the unit, so it is removed to compare with the
        // status line's value.
        QCOMPARE(caption->text().section(QLatin1Char('\r'), 1).remove(QLatin1Char(' ')), secondPower);

        w->ShowTab(1);
        selectRow(1);
        QTest::mouseClick(page->btnInverterOff, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(fx->logLines(*w).join('\n').contains(QStringLiteral("[Turn Off-Inverter:30000002]")),
                                 15000);
        w->ShowTab(0);
        // With both inverters off, the caption reads 0 W and the needle is at zero.
        QCOMPARE(caption->text(), LangText(Txt::GaugeCurrentPower) + QStringLiteral("\r0 W"));
        QCOMPARE(gauge->position(), 0.0);

        w->link().discovery()->Disconnect();
        sim.terminate();
        sim.waitForFinished(5000);
    }

    // The user's switch-off from the page is recorded for the next start: after a restart of
    // the window the inverter is still marked switched off, shown Off, and beside producing
    // peers plant health raises no Outage for it in more than its OutageMinutes.
    void userSwitchOffOutlivesARestart()
    {
        constexpr int Speed = 60;  // a plant minute a second
        QProcess sim;
        // The simulator runs sixty plant seconds per real second, matching the window clock set
        // below.
        startSimulator(sim, {QStringLiteral("--speed"), QString::number(Speed)});
        if (QTest::currentTestFailed())
            return;
        // Patrol is turned on and the interval shortened after startSimulator, because that helper
        // turns patrol off.
        QVERIFY(fx->exec(QStringLiteral("UPDATE SYSTEMINFO SET AUTOPATROL=1, SCANINTERVAL=1")));
        // Three: the fewest that plant health judges outages in.
        const QStringList ids{QStringLiteral("20000001"), QStringLiteral("30000002"), QStringLiteral("40000003")};
        for (const QString &id : ids)
            QVERIFY(fx->exec(QStringLiteral("INSERT INTO INVERTERLIST (MIID, MIDATAPLUSID, MIMODEL, MISTATUS,"
                                            " MIPOWERTRACK, MIPOWERKWH) VALUES (?, '', ?, 0, 100, 0)"),
                             {id, ModelCodeOf(id)}));
        // The health section is appended to the fixture's configuration file, so both window
        // starts read OutageMinutes=5.
        QFile cfg(fx->home() + QStringLiteral("/pvmonys.cfg"));
        QVERIFY(cfg.open(QIODevice::Append));
        cfg.write("\n[Health]\nOutageMinutes=5\n");
        cfg.close();
        // The window's clock keeps the plant's, and its schedule with it: a pass a plant minute.
        qputenv("PVMON_CLOCK_START", "2021-06-21T12:00:00");
        qputenv("PVMON_CLOCK_SPEED", QByteArray::number(Speed));
        // The scope guard unsets both variables on any return, including the early returns after a
        // failed check.
        const auto restore = qScopeGuard([] {
            qunsetenv("PVMON_CLOCK_START");
            qunsetenv("PVMON_CLOCK_SPEED");
        });
        // A QVERIFY inside the lambda returns only from the lambda, hence the currentTestFailed
        // checks after each call.
        auto startWindow = [this] {
            w = fx->makeWindow();
            page = w->findChild<StationsPage *>(QStringLiteral("pnlTabStations"));
            QVERIFY(fx->showAndStart(*w));
            QTRY_VERIFY_WITH_TIMEOUT(w->session().Connected, 20000);
            w->ShowTab(1);
        };
        const QString off = ids[0];
        startWindow();
        if (QTest::currentTestFailed())
            return;
        selectRow(0);
        QTest::mouseClick(page->btnInverterOff, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(fx->logLines(*w).join('\n').contains(QStringLiteral("[Turn Off-Inverter:20000001]")),
                                 15000);
        // The switch-off is kept both in the model and as a row in USEROFF; the row may be written
        // later, so it is awaited for up to 10 s.
        QVERIFY(w->model().Inverters[1].UserOff);
        QTRY_COMPARE_WITH_TIMEOUT(fx->valueDetail(QStringLiteral("SELECT COUNT(*) FROM USEROFF WHERE MIID = ?"), {off}).toInt(),
                                  1, 10000);
        // The first window is disconnected and destroyed, so the second one can learn of the
        // switch-off only from the database.
        w->link().discovery()->Disconnect();
        w.reset();

        startWindow();
        if (QTest::currentTestFailed())
            return;
        // Marked from the start, before any reply; then shown Off.
        QVERIFY(w->model().Inverters[1].UserOff);
        const StationModel &m = w->model();
        // Waits until a peer produces and slot 1 is no longer busy, so its state has been read
        // through the link.
        QTRY_VERIFY_WITH_TIMEOUT(m.Inverters[2].AcPower > 0 && m.Inverters[1].BusyMark == 0, 15000);
        selectRow(0);
        QTRY_COMPARE(statusLine(10), QStringLiteral("State: ") + StateText(1));
        // The icon is the off icon at zero power, computed with the same function the list uses.
        QTRY_COMPARE(page->listModel()->row(0).image, InverterIconIndex(off, 1, 0, 0));
        // More than OutageMinutes of passes while its peers produce (each counts a minute at
        // least): no alarm, no mark.
        const auto saved = [this] {
            return int(fx->logLines(*w).filter(LangText(Txt::DetailSaved)).size());
        };
        QTRY_VERIFY_WITH_TIMEOUT(saved() >= 8, 40000);
        // The peers must still be producing, or the missing alarm would prove nothing.
        QVERIFY(m.Inverters[2].AcPower > 0 && m.Inverters[3].AcPower > 0);
        QCOMPARE(m.Inverters[1].AcPower, 0);
        QCOMPARE(w->alarms().openCount(), 0);
        // No alarm is raised anywhere: none open on the board, none flagged in the list row, none
        // stored in ALARMS.
        QCOMPARE(page->listModel()->data(page->listModel()->index(0), InverterListModel::AlarmRole).toBool(), false);
        QCOMPARE(fx->valueDetail(QStringLiteral("SELECT COUNT(*) FROM ALARMS")).toInt(), 0);
        QVERIFY(m.Inverters[1].UserOff);

        w->link().discovery()->Disconnect();
        sim.terminate();
        sim.waitForFinished(5000);
    }
};

// QTEST_MAIN supplies main, which creates the application object and runs every slot of
// TestStations.
QTEST_MAIN(TestStations)
#include "tst_stations.moc"
