// The dashboard's figures, the day curve's points and the Overviews layout rules.

#include "i18n/lang_table.h"
#include "store/station_model.h"
#include "views/dashboard.h"
#include "views/day_curve.h"
#include "views/day_power_chart.h"
#include "views/overviews_page.h"

#include <QTest>
#include <limits>
#include <memory>

// Checks the texts and gauge settings that DashboardFigures builds from the readings, the day
// curve's points, and the sizes of the Overviews page.
class TestDashboard : public QObject {
    Q_OBJECT

    static DashboardTexts figures(double p, double t, double l, qint64 price = 0, const QString &currency = "$")
    {
        // The price is a count of 1/10000 of the currency, so 4500 stands for 0.45 a kWh. The
        // symbol defaults to $.
        DashboardInputs in;
        in.power = p;
        in.today = t;
        in.lifetime = l;
        in.sellPrice = price;
        in.currencySymbol = currency;
        return DashboardFigures(in);
    }

private slots:
    // initTestCase runs once before every other slot; the captions expected below are the texts of
    // language 1.
    void initTestCase()
    {
        InitLangTable();
        CurrentLanguage = 1;
    }

    void nothingRecorded()
    {
        // Even at a price of 4500, no energy means zero income on both income cards.
        const DashboardTexts d = figures(0, 0, 0, 4500);
        QCOMPARE(d.cards[0], QStringLiteral(" $0"));
        QCOMPARE(d.cards[1], QStringLiteral(" $0"));
        QCOMPARE(d.cards[2], QStringLiteral("0 KWh"));
        QCOMPARE(d.cards[3], QStringLiteral("0 KWh"));
        // Card 4 carries no unit text, only the figure and a space.
        QCOMPARE(d.cards[4], QStringLiteral("0 "));
        for (int i = 5; i < 9; ++i)
            QCOMPARE(d.cards[i], QStringLiteral("0 Ton"));
        const QString units[3] = {"W", "KWh", "KWh"};
        const QString titles[3] = {"Current Power", "Today Generation", "Total Generation"};
        for (int i = 0; i < 3; ++i) {
            // At zero, each gauge drops to the lowest ceiling, 10.
            QCOMPARE(d.gauges[i].maximum, 10);
            QCOMPARE(d.gauges[i].position, 0);
            QCOMPARE(d.gauges[i].unit, units[i]);
            // A caption is the title, a carriage return, then the figure and its unit.
            QCOMPARE(d.gauges[i].caption, titles[i] + "\r0 " + units[i]);
        }
    }

    void gauges_data()
    {
        QTest::addColumn<int>("gauge");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("caption");
        // 3456 W is 3.456 KW: the caption rounds it to 3.46, the needle takes the whole part 3,
        // and the ceiling for 3.456 is 10.
        QTest::newRow("3456 W") << 0 << 3456.0 << 3 << 10 << "KW" << "Current Power\r3.46 KW";
        QTest::newRow("750 W") << 0 << 750.0 << 750 << 1000 << "W" << "Current Power\r750 W";
        // Shown as 1000 but still in W, with position 1000 on a ceiling of 1000.
        QTest::newRow("999.995 W keeps W") << 0 << 999.995 << 1000 << 1000 << "W" << "Current Power\r1000 W";
        QTest::newRow("45 KW") << 0 << 45000.0 << 45 << 100 << "KW" << "Current Power\r45 KW";
        QTest::newRow("2.5 MW") << 0 << 2.5e6 << 2 << 10 << "MW" << "Current Power\r2.5 MW";
        // Past 1 GW both the caption and the position stop at the 999.99 cap.
        QTest::newRow("above 1 GW") << 0 << 3.2e12 << 999 << 1000 << "GW" << "Current Power\r999.99 GW";
        QTest::newRow("today 1234.5 kWh") << 1 << 1234.5 << 1 << 10 << "MWh" << "Today Generation\r1.23 MWh";
        // The caption rounds to 12.35 although ScaleEnergy passes 12.3456 through; the ceiling is
        // 100 because 12.3456 is above 10.
        QTest::newRow("today 12.3456 kWh") << 1 << 12.3456 << 12 << 100 << "KWh" << "Today Generation\r12.35 KWh";
        QTest::newRow("lifetime 350 MWh") << 2 << 350000.0 << 350 << 500 << "MWh" << "Total Generation\r350 MWh";
        QTest::newRow("lifetime above 1 TWh") << 2 << 5e9 << 999 << 1000 << "TWh"
                                              << "Total Generation\r999.99 TWh";
    }
    void gauges()
    {
        QFETCH(int, gauge);
        QFETCH(double, value);
        // Only the gauge under test receives the value; the other two inputs are zero.
        const DashboardTexts d = figures(gauge == 0 ? value : 0, gauge == 1 ? value : 0, gauge == 2 ? value : 0);
        // QTEST compares against the column of that name in the current row.
        QTEST(d.gauges[gauge].position, "position");
        QTEST(d.gauges[gauge].maximum, "maximum");
        QTEST(d.gauges[gauge].unit, "unit");
        QTEST(d.gauges[gauge].caption, "caption");
    }

    void environmentalFiguresUseTheLifetimeEnergy()
    {
        // Cards 4 to 8 are the environmental figures for a lifetime of 650 kWh; cards 5 to 8 show
        // tonnes at two decimals.
        const DashboardTexts d = figures(0, 100, 650, 0);
        QCOMPARE(d.cards[3], QStringLiteral("650 KWh"));
        QCOMPARE(d.cards[4], QStringLiteral("99.7 "));
        QCOMPARE(d.cards[5], QStringLiteral("0.23 Ton"));
        QCOMPARE(d.cards[6], QStringLiteral("0.65 Ton"));
        QCOMPARE(d.cards[7], QStringLiteral("0.02 Ton"));
        QCOMPARE(d.cards[8], QStringLiteral("0.01 Ton"));
        // Income at a price of 0.
        QCOMPARE(d.cards[0], QStringLiteral(" $0"));
        QCOMPARE(d.cards[1], QStringLiteral(" $0"));
    }

    void income_data()
    {
        QTest::addColumn<double>("today");
        QTest::addColumn<double>("lifetime");
        QTest::addColumn<qint64>("price");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("all");
        // 12.5 x 0.45 = 5.625 shows as 5.63, and 650 x 0.45 = 292.5.
        QTest::newRow("0.45 a kWh") << 12.5 << 650.0 << qint64(4500) << " ¥5.63" << " ¥292.5";
        // 1 x 1.2345 shows 1.23, and 3 x 1.2345 = 3.7035 shows 3.7, with the trailing zero
        // dropped.
        QTest::newRow("four decimals") << 1.0 << 3.0 << qint64(12345) << " ¥1.23" << " ¥3.7";
        QTest::newRow("price 0") << 12.5 << 650.0 << qint64(0) << " ¥0" << " ¥0";
        // A negative price gives zero income, not a negative amount.
        QTest::newRow("negative price") << 12.5 << 650.0 << qint64(-4500) << " ¥0" << " ¥0";
        // energy x 10000 x price x 10000 would leave 64 bits here.
        QTest::newRow("huge energy") << 2e9 << 2e9 << qint64(99990000) << " ¥19998000000000" << " ¥19998000000000";
    }
    void income()
    {
        QFETCH(double, today);
        QFETCH(double, lifetime);
        QFETCH(qint64, price);
        const DashboardTexts d = figures(0, today, lifetime, price, QStringLiteral("¥"));
        QTEST(d.cards[0], "day");
        QTEST(d.cards[1], "all");
    }

    void brokenReadingsShowZero_data()
    {
        QTest::addColumn<double>("bad");
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("inf") << std::numeric_limits<double>::infinity();
        QTest::newRow("-inf") << -std::numeric_limits<double>::infinity();
        QTest::newRow("negative") << -1500.0;
    }
    void brokenReadingsShowZero()
    {
        QFETCH(double, bad);
        // Every reading is bad at once, with a non-zero price.
        const DashboardTexts d = figures(bad, bad, bad, 4500);
        for (const QString &c : d.cards) {
            QVERIFY2(!c.contains("nan", Qt::CaseInsensitive) && !c.contains("inf", Qt::CaseInsensitive),
                     qPrintable(c));
            // Each card must read zero, either as zero income or as zero with a unit.
            QVERIFY2(c.startsWith(" $0") || c.startsWith("0 "), qPrintable(c));
        }
        for (const GaugeSetting &g : d.gauges) {
            QCOMPARE(g.position, 0);
            QCOMPARE(g.maximum, 10);
            // Captions fall back to zero in the base units, W or KWh.
            QVERIFY2(g.caption.endsWith("\r0 W") || g.caption.endsWith("\r0 KWh"), qPrintable(g.caption));
        }
    }

    void plantPowerSumsRegisteredSlotsOnly()
    {
        auto m = std::make_unique<StationModel>();
        // Inverters here is used from index 1; slot 3 lies past the count of 2 and must not count.
        m->InverterCount = 2;
        m->Inverters[1].AcPower = 12345678;   // 1234.5678 W
        m->Inverters[2].AcPower = 22215000;   // 2221.5 W
        m->Inverters[3].AcPower = 99990000;   // beyond the count
        // 1234.5678 + 2221.5 = 3456.0678 W.
        QCOMPARE(PlantPower(*m), 3456.0678);
        // A faulty negative reading adds nothing.
        m->Inverters[2].AcPower = -50000000;
        QCOMPARE(PlantPower(*m), 1234.5678);
        // With no inverters registered, the sum is 0 whatever the slots hold.
        m->InverterCount = 0;
        QCOMPARE(PlantPower(*m), 0.0);
    }

    // The curve's points at their minutes of the day: zero points at the whole hours that
    // passed without a reading, the first reading rising from zero at the pass before it,
    // nothing after the last reading.
    void dayCurve_data()
    {
        QTest::addColumn<QList<QTime>>("times");
        QTest::addColumn<int>("passMinutes");
        QTest::addColumn<QStringList>("labels");
        const QStringList morning{"0:00", "1:00", "2:00", "3:00", "4:00", "5:00"};
        QStringList toNoon = morning;
        for (int h = 6; h <= 11; ++h)
            toNoon << QString("%1:00").arg(h);
        QTest::newRow("no readings") << QList<QTime>{} << 5 << QStringList{"0:00"};
        // Zero points at every hour up to 6:00, then the readings; 7:00 is added because that hour
        // passed without a reading, and nothing follows 8:00.
        QTest::newRow("06:05 06:10 08:00")
            << QList<QTime>{QTime(6, 5), QTime(6, 10), QTime(8, 0)} << 5
            << morning + QStringList{"6:00", "6:05", "6:10", "7:00", "8:00"};
        // Not from a zero at 6:00 itself: that would draw the first reading as a vertical line.
        QTest::newRow("first at 06:00") << QList<QTime>{QTime(6, 0), QTime(6, 5)} << 5
                                        << morning + QStringList{"5:55", "6:00", "6:05"};
        // The rise starts one pass earlier: 12:00 - 5 minutes = 11:55.
        QTest::newRow("lone first at 12:00") << QList<QTime>{QTime(12, 0)} << 5 << toNoon + QStringList{"11:55", "12:00"};
        QTest::newRow("lone first at 12:03") << QList<QTime>{QTime(12, 3)} << 5 << toNoon + QStringList{"11:58", "12:03"};
        // With 15-minute passes the rise starts at 12:03 - 15 = 11:48.
        QTest::newRow("first at 12:03, passes every 15 min")
            << QList<QTime>{QTime(12, 3), QTime(12, 18)} << 15 << toNoon + QStringList{"11:48", "12:03", "12:18"};
        // 0:03 - 5 minutes would fall before midnight, so the curve starts at 0:00.
        QTest::newRow("first within the first pass") << QList<QTime>{QTime(0, 3)} << 5 << QStringList{"0:00", "0:03"};
        QStringList c{"0:00", "0:05", "1:00", "2:00", "2:30"};
        for (int h = 3; h <= 23; ++h)
            c << QString("%1:00").arg(h);
        c << "23:55";
        // After 0:05 the hours 1:00 and 2:00 come before 2:30, then every hour from 3:00 to 23:00
        // before the last reading at 23:55.
        QTest::newRow("gap with minutes, last at 23:55") << QList<QTime>{QTime(0, 5), QTime(2, 30), QTime(23, 55)} << 5 << c;
        // The rise point 13:00 is also a whole hour, so it appears once, not twice.
        QTest::newRow("one pass at 13:05") << QList<QTime>{QTime(13, 5)} << 5
                                           << QStringList{"0:00", "1:00", "2:00", "3:00", "4:00", "5:00", "6:00", "7:00",
                                                          "8:00", "9:00", "10:00", "11:00", "12:00", "13:00", "13:05"};
    }
    void dayCurve()
    {
        QFETCH(QList<QTime>, times);
        QFETCH(int, passMinutes);
        QFETCH(QStringList, labels);
        DayCurveBuilder b(passMinutes);
        // Every reading gets 1500.4 W, which the points must carry as whole watts, 1500.
        for (const QTime &t : times)
            b.addReading(t, 1500.4);
        const QVector<CurvePoint> points = b.finish();
        QStringList got;
        for (const CurvePoint &p : points) {
            got << p.label;
            // Each point at the minute its label names.
            const QTime t = QTime::fromString(p.label, QStringLiteral("H:mm"));
            QVERIFY2(t.isValid(), qPrintable(p.label));
            QCOMPARE(p.x, double(t.hour() * 60 + t.minute()));
        }
        QCOMPARE(got, labels);
        // Readings carry whole watts; the added hour points are zero points.
        int readings = 0;
        for (const CurvePoint &p : points)
            if (p.y != 0) {
                QCOMPARE(p.y, 1500.0);
                ++readings;
            }
        QCOMPARE(readings, times.size());
        // The axis: every hour from 0:00 to 24:00, evenly.
        QCOMPARE(DayCurveBuilder::AxisLabels().size(), 25);
        QCOMPARE(DayCurveBuilder::AxisLabels().last(), QStringLiteral("24:00"));
        // Twenty-five evenly spaced hours put 6:00 at 6 / 24 = 0.25.
        QCOMPARE(DayCurveBuilder::AxisPositions().at(6), 0.25);
    }

    void cardStrip_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("card");
        QTest::addColumn<int>("strip");
        QTest::addColumn<int>("valuePoints");
        // The rows agree with a scale k held between 1 and 1.5: card 90k, strip 110k, value points
        // 9k, each truncated, so k = 1.5 gives 135, 165 and 13.
        QTest::newRow("1024 x 600") << QSize(1024, 600) << 90 << 110 << 9;
        QTest::newRow("smaller") << QSize(960, 500) << 90 << 110 << 9;
        QTest::newRow("2000 x 1000") << QSize(2000, 1000) << 135 << 165 << 13;
        QTest::newRow("larger") << QSize(3000, 1600) << 135 << 165 << 13;
        QTest::newRow("width limits k") << QSize(1250, 900) << 108 << 132 << 10;  // k = 1232/1024
        QTest::newRow("height limits k") << QSize(1600, 720) << 108 << 132 << 10;  // k = 1.2
    }
    void cardStrip()
    {
        QFETCH(QSize, window);
        // The third argument is the width the strip may use, here the window's width less 8.
        const auto l = OverviewsPage::CardStrip(window.width(), window.height(), window.width() - 8);
        QTEST(l.card, "card");
        QTEST(l.stripHeight, "strip");
        QTEST(l.valuePoints, "valuePoints");
        // The card sits centred in the strip's height.
        QCOMPARE(l.cardTop, (l.stripHeight - l.card) / 2);
        // Four gaps of margin, one gap between neighbours.
        const int gap = (window.width() - 8 - 9 * l.card) / 16;
        QCOMPARE(l.lefts.size(), 9);
        QCOMPARE(l.lefts[0], 4 * gap);
        for (int i = 1; i < 9; ++i)
            QCOMPARE(l.lefts[i], l.lefts[i - 1] + l.card + gap);
    }

    void cardStripAtKOne()
    {
        // At k = 1, (1000 - 9 x 90) / 16 = 11 in integers, so the first card starts at 44.
        const auto l = OverviewsPage::CardStrip(1024, 600, 1000);
        QCOMPARE(l.k, 1.0);
        QCOMPARE(l.iconTop, 3);
        QCOMPARE(l.titleTop, 42);
        QCOMPARE(l.titleHeight, 16);
        QCOMPARE(l.titlePoints, 8);
        QCOMPARE(l.valueTop, 53);
        QCOMPARE(l.valueHeight, 19);
        QCOMPARE(l.lefts[0], 4 * 11);
    }

    void gaugeLayout()
    {
        // In this case the side is the panel height less the caption's 48 and 20 more: 240 - 48 -
        // 20 = 172. The gauges sit 220 apart.
        const auto l = OverviewsPage::Gauges(998, 240, 48);
        QCOMPARE(l.side, 172);
        QCOMPARE(l.lefts[0], 192);
        QCOMPARE(l.lefts[1], 412);
        QCOMPARE(l.lefts[2], 632);
        QCOMPARE(l.top, (240 - 172 - 48) / 2);
        QCOMPARE(l.captionTop, l.top + 172);
        QCOMPARE(l.textSize, 10);      // Trunc(15 x 172 / 240)
        QCOMPARE(l.textRadius, 50);    // Trunc(70 x 172 / 240)
        QCOMPARE(l.needleLength, 46);  // Trunc(65 x 172 / 240)
        // Lower panels give smaller gauges, down to a panel of 150.
        const auto low = OverviewsPage::Gauges(998, 200, 48);
        // Panel heights below 150 are raised to 150.
        QCOMPARE(low.panelHeight, 200);
        QCOMPARE(low.side, 200 - 48 - 20);
        QCOMPARE(OverviewsPage::Gauges(998, 100, 48).panelHeight, 150);
        // A narrow panel: the width decides.
        QCOMPARE(OverviewsPage::Gauges(500, 400, 48).side, 160);
    }

    void gaugePanelHeight_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("expected");
        // The rows agree with the lesser of two fifths of the tab and the tab less 329, never
        // below 150: 600 gives min(240, 271) = 240, and 480 gives min(192, 151) = 151.
        QTest::newRow("tall tab") << 900 << 360;
        QTest::newRow("the start's proportion") << 750 << 300;
        // 110 for the cards, 6 + 8 between and under, 205 for the power curve.
        QTest::newRow("scaled below 240, the curve keeps its room") << 600 << 240;
        QTest::newRow("the window's least size leaves the curve its room") << 480 << 480 - 110 - 14 - 205;
        QTest::newRow("never lower than 150") << 400 << 150;
    }
    void gaugePanelHeight()
    {
        QFETCH(int, tab);
        // 110 is the card strip's height, as in the comment on the rows.
        QTEST(OverviewsPage::GaugePanelHeight(tab, 110), "expected");
    }

    // In each case the first label shows and the shown ones repeat at a fixed step, which puts
    // them far enough apart: 10 x 2 = 20 and 4 x 4 = 16, both at least 14.
    void overlappingLabelsAreHidden()
    {
        // 10 px apart, a turned label needs 14: every second label shows.
        QCOMPARE(DayPowerChart::VisibleLabels(5, 10, 14), QVector<bool>({true, false, true, false, true}));
        // Wide apart: all show.
        QCOMPARE(DayPowerChart::VisibleLabels(3, 20, 14), QVector<bool>({true, true, true}));
        // Dense: one in four.
        QCOMPARE(DayPowerChart::VisibleLabels(6, 4, 14), QVector<bool>({true, false, false, false, true, false}));
    }
};

// QTEST_MAIN creates the application object that the test's main function needs before any slot
// runs.
QTEST_MAIN(TestDashboard)
#include "tst_dashboard.moc"
