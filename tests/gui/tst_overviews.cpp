// The Overviews page against a real detail database: cards and gauges from the registry and
// the history totals, the day power curve from TOTALPOWER, the date menu and panel, the link's
// refresh events, and the start sequence of the real window.

#include "support/blocked_file.h"
#include "support/gui_fixture.h"

#include "common/seams.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "link/link_events.h"
#include "store/database.h"
#include "store/history_queries.h"
#include "store/store_thread.h"
#include "store/settings_store.h"
#include "store/station_model.h"
#include "views/caption_label.h"
#include "views/day_power_chart.h"
#include "views/dashboard.h"
#include "views/dial_gauge.h"
#include "views/overviews_page.h"

#include <QAction>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QtMath>
#include <memory>

// Uses one detail database for the whole run. init empties its two tables, resets the clock and
// builds a new store and page, so each test sees only the rows it writes.
class TestOverviews : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<Database> db;
    // The clock starts at 2021-03-07 12:00 and init sets it back there, so "today" is 7 March in
    // every test unless a test moves it.
    ManualClock clock{QDateTime(QDate(2021, 3, 7), QTime(12, 0))};
    std::unique_ptr<StationModel> model;
    SystemSettings settings;
    RecordingLog log;
    std::unique_ptr<StoreThread> store;
    std::unique_ptr<OverviewsPage> page;
    // The page follows these events, so the tests emit its signals directly instead of running a
    // link.
    LinkEvents events;

    // Binds the values in order to the ? placeholders. A failing QVERIFY here returns only from
    // this helper; the calling test goes on but is marked failed.
    void sql(const QString &statement, const QVariantList &values = {})
    {
        QSqlQuery q(db->DetailCon());
        QVERIFY(q.prepare(statement));
        for (const QVariant &v : values)
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(statement));
    }
    // Energy rows go into MIPOWERKWHFIVE, always for inverter '10000001'.
    void detailRow(const QDateTime &at, double kwh)
    {
        sql(QStringLiteral("INSERT INTO DETAILHISTORY(MIID,MIDATE,MIPOWERKWHFIVE) VALUES('10000001',?,?)"),
            {at, kwh});
    }
    void powerRow(const QDateTime &at, double watts)
    {
        sql(QStringLiteral("INSERT INTO TOTALPOWER(MIDATE,MIPOWERFIVE) VALUES(?,?)"), {at, watts});
    }
    // Every request sent to the store so far is back and shown.
    bool drain()
    {
        // A no-op job is queued behind the earlier ones, and its callback runs in the page's
        // context and sets done. The wait gives up after 20 s and returns false.
        bool done = false;
        store->runThen([](StoreContext &) {}, page.get(), [&done] { done = true; });
        return QTest::qWaitFor([&done] { return done; }, 20000);
    }
    // The cards drawn, after the history's sums were read when they were not known.
    bool refreshed()
    {
        // The spy exists before the refresh, so it also counts a dashboardShown emitted at once
        // when the sums are already known, not only one after the read.
        QSignalSpy shown(page.get(), &OverviewsPage::dashboardShown);
        page->RefreshDashboard();
        return drain() && shown.count() > 0;
    }
    bool showDay(const QDate &day)
    {
        page->ShowDayPowerChart(day);
        return drain();
    }
    // A missing label yields "<no name>" rather than a null dereference, so QCOMPARE fails with a
    // readable value.
    QString text(const char *name) const
    {
        auto *l = page->findChild<QLabel *>(QString::fromLatin1(name));
        return l ? l->text() : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
    }
    DialGauge *gauge(const char *name) const { return page->findChild<DialGauge *>(QString::fromLatin1(name)); }
    QStringList curveLabels() const
    {
        QStringList out;
        for (const CurvePoint &p : page->PowerChart->points())
            out << p.label;
        return out;
    }
    static QDateTime at(int d, int h, int m) { return QDateTime(QDate(2021, 3, d), QTime(h, m)); }

    // The colour drawn on a gauge's needle line at 70 % of its length for a position.
    static QColor needlePixel(const QImage &img, const DialGauge &g, double position)
    {
        // f is the position as a share of the maximum, clamped to 0..1. The angle runs from 240°
        // at zero through 300° to -60° at the maximum. Example: 7 on a maximum of 10 gives f 0.7
        // and an angle of 240 - 210 = 30°. Screen y grows downward, so sin is subtracted.
        const double f = qBound(0.0, position / g.maximum(), 1.0);
        const double a = qDegreesToRadians(240.0 - 300.0 * f);
        const double r = g.needleLength() * 0.7;
        const QPointF c(g.width() / 2.0, g.height() / 2.0);
        return img.pixelColor(QPoint(qRound(c.x() + r * qCos(a)), qRound(c.y() - r * qSin(a))));
    }
    static bool near(const QColor &a, const QColor &b, int tolerance = 40)
    {
        // The colours are near when the summed absolute red, green and blue differences are at
        // most the tolerance, 40 by default.
        return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) <= tolerance;
    }

private slots:
    void initTestCase()
    {
        InitLangTable();
        CurrentLanguage = 1;
        DbSettings s;
        // Both database files lie under the temporary directory; EnsureDatabaseFiles creates them
        // before the detail connection is switched on.
        s.sysDbPath = m_dir.path() + QStringLiteral("/SysData/PVMSYSTEM.FDB");
        s.detailDbPath = m_dir.path() + QStringLiteral("/SysData/PVMDETAIL.FDB");
        db = std::make_unique<Database>(s);
        QVERIFY(db->EnsureDatabaseFiles());
        QVERIFY(db->SwitchDetailCon(true, false));
    }

    void init()
    {
        sql(QStringLiteral("DELETE FROM DETAILHISTORY"));
        sql(QStringLiteral("DELETE FROM TOTALPOWER"));
        clock.set(at(7, 12, 0));
        model = std::make_unique<StationModel>();
        settings = SystemSettings();
        // A store of its own per test: its sums are read afresh from the rows written here.
        page.reset();
        store = std::make_unique<StoreThread>(db->settings(), &log);
        page = std::make_unique<OverviewsPage>();
        OverviewsPage::Sources src;
        src.model = model.get();
        src.store = store.get();
        src.settings = &settings;
        src.currencySymbol = QStringLiteral("$");
        src.clock = &clock;
        page->setSources(src);
        page->followLink(&events);
        // The page is shown and exposed at 1014x600 so that geometry, grabs and the chart's plot
        // area are real.
        page->resize(1014, 600);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        // Set back to 1 in every test, so the captions compare with language 1 strings whatever an
        // earlier test left behind.
        CurrentLanguage = 1;
    }
    void cleanup() { page.reset(); }

    void noInverterShowsZerosWithoutReadingHistory()
    {
        detailRow(at(7, 9, 0), 50);  // never read: nothing is registered
        // SellPrice is stored as ten-thousandths of the currency per kWh, so 4500 is 0.45.
        settings.SellPrice = 4500;
        QVERIFY(refreshed());
        QCOMPARE(text("lblSellDay"), QStringLiteral(" $0"));
        QCOMPARE(text("lblSellAll"), QStringLiteral(" $0"));
        QCOMPARE(text("lblTotalKWHDay1"), QStringLiteral("0 KWh"));
        QCOMPARE(text("lblTotalKWH1"), QStringLiteral("0 KWh"));
        QCOMPARE(text("lblSaveNO2"), QStringLiteral("0 Ton"));
        for (const char *g : {"MainCurrentPower", "MainTodayKWH", "MainTotalKWH"}) {
            // With no power and no energy each gauge keeps a maximum of 10, and the units stay W
            // and KWh.
            QCOMPARE(gauge(g)->maximum(), 10);
            QCOMPARE(gauge(g)->position(), 0.0);
        }
        QCOMPARE(text("lblMainCurrentPowerUnit"), QStringLiteral("W"));
        QCOMPARE(text("lblMainTodayKWHUnit"), QStringLiteral("KWh"));
        QCOMPARE(text("lblMainTotalKWHUnit"), QStringLiteral("KWh"));
        QCOMPARE(text("lblTotalPower"), QStringLiteral("Current Power\r0 W"));
    }

    void figuresFromRegistryAndHistory()
    {
        // AcPower is in ten-thousandths of a watt. 2000 + 1456 = 3456 W reads as 3.46 KW, and the
        // gauge, on a KW scale of 0..10, shows position 3.
        model->InverterCount = 2;
        model->Inverters[1].AcPower = 20000000;  // 2000 W
        model->Inverters[2].AcPower = 14560000;  // 1456 W
        detailRow(at(7, 9, 0), 1000);
        detailRow(at(7, 9, 5), 234.5);
        detailRow(at(6, 13, 0), 300);  // yesterday: lifetime only
        // The price is 0.5 per kWh. Today: 1000 + 234.5 = 1234.5 kWh, worth 617.25. Lifetime adds
        // yesterday's 300, giving 1534.5 kWh, worth 767.25.
        settings.SellPrice = 5000;
        QVERIFY(refreshed());
        QCOMPARE(text("lblSellDay"), QStringLiteral(" $617.25"));
        QCOMPARE(text("lblSellAll"), QStringLiteral(" $767.25"));
        QCOMPARE(text("lblTotalKWHDay1"), QStringLiteral("1234.5 KWh"));
        QCOMPARE(text("lblTotalKWH1"), QStringLiteral("1534.5 KWh"));
        QCOMPARE(text("lblTotalPower"), QStringLiteral("Current Power\r3.46 KW"));
        QCOMPARE(gauge("MainCurrentPower")->position(), 3.0);
        QCOMPARE(gauge("MainCurrentPower")->maximum(), 10);
        QCOMPARE(text("lblMainCurrentPowerUnit"), QStringLiteral("KW"));
        // 1234.5 kWh is shown as 1.23 MWh, and the today gauge, in MWh, stands at 1.
        QCOMPARE(text("lblTotalKWHDay2"), QStringLiteral("Today Generation\r1.23 MWh"));
        QCOMPARE(gauge("MainTodayKWH")->position(), 1.0);
        QCOMPARE(text("lblMainTodayKWHUnit"), QStringLiteral("MWh"));
        QCOMPARE(text("lblTotalKWH2"), QStringLiteral("Total Generation\r1.53 MWh"));
    }

    void linkEventsRefreshTheDashboard()
    {
        model->InverterCount = 1;
        QVERIFY(refreshed());
        QCOMPARE(text("lblTotalPower"), QStringLiteral("Current Power\r0 W"));
        model->Inverters[1].AcPower = 4500000;  // 450 W
        emit events.dashboardRefreshNeeded();
        // No drain is needed here: the refresh event redraws the power at once. 450 W sets the
        // gauge maximum to 500.
        QCOMPARE(text("lblTotalPower"), QStringLiteral("Current Power\r450 W"));
        QCOMPARE(gauge("MainCurrentPower")->maximum(), 500);
        model->Inverters[1].AcPower = 1000000;  // 100 W
        // A day rollover moves the chart to the new day and redraws the power from the model.
        emit events.dayRolledOver(QDate(2021, 3, 8));
        QCOMPARE(text("lblTotalPower"), QStringLiteral("Current Power\r100 W"));
        QCOMPARE(page->ChartDate, QDate(2021, 3, 8));
    }

    // The history cannot be read (after midnight, say): the live power goes on, every figure
    // made from energy reads as unknown, and the figures come back with the history.
    void unreadableHistoryKeepsThePowerAndMarksTheRest()
    {
        // A file of 8192 'x' bytes stands where the detail database should be, so every history
        // read on this store fails. The page is rebuilt exactly as init builds it.
        QTemporaryDir broken;
        DbSettings s = db->settings();
        s.detailDbPath = broken.filePath(QStringLiteral("PVMDETAIL.FDB"));
        {
            QFile f(s.detailDbPath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(8192, 'x'));  // no database
        }
        page.reset();
        store = std::make_unique<StoreThread>(s, &log);
        page = std::make_unique<OverviewsPage>();
        OverviewsPage::Sources src;
        src.model = model.get();
        src.store = store.get();
        src.settings = &settings;
        src.currencySymbol = QStringLiteral("$");
        src.clock = &clock;
        page->setSources(src);
        page->followLink(&events);
        page->resize(1014, 600);
        page->show();
        model->InverterCount = 1;
        model->Inverters[1].AcPower = 4500000;  // 450 W

        // RefreshDashboard returns false when the sums are unknown and a read has been sent, and
        // true when it draws at once from sums it already knows.
        QVERIFY(!page->RefreshDashboard());
        QVERIFY(drain());  // the read failed
        QCOMPARE(text("lblTotalPower"), QStringLiteral("Current Power\r450 W"));
        QCOMPARE(gauge("MainCurrentPower")->position(), 450);
        for (const char *card : {"lblSellDay", "lblSellAll", "lblTotalKWHDay1", "lblTotalKWH1", "lblSaveTrees",
                                 "lblSaveC", "lblSaveCO2", "lblSaveSO2", "lblSaveNO2"}) {
            // Each energy-based card shows UnknownFigure with the FigureUnknown tooltip, while the
            // today gauge drops to 0 and the power stays.
            QCOMPARE(text(card), UnknownFigure());
            QCOMPARE(page->findChild<QLabel *>(QString::fromLatin1(card))->toolTip(), LangText(Txt::FigureUnknown));
        }
        QCOMPARE(text("lblTotalKWHDay2"), QStringLiteral("Today Generation\r") + UnknownFigure());
        QCOMPARE(text("lblTotalKWH2"), QStringLiteral("Total Generation\r") + UnknownFigure());
        QCOMPARE(gauge("MainTodayKWH")->position(), 0);

        // A new reading moves the power at once, though the history still cannot be read.
        model->Inverters[1].AcPower = 12000000;  // 1.2 kW
        // The power label is compared before the drain: it changes at once, though the history
        // read sent alongside it fails again.
        emit events.dashboardRefreshNeeded();
        QCOMPARE(text("lblTotalPower"), QStringLiteral("Current Power\r1.2 KW"));
        QVERIFY(drain());
        QCOMPARE(text("lblTotalKWH1"), UnknownFigure());

        // The sums known again: every figure is drawn.
        page->setKnownTotals(QDate(2021, 3, 7), 1.5, 40);
        QVERIFY(page->RefreshDashboard());
        QCOMPARE(text("lblTotalKWH1"), QStringLiteral("40 KWh"));
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("lblTotalKWH1"))->toolTip(), QString());
        QCOMPARE(text("lblTotalKWHDay2"), QStringLiteral("Today Generation\r1.5 KWh"));
    }

    void aReadOvertakenByTheStoresFiguresIsDropped()
    {
        model->InverterCount = 1;
        detailRow(at(7, 9, 0), 100);
        // The first refresh sends the read; the sums of a pass committed meanwhile come first.
        QVERIFY(!page->RefreshDashboard());
        page->setKnownTotals(QDate(2021, 3, 7), 150, 400);
        QVERIFY(drain());
        QVERIFY(page->RefreshDashboard());  // known now: drawn at once
        QCOMPARE(text("lblTotalKWHDay1"), QStringLiteral("150 KWh"));
        QCOMPARE(text("lblTotalKWH1"), QStringLiteral("400 KWh"));
        // Known for today only: the next day reads its sums again.
        clock.set(at(8, 0, 5));
        // At 00:05 on 8 March the known totals belong to 7 March, so a read is sent. It finds
        // nothing today and the 100 kWh row for the lifetime.
        QVERIFY(!page->RefreshDashboard());
        QVERIFY(drain());
        QCOMPARE(text("lblTotalKWHDay1"), QStringLiteral("0 KWh"));
        QCOMPARE(text("lblTotalKWH1"), QStringLiteral("100 KWh"));
    }

    void dayCurveFromTotalPower()
    {
        // The two 6:05 rows average to 150.4, drawn as 150. At 6:10 the zero row is left out, so
        // 350.6 gives 351. At 8:00, 999.5 gives 1000.
        powerRow(at(7, 6, 5), 100.4);
        powerRow(at(7, 6, 5), 200.4);   // averaged with the row above
        powerRow(at(7, 6, 10), 0);      // no power: left out
        powerRow(at(7, 6, 10), 350.6);
        powerRow(at(7, 8, 0), 999.5);
        powerRow(at(6, 10, 0), 5000);   // the day before
        powerRow(at(8, 0, 0), 5000);    // the next midnight belongs to the next day
        QVERIFY(showDay(QDate(2021, 3, 7)));
        QCOMPARE(text("lblPowerChartHead"), QStringLiteral("[2021-03-07]  Power Chart"));
        // Points 0 to 6 are the empty hours 0:00 to 6:00, then 6:05, 6:10, the empty hour 7:00 and
        // 8:00. The curve ends at the last reading, with no labels after 8:00.
        const QStringList expected{"0:00", "1:00", "2:00", "3:00", "4:00", "5:00", "6:00", "6:05", "6:10", "7:00", "8:00"};
        QCOMPARE(curveLabels(), expected);
        const QVector<CurvePoint> &p = page->PowerChart->points();
        QCOMPARE(p[7].y, 150.0);
        QCOMPARE(p[8].y, 351.0);
        QCOMPARE(p[9].y, 0.0);
        QCOMPARE(p[10].y, 1000.0);

        // A day with no rows has a single point, while the axis labels still run to 24:00.
        QVERIFY(showDay(QDate(2021, 3, 9)));
        QCOMPARE(page->PowerChart->points().size(), 1);
        QCOMPARE(page->PowerChart->shownLabels().last(), QStringLiteral("24:00"));
    }

    // The curve over real time: two passes five minutes apart stand five minutes apart on the
    // axis (a twelfth of an hour's labels), and nothing is drawn after the last pass.
    void dayCurveLiesOnItsMinutes()
    {
        powerRow(at(7, 13, 5), 800);
        powerRow(at(7, 13, 10), 900);
        QVERIFY(showDay(QDate(2021, 3, 7)));
        DayPowerChart *curve = page->PowerChart;
        curve->resize(960, 300);
        curve->show();
        QTRY_VERIFY(curve->chart()->plotArea().width() > 0);
        const QRectF plot = curve->chart()->plotArea();
        // The axis spans 0 to 1440 minutes from the plot's left edge to its right, so an hour is a
        // 24th of the width and five minutes are an hour divided by 12.
        const double hour = curve->positionOf(14 * 60, 0).x() - curve->positionOf(13 * 60, 0).x();
        QVERIFY(hour > 20);
        QCOMPARE(hour, plot.width() / 24);
        const double first = curve->positionOf(13 * 60 + 5, 800).x();
        const double second = curve->positionOf(13 * 60 + 10, 900).x();
        QVERIFY(qAbs((second - first) - hour / 12) < 0.01);
        QCOMPARE(curve->positionOf(0, 0).x(), plot.left());
        QCOMPARE(curve->positionOf(24 * 60, 0).x(), plot.right());
        // The drawn series ends at the last pass.
        QCOMPARE(curve->drawnPoints().last(), QPointF(13 * 60 + 10, 900));
        QCOMPARE(curve->markedPoint(), std::optional<QPointF>(QPointF(13 * 60 + 10, 900)));
        // ... and so does the green: no curve pixel after 13:10 on the picture.
        const QImage img = curve->grab().toImage();
        const QColor green(0x5C, 0xB8, 0x4A);
        // Counts pixels within 30 per channel of the curve green in columns x0 up to x1, over the
        // plot's full height.
        auto greenIn = [&](int x0, int x1) {
            int n = 0;
            for (int x = x0; x < x1; ++x)
                for (int y = int(plot.top()); y < int(plot.bottom()); ++y) {
                    const QColor c = img.pixelColor(x, y);
                    if (qAbs(c.red() - green.red()) < 30 && qAbs(c.green() - green.green()) < 30
                        && qAbs(c.blue() - green.blue()) < 30)
                        ++n;
                }
            return n;
        };
        QVERIFY(greenIn(int(first), int(second)) > 0);
        // (past the last pass's mark)
        QCOMPARE(greenIn(int(std::ceil(second + DayPowerChart::MarkSize / 2)) + 2, int(plot.right())), 0);
        QCOMPARE(greenIn(int(plot.left()), int(curve->positionOf(13 * 60, 0).x()) - 1), 0);
    }

    // The program started mid-day: the day's one reading so far is seen on the picture as
    // more than a hairline, at its height, and the curve rises to it from the pass before.
    void aLoneFirstPassIsSeen_data()
    {
        // A reading on the hour, one at another hour, and one off the hour at 12:03.
        QTest::addColumn<QTime>("time");
        QTest::newRow("12:00") << QTime(12, 0);
        QTest::newRow("10:00") << QTime(10, 0);
        QTest::newRow("12:03") << QTime(12, 3);
    }
    void aLoneFirstPassIsSeen()
    {
        QFETCH(QTime, time);
        // With a 5-minute scan interval the curve rises from zero one interval before the reading.
        // Example: 12:03 is minute 723, and the point before it is (718, 0).
        settings.ScanInterval = 5;
        powerRow(QDateTime(QDate(2021, 3, 7), time), 4050);
        QVERIFY(showDay(QDate(2021, 3, 7)));
        DayPowerChart *curve = page->PowerChart;
        curve->resize(930, 170);  // as at the smallest window
        curve->show();
        QTRY_VERIFY(curve->chart()->plotArea().width() > 0);
        const double minute = time.hour() * 60 + time.minute();
        const QList<QPointF> drawn = curve->drawnPoints();
        QCOMPARE(drawn.last(), QPointF(minute, 4050));
        QCOMPARE(drawn.at(drawn.size() - 2), QPointF(minute - 5, 0));
        QCOMPARE(curve->markedPoint(), std::optional<QPointF>(QPointF(minute, 4050)));

        const QImage img = curve->grab().toImage();
        const QPointF top = curve->positionOf(minute, 4050);
        auto greenish = [&](int x, int y) {
            const QColor c = img.pixelColor(x, y);
            // Green must exceed both red and blue by more than 40.
            return c.green() > c.red() + 40 && c.green() > c.blue() + 40;
        };
        // Just below the reading's height, a few pixels of curve side by side: a dot, not a line.
        int widest = 0;
        // Scans five rows around the reading's height, 12 px to either side. The longest run of
        // green must be at least 5 px, so the reading is a dot rather than a hairline.
        for (int y = int(top.y()) - 2; y <= int(top.y()) + 2; ++y) {
            int run = 0;
            for (int x = int(top.x()) - 12; x <= int(top.x()) + 12; ++x) {
                run = greenish(x, y) ? run + 1 : 0;
                widest = std::max(widest, run);
            }
        }
        QVERIFY2(widest >= 5, qPrintable(QString::number(widest)));
        // Nothing green far before or after it.
        for (int x : {int(curve->positionOf(minute - 30, 0).x()), int(curve->positionOf(minute + 30, 0).x())})
            for (int y = int(curve->chart()->plotArea().top()); y < int(curve->chart()->plotArea().bottom()) - 1; ++y)
                QVERIFY2(!greenish(x, y), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
    }

    void crowdedLabelsAreHiddenOnTheAxis()
    {
        // 144 rows five minutes apart, from 6:00 to 17:55 (i = 143 gives hour 17, minute 55).
        for (int i = 0; i < 144; ++i)
            powerRow(at(7, 6 + i / 12, (i % 12) * 5), 500);
        QVERIFY(showDay(QDate(2021, 3, 7)));
        // Hidden labels are empty strings, so counting empty strings counts the hidden ones.
        QCOMPARE(page->PowerChart->shownLabels().count(QString()), 0);  // every hour at the page's width
        // Too narrow for every hour: some are left out, never the first.
        DayPowerChart narrow;
        narrow.setPoints(page->PowerChart->points());
        narrow.resize(300, 200);
        narrow.show();
        QTRY_VERIFY(narrow.chart()->plotArea().width() > 0 && narrow.chart()->plotArea().width() < 300);
        const QStringList shown = narrow.shownLabels();
        // The axis has 25 labels, 0:00 to 24:00. At this width some are hidden, but more than five
        // remain and the first is always kept.
        QCOMPARE(shown.size(), 25);
        const int visible = shown.size() - shown.count(QString());
        QVERIFY2(visible > 5 && visible < shown.size(), qPrintable(QString::number(visible)));
        QCOMPARE(shown.first(), QStringLiteral("0:00"));
    }

    void menuChoosesTheDay_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QDate>("day");
        // These dates are relative to the clock's 7 March.
        QTest::newRow("today") << "N5" << QDate(2021, 3, 7);
        QTest::newRow("yesterday") << "N6" << QDate(2021, 3, 6);
        QTest::newRow("the day before") << "N7" << QDate(2021, 3, 5);
    }
    void menuChoosesTheDay()
    {
        QFETCH(QString, item);
        QFETCH(QDate, day);
        // Starting from 2020-01-01 makes sure each menu item really changes the date.
        QVERIFY(showDay(QDate(2020, 1, 1)));
        auto *menu = page->findChild<QMenu *>(QStringLiteral("DayChartPopupMenu"));
        QVERIFY(menu);
        QAction *a = menu->findChild<QAction *>(item);
        QVERIFY(a);
        a->trigger();
        QCOMPARE(page->ChartDate, day);
        QCOMPARE(text("lblPowerChartHead"), QLatin1Char('[') + day.toString(Qt::ISODate) + "]  Power Chart");
    }

    void customDateThroughTheDatePanel()
    {
        auto *panel = page->findChild<QFrame *>(QStringLiteral("pnlSelectDate"));
        auto *picker = page->findChild<QDateEdit *>(QStringLiteral("dtpChartDate"));
        QVERIFY(panel && picker);
        QVERIFY(!panel->isVisible());
        QCOMPARE(page->N8->text(), QStringLiteral("Customize..."));
        page->N8->trigger();
        QVERIFY(panel->isVisible());
        // Centred in the chart's back panel, 20 pixels lower than the middle.
        const QWidget *back = panel->parentWidget();
        // Example: a 600 px wide back panel and a 200 px wide date panel give x = 200. The top is
        // the centred position in the height below 20 px, moved down by those 20 px.
        QCOMPARE(panel->x(), (back->width() - panel->width()) / 2);
        QCOMPARE(panel->y(), (back->height() - panel->height() - 20) / 2 + 20);

        picker->setDate(QDate(2020, 2, 29));
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("btnGetDayChart")), Qt::LeftButton);
        QCOMPARE(page->ChartDate, QDate(2020, 2, 29));
        QVERIFY(!panel->isVisible());

        page->N8->trigger();
        picker->setDate(QDate(2019, 5, 5));
        // Button3 closes the panel without taking the picked date, so the chart stays on
        // 2020-02-29.
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("Button3")), Qt::LeftButton);
        QVERIFY(!panel->isVisible());
        QCOMPARE(page->ChartDate, QDate(2020, 2, 29));

        page->N8->trigger();
        // A click on the chart's viewport also closes the panel.
        QTest::mouseClick(page->PowerChart->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(!panel->isVisible());
    }

    void curveFollowsPassesWhileItShowsToday()
    {
        QVERIFY(showDay(QDate(2021, 3, 7)));
        QVERIFY(!curveLabels().contains(QStringLiteral("11:55")));
        powerRow(at(7, 11, 55), 800);
        // After a pass the curve is read again while it shows today. Once yesterday is chosen, a
        // later pass leaves both the curve and the date as they were.
        emit events.scanPassFinished();
        QVERIFY(drain());
        QVERIFY(curveLabels().contains(QStringLiteral("11:55")));

        page->N6->trigger();
        QVERIFY(drain());
        const QStringList yesterday = curveLabels();
        powerRow(at(6, 14, 35), 800);
        emit events.scanPassFinished();
        QVERIFY(drain());
        QCOMPARE(curveLabels(), yesterday);
        QCOMPARE(page->ChartDate, QDate(2021, 3, 6));
    }

    // A day curve that cannot be read (the history file unreadable) shows no curve, not the one
    // shown before, with the reason on the chart and one red line; the refreshes after each
    // pass add none, a day the user asks for does, and a good read draws the curve again.
    void failedCurveReadShowsNoCurveAndSaysWhy()
    {
        // The log is set so read errors reach the recording log. No currency symbol is set here,
        // since only the curve is checked.
        OverviewsPage::Sources src;
        src.model = model.get();
        src.store = store.get();
        src.settings = &settings;
        src.clock = &clock;
        src.log = &log;
        page->setSources(src);
        powerRow(at(7, 9, 0), 800);
        QVERIFY(showDay(QDate(2021, 3, 7)));
        QVERIFY(curveLabels().contains(QStringLiteral("9:00")));

        // No attachment left open: the engine would serve the next one from it.
        const QString path = db->settings().detailDbPath;
        // The detail connection is closed in the store's context and in the test's own database,
        // so the next read has to open the blocked file. The guard reconnects if the test leaves
        // early.
        store->call([](StoreContext &c) { c.db.SwitchDetailCon(false, false); });
        db->SwitchDetailCon(false, false);
        auto reconnect = qScopeGuard([this] { db->SwitchDetailCon(true, false); });  // after the file is back
        BlockedFile blocked(path);
        QVERIFY(blocked.block());
        // The log is cleared first, so exactly one error line must follow the failed read of
        // today. That line starts with HistoryNotRead, names PVMDETAIL.FDB and becomes the chart's
        // tooltip, while the curve is left with the single label "0".
        log.lines.clear();
        page->N5->trigger();
        QVERIFY(drain());
        QCOMPARE(log.errors(), 1);
        const QString line = log.lines.first().text;
        QVERIFY2(line.startsWith(LangText(Txt::HistoryNotRead)) && line.contains(QStringLiteral("PVMDETAIL.FDB")),
                 qPrintable(line));
        QCOMPARE(curveLabels(), QStringList(QStringLiteral("0")));
        QCOMPARE(page->PowerChart->toolTip(), line);

        // Two passes add no more error lines, but a day the user asks for, yesterday here, adds a
        // second one.
        emit events.scanPassFinished();
        QVERIFY(drain());
        emit events.scanPassFinished();
        QVERIFY(drain());
        QCOMPARE(log.errors(), 1);
        page->N6->trigger();
        QVERIFY(drain());
        QCOMPARE(log.errors(), 2);

        QVERIFY(blocked.restore());
        // The guard is dismissed because the connection is switched back on right here. The next
        // read then draws 9:00 again, clears the tooltip and logs nothing more.
        reconnect.dismiss();
        QVERIFY(db->SwitchDetailCon(true, false));
        page->N5->trigger();
        QVERIFY(drain());
        QCOMPARE(log.errors(), 2);
        QVERIFY(curveLabels().contains(QStringLiteral("9:00")));
        QCOMPARE(page->PowerChart->toolTip(), QString());
    }

    void needleMovesOnScreen_data()
    {
        // Gauge sides of 240 and 360 px. The needle length scales as 65 per 240, so 360 gives
        // int(97.5) = 97.
        QTest::addColumn<int>("side");
        QTest::newRow("1x") << 240;
        QTest::newRow("1.5x") << 360;
    }
    void needleMovesOnScreen()
    {
        QFETCH(int, side);
        model->InverterCount = 1;
        DialGauge *g = gauge("MainCurrentPower");
        g->resize(side, side);
        g->setNeedleLength(int(65.0 * side / 240));
        QVERIFY(refreshed());
        const QImage before = g->grab().toImage();
        const QColor needle(0xFF, 0x51, 0x51);
        QVERIFY(near(needlePixel(before, *g, 0), needle));
        QVERIFY(!near(needlePixel(before, *g, 7), needle));

        // 7000 W is 7 on the 0..10 KW scale, so the needle colour moves from the zero angle to the
        // angle for 7.
        model->Inverters[1].AcPower = 70000000;  // 7000 W: 7 on 0..10 KW
        QVERIFY(refreshed());
        const QImage after = g->grab().toImage();
        QVERIFY(near(needlePixel(after, *g, 7), needle));
        QVERIFY(!near(needlePixel(after, *g, 0), needle));
    }

    void captionBreaksAtTheCarriageReturn()
    {
        QVERIFY(refreshed());
        auto *caption = page->findChild<CaptionLabel *>(QStringLiteral("lblTotalPower"));
        QVERIFY(caption);
        // The caption is at least two lines tall and narrower than its text on a single line,
        // which shows that the line breaks at the carriage return.
        QVERIFY(caption->text().contains(QLatin1Char('\r')));
        const QFontMetrics fm(caption->font());
        QVERIFY(caption->sizeHint().height() >= 2 * fm.height());
        QVERIFY(caption->sizeHint().width() < fm.horizontalAdvance(caption->text()));
    }

    void gaugesAndCardsFollowThePanelRules()
    {
        page->resize(1014, 600);
        auto *panel = page->findChild<QFrame *>(QStringLiteral("pnlGauge"));
        QVERIFY(panel);
        const int h = page->findChild<QLabel *>(QStringLiteral("lblTotalPower"))->height();
        // Gauges computes the layout from the panel's size and the caption height. Each gauge must
        // sit at its left, at the shared top, as a square of l.side.
        const auto l = OverviewsPage::Gauges(panel->width(), panel->height(), h);
        const char *names[3] = {"MainCurrentPower", "MainTodayKWH", "MainTotalKWH"};
        for (int i = 0; i < 3; ++i)
            QCOMPARE(gauge(names[i])->geometry(), QRect(l.lefts[i], l.top, l.side, l.side));
        QCOMPARE(gauge("MainTotalKWH")->needleLength(), l.needleLength);
        auto *card = page->findChild<QFrame *>(QStringLiteral("pnlOverHeader9"));
        QVERIFY(card);
        // Card 9 is 90x90 and must end inside the page's width.
        QCOMPARE(card->size(), QSize(90, 90));
        QVERIFY(card->geometry().right() < page->width());
    }

    // Smaller, then larger again: the gauges and the power chart are as tall as before.
    void resizingBackRestoresTheProportions()
    {
        auto *gauges = page->findChild<QFrame *>(QStringLiteral("pnlGauge"));
        // The heights are recorded at 720. After going to 430, 500 and 900 and back to 720 they
        // must be the same again, so no resize leaves its mark on the next one.
        page->resize(1014, 720);
        QTRY_COMPARE(page->height(), 720);
        const int gaugeHeight = gauges->height(), chartHeight = page->PowerChart->height();
        QVERIFY(chartHeight > 100);
        for (int h : {430, 500, 900, 720}) {
            page->resize(1014, h);
            QTRY_COMPARE(page->height(), h);
        }
        QCOMPARE(gauges->height(), gaugeHeight);
        QCOMPARE(page->PowerChart->height(), chartHeight);
    }

    // The real window: the start sequence sets up the page and refreshes it, the price goes
    // to the Setup page, and the language reaches the page's captions.
    void startSequenceSetsUpThePage()
    {
        GuiFixture fx;
        // The real window loads the price 0.45 and language 3 from SYSTEMINFO. Its captions must
        // match the language 3 texts 295, 529, 503, 364 and 6, and the date editor must show the
        // chart's date.
        QVERIFY(fx.exec(QStringLiteral("UPDATE SYSTEMINFO SET SELLPOWERPRICE=0.45, ILANGUAGE=3")));
        auto w = fx.makeWindow();
        QVERIFY(fx.showAndStart(*w));
        auto child = [&](const char *name) { return w->findChild<QLabel *>(QString::fromLatin1(name)); };
        QCOMPARE(w->findChild<QLineEdit *>(QStringLiteral("edtSellPrice"))->text(), QStringLiteral("0.45"));
        QVERIFY(child("lblSaveMsg")->isHidden());
        QCOMPARE(child("lblSellAll")->text(), QStringLiteral(" ") + w->CurrencySymbol + QStringLiteral("0"));
        QCOMPARE(child("pnlOverHeader6Title")->text(), LangTextIn(3, 295));
        QCOMPARE(child("lblTotalPower")->text(), LangTextIn(3, 529) + QStringLiteral("\r0 W"));
        const QDate shown = w->findChild<OverviewsPage *>()->ChartDate;
        QCOMPARE(w->findChild<QDateEdit *>(QStringLiteral("dtpChartDate"))->date(), shown);
        QCOMPARE(child("lblPowerChartHead")->text(),
                 QLatin1Char('[') + shown.toString(Qt::ISODate) + QStringLiteral("]  ") + LangTextIn(3, 503));
        QCOMPARE(w->findChild<QAction *>(QStringLiteral("N7"))->text(), LangTextIn(3, 364));
        QCOMPARE(w->findChild<QPushButton *>(QStringLiteral("btnGetDayChart"))->text(), LangTextIn(3, 6));
    }
};

QTEST_MAIN(TestOverviews)
#include "tst_overviews.moc"
