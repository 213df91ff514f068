// TfrmMain: plant health. The store thread judges every pass and reports what it decided;
// here the report reaches the pages, the log, the desktop and the publisher, and an
// AutoRestart goes out through the Stations page's own Restart verb.

#include "app/main_window.h"

#include "app/app_config.h"
#include "app/desktop_notifier.h"
#include "app/setup_page.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "link/dudovur_link.h"
#include "link/inverter_operations.h"
#include "link/link_events.h"
#include "link/store_pass_recorder.h"
#include "store/health_keeper.h"
#include "store/station_model.h"
#include "store/store_thread.h"
#include "views/alarm_board.h"
#include "views/overviews_page.h"
#include "views/stations_page.h"

#include <QHash>
#include <QMetaObject>

// Needs m_clock, m_recorder, m_settings, m_store and m_link to exist already, since each is used
// here. The board and notifier are parented to the window, so they are deleted along with it.
void TfrmMain::wireHealth()
{
    m_alarms = new AlarmBoard(this);
    m_notifier = new DesktopNotifier(this);
    const health::Settings settings = LoadHealthSettings(this);
    pnlTabSetup->showHealthSettings(settings);
    // Shared ownership lets the lambdas queued on the store thread keep their own reference to the
    // keeper.
    m_health = std::make_shared<HealthKeeper>(settings);
    m_notifier->setDailyLimit(settings.maxNotificationsPerDay, m_clock.get());
    // From now on each recorded pass is handed to the keeper, which judges it on the store thread.
    m_recorder->setHealth(m_health, &m_settings->settings());
    // Reports are made on the store thread; the board lives here.
    AlarmBoard *board = m_alarms;
    // Runs on the store thread. invokeMethod with the board as context queues a copy of the report
    // to the board's thread, and the call is dropped if the board no longer exists.
    m_health->setObserver([this, board](const HealthReport &r) {
        QMetaObject::invokeMethod(board, [this, r] { onHealthReport(r); }, Qt::QueuedConnection);
    });
    pnlTabStations->attachAlarms(m_alarms, m_store.get(), m_clock.get(), this);
    connect(m_alarms, &AlarmBoard::changed, pnlTabStations, &StationsPage::alarmsChanged);
    connect(pnlTabStations, &StationsPage::inverterDeleted, this, [this](const QString &id) {
        // The time is read here on the GUI thread, before the job is queued. forget itself runs
        // later on the store thread.
        m_store->run([health = m_health, id, at = m_clock->now()](StoreContext &c) { health->forget(c.db, id, at); });
    });
    // The user's switch-off outlives a restart: plant health must not judge it an outage.
    connect(m_link->events(), &LinkEvents::userOffChanged, this, [this](const QString &id, bool off) {
        // The error text is the only thing brought back from the store thread, as the future's
        // result.
        QFuture<QString> done = m_store->run([id, off](StoreContext &c) {
            QString error;
            HealthKeeper::recordUserOff(c.db, id, off, &error);
            return error;
        });
        // The continuation runs in this window's context. After close, the error is dropped rather
        // than logged.
        done.then(this, [this](const QString &error) {
            if (!error.isEmpty() && !m_closed)
                AppendLog(false, error);
        });
    });
    connect(pnlTabOverviews, &OverviewsPage::alarmsCardClicked, this, &TfrmMain::showAlarmList);
    connect(m_notifier, &DesktopNotifier::activated, this, [this] {
        showNormal();
        raise();
        activateWindow();
        showAlarmList();
    });
}

void TfrmMain::startHealth()
{
    // Maps InverterID to the trimmed DataPlusID for slots 1 to InverterCount inclusive. If an ID
    // repeats, QHash::insert keeps the value from the later slot.
    QHash<QString, QString> areaOf;
    for (int s = 1; s <= m_model->InverterCount; ++s)
        areaOf.insert(m_model->Inverters[s].InverterID, m_model->Inverters[s].DataPlusID.trimmed());
    pnlTabSetup->setInverterCount(m_model->InverterCount);
    m_store->run([health = m_health, areaOf, today = m_clock->today()](StoreContext &c) {
        health->load(c.db, areaOf, today);
    });
}

void TfrmMain::onHealthReport(const HealthReport &r)
{
    // A queued report can still arrive after close, and it is ignored.
    if (m_closed)
        return;
    if (!r.error.isEmpty())
        AppendLog(false, r.error);
    // The user-off flags go into the model before the changes are logged and the board is redrawn.
    if (r.userOffRead)
        HealthKeeper::applyUserOff(*m_model, r.userOff);
    for (const health::Change &c : r.changes) {
        if (c.type == health::Change::Raised) {
            const QString line = AlarmBoard::raisedLine(c.alarm);
            AppendLog(false, line);
            notifyRaised(c.alarm.miid, line);
        } else {
            AppendLog(false, AlarmBoard::endedLine(c.alarm));
        }
    }
    m_alarms->setOpen(r.open, r.enabled);
    // With health enabled and 3 open alarms the card gets 3. With health disabled it gets -1,
    // whatever the open list holds.
    pnlTabOverviews->setOpenAlarms(r.enabled ? int(r.open.size()) : -1);
    pnlTabSetup->setInverterCount(m_model->InverterCount);
    // Restarts run last, after the log, board and card show this report.
    for (const QString &id : r.restart)
        autoRestart(id);
}

void TfrmMain::notifyRaised(const QString &id, const QString &line)
{
    m_notifier->notify(LangText(Txt::NotifyRaisedTitle).arg(id), line, LangText(Txt::AlarmListTitle));
}

void TfrmMain::autoRestart(const QString &id)
{
    // The Stations page's Restart: the same verb and checks, the refusal logged instead of shown.
    if (m_model->slotOf(id) <= 0) {
        AppendLog(false, LangText(Txt::AutoRestartRefused).arg(id, LangText(Txt::AutoRestartNoInverter)));
        return;
    }
    switch (m_link->operations()->restart(id)) {
    case InverterOperations::Result::Queued:
        AppendLog(true, LangText(Txt::AutoRestartSent).arg(id));
        break;
    case InverterOperations::Result::NotOnline:
        AppendLog(false, LangText(Txt::AutoRestartRefused).arg(id, LangText(Txt::ReasonNotOnline)));
        break;
    case InverterOperations::Result::QueueFull:
        AppendLog(false, LangText(Txt::AutoRestartRefused).arg(id, LangText(Txt::ReasonQueueFull)));
        break;
    // Any other result is logged with the same reason as an unknown inverter.
    default:
        AppendLog(false, LangText(Txt::AutoRestartRefused).arg(id, LangText(Txt::AutoRestartNoInverter)));
        break;
    }
}

void TfrmMain::saveHealthSettings()
{
    health::Settings s = pnlTabSetup->healthSettings();
    // Clamped once, so the saved record, the notifier's limit and the keeper's copy all get the
    // same bounded values.
    s.clamp();
    SaveHealthSettings(s, this);
    m_notifier->setDailyLimit(s.maxNotificationsPerDay, m_clock.get());
    // s is captured by value, so the store thread works on its own copy.
    m_store->run([health = m_health, s](StoreContext &) { health->setSettings(s); });
}

void TfrmMain::showAlarmList()
{
    ShowTab(1);
    pnlTabStations->showAlarmList();
}
