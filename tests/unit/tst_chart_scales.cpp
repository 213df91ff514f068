// The arithmetic behind the charts' axes: the value axis of the bar charts reads distinct,
// round ticks above the highest bar, and the label band picks flat, turned, smaller or fewer
// labels by the room there is.

#include "views/axis_label_band.h"
#include "views/energy_charts.h"

#include <QColor>
#include <QFontMetricsF>
#include <QSet>
#include <QTest>

class TestChartScales : public QObject {
    Q_OBJECT

    static QStringList days(int n)
    {
        QStringList out;
        for (int d = 1; d <= n; ++d)
            out << QString::number(d);
        return out;
    }
    static QFont font()
    {
        QFont f;
        f.setFamily(QStringLiteral("DejaVu Sans"));
        return f;
    }

private slots:
    void valueTicksAreDistinct_data()
    {
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("max");
        QTest::addColumn<QStringList>("ticks");
        QTest::newRow("empty chart") << 0.0 << 2.0 << QStringList{"0", "1", "2"};
        QTest::newRow("a hundredth") << 0.01 << 0.02 << QStringList{"0.00", "0.01", "0.02"};
        QTest::newRow("below one") << 0.3 << 0.4 << QStringList{"0.0", "0.2", "0.4"};
        QTest::newRow("one") << 1.0 << 2.0 << QStringList{"0", "1", "2"};
        QTest::newRow("1.2 needs room for its mark") << 1.2 << 2.0 << QStringList{"0", "1", "2"};
        QTest::newRow("seven") << 7.0 << 10.0 << QStringList{"0", "5", "10"};
        QTest::newRow("a month") << 1451.04 << 2000.0 << QStringList{"0", "1000", "2000"};
    }
    void valueTicksAreDistinct()
    {
        QFETCH(double, top);
        QFETCH(double, max);
        QFETCH(QStringList, ticks);
        const EnergyBars::ValueScale s = EnergyBars::NiceScale(top, EnergyBarChart::ValueSteps);
        QCOMPARE(s.max, max);
        QStringList shown;
        for (int i = 0; i <= EnergyBarChart::ValueSteps; ++i)
            shown << QString::asprintf(qPrintable(QStringLiteral("%.%1f").arg(s.decimals)),
                                       s.max * i / EnergyBarChart::ValueSteps);
        QCOMPARE(shown, ticks);
        QCOMPARE(QSet<QString>(shown.begin(), shown.end()).size(), shown.size());
        QVERIFY(s.max >= top * 1.25 - 1e-12);
    }

    void barLabelsUseTheRoomThereIs()
    {
        const QStringList month = days(31);
        const QFontMetricsF fm9([] { QFont f = font(); f.setPixelSize(9); return f; }());
        // Wide bars: flat at full size.
        AxisLabelBand::Plan p = AxisLabelBand::Arrange(AxisLabelBand::Kind::Bars, month, 40,
                                                       AxisLabelBand::Orientation::Turned, font());
        QCOMPARE(p, (AxisLabelBand::Plan{false, 9, QVector<bool>(31, true)}));
        // Narrower than "31" but wider than a line: turned, every day shown.
        const double turnedRoom = fm9.height() + AxisLabelBand::Gap;
        QVERIFY(turnedRoom < fm9.horizontalAdvance(QStringLiteral("31")) + AxisLabelBand::Gap + 4);
        p = AxisLabelBand::Arrange(AxisLabelBand::Kind::Bars, month, turnedRoom, AxisLabelBand::Orientation::Turned,
                                   font());
        QVERIFY(p.turned);
        QCOMPARE(p.pixelSize, 9);
        QCOMPARE(p.shown.count(true), 31);
        // Tighter still: a smaller type before any day is left out.
        p = AxisLabelBand::Arrange(AxisLabelBand::Kind::Bars, month, turnedRoom - 1.5,
                                   AxisLabelBand::Orientation::Turned, font());
        QVERIFY(p.turned);
        QVERIFY(p.pixelSize < 9 && p.pixelSize >= AxisLabelBand::MinPixelSize);
        QCOMPARE(p.shown.count(true), 31);
        // No room even for the smallest type: every other day, from the first.
        p = AxisLabelBand::Arrange(AxisLabelBand::Kind::Bars, month, 5, AxisLabelBand::Orientation::Turned, font());
        QCOMPARE(p.pixelSize, int(AxisLabelBand::MinPixelSize));
        QVERIFY(p.shown[0] && !p.shown[1]);
        QVERIFY(p.shown.count(true) < 31 && p.shown.count(true) >= 8);
    }

    void pointLabelsAreLeftOutWhereTheyWouldTouch()
    {
        QStringList hours{"0"};
        for (int h = 1; h <= 24; ++h)
            hours << QStringLiteral("%1:00").arg(h);
        const QFontMetricsF fm9([] { QFont f = font(); f.setPixelSize(9); return f; }());
        // Turned labels need a line's height each; flat ones the widest label's width.
        const double line = fm9.height() + AxisLabelBand::Gap;
        AxisLabelBand::Plan turned = AxisLabelBand::Arrange(AxisLabelBand::Kind::Points, hours, line,
                                                            AxisLabelBand::Orientation::Turned, font());
        QVERIFY(turned.turned);
        QCOMPARE(turned.shown.count(true), 25);
        turned = AxisLabelBand::Arrange(AxisLabelBand::Kind::Points, hours, line / 2 + 0.1,
                                        AxisLabelBand::Orientation::Turned, font());
        QCOMPARE(turned.shown.count(true), 13);
        const AxisLabelBand::Plan flat = AxisLabelBand::Arrange(AxisLabelBand::Kind::Points, hours, line,
                                                                AxisLabelBand::Orientation::Flat, font());
        QVERIFY(!flat.turned);
        QVERIFY(flat.shown.first());
        QVERIFY(flat.shown.count(true) < 13);
    }

    // The value marks read on what is behind them: the bar colours of the three charts and
    // the white chart, at least 4.5:1 (and the ratio is the guidelines' own: black on white 21).
    void markContrast_data()
    {
        QTest::addColumn<QColor>("background");
        QTest::newRow("daily green") << QColor(0x54, 0xB7, 0x37);
        QTest::newRow("monthly blue") << QColor(0x30, 0x78, 0xCF);
        QTest::newRow("yearly red") << QColor(0xF7, 0x17, 0x17);
        QTest::newRow("chart white") << QColor(Qt::white);
    }
    void markContrast()
    {
        QFETCH(QColor, background);
        QVERIFY(qAbs(EnergyBars::Contrast(Qt::black, Qt::white) - 21) < 1e-9);
        QCOMPARE(EnergyBars::Contrast(background, background), 1.0);
        const QColor mark = EnergyBars::MarkColourOn(background);
        QVERIFY2(EnergyBars::Contrast(mark, background) >= 4.5,
                 qPrintable(QString::number(EnergyBars::Contrast(mark, background))));
        // The old grey marks on the blue bars: about 2:1.
        QVERIFY(EnergyBars::Contrast(QColor(0x42, 0x42, 0x42), QColor(0x30, 0x78, 0xCF)) < 2.5);
    }
};

QTEST_MAIN(TestChartScales)
#include "tst_chart_scales.moc"
