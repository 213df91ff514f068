#pragma once
// The Overviews tab: the strip of nine round cards, the three dial gauges with their unit
// labels and captions, and the day power curve with its date menu and date panel. It reads
// the registry, the history totals and the selling price; it writes nothing back.

#include "store/latest_request.h"
#include "views/dashboard.h"

#include <QDate>
#include <QVector>
#include <QWidget>

#include <optional>

class CardIcon;
class Clock;
class DayPowerChart;
class DialGauge;
class StoreThread;
class LinkEvents;
class LogSink;
class QAction;
class QDateEdit;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
struct StationModel;
struct SystemSettings;

class OverviewsPage : public QWidget {
    Q_OBJECT
public:
    explicit OverviewsPage(QWidget *parent = nullptr);
    ~OverviewsPage() override;

    // What the page reads. Any pointer may stay null: its figures then count as 0.
    struct Sources {
        const StationModel *model = nullptr;
        StoreThread *store = nullptr;              // the history's sums and the day curve
        const SystemSettings *settings = nullptr;  // SellPrice, ScanInterval
        QString currencySymbol;                    // taken before the number formats were fixed
        const Clock *clock = nullptr;              // today; the system clock when null
        LogSink *log = nullptr;                    // a day curve that cannot be read
    };
    void setSources(const Sources &sources);

    // The dashboard's sums of the history (kWh, not rounded) for one day.
    struct Totals {
        bool valid = false;
        QDate day;
        double today = 0;
        double lifetime = 0;
    };
    // The sums the store holds after a committed pass: the cards use them without a read.
    void setKnownTotals(const QDate &day, double todayKwh, double lifetimeKwh);
    // The sums for today, when known.
    std::optional<Totals> knownTotals() const;
    // Dashboard after readings, status refreshes and midnight; the curve after each recorded
    // pass while it shows today, and today's curve after midnight.
    void followLink(LinkEvents *events);

    QDate ChartDate;
    QDate today() const;

    // Card strip (pnlTabOverviewsResize); all divisions of whole numbers truncate.
    struct CardStripLayout {
        double k = 1;
        int stripHeight = 110;
        int card = 90;                 // width and height; the corner radius is card / 2
        int cardTop = 10;
        int iconTop = 3;
        int titleTop = 42, titleHeight = 16, titleWidth = 90, titlePoints = 8;
        int valueTop = 53, valueHeight = 19, valueWidth = 90, valuePoints = 9;
        QVector<int> lefts;            // nine cards
    };
    static CardStripLayout CardStrip(int windowWidth, int windowHeight, int stripWidth);
    // Gauge panel height for a tab height: 240/600 of it, at least 240, and 100 pixels left
    // below it for the power chart.
    static int GaugePanelHeight(int tabHeight, int gaugeTop);

    // Gauge panel (pnlGaugeResize) for a panel W x H and a caption h high.
    struct GaugeLayout {
        int panelHeight = 240;
        int side = 0;
        int textSize = 15, textRadius = 70, needleLength = 65;
        int top = 0, captionTop = 0;
        int lefts[3] = {0, 0, 0};
    };
    static GaugeLayout Gauges(int width, int height, int captionHeight);

    // Controls, named as the window's design names them.
    QFrame *pnlOverHeader;
    QFrame *pnlOverHeaderCards[9];
    CardIcon *cardIcons[9];  // pnlOverHeader1Image ..
    QLabel *cardTitles[9];   // pnlOverHeader1Title ..
    QLabel *cardValues[9];   // lblSellDay, lblSellAll, ..
    QFrame *pnlGauge;
    DialGauge *gauges[3];    // MainCurrentPower, MainTodayKWH, MainTotalKWH
    QLabel *gaugeUnits[3];   // lblMainCurrentPowerUnit, ..
    QLabel *gaugeCaptions[3];  // lblTotalPower, lblTotalKWHDay2, lblTotalKWH2
    QFrame *pnlPowerChartBack;
    QLabel *lblPowerChartHead;
    DayPowerChart *PowerChart;
    QMenu *DayChartPopupMenu;
    QAction *N5, *N6, *N7, *N8;
    QFrame *pnlSelectDate;
    QLabel *Label14;
    QDateEdit *dtpChartDate;
    QPushButton *btnGetDayChart;
    QPushButton *Button3;
    // The Alarms card at the right of the power curve's head: open plant-health alarms.
    QFrame *pnlAlarmCard;
    QLabel *lblAlarmCardTitle;
    QLabel *lblOpenAlarms;

public slots:
    // The number of open alarms on the Alarms card (the warning colour when not 0); a negative
    // number: plant health is off.
    void setOpenAlarms(int count);
    // Recomputes every card and gauge. False when the history's sums are not known (yet): they
    // are read on the store thread and the figures follow when they are back; meanwhile, or
    // while the history cannot be read, the present power is drawn and the figures made from
    // energy read as unknown.
    bool RefreshDashboard();
    // The head at once; the curve when the store has read the day (a newer day overtakes).
    void ShowDayPowerChart(const QDate &date);
    // First show: today's curve, then the dashboard.
    void SetUpViews();
    // The page's captions in the current language, then the texts that follow the data.
    void applyLanguage();

    void N5Click();
    void N6Click();
    void N7Click();
    void N8Click();
    void btnGetDayChartClick();
    void Button3Click();
    void PowerChartClick();
    void pnlTabOverviewsResize();
    void pnlGaugeResize();
    void pnlPowerChartBackResize();

signals:
    // The cards and gauges were drawn; the day curve of the last requested date is shown.
    void dashboardShown();
    void curveShown();
    // The Alarms card was clicked: the window shows the alarm list.
    void alarmsCardClicked();

protected:
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void buildCards();
    void buildGauges();
    void buildChart();
    void buildAlarmCard();
    void placeAlarmCard();
    void onScanPassFinished();
    void onDayRolledOver(const QDate &day);

    void requestTotals();
    // A day asked for by the user: its curve, and a line when it cannot be read.
    void showAskedDay(const QDate &date);

    Sources m_src;
    Totals m_totals;
    LatestRequest m_totalsRead, m_curveRead;
    // A failed curve read was logged: the refreshes after each pass add no line until a read
    // succeeds again or the user asks for a day.
    bool m_curveFailureLogged = false;
    int m_titlePoints = 8;
    int m_valuePoints = 9;
    int m_openAlarms = 0;
    bool m_inGaugeResize = false;
};
