// The Data tab on a history database in a temporary folder: the grid of a month, a year and
// all years with its sums, the three bar charts, Show Data, the live refill after a scan
// pass, the CSV export with its failures, and the printout as PDF.

#include "support/blocked_file.h"
#include "support/gui_fixture.h"

#include "app/system_init.h"
#include "common/conversions.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "store/database.h"
#include "store/store_thread.h"
#include "views/axis_label_band.h"
#include "views/data_page.h"
#include "views/energy_charts.h"
#include "views/grid_export.h"
#include "views/history_grid.h"
#include "views/history_grid_model.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFrame>
#include <QMouseEvent>
#include <QProcess>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

using Cells = QList<std::tuple<int, int, QString>>;
struct HistoryRow {
    QString id;
    QDateTime at;
    double kwh;
};
using Rows = QList<HistoryRow>;
Q_DECLARE_METATYPE(Cells)
Q_DECLARE_METATYPE(Rows)

namespace {

QDateTime at(int y, int m, int d, int h = 12)
{
    return QDateTime(QDate(y, m, d), QTime(h, 0));
}

// An RFC 4180 reader: records of fields, quotes doubled inside quoted fields.
QList<QStringList> parseCsv(const QString &text)
{
    QList<QStringList> records;
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (quoted) {
            if (ch == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (ch == u'"') {
                quoted = false;
            } else {
                field += ch;
            }
        } else if (ch == u'"') {
            quoted = true;
        } else if (ch == u',') {
            fields << field;
            field.clear();
        } else if (ch == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            fields << field;
            records << fields;
            fields.clear();
            field.clear();
            ++i;
        } else {
            field += ch;
        }
    }
    if (!field.isEmpty() || !fields.isEmpty())
        records << (fields << field);
    return records;
}

QString pdfText(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    if (!p.waitForFinished(20000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The words' boxes on the first page, in points from the top left.
QList<QRectF> pdfWords(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                                          QStringLiteral("-l"), QStringLiteral("1"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(20000))
        return {};
    QList<QRectF> out;
    const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\""));
    auto it = word.globalMatch(QString::fromUtf8(p.readAllStandardOutput()));
    while (it.hasNext()) {
        const auto m = it.next();
        out << QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                      QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
    }
    return out;
}

QSizeF pdfPageSize(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    if (!p.waitForFinished(20000))
        return {};
    const QRegularExpression size(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts"));
    const auto m = size.match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

int pdfPages(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    if (!p.waitForFinished(20000))
        return -1;
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n'))
        if (line.startsWith(QLatin1String("Pages:")))
            return line.mid(6).trimmed().toInt();
    return -1;
}

}  // namespace

class TestDataPage : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiFixture> fx;
    std::unique_ptr<StoreThread> store;
    std::unique_ptr<DataPage> page;
    ManualClock clock{at(2021, 3, 7, 9)};
    RecordingLog log;

    void makePage()
    {
        store = std::make_unique<StoreThread>(SystemDbSettings(), &log);
        page = std::make_unique<DataPage>();
        page->attach(*store, &clock, &fx->prompt, &log);
        page->resize(1000, 600);
        page->setUp();
        QVERIFY(settled());
    }
    void addRows(const Rows &rows)
    {
        QList<QVariantList> values;
        for (const HistoryRow &r : rows)
            values.append({r.id, r.at, r.kwh});
        QVERIFY(fx->execDetailRows(GuiFixture::historyInsert(), values));
    }
    // Every read sent to the store is back and shown.
    bool settled() const
    {
        return QTest::qWaitFor([this] { return !page->busy(); }, 20000);
    }
    QStringList rowTexts(int row) const
    {
        QStringList out;
        for (int c = 0; c < page->gridModel().columnCount(); ++c)
            out << page->gridModel().text(row, c);
        return out;
    }
    static QStringList labels(const ChartSource &s)
    {
        QStringList out;
        for (const ChartPoint &p : s)
            out << p.label;
        return out;
    }
    static QList<double> values(const ChartSource &s)
    {
        QList<double> out;
        for (const ChartPoint &p : s)
            out << p.y;
        return out;
    }
    template <typename T>
    T *child(const char *name) const
    {
        T *c = page->findChild<T *>(QString::fromLatin1(name));
        if (!c)
            qFatal("no control %s", name);
        return c;
    }

private slots:
    void init()
    {
        fx = std::make_unique<GuiFixture>();
        CurrentLanguage = 1;
        clock.set(at(2021, 3, 7, 9));
        log.lines.clear();
    }
    void cleanup()
    {
        page.reset();
        store.reset();
        fx.reset();
    }

    void grid_data()
    {
        QTest::addColumn<Rows>("history");
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("cols");
        QTest::addColumn<Cells>("cells");

        QTest::newRow("month without history") << Rows{{"11000001", at(2021, 2, 3), 1.0}} << 2021 << 3 << 3 << 34
            << Cells{{0, 0, "No."}, {0, 1, "ID"}, {0, 2, "2021-03"}, {0, 32, "2021-03"}, {0, 33, "Sub Amount"},
                     {1, 2, "1"}, {1, 32, "31"}, {2, 0, "Total"}, {2, 2, ""}, {2, 33, ""}};
        QTest::newRow("days 1 and 3 only") << Rows{{"11000001", at(2021, 3, 1, 10), 1.25},
                                                   {"11000001", at(2021, 3, 1, 11), 0.25},
                                                   {"11000001", at(2021, 3, 3), 2.26}}
            << 2021 << 3 << 4 << 34
            << Cells{{2, 0, "1"}, {2, 1, "11000001"}, {2, 2, "1.5"}, {2, 3, ""}, {2, 4, "2.26"}, {2, 5, ""},
                     {2, 33, "3.76"}, {3, 2, "1.5"}, {3, 3, ""}, {3, 4, "2.26"}, {3, 33, "3.76"}};
        QTest::newRow("a day summing to 0 is empty and not counted")
            << Rows{{"11000001", at(2021, 3, 2), 0.0}, {"12000002", at(2021, 3, 2), 0.004},
                    {"12000002", at(2021, 3, 4), 2.0}}
            << 2021 << 3 << 5 << 34
            << Cells{{2, 1, "11000001"}, {2, 3, ""}, {2, 33, ""}, {3, 1, "12000002"}, {3, 3, ""},
                     {3, 5, "2"}, {3, 33, "2"}, {4, 3, ""}, {4, 5, "2"}, {4, 33, "2"}};
        QTest::newRow("year: its number in the first month column")
            << Rows{{"11000001", at(2021, 1, 5), 3.0}, {"11000001", at(2021, 12, 31, 23), 4.5},
                    {"13000003", at(2021, 6, 1), 1.0}}
            << 2021 << 0 << 5 << 15
            << Cells{{0, 2, "2021"}, {0, 3, ""}, {1, 2, "1"}, {1, 13, "12"}, {0, 14, "Sub Amount"},
                     {2, 2, "3"}, {2, 13, "4.5"}, {2, 14, "7.5"}, {3, 7, "1"}, {4, 14, "8.5"}};
        QTest::newRow("all years: from the first year with history")
            << Rows{{"11000001", at(2019, 5, 1), 10.0}, {"11000001", at(2021, 2, 1), 5.5}}
            << 0 << 0 << 4 << 6
            << Cells{{0, 0, "No."}, {0, 1, "ID"}, {0, 2, "2019"}, {0, 3, "2020"}, {0, 4, "2021"},
                     {0, 5, "Sub Amount"}, {2, 2, "10"}, {2, 3, ""}, {2, 4, "5.5"}, {2, 5, "15.5"}, {3, 5, "15.5"}};
    }
    void grid()
    {
        QFETCH(Rows, history);
        QFETCH(int, year);
        QFETCH(int, month);
        addRows(history);
        makePage();
        page->FillHistoryGrid(year, month);
        QVERIFY(settled());
        const HistoryGridModel &m = page->gridModel();
        QTEST(m.rowCount(), "rows");
        QTEST(m.columnCount(), "cols");
        QFETCH(Cells, cells);
        for (const auto &[r, c, text] : cells)
            QVERIFY2(m.text(r, c) == text, qPrintable(QStringLiteral("cell %1,%2 is '%3', not '%4'")
                                                          .arg(r).arg(c).arg(m.text(r, c), text)));
        // The merged cells: No., ID and Sub Amount over both header rows, Total over both
        // label columns; the hidden inverter list holds one item per data row.
        QVERIFY(m.spans().contains(HistoryGridModel::Span{0, 0, 2, 1}));
        QVERIFY(m.spans().contains(HistoryGridModel::Span{0, m.columnCount() - 1, 2, 1}));
        QVERIFY(m.spans().contains(HistoryGridModel::Span{m.rowCount() - 1, 0, 1, 2}));
        QCOMPARE(child<QComboBox>("cmbInverterList")->count(), m.rowCount() - 3);
        // Header rows and label columns stay in place: they live in the fixed parts.
        HistoryGrid *g = page->grid();
        QVERIFY(g->isRowHidden(0) && g->isColumnHidden(1));
        QVERIFY(!g->topView()->isRowHidden(1) && g->topView()->isRowHidden(2));
        QVERIFY(!g->leftView()->isColumnHidden(1) && g->leftView()->isColumnHidden(2));
        if (m.rowCount() > 3)
            QCOMPARE(m.data(m.index(2, 2), Qt::TextAlignmentRole).toInt(), int(Qt::AlignVCenter | Qt::AlignRight));
    }

    void barCharts()
    {
        // No history at all: five zero years 1..5.
        makePage();
        QCOMPARE(labels(page->yearlyChart()->source()), QStringList({"1", "2", "3", "4", "5"}));
        QCOMPARE(values(page->yearlyChart()->source()), QList<double>({0, 0, 0, 0, 0}));

        addRows({{"11000001", at(2019, 4, 2), 1.234}, {"11000001", at(2021, 3, 5), 2.0},
                 {"12000002", at(2021, 3, 5), 0.5}, {"12000002", at(2021, 11, 1), 7.0}});
        page->RefreshEnergyCharts(2021, 3);
        QVERIFY(settled());
        QCOMPARE(labels(page->yearlyChart()->source()), QStringList({"2019", "2020", "2021", "2022", "2023"}));
        QCOMPARE(values(page->yearlyChart()->source()), QList<double>({1.23, 0, 9.5, 0, 0}));
        const ChartSource monthly = page->monthlyChart()->source();
        QCOMPARE(monthly.size(), 12);
        QCOMPARE(monthly[2].y, 2.5);
        QCOMPARE(monthly[10].y, 7.0);
        QCOMPARE(monthly[0].y, 0.0);
        const ChartSource daily = page->dailyChart()->source();
        QCOMPARE(daily.size(), 31);
        QCOMPARE(daily[4], (ChartPoint{5, 2.5, "5"}));
        // What is drawn is the source.
        QCOMPARE(page->dailyChart()->barSet()->count(), 31);
        QCOMPARE(page->dailyChart()->barSet()->at(4), 2.5);
        QCOMPARE(page->yearlyChart()->categoryAxis()->categories().first(), QStringLiteral("2019"));

        // The whole year leaves the daily bars as they were; all years the monthly ones too.
        page->RefreshEnergyCharts(2019, 0);
        QVERIFY(settled());
        QCOMPARE(page->dailyChart()->source(), daily);
        QCOMPARE(page->monthlyChart()->source()[3].y, 1.23);
        page->RefreshEnergyCharts(0, 0);
        QVERIFY(settled());
        QCOMPARE(page->monthlyChart()->source()[3].y, 1.23);

        // February of a leap year.
        page->RefreshEnergyCharts(2024, 2);
        QVERIFY(settled());
        QCOMPARE(page->dailyChart()->source().size(), 29);
        QCOMPARE(page->dailyChart()->source().last().label, QStringLiteral("29"));
    }

    // Value marks: in a bar that holds them, above one too short; each in a colour that reads
    // on what is behind it (4.5:1 or more).
    void barMarksReadOnTheirBars()
    {
        addRows({{"11000001", at(2021, 3, 5), 40.0}, {"11000001", at(2021, 3, 6), 0.25},
                 {"11000001", at(2021, 3, 7), 39.5}});
        makePage();
        page->resize(1240, 700);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        EnergyBarChart *daily = page->dailyChart();
        QTRY_VERIFY(daily->chart()->plotArea().height() > 60);
        QCoreApplication::processEvents();
        const QVector<EnergyBarChart::Mark> marks = daily->marks();
        QCOMPARE(marks.size(), 31);
        const QColor white = daily->chart()->backgroundBrush().color();
        for (int day : {5, 6, 7}) {
            const EnergyBarChart::Mark &m = marks[day - 1];
            const QRectF bar = daily->barRect(day - 1);
            QCOMPARE(m.text, QString::number(daily->source()[day - 1].y, 'g', 9));
            if (day == 6) {
                QVERIFY(!m.inside);
                QVERIFY2(m.rect.bottom() <= bar.top() + 0.5, qPrintable(QStringLiteral("%1 %2").arg(m.rect.bottom()).arg(bar.top())));
            } else {
                QVERIFY(m.inside);
                QVERIFY(bar.contains(m.rect));
            }
            const QColor behind = m.inside ? daily->barColour() : white;
            QVERIFY2(EnergyBars::Contrast(m.colour, behind) >= 4.5, qPrintable(m.text));
            QVERIFY(m.rect.top() >= daily->chart()->plotArea().top() - 0.5);
        }
        // What is drawn: the mark of day 5 on its bar, the mark of day 6 on the white above its
        // bar, each standing out from what is behind it.
        const QImage img = daily->grab().toImage();
        auto inkOn = [&img](const QRectF &rect, const QColor &behind) {
            const QRect r = rect.toAlignedRect();
            int ink = 0;
            for (int x = r.left(); x <= r.right(); ++x)
                for (int y = r.top(); y <= r.bottom(); ++y)
                    ink += EnergyBars::Contrast(img.pixelColor(x, y), behind) > 3 ? 1 : 0;
            return ink;
        };
        QVERIFY2(inkOn(marks[4].rect, daily->barColour()) > 10, "day 5");
        QCOMPARE(img.pixelColor(marks[5].rect.center().toPoint() + QPoint(0, -int(marks[5].rect.height()) - 4)), QColor(Qt::white));
        QVERIFY2(inkOn(marks[5].rect, Qt::white) > 10, "day 6");
    }

    void showDataArrangesTheCharts_data()
    {
        QTest::addColumn<QString>("year");
        QTest::addColumn<int>("monthItem");
        QTest::addColumn<bool>("daily");
        QTest::addColumn<bool>("monthly");
        QTest::addColumn<int>("chartYear");
        QTest::addColumn<int>("chartMonth");
        QTest::newRow("year and month") << "2021" << 3 << true << true << 2021 << 3;
        QTest::newRow("year only") << "2021" << 0 << false << true << 2021 << 0;
        QTest::newRow("no year") << "" << 5 << false << false << 0 << 0;
    }
    void showDataArrangesTheCharts()
    {
        QFETCH(QString, year);
        QFETCH(int, monthItem);
        makePage();
        page->show();
        auto *years = child<QComboBox>("cmbYearList");
        auto *months = child<QComboBox>("cmbMonthList");
        QCOMPARE(years->count(), 1 + 2060 - 2018 + 1);
        QCOMPARE(years->currentText(), QStringLiteral("2021"));
        QCOMPARE(months->currentText(), QStringLiteral("3"));
        months->setCurrentIndex(monthItem);
        years->setCurrentText(year);
        if (year.isEmpty())
            QCOMPARE(months->currentIndex(), 0);  // no year: the month goes back to its empty item
        QTest::mouseClick(child<QPushButton>("btnShowData"), Qt::LeftButton);
        QVERIFY(settled());
        QTEST(page->ChartYear, "chartYear");
        QTEST(page->ChartMonth, "chartMonth");
        auto *daily = child<QFrame>("pnlDailyChart");
        auto *monthly = child<QFrame>("pnlMonthlyChart");
        auto *yearly = child<QFrame>("pnlYearlyChart");
        QTEST(daily->isVisible(), "daily");
        QTEST(monthly->isVisible(), "monthly");
        // Daily and monthly panels a third each of the column less the splitters; the
        // yearly panel fills the rest.
        auto *back = child<QSplitter>("pnlDataChartBack");
        const int third = (back->height() - 10) / 3;
        if (daily->isVisible())
            QCOMPARE(daily->height(), third);
        if (monthly->isVisible())
            QCOMPARE(monthly->height(), third);
        QCOMPARE(yearly->geometry().bottom(), back->height() - 1);
        // The grid's panel is half the tab less the gaps.
        QCOMPARE(child<QFrame>("pnlHistoryDataGrid")->width(), (page->width() - 15) / 2);
    }

    // A read that fails (the history file unreadable) shows no grid or bars of the period
    // before: an empty grid and empty charts with the reason on them, and one red line naming
    // the file; a chart read failing on its own says so too, and the next good read draws again.
    void failedReadShowsAnEmptyGridWithItsReason()
    {
        addRows({{"11000001", at(2021, 3, 5), 2.0}});
        makePage();
        page->FillHistoryGrid(2021, 3);
        page->RefreshEnergyCharts(2021, 3);
        QVERIFY(settled());
        QCOMPARE(page->gridModel().text(2, 1), QStringLiteral("11000001"));
        const QList<EnergyBarChart *> charts{page->yearlyChart(), page->monthlyChart(), page->dailyChart()};
        for (EnergyBarChart *chart : charts)
            QVERIFY2(chart->barSet()->count() > 0 && !chart->labelBand()->shownItems().isEmpty(),
                     qPrintable(chart->objectName()));

        const QString path = SystemDbSettings().detailDbPath;
        store->call([](StoreContext &c) { c.db.SwitchDetailCon(false, false); });
        BlockedFile blocked(path);
        QVERIFY(blocked.block());
        log.lines.clear();
        // Show Data: the grid's read and the charts' fail alike, and say so once.
        page->FillHistoryGrid(2021, 2);
        page->RefreshEnergyCharts(2021, 2);
        QVERIFY(settled());
        QCOMPARE(log.errors(), 1);
        const QString line = log.lines.first().text;
        QVERIFY2(line.startsWith(LangText(Txt::HistoryNotRead)) && line.contains(QStringLiteral("PVMDETAIL.FDB")),
                 qPrintable(line));
        for (int r = 0; r < page->gridModel().rowCount(); ++r)
            QVERIFY2(!rowTexts(r).contains(QStringLiteral("11000001")), qPrintable(rowTexts(r).join(u' ')));
        QCOMPARE(child<QWidget>("grdDetailData")->toolTip(), line);
        for (EnergyBarChart *chart : charts) {
            QVERIFY2(chart->source().isEmpty(), qPrintable(chart->objectName()));
            QCOMPARE(chart->barSet()->count(), 0);
            QVERIFY(chart->labelBand()->shownItems().isEmpty());
            QCOMPARE(chart->toolTip(), line);
        }

        // The charts read alone (a pass recorded the shown period) fail with their own line.
        page->RefreshEnergyCharts(2021, 2);
        QVERIFY(settled());
        QCOMPARE(log.errors(), 2);
        QCOMPARE(log.lines.last().text, line);

        QVERIFY(blocked.restore());
        page->FillHistoryGrid(2021, 3);
        page->RefreshEnergyCharts(2021, 3);
        QVERIFY(settled());
        QCOMPARE(log.errors(), 2);
        QCOMPARE(page->gridModel().text(2, 1), QStringLiteral("11000001"));
        for (EnergyBarChart *chart : charts) {
            QVERIFY2(chart->barSet()->count() > 0, qPrintable(chart->objectName()));
            QCOMPARE(chart->toolTip(), QString());
        }
    }

    void showDataPressedTwiceShowsTheSecondPeriodOnly()
    {
        addRows({{"11000001", at(2021, 3, 5), 2.0}, {"12000002", at(2020, 6, 5), 3.0}});
        store = std::make_unique<StoreThread>(SystemDbSettings(), &log);
        page = std::make_unique<DataPage>();
        page->attach(*store, &clock, &fx->prompt, &log);
        QSignalSpy fills(&page->gridModel(), &QAbstractItemModel::modelReset);
        QSignalSpy shown(page.get(), &DataPage::shown);
        // The second press comes before the first read is back: the first period never shows.
        page->FillHistoryGrid(2021, 3);
        page->RefreshEnergyCharts(2021, 3);
        page->FillHistoryGrid(2020, 0);
        page->RefreshEnergyCharts(2020, 0);
        QVERIFY(page->busy());
        QVERIFY(settled());
        QCOMPARE(fills.count(), 1);
        QCOMPARE(shown.count(), 1);
        QCOMPARE(page->gridModel().rowCount(), 4);  // header, one inverter, sub-amount, total
        QCOMPARE(page->gridModel().text(2, 1), QStringLiteral("12000002"));
        QVERIFY(page->dailyChart()->source().isEmpty());
        QCOMPARE(labels(page->monthlyChart()->source()).size(), 12);
        QCOMPARE(page->ChartYear, 2020);
    }

    void scanPassRefillsOnlyTheCurrentPeriod_data()
    {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<bool>("refilled");
        QTest::newRow("current month") << 2021 << 3 << true;
        QTest::newRow("current year") << 2021 << 0 << true;
        QTest::newRow("all years") << 0 << 0 << true;
        QTest::newRow("last month") << 2021 << 2 << false;
        QTest::newRow("last year") << 2020 << 0 << false;
    }
    void scanPassRefillsOnlyTheCurrentPeriod()
    {
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(bool, refilled);
        addRows({{"11000001", at(2020, 3, 7), 1.0}, {"11000001", at(2021, 2, 7), 1.0}});
        makePage();
        page->FillHistoryGrid(year, month);
        QVERIFY(settled());
        page->RefreshEnergyCharts(year, month);
        QVERIFY(settled());
        const int rows = page->gridModel().rowCount();
        addRows({{"11000001", at(2021, 3, 7, 8), 4.0}, {"12000002", at(2021, 3, 7, 8), 1.0}});
        // Hidden, the page waits to be shown before it reads the pass.
        page->onScanPassFinished();
        QVERIFY(settled());
        QCOMPARE(page->gridModel().rowCount(), rows);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        QVERIFY(settled());
        QCOMPARE(page->gridModel().rowCount(), refilled ? 5 : rows);
        // Shown, a pass is read at once.
        addRows({{"13000003", at(2021, 3, 7, 9), 1.0}});
        page->onScanPassFinished();
        QVERIFY(settled());
        QCOMPARE(page->gridModel().rowCount(), refilled ? 6 : rows);
        double year2021 = -1;
        for (const ChartPoint &p : page->yearlyChart()->source())
            if (p.label == QLatin1String("2021"))
                year2021 = p.y;
        QCOMPARE(year2021, refilled ? 7.0 : 1.0);
    }

    // The save dialog opens in Documents, or in the home folder when there is none: never in
    // the working folder.
    void exportFolder()
    {
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
        QCOMPARE(ExportFolder(), home.path());
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Documents")));
        QCOMPARE(ExportFolder(), home.filePath(QStringLiteral("Documents")));
    }

    void exportMonth()
    {
        addRows({{"11000001", at(2021, 3, 1), 1.5}, {"12000002", at(2021, 3, 31), 2.0}});
        makePage();
        QTemporaryDir out;
        const QString path = out.filePath(QStringLiteral("march.csv"));
        QString proposed;
        page->setSaveFileChooser([&](const QString &p) {
            proposed = p;
            return path;
        });
        clock.set(QDateTime(QDate(2021, 3, 5), QTime(14, 30, 9)));
        QTest::mouseClick(child<QPushButton>("btnExportDataGrid"), Qt::LeftButton);
        QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("pvmon_data_20213514309.csv"));
        // In the Documents folder when there is one, else in the home folder.
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QCOMPARE(QFileInfo(proposed).absolutePath(), QFileInfo(documents).isDir() ? documents : QDir::homePath());
        QVERIFY(fx->prompt.asked().isEmpty());  // a new file: no question
        QCOMPARE(log.lines, (QList<LogLine>{{true, LangText(554)}}));

        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBFNo.,ID,2021-03,2021-03,"));
        QCOMPARE(bytes.count("\r\n"), 5);
        QCOMPARE(bytes.count('\n'), 5);
        QVERIFY(!bytes.contains('"'));
        const QList<QStringList> records = parseCsv(QString::fromUtf8(bytes.mid(3)));
        QCOMPARE(records.size(), 5);
        for (const QStringList &r : records)
            QCOMPARE(r.size(), 34);
        QCOMPARE(records[1][2], QStringLiteral("1"));
        QCOMPARE(records[1][32], QStringLiteral("31"));
        QCOMPARE(records[2].mid(0, 3), QStringList({"1", "11000001", "1.5"}));
        QCOMPARE(records[3][32], QStringLiteral("2"));
        QCOMPARE(records[4][0], QStringLiteral("Total"));
        QCOMPARE(records[4][33], QStringLiteral("3.5"));

        // An existing file: the question; No keeps it and logs nothing, Yes replaces it.
        f.close();
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("old");
        f.close();
        fx->prompt.answers = {false, true};
        page->btnExportDataGridClick();
        QCOMPARE(fx->prompt.asked().size(), 1);
        QCOMPARE(fx->prompt.asked()[0].text, LangText(383));
        QCOMPARE(fx->prompt.asked()[0].caption, LangText(4));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old"));
        f.close();
        QCOMPARE(log.lines.size(), 1);
        page->btnExportDataGridClick();
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bytes);
        QCOMPARE(log.lines.size(), 2);

        // Cancelling the dialog writes and logs nothing.
        page->setSaveFileChooser([](const QString &) { return QString(); });
        page->btnExportDataGridClick();
        QCOMPARE(log.lines.size(), 2);
        QCOMPARE(fx->prompt.asked().size(), 2);
    }

    // Sub amounts and totals are the energies summed, rounded once: the grid, the bars and
    // the CSV read the same figure as the database's own sum. Cells of 0.336 show 0.34, yet
    // three of them make 1.01, not 1.02.
    void totalsAgreeWithTheBarsAndTheDatabase()
    {
        addRows({{"11000001", at(2021, 3, 1), 0.336}, {"11000001", at(2021, 3, 2), 0.336},
                 {"11000001", at(2021, 3, 3), 0.336}, {"11000001", at(2021, 3, 5), 1.114},
                 {"12000002", at(2021, 3, 5), 1.114}, {"13000003", at(2021, 3, 5), 1.114}});
        makePage();
        auto sqlSum = [this](const QString &where) {
            const QVariant v =
                fx->valueDetail(QStringLiteral("SELECT SUM(MIPOWERKWHFIVE) FROM DETAILHISTORY WHERE ") + where);
            return v.isValid() ? RoundDecimals(2, v.toDouble()) : -1.0;
        };
        const HistoryGridModel &m = page->gridModel();
        QCOMPARE(m.text(2, 2), QStringLiteral("0.34"));
        // One inverter's month: 1.008 + 1.114.
        QCOMPARE(m.text(2, 33), FormatNumber(sqlSum("MIID='11000001'")));
        QCOMPARE(m.text(2, 33), QStringLiteral("2.12"));
        // Day 5 of the plant: three cells of 1.11 make 3.34, as the day's bar says.
        QCOMPARE(m.text(5, 6), QStringLiteral("3.34"));
        QCOMPARE(page->dailyChart()->source()[4].y, 3.34);
        QCOMPARE(page->dailyChart()->source()[4].y, sqlSum("EXTRACT(DAY FROM MIDATE)=5"));
        // The grand total is the month's bar.
        QCOMPARE(m.text(5, 33), FormatNumber(page->monthlyChart()->source()[2].y));
        QCOMPARE(m.text(5, 33), FormatNumber(sqlSum("1=1")));

        // The CSV carries the same figures.
        QTemporaryDir out;
        const QString path = out.filePath(QStringLiteral("march.csv"));
        page->setSaveFileChooser([&](const QString &) { return path; });
        page->btnExportDataGridClick();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QStringList> records = parseCsv(QString::fromUtf8(f.readAll().mid(3)));
        QCOMPARE(records.size(), 6);
        QCOMPARE(records[2][33], QStringLiteral("2.12"));
        QCOMPARE(records[5][6], QStringLiteral("3.34"));
        QCOMPARE(records[5][33], m.text(5, 33));

        // The year's sub amount and the all-years cell of the same inverter and year agree.
        page->FillHistoryGrid(2021, 0);
        QVERIFY(settled());
        QCOMPARE(m.text(2, 14), QStringLiteral("2.12"));
        page->FillHistoryGrid(0, 0);
        QVERIFY(settled());
        QCOMPARE(m.text(0, 2), QStringLiteral("2021"));
        QCOMPARE(m.text(2, 2), QStringLiteral("2.12"));
    }

    // The month's title reads at the visible left of its merged cell, also when the grid is
    // narrower than the month and scrolled; a column's edge in the header rows drags wider.
    // Show Data starts at the first period column whatever was scrolled before: after a month
    // scrolled to its end, the year opens at month 1, its header above it and the bar's
    // thumb at the left.
    void showDataStartsAtTheFirstColumn()
    {
        addRows({{"11000001", at(2021, 3, 1), 1234.5}, {"11000001", at(2021, 3, 31), 2.0},
                 {"12000002", at(2021, 7, 2), 3.0}});
        makePage();
        page->resize(700, 400);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        HistoryGrid *g = page->grid();
        QScrollBar *bar = g->horizontalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        QVERIFY(g->columnAt(0) > 20);

        child<QComboBox>("cmbMonthList")->setCurrentIndex(0);  // the whole year
        QTest::mouseClick(child<QPushButton>("btnShowData"), Qt::LeftButton);
        QVERIFY(settled());
        QCoreApplication::processEvents();
        QCOMPARE(page->gridModel().columnCount(), 2 + 12 + 1);
        QVERIFY(bar->maximum() > 0);  // the year is wider than the grid too
        QCOMPARE(bar->value(), 0);
        auto firstShown = [](QTableView *v, int y) { return v->indexAt(QPoint(1, y)).column(); };
        QCOMPARE(firstShown(g, 1), HistoryGridModel::FixedCols);
        QTableView *top = g->topView();
        QCOMPARE(firstShown(top, HistoryGrid::DefaultRowHeight + 2), HistoryGridModel::FixedCols);
        QCOMPARE(page->gridModel().text(1, firstShown(top, HistoryGrid::DefaultRowHeight + 2)), QStringLiteral("1"));

        // Scrolled down and right, Show Data of the same year starts at the top left again.
        bar->setValue(bar->maximum());
        QTest::mouseClick(child<QPushButton>("btnShowData"), Qt::LeftButton);
        QVERIFY(settled());
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), 0);
        QCOMPARE(firstShown(top, HistoryGrid::DefaultRowHeight + 2), HistoryGridModel::FixedCols);
    }

    void monthTitleStaysInSightAndColumnsResize()
    {
        addRows({{"11000001", at(2021, 3, 1), 1234.5}, {"11000001", at(2021, 3, 31), 2.0}});
        makePage();
        page->resize(700, 400);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        HistoryGrid *g = page->grid();
        QTableView *top = g->topView();
        QVERIFY(g->horizontalScrollBar()->maximum() > 0);  // the month is wider than the grid
        auto inkAtLeft = [top] {
            const QImage img = top->viewport()->grab().toImage();
            int dark = 0;
            for (int y = 2; y < HistoryGrid::DefaultRowHeight - 2; ++y)
                for (int x = 2; x < 70; ++x)
                    dark += qGray(img.pixel(x, y)) < 128 ? 1 : 0;
            return dark;
        };
        QTRY_VERIFY(inkAtLeft() > 20);
        g->horizontalScrollBar()->setValue(g->horizontalScrollBar()->maximum() / 2);
        QTRY_VERIFY(inkAtLeft() > 20);
        g->horizontalScrollBar()->setValue(0);

        // Day 1's column: drag its right edge 30 pixels to the right.
        const int before = g->columnWidth(2);
        const int edge = top->columnViewportPosition(2) + top->columnWidth(2);
        const int y = HistoryGrid::DefaultRowHeight + 5;
        QTest::mousePress(top->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
        QMouseEvent move(QEvent::MouseMove, QPointF(edge + 30, y), top->viewport()->mapToGlobal(QPointF(edge + 30, y)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(top->viewport(), &move);
        QTest::mouseRelease(top->viewport(), Qt::LeftButton, {}, QPoint(edge + 30, y));
        QCOMPARE(g->columnWidth(2), before + 30);
        QCOMPARE(top->columnWidth(2), before + 30);
    }

    void csvQuotesOnlyWhereNeeded_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("written");
        QTest::newRow("number") << "12.34" << "12.34";
        QTest::newRow("chinese") << "小计" << "小计";
        QTest::newRow("comma") << "a,b" << "\"a,b\"";
        QTest::newRow("quote") << "say \"hi\"" << "\"say \"\"hi\"\"\"";
        QTest::newRow("line break") << "two\nlines" << "\"two\nlines\"";
    }
    void csvQuotesOnlyWhereNeeded()
    {
        QFETCH(QString, field);
        QTEST(CsvField(field), "written");
        QCOMPARE(parseCsv(CsvField(field) + QStringLiteral(",x\r\n")), (QList<QStringList>{{field, "x"}}));
    }

    // The save dialog tells its entries' types by their names: listing a folder opens no file
    // in it. (Qt's own way reads a file without a known extension, and /proc/kmsg blocks that
    // read, the listing with it, and the window at the dialog's close.)
    void saveDialogListsWithoutOpeningAFile()
    {
        makePage();
        QTemporaryDir folder;
        for (const char *name : {"kmsg", "grid.csv", "notes"}) {
            QFile f(folder.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("PVMON test\n");
        }
        QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("sub"))));
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
        QVERIFY(inotify_add_watch(watch, QFile::encodeName(folder.path()).constData(), IN_OPEN) >= 0);

        bool listed = false, dialogSeen = false;
        QStringList types;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!d)
                return;
            poll.stop();
            dialogSeen = true;
            QCOMPARE(d->windowTitle(), LangText(Txt::SaveGridData));
            QCOMPARE(d->acceptMode(), QFileDialog::AcceptSave);
            auto *model = d->findChild<QFileSystemModel *>();
            // Every entry shown, so that the rows tell when every one has been typed.
            d->setNameFilter(QStringLiteral("*"));
            d->setDirectory(folder.path());
            listed = model && QTest::qWaitFor([&] { return model->rowCount(model->index(folder.path())) == 4; }, 10000);
            if (listed) {
                const QModelIndex parent = model->index(folder.path());
                for (int r = 0; r < model->rowCount(parent); ++r)
                    types << model->type(model->index(r, 0, parent));
            }
            d->reject();
        });
        poll.start();
        page->btnExportDataGridClick();
        QVERIFY(dialogSeen);
        QVERIFY(listed);
        QVERIFY2(!types.contains(QString()), qPrintable(types.join(u'|')));
        // What inotify saw opened in the folder: the folder itself (to list it), no file.
        QStringList opened;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
            for (char *p = buffer; p < buffer + n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(p);
                if (e->len > 0 && !(e->mask & IN_ISDIR))
                    opened << QString::fromLocal8Bit(e->name);
                p += sizeof(inotify_event) + e->len;
            }
        QVERIFY2(opened.isEmpty(), qPrintable(opened.join(u' ')));
        QCOMPARE(log.lines.size(), 0);  // cancelled: nothing saved
    }

    // A failed save says why in the user's language, not in the system's English: a folder
    // that is not there, one where no file can be made (/proc), a folder of the file's name,
    // no permission.
    void exportFailureSaysWhyInTheUsersLanguage_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("reason");
        for (int language : {1, 2, 3})
            QTest::addRow("no such folder, language %d", language) << "missing" << language << int(Txt::FileNoFolder);
        QTest::newRow("/proc") << "proc" << 3 << int(Txt::FileCannotCreate);
        QTest::newRow("a folder of that name") << "folder" << 2 << int(Txt::FileIsFolder);
        QTest::newRow("no permission") << "readonly" << 2 << int(Txt::FileNoPermission);
    }
    void exportFailureSaysWhyInTheUsersLanguage()
    {
        QFETCH(QString, how);
        QFETCH(int, language);
        QFETCH(int, reason);
        if (how == QLatin1String("readonly") && geteuid() == 0)
            QSKIP("permissions do not bind the superuser");
        addRows({{"11000001", at(2021, 3, 1), 1.5}});
        makePage();
        QTemporaryDir out;
        QString path = out.filePath(QStringLiteral("grid.csv"));
        if (how == QLatin1String("missing"))
            path = out.filePath(QStringLiteral("gone/grid.csv"));
        else if (how == QLatin1String("proc"))
            path = QStringLiteral("/proc/pvmon-grid.csv");
        else if (how == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else
            QVERIFY(QFile::setPermissions(out.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const auto restore = qScopeGuard([&] {
            CurrentLanguage = 1;
            QFile::setPermissions(out.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        CurrentLanguage = language;
        page->setSaveFileChooser([&](const QString &) { return path; });
        fx->prompt.answers = {true};
        page->btnExportDataGridClick();
        QCOMPARE(fx->prompt.shown().size(), 1);
        const QString shown = fx->prompt.shown()[0].text;
        QCOMPARE(shown, LangTextIn(language, Txt::SaveDataFailed) + QDir::toNativeSeparators(path) + QStringLiteral(": ")
                            + LangTextIn(language, reason));
        QCOMPARE(log.lines.size(), 1);
        QCOMPARE(log.lines[0].text, shown);
    }

    // The other causes are known by the system's text; a cause not among them keeps it.
    void saveFailureReasonFromTheSystemsText_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("reason");
        QTest::newRow("disk full") << ENOSPC << int(Txt::FileDiskFull);
        QTest::newRow("quota") << EDQUOT << int(Txt::FileDiskFull);
        QTest::newRow("read-only file system") << EROFS << int(Txt::FileReadOnlyFs);
        QTest::newRow("not a folder on the way") << ENOTDIR << int(Txt::FileNoFolder);
        QTest::newRow("permission") << EACCES << int(Txt::FileNoPermission);
        QTest::newRow("other: the system's text") << EIO << -1;
    }
    void saveFailureReasonFromTheSystemsText()
    {
        QFETCH(int, code);
        QFETCH(int, reason);
        const auto restore = qScopeGuard([] { CurrentLanguage = 1; });
        CurrentLanguage = 2;
        QTemporaryDir out;
        QCOMPARE(SaveFailureReason(out.filePath(QStringLiteral("grid.csv")), qt_error_string(code)),
                 reason < 0 ? qt_error_string(code) : LangTextIn(2, reason));
    }

    void exportFailureKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("read-only folder") << "readonly";
        QTest::newRow("disk full") << "full";
        QTest::newRow("a folder of that name") << "folder";
    }
    void exportFailureKeepsTheOldFile()
    {
        QFETCH(QString, how);
        addRows({{"11000001", at(2021, 3, 1), 1.5}});
        makePage();
        QTemporaryDir out;
        QString path = out.filePath(QStringLiteral("grid.csv"));
        const QByteArray old("No.,ID\r\nkeep me\r\n");
        if (how == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        struct rlimit limit = {};
        getrlimit(RLIMIT_FSIZE, &limit);
        const struct rlimit saved = limit;
        if (how == QLatin1String("readonly")) {
            if (geteuid() == 0)
                QSKIP("permissions do not bind the superuser; the disk-full row shows the same");
            QVERIFY(QFile::setPermissions(out.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        } else if (how == QLatin1String("full")) {
            // Writes beyond 64 bytes fail as on a full disk.
            std::signal(SIGXFSZ, SIG_IGN);
            limit.rlim_cur = 64;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        page->setSaveFileChooser([&](const QString &) { return path; });
        fx->prompt.answers = {true};
        page->btnExportDataGridClick();
        setrlimit(RLIMIT_FSIZE, &saved);
        QFile::setPermissions(out.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QCOMPARE(fx->prompt.asked().size(), 1);  // it existed: the overwrite question came first
        QCOMPARE(fx->prompt.shown().size(), 1);
        QCOMPARE(fx->prompt.shown()[0].icon, UserPrompt::Icon::Error);
        QVERIFY(fx->prompt.shown()[0].text.startsWith(LangText(140)));
        QVERIFY(fx->prompt.shown()[0].text.contains(QStringLiteral("grid.csv")));
        QCOMPARE(log.lines.size(), 1);
        QCOMPARE(log.lines[0].ok, false);
        QCOMPARE(log.lines[0].text, fx->prompt.shown()[0].text);
        if (how == QLatin1String("folder")) {
            QVERIFY(QFileInfo(path + QStringLiteral("/inside")).isDir());
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), old);
        }
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).size(),
                 how == QLatin1String("folder") ? 0 : 1);  // no temporary file left behind
    }

    // A month of a few inverters is wider than tall: landscape. All years of sixty inverters
    // is tall and narrow: portrait.
    void printDefaults()
    {
        QList<QVariantList> rows;
        for (int k = 0; k < 60; ++k)
            rows.append({QStringLiteral("110%1").arg(k, 5, 10, QLatin1Char('0')), at(2021, 3, 1 + k % 3), 1.0 + k});
        QVERIFY(fx->execDetailRows(GuiFixture::historyInsert(), rows));
        makePage();
        page->FillHistoryGrid(0, 0);
        QVERIFY(settled());
        QPrinter tall(QPrinter::HighResolution);
        page->setUpPrinter(tall);
        QCOMPARE(tall.pageLayout().orientation(), QPageLayout::Portrait);
        QCOMPARE(tall.pageLayout().margins(QPageLayout::Millimeter), QMarginsF(10, 10, 10, 10));
        QVERIFY(fx->execDetail(QStringLiteral("DELETE FROM DETAILHISTORY WHERE MIID > '11000002'")));
        page->FillHistoryGrid(2021, 3);
        QVERIFY(settled());
        QCOMPARE(page->gridModel().rowCount(), 6);
        QPrinter wide(QPrinter::HighResolution);
        page->setUpPrinter(wide);
        QCOMPARE(wide.pageLayout().orientation(), QPageLayout::Landscape);
        QCOMPARE(wide.pageLayout().margins(QPageLayout::Millimeter), QMarginsF(10, 10, 10, 10));
    }

    void printToPdf_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("English") << 1;
        QTest::newRow("Simplified Chinese") << 2;
    }
    void printToPdf()
    {
        QFETCH(int, language);
        // Ninety inverters: more rows than one page holds.
        QList<QVariantList> rows;
        for (int k = 0; k < 90; ++k)
            rows.append({QStringLiteral("110%1").arg(k, 5, 10, QLatin1Char('0')), at(2021, 3, 1 + k % 28), 1.0 + k});
        QVERIFY(fx->execDetailRows(GuiFixture::historyInsert(), rows));
        CurrentLanguage = language;
        makePage();
        page->applyLanguage();
        QTemporaryDir out;
        const QString pdf = out.filePath(QStringLiteral("grid.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        page->setUpPrinter(printer);
        const int pages = page->printGrid(printer);
        QVERIFY(pages >= 2);
        QCOMPARE(pdfPages(pdf), pages);
        const QString text = pdfText(pdf);
        QCOMPARE(text.count(LangTextIn(language, 491)), pages);
        // Page numbers in the footer ("1 / 3"; the text extraction drops the blanks).
        const QString packed = QString(text).remove(u' ');
        for (int n = 1; n <= pages; ++n)
            QVERIFY(packed.contains(QStringLiteral("%1/%2").arg(n).arg(pages)));
        // The whole grid: header, first and last inverter, the total row.
        QVERIFY(text.contains(LangTextIn(language, 391)));
        QVERIFY(text.contains(QStringLiteral("11000000")));
        QVERIFY(text.contains(QStringLiteral("11000089")));
        QVERIFY(text.contains(LangTextIn(language, 23)));
        QVERIFY(text.contains(QStringLiteral("4095")));  // the grand total, 1 + 2 + ... + 90

        // On paper with the defaults: the type at least 7 pt high, nothing within 10 mm of an edge.
        const QList<QRectF> words = pdfWords(pdf);
        QVERIFY(words.size() > 100);
        const QSizeF sheet = pdfPageSize(pdf);
        const double mm10 = 72.0 / 25.4 * 10;
        QList<double> heights;
        for (const QRectF &w : words) {
            QVERIFY(w.left() >= mm10 - 0.5 && w.right() <= sheet.width() - mm10 + 0.5);
            QVERIFY(w.top() >= mm10 - 0.5 && w.bottom() <= sheet.height() - mm10 + 0.5);
            heights << w.height();
        }
        std::sort(heights.begin(), heights.end());
        QVERIFY2(heights[heights.size() / 2] >= 7.0, qPrintable(QString::number(heights[heights.size() / 2])));
    }
};

QTEST_MAIN(TestDataPage)
#include "tst_data_page.moc"
