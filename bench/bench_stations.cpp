// The Stations page with 9999 registered inverters in 50 areas: the time to build tree and
// list (and to lay the list out), one reply's refresh (item + status lines + the dashboard
// request), and how many list items one 250 ms animation step touches with ten busy inverters.

#include "common/seams.h"
#include "i18n/lang_table.h"
#include "link/link_events.h"
#include "link/poll_session.h"
#include "link/scan_cycle.h"
#include "store/station_model.h"
#include "store/station_registry.h"
#include "views/inverter_list_model.h"
#include "views/stations_page.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {
// The inverters are spread over the 50 areas as 1 + s % Areas, about 200 per area.
constexpr int Inverters = 9999;
constexpr int Areas = 50;

// Returns the upper middle element for an even count and 0 when empty. With the 7 builds below it
// is the fourth smallest.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Index floor(p·n), clamped to the last element. For 2000 replies at p = 0.95 this is index 1900.
double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Area ids are zero-padded to four digits. Inverter s gets model 10 + s % 53 and the id
// model·1000000 + s, so s = 1 gives model 11 and id "11000001". Every seventh inverter gets State
// 1.
void fillPlant(StationModel &m)
{
    for (int k = 1; k <= Areas; ++k) {
        m.Areas[k].DataPlusID = QStringLiteral("%1").arg(k, 4, 10, QLatin1Char('0'));
        m.Areas[k].AreaName = QStringLiteral("Area %1").arg(k);
    }
    for (int s = 1; s <= Inverters; ++s) {
        InverterEntry &e = m.Inverters[s];
        const int model = 10 + s % 53;
        e.InverterID = QString::number(model * 1000000 + s);
        e.DataPlusID = m.Areas[1 + s % Areas].DataPlusID;
        e.ModelCode = model;
        e.State = s % 7 == 0 ? 1 : 0;
        e.AcPower = qint64(s % 200) * 10000;
        e.AcVoltage = 2300000;
        e.LifetimeEnergy = s * 0.5;
    }
    m.InverterCount = Inverters;
}
}  // namespace

int main(int argc, char **argv)
{
    // With no platform given, the offscreen one lets the widgets build and paint without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitLangTable();
    CurrentLanguage = 1;

    auto model = std::make_unique<StationModel>();
    fillPlant(*model);
    PollSession session;
    StationRegistry registry(*model);

    QElapsedTimer t;
    t.start();
    StationsPage page;
    page.attach({model.get(), &session, &registry, nullptr, nullptr, nullptr});
    // The figure covers the page's construction together with attach, before any layout.
    const double firstAtlas = t.nsecsElapsed() / 1e6;
    int dashboardRequests = 0;
    QObject::connect(&page, &StationsPage::dashboardRefreshRequested, [&] { ++dashboardRequests; });
    // Showing the page and running pending events once puts the first layout behind us before the
    // timed builds.
    page.resize(1200, 700);
    page.show();
    QCoreApplication::processEvents();

    std::vector<double> build, buildAndLayout;
    for (int i = 0; i < 7; ++i) {
        t.restart();
        page.BuildStationViews();
        build.push_back(t.nsecsElapsed() / 1e6);
        // Both figures start at the same restart, so the second one includes the build plus
        // whatever layout and paint the pending events run.
        QCoreApplication::processEvents();
        buildAndLayout.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("page with its 216 pictures made in %.1f ms\n", firstAtlas);
    std::printf("BuildStationViews, %d inverters in %d areas: median %.1f ms (budget 300), with layout and paint %.1f ms\n",
                page.listModel()->rowCount(), Areas, median(build), median(buildAndLayout));

    // One reply: the decoder changed a reading; the item and the status display follow.
    std::vector<double> reply;
    int changes = 0;
    QObject::connect(page.listModel(), &QAbstractItemModel::dataChanged, [&] { ++changes; });
    for (int i = 0; i < 2000; ++i) {
        // The 7919 stride scatters the slots: i = 1 gives slot 7920 and i = 2 gives 15838 % 9999 +
        // 1 = 5840.
        const int slot = 1 + (i * 7919) % Inverters;
        session.SelectedInverterID = model->Inverters[slot].InverterID;
        // The value cycles through 1 to 300 times 10000, so consecutive replies always write a
        // different reading.
        model->Inverters[slot].AcPower = qint64((i % 300) + 1) * 10000;
        t.restart();
        page.inverterChanged(slot);
        page.RefreshStatusDisplay();
        reply.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("one reply's refresh (item + status + dashboard request): median %.3f ms, p95 %.3f ms (budget 2 ms median); "
                "%d item changes, %d dashboard requests\n",
                median(reply), percentile(reply, 0.95), changes, dashboardRequests);

    // The animation step with ten busy inverters among all of them.
    LinkEvents events;
    ManualClock clock;
    model->LastDayDate = clock.now();
    ScanCycle scan(session, *model, nullptr, nullptr, &clock, &events);
    // These connections route ScanCycle's per-inverter and bulk-update signals to the page, so
    // each step reaches the list.
    QObject::connect(&events, &LinkEvents::inverterChanged, &page, &StationsPage::inverterChanged);
    QObject::connect(&events, &LinkEvents::inverterListBulkUpdate, &page, &StationsPage::setListBulkUpdate);
    session.Connected = true;
    session.CurrentTab = 1;
    // Marks slots 500, 1450, … 9050 as busy: ten inverters, since the next step, 10000, fails the
    // bound.
    for (int s = 500; s < 9999; s += 950)
        model->Inverters[s].BusyMark = 1;
    long long touched = 0;
    // Counts every inverterChanged emitted by the steps. changes is reset so that it now counts
    // only the list's dataChanged from the animation.
    QObject::connect(&events, &LinkEvents::inverterChanged, [&] { ++touched; });
    changes = 0;
    std::vector<double> ticks;
    for (int i = 0; i < 40; ++i) {
        t.restart();
        scan.Timer4Timer();
        ticks.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("animation step, 10 busy of %d: median %.3f ms; %lld item refreshes and %d item changes in 40 steps "
                "(%.1f per step)\n",
                Inverters, median(ticks), touched, changes, changes / 40.0);
    return 0;
}
