#include "app/main_window.h"

#include "app/accessible_names.h"
#include "app/app_config.h"
#include "app/connecting_overlay.h"
#include "app/display_gone.h"
#include "app/message_box_prompt.h"
#include "app/message_log.h"
#include "app/qt_translations.h"
#include "app/screenshot_hooks.h"
#include "app/user_guide.h"
#include "app/setup_page.h"
#include "app/ini_files.h"
#include "app/system_init.h"
#include "app/ui_font.h"
#include "common/conversions.h"
#include "common/fixed_point.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "link/command_queue.h"
#include "link/dudovur_link.h"
#include "link/poll_session.h"
#include "link/store_pass_recorder.h"
#include "publish/plant_publisher.h"
#include "publish/snapshot_adapter.h"
#include "store/history_queries.h"
#include "store/history_writer.h"
#include "store/store_thread.h"
#include "store/settings_store.h"
#include "store/station_editor.h"
#include "store/station_model.h"
#include "store/station_registry.h"
#include "store/station_sql.h"
#include "views/alarm_board.h"
#include "views/data_page.h"
#include "views/inverter_list_model.h"
#include "views/overviews_page.h"
#include "views/stations_page.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include <csignal>
#include <iterator>
#include <utility>

// Forwards to the real message boxes or to whatever a test puts in their place.
class TfrmMain::PromptSwitch final : public UserPrompt {
public:
    explicit PromptSwitch(QWidget *parent) : m_boxes(parent) {}
    void setTarget(UserPrompt *p) { m_target = p; }
    void inform(const QString &text, const QString &caption, Icon icon) override
    {
        current()->inform(text, caption, icon);
    }
    bool askYesNo(const QString &text, const QString &caption, Icon icon) override
    {
        return current()->askYesNo(text, caption, icon);
    }
    void notify(const QString &text, const QString &caption, Icon icon) override
    {
        current()->notify(text, caption, icon);
    }
    void withdrawNotice() override { current()->withdrawNotice(); }

private:
    UserPrompt *current() { return m_target ? m_target : &m_boxes; }
    MessageBoxPrompt m_boxes;
    UserPrompt *m_target = nullptr;
};

namespace {

// The Firebird client library puts its own SIGINT/SIGTERM handlers in place when it first
// starts, and they shut every attachment down at once, before the window could save the
// registry and flush the history. The program's handlers are taken before the first
// database use and put back after it.
struct TerminationHandlers {
    static constexpr int Signals[] = {SIGTERM, SIGINT, SIGHUP};
    struct sigaction saved[std::size(Signals)] = {};
    void take()
    {
        for (std::size_t i = 0; i < std::size(Signals); ++i)
            ::sigaction(Signals[i], nullptr, &saved[i]);
    }
    void putBack() const
    {
        for (std::size_t i = 0; i < std::size(Signals); ++i)
            ::sigaction(Signals[i], &saved[i], nullptr);
    }
};

TerminationHandlers &programHandlers()
{
    static TerminationHandlers h;
    return h;
}

}  // namespace

namespace {

// The real clock; for test runs against the simulator at speed, PVMON_CLOCK_START (ISO date and
// time) and PVMON_CLOCK_SPEED (1..100) give a clock that keeps the simulated plant's time.
std::unique_ptr<Clock> MakeClock()
{
    const QDateTime start = QDateTime::fromString(qEnvironmentVariable("PVMON_CLOCK_START"), Qt::ISODate);
    bool ok = false;
    const double speed = qEnvironmentVariable("PVMON_CLOCK_SPEED").toDouble(&ok);
    if (start.isValid() && ok && speed >= 1 && speed <= 100)
        return std::make_unique<ScaledClock>(start, speed);
    return std::make_unique<SystemClock>();
}

}  // namespace

TfrmMain::TfrmMain(QWidget *parent)
    : MainShell(parent),
      m_prompt(std::make_unique<PromptSwitch>(this)),
      m_clock(MakeClock()),
      m_session(std::make_unique<PollSession>()),
      m_operationQueue(std::make_unique<CommandQueue>()),
      m_scanQueue(std::make_unique<CommandQueue>()),
      m_model(std::make_unique<StationModel>())
{
    // Every window of the program, message boxes included, uses the CJK-capable UI font.
    QApplication::setFont(UiFont(12));
    programHandlers().take();
    // Every database call runs on the store thread; what the store logs reaches the log here.
    // The window keeps no handle of the attachments: the objects that send work to them get
    // it here, and the window reads only the copy of the settings they were made with.
    m_dbSettings = SystemDbSettings();
    m_store = std::make_unique<StoreThread>(m_dbSettings, this);
    LogSink *storeLog = m_store->log();
    m_settings = std::make_unique<SettingsStore>(*m_store, *m_model, storeLog);
    m_registry = std::make_unique<StationRegistry>(*m_model);
    m_recorder = std::make_unique<StorePassRecorder>(*m_store, *m_model, m_clock.get());
    connect(m_store.get(), &StoreThread::historyOutcome, this, &TfrmMain::onHistoryOutcome);
    m_settings->setFormProvider([this] { return setupForm(); });
    pnlTabData->attach(*m_store, m_clock.get(), m_prompt.get(), this);
    m_link = new DudoVurLink(*m_session, *m_operationQueue, *m_scanQueue, *m_model, &m_settings->settings(), this,
                             m_clock.get(), m_recorder.get(), nullptr, this);
    wireLink();
    wireStations();
    // A clock at speed (test runs against the simulator at --speed): the scan schedule keeps pace.
    if (const auto *scaled = dynamic_cast<const ScaledClock *>(m_clock.get()))
        m_link->scanCycle()->timer4()->setInterval(qMax(5, int(250 / scaled->speed())));

    connect(btnSaveSettings, &QPushButton::clicked, this, &TfrmMain::btnSaveSettingsClick);
    connect(btnClearSystem, &QPushButton::clicked, this, &TfrmMain::btnClearSystemClick);
    connect(this, &MainShell::tabShown, this, [this](int tab) { m_session->CurrentTab = tab; });
    connect(this, &MainShell::showCommunicationLogsChanged, this,
            [this](bool on) { m_session->ShowCommunicationLogs = on; });

    // The end of the desktop session closes like SIGTERM does.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { CloseWithoutQuestion(); });

    FormCreate();
    wireOverviews();
    wirePublishing();
    wireHealth();
    ScreenshotHooks::Install(*this);
}

TfrmMain::~TfrmMain()
{
    m_publisher.reset();
    // The link refers to the state below; it goes first.
    delete m_link;
    m_link = nullptr;
}

void TfrmMain::setUserPrompt(UserPrompt *prompt)
{
    m_prompt->setTarget(prompt);
}

UserPrompt &TfrmMain::prompt()
{
    return *m_prompt;
}

void TfrmMain::showTryWithoutDudoVur(bool connected)
{
    pnlTabStations->lvInverterList->setEmptyText(connected ? QString() : LangText(Txt::TrySimulator));
}

void TfrmMain::wireLink()
{
    LinkEvents *ev = m_link->events();
    connect(ev, &LinkEvents::connectionStateChanged, this, &TfrmMain::showTryWithoutDudoVur);
    connect(ev, &LinkEvents::connectingChanged, this, &MainShell::ShowConnecting);
    connect(ev, &LinkEvents::connectionStateChanged, this, &MainShell::setConnectedLook);
    connect(ev, &LinkEvents::scanControlsChanged, this, &MainShell::setScanControls);
    connect(ev, &LinkEvents::statusTick, this, &MainShell::onStatusTick);
    connect(ev, &LinkEvents::portListChanged, this, [this](const QStringList &ports) {
        pnlTabSetup->cmbDudoVurPort->clear();
        pnlTabSetup->cmbDudoVurPort->addItems(ports);
    });

    // The box is shown once the link's step is over, never inside it; a DudoVur found later
    // takes it away.
    connect(ev, &LinkEvents::noDudoVurFound, this, &TfrmMain::tellNoDudoVur, Qt::QueuedConnection);
    connect(ev, &LinkEvents::connectionStateChanged, this, [this](bool up) {
        if (up)
            prompt().withdrawNotice();
    });

    connect(btnConnect, &QToolButton::clicked, this, &TfrmMain::btnConnectClick);
    connect(menuDisConnect, &QAction::triggered, this, &TfrmMain::btnConnectClick);
    connect(menuConnect, &QAction::triggered, this, &TfrmMain::menuConnectClick);
    connect(btnStartScan, &QToolButton::clicked, this, &TfrmMain::btnStartScanClick);
    connect(menuStartScan, &QAction::triggered, this, &TfrmMain::btnStartScanClick);
    connect(btnStopScan, &QToolButton::clicked, this, &TfrmMain::btnStopScanClick);
    connect(menuStopScan, &QAction::triggered, this, &TfrmMain::btnStopScanClick);
}

// --- Stations tab -------------------------------------------------------------------------
// The page shows the registry and the link state; the link's events keep it live, and a
// scan interval raised by registering inverters reaches the Setup page.
void TfrmMain::wireStations()
{
    m_editor = std::make_unique<StationEditor>(*m_store, *m_model, *m_registry, m_settings.get(), m_store->log());
    StationsPage *page = pnlTabStations;
    page->attach({m_model.get(), m_session.get(), m_registry.get(), m_editor.get(), m_link->operations(),
                  m_prompt.get()});
    LinkEvents *ev = m_link->events();
    connect(ev, &LinkEvents::inverterChanged, page, &StationsPage::inverterChanged);
    connect(ev, &LinkEvents::inverterDisplayRefreshNeeded, page, &StationsPage::RefreshStatusDisplay);
    connect(ev, &LinkEvents::inverterListRebuildNeeded, page, &StationsPage::FillInverterList);
    connect(ev, &LinkEvents::inverterListBulkUpdate, page, &StationsPage::setListBulkUpdate);
    // Every status refresh ends with the dashboard's.
    connect(page, &StationsPage::dashboardRefreshRequested, ev, &LinkEvents::dashboardRefreshNeeded);
    connect(this, &MainShell::tabShown, page, [page](int tab) {
        if (tab == 1)
            page->lvInverterList->viewport()->update();
    });
    connect(m_settings.get(), &SettingsStore::scanIntervalRaised, this, [this](int item) {
        m_intervalRaised = true;
        pnlTabSetup->cmbAutoScanInterval->setCurrentIndex(item);
    });
    connect(m_settings.get(), &SettingsStore::settingsSaved, this, [this] {
        // The save that follows a raised interval finishes like Save Settings does.
        if (!std::exchange(m_intervalRaised, false))
            return;
        ApplyLanguage();
        pnlTabSetup->lblSaveMsg->hide();
    });
}
// --- end of Stations tab ---------------------------------------------------------------------

void TfrmMain::FormCreate()
{
    IsMaximized = 0;
    EnsureAppDataDir();

    // Default placement: the designed 800 x 500 centred; the minimum size then holds.
    QSize screenSize(DesignWidth, DesignHeight);
    if (const QScreen *s = QGuiApplication::primaryScreen())
        screenSize = s->geometry().size();
    move((screenSize.width() - DesignWidth) / 2, (screenSize.height() - DesignHeight) / 2);
    resize(DesignWidth, DesignHeight);
    // On a screen smaller than that (a laptop at 150 %) the window is kept inside its free area.
    KeepInsideScreen(this);
    KeepDialogsOnScreen(this);

    pnlTabHeader->resize(pnlTabHeader->width(), OverviewsHeaderHeight);
    RestoreWindowGeometry(this);
    // A size saved on a larger screen than this one's free area (a laptop off its dock, a
    // higher scale) is brought within it.
    if (const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
        s && (width() > s->availableGeometry().width() || height() > s->availableGeometry().height()))
        KeepInsideScreen(this);
    CurrentTab = 0;

    // Fixed number and date forms for the whole run; the currency symbol is kept first.
    CurrencySymbol = QLocale::system().currencySymbol();
    QLocale fixed(QLocale::C);
    fixed.setNumberOptions(QLocale::DefaultNumberOptions);
    QLocale::setDefault(fixed);
}

void TfrmMain::showEvent(QShowEvent *e)
{
    MainShell::showEvent(e);
    if (FirstShowPending)
        QMetaObject::invokeMethod(this, &TfrmMain::FormShow, Qt::QueuedConnection);
}

void TfrmMain::FormShow()
{
    if (!FirstShowPending)
        return;
    FirstShowPending = false;

    resetTitlePictures();
    loadConnectingAnimation(DataDir());
    dtpChartDate->setDate(m_clock->today());
    pnlTabStations->clearRebuildFlag();

    // An installed program keeps its data in the per-user folder: say where, first. The
    // settings are read only later; the language saved at the last exit says it.
    if (DataDirOrigin() == DataDirSource::UserFolder)
        AppendLog(true, DataDirNote(SavedLanguage()));
    // The station is read on the store thread; the window stays live meanwhile (a database
    // server that does not answer is waited for there, not here).
    Clock *clock = m_clock.get();
    m_store->runThen(
        [clock](StoreContext &c) {
            StationSql::LoadedStation r = StationSql::LoadStation(c.db, clock, c.log);
            programHandlers().putBack();
            return r;
        },
        this, [this](const LoadedStation &r) { stationLoaded(r); });
}

void TfrmMain::stationLoaded(const LoadedStation &r)
{
    if (m_closed)
        return;
    *m_model = *r.model;
    m_settings->settings() = r.settings;
    m_stationLoaded = r.ok;
    ::CurrentLanguage = r.settings.CurrentLanguage;
    if (!r.ok) {
        // Local files that cannot be read end the start. A database server out of reach does
        // not: the program runs on without stations until it is started again (logged).
        if (!m_dbSettings.onServer()) {
            startFailed(r.error);
            return;
        }
        if (CurrentLanguage < 1 || CurrentLanguage > 3)
            CurrentLanguage = 1;
    }
    showSettings();
    ApplyLanguage();
    SetUpViews();
    pnlTabData->setUp();
    pnlTabStations->BuildStationViews();
    // Home Assistant learns the registered inverters (and loses those gone) before any pass.
    if (m_publisher->enabled())
        m_publisher->publishPlant(plantSnapshot());
    startHealth();
    AppendLog(true, LangText(Txt::SystemReady));
    show();
    raise();
    activateWindow();
    connectLink();
    m_session->SelectedInverterID.clear();
    pnlTabOverviews->RefreshDashboard();
    pnlTabStations->RefreshStatusDisplay();
    pnlTabSetup->lblSaveMsg->hide();

    emit stationShown();
}

void TfrmMain::startFailed(const QString &reason)
{
    // The start sequence ends here: without its settings and stations the program must not look
    // for the DudoVur, record history or write anything back. The window stays up in English
    // (unless a language was read) so the user can read the log and close it.
    m_startFailed = true;
    if (CurrentLanguage < 1 || CurrentLanguage > 3)
        CurrentLanguage = 1;
    m_settings->settings().CurrentLanguage = CurrentLanguage;
    ApplyLanguage();
    for (QWidget *w : std::initializer_list<QWidget *>{btnConnect, btnStartScan, btnStopScan, btnSaveSettings,
                                                       btnClearSystem})
        w->setEnabled(false);
    for (QAction *a : {menuConnect, menuDisConnect, menuStartScan, menuStopScan})
        a->setEnabled(false);
    pnlTabStations->lockEditing();
    show();
    raise();
    activateWindow();
    m_prompt->inform(LangText(Txt::StartFailedUnreadable) + QStringLiteral("\n\n") + reason + QStringLiteral("\n\n")
                         + LangText(Txt::StartFailedAdvice),
                     LangText(Txt::Error), UserPrompt::Icon::Error);
}

void TfrmMain::showSettings()
{
    const SystemSettings &s = m_settings->settings();
    SetupPage *p = pnlTabSetup;
    p->chkAutoScan->setChecked(s.AutoScan);
    p->cmbLanguage->setCurrentIndex(s.CurrentLanguage - 1);
    p->cmbAutoScanInterval->setCurrentIndex(ScanIntervalItemOf(s.ScanInterval));
    p->cmbCMDWaitTime->setCurrentIndex(WaitTimeItemOf(s.ScanWaitTime));
    m_session->ModemPort = s.ModemPort;
    m_session->ModemID = s.ModemID;
    const MqttSettings mqtt = LoadMqttSettings();
    p->showMqttSettings(mqtt);
    m_publisher->apply(mqtt);
}

SettingsForm TfrmMain::setupForm() const
{
    SettingsForm f;
    const SetupPage *p = pnlTabSetup;
    f.sellPriceText = p->edtSellPrice->text();
    f.languageIndex = p->cmbLanguage->currentIndex();
    f.scanIntervalIndex = p->cmbAutoScanInterval->currentIndex();
    f.waitTimeIndex = p->cmbCMDWaitTime->currentIndex();
    f.autoScan = p->chkAutoScan->isChecked();
    return f;
}

void TfrmMain::ApplyLanguage()
{
    // Qt's own texts first, so that the dialogs opened from here on speak the new language.
    QString missing;
    const bool swapped = QtTranslationsLanguage() != CurrentLanguage;
    if (!UseQtTranslations(CurrentLanguage, &missing) && swapped)
        AppendLog(false, LangText(Txt::QtTextsMissing).arg(missing));

    // The product title of the task bar and of every box's title bar, in the language.
    QGuiApplication::setApplicationDisplayName(LangText(8));
    setWindowTitle(LangText(8));

    // Tab buttons, hints, menu items, captions, titles and the day-chart menu.
    applyLanguageTexts(m_session->Connected);

    // The Stations page: its own captions, the area tree's root ("All" / "Default", an
    // empty tree left alone), the status display's group titles, then the status lines
    // (which refresh the dashboard).
    pnlTabStations->applyLanguage();
    // The Overviews page: the power-curve head, the dashboard refresh and the gauge layout.
    pnlTabOverviews->applyLanguage();

    // The history grid's header cells, then every column fitted to its texts.
    pnlTabData->applyLanguage();

    // An empty inverter list without a DudoVur says how to try the program with the simulator.
    showTryWithoutDudoVur(m_session->Connected);

    // What a screen reader says for each control, in the language just applied.
    NameControls(this);
}

// ---- Overviews page ------------------------------------------------------------------------

void TfrmMain::wireOverviews()
{
    OverviewsPage::Sources src;
    src.model = m_model.get();
    src.store = m_store.get();
    src.settings = &m_settings->settings();
    src.currencySymbol = CurrencySymbol;
    src.clock = m_clock.get();
    src.log = this;
    pnlTabOverviews->setSources(src);
    pnlTabOverviews->followLink(m_link->events());
}

void TfrmMain::SetUpViews()
{
    pnlTabOverviews->SetUpViews();
    pnlTabSetup->edtSellPrice->setText(FormatNumber(double(m_settings->settings().SellPrice) / 10000.0));
}

// ---- end of the Overviews page -------------------------------------------------------------

// ---- MQTT publishing -------------------------------------------------------------------------
// Three hooks: a recorded pass (the store's outcome, onHistoryOutcome), the DudoVur's
// connection, and an inverter's entry changing (an operation's reply or failure). Commands
// go to the Stations page's verbs.
void TfrmMain::wirePublishing()
{
    m_publisher = std::make_unique<PlantPublisher>(m_link->operations(), static_cast<LogSink *>(this));
    LinkEvents *ev = m_link->events();
    connect(ev, &LinkEvents::connectionStateChanged, this, [this](bool up) {
        if (!m_publisher->enabled())
            return;
        PlantSnapshot s = plantSnapshot();
        s.dudovurConnected = up;  // told before the session's own flag changes
        m_publisher->publishPlant(s);
    });
    // Only an operation's outcome: a scan reply's values wait for the pass to be recorded.
    connect(ev, &LinkEvents::inverterChanged, this, [this](int slot) {
        if (m_publisher->enabled() && m_session->CurrentQueue == QueueKind::Operations && slot >= 1
            && slot <= m_model->InverterCount) {
            InverterValues v = InverterValuesOf(m_model->Inverters[slot]);
            if (m_alarms)
                v.problem = m_alarms->problemOf(v.id);
            m_publisher->inverterChanged(v);
        }
    });
}

PlantSnapshot TfrmMain::plantSnapshot() const
{
    // The Overviews card's sums: kept in memory and moved on by each committed pass.
    const auto totals = pnlTabOverviews->knownTotals();
    PlantSnapshot s = SnapshotOf(*m_model, m_session->Connected, m_session->ModemID,
                                 totals ? totals->day : QDate(), totals ? totals->today : 0,
                                 totals ? totals->lifetime : 0, m_settings->settings().SellPrice,
                                 m_publisher->settings().currency);
    s.plantValid = totals.has_value();
    s.registryLoaded = m_stationLoaded;
    if (m_alarms) {
        for (InverterValues &v : s.inverters)
            v.problem = m_alarms->problemOf(v.id);
        s.openAlarms = m_alarms->openCount();
    }
    return s;
}

void TfrmMain::saveMqttSettings()
{
    MqttSettings m = pnlTabSetup->mqttSettings();
    SaveMqttSettings(m, this);
    m.currency = LoadMqttSettings().currency;
    m_publisher->apply(m);
}

void TfrmMain::btnSaveSettingsClick()
{
    const auto saved = [this](SettingsStore::SaveResult r) {
        // A failed write is logged by the store; the reminder stays up since nothing was stored.
        if (r != SettingsStore::SaveResult::Saved || m_closed)
            return;
        saveMqttSettings();
        saveHealthSettings();
        ApplyLanguage();
        pnlTabSetup->lblSaveMsg->hide();
    };
    switch (m_settings->SaveSettings(setupForm(), saved)) {
    case SettingsStore::SaveResult::PriceMissing:
    case SettingsStore::SaveResult::PriceInvalid:
        m_prompt->inform(m_settings->refusal(), LangText(Txt::Warning), UserPrompt::Icon::Warning);
        if (CurrentTab == 3)
            pnlTabSetup->edtSellPrice->setFocus();
        break;
    default:
        break;  // the outcome comes to saved
    }
}

void TfrmMain::btnClearSystemClick()
{
    // The buttons wait for the outcome, so a second click cannot send a second reinitialisation.
    const auto cleared = [this](SettingsStore::ClearResult r) {
        m_clearing = false;
        btnClearSystem->setEnabled(!m_startFailed);
        btnSaveSettings->setEnabled(!m_startFailed);
        QApplication::restoreOverrideCursor();
        // Failed: what was committed before the error stays done, the rest is as before and
        // is saved again as usual. Cleared: nothing of the state before is written any more.
        if (r != SettingsStore::ClearResult::Cleared)
            m_recorder->setHeld(false);
        if (m_closeWhenCleared) {
            CloseWithoutQuestion();
            return;
        }
        if (r != SettingsStore::ClearResult::Cleared || m_closed)
            return;
        SetupPage *p = pnlTabSetup;
        const bool reminder = p->lblSaveMsg->isVisible();
        p->cmbAutoScanInterval->setCurrentIndex(0);
        p->cmbCMDWaitTime->setCurrentIndex(0);
        p->chkAutoScan->setChecked(m_settings->settings().AutoScan);
        p->lblSaveMsg->setVisible(reminder);
        close();
    };
    const auto disconnectLink = [this] {
        if (m_session->Connected)
            m_link->discovery()->Disconnect();
        // The link's last pass is sent before the clear; nothing of the registry after it.
        m_recorder->setHeld(true);
    };
    if (!m_prompt->askYesNo(LangText(Txt::AskReinitialize), LangText(Txt::Confirm), UserPrompt::Icon::Question))
        return;
    btnClearSystem->setEnabled(false);
    btnSaveSettings->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_clearing = true;
    if (m_settings->ClearSystem(disconnectLink, cleared) != SettingsStore::ClearResult::Sent)
        m_clearing = false;
}

void TfrmMain::closeEvent(QCloseEvent *e)
{
    if (m_closed) {
        e->accept();
        return;
    }
    // Clear System runs several statements in two files: it is never cut off by the exit.
    if (m_clearing) {
        e->ignore();
        if (m_skipQuestion)
            return;  // CloseWithoutQuestion waits for it
        m_prompt->inform(LangText(Txt::ClearSystemStillRunning), LangText(Txt::Warning), UserPrompt::Icon::Warning);
        return;
    }
    if (!m_skipQuestion && !FormCloseQuery()) {
        e->ignore();
        return;
    }
    e->accept();
    FormClose();
}

bool TfrmMain::FormCloseQuery()
{
    const QString text = LangText(Txt::AskExit) + QStringLiteral("[PVMON-Solar Monitoring System]?");
    if (!m_prompt->askYesNo(text, LangText(Txt::Confirm) + QLatin1Char('?'), UserPrompt::Icon::Question))
        return false;
    confirmedExitWork();
    return true;
}

void TfrmMain::confirmedExitWork()
{
    if (m_exitWorkDone)
        return;
    m_exitWorkDone = true;
    IsClosing = true;
    // After a start that could not load the station there is nothing of ours to save: writing
    // would only replace what is on disk with an empty registry.
    if (m_startFailed || !m_stationLoaded)
        return;
    m_recorder->SaveInverterList();
    if (!TheDisplayIsGone)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    SaveLanguageSetting(this);
    if (!TheDisplayIsGone)
        QApplication::restoreOverrideCursor();
    m_link->discovery()->Disconnect();
    m_publisher->shutdown();
}

void TfrmMain::FormClose()
{
    m_closed = true;
    SaveWindowGeometry(this);
    QCoreApplication::quit();
}

void TfrmMain::CloseWithoutQuestion()
{
    if (m_closed)
        return;
    if (m_clearing) {
        // The exit comes when the clear has finished, so after a restart it is all done or,
        // when it failed, none of what it had not committed.
        if (!m_closeWhenCleared)
            AppendLog(true, LangText(Txt::ExitWaitsForClearSystem));
        m_closeWhenCleared = true;
        return;
    }
    m_skipQuestion = true;
    confirmedExitWork();
    if (!TheDisplayIsGone)
        close();
    if (!m_closed)
        FormClose();  // the work is done; end even if no close event came
}

bool TfrmMain::finishStore(int ms)
{
    return m_store->finish(ms);
}

void TfrmMain::onHistoryOutcome(const HistoryWriter::Outcome &outcome)
{
    showHistoryRecording(outcome.recorded, outcome.why);
    if (outcome.totalsValid)
        pnlTabOverviews->setKnownTotals(outcome.totalsDay, outcome.today, outcome.lifetime);
    if (outcome.written == 0)
        return;
    // The cards, gauges and the charts of the current day and month show the pass just recorded.
    pnlTabOverviews->RefreshDashboard();
    pnlTabData->onScanPassFinished();
    if (m_publisher && m_publisher->enabled())
        m_publisher->publishPass(plantSnapshot());
}

void TfrmMain::showHistoryRecording(bool recording, const QString &why)
{
    lblHistoryStatus->setText(LangText(Txt::DetailSaveFailed));
    lblHistoryStatus->setToolTip(why);
    lblHistoryStatus->setVisible(!recording);
}
