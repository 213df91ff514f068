#include "app/main_window.h"

#include "app/app_config.h"
#include "app/connecting_overlay.h"
#include "app/message_box_prompt.h"
#include "app/message_log.h"
#include "app/setup_page.h"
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
#include "store/database.h"
#include "store/history_writer.h"
#include "store/settings_store.h"
#include "store/station_model.h"
#include "store/station_registry.h"

#include <QAction>
#include <QApplication>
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
    struct sigaction term = {};
    struct sigaction intr = {};
    void take()
    {
        ::sigaction(SIGTERM, nullptr, &term);
        ::sigaction(SIGINT, nullptr, &intr);
    }
    void putBack() const
    {
        ::sigaction(SIGTERM, &term, nullptr);
        ::sigaction(SIGINT, &intr, nullptr);
    }
};

TerminationHandlers &programHandlers()
{
    static TerminationHandlers h;
    return h;
}

}  // namespace

TfrmMain::TfrmMain(QWidget *parent)
    : MainShell(parent),
      m_prompt(std::make_unique<PromptSwitch>(this)),
      m_clock(std::make_unique<SystemClock>()),
      m_session(std::make_unique<PollSession>()),
      m_operationQueue(std::make_unique<CommandQueue>()),
      m_scanQueue(std::make_unique<CommandQueue>()),
      m_model(std::make_unique<StationModel>())
{
    // Every window of the program, message boxes included, uses the CJK-capable UI font.
    QApplication::setFont(UiFont(12));
    programHandlers().take();
    m_db = std::make_unique<Database>(SystemDbSettings(), this);
    m_settings = std::make_unique<SettingsStore>(*m_db, *m_model, this, m_prompt.get());
    m_registry = std::make_unique<StationRegistry>(*m_db, *m_model, *m_settings, this, m_clock.get());
    m_history = std::make_unique<HistoryWriter>(*m_db, *m_model, this, m_clock.get());
    m_recorder = std::make_unique<StorePassRecorder>(*m_registry, *m_history);
    m_settings->setFormProvider([this] { return setupForm(); });
    m_link = new DudoVurLink(*m_session, *m_operationQueue, *m_scanQueue, *m_model, &m_settings->settings(), this,
                             m_prompt.get(), m_clock.get(), m_recorder.get(), nullptr, this);
    wireLink();

    connect(btnSaveSettings, &QPushButton::clicked, this, &TfrmMain::btnSaveSettingsClick);
    connect(btnClearSystem, &QPushButton::clicked, this, &TfrmMain::btnClearSystemClick);
    connect(this, &MainShell::tabShown, this, [this](int tab) { m_session->CurrentTab = tab; });
    connect(this, &MainShell::showCommunicationLogsChanged, this,
            [this](bool on) { m_session->ShowCommunicationLogs = on; });

    // The end of the desktop session closes like SIGTERM does.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { CloseWithoutQuestion(); });

    FormCreate();
}

TfrmMain::~TfrmMain()
{
    // The link refers to the state below; it goes first.
    delete m_link;
    m_link = nullptr;
}

void TfrmMain::setUserPrompt(UserPrompt *prompt)
{
    m_prompt->setTarget(prompt);
}

void TfrmMain::wireLink()
{
    LinkEvents *ev = m_link->events();
    connect(ev, &LinkEvents::connectingChanged, this, &MainShell::ShowConnecting);
    connect(ev, &LinkEvents::connectionStateChanged, this, &MainShell::setConnectedLook);
    connect(ev, &LinkEvents::scanControlsChanged, this, &MainShell::setScanControls);
    connect(ev, &LinkEvents::statusTick, this, &MainShell::onStatusTick);
    connect(ev, &LinkEvents::portListChanged, this, [this](const QStringList &ports) {
        pnlTabSetup->cmbDudoVurPort->clear();
        pnlTabSetup->cmbDudoVurPort->addItems(ports);
    });

    Discovery *d = m_link->discovery();
    ScanCycle *scan = m_link->scanCycle();
    connect(btnConnect, &QToolButton::clicked, d, &Discovery::btnConnectClick);
    connect(menuDisConnect, &QAction::triggered, d, &Discovery::btnConnectClick);
    connect(menuConnect, &QAction::triggered, d, &Discovery::menuConnectClick);
    connect(btnStartScan, &QToolButton::clicked, scan, &ScanCycle::btnStartScanClick);
    connect(menuStartScan, &QAction::triggered, scan, &ScanCycle::btnStartScanClick);
    connect(btnStopScan, &QToolButton::clicked, scan, &ScanCycle::btnStopScanClick);
    connect(menuStopScan, &QAction::triggered, scan, &ScanCycle::btnStopScanClick);
}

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

    pnlTabHeader->resize(pnlTabHeader->width(), OverviewsHeaderHeight);
    RestoreWindowGeometry(this);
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

    m_registry->LoadStation();
    programHandlers().putBack();
    showSettings();
    ApplyLanguage();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    AppendLog(true, LangText(Txt::SystemReady));
    QCoreApplication::processEvents();
    show();
    raise();
    activateWindow();
    QCoreApplication::processEvents();
    if (m_closed)
        return;
    m_link->discovery()->StartConnect();
    m_session->SelectedInverterID.clear();
    pnlTabSetup->lblSaveMsg->hide();

    // Screenshots of one tab (./dev shot with PVMON_SHOT_TAB=0..3).
    bool ok = false;
    const int shotTab = qEnvironmentVariableIntValue("PVMON_SHOT_TAB", &ok);
    if (ok && shotTab >= 0 && shotTab <= 3)
        ShowTab(shotTab);
}

void TfrmMain::showSettings()
{
    const SystemSettings &s = m_settings->settings();
    SetupPage *p = pnlTabSetup;
    p->chkAutoScan->setChecked(s.AutoScan);
    p->cmbLanguage->setCurrentIndex(s.CurrentLanguage - 1);
    p->cmbAutoScanInterval->setCurrentIndex(ScanIntervalItemOf(s.ScanInterval));
    p->cmbCMDWaitTime->setCurrentIndex(WaitTimeItemOf(s.ScanWaitTime));
    p->edtSellPrice->setText(FormatNumber(FromFixed(s.SellPrice)));
    m_session->ModemPort = s.ModemPort;
    m_session->ModemID = s.ModemID;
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
    applyLanguageTexts(m_session->Connected);
}

void TfrmMain::btnSaveSettingsClick()
{
    switch (m_settings->SaveSettings(setupForm())) {
    case SettingsStore::SaveResult::PriceMissing:
    case SettingsStore::SaveResult::PriceInvalid:
        if (CurrentTab == 3)
            pnlTabSetup->edtSellPrice->setFocus();
        break;
    case SettingsStore::SaveResult::Saved:
        ApplyLanguage();
        pnlTabSetup->lblSaveMsg->hide();
        break;
    case SettingsStore::SaveResult::DatabaseFailed:
        // Logged by the store; the reminder stays up since nothing was stored.
        break;
    }
}

void TfrmMain::btnClearSystemClick()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto result = m_settings->ClearSystem([this] {
        if (m_session->Connected)
            m_link->discovery()->Disconnect();
    });
    QApplication::restoreOverrideCursor();
    if (result == SettingsStore::ClearResult::Cleared) {
        SetupPage *p = pnlTabSetup;
        const bool reminder = p->lblSaveMsg->isVisible();
        p->cmbAutoScanInterval->setCurrentIndex(0);
        p->cmbCMDWaitTime->setCurrentIndex(0);
        p->chkAutoScan->setChecked(m_settings->settings().AutoScan);
        p->lblSaveMsg->setVisible(reminder);
        close();
    }
}

void TfrmMain::closeEvent(QCloseEvent *e)
{
    if (m_closed) {
        e->accept();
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
    m_registry->SaveInverterList();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    SaveLanguageSetting();
    QApplication::restoreOverrideCursor();
    m_link->discovery()->Disconnect();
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
    m_skipQuestion = true;
    confirmedExitWork();
    close();
    if (!m_closed)
        FormClose();  // the work is done; end even if no close event came
}
