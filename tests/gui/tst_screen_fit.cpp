// The window on small logical screens, as a 1400 x 900 laptop at 150 % (933 x 600) and a
// 1920 x 1080 screen at 200 % (960 x 540) give them: the main window and the user guide lie
// inside the screen's free area, and every button can be reached inside the window (a page
// that does not fit scrolls instead of being cut).

#include "support/gui_fixture.h"

#include "app/about_dialog.h"
#include "app/user_guide.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString describe(const QWidget *w)
{
    return QStringLiteral("%1 (%2) at %3,%4 %5x%6")
        .arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()))
        .arg(w->mapTo(w->window(), QPoint(0, 0)).x())
        .arg(w->mapTo(w->window(), QPoint(0, 0)).y())
        .arg(w->width())
        .arg(w->height());
}

QString rect(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Buttons of window that lie outside it, or outside what their scroll area can show.
QStringList buttonsOutOfReach(QWidget *window)
{
    QStringList out;
    const auto buttons = window->findChildren<QWidget *>();
    for (QWidget *b : buttons) {
        if (!b->isVisible() || b->window() != window
            || !(qobject_cast<QAbstractButton *>(b) || b->inherits("ImageButton")))
            continue;
        // Inside a scroll area a button only needs to lie on the scrolled contents.
        QWidget *inside = window;
        for (QWidget *p = b->parentWidget(); p && p != window; p = p->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(p); area && area->widget()) {
                inside = area->widget();
                break;
            }
        const QRect r(b->mapTo(inside, QPoint(0, 0)), b->size());
        if (!inside->rect().contains(r))
            out << describe(b) + QStringLiteral(" outside ") + inside->objectName() + QLatin1Char(' ') + rect(inside->rect());
    }
    return out;
}

}  // namespace

class TestScreenFit : public QObject {
    Q_OBJECT

private slots:
    // Each screen runs in a program of its own: the scale is fixed when the application starts.
    void fitsTheScreen_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("scale");
        QTest::newRow("1400x900 at 150 %") << QStringLiteral("1400x900") << QStringLiteral("1.5");
        QTest::newRow("1920x1080 at 200 %") << QStringLiteral("1920x1080") << QStringLiteral("2");
    }
    void fitsTheScreen()
    {
        QFETCH(QString, screen);
        QFETCH(QString, scale);
        if (qEnvironmentVariableIsSet("PVMON_FIT_SCREEN"))
            QSKIP("runs in the program started for one screen");
        QProcess self;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PVMON_FIT_SCREEN"), screen);
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
        self.setProcessEnvironment(env);
        self.setProcessChannelMode(QProcess::MergedChannels);
        self.start(QCoreApplication::applicationFilePath(), {QStringLiteral("onThisScreen")});
        QVERIFY(self.waitForFinished(120000));
        const QString out = QString::fromUtf8(self.readAll());
        QVERIFY2(self.exitStatus() == QProcess::NormalExit && self.exitCode() == 0, qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("PASS   : TestScreenFit::onThisScreen()")), qPrintable(out));
    }

    void onThisScreen()
    {
        if (!qEnvironmentVariableIsSet("PVMON_FIT_SCREEN"))
            QSKIP("run by fitsTheScreen for each screen");
        QScreen *screen = QGuiApplication::primaryScreen();
        const QRect free = screen->availableGeometry();
        qInfo("logical screen %s", qPrintable(rect(free)));
        QVERIFY(free.width() < 1000);

        GuiFixture fx;
        auto w = fx.makeWindow();
        QVERIFY(fx.showAndStart(*w));
        QVERIFY2(free.contains(w->frameGeometry()), qPrintable(rect(w->frameGeometry())));
        QVERIFY(w->minimumWidth() <= free.width() && w->minimumHeight() <= free.height());
        for (int tab = 0; tab < 4; ++tab) {
            w->ShowTab(tab);
            QCoreApplication::sendPostedEvents();
            const QStringList out = buttonsOutOfReach(w.get());
            QVERIFY2(out.isEmpty(), qPrintable(QStringLiteral("tab %1:\n").arg(tab) + out.join(QLatin1Char('\n'))));
        }
        // Maximised, the window covers the free area and no more.
        w->imgMaxClick();
        QVERIFY2(w->frameGeometry().intersected(free).size() == free.size(), qPrintable(rect(w->frameGeometry())));
        QVERIFY(buttonsOutOfReach(w.get()).isEmpty());
        w->imgMaxClick();

        w->menuSystemHelpClick();
        UserGuide *guide = w->userGuide();
        QVERIFY(guide);
        QTRY_VERIFY(guide->isVisible());
        QVERIFY2(free.contains(guide->frameGeometry()), qPrintable(rect(guide->frameGeometry())));
        const QStringList out = buttonsOutOfReach(guide);
        QVERIFY2(out.isEmpty(), qPrintable(out.join(QLatin1Char('\n'))));
        guide->close();

        // The About box and a message box opened over a window at the screen's right edge.
        w->move(free.right() - 200, free.top());
        TfrmAbout about(w.get());
        about.show();
        QTRY_VERIFY(about.isVisible());
        QVERIFY2(free.contains(about.frameGeometry()), qPrintable(rect(about.frameGeometry())));
        QMessageBox box(QMessageBox::Warning, QStringLiteral("PVMON"), QString(40, QLatin1Char('x')).repeated(20),
                        QMessageBox::Ok, w.get());
        box.show();
        QTRY_VERIFY(box.isVisible());
        QVERIFY2(free.contains(box.frameGeometry()), qPrintable(rect(box.frameGeometry())));
    }
};

// The offscreen screen of the size PVMON_FIT_SCREEN names (default 1400x900).
int main(int argc, char **argv)
{
    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("screen.json")));
    const QStringList size = qEnvironmentVariable("PVMON_FIT_SCREEN", QStringLiteral("1400x900")).split(QLatin1Char('x'));
    if (!dir.isValid() || size.size() != 2 || !config.open(QIODevice::WriteOnly))
        return 1;
    config.write(QStringLiteral(R"({"windowFrameMargins": false,
                     "screens": [{"name": "laptop", "x": 0, "y": 0, "width": %1, "height": %2,
                                  "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                     .arg(size[0], size[1])
                     .toUtf8());
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
    QApplication app(argc, argv);
    TestScreenFit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screen_fit.moc"
