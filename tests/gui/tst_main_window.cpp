// The main window offscreen, driven through objectNames: the start sequence, the tabs,
// the exit question, always on top, the message log, Save Settings and the frame.

#include "support/blocked_file.h"
#include "support/gui_fixture.h"
#include "support/offscreen_screen.h"

#include "app/app_config.h"
#include "app/message_log.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "views/inverter_list_model.h"
#include "link/dudovur_link.h"
#include "link/poll_session.h"
#include "store/database.h"
#include "store/store_thread.h"
#include "store/history_writer.h"
#include "store/settings_store.h"
#include "store/station_model.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSqlQuery>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

// Each case drives a window built by fx->makeWindow. fx->prompt takes the place of message boxes:
// it records each box in shown() and each question in asked(), and answers questions from
// prompt.answers in turn, so answers are set before the action that asks. Cases that need a live
// link start the simulator themselves and stop it before they end.
class TestMainWindow : public QObject {
    Q_OBJECT

private:
    // Made new by init and released by cleanup, so each case starts from its own fixture.
    std::unique_ptr<GuiFixture> fx;

    // The simulated DudoVur on a pseudo-terminal; returns the terminal's path.
    static QString startSimulator(QProcess &sim)
    {
        // Starts the simulator from the build directory given in the environment. The path comes
        // back empty if the simulator does not start within 10 s, prints no line within another 10
        // s, or its first line lacks the PTY prefix. For example, a first line of PTY /dev/pts/5
        // gives /dev/pts/5, the text after the four-character prefix.
        sim.start(qEnvironmentVariable("PVMON_BUILD_DIR") + QStringLiteral("/dudovur-sim"),
                  {QStringLiteral("--any"), QStringLiteral("--quiet")});
        if (!sim.waitForStarted(10000) || !QTest::qWaitFor([&] { return sim.canReadLine(); }, 10000))
            return {};
        const QString first = QString::fromUtf8(sim.readLine()).trimmed();
        return first.startsWith(QStringLiteral("PTY ")) ? first.mid(4) : QString();
    }

    // qFatal ends the whole test run, not just the case, so a renamed objectName stops every case
    // after it; callers therefore never check the result for null.
    template <typename T>
    static T *child(QWidget &w, const char *name)
    {
        T *c = w.findChild<T *>(QString::fromLatin1(name));
        if (!c)
            qFatal("no control %s", name);
        return c;
    }

    // Writes the scan interval, the command wait in seconds, the sell price and the auto-scan
    // flag, and always sets ILANGUAGE to 1, binding the four values to the ? marks in order. It
    // must run before makeWindow for the window to read these values.
    void seedSettings(int interval, double wait, double price, int autoPatrol)
    {
        QVERIFY(fx->exec(QStringLiteral("UPDATE SYSTEMINFO SET SCANINTERVAL=?, SCANWAITTIME=?, SELLPOWERPRICE=?,"
                                        " AUTOPATROL=?, ILANGUAGE=1"),
                         {interval, wait, price, autoPatrol}));
    }

private slots:
    void init()
    {
        fx = std::make_unique<GuiFixture>();
        // With no saved geometry file, each window takes the default placement that the
        // start-sequence case checks. An exit answered Yes writes the file again.
        QFile::remove(GeometryFilePath());
    }
    void cleanup() { fx.reset(); }

    void startSequenceShowsSettingsAndStartsDiscovery()
    {
        seedSettings(25, 10, 0.45, 0);
        auto w = fx->makeWindow();
        // The failure box comes once the discovery is over, never inside its tick: the link is
        // down, the failure line written, the overlay gone and nothing reconnects behind it.
        bool settledWhileShown = false;
        // Runs while the failure box is open and records whether discovery had fully settled by
        // then: not discovering, timer3 stopped, no reconnect pending, the last log line
        // LangText(160) and the overlay hidden. The flag is checked once the box has been counted.
        fx->prompt.whileShown = [&](const ScriptedPrompt::Box &) {
            Discovery *d = w->link().discovery();
            settledWhileShown = !w->session().Discovering && !d->timer3()->isActive() && !d->reconnecting()
                && fx->logLines(*w).last() == LangText(160) && !child<QWidget>(*w, "pnlConnecting")->isVisible();
        };

        // No saved geometry: the default placement, held to the minimum size.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // The window is centred as if it were 800 x 500 but sized 960 x 600. On the 1280 x 800
        // screen set up in main, that gives x = (1280 - 800) / 2 = 240 and y = (800 - 500) / 2 =
        // 150, so the rectangle is (240, 150, 960, 600).
        QCOMPARE(w->geometry(), QRect((screen.width() - 800) / 2, (screen.height() - 500) / 2, 960, 600));

        QVERIFY(fx->showAndStart(*w));
        // LangText(12) is the first log line of the start sequence; the case ends by checking it
        // was written only once.
        QCOMPARE(fx->logLines(*w).first(), LangText(12));

        // Discovery starts at once: the overlay covers the window and the rest takes no input.
        QTRY_VERIFY(fx->logLines(*w).contains(LangText(159)) || fx->logLines(*w).contains(LangText(160)));

        // The stored interval of 25 is not among the list items, so the box shows item 0 while the
        // settings record keeps 25. The stored wait of 10 shows as item 10, language 1 as item 0,
        // and auto scan 0 leaves the box unchecked.
        QCOMPARE(child<QComboBox>(*w, "cmbAutoScanInterval")->currentIndex(), 0);
        QCOMPARE(child<QComboBox>(*w, "cmbAutoScanInterval")->currentText(), QStringLiteral("5mins(Default)"));
        QCOMPARE(child<QComboBox>(*w, "cmbCMDWaitTime")->currentIndex(), 10);
        QCOMPARE(child<QComboBox>(*w, "cmbLanguage")->currentIndex(), 0);
        QCOMPARE(child<QCheckBox>(*w, "chkAutoScan")->isChecked(), false);
        QCOMPARE(child<QLineEdit>(*w, "edtSellPrice")->text(), QStringLiteral("0.45"));
        QVERIFY(child<QLabel>(*w, "lblSaveMsg")->isHidden());
        // The record keeps the stored interval; only the page shows item 0.
        QCOMPARE(w->settingsStore().settings().ScanInterval, 25);

        // The only port does not exist: discovery gives up, says so and lifts the overlay.
        QTRY_VERIFY_WITH_TIMEOUT(fx->logLines(*w).contains(LangText(160)), 15000);
        // Once the give-up line is in, the overlay is hidden and pnlFormBack is enabled again, so
        // the window takes input.
        QVERIFY(!child<QWidget>(*w, "pnlConnecting")->isVisible());
        QVERIFY(child<QWidget>(*w, "pnlFormBack")->isEnabled());
        QTRY_COMPARE(fx->prompt.shown().size(), 1);  // the box follows the line, queued
        QCOMPARE(fx->prompt.shown().first().caption, LangText(5));
        QCOMPARE(fx->prompt.shown().first().icon, UserPrompt::Icon::Error);
        QStringList boxLines;
        for (int t = 80; t <= 85; ++t)
            boxLines << LangText(t);
        // Then how to try the program without a DudoVur.
        boxLines << QString() << LangText(Txt::TrySimulator).split(QLatin1Char('\n'));
        // The box text joins its parts with carriage returns: texts 80 to 85, an empty line, then
        // each line of the TrySimulator text. With a two-line TrySimulator text that makes nine
        // parts and eight separators.
        QCOMPARE(fx->prompt.shown().first().text, boxLines.join('\r'));
        // ... and so does the inverter list while it is empty and no DudoVur is connected.
        QCOMPARE(child<InverterListView>(*w, "lvInverterList")->emptyText(), LangText(Txt::TrySimulator));
        // A true settledWhileShown shows the box came after discovery was over, not inside its
        // tick.
        QVERIFY(settledWhileShown);
        // noticeUp still true means the box is open as a notice while the case goes on, so a later
        // connection can take it down.
        QVERIFY(fx->prompt.noticeUp);  // the box does not hold the window's thread
        QCOMPARE(fx->logLines(*w).last(), LangText(160));
        // In these cases image 8 is shown whenever the link is down, and 7 while it is up.
        QCOMPARE(w->connectImageIndex(), 8);
        // Clearing the hook keeps later boxes from running the settle check again.
        fx->prompt.whileShown = nullptr;

        // A DudoVur found while the box is still up takes it away: it no longer holds.
        QProcess sim;
        const QString pty = startSimulator(sim);
        QVERIFY(!pty.isEmpty());
        // No delay between ports, and an enumerator that lists only the simulator's terminal, let
        // this second discovery find the simulator at once. StartConnect must report that it has
        // started.
        w->link().discovery()->setPortDelayMs(0);
        w->link().discovery()->setPortEnumerator([pty](QStringList &l) { l = QStringList{pty}; });
        QCOMPARE(w->link().discovery()->StartConnect(), Discovery::ConnectStart::Started);
        QTRY_VERIFY_WITH_TIMEOUT(w->session().Connected, 10000);
        // The connection takes the notice down without adding another box, so shown() still holds
        // one.
        QVERIFY(!fx->prompt.noticeUp);
        QCOMPARE(fx->prompt.shown().size(), 1);
        w->link().discovery()->Disconnect();
        sim.terminate();
        sim.waitForFinished(5000);
        // The closing flush's lines come from the store: they are in before the count is taken.
        QVERIFY(GuiFixture::settle(*w));

        // A later show skips the start sequence.
        const int lines = w->messageLog()->lineCount();
        // Hiding and showing again must not run the start sequence a second time: the line count
        // stays the same, and LangText(12) still appears only once.
        w->hide();
        w->show();
        QCoreApplication::processEvents();  // a queued start sequence would run here
        QCOMPARE(w->messageLog()->lineCount(), lines);
        QCOMPARE(fx->logLines(*w).count(LangText(12)), 1);
    }

    void connectingOverlayDisablesTheWindow()
    {
        auto w = fx->makeWindow();
        w->show();
        // ShowConnecting(true) both shows the overlay and disables pnlFormBack;
        // ShowConnecting(false) undoes both.
        w->ShowConnecting(true);
        auto *overlay = child<QWidget>(*w, "pnlConnecting");
        QVERIFY(overlay->isVisible());
        QVERIFY(!child<QWidget>(*w, "pnlFormBack")->isEnabled());
        // The overlay leaves a 1-pixel border on the left, top and right, and 25 pixels below. For
        // example, a 960 x 600 window gives (1, 1, 958, 574), whose bottom row is 574, leaving
        // rows 575 to 599 uncovered.
        QCOMPARE(overlay->geometry(), QRect(1, 1, w->width() - 2, w->height() - 26));
        w->ShowConnecting(false);
        QVERIFY(!overlay->isVisible());
        QVERIFY(child<QWidget>(*w, "pnlFormBack")->isEnabled());
    }

    void showTabMovesHeaderOnlyAtOverviews()
    {
        auto w = fx->makeWindow();
        QVERIFY(fx->showAndStart(*w));
        // Waiting for discovery to end matters here: while the overlay is up, pnlFormBack is
        // disabled and the tab clicks would do nothing.
        QVERIFY(GuiFixture::discoveryOver(*w));
        auto *header = child<QWidget>(*w, "pnlTabHeader");
        auto *work = child<QWidget>(*w, "pnlWorkAreaBack");
        auto *datePanel = child<QWidget>(*w, "pnlSelectDate");
        const QRect work0 = work->geometry();
        // The header strip is 28 pixels high on Overviews and 48 on the other tabs, and the work
        // area moves down by the 20-pixel difference.
        QCOMPARE(header->height(), 28);

        QTest::mouseClick(child<QPushButton>(*w, "btnTabStations"), Qt::LeftButton);
        QCOMPARE(w->CurrentTab, 1);
        // A click updates both the window's and the session's CurrentTab.
        QCOMPARE(w->session().CurrentTab, 1);
        QCOMPARE(header->height(), 48);
        QCOMPARE(work->geometry(), work0.adjusted(0, 20, 0, 0));
        QVERIFY(child<QWidget>(*w, "pnlStationsHeader")->isVisible());
        QVERIFY(!child<QWidget>(*w, "pnlOverTitleHeader")->isVisible());
        QVERIFY(child<QWidget>(*w, "pnlTabStations")->isVisible());
        // The current tab's button is drawn 35 pixels high and the others 29.
        QCOMPARE(child<QPushButton>(*w, "btnTabStations")->geometry().height(), 35);
        QCOMPARE(child<QPushButton>(*w, "btnTabOverviews")->geometry().height(), 29);

        QTest::mouseClick(child<QPushButton>(*w, "btnTabData"), Qt::LeftButton);
        QCOMPARE(header->height(), 48);
        QCOMPARE(work->geometry(), work0.adjusted(0, 20, 0, 0));
        QVERIFY(child<QWidget>(*w, "pnlDataHeader")->isVisible());
        QVERIFY(!child<QWidget>(*w, "pnlStationsHeader")->isVisible());
        QVERIFY(child<QWidget>(*w, "pnlTabData")->isVisible());
        QVERIFY(!child<QWidget>(*w, "pnlTabStations")->isVisible());

        // The current tab's button only hides the date panel.
        datePanel->show();
        // Clicking the tab that is already current must not change the layout: the work area and
        // header keep their size, and only the date panel is hidden.
        const QRect workData = work->geometry();
        QTest::mouseClick(child<QPushButton>(*w, "btnTabData"), Qt::LeftButton);
        QVERIFY(datePanel->isHidden());
        QCOMPARE(work->geometry(), workData);
        QCOMPARE(header->height(), 48);

        QTest::mouseClick(child<QPushButton>(*w, "btnTabOverviews"), Qt::LeftButton);
        QCOMPARE(header->height(), 28);
        // Returning to Overviews restores the work area to exactly the geometry it had before the
        // first click.
        QCOMPARE(work->geometry(), work0);
        QVERIFY(child<QWidget>(*w, "pnlOverTitleHeader")->isVisible());
        QVERIFY(child<QWidget>(*w, "pnlTabOverviews")->isVisible());
        QCOMPARE(w->CurrentTab, 0);
    }

    void connectAndScanControlsFollowTheLink()
    {
        QProcess sim;
        const QString pty = startSimulator(sim);
        QVERIFY(!pty.isEmpty());
        // The port list is set in the environment before makeWindow, so the discovery started by
        // the first show finds the simulator's terminal.
        qputenv("PVMON_SERIAL_PORTS", pty.toUtf8());
        // The last argument, 1, turns auto scan on, which makes scanning start as soon as the link
        // is up.
        seedSettings(5, 0.5, 1.0, 1);
        auto w = fx->makeWindow();
        auto *connectButton = child<QToolButton>(*w, "btnConnect");
        auto *start = child<QToolButton>(*w, "btnStartScan");
        auto *stop = child<QToolButton>(*w, "btnStopScan");
        auto *menuConnect = w->findChild<QAction *>(QStringLiteral("menuConnect"));
        auto *menuDisConnect = w->findChild<QAction *>(QStringLiteral("menuDisConnect"));
        auto *menuStartScan = w->findChild<QAction *>(QStringLiteral("menuStartScan"));
        auto *menuStopScan = w->findChild<QAction *>(QStringLiteral("menuStopScan"));
        // Before the first show the link is down: image 8 is shown, and of the two connect actions
        // only menuConnect is enabled.
        QCOMPARE(w->connectImageIndex(), 8);
        QVERIFY(menuConnect->isEnabled() && !menuDisConnect->isEnabled());

        QVERIFY(fx->showAndStart(*w));
        // Discovery in the start sequence gets up to 20 s to make Connected true.
        QTRY_VERIFY_WITH_TIMEOUT(w->session().Connected, 20000);
        QVERIFY(!child<QWidget>(*w, "pnlConnecting")->isVisible());
        QVERIFY(child<QWidget>(*w, "pnlFormBack")->isEnabled());
        QCOMPARE(w->connectImageIndex(), 7);
        QCOMPARE(connectButton->toolTip(), LangText(450));
        QVERIFY(!menuConnect->isEnabled() && menuDisConnect->isEnabled());
        // Auto scan is on: scanning runs at once.
        QVERIFY(!start->isEnabled() && !menuStartScan->isEnabled());
        QVERIFY(stop->isEnabled() && menuStopScan->isEnabled());
        // This is the same text, 501, that onStatusTick sets for a connected link; the status
        // label follows within 5 s.
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(*w, "lblConnectStatus")->text(), LangText(501), 5000);

        QTest::mouseClick(stop, Qt::LeftButton);
        QVERIFY(start->isEnabled() && menuStartScan->isEnabled());
        QVERIFY(!stop->isEnabled() && !menuStopScan->isEnabled());
        menuStartScan->trigger();
        QVERIFY(!start->isEnabled() && stop->isEnabled());

        // The connect button asks before it closes the link; No keeps it up.
        fx->prompt.answers = {false, true};
        // With answers No then Yes, the first click keeps the link and the second closes it; each
        // click asks one question.
        QTest::mouseClick(connectButton, Qt::LeftButton);
        QCOMPARE(fx->prompt.asked().size(), 1);
        QCOMPARE(fx->prompt.asked().last().text, LangText(46));
        QVERIFY(w->session().Connected);
        QTest::mouseClick(connectButton, Qt::LeftButton);
        // After the Yes the link is down: the log ends with 166, image 8 is back, menuConnect is
        // enabled again, and neither scan control is enabled.
        QVERIFY(!w->session().Connected);
        QCOMPARE(fx->logLines(*w).last(), LangText(166));
        QCOMPARE(w->connectImageIndex(), 8);
        QVERIFY(menuConnect->isEnabled() && !menuDisConnect->isEnabled());
        QVERIFY(!start->isEnabled() && !stop->isEnabled());
        // The status label turns to 502, the text onStatusTick sets for a link that is down.
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(*w, "lblConnectStatus")->text(), LangText(502), 5000);
        sim.terminate();
        // Terminating and waiting up to 5 s ends the simulator process before the case returns.
        sim.waitForFinished(5000);
    }

    // The window's connect handlers tell the user what the link returned: no port at all is a
    // warning box and nothing else, from the first show, btnConnect and menuConnect alike;
    // menuConnect while up only says so; a Yes to the disconnect question after the link went
    // down meanwhile says that instead.
    void connectHandlersTellTheUser()
    {
        seedSettings(5, 0.5, 1.0, 0);
        auto w = fx->makeWindow();
        // An enumerator that empties the list leaves no port to try, so each connect attempt ends
        // at once with the warning box.
        w->link().discovery()->setPortEnumerator([](QStringList &l) { l.clear(); });
        auto *connectButton = child<QToolButton>(*w, "btnConnect");
        auto *menuConnect = w->findChild<QAction *>(QStringLiteral("menuConnect"));
        QVERIFY(fx->showAndStart(*w));
        // The first box comes from the start sequence; the button and the menu action each add
        // one, making three in all, all alike.
        QTRY_COMPARE(fx->prompt.shown().size(), 1);
        QTest::mouseClick(connectButton, Qt::LeftButton);
        menuConnect->trigger();
        QCOMPARE(fx->prompt.shown().size(), 3);
        for (const auto &box : fx->prompt.shown()) {
            QCOMPARE(box.text, LangText(528));
            // The caption is text 6 with a question mark appended.
            QCOMPARE(box.caption, LangText(6) + QStringLiteral("?"));
            QCOMPARE(box.icon, UserPrompt::Icon::Warning);
        }
        QVERIFY(!child<QWidget>(*w, "pnlConnecting")->isVisible());
        // With no port there is no discovery at all: the overlay is not left up, Discovering is
        // false, and nothing is logged after LangText(12).
        QVERIFY(!w->session().Discovering);
        QCOMPARE(fx->logLines(*w).last(), LangText(12));

        // With Connected true and a ModemID set, menuConnectClick only logs text 52 and asks
        // nothing.
        w->session().Connected = true;  // up, as a discovery leaves it
        w->session().ModemID = QStringLiteral("0012");
        w->menuConnectClick();
        QCOMPARE(fx->logLines(*w).last(), LangText(52));

        fx->prompt.answers = {true};
        // The hook disconnects while the question is open, so the Yes meets a link that is already
        // down. The log then ends with 166 from the disconnect, followed by 48.
        fx->prompt.whileShown = [&](const ScriptedPrompt::Box &) { w->link().discovery()->Disconnect(); };
        QTest::mouseClick(connectButton, Qt::LeftButton);
        fx->prompt.whileShown = nullptr;
        QCOMPARE(fx->prompt.asked().size(), 1);
        QCOMPARE(fx->prompt.asked().first().text, LangText(46));
        // mid(size - 2) takes the last two log lines.
        QCOMPARE(fx->logLines(*w).mid(fx->logLines(*w).size() - 2), (QStringList{LangText(166), LangText(48)}));
        QVERIFY(!w->session().Connected);
    }

    // Clear System asks first; only a yes empties the registry and the history, and the
    // window then closes (its own exit question answered No here keeps it for the checks).
    void clearSystemAsksFirst_data()
    {
        // Each row runs the whole case once with the given answer to the Clear System question.
        QTest::addColumn<bool>("answer");
        QTest::newRow("No keeps everything") << false;
        QTest::newRow("Yes empties registry and history") << true;
    }
    void clearSystemAsksFirst()
    {
        QFETCH(bool, answer);
        // One registered inverter and one history row from the day before give the clear something
        // to remove in each database.
        QVERIFY(fx->exec(QStringLiteral("INSERT INTO INVERTERLIST (MIID, MIDATAPLUSID, MIMODEL, MISTATUS,"
                                        " MIPOWERTRACK, MIPOWERKWH) VALUES ('11000001', '', 11, 1, 100, 5.0)")));
        QVERIFY(fx->addHistory(QStringLiteral("11000001"), QDateTime::currentDateTime().addDays(-1), 1.25));
        auto w = fx->makeWindow();
        QVERIFY(fx->showAndStart(*w));
        QVERIFY(GuiFixture::discoveryOver(*w));
        // With No first, only one question is asked and the second answer stays unread.
        fx->prompt.answers = {answer, false};
        QTest::mouseClick(child<QPushButton>(*w, "btnClearSystem"), Qt::LeftButton);
        QVERIFY(GuiFixture::settle(*w));
        QVERIFY(!fx->prompt.asked().isEmpty());
        QCOMPARE(fx->prompt.asked().first().text, LangText(Txt::AskReinitialize));
        // The registry is counted through fx->value and the history through fx->valueDetail, the
        // two databases the clear empties.
        const int inverters = fx->value(QStringLiteral("SELECT COUNT(*) FROM INVERTERLIST")).toInt();
        const int history = fx->valueDetail(QStringLiteral("SELECT COUNT(*) FROM DETAILHISTORY")).toInt();
        if (answer) {
            QCOMPARE(inverters, 0);
            QCOMPARE(history, 0);
            QCOMPARE(w->model().InverterCount, 0);
            QVERIFY(fx->logLines(*w).contains(LangText(Txt::SystemDbInitDone)));
            QCOMPARE(fx->prompt.asked().size(), 2);  // then the exit question
            // The exit question is text 37 followed by the bracketed title and a question mark.
            QCOMPARE(fx->prompt.asked().last().text, LangText(37) + QStringLiteral("[PVMON-Solar Monitoring System]?"));
        } else {
            QCOMPARE(inverters, 1);
            QCOMPARE(history, 1);
            QCOMPARE(w->model().InverterCount, 1);
            QCOMPARE(fx->prompt.asked().size(), 1);
        }
        // In both outcomes the Clear System button is enabled again once the store has settled.
        QVERIFY(child<QPushButton>(*w, "btnClearSystem")->isEnabled());
    }

    // A close while Clear System runs (SIGTERM, the session's end, or the user): the clear is
    // never cut off and nothing of the state before it is written after it, so a restart
    // finds everything cleared. SIGTERM waits for it, the user is told to wait.
    void closeDuringClearSystem_data()
    {
        QTest::addColumn<bool>("signal");
        QTest::newRow("SIGTERM waits for the clear") << true;
        QTest::newRow("the user's close is refused meanwhile") << false;
    }
    void closeDuringClearSystem()
    {
        QFETCH(bool, signal);
        QVERIFY(fx->exec(QStringLiteral("INSERT INTO DATAPLUSLIST (DPID, DPNAME) VALUES ('0001', 'East')")));
        QVERIFY(fx->exec(QStringLiteral("INSERT INTO INVERTERLIST (MIID, MIDATAPLUSID, MIMODEL, MISTATUS,"
                                        " MIPOWERTRACK, MIPOWERKWH) VALUES ('11000001', '0001', 11, 1, 100, 5.0)")));
        // Thirty daily history rows, from one to thirty days back, for the one inverter under area
        // 0001.
        QList<QVariantList> rows;
        for (int d = 1; d <= 30; ++d)
            rows.append({QStringLiteral("11000001"), QDateTime::currentDateTime().addDays(-d), 1.25});
        QVERIFY(fx->execDetailRows(GuiFixture::historyInsert(), rows));
        auto w = fx->makeWindow();
        QVERIFY(fx->showAndStart(*w));
        QTRY_VERIFY_WITH_TIMEOUT(!w->session().Discovering, 15000);
        // clearShown empties the record of boxes so far, so the refused close's box is the only
        // one counted.
        fx->prompt.answers = {true, true};  // yes to Clear System, then yes to the exit question
        fx->prompt.clearShown();
        QTest::mouseClick(child<QPushButton>(*w, "btnClearSystem"), Qt::LeftButton);
        // The clear's outcome cannot have come back yet: the close falls inside it.
        if (signal) {
            // CloseWithoutQuestion is the path SIGTERM takes. The window stays visible and logs
            // that the exit waits, then closes by itself once the clear is done.
            w->CloseWithoutQuestion();
            QVERIFY(w->isVisible());
            QVERIFY(fx->logLines(*w).contains(LangText(Txt::ExitWaitsForClearSystem)));
        } else {
            // A user's close during the clear is refused with one box. The window closes after the
            // clear instead, through the exit question that the second Yes answers.
            w->close();
            QVERIFY(w->isVisible());
            QCOMPARE(fx->prompt.shown().size(), 1);
            QCOMPARE(fx->prompt.shown().first().text, LangText(Txt::ClearSystemStillRunning));
        }
        // Both rows end with the window hidden within 30 s and the clear's done line in the log;
        // only the signal row skipped the exit question.
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 30000);
        QVERIFY(fx->logLines(*w).contains(LangText(Txt::SystemDbInitDone)));
        QCOMPARE(w->ExitQuestionSkipped(), signal);
        // finishStore waits for the store's queued writes before the tables are counted, so any
        // write of the old state after the clear would show up here.
        QVERIFY(w->finishStore(30000));
        for (const char *table : {"INVERTERLIST", "DATAPLUSLIST"})
            QCOMPARE(fx->value(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).toInt(), 0);
        for (const char *table : {"DETAILHISTORY", "TOTALPOWER", "ENERGYLEDGER", "DAILYENERGY"})
            QCOMPARE(fx->valueDetail(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).toInt(), 0);
        // ILANGUAGE reads 0 after the clear, so the language 1 in effect before it was not written
        // back at exit.
        QCOMPARE(fx->value(QStringLiteral("SELECT ILANGUAGE FROM SYSTEMINFO")).toInt(), 0);
    }

    // The print of the Data tab's grid for the screenshots waits for the grid it prints: the
    // month's rows, on a landscape page (it once printed the empty grid before the read was back).
    void shotPrintWaitsForTheGrid()
    {
        // Rows fall at noon on days 1 to 28 of the previous month. Every month has at least 28
        // days, so each date is valid.
        const QDate month = QDate::currentDate().addMonths(-1);
        QList<QVariantList> rows;
        for (int d = 1; d <= 28; ++d)
            rows.append({QStringLiteral("11000001"), QDateTime(QDate(month.year(), month.month(), d), QTime(12, 0)), 1.5});
        QVERIFY(fx->execDetailRows(GuiFixture::historyInsert(), rows));
        const QString pdf = fx->home() + QStringLiteral("/print.pdf");
        // The two variables are read while showAndStart runs and unset right after, so later cases
        // do not print. The check on started waits until they are gone.
        qputenv("PVMON_SHOT_DATA", "month");
        qputenv("PVMON_SHOT_PRINT", pdf.toUtf8());
        auto w = fx->makeWindow();
        const bool started = fx->showAndStart(*w);
        qunsetenv("PVMON_SHOT_DATA");
        qunsetenv("PVMON_SHOT_PRINT");
        QVERIFY(started);
        // QTRY waits for the file to have content, since the print is made only after the grid's
        // read returns.
        QTRY_VERIFY(QFileInfo(pdf).size() > 0);
        QProcess text;
        // pdftotext with -layout writes the page text to standard output. The print must hold the
        // inverter id and the month as yyyy-MM.
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(20000));
        const QString printed = QString::fromUtf8(text.readAllStandardOutput());
        QVERIFY2(printed.contains(QStringLiteral("11000001")), qPrintable(printed));
        QVERIFY2(printed.contains(month.toString(QStringLiteral("yyyy-MM"))), qPrintable(printed));
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY(info.waitForFinished(20000));
        // pdfinfo reports the page size in points, and a width greater than the height means
        // landscape; for example, 841.89 x 595.28 passes.
        const QRegularExpression size(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts"));
        const auto m = size.match(QString::fromUtf8(info.readAllStandardOutput()));
        QVERIFY(m.hasMatch());
        QVERIFY2(m.captured(1).toDouble() > m.captured(2).toDouble(), qPrintable(m.captured(0)));  // landscape
    }

    void exitQuestion_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("No changes nothing") << false;
        QTest::newRow("Yes saves registry and language") << true;
    }
    void exitQuestion()
    {
        QFETCH(bool, answer);
        QVERIFY(fx->exec(QStringLiteral("INSERT INTO INVERTERLIST (MIID, MIDATAPLUSID, MIMODEL, MISTATUS,"
                                        " MIPOWERTRACK, MIPOWERKWH) VALUES ('11000001', '', 11, 1, 100, 5.0)")));
        auto w = fx->makeWindow();
        QVERIFY(fx->showAndStart(*w));
        QVERIFY(GuiFixture::discoveryOver(*w));
        QCOMPARE(w->model().InverterCount, 1);
        // Only the in-memory lifetime energy changes while the table still holds 5.0, so the value
        // stored after the close shows whether the exit saved the list.
        w->model().Inverters[1].LifetimeEnergy = 7.5;
        const int linesBefore = w->messageLog()->lineCount();

        fx->prompt.answers = {answer};
        // close() returns whether the close was accepted, which here must equal the answer; so
        // must IsClosing.
        const bool closed = w->close();
        QVERIFY(GuiFixture::settle(*w));  // the exit's list save is stored
        QCOMPARE(fx->prompt.asked().size(), 1);
        QCOMPARE(fx->prompt.asked().first().text, LangText(37) + QStringLiteral("[PVMON-Solar Monitoring System]?"));
        QCOMPARE(fx->prompt.asked().first().caption, LangText(6) + QStringLiteral("?"));
        QCOMPARE(closed, answer);
        QCOMPARE(w->IsClosing, answer);
        // The configuration file is read after the close. A Yes has written SystemLanguage 1. A No
        // leaves the key absent, logs nothing and keeps the window shown.
        QSettings cfg(ConfigFilePath(), QSettings::IniFormat);
        const double stored = fx->value(QStringLiteral("SELECT MIPOWERKWH FROM INVERTERLIST WHERE MIID='11000001'")).toDouble();
        if (answer) {
            QCOMPARE(stored, 7.5);
            QCOMPARE(cfg.value(QStringLiteral("System/SystemLanguage")).toInt(), 1);
            QVERIFY(fx->logLines(*w).contains(LangText(166)));  // the link was closed
            QVERIFY(QFile::exists(GeometryFilePath()));
        } else {
            QCOMPARE(stored, 5.0);
            QVERIFY(!cfg.contains(QStringLiteral("System/SystemLanguage")));
            QCOMPARE(w->messageLog()->lineCount(), linesBefore);
            QVERIFY(w->isVisible());
        }
    }

    // A system database that cannot be read ends the start sequence with one box naming the
    // file; the window stays in English, looks for no DudoVur and writes nothing, not even at exit.
    void unreadableSystemDatabaseStopsTheStart_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("garbage file") << "garbage";
        QTest::newRow("folder in its place") << "folder";
    }
    void unreadableSystemDatabaseStopsTheStart()
    {
        QFETCH(QString, kind);
        // The system database is removed and replaced by either 64 KiB of the letter x or a folder
        // of the same name; the detail database is left as it is.
        const QString sys = fx->home() + QStringLiteral("/SysData/PVMSYSTEM.FDB");
        const QString detail = fx->home() + QStringLiteral("/SysData/PVMDETAIL.FDB");
        QVERIFY(QFile::remove(sys));
        if (kind == QLatin1String("garbage")) {
            QFile bad(sys);
            QVERIFY(bad.open(QIODevice::WriteOnly));
            bad.write(QByteArray(64 * 1024, 'x'));
        } else {
            QVERIFY(QDir().mkpath(sys));
        }
        // Returns a file's bytes, or an empty array when the file cannot be opened, as for the
        // folder.
        auto contents = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        // Both files are snapshotted so that the end of the case can prove they were not touched.
        const QByteArray sysBefore = contents(sys), detailBefore = contents(detail);
        // CurrentLanguage is a global: 0 here and 1 after the failed start show that the window
        // falls back to English.
        CurrentLanguage = 0;  // as in a fresh process: no language read yet

        auto w = fx->makeWindow();
        w->show();
        // The box comes within 10 s and is the only one. Its text names the file with native
        // separators, and its caption is the literal Error rather than a table text.
        QTRY_VERIFY_WITH_TIMEOUT(!fx->prompt.shown().isEmpty(), 10000);
        QCOMPARE(fx->prompt.shown().size(), 1);
        const auto box = fx->prompt.shown().first();
        QVERIFY2(box.text.contains(QDir::toNativeSeparators(sys)), qPrintable(box.text));
        QCOMPARE(box.caption, QStringLiteral("Error"));
        QCOMPARE(box.icon, UserPrompt::Icon::Error);
        QVERIFY(w->StartFailed());

        // Every caption and log line in English, none blank.
        QCOMPARE(CurrentLanguage, 1);
        QCOMPARE(child<QPushButton>(*w, "btnTabOverviews")->text(), LangTextIn(1, 446));
        QCOMPARE(child<QPushButton>(*w, "btnTabSetup")->text(), LangTextIn(1, 276));
        QCOMPARE(child<QLabel>(*w, "lblAreaList")->text(), LangTextIn(1, 481));
        QCOMPARE(child<QCheckBox>(*w, "chkAutoScan")->text(), LangTextIn(1, 550));
        for (const QPushButton *b : w->findChildren<QPushButton *>())
            QVERIFY2(!b->text().trimmed().isEmpty(), qPrintable(b->objectName()));
        const QStringList lines = fx->logLines(*w);
        // The log holds exactly one line, and that line names the file; neither text 12 nor text
        // 159 is written.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(QDir::toNativeSeparators(sys)), qPrintable(lines.first()));

        // No discovery, and nothing that would start one or write.
        QVERIFY(!w->session().Discovering && !w->session().Connected);
        // With timer3 stopped and both Discovering and Connected false, no discovery is scheduled.
        QVERIFY(!w->link().discovery()->timer3()->isActive());
        QVERIFY(!lines.contains(LangText(159)) && !lines.contains(LangText(12)));
        // Every control that would connect, save or clear is disabled, as are all the
        // station-editing buttons and menu actions that follow.
        for (const char *name : {"btnConnect", "btnSaveSettings", "btnClearSystem"})
            QVERIFY2(!child<QWidget>(*w, name)->isEnabled(), name);
        QVERIFY(!w->findChild<QAction *>(QStringLiteral("menuConnect"))->isEnabled());
        // Nor anything that would register, rename or delete a station.
        for (const char *name : {"btnNewArea", "btnEditArea", "btnDeleteArea", "btnSaveArea", "btnCancelArea",
                                 "btnNewInverter", "btnSaveInverter", "btnDeleteInverter"})
            QVERIFY2(!child<QWidget>(*w, name)->isEnabled(), name);
        for (const char *name : {"menuNewArea", "menuEditArea", "menuDeleteArea", "menuNewInverter",
                                 "menuDeleteInverter"})
            QVERIFY2(!w->findChild<QAction *>(QString::fromLatin1(name))->isEnabled(), name);

        // Closing records nothing: no registry, no history row, no language.
        fx->prompt.answers = {true};
        // The exit question is still asked, in English, and the close succeeds. Both database
        // files then match their snapshots byte for byte, and no configuration file exists.
        QVERIFY(w->close());
        QCOMPARE(fx->prompt.asked().first().text,
                 LangTextIn(1, 37) + QStringLiteral("[PVMON-Solar Monitoring System]?"));
        QCOMPARE(contents(sys), sysBefore);
        QCOMPARE(contents(detail), detailBefore);
        QVERIFY(!QFile::exists(ConfigFilePath()));
        // CurrentLanguage is reset to 1 because the global outlives this window and later cases
        // expect English.
        CurrentLanguage = 1;
    }

    // A stored language the program does not have starts in English, says so once, and the
    // configuration file gets 1 at exit.
    void unknownLanguageStartsInEnglish()
    {
        // 999 is not a language the table has. The window starts in English, shows item 0, and
        // logs exactly one line mentioning ILANGUAGE.
        QVERIFY(fx->exec(QStringLiteral("UPDATE SYSTEMINFO SET ILANGUAGE=999")));
        CurrentLanguage = 0;
        auto w = fx->makeWindow();
        QVERIFY(fx->showAndStart(*w));
        QVERIFY(GuiFixture::discoveryOver(*w));
        QCOMPARE(CurrentLanguage, 1);
        QCOMPARE(child<QPushButton>(*w, "btnTabOverviews")->text(), LangTextIn(1, 446));
        QCOMPARE(child<QComboBox>(*w, "cmbLanguage")->currentIndex(), 0);
        QCOMPARE(fx->logLines(*w).filter(QStringLiteral("ILANGUAGE")).size(), 1);
        fx->prompt.answers = {true};
        QVERIFY(w->close());
        QSettings cfg(ConfigFilePath(), QSettings::IniFormat);
        // At exit the configuration file records 1, not the stored 999.
        QCOMPARE(cfg.value(QStringLiteral("System/SystemLanguage")).toInt(), 1);
    }

    // Save Settings that the database refuses leaves the language as it was, in the window
    // and in the configuration file written at exit.
    void refusedSaveKeepsTheLanguage()
    {
        seedSettings(5, 0.5, 1.0, 0);
        // The exception and a BEFORE UPDATE trigger on SYSTEMINFO make every update of the
        // settings row fail, so the database refuses Save Settings.
        QVERIFY(fx->exec(QStringLiteral("CREATE EXCEPTION E_READ_ONLY 'settings are read-only'")));
        QVERIFY(fx->exec(QStringLiteral("CREATE TRIGGER T_READ_ONLY FOR SYSTEMINFO BEFORE UPDATE AS "
                                        "BEGIN EXCEPTION E_READ_ONLY; END")));
        auto w = fx->makeWindow();
        QVERIFY(fx->showAndStart(*w));
        QVERIFY(GuiFixture::discoveryOver(*w));
        // Item 2 would select language 3.
        child<QComboBox>(*w, "cmbLanguage")->setCurrentIndex(2);
        QTest::mouseClick(child<QPushButton>(*w, "btnSaveSettings"), Qt::LeftButton);
        QVERIFY(GuiFixture::settle(*w));
        // After the refusal, the global, the settings record and the captions all stay at language
        // 1. Text 338 is never logged, and lblSaveMsg stays shown.
        QCOMPARE(CurrentLanguage, 1);
        QCOMPARE(w->settingsStore().settings().CurrentLanguage, 1);
        QCOMPARE(child<QPushButton>(*w, "btnTabOverviews")->text(), LangTextIn(1, 446));
        QVERIFY(!fx->logLines(*w).contains(LangText(338)));
        QVERIFY(!child<QLabel>(*w, "lblSaveMsg")->isHidden());
        fx->prompt.answers = {true};
        QVERIFY(w->close());
        QSettings cfg(ConfigFilePath(), QSettings::IniFormat);
        // The exit writes the language in effect, 1, not the one the refused save asked for.
        QCOMPARE(cfg.value(QStringLiteral("System/SystemLanguage")).toInt(), 1);
    }

    // The cards show a pass once it is recorded: the refresh follows the store's commit, not
    // the end of the pass on the window's side.
    void cardsShowThePassJustRecorded()
    {
        QVERIFY(fx->exec(QStringLiteral("INSERT INTO INVERTERLIST (MIID, MIDATAPLUSID, MIMODEL, MISTATUS,"
                                        " MIPOWERTRACK, MIPOWERKWH) VALUES ('11000001', '', 11, 1, 100, 5.0)")));
        auto w = fx->makeWindow();
        QVERIFY(fx->showAndStart(*w));
        QVERIFY(GuiFixture::discoveryOver(*w));
        // lblTotalKWHDay1 must not already start with 0.75, so a later match can only come from
        // this pass.
        auto *today = child<QLabel>(*w, "lblTotalKWHDay1");
        QVERIFY(!today->text().startsWith(QStringLiteral("0.75")));
        w->model().Inverters[1].PeriodEnergy = 0.75;
        w->model().Inverters[1].LifetimeEnergy = 5.75;
        // The card is refreshed only after the store commits the pass, so QTRY waits for the new
        // text instead of comparing at once.
        w->link().scanCycle()->FinishScanPass();
        QTRY_COMPARE(today->text(), QStringLiteral("0.75 KWh"));
        // The card shows what the history holds.
        const double recorded = w->store().call([](StoreContext &c) {
            // store().call returns the lambda's result; -1.0 comes back when the query fails or
            // gives no row.
            QSqlQuery q(c.db.DetailCon());
            return q.exec(QStringLiteral("SELECT SUM(MIPOWERKWHFIVE) FROM DETAILHISTORY")) && q.next()
                       ? q.value(0).toDouble()
                       : -1.0;
        });
        // The sum of MIPOWERKWHFIVE equals the 0.75 set as PeriodEnergy, so the card and the
        // history agree.
        QCOMPARE(recorded, 0.75);
    }

    // SIGTERM (a close without the question) while the pass is being written on the store
    // thread: the exit's list save and flush take their turn after it; no write fails.
    void closeDuringSaveWaitsForIt()
    {
        // Two registered inverters, both at 5.0.
        for (const char *id : {"11000001", "12000002"})
            QVERIFY(fx->exec(QStringLiteral("INSERT INTO INVERTERLIST (MIID, MIDATAPLUSID, MIMODEL, MISTATUS,"
                                            " MIPOWERTRACK, MIPOWERKWH) VALUES (?, '', 11, 1, 100, 5.0)"),
                             {QString::fromLatin1(id)}));
        auto w = fx->makeWindow();
        QVERIFY(fx->showAndStart(*w));
        QVERIFY(GuiFixture::discoveryOver(*w));
        w->model().Inverters[1].PeriodEnergy = 0.5;
        w->model().Inverters[1].LifetimeEnergy = 5.5;

        w->link().scanCycle()->FinishScanPass();
        // The close follows the pass at once, so the pass is still being written when the exit's
        // list save and flush are queued behind it.
        w->CloseWithoutQuestion();
        // A close without the question hides the window at once, sets IsClosing and asks nothing.
        QVERIFY(!w->isVisible());
        QVERIFY(w->IsClosing);
        QVERIFY(fx->prompt.asked().isEmpty());
        // finishStore waits up to 10 s for the store's queue to drain.
        QVERIFY(w->finishStore(10000));
        QTRY_COMPARE(fx->logLines(*w).filter(LangText(132)).size(), 2);

        const QStringList lines = fx->logLines(*w);
        QCOMPARE(lines.filter(LangText(132)).size(), 2);  // the pass, then the exit's flush
        QCOMPARE(lines.filter(LangText(133)).size(), 0);
        // Neither text 133, which the next case expects for history that was not recorded, nor any
        // line naming the detail file is logged.
        QCOMPARE(lines.filter(QStringLiteral("PVMDETAIL.FDB")).size(), 0);
        QVERIFY(lines.contains(LangText(166)));
        // The exit's list save stored the in-memory lifetime energy of 5.5.
        QCOMPARE(fx->value(QStringLiteral("SELECT MIPOWERKWH FROM INVERTERLIST WHERE MIID='11000001'")).toDouble(), 5.5);
    }

    // A detail database that cannot be written puts a standing note in the status bar
    // until a pass is recorded again.
    void statusBarSaysHistoryIsNotRecorded()
    {
        QVERIFY(fx->exec(QStringLiteral("INSERT INTO INVERTERLIST (MIID, MIDATAPLUSID, MIMODEL, MISTATUS,"
                                        " MIPOWERTRACK, MIPOWERKWH) VALUES ('11000001', '', 11, 1, 100, 5.0)")));
        auto w = fx->makeWindow();
        QVERIFY(fx->showAndStart(*w));
        QVERIFY(GuiFixture::discoveryOver(*w));
        auto *note = child<QLabel>(*w, "lblHistoryStatus");
        QVERIFY(!note->isVisible());

        const QString path = fx->home() + QStringLiteral("/SysData/PVMDETAIL.FDB");
        w->store().call([](StoreContext &c) { c.db.SwitchDetailCon(false, false); });
        // BlockedFile keeps the detail file unwritable from block until restore, and both calls
        // must succeed for the case to test anything.
        BlockedFile blocked(path);
        QVERIFY(blocked.block());
        // The failing pass shows the note with text 133 and a tooltip that names PVMDETAIL.FDB.
        w->link().scanCycle()->FinishScanPass();
        QTRY_VERIFY(note->isVisible());
        QCOMPARE(note->text(), LangText(133));
        QVERIFY2(note->toolTip().contains(QStringLiteral("PVMDETAIL.FDB")), qPrintable(note->toolTip()));

        // After restore, one successful pass hides the note again.
        QVERIFY(blocked.restore());
        w->link().scanCycle()->FinishScanPass();
        QTRY_VERIFY(!note->isVisible());
    }

    void alwaysOnTopToggles()
    {
        auto w = fx->makeWindow();
        w->show();
        auto *item = w->findChild<QAction *>(QStringLiteral("menuOnTop"));
        QVERIFY(item && !item->isChecked());
        // Toggling keeps FramelessWindowHint alongside StaysOnTop. Changing a widget's window
        // flags in Qt hides it, so the window must be shown again for isVisible to hold.
        item->trigger();
        QVERIFY(item->isChecked());
        QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(w->isVisible());
        item->trigger();
        QVERIFY(!item->isChecked());
        QVERIFY(!(w->windowFlags() & Qt::WindowStaysOnTopHint));
        QVERIFY(w->isVisible());
    }

    void logClearsAtCapacityAndColoursLines()
    {
        auto w = fx->makeWindow();
        MessageLog *log = w->messageLog();
        // The stderr mirror of forty thousand lines helps nobody here.
        QLoggingCategory::setFilterRules(QStringLiteral("pvmon.log=false"));
        // lblOptMsg shows the last line appended, in red for a false first argument and in black
        // for a true one.
        auto *label = child<QLabel>(*w, "lblOptMsg");
        for (int i = 0; i < 39999; ++i)
            w->AppendLog(true, QString::number(i));
        QCOMPARE(log->lineCount(), 39999);
        // The 40,000th entry is still kept. The entry after it clears the log first, so the count
        // drops to 1 and only fresh remains.
        w->AppendLog(false, QStringLiteral("full"));
        QCOMPARE(log->lineCount(), 40000);
        QCOMPARE(log->memo()->document()->blockCount(), 40000);
        w->AppendLog(true, QStringLiteral("fresh"));
        QCOMPARE(log->lineCount(), 1);
        QCOMPARE(log->memo()->document()->toPlainText(), QStringLiteral("fresh"));

        w->AppendLog(false, QStringLiteral("broken"));
        QCOMPARE(label->text(), QStringLiteral("broken"));
        // A false line is red (255, 0, 0) in both the label's palette and the memo's character
        // format; the next true line sets both back to black.
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        const QTextBlock last = log->memo()->document()->lastBlock();
        QCOMPARE(last.text(), QStringLiteral("broken"));
        QCOMPARE(last.begin().fragment().charFormat().foreground().color(), QColor(255, 0, 0));
        w->AppendLog(true, QStringLiteral("fine"));
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::black));
        QCOMPARE(log->memo()->document()->lastBlock().begin().fragment().charFormat().foreground().color(),
                 QColor(Qt::black));

        // An empty line is a line, and blanks the status message at once.
        w->AppendLog(true, QString());
        // fresh, broken, fine and the empty line make four; the empty one also blanks lblOptMsg.
        QCOMPARE(log->lineCount(), 4);
        QVERIFY(label->text().isEmpty());

        // Copy puts the selection on the clipboard.
        log->memo()->selectAll();
        // menuCopy copies the memo's selection; with everything selected, the clipboard holds the
        // whole text.
        w->findChild<QAction *>(QStringLiteral("menuCopy"))->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), log->memo()->document()->toPlainText());

        // The communication-log switch reaches the link.
        child<QCheckBox>(*w, "chkShowCommunicationLogs")->setChecked(true);
        // The checkbox sets ShowCommunicationLogs on the session at once, both ways.
        QVERIFY(w->session().ShowCommunicationLogs);
        child<QCheckBox>(*w, "chkShowCommunicationLogs")->setChecked(false);
        QVERIFY(!w->session().ShowCommunicationLogs);

        // Clearing the log leaves the status message alone.
        w->AppendLog(true, QStringLiteral("kept"));
        // btnClearLogs empties the memo and the line count but leaves lblOptMsg showing kept.
        QTest::mouseClick(child<QPushButton>(*w, "btnClearLogs"), Qt::LeftButton);
        QCOMPARE(log->lineCount(), 0);
        QVERIFY(log->memo()->document()->toPlainText().isEmpty());
        QCOMPARE(label->text(), QStringLiteral("kept"));
        // The filter rules are reset at the end, so later cases mirror the log to stderr again.
        QLoggingCategory::setFilterRules(QString());
    }

    void statusMessageAgesOnTheSixtySecondTick()
    {
        auto w = fx->makeWindow();
        auto *label = child<QLabel>(*w, "lblOptMsg");
        w->AppendLog(true, QStringLiteral("first"));
        // Thirty ticks pass while first is shown. A new message restarts the age, so those ticks
        // do not count toward second.
        for (int i = 0; i < 30; ++i)
            w->onStatusTick(false, i % 2 == 0, QString());
        w->AppendLog(true, QStringLiteral("second"));
        // second survives 61 ticks and is blanked by the 62nd.
        for (int i = 0; i < 61; ++i)
            w->onStatusTick(false, i % 2 == 0, QString());
        QCOMPARE(label->text(), QStringLiteral("second"));
        w->onStatusTick(false, false, QString());
        QVERIFY(label->text().isEmpty());
    }

    void statusTickShowsConnectionAndClock()
    {
        auto w = fx->makeWindow();
        auto *shape = child<QWidget>(*w, "ShpPortStatus");
        auto *label = child<QLabel>(*w, "lblConnectStatus");
        // Connected with the second argument true colours ShpPortStatus green (0, 213, 0) and sets
        // text 501. Connected with it false gives (216, 231, 248). Not connected with it true
        // gives red and text 502. The clock text is shown as passed.
        w->onStatusTick(true, true, QStringLiteral("2021-03-07 09:05:00"));
        QCOMPARE(shape->property("brushColour").value<QColor>(), QColor(0, 213, 0));
        QCOMPARE(label->text(), LangText(501));
        QCOMPARE(child<QLabel>(*w, "lblDateTime")->text(), QStringLiteral("2021-03-07 09:05:00"));
        w->onStatusTick(true, false, QString());
        QCOMPARE(shape->property("brushColour").value<QColor>(), QColor(216, 231, 248));
        w->onStatusTick(false, true, QString());
        QCOMPARE(shape->property("brushColour").value<QColor>(), QColor(255, 0, 0));
        QCOMPARE(label->text(), LangText(502));
    }

    void saveSettings_data()
    {
        QTest::addColumn<QString>("price");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<int>("warning");
        // Each row gives a sell price, whether it is saved, and for a refused row the warning text
        // expected.
        QTest::newRow("decimal") << QStringLiteral("0.45") << true << 0;
        QTest::newRow("letters") << QStringLiteral("abc") << false << 337;
        // A blank price of two spaces gets warning 335 and letters get 337; neither row stores
        // anything.
        QTest::newRow("blank") << QStringLiteral("  ") << false << 335;
    }
    void saveSettings()
    {
        QFETCH(QString, price);
        QFETCH(bool, saved);
        QFETCH(int, warning);
        seedSettings(5, 0.5, 1.0, 1);
        auto w = fx->makeWindow();
        QVERIFY(fx->showAndStart(*w));
        QVERIFY(GuiFixture::discoveryOver(*w));
        // Boxes from the start sequence are cleared, so only those from the save are counted.
        fx->prompt.boxes.clear();

        child<QComboBox>(*w, "cmbAutoScanInterval")->setCurrentIndex(4);  // 30 minutes
        child<QLineEdit>(*w, "edtSellPrice")->setText(price);
        // Editing a setting shows lblSaveMsg, and only a successful save hides it again.
        QVERIFY(!child<QLabel>(*w, "lblSaveMsg")->isHidden());
        QTest::mouseClick(child<QPushButton>(*w, "btnSaveSettings"), Qt::LeftButton);
        QVERIFY(GuiFixture::settle(*w));

        const double storedPrice = fx->value(QStringLiteral("SELECT SELLPOWERPRICE FROM SYSTEMINFO")).toDouble();
        const int storedInterval = fx->value(QStringLiteral("SELECT SCANINTERVAL FROM SYSTEMINFO")).toInt();
        if (saved) {
            QVERIFY(fx->prompt.shown().isEmpty());
            QCOMPARE(storedPrice, 0.45);
            QCOMPARE(storedInterval, 30);
            // SellPrice is kept as an integer scaled by 10000: 0.45 gives 4500, and the seeded 1.0
            // gives 10000.
            QCOMPARE(w->settingsStore().settings().SellPrice, qint64(4500));
            QCOMPARE(fx->logLines(*w).last(), LangText(338));
            QVERIFY(child<QLabel>(*w, "lblSaveMsg")->isHidden());
        } else {
            QCOMPARE(fx->prompt.shown().size(), 1);
            QCOMPARE(fx->prompt.shown().first().text, LangText(warning));
            QCOMPARE(storedPrice, 1.0);
            QCOMPARE(storedInterval, 5);
            QCOMPARE(w->settingsStore().settings().SellPrice, qint64(10000));
            QVERIFY(!fx->logLines(*w).contains(LangText(338)));
            QVERIFY(!child<QLabel>(*w, "lblSaveMsg")->isHidden());
        }
    }

    void savedLanguageReachesTheCaptions()
    {
        auto w = fx->makeWindow();
        QVERIFY(fx->showAndStart(*w));
        QVERIFY(GuiFixture::discoveryOver(*w));
        QCOMPARE(child<QPushButton>(*w, "btnTabOverviews")->text(), LangTextIn(1, 446));
        child<QComboBox>(*w, "cmbLanguage")->setCurrentIndex(1);
        QTest::mouseClick(child<QPushButton>(*w, "btnSaveSettings"), Qt::LeftButton);
        QVERIFY(GuiFixture::settle(*w));
        QCOMPARE(CurrentLanguage, 2);
        QCOMPARE(child<QPushButton>(*w, "btnTabOverviews")->text(), LangTextIn(2, 446));
        QCOMPARE(child<QPushButton>(*w, "btnTabSetup")->text(), LangTextIn(2, 276));
        // menuExit reads text 453 with its accelerator (&X) appended.
        QCOMPARE(w->findChild<QAction *>(QStringLiteral("menuExit"))->text(), LangTextIn(2, 453) + QStringLiteral("(&X)"));
        // The list items stay as designed in every language.
        QCOMPARE(child<QComboBox>(*w, "cmbAutoScanInterval")->itemText(0), QStringLiteral("5mins(Default)"));
        // Save Settings also writes the new language into SYSTEMINFO.
        QCOMPARE(fx->value(QStringLiteral("SELECT ILANGUAGE FROM SYSTEMINFO")).toInt(), 2);
    }

    void aboutWindow()
    {
        QVERIFY(fx->exec(QStringLiteral("UPDATE SYSTEMINFO SET ILANGUAGE=2")));
        auto w = fx->makeWindow();
        QVERIFY(fx->showAndStart(*w));
        QString caption;
        bool okIsDefault = false;
        // The About box is modal, so trigger does not return until it closes. The zero timer fires
        // inside its event loop, reads the caption and the default button, then clicks OK to end
        // the loop.
        QTimer::singleShot(0, w.get(), [&] {
            QWidget *about = QApplication::activeModalWidget();
            if (!about)
                return;
            caption = about->windowTitle();
            auto *ok = about->findChild<QPushButton *>(QStringLiteral("btnAboutOK"));
            okIsDefault = ok && ok->isDefault();
            if (ok)
                ok->click();
        });
        w->findChild<QAction *>(QStringLiteral("menuAboutSystem"))->trigger();
        // In the language of the window.
        QCOMPARE(caption, LangTextIn(2, 615));
        // Text 615 in English reads About System; the caption checked above is its language-2
        // entry.
        QCOMPARE(LangTextIn(1, 615), QStringLiteral("About System"));
        QVERIFY(okIsDefault);
    }

    void frameDragMovesAndResizes()
    {
        auto w = fx->makeWindow();
        w->show();
        // Starting from 1000 x 700 leaves 40 x 100 pixels above the 960 x 600 minimum for the
        // corner drags.
        w->setGeometry(100, 80, 1000, 700);
        const QRect start = w->geometry();

        // The title picture moves the window by exactly the mouse's travel.
        auto *title = child<QWidget>(*w, "imgTopBack");
        const QPoint p0 = title->mapToGlobal(QPoint(200, 10));
        // dragWidget presses at p0, moves to p0 + (100, 50) and releases, and the window moves by
        // that same vector.
        dragWidget(title, p0, p0 + QPoint(100, 50));
        QCOMPARE(w->geometry(), start.translated(100, 50));

        // The bottom-right corner shrinks the window down to 960 x 600 and no further.
        const QRect moved = w->geometry();
        auto *corner = child<QWidget>(*w, "imgRightBottom");
        const QPoint c0 = corner->mapToGlobal(QPoint(5, 5));
        // Dragging the bottom-right corner by (-20, -30) gives 980 x 670 with the top-left fixed.
        // A drag of (-300, -300) would give 700 x 400, but the minimum holds the window at 960 x
        // 600.
        sendMouse(corner, QEvent::MouseButtonPress, c0);
        sendMouse(corner, QEvent::MouseMove, c0 - QPoint(20, 30));
        QCOMPARE(w->geometry(), QRect(moved.topLeft(), QSize(980, 670)));
        sendMouse(corner, QEvent::MouseMove, c0 - QPoint(300, 300));
        sendMouse(corner, QEvent::MouseButtonRelease, c0 - QPoint(300, 300));
        QCOMPARE(w->geometry(), QRect(moved.topLeft(), QSize(960, 600)));

        // The top-left corner stops at the minimum with the opposite corner in place.
        auto *topLeft = child<QWidget>(*w, "imgLeftTop");
        const QRect before = w->geometry();
        const QPoint t0 = topLeft->mapToGlobal(QPoint(2, 2));
        // From 960 x 600, a drag of (50, 50) would shrink the window below the minimum, so nothing
        // changes: neither the size nor the top-left moves.
        dragWidget(topLeft, t0, t0 + QPoint(50, 50));
        QCOMPARE(w->geometry(), before);

        // A decorative picture of a header strip moves the window; after the release a plain
        // move over it no longer does.
        auto *deco = child<QWidget>(*w, "imgHeaderDeco");
        const QRect beforeDeco = w->geometry();
        const QPoint d0 = deco->mapToGlobal(QPoint(3, 3));
        dragWidget(deco, d0, d0 + QPoint(-30, 20));
        QCOMPARE(w->geometry(), beforeDeco.translated(-30, 20));
        // A move with no button pressed after the release leaves the window where the drag put it.
        sendMouse(deco, QEvent::MouseMove, d0 + QPoint(40, 40));
        QCOMPARE(w->geometry(), beforeDeco.translated(-30, 20));
    }

    void titleImagesShowHoverPictures()
    {
        auto w = fx->makeWindow();
        w->show();
        // For each title picture, an enter event swaps in a hover picture and a leave event brings
        // back the same image.
        for (const char *name : {"imgMenu", "imgMin", "imgMax", "imgClose"}) {
            auto *image = child<QLabel>(*w, name);
            const QImage normal = image->pixmap().toImage();
            QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(image->mapToGlobal(QPoint(2, 2))));
            QApplication::sendEvent(image, &enter);
            QVERIFY2(image->pixmap().toImage() != normal, name);
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(image, &leave);
            QVERIFY2(image->pixmap().toImage() == normal, name);
        }
    }

    void maximiseThenRestore()
    {
        auto w = fx->makeWindow();
        w->show();
        w->setGeometry(60, 40, 1010, 640);
        const QRect normal = w->geometry();
        auto *maxImage = child<QLabel>(*w, "imgMax");
        const QImage maxSymbol = maxImage->pixmap().toImage();

        QTest::mouseClick(maxImage, Qt::LeftButton);
        QCOMPARE(w->IsMaximized, 1);
        const QRect area = w->screen()->availableGeometry();
        // Maximised, the window reaches 2 pixels past the available area on the left, 1 on top,
        // and 2 each on the right and bottom, never smaller than 960 x 600. For example, an
        // available area of (0, 0, 1280, 800) gives (-2, -1, 1284, 803).
        const QRect maxed(area.left() - 2, area.top() - 1, qMax(area.width() + 4, 960), qMax(area.height() + 3, 600));
        QCOMPARE(w->geometry(), maxed);
        QVERIFY(maxImage->pixmap().toImage() != maxSymbol);
        // Maximised, the bottom-right corner shows the arrow cursor; once restored, it shows the
        // diagonal resize cursor again.
        QCOMPARE(child<QWidget>(*w, "imgRightBottom")->cursor().shape(), Qt::ArrowCursor);

        // Maximised: the title area neither moves nor resizes the window.
        auto *title = child<QWidget>(*w, "imgTopBack");
        const QPoint p0 = title->mapToGlobal(QPoint(200, 10));
        dragWidget(title, p0, p0 + QPoint(100, 50));
        // A drag on the title leaves the maximised geometry unchanged.
        QCOMPARE(w->geometry(), maxed);

        // Double-clicking the title restores.
        sendMouse(title, QEvent::MouseButtonDblClick, p0);
        QCOMPARE(w->IsMaximized, 0);
        // Restoring returns exactly the geometry set before maximising, and the max picture
        // returns to its first image.
        QCOMPARE(w->geometry(), normal);
        QCOMPARE(maxImage->pixmap().toImage(), maxSymbol);
        QCOMPARE(child<QWidget>(*w, "imgRightBottom")->cursor().shape(), Qt::SizeFDiagCursor);
    }
};

// A 1280 x 800 screen, room for the designed minimum of 960 x 600 (on a smaller one the
// minimum follows the screen, see tst_screen_fit).
int main(int argc, char **argv)
{
    // The placement and maximise numbers in the cases depend on this 1280 x 800 screen.
    return RunOnScreen<TestMainWindow>(argc, argv, 1280, 800);
}

#include "tst_main_window.moc"
