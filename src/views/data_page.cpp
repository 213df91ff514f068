/*
 * Builds the Data page: year and month selectors over a grid of inverter sums and a column of
 * yearly, monthly and daily energy bar charts. Show Data takes the selection, with year 0 meaning
 * all years and month 0 a whole year, and starts two reads, FillHistoryGrid and
 * RefreshEnergyCharts. Each runs its queries on the store thread and applies the result on the
 * page's thread, and shown is emitted once neither read is pending. ChartYear and ChartMonth hold
 * the last period asked for, which a finished scan pass or a deferred show reads again. The grid's
 * model also feeds the CSV export and the print preview.
 */
#include "views/data_page.h"

#include "common/seams.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "store/history_queries.h"
#include "store/store_thread.h"
#include "views/energy_charts.h"
#include "views/file_types_by_name.h"
#include "views/grid_export.h"
#include "views/grid_print.h"
#include "views/history_grid.h"
#include "views/history_grid_model.h"
#include "views/page_title.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSplitter>
#include <QSplitterHandle>
#include <QStandardPaths>
#include <utility>
#include <QVBoxLayout>

namespace {

// The ID selector styles only the frame with this object name, not the widgets inside it.
QFrame *whitePanel(const QString &name, QWidget *parent)
{
    auto *f = new QFrame(parent);
    f->setObjectName(name);
    f->setStyleSheet(QStringLiteral("#%1{background:#FFFFFF; border:1px solid #C9D3E0;}").arg(name));
    auto *col = new QVBoxLayout(f);
    col->setContentsMargins(1, 1, 1, 1);
    col->setSpacing(0);
    return f;
}

// Whole numbers of a selector's text; 0 for the empty item.
int selected(const QComboBox *c)
{
    // toInt gives 0 for text that is not a number, which includes the empty item.
    return c->currentText().trimmed().toInt();
}

}  // namespace

DataPage::DataPage(QWidget *parent) : QWidget(parent), m_model(std::make_unique<HistoryGridModel>())
{
    setObjectName(QStringLiteral("pnlTabData"));

    // Header strip tools: Year [..] Month [..] Show Data, Save Grid Data, Print Grid.
    m_tools = new QWidget(this);
    m_tools->setObjectName(QStringLiteral("pnlDataTools"));
    auto *row = new QHBoxLayout(m_tools);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    Label5 = new QLabel(QStringLiteral("Year"), m_tools);
    Label5->setObjectName(QStringLiteral("Label5"));
    cmbYearList = new QComboBox(m_tools);
    cmbYearList->setObjectName(QStringLiteral("cmbYearList"));
    cmbYearList->setMinimumWidth(74);
    Label6 = new QLabel(QStringLiteral("Month"), m_tools);
    Label6->setObjectName(QStringLiteral("Label6"));
    cmbMonthList = new QComboBox(m_tools);
    cmbMonthList->setObjectName(QStringLiteral("cmbMonthList"));
    cmbMonthList->setMinimumWidth(56);
    // Room for the empty item and all twelve months without scrolling.
    cmbMonthList->setMaxVisibleItems(13);
    btnShowData = new QPushButton(QStringLiteral("Show Data"), m_tools);
    btnShowData->setObjectName(QStringLiteral("btnShowData"));
    btnExportDataGrid = new QPushButton(QStringLiteral("Save Grid Data"), m_tools);
    btnExportDataGrid->setObjectName(QStringLiteral("btnExportDataGrid"));
    btnPrintDataGrid = new QPushButton(QStringLiteral("Print Grid"), m_tools);
    btnPrintDataGrid->setObjectName(QStringLiteral("btnPrintDataGrid"));
    row->addWidget(Label5);
    row->addWidget(cmbYearList);
    row->addSpacing(4);
    row->addWidget(Label6);
    row->addWidget(cmbMonthList);
    row->addSpacing(8);
    for (QPushButton *b : {btnShowData, btnExportDataGrid, btnPrintDataGrid}) {
        b->setMinimumHeight(30);
        b->setMinimumWidth(96);
        row->addWidget(b);
    }
    // The period's inverters, one item per data row; never shown.
    cmbInverterList = new QComboBox(this);
    cmbInverterList->setObjectName(QStringLiteral("cmbInverterList"));
    cmbInverterList->hide();

    connect(btnShowData, &QPushButton::clicked, this, &DataPage::btnShowDataClick);
    connect(btnExportDataGrid, &QPushButton::clicked, this, &DataPage::btnExportDataGridClick);
    connect(btnPrintDataGrid, &QPushButton::clicked, this, &DataPage::btnPrintDataGridClick);
    connect(cmbYearList, &QComboBox::currentIndexChanged, this, &DataPage::cmbYearListChange);
    connect(cmbMonthList, &QComboBox::currentIndexChanged, this, &DataPage::cmbMonthListChange);
    // A change of the hidden inverter list runs the same check as the month selector.
    connect(cmbInverterList, &QComboBox::currentIndexChanged, this, &DataPage::cmbMonthListChange);

    // The grid's panel.
    pnlHistoryDataGrid = whitePanel(QStringLiteral("pnlHistoryDataGrid"), this);
    lblStatusData6 = PageTitle(QStringLiteral("lblStatusData6"), QStringLiteral("Detail Data Grid"), pnlHistoryDataGrid, "2px 4px");
    grdDetailData = new HistoryGrid(m_model.get(), pnlHistoryDataGrid);
    pnlHistoryDataGrid->layout()->addWidget(lblStatusData6);
    pnlHistoryDataGrid->layout()->addWidget(grdDetailData);

    // The charts' column: daily, monthly and yearly panels with splitters between them.
    pnlDataChartBack = new QSplitter(Qt::Vertical, this);
    pnlDataChartBack->setObjectName(QStringLiteral("pnlDataChartBack"));
    pnlDataChartBack->setChildrenCollapsible(false);
    pnlDataChartBack->setHandleWidth(5);
    DailyChart = new EnergyBarChart(QStringLiteral("DailyChart"), QColor(0x54, 0xB7, 0x37));
    MonthlyChart = new EnergyBarChart(QStringLiteral("MonthlyChart"), QColor(0x30, 0x78, 0xCF));
    YearlyChart = new EnergyBarChart(QStringLiteral("YearlyChart"), QColor(0xF7, 0x17, 0x17));
    pnlDailyChart = chartPanel(QStringLiteral("pnlDailyChart"), lblStatusData4, QStringLiteral("lblStatusData4"),
                               QStringLiteral("Daily Generation"), DailyChart);
    pnlMonthlyChart = chartPanel(QStringLiteral("pnlMonthlyChart"), lblStatusData7, QStringLiteral("lblStatusData7"),
                                 QStringLiteral("Monthly Generation"), MonthlyChart);
    pnlYearlyChart = chartPanel(QStringLiteral("pnlYearlyChart"), lblStatusData3, QStringLiteral("lblStatusData3"),
                                QStringLiteral("Yearly Generation"), YearlyChart);
    pnlDataChartBack->addWidget(pnlDailyChart);
    pnlDataChartBack->addWidget(pnlMonthlyChart);
    pnlDataChartBack->addWidget(pnlYearlyChart);
    // QSplitter never shows its first handle; handles 1 and 2 are the ones between the three
    // panels.
    pnlDataChartBack->handle(1)->setObjectName(QStringLiteral("Splitter8"));
    pnlDataChartBack->handle(2)->setObjectName(QStringLiteral("Splitter5"));
    // Splitter resizes come back through eventFilter, which shares the splitter's height among the
    // shown charts.
    pnlDataChartBack->installEventFilter(this);

    m_fileTypes = std::make_unique<FileTypesByName>();
    m_chooseFile = [this](const QString &proposed) {
        // As QFileDialog::getSaveFileName, with entries typed by their names: a folder such as
        // /proc holds files that block whoever reads them.
        const QFileInfo at(proposed);
        QFileDialog dialog(this, LangText(Txt::SaveGridData), at.absolutePath(), QStringLiteral("*.csv"));
        dialog.setIconProvider(m_fileTypes.get());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // btnExportDataGridClick asks about overwriting through the prompt, so the dialog does not
        // ask as well.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.selectFile(at.fileName());
        // A cancelled dialog gives an empty path, which the export takes as nothing to do.
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };
}

DataPage::~DataPage() = default;

QFrame *DataPage::chartPanel(const QString &name, QLabel *&title, const QString &titleName, const QString &titleText,
                             EnergyBarChart *chart)
{
    QFrame *p = whitePanel(name, this);
    title = PageTitle(titleName, titleText, p, "2px 4px");
    chart->setParent(p);
    p->layout()->addWidget(title);
    p->layout()->addWidget(chart);
    return p;
}

void DataPage::attach(StoreThread &store, Clock *clock, UserPrompt *prompt, LogSink *log)
{
    // None of these is owned; until a store is attached, the fills only record their period.
    m_store = &store;
    m_clock = clock;
    m_prompt = prompt;
    m_log = log;
}

void DataPage::setSaveFileChooser(std::function<QString(const QString &)> chooser)
{
    m_chooseFile = std::move(chooser);
}

void DataPage::setUp()
{
    const QDate today = m_clock ? m_clock->today() : QDate::currentDate();
    // Blocked so that filling and selecting the lists does not run the change handlers.
    const QSignalBlocker blockYear(cmbYearList), blockMonth(cmbMonthList);
    cmbYearList->clear();
    cmbYearList->addItem(QString());
    for (int y = FirstListedYear; y <= LastListedYear; ++y)
        cmbYearList->addItem(QString::number(y));
    cmbMonthList->clear();
    cmbMonthList->addItem(QString());
    for (int m = 1; m <= 12; ++m)
        cmbMonthList->addItem(QString::number(m));
    // Index 0 is the empty item, so a year sits one past its distance from FirstListedYear and a
    // month at its own number. A year outside the list leaves the year selector on its empty item,
    // while the grid and charts still read today's year and month.
    if (today.year() >= FirstListedYear && today.year() <= LastListedYear)
        cmbYearList->setCurrentIndex(today.year() - FirstListedYear + 1);
    cmbMonthList->setCurrentIndex(today.month());
    FillHistoryGrid(today.year(), today.month());
    RefreshEnergyCharts(today.year(), today.month());
}

void DataPage::showPeriodForShot(const QString &period)
{
    const QDate today = m_clock ? m_clock->today() : QDate::currentDate();
    // "month" shows the month before today, "year" the whole current year, anything else all
    // years, whose month Show Data then clears.
    const QDate month = today.addMonths(-1);
    if (period == QLatin1String("month")) {
        cmbYearList->setCurrentText(QString::number(month.year()));
        cmbMonthList->setCurrentIndex(month.month());
    } else if (period == QLatin1String("year")) {
        cmbYearList->setCurrentText(QString::number(today.year()));
        cmbMonthList->setCurrentIndex(0);
    } else {
        cmbYearList->setCurrentIndex(0);
    }
    btnShowDataClick();
}

void DataPage::applyLanguage()
{
    // New captions change the text widths, hence the refit.
    m_model->setLabelTexts(LangText(Txt::GridNo), LangText(Txt::IdCaption), LangText(Txt::GridSubAmount),
                           LangText(Txt::GridTotal));
    grdDetailData->fitAllColumns();
    for (EnergyBarChart *c : {DailyChart, MonthlyChart, YearlyChart})
        c->setAxisTitles(LangText(Txt::ChartTime), LangText(Txt::ChartPower));
}

namespace {

// What one grid fill reads: all in one request, so a fill never mixes two states of the history.
struct GridRead {
    // Each optional stays empty when its query failed, which tells a failed read apart from an
    // empty result.
    std::optional<HistoryGridModel::Table> table;
    std::optional<QStringList> inverters;
    std::optional<int> firstYear;
    std::optional<QVector<HistoryQueries::GridSum>> sums;
    QString error;  // why a read failed
};

struct ChartRead {
    std::optional<QVector<HistoryQueries::PeriodSum>> yearly, monthly, daily;
    QString error;  // why a read failed
};

}  // namespace

void DataPage::FillHistoryGrid(int year, int month)
{
    // Recorded first, even without a store, so a later refill reads this period.
    ChartYear = year;
    ChartMonth = month;
    if (!m_store)
        return;
    Clock *clock = m_clock;
    // The clock is read here; the store-thread lambda gets only copies and the clock pointer.
    const int currentYear = m_clock ? m_clock->today().year() : QDate::currentDate().year();
    // The grid's table is made with the sums, on the store thread; the labels are this thread's.
    const HistoryGridModel::Labels labels = HistoryGridModel::Labels::Current();
    // send takes the store-thread work, the handler for its result on this page, and a last
    // callback whose readsSettled emits shown only when neither this read nor the chart read is
    // pending.
    m_gridRead.send(
        *m_store, this,
        [clock, year, month, currentYear, labels](StoreContext &c) {
            HistoryQueries q(c.db, clock);
            GridRead r;
            r.inverters = q.InvertersOfPeriod(year, month);
            // Set to 0 so that a chosen year passes the next check; only all years need the first
            // year of the history.
            r.firstYear = 0;
            if (r.inverters && year == 0)
                r.firstYear = q.FirstHistoryYear();
            // Each query runs only when the ones before it succeeded, so lastError holds the first
            // failure.
            if (r.inverters && r.firstYear)
                r.sums = q.InverterSums(year, month);
            if (!r.sums)
                r.error = q.lastError();
            else
                r.table = HistoryGridModel::Prepare(year, month, *r.inverters, *r.sums, *r.firstYear, currentYear,
                                                    labels);
            return r;
        },
        [this, year, month, currentYear](const GridRead &r) {
            // Blocked so that clearing and refilling the hidden list does not run
            // cmbMonthListChange.
            const QSignalBlocker block(cmbInverterList);
            cmbInverterList->clear();
            // A failed read shows no grid of another period: an empty one, with the reason
            // on it and in the log.
            grdDetailData->setToolTip(r.sums ? QString() : r.error);
            // Kept for the chart read's handler, which leaves out a log line equal to this one.
            m_gridReadError = r.sums ? QString() : r.error;
            if (!r.sums) {
                if (m_log && !r.error.isEmpty())
                    m_log->AppendLog(false, r.error);
                // For all years the empty grid is laid out for the current year.
                m_model->fill(year, month, {}, {}, year != 0 ? year : currentYear, currentYear);
                return;
            }
            cmbInverterList->addItems(*r.inverters);
            m_model->setTable(*r.table);
            // Scrolls home once per Show Data press, on its first successful fill; refills after a
            // scan pass leave the scroll position alone.
            if (std::exchange(m_scrollHome, false))
                grdDetailData->scrollToStart();
        },
        [this] { readsSettled(); });
}

void DataPage::RefreshEnergyCharts(int year, int month)
{
    ChartYear = year;
    ChartMonth = month;
    if (!m_store)
        return;
    Clock *clock = m_clock;
    m_chartRead.send(
        *m_store, this,
        [clock, year, month](StoreContext &c) {
            // A failed read ends the run.
            HistoryQueries q(c.db, clock);
            ChartRead r;
            r.yearly = q.YearlySums();
            // Monthly sums are read only for a chosen year and daily ones only for a chosen month;
            // a failure stops the chain.
            if (r.yearly && year != 0)
                r.monthly = q.MonthlySums(year);
            if (r.monthly && month != 0)
                r.daily = q.DailySums(year, month);
            // Example: a year with month 0 is complete with yearly and monthly sums, since daily
            // ones are not asked for.
            const bool complete = r.yearly && (year == 0 || r.monthly) && (month == 0 || r.daily);
            if (!complete)
                r.error = q.lastError();
            return r;
        },
        [this, year, month](const ChartRead &r) {
            // A chart whose read failed shows no bars of another period: it is empty, with the
            // reason on it and in the log (one line with the grid's, when that failed alike).
            const auto show = [&r](EnergyBarChart *chart, const auto &sums, auto bars) {
                // A failed read empties the chart and puts the reason in its tooltip; a successful
                // one clears the tooltip.
                chart->setSource(sums ? bars(*sums) : ChartSource{});
                chart->setToolTip(sums ? QString() : r.error);
            };
            show(YearlyChart, r.yearly, [](const auto &s) { return EnergyBars::Yearly(s); });
            // With year 0 the monthly and daily charts keep their content; Show Data hides their
            // panels.
            if (year != 0)
                show(MonthlyChart, r.monthly, [](const auto &s) { return EnergyBars::Monthly(s); });
            // The daily chart gets the month's length: February 2024 gives 29 days.
            if (month != 0)
                show(DailyChart, r.daily,
                     [year, month](const auto &s) { return EnergyBars::Daily(s, QDate(year, month, 1).daysInMonth()); });
            // The grid's stored error is taken and cleared, so it keeps at most one equal chart
            // error out of the log.
            const QString gridError = std::exchange(m_gridReadError, QString());
            if (m_log && !r.error.isEmpty() && r.error != gridError)
                m_log->AppendLog(false, r.error);
            grdDetailData->fitColumns(0, 1);
        },
        [this] { readsSettled(); });
}

bool DataPage::busy() const
{
    return m_gridRead.pending() || m_chartRead.pending();
}

void DataPage::readsSettled()
{
    if (!busy())
        emit shown();
}

void DataPage::btnShowDataClick()
{
    const int y = selected(cmbYearList);
    const int m = selected(cmbMonthList);
    // Year and month show all three charts, a year alone shows the monthly and yearly ones, and no
    // year shows the yearly one only, with the month cleared without running its change handler.
    if (y != 0 && m != 0) {
        pnlDailyChart->show();
        pnlMonthlyChart->show();
    } else if (y != 0) {
        pnlDailyChart->hide();
        pnlMonthlyChart->show();
    } else {
        const QSignalBlocker block(cmbMonthList);
        cmbMonthList->setCurrentIndex(0);
        pnlDailyChart->hide();
        pnlMonthlyChart->hide();
    }
    // The splitter's sizes are recomputed so that hidden panels give their height to the shown
    // ones.
    pnlDataChartBackResize();
    m_scrollHome = true;
    // A month without a year is passed as 0.
    FillHistoryGrid(y, y != 0 ? m : 0);
    RefreshEnergyCharts(y, y != 0 ? m : 0);
}

void DataPage::cmbYearListChange()
{
    // Clearing the year clears the month too, so a month is never left chosen without a year; the
    // blocker keeps the month's handler from running this again.
    if (cmbYearList->currentText().isEmpty() && cmbMonthList->currentIndex() != 0) {
        const QSignalBlocker block(cmbMonthList);
        cmbMonthList->setCurrentIndex(0);
    }
}

void DataPage::cmbMonthListChange()
{
    // A month chosen while the year is empty is put back to the empty item.
    cmbYearListChange();
}

void DataPage::btnExportDataGridClick()
{
    const QDateTime now = m_clock ? m_clock->now() : QDateTime::currentDateTime();
    // The proposed name is made from the present time and placed in the export folder.
    const QString proposed = QDir(ExportFolder()).filePath(ExportFileName(now));
    const QString path = m_chooseFile ? m_chooseFile(proposed) : QString();
    if (path.isEmpty())
        return;
    // With no prompt attached, an existing file is overwritten without asking.
    if (QFileInfo::exists(path) && m_prompt
        && !m_prompt->askYesNo(LangText(Txt::AskOverwriteFile), LangText(Txt::SystemMessage),
                               UserPrompt::Icon::Warning))
        return;
    QString error;
    // A failed save goes to the log and to a message box as one line: the failure text, the native
    // path and the reason.
    if (!SaveGridCsv(path, *m_model, &error)) {
        const QString line =
            LangText(Txt::SaveDataFailed) + QDir::toNativeSeparators(path) + QStringLiteral(": ") + error;
        if (m_log)
            m_log->AppendLog(false, line);
        if (m_prompt)
            m_prompt->inform(line, LangText(Txt::SystemMessage), UserPrompt::Icon::Error);
        return;
    }
    if (m_log)
        m_log->AppendLog(true, LangText(Txt::GridSaved));
}

void DataPage::setUpPrinter(QPrinter &printer) const
{
    SetUpGridPrinter(printer, *m_model, grdDetailData->font());
}

int DataPage::printGrid(QPrinter &printer) const
{
    return PrintHistoryGrid(printer, *m_model, LangText(Txt::DetailDataGrid), grdDetailData->font());
}

void DataPage::btnPrintDataGridClick()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(LangText(Txt::DetailDataGrid));
    // The printer is set up from the model before the preview opens; the preview then asks
    // printGrid for the pages through paintRequested whenever it needs them.
    setUpPrinter(printer);
    QPrintPreviewDialog preview(&printer, this);
    preview.setWindowTitle(LangText(Txt::DetailDataGrid));
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter *p) { printGrid(*p); });
    preview.exec();
}

void DataPage::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // A refill that onScanPassFinished put off while the page was hidden runs once here.
    if (std::exchange(m_refillOnShow, false)) {
        FillHistoryGrid(ChartYear, ChartMonth);
        RefreshEnergyCharts(ChartYear, ChartMonth);
    }
}

void DataPage::onScanPassFinished()
{
    const QDate today = m_clock ? m_clock->today() : QDate::currentDate();
    // All years include the current one; a year or month only when it is the current one.
    const bool current = ChartYear == 0
                         || (ChartYear == today.year() && (ChartMonth == 0 || ChartMonth == today.month()));
    if (!current)
        return;
    // Off screen, the refill waits until the page is shown: a pass costs the window's thread
    // nothing for a page no one looks at.
    if (!isVisible()) {
        m_refillOnShow = true;
        return;
    }
    const int y = ChartYear, m = ChartMonth;
    FillHistoryGrid(y, m);
    RefreshEnergyCharts(y, m);
}

void DataPage::pnlTabDataResize()
{
    const int w = width(), h = height();
    // Grid and charts each take half of what three 5-pixel margins leave: a width of 1015 gives
    // 500 each, with the charts starting at x 510.
    const int gridWidth = (w - 15) / 2;
    pnlHistoryDataGrid->setGeometry(5, 5, gridWidth, h - 10);
    pnlDataChartBack->setGeometry(gridWidth + 10, 5, w - gridWidth - 15, h - 10);
}

void DataPage::pnlDataChartBackResize()
{
    // Two 5-pixel handles are taken off first. At height 610 a third is 200: all shown gives 200,
    // 200 and 200; the yearly chart alone gets 610, with no handle reserved.
    const int third = (pnlDataChartBack->height() - 10) / 3;
    const int daily = pnlDailyChart->isHidden() ? 0 : third;
    const int monthly = pnlMonthlyChart->isHidden() ? 0 : third;
    const int handles = (daily ? 5 : 0) + (monthly ? 5 : 0);
    // The yearly chart takes the rest, and never less than 1.
    const int yearly = qMax(1, pnlDataChartBack->height() - daily - monthly - handles);
    pnlDataChartBack->setSizes({daily, monthly, yearly});
}

void DataPage::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    pnlTabDataResize();
}

bool DataPage::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == pnlDataChartBack && e->type() == QEvent::Resize)
        pnlDataChartBackResize();
    // The event is not consumed, so the splitter still handles its own resize.
    return QWidget::eventFilter(watched, e);
}
