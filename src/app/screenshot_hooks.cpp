#include "app/screenshot_hooks.h"

#include "app/main_window.h"
#include "app/user_guide.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "link/dudovur_link.h"
#include "views/data_page.h"
#include "views/inverter_list_model.h"
#include "views/overviews_page.h"
#include "views/stations_page.h"

#include <QAbstractButton>
#include <QDir>
#include <QScrollArea>
#include <QApplication>
#include <QEvent>
#include <QListView>
#include <QPixmap>
#include <QPrinter>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Every request is a variable of this family; any one of them makes the hooks.
const QLatin1String Prefix("PVMON_SHOT");

// A number request (a tab, a day count, a slot): false when unset or not a number.
bool number(const char *name, int *value)
{
    bool ok = false;
    *value = qEnvironmentVariableIntValue(name, &ok);
    return ok;
}

// Waits for the first paint of the window (children may cover all of it), then for the
// delay, and saves the screen. A window that never paints does not keep the run alive.
class ScreenPicture : public QObject {
public:
    ScreenPicture(QWidget *window, QString file, int delayMs)
        : QObject(window), m_window(window), m_file(std::move(file)), m_delayMs(delayMs)
    {
        qApp->installEventFilter(this);
        QTimer::singleShot(delayMs + 20000, this, [this] { shoot(); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_armed && event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window() == m_window) {
            m_armed = true;
            qApp->removeEventFilter(this);
            QTimer::singleShot(m_delayMs, this, [this] { shoot(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void shoot()
    {
        if (m_done)
            return;
        m_done = true;
        QScreen *screen = QGuiApplication::primaryScreen();
        const QPixmap shot = screen ? screen->grabWindow(0) : QPixmap();
        const bool saved = !shot.isNull() && shot.save(m_file, "PNG");
        if (saved)
            std::fprintf(stderr, "%s\n", qPrintable(m_file));
        else
            std::fprintf(stderr, "pvmon: could not save a screenshot to %s\n", qPrintable(m_file));
        QCoreApplication::exit(saved ? 0 : 1);
    }

    QWidget *m_window;
    QString m_file;
    int m_delayMs;
    bool m_armed = false;
    bool m_done = false;
};

}  // namespace

ScreenshotHooks *ScreenshotHooks::Install(TfrmMain &window)
{
    const QStringList names = QProcessEnvironment::systemEnvironment().keys();
    for (const QString &name : names)
        if (name.startsWith(Prefix) && !qEnvironmentVariableIsEmpty(qPrintable(name)))
            return new ScreenshotHooks(window);
    return nullptr;
}

ScreenshotHooks::ScreenshotHooks(TfrmMain &window) : QObject(&window), m_window(window)
{
    setObjectName(QStringLiteral("screenshotHooks"));
    connect(&window, &TfrmMain::stationShown, this, &ScreenshotHooks::stationShown);
    armScreenPicture();
}

void ScreenshotHooks::armScreenPicture()
{
    // PVMON_SHOT=FILE.png, after PVMON_SHOT_DELAY_MS (default 800) once painted.
    const QString file = qEnvironmentVariable("PVMON_SHOT");
    if (file.isEmpty())
        return;
    int delay = 0;
    if (!number("PVMON_SHOT_DELAY_MS", &delay) || delay < 0)
        delay = 800;
    new ScreenPicture(&m_window, file, delay);
}

void ScreenshotHooks::stationShown()
{
    showTab();
    showEarlierDay();
    showDataPeriod();
    printGrid();
    openGuide();
    askDelete();
    selectInverter();
    pictureSet();
}

void ScreenshotHooks::showTab()
{
    // PVMON_SHOT_TAB=0..3.
    int tab = 0;
    if (number("PVMON_SHOT_TAB", &tab) && tab >= 0 && tab <= 3)
        m_window.ShowTab(tab);
}

void ScreenshotHooks::showEarlierDay()
{
    // PVMON_SHOT_CHART_DAYS_BACK=N: an earlier, whole day's power curve.
    int daysBack = 0;
    if (number("PVMON_SHOT_CHART_DAYS_BACK", &daysBack) && daysBack > 0)
        m_window.pnlTabOverviews->ShowDayPowerChart(m_window.m_clock->today().addDays(-daysBack));
}

void ScreenshotHooks::showDataPeriod()
{
    // PVMON_SHOT_DATA=month|year|all: the Data tab's selectors set and Show Data pressed.
    const QString period = qEnvironmentVariable("PVMON_SHOT_DATA");
    if (!period.isEmpty())
        m_window.pnlTabData->showPeriodForShot(period);
}

void ScreenshotHooks::printGrid()
{
    // PVMON_SHOT_PRINT=FILE.pdf: the grid printed with its defaults once it is shown.
    const QString file = qEnvironmentVariable("PVMON_SHOT_PRINT");
    if (file.isEmpty())
        return;
    DataPage *data = m_window.pnlTabData;
    const auto print = [data, file] {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        printer.setDocName(LangText(Txt::DetailDataGrid));
        data->setUpPrinter(printer);
        data->printGrid(printer);
    };
    if (data->busy())
        connect(data, &DataPage::shown, this, print, Qt::SingleShotConnection);
    else
        print();
}

void ScreenshotHooks::openGuide()
{
    // PVMON_SHOT_HELP=1: the user guide open over the window; #id: at that chapter; another
    // value is searched for.
    const QString help = qEnvironmentVariable("PVMON_SHOT_HELP");
    if (help.isEmpty())
        return;
    QMetaObject::invokeMethod(this, [this, help] {
        m_window.menuSystemHelpClick();
        if (help.startsWith(u'#'))
            m_window.userGuide()->showChapter(help.mid(1));
        else if (help != QLatin1String("1"))
            m_window.userGuide()->setSearchText(help);
    }, Qt::QueuedConnection);
}

void ScreenshotHooks::askDelete()
{
    // PVMON_SHOT_ASK_DELETE=<slot>: the question before deleting that inverter, on the Stations
    // tab, once the link is up and the first pass is past that inverter.
    int slot = 0;
    if (!number("PVMON_SHOT_ASK_DELETE", &slot) || slot <= 0)
        return;
    connect(m_window.link().events(), &LinkEvents::connectionStateChanged, this, [this, slot](bool up) {
        if (!up)
            return;
        QTimer::singleShot(4000, this, [this, slot] {
            StationsPage *page = m_window.pnlTabStations;
            m_window.ShowTab(1);
            page->lvInverterList->setCurrentIndex(page->listModel()->index(slot - 1));
            if (auto *del = m_window.findChild<QAbstractButton *>(QStringLiteral("btnDeleteInverter")))
                del->click();
        });
    }, Qt::QueuedConnection);
}

void ScreenshotHooks::selectInverter()
{
    // PVMON_SHOT_SELECT=<slot>: that inverter selected once the link is up.
    int slot = 0;
    if (!number("PVMON_SHOT_SELECT", &slot) || slot <= 0)
        return;
    StationsPage *page = m_window.pnlTabStations;
    connect(m_window.link().events(), &LinkEvents::connectionStateChanged, this, [page, slot](bool up) {
        if (up)
            page->lvInverterList->setCurrentIndex(page->listModel()->index(slot - 1));
    }, Qt::QueuedConnection);
}

void ScreenshotHooks::pictureSet()
{
    // PVMON_SHOT_SET=DIR: the user guide's pictures (overviews, stations, data, setup, mqtt.png)
    // into DIR once the first scan pass is recorded, then the run ends.
    const QString dir = qEnvironmentVariable("PVMON_SHOT_SET");
    if (dir.isEmpty())
        return;
    connect(m_window.link().events(), &LinkEvents::scanPassFinished, this,
            [this, dir] { QTimer::singleShot(1500, this, [this, dir] { takeSet(dir); }); }, Qt::SingleShotConnection);
}

void ScreenshotHooks::takeSet(const QString &dir)
{
    QDir().mkpath(dir);
    struct Step {
        const char *name;
        std::function<void()> prepare;
    };
    StationsPage *stations = m_window.pnlTabStations;
    auto setupScrolledTo = [this](const char *widget) {
        m_window.ShowTab(3);
        auto *scroll = m_window.findChild<QScrollArea *>(QStringLiteral("scrSettings"));
        QWidget *target = m_window.findChild<QWidget *>(QString::fromLatin1(widget));
        if (scroll && target)
            scroll->ensureWidgetVisible(target, 0, 0);
    };
    auto steps = std::make_shared<QList<Step>>(QList<Step>{
        {"overviews", [this] { m_window.ShowTab(0); }},
        {"stations",
         [this, stations] {
             m_window.ShowTab(1);
             stations->lvInverterList->setCurrentIndex(stations->listModel()->index(2));
         }},
        {"data", [this] { m_window.ShowTab(2); }},
        {"setup", [setupScrolledTo] { setupScrolledTo("lblAreaList1"); }},
        {"mqtt", [setupScrolledTo] { setupScrolledTo("chkMqttAllowControl"); }},
    });
    // Each state gets a moment to lay out and paint before its picture.
    auto next = std::make_shared<std::function<void(int)>>();
    *next = [this, dir, steps, next](int i) {
        if (i > 0) {
            const QString file = QDir(dir).filePath(QString::fromLatin1(steps->at(i - 1).name) + QStringLiteral(".png"));
            if (!m_window.grab().save(file, "PNG")) {
                std::fprintf(stderr, "pvmon: could not save %s\n", qPrintable(file));
                QCoreApplication::exit(1);
                return;
            }
            std::fprintf(stderr, "%s\n", qPrintable(file));
        }
        if (i == steps->size()) {
            QCoreApplication::exit(0);
            return;
        }
        steps->at(i).prepare();
        QTimer::singleShot(900, this, [next, i] { (*next)(i + 1); });
    };
    (*next)(0);
}
