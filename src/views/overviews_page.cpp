/*
 * Builds the overview tab from nine value cards, three dial gauges, a day power curve with a day
 * menu and a floating date panel, and an open-alarms card, and places them by hand on every
 * resize. RefreshDashboard combines the plant power from the station model with today's and
 * lifetime energy, taken from cached Totals or fetched by requestTotals on the store thread,
 * formats them through DashboardFigures and writes the cards and gauges. ShowDayPowerChart reads
 * one day's power rows on the store thread and turns them into chart points with DayCurveBuilder.
 * Link events redraw the curve after a scan pass and redraw everything when the day rolls over.
 * The page's resize places the strip, gauge panel and chart panel, and an event filter on those
 * panels then places their children.
 */
#include "views/overviews_page.h"

#include "common/conversions.h"
#include "common/seams.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "link/link_events.h"
#include "store/history_queries.h"
#include "store/store_thread.h"
#include "store/settings_store.h"
#include "store/station_model.h"
#include "views/caption_label.h"
#include "views/card_icons.h"
#include "views/day_power_chart.h"
#include "views/dial_gauge.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateEdit>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <cmath>
#include <utility>

namespace {

const QColor CardTitleColour(0x6C, 0x6C, 0x6C);
const QColor CardValueColour(0x2E, 0x2E, 0x2E);
const QColor CaptionColour(0x0C, 0x23, 0x50);
constexpr int GaugeMinHeight = 240;  // the gauges' height at the design size
constexpr int GaugeLowest = 150;     // what they shrink to, to leave the curve its room
// The power curve's panel at least this high: its plot keeps 120 pixels and its value axis
// three ticks or more.
constexpr int ChartBackMinHeight = 205;
// The gauge and chart panels sit PanelMargin in from the page's sides and bottom, with PanelGap
// between them; GaugePanelHeight keeps its room sum in step with pnlTabOverviewsResize through
// these two.
constexpr int PanelMargin = 8;
constexpr int PanelGap = 6;

// Changes only the WindowText role, which QLabel draws its text with; every other palette colour
// stays as the widget had it.
void setInk(QWidget *w, const QColor &c)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, c);
    w->setPalette(pal);
}

// Sets a pixel size; for card texts fitText later replaces it with a point size once the layout
// has worked out the scale.
QLabel *makeLabel(const QString &name, QWidget *parent, const QColor &ink, int px, bool bold,
                  Qt::Alignment align = Qt::AlignCenter)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setBold(bold);
    l->setFont(f);
    l->setAlignment(align);
    setInk(l, ink);
    return l;
}

QFrame *whiteBox(const QString &name, QWidget *parent)
{
    auto *f = new QFrame(parent);
    f->setObjectName(name);
    // The #name selector limits the white background and border to this frame, so the labels and
    // gauges placed inside it do not pick them up.
    f->setStyleSheet(QStringLiteral("#%1{background:#FFFFFF; border:1px solid #C9D3E0;}").arg(name));
    return f;
}

// Points of a card text, made smaller when the text would not fit the card's width.
void fitText(QLabel *l, int points, int width)
{
    // Starts at the given size (at least 1 point) and steps down half a point at a time while the
    // text is wider than width, never going below 5; for example, 9 points tries 8.5, 8, 7.5 and
    // so on until the text fits.
    QFont f = l->font();
    f.setPointSize(qMax(1, points));
    double size = f.pointSizeF();
    while (size > 5 && QFontMetricsF(f).horizontalAdvance(l->text()) > width) {
        size -= 0.5;
        f.setPointSizeF(size);
    }
    // Assigning only a changed font spares the label a font change on every resize and refresh.
    if (f != l->font())
        l->setFont(f);
}

// Parallel tables: index i gives card i's panel name, value label name, title text and icon kind,
// in the strip's left-to-right order.
const char *const CardPanels[9] = {"pnlOverHeader1", "pnlOverHeader2", "pnlOverHeader3",
                                   "pnlOverHeader4", "pnlOverHeader5", "pnlOverHeader6",
                                   "pnlOverHeader7", "pnlOverHeader8", "pnlOverHeader9"};
const char *const CardValues[9] = {"lblSellDay", "lblSellAll", "lblTotalKWHDay1", "lblTotalKWH1", "lblSaveTrees",
                                   "lblSaveC",   "lblSaveCO2", "lblSaveSO2",      "lblSaveNO2"};
const int CardTitleTexts[9] = {Txt::IncomeToday, Txt::IncomeTotal,     Txt::EnergyToday,
                               Txt::EnergyTotal, Txt::TreesEquivalent, Txt::SavingCoal,
                               Txt::Co2Reducing, Txt::So2Reducing,     Txt::NoxReducing};
const CardIcons::Kind CardKinds[9] = {CardIcons::Kind::Income, CardIcons::Kind::Income, CardIcons::Kind::Energy,
                                      CardIcons::Kind::Energy, CardIcons::Kind::Tree,   CardIcons::Kind::Coal,
                                      CardIcons::Kind::CO2,    CardIcons::Kind::SO2,    CardIcons::Kind::NOx};
// Gauge tables: index 0 is current power, 1 today's energy, 2 lifetime energy.
const char *const GaugeNames[3] = {"MainCurrentPower", "MainTodayKWH", "MainTotalKWH"};
const char *const GaugeUnitNames[3] = {"lblMainCurrentPowerUnit", "lblMainTodayKWHUnit", "lblMainTotalKWHUnit"};
const char *const GaugeCaptionNames[3] = {"lblTotalPower", "lblTotalKWHDay2", "lblTotalKWH2"};

}  // namespace

// The alarm card is built after the chart because it is a child of pnlPowerChartBack and is placed
// from that panel's width. ChartDate is set before any sources exist, so it uses the system date.
OverviewsPage::OverviewsPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pnlTabOverviews"));
    buildCards();
    buildGauges();
    buildChart();
    buildAlarmCard();
    ChartDate = today();
}

OverviewsPage::~OverviewsPage() = default;

void OverviewsPage::setSources(const Sources &sources)
{
    // Only stores the sources; nothing is read or redrawn until a refresh, a link event or
    // SetUpViews runs.
    m_src = sources;
}

QDate OverviewsPage::today() const
{
    // Without a clock the system date is used, both here and in the store reads, which take the
    // same clock.
    return m_src.clock ? m_src.clock->today() : QDate::currentDate();
}

void OverviewsPage::followLink(LinkEvents *events)
{
    connect(events, &LinkEvents::dashboardRefreshNeeded, this, &OverviewsPage::RefreshDashboard);
    connect(events, &LinkEvents::scanPassFinished, this, &OverviewsPage::onScanPassFinished);
    connect(events, &LinkEvents::dayRolledOver, this, &OverviewsPage::onDayRolledOver);
}

void OverviewsPage::onScanPassFinished()
{
    // Only a curve showing today gets the new readings; a past day picked from the menu stays on
    // screen.
    if (ChartDate == today())
        ShowDayPowerChart(ChartDate);
}

void OverviewsPage::onDayRolledOver(const QDate &day)
{
    // The new day is drawn even when another day was shown. The refresh finds the cached totals
    // dated the day before and so asks the store again.
    ShowDayPowerChart(day);
    RefreshDashboard();
}

// ---- building ------------------------------------------------------------------------------

void OverviewsPage::buildCards()
{
    // The cards get their geometry, corner radius and font sizes only in pnlTabOverviewsResize;
    // until then they keep their default placement.
    pnlOverHeader = new QFrame(this);
    pnlOverHeader->setObjectName(QStringLiteral("pnlOverHeader"));
    for (int i = 0; i < 9; ++i) {
        auto *card = new QFrame(pnlOverHeader);
        const QString name = QString::fromLatin1(CardPanels[i]);
        card->setObjectName(name);
        pnlOverHeaderCards[i] = card;
        cardIcons[i] = new CardIcon(CardKinds[i], card);
        cardIcons[i]->setObjectName(name + QStringLiteral("Image"));
        cardTitles[i] = makeLabel(name + QStringLiteral("Title"), card, CardTitleColour, 11, true);
        cardTitles[i]->setText(LangText(CardTitleTexts[i]));
        cardValues[i] = makeLabel(QString::fromLatin1(CardValues[i]), card, CardValueColour, 12, true);
        // Each value shows "0" until the first RefreshDashboard writes the formatted figures.
        cardValues[i]->setText(QStringLiteral("0"));
    }
}

void OverviewsPage::buildGauges()
{
    pnlGauge = whiteBox(QStringLiteral("pnlGauge"), this);
    // A starting size only; pnlTabOverviewsResize gives the panel its real geometry.
    pnlGauge->resize(600, GaugeMinHeight);
    const DialGauge::Theme themes[3] = {
        {QColor(0x4F, 0x51, 0xB3), QColor(0x32, 0x34, 0x74), QColor(0xFF, 0x51, 0x51), QColor(0xFF, 0x51, 0x51)},
        {QColor(0x4F, 0x99, 0x4D), QColor(0x1B, 0x62, 0x13), QColor(0xDD, 0xF7, 0xF5), QColor(0xDD, 0xF7, 0xF5)},
        {QColor(0x3F, 0x3F, 0x3F), QColor(0x5D, 0x5D, 0x5D), QColor(0xFF, 0xFF, 0x80), QColor(0x3F, 0x3F, 0x3F)},
    };
    // These maxima and captions show until RefreshDashboard sets each gauge from its GaugeSetting.
    const int designMax[3] = {100, 100, 1000};
    const QString designCaption[3] = {QStringLiteral("Current Power"), QStringLiteral("Today Generation"),
                                      QStringLiteral("Total Generation")};
    for (int i = 0; i < 3; ++i) {
        gauges[i] = new DialGauge(pnlGauge);
        gauges[i]->setObjectName(QString::fromLatin1(GaugeNames[i]));
        gauges[i]->setTheme(themes[i]);
        gauges[i]->setMaximum(designMax[i]);
        gaugeUnits[i] = makeLabel(QString::fromLatin1(GaugeUnitNames[i]), pnlGauge, Qt::white, 16, true);
        // Mouse events pass through the unit label to the gauge beneath it.
        gaugeUnits[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
        gaugeUnits[i]->setText(i == 0 ? QStringLiteral("W") : QStringLiteral("KWh"));
        auto *caption = new CaptionLabel(pnlGauge);
        caption->setObjectName(QString::fromLatin1(GaugeCaptionNames[i]));
        QFont f = caption->font();
        f.setPixelSize(17);
        f.setBold(true);
        caption->setFont(f);
        caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        setInk(caption, CaptionColour);
        caption->setText(designCaption[i]);
        // Room for two caption lines plus 6 pixels; pnlGaugeResize recomputes this height with the
        // font it fits.
        const int line = QFontMetrics(f).lineSpacing();
        caption->resize(200, 2 * line + 6);
        gaugeCaptions[i] = caption;
    }
    // The filter sends the panel's Resize events to pnlGaugeResize.
    pnlGauge->installEventFilter(this);
}

void OverviewsPage::buildChart()
{
    pnlPowerChartBack = whiteBox(QStringLiteral("pnlPowerChartBack"), this);
    lblPowerChartHead = makeLabel(QStringLiteral("lblPowerChartHead"), pnlPowerChartBack, CaptionColour, 13, true,
                                  Qt::AlignLeft | Qt::AlignVCenter);
    PowerChart = new DayPowerChart(pnlPowerChartBack);
    PowerChart->setObjectName(QStringLiteral("PowerChart"));
    // A custom context menu makes the chart emit customContextMenuRequested with a widget-local
    // point, which the connection below maps to screen coordinates for the popup.
    PowerChart->setContextMenuPolicy(Qt::CustomContextMenu);

    DayChartPopupMenu = new QMenu(this);
    DayChartPopupMenu->setObjectName(QStringLiteral("DayChartPopupMenu"));
    auto item = [this](const char *name, int text) {
        QAction *a = DayChartPopupMenu->addAction(LangText(text));
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    // N5 to N7 show today, yesterday and the day before; N8 opens the date panel.
    N5 = item("N5", Txt::ChartToday);
    N6 = item("N6", Txt::ChartYesterday);
    N7 = item("N7", Txt::ChartDayBeforeYesterday);
    DayChartPopupMenu->addSeparator();
    N8 = item("N8", Txt::ChartCustomize);
    connect(N5, &QAction::triggered, this, &OverviewsPage::N5Click);
    connect(N6, &QAction::triggered, this, &OverviewsPage::N6Click);
    connect(N7, &QAction::triggered, this, &OverviewsPage::N7Click);
    connect(N8, &QAction::triggered, this, &OverviewsPage::N8Click);
    connect(PowerChart, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { DayChartPopupMenu->popup(PowerChart->mapToGlobal(at)); });
    // A left click on the chart closes the date panel without choosing a day.
    connect(PowerChart, &DayPowerChart::clicked, this, &OverviewsPage::PowerChartClick);

    // The date panel floats over the chart.
    pnlSelectDate = new QFrame(pnlPowerChartBack);
    // A child of the chart's panel, so it floats above the curve; its fixed 240 by 120 size is
    // centred by pnlPowerChartBackResize.
    pnlSelectDate->setObjectName(QStringLiteral("pnlSelectDate"));
    pnlSelectDate->setStyleSheet(QStringLiteral("#pnlSelectDate{background:#FFFFFF; border:1px solid #7F8FA6;"
                                                " border-radius:4px;}"));
    auto *g = new QGridLayout(pnlSelectDate);
    g->setContentsMargins(12, 10, 12, 12);
    g->setSpacing(8);
    Label14 = makeLabel(QStringLiteral("Label14"), pnlSelectDate, CaptionColour, 12, true, Qt::AlignLeft);
    Label14->setText(LangText(Txt::SelectDate));
    g->addWidget(Label14, 0, 0, 1, 2);
    dtpChartDate = new QDateEdit(pnlSelectDate);
    dtpChartDate->setObjectName(QStringLiteral("dtpChartDate"));
    dtpChartDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dtpChartDate->setCalendarPopup(true);
    dtpChartDate->setMinimumHeight(26);
    g->addWidget(dtpChartDate, 1, 0, 1, 2);
    btnGetDayChart = new QPushButton(LangText(Txt::Confirm), pnlSelectDate);
    btnGetDayChart->setObjectName(QStringLiteral("btnGetDayChart"));
    Button3 = new QPushButton(LangText(Txt::Cancel), pnlSelectDate);
    Button3->setObjectName(QStringLiteral("Button3"));
    for (QPushButton *b : {btnGetDayChart, Button3})
        b->setMinimumHeight(28);
    g->addWidget(btnGetDayChart, 2, 0);
    g->addWidget(Button3, 2, 1);
    connect(btnGetDayChart, &QPushButton::clicked, this, &OverviewsPage::btnGetDayChartClick);
    connect(Button3, &QPushButton::clicked, this, &OverviewsPage::Button3Click);
    pnlSelectDate->resize(240, 120);
    pnlSelectDate->hide();
    // The filter sends this panel's Resize events to pnlPowerChartBackResize.
    pnlPowerChartBack->installEventFilter(this);
}

// ---- the Alarms card --------------------------------------------------------------------------

void OverviewsPage::buildAlarmCard()
{
    // Sits in the chart panel's header row at the top right, beside lblPowerChartHead.
    pnlAlarmCard = new QFrame(pnlPowerChartBack);
    pnlAlarmCard->setObjectName(QStringLiteral("pnlAlarmCard"));
    pnlAlarmCard->setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(pnlAlarmCard);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(6);
    lblAlarmCardTitle = makeLabel(QStringLiteral("lblAlarmCardTitle"), pnlAlarmCard, CardTitleColour, 12, true,
                                  Qt::AlignLeft | Qt::AlignVCenter);
    lblOpenAlarms = makeLabel(QStringLiteral("lblOpenAlarms"), pnlAlarmCard, CardValueColour, 13, true,
                              Qt::AlignRight | Qt::AlignVCenter);
    // Both labels let mouse events through, so the button release reaches pnlAlarmCard, where
    // eventFilter turns it into alarmsCardClicked.
    for (QLabel *l : {lblAlarmCardTitle, lblOpenAlarms})
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(lblAlarmCardTitle);
    row->addWidget(lblOpenAlarms);
    pnlAlarmCard->installEventFilter(this);
    // Gives the card its text, style and place before any alarm count is known.
    setOpenAlarms(0);
}

void OverviewsPage::setOpenAlarms(int count)
{
    // A negative count shows "-" with the HealthOff tooltip, zero shows the neutral style, and any
    // positive count turns the card and both labels red. The title is set again on each call, so
    // applyLanguage refreshes it by calling this method.
    m_openAlarms = count;
    lblAlarmCardTitle->setText(LangText(Txt::AlarmCardTitle));
    lblOpenAlarms->setText(count < 0 ? QStringLiteral("-") : QString::number(count));
    pnlAlarmCard->setToolTip(count < 0 ? LangText(Txt::HealthOff) : QString());
    const bool warn = count > 0;
    pnlAlarmCard->setStyleSheet(
        QStringLiteral("#pnlAlarmCard{background:%1; border:1px solid %2; border-radius:11px;}")
            .arg(warn ? QStringLiteral("#FDECEA") : QStringLiteral("#FCFDFE"),
                 warn ? QStringLiteral("#E57373") : QStringLiteral("#E6E6E6")));
    const QColor ink = warn ? QColor(0xC6, 0x28, 0x28) : CardValueColour;
    QPalette pal = lblOpenAlarms->palette();
    pal.setColor(QPalette::WindowText, ink);
    lblOpenAlarms->setPalette(pal);
    pal = lblAlarmCardTitle->palette();
    pal.setColor(QPalette::WindowText, warn ? ink : CardTitleColour);
    lblAlarmCardTitle->setPalette(pal);
    // The value's width changes the card's size hint, so the card is placed again.
    placeAlarmCard();
}

void OverviewsPage::placeAlarmCard()
{
    // At least 90 pixels wide or as wide as its contents, 24 high, 3 from the top and 8 from the
    // right edge; for example, a hint of 70 on an 800-pixel panel gives 90 wide at x = 702.
    const QSize hint = pnlAlarmCard->sizeHint();
    const int w = qMax(90, hint.width());
    pnlAlarmCard->setGeometry(pnlPowerChartBack->width() - w - 8, 3, w, 24);
    // Raising keeps the card above the chart and the panel's other children.
    pnlAlarmCard->raise();
}

// ---- dashboard -----------------------------------------------------------------------------

void OverviewsPage::setKnownTotals(const QDate &day, double todayKwh, double lifetimeKwh)
{
    // A read still on its way is older than the store's figures after a write.
    m_totalsRead.forget();
    // Marked valid and dated by the day given, so knownTotals uses it only on that day.
    m_totals = {true, day, todayKwh, lifetimeKwh};
}

std::optional<OverviewsPage::Totals> OverviewsPage::knownTotals() const
{
    // Totals from an earlier day are treated as unknown, which makes the next refresh read the
    // store.
    if (m_totals.valid && m_totals.day == today())
        return m_totals;
    return std::nullopt;
}

bool OverviewsPage::RefreshDashboard()
{
    DashboardInputs in;
    in.currencySymbol = m_src.currencySymbol;
    // Without settings the sell price is 0.
    in.sellPrice = m_src.settings ? m_src.settings->SellPrice : 0;
    // With no model, or no inverters, power and energy keep the values DashboardInputs starts
    // with.
    if (m_src.model && m_src.model->InverterCount > 0) {
        in.power = PlantPower(*m_src.model);
        if (const auto totals = knownTotals()) {
            in.today = RoundDecimals(2, totals->today);
            in.lifetime = RoundDecimals(2, totals->lifetime);
        } else {
            // Read from the store (a new day reads its range); the figures follow when it is
            // back. Until then the live power is drawn and the rest marked unknown.
            requestTotals();
            in.energyKnown = false;
        }
    }

    const DashboardTexts texts = DashboardFigures(in);
    // An empty tooltip when the figures are known also clears a tooltip left by an earlier unknown
    // refresh.
    const QString unknown = in.energyKnown ? QString() : LangText(Txt::FigureUnknown);
    for (int i = 0; i < 9; ++i) {
        cardValues[i]->setText(texts.cards[i]);
        cardValues[i]->setToolTip(unknown);
        // A new text may be wider than the old one, so the value is refitted at the point size the
        // last layout chose.
        fitText(cardValues[i], m_valuePoints, cardValues[i]->width() - 4);
    }
    for (int i = 0; i < 3; ++i) {
        const GaugeSetting &g = texts.gauges[i];
        gauges[i]->setMaximum(g.maximum);
        gauges[i]->setPosition(g.position);
        gaugeUnits[i]->setText(g.unit);
        gaugeCaptions[i]->setText(g.caption);
        // The current power gauge never gets the unknown tooltip, as its value comes live from the
        // model.
        gaugeCaptions[i]->setToolTip(i == 0 ? QString() : unknown);
    }
    // While the totals are being read, dashboardShown is not emitted; the reply calls this method
    // again, and that call emits it.
    if (!in.energyKnown)
        return false;
    emit dashboardShown();
    return true;
}

void OverviewsPage::requestTotals()
{
    // Without a store nothing is read; with a read already pending, repeated refreshes add no
    // second one.
    if (!m_src.store || m_totalsRead.pending())
        return;
    // The work lambda captures only the clock pointer, and it gets the database from the
    // StoreContext.
    const Clock *clock = m_src.clock;
    m_totalsRead.send(
        *m_src.store, this,
        [clock](StoreContext &c) {
            HistoryQueries q(c.db, clock);
            Totals t;
            t.day = clock ? clock->today() : QDate::currentDate();
            const auto todayKwh = q.TodayEnergy();
            // The lifetime figure is asked for only when today's succeeded; if either one is
            // missing the result is marked invalid.
            const auto lifetimeKwh = todayKwh ? q.LifetimeEnergy() : std::nullopt;
            t.valid = todayKwh && lifetimeKwh;
            t.today = todayKwh.value_or(0);
            t.lifetime = lifetimeKwh.value_or(0);
            return t;
        },
        [this](const Totals &t) {
            // A failed read leaves the cards as they are until the next refresh asks again.
            if (!t.valid)
                return;
            // The day stored is the one the read computed, so knownTotals still drops these totals
            // if the date has changed by the time they arrive.
            m_totals = t;
            RefreshDashboard();
        },
        [] {});
}

// ---- day power curve -----------------------------------------------------------------------

void OverviewsPage::ShowDayPowerChart(const QDate &date)
{
    // Set before the read is sent, so onScanPassFinished and applyLanguage already see the asked
    // day while the read is pending.
    ChartDate = date;
    lblPowerChartHead->setText(QLatin1Char('[') + date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("]  ")
                               + LangText(Txt::PowerChart));
    if (!m_src.store) {
        // Without a store the chart gets a single zero point labelled "0".
        PowerChart->setPoints({CurvePoint{0, 0, QStringLiteral("0")}});
        return;
    }
    const Clock *clock = m_src.clock;
    struct CurveRead {
        std::optional<QVector<HistoryQueries::PowerRow>> rows;
        QString error;  // why the read failed
    };
    m_curveRead.send(
        *m_src.store, this,
        [clock, date](StoreContext &c) {
            HistoryQueries q(c.db, clock);
            CurveRead r;
            // An empty optional means the read failed; an empty vector is a day with no readings
            // and draws as such.
            r.rows = q.DayPowerRows(date);
            if (!r.rows)
                r.error = q.lastError();
            return r;
        },
        [this](const CurveRead &r) {
            PowerChart->setToolTip(r.rows ? QString() : r.error);
            if (!r.rows) {
                // A failed read shows no curve rather than a day without power (nor the day
                // shown before), with the reason on it and in the log.
                PowerChart->setPoints({CurvePoint{0, 0, QStringLiteral("0")}});
                // std::exchange logs only the first failure in a run of failed reads; a successful
                // read or a day the user asks for clears the flag.
                if (m_src.log && !r.error.isEmpty() && !std::exchange(m_curveFailureLogged, true))
                    m_src.log->AppendLog(false, r.error);
                return;
            }
            m_curveFailureLogged = false;
            // Without settings the default SystemSettings scan interval is used to build the
            // curve.
            DayCurveBuilder curve(m_src.settings ? m_src.settings->ScanInterval : SystemSettings().ScanInterval);
            for (const HistoryQueries::PowerRow &row : *r.rows)
                curve.addReading(row.time.time(), row.power);
            PowerChart->setPoints(curve.finish());
        },
        [this] { emit curveShown(); });
}

void OverviewsPage::SetUpViews()
{
    // The curve is sent first and the dashboard refreshed after it; each waits on its own store
    // read.
    ShowDayPowerChart(today());
    RefreshDashboard();
}

void OverviewsPage::showAskedDay(const QDate &date)
{
    // A day the user asks for logs its failure again even when an earlier one was already logged.
    m_curveFailureLogged = false;
    ShowDayPowerChart(date);
}

void OverviewsPage::N5Click()
{
    showAskedDay(today());
}

void OverviewsPage::N6Click()
{
    showAskedDay(today().addDays(-1));
}

void OverviewsPage::N7Click()
{
    showAskedDay(today().addDays(-2));
}

void OverviewsPage::N8Click()
{
    // The panel is placed only on resize, so it is centred again before being shown on top.
    pnlPowerChartBackResize();
    pnlSelectDate->show();
    pnlSelectDate->raise();
}

void OverviewsPage::btnGetDayChartClick()
{
    pnlSelectDate->hide();
    // The date edit's date is used as it is; the panel closes before the read is sent.
    showAskedDay(dtpChartDate->date());
}

void OverviewsPage::Button3Click()
{
    pnlSelectDate->hide();
}

void OverviewsPage::PowerChartClick()
{
    pnlSelectDate->hide();
}

// ---- language ------------------------------------------------------------------------------

void OverviewsPage::applyLanguage()
{
    // The card titles, the day-chart menu and the date panel come from the window's text table.
    lblPowerChartHead->setText(QLatin1Char('[') + ChartDate.toString(QStringLiteral("yyyy-MM-dd"))
                               + QStringLiteral("]  ") + LangText(Txt::PowerChart));
    // Only the axis titles, the chart heading and the alarm card change here.
    PowerChart->setAxisTitles(LangText(Txt::ChartTime), LangText(Txt::ChartPower));
    // Calling setOpenAlarms with the current count rewrites the alarm card title in the new
    // language.
    setOpenAlarms(m_openAlarms);
    // New texts change widths, so the cards are laid out and refitted before the refresh writes
    // values into them.
    pnlTabOverviewsResize();
    RefreshDashboard();
    // Runs after the refresh, because the caption font is fitted to the widest caption line and
    // the refresh has just set new captions.
    pnlGaugeResize();
}

// ---- layout --------------------------------------------------------------------------------

OverviewsPage::CardStripLayout OverviewsPage::CardStrip(int windowWidth, int windowHeight, int stripWidth)
{
    CardStripLayout l;
    // k is the smaller of height/600 and (width − 18)/1024, held between 1 and 1.5. For a 1280 by
    // 800 window, 1.333 and 1.232 give k = 1.232, so the strip is 135 high, each card 110 square
    // and cardTop 12.
    double k = windowHeight / 600.0;
    if (k > (windowWidth - 18) / 1024.0)
        k = (windowWidth - 18) / 1024.0;
    k = qBound(1.0, k, 1.5);
    l.k = k;
    auto t = [k](double v) { return int(std::trunc(v * k)); };
    l.stripHeight = t(110);
    l.card = t(90);
    // At k = 1 the icon sits 3 pixels below the card's top.
    l.iconTop = t(23) - 20;
    l.titleTop = t(42);
    l.titleHeight = t(16);
    l.titleWidth = t(90);
    l.titlePoints = t(8);
    l.valueTop = t(53);
    l.valueHeight = t(19);
    l.valueWidth = t(90);
    l.valuePoints = t(9);
    l.cardTop = (l.stripHeight - l.card) / 2;
    // The space left beside the nine cards is cut into 16 gaps: four before the first card, one
    // between each pair of neighbours and four after the last. For a 1264-wide strip with
    // 110-pixel cards, the gap is 17 and the first card starts at 68.
    const int gap = (stripWidth - 9 * l.card) / 16;
    int left = 4 * gap;
    for (int i = 0; i < 9; ++i) {
        l.lefts.append(left);
        left += l.card + gap;
    }
    return l;
}

int OverviewsPage::GaugePanelHeight(int tabHeight, int gaugeTop)
{
    // Always the start's proportion, 240 of 600: scaling from the previous heights drifts, as
    // a shrink that hit a limit is not undone by growing back.
    const int scaled = qMax(GaugeMinHeight, int(std::trunc(double(tabHeight) * GaugeMinHeight / 600)));
    const int room = tabHeight - gaugeTop - PanelGap - PanelMargin - ChartBackMinHeight;
    return qMax(GaugeLowest, qMin(scaled, room));
}

OverviewsPage::GaugeLayout OverviewsPage::Gauges(int width, int height, int captionHeight)
{
    GaugeLayout l;
    // The dial side is the smaller of the height left after the caption and 20 pixels, and a third
    // of the width less 20. The scale sizes follow the design's 240-pixel dial.
    l.panelHeight = qMax(height, GaugeLowest);
    const int H = l.panelHeight;
    l.side = qMax(0, qMin(H - captionHeight - 20, (width - 20) / 3));
    const double s = l.side / 240.0;
    l.textSize = int(std::trunc(15 * s));
    l.textRadius = int(std::trunc(70 * s));
    l.needleLength = int(std::trunc(65 * s));
    l.top = (H - l.side - captionHeight) / 2;
    l.captionTop = l.top + l.side;
    // The width left after the three dials goes 2/5 to the left margin and 1/10 between
    // neighbouring dials, with the rest on the right. For 784 by 280 with a 46-pixel caption: side
    // 214, text 13, radius 62, needle 57, top 10, lefts 56, 284 and 512.
    const int free = width - 3 * l.side;
    l.lefts[0] = (2 * free) / 5;
    l.lefts[1] = l.lefts[0] + l.side + free / 10;
    l.lefts[2] = l.lefts[1] + l.side + free / 10;
    return l;
}

void OverviewsPage::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // Places the three panels; their own resizes then arrive through eventFilter and place their
    // contents.
    pnlTabOverviewsResize();
}

bool OverviewsPage::eventFilter(QObject *watched, QEvent *e)
{
    // Only the release is handled, and it is consumed; the press goes through as usual.
    if (watched == pnlAlarmCard && e->type() == QEvent::MouseButtonRelease) {
        emit alarmsCardClicked();
        return true;
    }
    if (e->type() == QEvent::Resize) {
        if (watched == pnlGauge)
            pnlGaugeResize();
        else if (watched == pnlPowerChartBack)
            pnlPowerChartBackResize();
    }
    return QWidget::eventFilter(watched, e);
}

void OverviewsPage::pnlTabOverviewsResize()
{
    // The scale comes from the window's size, while the cards are spread across this page's width.
    const QWidget *win = window();
    const CardStripLayout l = CardStrip(win->width(), win->height(), width());
    // Kept so that RefreshDashboard can refit new values at the current scale.
    m_titlePoints = l.titlePoints;
    m_valuePoints = l.valuePoints;
    pnlOverHeader->setGeometry(0, 0, width(), l.stripHeight);
    const QString cardStyle = QStringLiteral("#%1{background:#FCFDFE; border:1px solid #E6E6E6; border-radius:%2px;}");
    for (int i = 0; i < 9; ++i) {
        QFrame *card = pnlOverHeaderCards[i];
        card->setGeometry(l.lefts[i], l.cardTop, l.card, l.card);
        // A radius of half the card's side draws each card as a circle.
        const QString style = cardStyle.arg(card->objectName()).arg(l.card / 2);
        // The style sheet is set only when it changes, so the card is not re-polished on every
        // resize.
        if (card->styleSheet() != style)
            card->setStyleSheet(style);
        cardIcons[i]->move((l.card - CardIcons::Size) / 2, l.iconTop);
        cardTitles[i]->setGeometry(0, l.titleTop, l.titleWidth, l.titleHeight);
        cardValues[i]->setGeometry(0, l.valueTop, l.valueWidth, l.valueHeight);
        fitText(cardTitles[i], l.titlePoints, l.titleWidth - 4);
        fitText(cardValues[i], l.valuePoints, l.valueWidth - 4);
    }

    const int gaugeTop = l.stripHeight;
    const int gaugeHeight = GaugePanelHeight(height(), gaugeTop);
    pnlGauge->setGeometry(PanelMargin, gaugeTop, width() - 2 * PanelMargin, gaugeHeight);
    // The chart panel starts PanelGap below the gauge panel's bottom edge and takes the height
    // that is left, down to zero.
    const int chartTop = pnlGauge->geometry().bottom() + 1 + PanelGap;
    pnlPowerChartBack->setGeometry(PanelMargin, chartTop, width() - 2 * PanelMargin,
                                   qMax(0, height() - chartTop - PanelMargin));
}

void OverviewsPage::pnlGaugeResize()
{
    // Resizing pnlGauge below can send a Resize event that the filter routes back here; the flag
    // stops that nested pass.
    if (m_inGaugeResize)
        return;
    m_inGaugeResize = true;
    // The captions' type: 17 pixels at the design height, smaller in a lower panel, and smaller
    // still where a line would run into the next gauge's caption.
    const bool low = pnlGauge->height() < GaugeMinHeight;
    int px = low ? 14 : 17;
    // A first layout with the current caption height gives the dial side and spacing that the
    // caption font is fitted to.
    const GaugeLayout first = Gauges(pnlGauge->width(), pnlGauge->height(), gaugeCaptions[0]->height());
    const int firstFree = pnlGauge->width() - 3 * first.side;
    // The room for a caption line is the distance from one dial's centre to the next, less 8
    // pixels.
    const int room = first.side + qMax(0, firstFree / 10) - 8;  // centre to centre, less a gap
    auto widest = [this](const QFont &f) {
        const QFontMetrics fm(f);
        int w = 0;
        for (QLabel *c : gaugeCaptions)
            for (const QString &line : c->text().split(QLatin1Char('\r')))
                w = qMax(w, fm.horizontalAdvance(line));
        return w;
    };
    QFont f = gaugeCaptions[0]->font();
    f.setPixelSize(px);
    // Shrinks one pixel at a time and stops at 10 pixels even if a line still does not fit.
    while (px > 10 && widest(f) > room)
        f.setPixelSize(--px);
    const int h = 2 * QFontMetrics(f).lineSpacing() + 6;
    for (QLabel *c : gaugeCaptions)
        if (c->font() != f || c->height() != h) {
            c->setFont(f);
            c->resize(c->width(), h);
        }
    const GaugeLayout l = Gauges(pnlGauge->width(), pnlGauge->height(), h);
    // The panel is never left lower than Gauges' GaugeLowest floor.
    if (pnlGauge->height() < l.panelHeight)
        pnlGauge->resize(pnlGauge->width(), l.panelHeight);
    const int free = pnlGauge->width() - 3 * l.side;
    // Each caption is as wide as centre-to-centre spacing and is centred under its dial.
    const int captionWidth = l.side + qMax(0, free / 10);
    // The unit under each needle in proportion to its dial (16 pixels on the design's).
    QFont unitFont = gaugeUnits[0]->font();
    // For example, a 214-pixel side gives 19, held to 16; a 120-pixel side gives 11.
    unitFont.setPixelSize(qBound(9, l.side * 16 / 172, 16));
    for (int i = 0; i < 3; ++i) {
        DialGauge *g = gauges[i];
        g->setGeometry(l.lefts[i], l.top, l.side, l.side);
        g->setScaleTextSize(l.textSize);
        g->setScaleTextRadius(l.textRadius);
        g->setNeedleLength(l.needleLength);
        gaugeCaptions[i]->setGeometry(l.lefts[i] + l.side / 2 - captionWidth / 2, l.captionTop, captionWidth, h);
        QLabel *unit = gaugeUnits[i];
        if (unit->font() != unitFont)
            unit->setFont(unitFont);
        const int unitHeight = QFontMetrics(unitFont).height() + 2;
        // The unit sits four fifths of the way down the dial, lifted by a third of its own height
        // on dials under 150 pixels.
        unit->setGeometry(l.lefts[i], l.top + (4 * l.side) / 5 - (l.side < 150 ? unitHeight / 3 : 0), l.side, unitHeight);
        unit->raise();
    }
    m_inGaugeResize = false;
}

void OverviewsPage::pnlPowerChartBackResize()
{
    const int w = pnlPowerChartBack->width(), h = pnlPowerChartBack->height();
    // The heading's width leaves room for the alarm card's current width and an 8-pixel gap;
    // placeAlarmCard then moves the card to the new right edge.
    lblPowerChartHead->setGeometry(12, 4, qMax(0, w - 24 - pnlAlarmCard->width() - 8), 24);
    placeAlarmCard();
    // The curve fills the panel below the 28-pixel header row, with a 4-pixel border on each side.
    PowerChart->setGeometry(4, 28, qMax(0, w - 8), qMax(0, h - 32));
    // The date panel is centred in the area below the top 20 pixels; for an 800 by 300 panel it
    // goes to (280, 100).
    pnlSelectDate->move((w - pnlSelectDate->width()) / 2, (h - pnlSelectDate->height() - 20) / 2 + 20);
}
