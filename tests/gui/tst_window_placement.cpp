// Where the main window opens on a 1400 x 900 screen when a position was saved: one taken on a
// monitor that is gone (a laptop off its dock) brings the window onto the screen, whole; one
// whose top edge is on the screen is kept as saved. And the title the task bar shows.

#include "support/gui_fixture.h"

#include "app/app_config.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QRect Screen(0, 0, 1400, 900);
}

class TestWindowPlacement : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(QGuiApplication::primaryScreen());
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), Screen);
    }

    // The task bar shows the product title once: the platform adds the application's display
    // name to a window title unless the title already ends with it.
    void titleNamesTheProductOnce()
    {
        GuiFixture fx;
        const QString product = QStringLiteral("PVMON - Solar Monitoring System");
        QGuiApplication::setApplicationDisplayName(product);  // as the program's start does
        auto w = fx.makeWindow();
        QCOMPARE(w->windowTitle(), product);
        QGuiApplication::setApplicationDisplayName(QString());
    }

    void savedPosition_data()
    {
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<bool>("kept");
        QTest::newRow("on the screen") << QRect(100, 50, 1000, 700) << true;
        QTest::newRow("right of and below the screen") << QRect(2600, 1500, 1000, 700) << false;
        QTest::newRow("left of and above the screen") << QRect(-2600, -1500, 1000, 700) << false;
        QTest::newRow("title bar above the top edge") << QRect(200, -690, 1000, 700) << false;
        QTest::newRow("half off the right, title bar in reach") << QRect(1200, 100, 1000, 700) << true;
        QTest::newRow("larger than the screen, off it") << QRect(3000, 0, 1600, 1000) << false;
        QTest::newRow("larger than the screen, on it") << QRect(0, 0, 1600, 1000) << false;
    }

    void savedPosition()
    {
        QFETCH(QRect, saved);
        QFETCH(bool, kept);
        GuiFixture fx;
        QVERIFY(QDir().mkpath(AppDataDir()));
        QFile file(GeometryFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("[frmMain]\r\nTop=%1\r\nLeft=%2\r\nHeight=%3\r\nWidth=%4\r\n")
                       .arg(saved.top())
                       .arg(saved.left())
                       .arg(saved.height())
                       .arg(saved.width())
                       .toLatin1());
        file.close();

        auto w = fx.makeWindow();
        QVERIFY(fx.showAndStart(*w));
        if (kept) {
            QCOMPARE(w->geometry(), saved);
        } else {
            QVERIFY2(Screen.contains(w->frameGeometry()),
                     qPrintable(QStringLiteral("the window is at %1,%2 %3x%4")
                                    .arg(w->x())
                                    .arg(w->y())
                                    .arg(w->width())
                                    .arg(w->height())));
            QCOMPARE(w->size(), saved.size().boundedTo(Screen.size()));
        }
        QVERIFY(w->isVisible());
    }
};

// The screen is 1400 x 900: the offscreen platform's default is smaller.
int main(int argc, char **argv)
{
    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("screen.json")));
    if (!dir.isValid() || !config.open(QIODevice::WriteOnly))
        return 1;
    config.write(R"({"windowFrameMargins": false,
                     "screens": [{"name": "wide", "x": 0, "y": 0, "width": 1400, "height": 900,
                                  "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
    QApplication app(argc, argv);
    TestWindowPlacement test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_placement.moc"
