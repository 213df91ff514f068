/*
 * Builds and runs the main window of a PV inverter monitor: a row of four tab buttons with tool
 * buttons beside it, a tab header holding one strip per tab, a work area whose four pages sit in
 * stacked scroll areas, a status bar, a system menu and a connecting overlay. The constructor
 * calls the build steps in a fixed order, because later steps reach into widgets made by earlier
 * ones. ShowTab keeps CurrentTab, the visible strip, the visible page and the tab button look in
 * step. layoutContents re-places everything on each resize. The remaining methods drive the
 * connect and scan controls, the status tick and the log.
 */
#include "app/main_shell.h"

#include "app/about_dialog.h"
#include "app/connecting_overlay.h"
#include "app/image_button.h"
#include "app/message_log.h"
#include "app/pictures.h"
#include "app/setup_page.h"
#include "app/status_shape.h"
#include "app/user_guide.h"
#include "app/ui_font.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "views/data_page.h"
#include "views/overviews_page.h"
#include "views/stations_page.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <iterator>

namespace {

// The %1 placeholder is filled by applyTabButtonLook with ActiveGradient or InactiveGradient, so
// hover, pressed and focus rules stay the same for every tab.
const QString TabStyle = QStringLiteral(
    "QPushButton{border:1px solid #A9B4C2; border-bottom:none; border-top-left-radius:5px;"
    " border-top-right-radius:5px; color:#0C2350; padding:0 8px; background:%1;}"
    "QPushButton:hover{background:qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #FFFFFF,"
    " stop:0.5 #EAF3FD, stop:0.501 #DCEBFA, stop:1 #C4DCF5);}"
    "QPushButton:pressed{background:qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #DCEBFA,"
    " stop:0.5 #C4DCF5, stop:0.501 #B3D1F1, stop:1 #9DC3EC);}"
    "QPushButton:focus{border:2px solid #2F6FC0; border-bottom:none;}");
const QString InactiveGradient = QStringLiteral(
    "qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #F9F9F9, stop:0.5 #E3E3E3, stop:0.501 #D5D5D5,"
    " stop:1 #A0A0A0)");
const QString ActiveGradient = QStringLiteral(
    "qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #FFFEFD, stop:0.5 #F9FCFD, stop:0.501 #F9FCFD,"
    " stop:1 #F3FAFE)");

// The style goes under an ID selector on the frame's own object name, so it styles only this frame
// and does not cascade to child widgets. An empty style leaves the frame's style sheet unset.
QFrame *panel(const QString &name, QWidget *parent, const QString &style = QString())
{
    auto *f = new QFrame(parent);
    f->setObjectName(name);
    if (!style.isEmpty())
        f->setStyleSheet(QStringLiteral("#%1{%2}").arg(name, style));
    return f;
}

// Every label made here gets its object name and a UiFont of the given pixel size, 12 and not bold
// by default.
QLabel *label(const QString &name, const QString &text, QWidget *parent, int px = 12, bool bold = false)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setFont(UiFont(px, bold));
    return l;
}

// Uses the 13-pixel bold label as the caption of a page's header strip.
QLabel *pageTitle(const QString &name, const QString &text, QWidget *parent)
{
    QLabel *l = label(name, text, parent, 13, true);
    l->setStyleSheet(QStringLiteral("color:#0C2350; padding:4px 2px;"));
    return l;
}

// The icon holds the pixmaps Pictures::tool returns for the true and false flags, as the Normal
// and Disabled modes. A disabled tool button therefore switches picture without further code. The
// 34-pixel button leaves room around the 28-pixel icon.
QToolButton *toolButton(const QString &name, Pictures::Tool tool, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    QIcon icon;
    icon.addPixmap(Pictures::tool(tool, 28, true), QIcon::Normal);
    icon.addPixmap(Pictures::tool(tool, 28, false), QIcon::Disabled);
    b->setIcon(icon);
    b->setIconSize(QSize(28, 28));
    b->resize(34, 34);
    return b;
}

}  // namespace

// The order matters. buildPages adds page tools to the strips that buildTabHeader creates.
// buildStatusBar uses the Setup page and btnClearLogs. buildKeyboard chains the buttons made in
// the first two steps. applyTabButtonLook needs the tab buttons to exist.
MainShell::MainShell(QWidget *parent) : FrameWindow(parent)
{
    buildTabButtons();
    buildToolButtons();
    buildTabHeader();
    buildPages();
    buildStatusBar();
    buildSystemMenu();
    buildConnectingOverlay();
    buildKeyboard();
    applyTabButtonLook();
    resize(MinWidth, MinHeight);
}

// The four tab buttons in the row under the title.
void MainShell::buildTabButtons()
{
    btnTabOverviews = new QPushButton(QStringLiteral("Overviews"), pnlFormBack);
    btnTabOverviews->setObjectName(QStringLiteral("btnTabOverviews"));
    btnTabStations = new QPushButton(QStringLiteral("Stations"), pnlFormBack);
    btnTabStations->setObjectName(QStringLiteral("btnTabStations"));
    btnTabData = new QPushButton(QStringLiteral("Data"), pnlFormBack);
    btnTabData->setObjectName(QStringLiteral("btnTabData"));
    btnTabSetup = new QPushButton(QStringLiteral("Setup"), pnlFormBack);
    btnTabSetup->setObjectName(QStringLiteral("btnTabSetup"));
    // All four tab buttons share the same font, focus policy and cursor; only their geometry and
    // gradient differ per tab.
    for (QPushButton *b : {btnTabOverviews, btnTabStations, btnTabData, btnTabSetup}) {
        b->setFont(UiFont(13, true));
        // Reached by Tab like any button; a click does not take the focus from the page.
        b->setFocusPolicy(Qt::TabFocus);
        b->setCursor(Qt::PointingHandCursor);
    }
    connect(btnTabOverviews, &QPushButton::clicked, this, &MainShell::btnTabOverviewsClick);
    connect(btnTabStations, &QPushButton::clicked, this, &MainShell::btnTabStationsClick);
    connect(btnTabData, &QPushButton::clicked, this, &MainShell::btnTabDataClick);
    connect(btnTabSetup, &QPushButton::clicked, this, &MainShell::btnTabSetupClick);
}

// Connect, Start and Stop scanning, System Help and Exit beside the tabs; F1 opens the guide.
void MainShell::buildToolButtons()
{
    btnConnect = toolButton(QStringLiteral("btnConnect"), Pictures::Tool::Disconnected, pnlFormBack);
    btnStartScan = toolButton(QStringLiteral("btnStartScan"), Pictures::Tool::StartScan, pnlFormBack);
    btnStopScan = toolButton(QStringLiteral("btnStopScan"), Pictures::Tool::StopScan, pnlFormBack);
    btnSystemHelp = toolButton(QStringLiteral("btnSystemHelp"), Pictures::Tool::Help, pnlFormBack);
    btnExit = toolButton(QStringLiteral("btnExit"), Pictures::Tool::Exit, pnlFormBack);
    btnConnect->setToolTip(QStringLiteral("DudoVur Connect"));
    btnStartScan->setToolTip(QStringLiteral("Start Scanning PV Inverters"));
    btnStopScan->setToolTip(QStringLiteral("Stop Scanning PV Inverters"));
    btnSystemHelp->setToolTip(QStringLiteral("System Help..."));
    btnExit->setToolTip(QStringLiteral("Exit System"));
    // btnSysAbout and imgMenu are not created here, so they already exist when this runs.
    btnSysAbout->setToolTip(QStringLiteral("About System..."));
    imgMenu->setToolTip(QStringLiteral("System Menu"));
    // Both scan buttons start disabled, and only setScanControls turns them on.
    btnStartScan->setEnabled(false);
    btnStopScan->setEnabled(false);
    connect(btnExit, &QToolButton::clicked, this, &MainShell::menuExitClick);
    connect(btnSystemHelp, &QToolButton::clicked, this, &MainShell::menuSystemHelpClick);
    // QKeySequence::HelpContents maps to the platform's help key, which is F1 on most systems.
    auto *help = new QShortcut(QKeySequence::HelpContents, this);
    help->setObjectName(QStringLiteral("keyHelp"));
    connect(help, &QShortcut::activated, this, &MainShell::menuSystemHelpClick);
}

// The tab header with its four strips; the Setup strip carries the Setup tools.
void MainShell::buildTabHeader()
{
    pnlTabHeader = panel(QStringLiteral("pnlTabHeader"), pnlFormBack,
                         QStringLiteral("background:#F3FAFE; border-top:1px solid #A9B4C2;"
                                        " border-bottom:1px solid #C9D3E0;"));
    // With WA_NoMousePropagation, mouse events that reach the header are not passed up to
    // pnlFormBack.
    pnlTabHeader->setAttribute(Qt::WA_NoMousePropagation);
    pnlTabHeader->setGeometry(0, TabRowTop + TabRowHeight, 960, OverviewsHeaderHeight);

    // The first decoration is named without a number and the others get their strip index, e.g.
    // imgHeaderDeco, imgHeaderDeco1, imgHeaderDeco2, imgHeaderDeco3. Strips are appended to
    // m_strips in index order, which layoutHeaderStrips relies on.
    auto makeStrip = [this](const QString &name, int index) {
        QFrame *s = panel(name, pnlTabHeader, QStringLiteral("background:transparent;"));
        auto *row = new QHBoxLayout(s);
        row->setContentsMargins(8, 0, 8, 0);
        row->setSpacing(8);
        auto *deco = new QLabel(s);
        deco->setObjectName(index == 0 ? QStringLiteral("imgHeaderDeco")
                                       : QStringLiteral("imgHeaderDeco%1").arg(index));
        deco->setPixmap(Pictures::tool(Pictures::Tool::Decoration, 22));
        addDragSurface(deco, 1);
        row->addWidget(deco);
        m_strips.append(s);
        return s;
    };
    pnlOverTitleHeader = makeStrip(QStringLiteral("pnlOverTitleHeader"), 0);
    lblOverProductName = label(QStringLiteral("lblOverProductName"), QStringLiteral("PVMON"), pnlOverTitleHeader, 13, true);
    lblOverProductName->setStyleSheet(QStringLiteral("color:#0C2350;"));
    lblTabHeaderCaption = label(QStringLiteral("lblTabHeaderCaption"), QStringLiteral("Overviews"), pnlOverTitleHeader, 13);
    lblTabHeaderCaption->setStyleSheet(QStringLiteral("color:#3A4A60;"));
    pnlOverTitleHeader->layout()->addWidget(lblOverProductName);
    pnlOverTitleHeader->layout()->addWidget(lblTabHeaderCaption);
    // The cast holds because makeStrip always gives a strip a QHBoxLayout. The stretch pushes
    // everything added later to the right edge.
    static_cast<QHBoxLayout *>(pnlOverTitleHeader->layout())->addStretch(1);

    pnlStationsHeader = makeStrip(QStringLiteral("pnlStationsHeader"), 1);
    lblTabHeaderCaption1 = pageTitle(QStringLiteral("lblTabHeaderCaption1"), QStringLiteral("PV Stations Setup"), pnlStationsHeader);
    pnlStationsHeader->layout()->addWidget(lblTabHeaderCaption1);
    static_cast<QHBoxLayout *>(pnlStationsHeader->layout())->addStretch(1);

    pnlDataHeader = makeStrip(QStringLiteral("pnlDataHeader"), 2);
    lblTabHeaderCaption2 = pageTitle(QStringLiteral("lblTabHeaderCaption2"), QStringLiteral("Historical Data"), pnlDataHeader);
    pnlDataHeader->layout()->addWidget(lblTabHeaderCaption2);
    static_cast<QHBoxLayout *>(pnlDataHeader->layout())->addStretch(1);

    pnlSystemSetupHeader = makeStrip(QStringLiteral("pnlSystemSetupHeader"), 3);
    lblTabHeaderCaption3 = pageTitle(QStringLiteral("lblTabHeaderCaption3"), QStringLiteral("System Setup / Logs"), pnlSystemSetupHeader);
    auto *setupRow = static_cast<QHBoxLayout *>(pnlSystemSetupHeader->layout());
    setupRow->addWidget(lblTabHeaderCaption3);
    setupRow->addStretch(1);
    btnSaveSettings = new QPushButton(QStringLiteral("Save Settings"), pnlSystemSetupHeader);
    btnSaveSettings->setObjectName(QStringLiteral("btnSaveSettings"));
    btnClearSystem = new QPushButton(QStringLiteral("Clear System"), pnlSystemSetupHeader);
    btnClearSystem->setObjectName(QStringLiteral("btnClearSystem"));
    btnClearLogs = new QPushButton(QStringLiteral("Clear Logs"), pnlSystemSetupHeader);
    btnClearLogs->setObjectName(QStringLiteral("btnClearLogs"));
    for (QPushButton *b : {btnSaveSettings, btnClearSystem, btnClearLogs}) {
        b->setMinimumHeight(30);
        b->setMinimumWidth(110);
        setupRow->addWidget(b);
    }
    // Only the Overviews strip starts visible, matching the Overviews page that buildPages shows
    // first.
    for (QFrame *s : std::as_const(m_strips))
        s->hide();
    pnlOverTitleHeader->show();
    addResizeHandle(pnlTabHeader, QStringLiteral("imgLeft1"), 6);
    addResizeHandle(pnlTabHeader, QStringLiteral("imgRight1"), 8);
}

// The work area and its four pages; the Stations and Data tools go into their strips.
void MainShell::buildPages()
{
    pnlWorkAreaBack = panel(QStringLiteral("pnlWorkAreaBack"), pnlFormBack, QStringLiteral("background:#E9EEF4;"));
    pnlWorkAreaBack->setAttribute(Qt::WA_NoMousePropagation);
    // The top of the work area starts just below the Overviews header. From here on, ShowTab moves
    // the top and layoutContents only follows the other sides.
    pnlWorkAreaBack->setGeometry(4, TabRowTop + TabRowHeight + OverviewsHeaderHeight, 950, 400);
    // All four scroll areas go into the same grid cell (0, 0), so they overlap, and the visible
    // one is chosen only by show and hide.
    auto *pages = new QGridLayout(pnlWorkAreaBack);
    pages->setContentsMargins(0, 0, 0, 0);

    pnlTabOverviews = new OverviewsPage;
    pnlTabStations = new StationsPage;
    // The page's area and inverter tools sit at the right of the Stations header strip.
    pnlStationsHeader->layout()->addWidget(pnlTabStations->headerTools());
    pnlTabStations->headerTools()->show();
    pnlTabData = new DataPage;
    // Unlike the Stations tools, the Data tools are not shown here.
    pnlDataHeader->layout()->addWidget(pnlTabData->headerTools());
    pnlTabSetup = new SetupPage;
    // Each page in a scroll area of its own: on a screen smaller than the designed minimum
    // (150 % on a laptop) the page scrolls instead of being cut.
    const char *scrollNames[] = {"scrTabOverviews", "scrTabStations", "scrTabData", "scrTabSetup"};
    QWidget *pageList[] = {pnlTabOverviews, pnlTabStations, pnlTabData, pnlTabSetup};
    for (int i = 0; i < 4; ++i) {
        auto *scroll = new QScrollArea(pnlWorkAreaBack);
        scroll->setObjectName(QString::fromLatin1(scrollNames[i]));
        scroll->setFrameShape(QFrame::NoFrame);
        // A resizable widget follows the viewport size, so the minimum size set by
        // fitPagesToWorkArea is what makes the bars appear.
        scroll->setWidgetResizable(true);
        // With NoFocus, Tab moves into the page's own controls and skips the scroll area frame.
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->viewport()->setAutoFillBackground(false);
        // The transparent rule, scoped to this scroll area's name, lets the work area colour show
        // through without restyling the page inside.
        scroll->setStyleSheet(QStringLiteral("QScrollArea#%1{background:transparent;}").arg(QLatin1String(scrollNames[i])));
        // QScrollArea::setWidget reparents the page, so the page is owned by its scroll area even
        // though it was created without a parent.
        scroll->setWidget(pageList[i]);
        pages->addWidget(scroll, 0, 0);
        m_pageScrolls[i] = scroll;
        pageList[i]->hide();
        scroll->hide();
    }
    pnlTabOverviews->show();
    m_pageScrolls[0]->show();

    // The date-selection panel of the day chart floats over the chart on the Overviews page.
    pnlSelectDate = pnlTabOverviews->pnlSelectDate;
    dtpChartDate = pnlTabOverviews->dtpChartDate;
}

// The status bar: connection light and text, the log's last line, the history note and the clock.
void MainShell::buildStatusBar()
{
    pnlStatusBar = panel(QStringLiteral("pnlStatusBar"), pnlFormBack,
                         QStringLiteral("background:#DCE4EE; border-top:1px solid #B8C3D1;"));
    pnlStatusBar->setAttribute(Qt::WA_NoMousePropagation);
    auto *bar = new QHBoxLayout(pnlStatusBar);
    bar->setContentsMargins(12, 0, 12, 0);
    bar->setSpacing(6);
    ShpPortStatus = new StatusShape(pnlStatusBar);
    ShpPortStatus->setObjectName(QStringLiteral("ShpPortStatus"));
    ShpPortStatus->setFixedSize(14, 14);
    bar->addWidget(ShpPortStatus);
    lblConnectStatus = label(QStringLiteral("lblConnectStatus"), QStringLiteral("DudoVur Not Connected"), pnlStatusBar);
    lblConnectStatus->setMinimumWidth(170);
    bar->addWidget(lblConnectStatus);

    // The log needs its two homes: MemoLog on the Setup page, lblOptMsg in the status bar.
    m_log = new MessageLog(pnlTabSetup->pnlLogs, pnlStatusBar, this);
    pnlTabSetup->pnlLogs->layout()->addWidget(m_log->memo());
    // Stretch 1 lets the last log line take all the width the fixed-size items leave.
    bar->addWidget(m_log->optMsg(), 1);
    // Stands while the detail history cannot be written (the log line of a pass ages out).
    lblHistoryStatus = label(QStringLiteral("lblHistoryStatus"), QString(), pnlStatusBar, 12, true);
    lblHistoryStatus->setStyleSheet(QStringLiteral("color:#FF0000;"));
    // The history note starts hidden and takes no room until something shows it.
    lblHistoryStatus->hide();
    bar->addWidget(lblHistoryStatus);
    lblDateTime = label(QStringLiteral("lblDateTime"), QString(), pnlStatusBar);
    lblDateTime->setMinimumWidth(140);
    lblDateTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bar->addWidget(lblDateTime);
    addResizeHandle(pnlStatusBar, QStringLiteral("imgLeft2"), 6);
    addResizeHandle(pnlStatusBar, QStringLiteral("imgRight2"), 8);
    addResizeHandle(pnlStatusBar, QStringLiteral("imgLeftBottom1"), 3);
    addResizeHandle(pnlStatusBar, QStringLiteral("imgRightBottom1"), 5);
    addResizeHandle(pnlStatusBar, QStringLiteral("imgBottom1"), 9);
    // This connection needs btnClearLogs, which buildTabHeader creates earlier.
    connect(btnClearLogs, &QPushButton::clicked, m_log, &MessageLog::clear);
    connect(pnlTabSetup->chkShowCommunicationLogs, &QCheckBox::toggled, this,
            &MainShell::chkShowCommunicationLogsClick);
}

// The system menu under imgMenu.
void MainShell::buildSystemMenu()
{
    // Each action is appended to popMenuSystem in call order, so the calls below also set the menu
    // order.
    auto addItem = [this](const char *name, const QString &caption) {
        QAction *a = popMenuSystem->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    menuConnect = addItem("menuConnect", QStringLiteral("DudoVur Connect(&C)"));
    menuDisConnect = addItem("menuDisConnect", QStringLiteral("DudoVur Disconnect(&D)"));
    popMenuSystem->addSeparator();
    menuStartScan = addItem("menuStartScan", QStringLiteral("Start Scanning PV Inverters(&S)"));
    menuStopScan = addItem("menuStopScan", QStringLiteral("Stop Scanning PV Inverters(&T)"));
    popMenuSystem->addSeparator();
    menuOnTop = addItem("menuOnTop", QStringLiteral("Allways on Top(&P)"));
    menuOnTop->setCheckable(true);
    menuSystemHelp = addItem("menuSystemHelp", QStringLiteral("System Help...(&H)"));
    menuAboutSystem = addItem("menuAboutSystem", QStringLiteral("About System...(&A)"));
    popMenuSystem->addSeparator();
    menuExit = addItem("menuExit", QStringLiteral("Exit System(&X)"));
    // Disconnect and the scan items start disabled. setConnectedLook and setScanControls later
    // enable them together with the matching buttons.
    menuDisConnect->setEnabled(false);
    menuStartScan->setEnabled(false);
    menuStopScan->setEnabled(false);
    connect(menuOnTop, &QAction::triggered, this, &MainShell::menuOnTopClick);
    connect(menuAboutSystem, &QAction::triggered, this, &MainShell::menuAboutSystemClick);
    connect(menuSystemHelp, &QAction::triggered, this, &MainShell::menuSystemHelpClick);
    connect(menuExit, &QAction::triggered, this, &MainShell::menuExitClick);
    // The frame's own About request opens the same dialog as the menu item.
    connect(this, &FrameWindow::aboutRequested, this, &MainShell::menuAboutSystemClick);
}

// The tabs from the keyboard: Ctrl+Tab / Ctrl+Shift+Tab and Ctrl+PgDn / Ctrl+PgUp step through
// them (round), Alt+1..4 pick one. Tab reaches the tab row before the tool buttons and the page.
void MainShell::buildKeyboard()
{
    // WindowShortcut makes the keys work anywhere in this window, whichever child has focus.
    auto shortcut = [this](const QKeySequence &keys, const QString &name, auto slot) {
        auto *s = new QShortcut(keys, this);
        s->setObjectName(name);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, slot);
    };
    const auto next = [this] { ShowTab((CurrentTab + 1) % 4); };
    // Adding 3 and taking the remainder steps back without going negative. For example, from
    // CurrentTab 0 it gives (0 + 3) % 4 = 3, the Setup tab, and next from 3 gives (3 + 1) % 4 = 0.
    const auto previous = [this] { ShowTab((CurrentTab + 3) % 4); };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), QStringLiteral("keyNextTab"), next);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), QStringLiteral("keyNextTab2"), next);
    // Ctrl+Shift+Tab arrives as Backtab, and it is registered both with and without Shift so that
    // either way the key is reported, it still matches.
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QStringLiteral("keyPreviousTab"), previous);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Backtab), QStringLiteral("keyPreviousTab3"), previous);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), QStringLiteral("keyPreviousTab2"), previous);
    const Qt::Key digits[] = {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4};
    for (int i = 0; i < 4; ++i)
        shortcut(QKeySequence(Qt::ALT | digits[i]), QStringLiteral("keyTab%1").arg(i + 1), [this, i] { ShowTab(i); });

    // Tab order: the tab row, the tool buttons, then whatever the visible strip and page hold.
    QWidget *row[] = {btnTabOverviews, btnTabStations, btnTabData, btnTabSetup,
                      btnConnect, btnStartScan, btnStopScan, btnSystemHelp, btnExit};
    // The condition i + 1 < size chains each widget to the next. The nine widgets give eight
    // setTabOrder calls.
    for (std::size_t i = 0; i + 1 < std::size(row); ++i)
        setTabOrder(row[i], row[i + 1]);
}

// The connecting overlay covers everything but the status bar.
void MainShell::buildConnectingOverlay()
{
    pnlConnecting = new ConnectingOverlay(this);
    pnlConnecting->hide();
    // The overlay is created hidden and is shown only through ShowConnecting.
    addDragSurface(pnlConnecting, 1);
}

// All widgets here have a Qt parent, so the default destructor leaves their deletion to the parent
// chain.
MainShell::~MainShell() = default;

void MainShell::AppendLog(bool ok, const QString &line)
{
    // Forwards to the MessageLog, which fills both the Setup page memo and the status bar line.
    m_log->AppendLog(ok, line);
}

void MainShell::layoutContents()
{
    FrameWindow::layoutContents();
    const int w = pnlFormBack->width(), h = pnlFormBack->height();
    // Calling this again on each layout pass puts the tab buttons back at their rectangles after
    // the frame has laid itself out.
    applyTabButtonLook();
    // The tools start 16 pixels past the fourth tab slot: 40 + 4 × 112 + 16 = 504. With a 36-pixel
    // step they land at 504, 540, 576, 612 and 648.
    int x = 40 + 4 * 112 + 16;
    for (QToolButton *b : {btnConnect, btnStartScan, btnStopScan, btnSystemHelp, btnExit}) {
        b->move(x, TabRowTop + 2);
        x += 36;
    }
    // Only the header's width follows the window. Its height stays as ShowTab last set it.
    pnlTabHeader->setGeometry(0, TabRowTop + TabRowHeight, w, pnlTabHeader->height());
    const int statusTop = h - StatusBarHeight;
    pnlStatusBar->setGeometry(0, statusTop, w, StatusBarHeight);
    // The work area keeps its top (ShowTab moves it) and follows the other three sides.
    const int top = pnlWorkAreaBack->y();
    // The work area ends 4 pixels above the status bar. For example, with top 100 and statusTop
    // 500 it is 396 pixels high, and it keeps a 4-pixel margin left and right.
    pnlWorkAreaBack->setGeometry(4, top, w - 8, statusTop - 4 - top);
    layoutHeaderStrips();
    // This runs after the work area is sized, because the page minimum size is computed from
    // pnlWorkAreaBack->size().
    fitPagesToWorkArea();

    const int sw = pnlStatusBar->width(), sh = pnlStatusBar->height();
    // Only direct child labels are searched, and a missing name is skipped. raise keeps the handle
    // above the bar's laid-out widgets.
    auto place = [](QWidget *parent, const char *name, QRect r) {
        if (auto *c = parent->findChild<QLabel *>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly)) {
            c->setGeometry(r);
            c->raise();
        }
    };
    place(pnlStatusBar, "imgLeft2", QRect(0, 0, 5, sh - 10));
    place(pnlStatusBar, "imgRight2", QRect(sw - 5, 0, 5, sh - 10));
    place(pnlStatusBar, "imgLeftBottom1", QRect(0, sh - 10, 10, 10));
    place(pnlStatusBar, "imgRightBottom1", QRect(sw - 10, sh - 10, 10, 10));
    // The corner pieces are 10 × 10, the side pieces stop 10 pixels short of the bottom, and the
    // bottom edge leaves 10 pixels free at each end for the corners.
    place(pnlStatusBar, "imgBottom1", QRect(10, sh - 3, sw - 20, 3));

    // The overlay sits at top 1 and is 26 pixels shorter than the window.
    pnlConnecting->setGeometry(1, 1, width() - 2, height() - 26);
}

void MainShell::fitPagesToWorkArea()
{
    // At or above the designed minimum a page fills the work area; below it, it keeps the size
    // it has there, and its scroll area scrolls.
    const QSize missing(qMax(0, MinWidth - width()), qMax(0, MinHeight - height()));
    // Adding the shortfall gives each page the size the work area would have at the designed
    // minimum. Otherwise a minimum of (0, 0) lets the page shrink with the viewport.
    const QSize page = missing.isNull() ? QSize(0, 0) : pnlWorkAreaBack->size() + missing;
    const Qt::ScrollBarPolicy bars = missing.isNull() ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    for (QScrollArea *scroll : m_pageScrolls) {
        // Slots that are not yet filled or have no page are skipped, so this can run before
        // buildPages has completed.
        if (!scroll || !scroll->widget())
            continue;
        // The minimum size is set only when it changes, which avoids a relayout of the page on
        // every resize.
        if (scroll->widget()->minimumSize() != page)
            scroll->widget()->setMinimumSize(page);
        scroll->setHorizontalScrollBarPolicy(bars);
        scroll->setVerticalScrollBarPolicy(bars);
    }
}

void MainShell::layoutHeaderStrips()
{
    const int hw = pnlTabHeader->width(), hh = pnlTabHeader->height();
    // Strips are at most 1180 pixels wide and centred, with at least 6 pixels free on each side. A
    // 960-wide header gives width 948 at x 6; a 1400-wide header gives width 1180 at x 110.
    const int sw = qMin(hw - 12, 1180);
    for (QFrame *s : std::as_const(m_strips))
        s->setGeometry((hw - sw) / 2, 0, sw, hh);
    for (const char *name : {"imgLeft1", "imgRight1"}) {
        if (auto *c = pnlTabHeader->findChild<QLabel *>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly)) {
            // The fourth character is 'L' in imgLeft1 and 'R' in imgRight1, which picks the left
            // edge (x 0) or the right edge (x hw − 5).
            c->setGeometry(name[3] == 'L' ? 0 : hw - 5, 0, 5, hh);
            c->raise();
        }
    }
}

void MainShell::applyTabButtonLook()
{
    const QPushButton *buttons[] = {btnTabOverviews, btnTabStations, btnTabData, btnTabSetup};
    for (int i = 0; i < 4; ++i) {
        auto *b = const_cast<QPushButton *>(buttons[i]);
        const bool active = i == CurrentTab;
        // Every tab sits in a 112-pixel slot starting at x 40, so tab 2 is at x 264. The active
        // tab starts 5 pixels higher and is 6 pixels taller than the inactive ones.
        const QRect r = active ? QRect(40 + i * 112, TabRowTop + 3, 110, 35)
                               : QRect(40 + i * 112, TabRowTop + 8, 110, 29);
        // Geometry and style sheet are changed only when they differ, because setting a style
        // sheet re-polishes the button even when the text is the same.
        if (b->geometry() != r)
            b->setGeometry(r);
        const QString style = TabStyle.arg(active ? ActiveGradient : InactiveGradient);
        if (b->styleSheet() != style)
            b->setStyleSheet(style);
    }
}

void MainShell::ShowTab(int index)
{
    // These two steps run before the early return, so a click on the tab already shown still
    // closes the floating date panel.
    pnlSelectDate->hide();
    pnlWorkAreaBack->raise();
    if (index == CurrentTab || index < 0 || index > 3)
        return;
    QFrame *strips[] = {pnlOverTitleHeader, pnlStationsHeader, pnlDataHeader, pnlSystemSetupHeader};
    QWidget *pages[] = {pnlTabOverviews, pnlTabStations, pnlTabData, pnlTabSetup};
    const QRect work = pnlWorkAreaBack->geometry();
    if (index == 0) {
        for (int i = 1; i < 4; ++i)
            strips[i]->hide();
        pnlOverTitleHeader->show();
        // The pending events from showing the strip are handled before the header is resized.
        QCoreApplication::processEvents();
        pnlTabHeader->resize(pnlTabHeader->width(), OverviewsHeaderHeight);
        // The work area top moves up 20 pixels when entering Overviews and down 20 when leaving
        // it, with the height changed to match. Moves between the three other tabs leave the work
        // area where it is.
        pnlWorkAreaBack->setGeometry(work.x(), work.y() - 20, work.width(), work.height() + 20);
    } else {
        if (CurrentTab == 0) {
            pnlTabHeader->resize(pnlTabHeader->width(), PageHeaderHeight);
            pnlWorkAreaBack->setGeometry(work.x(), work.y() + 20, work.width(), work.height() - 20);
        }
        for (int i = 0; i < 4; ++i)
            if (i != index)
                strips[i]->hide();
        strips[index]->show();
    }
    layoutHeaderStrips();
    for (int i = 0; i < 4; ++i) {
        pages[i]->setVisible(i == index);
        m_pageScrolls[i]->setVisible(i == index);
    }
    // CurrentTab must be updated before applyTabButtonLook, which reads it to choose the active
    // button. tabShown is emitted only after the strip, page and look agree with the new index.
    CurrentTab = index;
    fitPagesToWorkArea();
    applyTabButtonLook();
    emit tabShown(index);
}

void MainShell::menuOnTopClick()
{
    // The new state is the reverse of the current window flag, so each click toggles it.
    const bool onTop = !(windowFlags() & Qt::WindowStaysOnTopHint);
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    // Changing window flags hides a visible Qt window, so it is shown again. A window that was
    // hidden stays hidden.
    if (wasVisible)
        show();
    // The check mark is set from the computed state, not toggled on its own, so it cannot drift
    // from the window flag.
    menuOnTop->setChecked(onTop);
}

void MainShell::menuAboutSystemClick()
{
    // The dialog lives on the stack, and exec blocks until it is closed.
    TfrmAbout about(this);
    about.exec();
}

void MainShell::menuSystemHelpClick()
{
    // One guide window, kept while the program runs, so a second F1 finds the place read last.
    if (!m_guide)
        m_guide = new UserGuide(this);
    // The language is applied on every opening, so a language change made since the guide was
    // created shows the next time it opens.
    m_guide->applyLanguage();
    // The guide is centred on the main window only when it is hidden. A guide that is already open
    // keeps its place and is just brought to the front.
    if (!m_guide->isVisible()) {
        const QRect r = m_guide->frameGeometry();
        m_guide->move(geometry().center() - QPoint(r.width() / 2, r.height() / 2));
    }
    m_guide->show();
    m_guide->raise();
    m_guide->activateWindow();
}

void MainShell::menuExitClick()
{
    // Goes through close, so the window's normal close handling runs exactly as with the title
    // bar.
    close();
}

void MainShell::chkShowCommunicationLogsClick()
{
    // The flag is read from the checkbox rather than from the toggled argument, so the log and the
    // box always agree.
    m_log->ShowCommunicationLogs = pnlTabSetup->chkShowCommunicationLogs->isChecked();
    emit showCommunicationLogsChanged(m_log->ShowCommunicationLogs);
}

bool MainShell::loadConnectingAnimation(const QString &folder)
{
    // The animation file is always process.gif in the given folder. The return value is whatever
    // loadAnimation reports.
    return pnlConnecting->loadAnimation(QDir(folder).filePath(QStringLiteral("process.gif")));
}

void MainShell::ShowConnecting(bool show)
{
    if (show) {
        // Raising first puts the overlay above the pages, which may have been raised since.
        pnlConnecting->raise();
        pnlConnecting->startAnimation();
    } else {
        pnlConnecting->stopAnimation();
    }
    pnlConnecting->setVisible(show);
    // pnlFormBack is disabled while the overlay is up, so its controls take no input. Hiding the
    // overlay enables them again.
    pnlFormBack->setEnabled(!show);
}

void MainShell::setConnectedLook(bool connected)
{
    m_connectImage = connected ? 7 : 8;
    QIcon icon;
    const auto tool = connected ? Pictures::Tool::Connected : Pictures::Tool::Disconnected;
    icon.addPixmap(Pictures::tool(tool, 28, true), QIcon::Normal);
    icon.addPixmap(Pictures::tool(tool, 28, false), QIcon::Disabled);
    btnConnect->setIcon(icon);
    // The tooltip names what a click would do next: Disconnect while connected and Connect
    // otherwise. The accessible name copies it.
    btnConnect->setToolTip(LangText(connected ? Txt::Disconnect : Txt::Connect));
    btnConnect->setAccessibleName(btnConnect->toolTip());
    // Exactly one of the two menu items is enabled at a time.
    menuConnect->setEnabled(!connected);
    menuDisConnect->setEnabled(connected);
}

void MainShell::setScanControls(bool startEnabled, bool stopEnabled)
{
    // Each button and its menu item are set together, so the toolbar and the menu never disagree.
    btnStartScan->setEnabled(startEnabled);
    menuStartScan->setEnabled(startEnabled);
    btnStopScan->setEnabled(stopEnabled);
    menuStopScan->setEnabled(stopEnabled);
}

void MainShell::onStatusTick(bool connected, bool evenSecond, const QString &dateTimeText)
{
    lblConnectStatus->setText(LangText(connected ? Txt::DudoVurConnected : Txt::DudoVurNotConnected));
    // The light alternates between the state colour on even seconds and the idle colour on odd
    // ones, so it blinks in the connected or disconnected colour.
    if (evenSecond)
        ShpPortStatus->setBrushColour(connected ? connectedColour() : disconnectedColour());
    else
        ShpPortStatus->setBrushColour(idleColour());
    lblDateTime->setText(dateTimeText);
    // The log is aged by one step on each tick, the same rate as the clock text.
    m_log->ageStep();
}
