// The labels under the charts as they are drawn, in the real window at its smallest size and
// at 1400x900, in English and Simplified Chinese: the Data tab's daily chart of a 31-day month
// shows 31 distinct day numbers, the day power curve its time labels, every one whole (no
// "…"), inside the chart and clear of its neighbours, with the axis title "Time" whole under them.

#include "support/gui_fixture.h"

#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "views/axis_label_band.h"
#include "views/data_page.h"
#include "views/day_power_chart.h"
#include "views/energy_charts.h"
#include "views/overviews_page.h"

#include <QComboBox>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

namespace {

// Every text the chart's scene shows, the library's own axis and value labels included.
QStringList sceneTexts(QChartView *view)
{
    QStringList out;
    for (QGraphicsItem *item : view->scene()->items()) {
        if (!item->isVisible())
            continue;
        if (auto *t = dynamic_cast<QGraphicsTextItem *>(item))
            out << t->toPlainText();
        else if (auto *s = dynamic_cast<QGraphicsSimpleTextItem *>(item))
            out << s->text();
    }
    return out;
}

QRect onView(QChartView *view, const QGraphicsItem *item)
{
    return view->mapFromScene(item->sceneBoundingRect()).boundingRect();
}

}  // namespace

class TestChartLabels : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiFixture> fx;

    // What is wrong with the band as drawn now: a label cut, outside the view, on its
    // neighbour or on the title, or the title itself wrong; empty when nothing is.
    static QString bandProblem(QChartView *view, AxisLabelBand *band)
    {
        for (const QString &t : sceneTexts(view))
            if (t.contains(QChar(0x2026)) || t.contains(QLatin1String("...")))
                return QStringLiteral("\"%1\" is cut among: %2").arg(t, sceneTexts(view).join(u'|'));
        const QRect inside = view->viewport()->rect();
        QRect previous;
        for (QGraphicsSimpleTextItem *item : band->shownItems()) {
            const QRect r = onView(view, item);
            if (!item->isVisible())
                return QStringLiteral("label %1 is hidden").arg(item->text());
            if (!inside.contains(r))
                return QStringLiteral("label %1 at %2,%3 %4x%5 leaves the chart")
                    .arg(item->text()).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
            if (!previous.isNull() && r.left() < previous.right())
                return QStringLiteral("label %1 overlaps the one before it").arg(item->text());
            previous = r;
            if (r.intersects(onView(view, band->titleItem())))
                return QStringLiteral("label %1 runs into the axis title").arg(item->text());
        }
        if (band->plan().pixelSize < AxisLabelBand::MinPixelSize)
            return QStringLiteral("labels in %1 px type").arg(band->plan().pixelSize);
        if (band->titleItem()->text() != LangText(Txt::ChartTime))  // in the window's language
            return QStringLiteral("title \"%1\"").arg(band->titleItem()->text());
        if (!band->titleItem()->isVisible() || !inside.contains(onView(view, band->titleItem())))
            return QStringLiteral("the title is hidden or outside the chart");
        return QString();
    }

    // The band's labels are whole, inside the view, apart from each other and from the title.
    // The chart lays its axes out again after a change of range or size, in events still queued
    // when the data has arrived: the band is judged once that is done, and fails if it stays wrong.
    static void checkBand(QChartView *view, AxisLabelBand *band, QStringList *shown)
    {
        QTRY_VERIFY2_WITH_TIMEOUT(bandProblem(view, band).isEmpty(), qPrintable(bandProblem(view, band)), 10000);
        for (QGraphicsSimpleTextItem *item : band->shownItems())
            *shown << item->text();
    }

private slots:
    void init() { fx = std::make_unique<GuiFixture>(); }
    void cleanup() { fx.reset(); }

    void labelsAreWhole_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("language");
        QTest::newRow("smallest, English") << QSize(960, 600) << 1;
        QTest::newRow("smallest, Chinese") << QSize(960, 600) << 2;
        QTest::newRow("1400x900, English") << QSize(1400, 900) << 1;
        QTest::newRow("1400x900, Chinese") << QSize(1400, 900) << 2;
    }
    void labelsAreWhole()
    {
        QFETCH(QSize, size);
        QFETCH(int, language);
        QVERIFY(fx->exec(QStringLiteral("UPDATE SYSTEMINFO SET ILANGUAGE=?"), {language}));
        // A month of 31 days with energy on every day, and a day of five-minute readings.
        QList<QVariantList> dayRows, readings;
        for (int d = 1; d <= 31; ++d)
            dayRows.append({QStringLiteral("11000001"), QDateTime(QDate(2021, 3, d), QTime(12, 0)), 1.5 + d});
        QVERIFY(fx->execDetailRows(GuiFixture::historyInsert(), dayRows));
        for (int i = 0; i < 12 * 13; ++i)
            readings.append({QDateTime(QDate(2021, 3, 7), QTime(6 + i / 12, (i % 12) * 5)), 800 + 5 * i});
        QVERIFY(fx->execDetailRows(QStringLiteral("INSERT INTO TOTALPOWER(MIDATE,MIPOWERFIVE) VALUES(?,?)"), readings));
        auto w = fx->makeWindow();
        QVERIFY(fx->showAndStart(*w));
        w->resize(size);
        QTRY_COMPARE(w->size(), size);

        w->ShowTab(2);
        auto *data = w->findChild<DataPage *>();
        QVERIFY(data);
        w->findChild<QComboBox *>(QStringLiteral("cmbYearList"))->setCurrentText(QStringLiteral("2021"));
        w->findChild<QComboBox *>(QStringLiteral("cmbMonthList"))->setCurrentIndex(3);
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("btnShowData")), Qt::LeftButton);
        QVERIFY(GuiFixture::settle(*w));  // March 2021 shown, not the current month of the start
        EnergyBarChart *daily = data->dailyChart();
        QTRY_VERIFY(daily->isVisible() && daily->chart()->plotArea().width() > 0);
        QTRY_COMPARE(daily->labelBand()->shownItems().size(), 31);
        QStringList days;
        checkBand(daily, daily->labelBand(), &days);
        QStringList expected;
        for (int d = 1; d <= 31; ++d)
            expected << QString::number(d);
        QCOMPARE(days, expected);
        // The value axis of the month reads distinct ticks.
        QStringList unused;
        for (EnergyBarChart *c : {data->monthlyChart(), data->yearlyChart()})
            checkBand(c, c->labelBand(), &unused);

        w->ShowTab(0);
        auto *overviews = w->findChild<OverviewsPage *>();
        QVERIFY(overviews);
        overviews->ShowDayPowerChart(QDate(2021, 3, 7));
        QVERIFY(GuiFixture::settle(*w));
        DayPowerChart *curve = overviews->PowerChart;
        QTRY_VERIFY(curve->isVisible() && curve->chart()->plotArea().width() > 0);
        QStringList times;
        checkBand(curve, curve->labelBand(), &times);
        QVERIFY2(times.size() >= 8, qPrintable(times.join(u' ')));
        QCOMPARE(times.first(), QStringLiteral("0:00"));
        QCOMPARE(times, QStringList(curve->shownLabels()).filter(QRegularExpression(QStringLiteral("."))));
    }
};

QTEST_MAIN(TestChartLabels)
#include "tst_chart_labels.moc"
