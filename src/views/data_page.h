#pragma once
// The Data tab: the history grid of one month, one year or all years beside the three
// energy bar charts, the period selectors and the Show Data, Save Grid Data and Print Grid
// buttons of the tab's header strip. The grid and the charts are read on the store thread
// and shown when the read is back; a newer Show Data overtakes a read still on its way.

#include "store/latest_request.h"

#include <QWidget>
#include <functional>
#include <memory>

class Clock;
class EnergyBarChart;
class FileTypesByName;
class HistoryGrid;
class HistoryGridModel;
class StoreThread;
class LogSink;
class QComboBox;
class QFrame;
class QLabel;
class QPrinter;
class QPushButton;
class QSplitter;
class UserPrompt;

class DataPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int FirstListedYear = 2018;
    static constexpr int LastListedYear = 2060;

    explicit DataPage(QWidget *parent = nullptr);
    ~DataPage() override;

    // The store and the seams the page works with; nothing is read before this.
    void attach(StoreThread &store, Clock *clock, UserPrompt *prompt, LogSink *log);
    // The selectors and buttons that belong in the tab's header strip.
    QWidget *headerTools() const { return m_tools; }
    // Asks for the export file; returns an empty path when cancelled. The default is the
    // save dialog.
    void setSaveFileChooser(std::function<QString(const QString &proposedPath)> chooser);

    // First show: the selectors list 2018..2060 and 1..12 with the current year and month
    // chosen, and the grid and the charts show that month.
    void setUp();
    // For screenshots: "month" (the last whole month), "year" (the current year) or "all"
    // chosen in the selectors, then Show Data.
    void showPeriodForShot(const QString &period);
    // The language-dependent header cells of the grid, then every column fitted again.
    void applyLanguage();

    // The shown period: year 0 all years, month 0 the whole year.
    int ChartYear = 0;
    int ChartMonth = 0;
    // A read of the grid or the charts is on its way.
    bool busy() const;

    HistoryGridModel &gridModel() const { return *m_model; }
    HistoryGrid *grid() const { return grdDetailData; }
    EnergyBarChart *dailyChart() const { return DailyChart; }
    EnergyBarChart *monthlyChart() const { return MonthlyChart; }
    EnergyBarChart *yearlyChart() const { return YearlyChart; }

    // The grid on a printer, titled with text 491 in the current language; returns the
    // number of pages.
    int printGrid(QPrinter &printer) const;
    // The print defaults for the grid as it stands: landscape when it is wider than tall,
    // margins of at least 10 mm.
    void setUpPrinter(QPrinter &printer) const;

public slots:
    void FillHistoryGrid(int year, int month);
    void RefreshEnergyCharts(int year, int month);
    void btnShowDataClick();
    void cmbYearListChange();
    void cmbMonthListChange();
    void btnExportDataGridClick();
    void btnPrintDataGridClick();
    // A recorded scan pass: refill grid and charts when they show the current period.
    void onScanPassFinished();
    void pnlTabDataResize();
    void pnlDataChartBackResize();

signals:
    // Every read sent so far is shown (or dropped for a newer one, or failed).
    void shown();

protected:
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    QFrame *chartPanel(const QString &name, QLabel *&title, const QString &titleName, const QString &titleText,
                       EnergyBarChart *chart);

    std::unique_ptr<HistoryGridModel> m_model;
    void readsSettled();

    StoreThread *m_store = nullptr;
    LatestRequest m_gridRead, m_chartRead;
    Clock *m_clock = nullptr;
    UserPrompt *m_prompt = nullptr;
    LogSink *m_log = nullptr;
    // Why the grid read of the last Show Data failed; its chart read, failing the same way,
    // adds no second line.
    QString m_gridReadError;
    std::function<QString(const QString &)> m_chooseFile;
    std::unique_ptr<FileTypesByName> m_fileTypes;  // the save dialog's icons and types
    // Show Data was pressed: the next filled grid opens at its first row and column.
    bool m_scrollHome = false;
    // A pass recorded the shown period while the page was hidden.
    bool m_refillOnShow = false;

    QWidget *m_tools;
    QLabel *Label5, *Label6;
    QComboBox *cmbYearList, *cmbMonthList, *cmbInverterList;
    QPushButton *btnShowData, *btnExportDataGrid, *btnPrintDataGrid;
    QFrame *pnlHistoryDataGrid;
    QLabel *lblStatusData6;
    HistoryGrid *grdDetailData;
    QSplitter *pnlDataChartBack;
    QFrame *pnlDailyChart, *pnlMonthlyChart, *pnlYearlyChart;
    QLabel *lblStatusData4, *lblStatusData7, *lblStatusData3;
    EnergyBarChart *DailyChart, *MonthlyChart, *YearlyChart;
};
