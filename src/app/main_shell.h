#pragma once
// The main window's widget tree on top of the self-drawn frame: the four tabs with
// their buttons, header strips and pages, the tool buttons, the system menu, the
// status bar, the message log, the Setup page and the connecting overlay. It holds
// no subsystem logic; TfrmMain wires the store and the link to it.

#include "app/frame_window.h"
#include "common/seams.h"

#include <QColor>

class ConnectingOverlay;
class DataPage;
class MessageLog;
class OverviewsPage;
class QAction;
class QDateEdit;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class SetupPage;
class StationsPage;
class StatusShape;
class UserGuide;

class MainShell : public FrameWindow, public LogSink {
    Q_OBJECT
public:
    static constexpr int TabRowTop = 27;
    static constexpr int TabRowHeight = 38;
    static constexpr int StatusBarHeight = 25;
    static constexpr int OverviewsHeaderHeight = 28;
    static constexpr int PageHeaderHeight = 48;

    explicit MainShell(QWidget *parent = nullptr);
    ~MainShell() override;

    // 0 Overviews, 1 Stations, 2 Data, 3 Setup.
    int CurrentTab = 0;

    void AppendLog(bool ok, const QString &line) override;
    MessageLog *messageLog() const { return m_log; }

    // Shows or hides the connecting overlay; the rest of the window takes no input meanwhile.
    void ShowConnecting(bool show);
    // btnConnect's image (7 connected, 8 not) and hint, menuConnect/menuDisConnect.
    void setConnectedLook(bool connected);
    int connectImageIndex() const { return m_connectImage; }
    // The scan buttons and menu items.
    void setScanControls(bool startEnabled, bool stopEnabled);
    // Loads "process.gif" from folder when present.
    bool loadConnectingAnimation(const QString &folder);

    // One fixed language-dependent text of the window: the control (found by objectName
    // anywhere in the window), the language text, a suffix that is the same in every
    // language (a menu accelerator or ":"), and what is set. The page that builds the
    // control is noted for the tests.
    struct WindowText {
        enum class Sets { Text, ToolTip };
        enum class Page { Shell, Setup, Data, Stations, Overviews };
        const char *objectName;
        int text;
        const char *suffix;
        Sets sets;
        Page page;
        int textWhenConnected = 0;  // used instead of text while the link is up
    };
    static const QList<WindowText> &windowTexts();
    // The guide window once System Help has opened it, else null.
    UserGuide *userGuide() const { return m_guide; }
    // The Qt property a row writes ("text" or "toolTip").
    static const char *propertyOf(const WindowText &row);

    // Puts the current language on every control of windowTexts() that exists; the connect
    // button's hint follows the link state. A row whose control is missing is skipped.
    void applyLanguageTexts(bool connected);

    static QColor connectedColour() { return QColor(0, 213, 0); }
    static QColor disconnectedColour() { return QColor(255, 0, 0); }
    static QColor idleColour() { return QColor(216, 231, 248); }

public slots:
    void ShowTab(int index);
    void btnTabOverviewsClick() { ShowTab(0); }
    void btnTabStationsClick() { ShowTab(1); }
    void btnTabDataClick() { ShowTab(2); }
    void btnTabSetupClick() { ShowTab(3); }
    void menuOnTopClick();
    void menuAboutSystemClick();
    // The user guide in the current language: System Help button, menu item and F1.
    void menuSystemHelpClick();
    void menuExitClick();
    void chkShowCommunicationLogsClick();
    // The status tick: connection indicator, clock and the status message's age.
    void onStatusTick(bool connected, bool evenSecond, const QString &dateTimeText);

signals:
    void tabShown(int index);
    void showCommunicationLogsChanged(bool on);

protected:
    void layoutContents() override;
    void applyTabButtonLook();
    void layoutHeaderStrips();

    // Tabs.
    QPushButton *btnTabOverviews, *btnTabStations, *btnTabData, *btnTabSetup;
    QFrame *pnlTabHeader;
    QFrame *pnlOverTitleHeader, *pnlStationsHeader, *pnlDataHeader, *pnlSystemSetupHeader;
    QLabel *lblTabHeaderCaption, *lblTabHeaderCaption1, *lblTabHeaderCaption2, *lblTabHeaderCaption3;
    QLabel *lblOverProductName;
    QFrame *pnlWorkAreaBack;
    OverviewsPage *pnlTabOverviews;
    StationsPage *pnlTabStations;
    DataPage *pnlTabData;
    SetupPage *pnlTabSetup;
    QFrame *pnlSelectDate;
    QDateEdit *dtpChartDate;

    // Tool buttons.
    QToolButton *btnConnect, *btnStartScan, *btnStopScan, *btnSystemHelp, *btnExit;
    QPushButton *btnSaveSettings, *btnClearSystem, *btnClearLogs;

    // System menu.
    QAction *menuConnect, *menuDisConnect, *menuStartScan, *menuStopScan, *menuOnTop,
        *menuSystemHelp, *menuAboutSystem, *menuExit;

    // Status bar.
    QFrame *pnlStatusBar;
    StatusShape *ShpPortStatus;
    QLabel *lblConnectStatus;
    QLabel *lblHistoryStatus;
    QLabel *lblDateTime;

    ConnectingOverlay *pnlConnecting;
    MessageLog *m_log;

private:
    // The constructor's parts, in the order it runs them.
    void buildTabButtons();
    void buildToolButtons();
    void buildTabHeader();
    void buildPages();
    void buildStatusBar();
    void buildSystemMenu();
    void buildConnectingOverlay();
    void buildKeyboard();
    void fitPagesToWorkArea();

    QList<QFrame *> m_strips;
    QScrollArea *m_pageScrolls[4] = {};
    UserGuide *m_guide = nullptr;
    int m_workTop = 0;
    int m_connectImage = 8;
};
