#pragma once
// TfrmMain: the program's one working window and the composition root. It owns the link
// state, the command queues, the station registry, the settings record and one object per
// subsystem for the life of the process, and wires them to the widgets of MainShell.

#include "app/main_shell.h"
#include "common/seams.h"
#include "store/db_settings.h"
#include "store/history_writer.h"
#include "store/settings_store.h"
#include "store/station_sql.h"

#include <memory>

class AlarmBoard;
class Database;
class DesktopNotifier;
class HealthKeeper;
struct HealthReport;
class DudoVurLink;
class StoreThread;
class PlantPublisher;
struct PlantSnapshot;
class CommandQueue;
class SettingsStore;
class StationEditor;
class StationRegistry;
class StorePassRecorder;
struct PollSession;
struct StationModel;
struct SettingsForm;

class TfrmMain : public MainShell {
    Q_OBJECT
public:
    static constexpr int DesignWidth = 800;
    static constexpr int DesignHeight = 500;
    static constexpr int MinimumWidth = MinWidth;
    static constexpr int MinimumHeight = MinHeight;

    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    // Message boxes go here instead of real ones (tests script the answers); null restores
    // the real boxes.
    void setUserPrompt(UserPrompt *prompt);

    bool IsClosing = false;
    bool ExitQuestionSkipped() const { return m_skipQuestion; }
    // The window has closed (its confirmed-exit work is done).
    bool IsClosed() const { return m_closed; }
    // The start sequence stopped at a station that could not be loaded.
    bool StartFailed() const { return m_startFailed; }
    QString CurrencySymbol;  // the user's currency symbol before the formats were fixed

    PollSession &session() { return *m_session; }
    StationModel &model() { return *m_model; }
    SettingsStore &settingsStore() { return *m_settings; }
    StationRegistry &registry() { return *m_registry; }
    DudoVurLink &link() { return *m_link; }
    StoreThread &store() { return *m_store; }
    // Lets the store finish what it was sent and closes the databases, waiting at most ms.
    // False when it is still busy (a server that stopped answering): the process must end
    // around it.
    bool finishStore(int ms);
    PlantPublisher &publisher() { return *m_publisher; }
    AlarmBoard &alarms() { return *m_alarms; }
    DesktopNotifier &notifier() { return *m_notifier; }

    void ApplyLanguage();
    // The Setup page's current values, as Save Settings reads them.
    SettingsForm setupForm() const;

public slots:
    void FormShow();
    void btnSaveSettingsClick();
    void btnClearSystemClick();
    // btnConnect and menuDisConnect: connect when down, otherwise ask and disconnect.
    void btnConnectClick();
    // menuConnect: connect when down, otherwise just say so.
    void menuConnectClick();
    void btnStartScanClick();
    void btnStopScanClick();
    // Closes without the exit question but with all of its confirmed-exit work
    // (SIGTERM, SIGINT, the end of the desktop session).
    void CloseWithoutQuestion();

signals:
    // The start sequence has shown the loaded station (not after a start that failed).
    void stationShown();

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    friend class ScreenshotHooks;  // puts the window into the state a picture asks for
    class PromptSwitch;
    using LoadedStation = StationSql::LoadedStation;
    void stationLoaded(const LoadedStation &loaded);

    void FormCreate();
    bool FormCloseQuery();
    void FormClose();
    // Registry saved, language written, link closed (history flushed).
    void confirmedExitWork();
    // The status bar's standing note while the detail history cannot be written.
    void showHistoryRecording(bool recording, const QString &why);
    void onHistoryOutcome(const HistoryWriter::Outcome &outcome);
    void showSettings();
    void startFailed(const QString &reason);
    void wireLink();
    // Where message boxes go (the real ones unless a test put a script in their place).
    UserPrompt &prompt();
    // Starts discovery; says so when there is no serial port to try.
    void connectLink();
    // The user's discovery found no DudoVur on any port.
    void tellNoDudoVur();
    void wireStations();
    void showTryWithoutDudoVur(bool connected);

    // Overviews page: its sources and the link's refresh events; the start sequence's view set-up.
    void wireOverviews();
    void SetUpViews();

    // MQTT: the plant after each recorded pass, state changes, commands (publish/).
    void wirePublishing();
    PlantSnapshot plantSnapshot() const;
    void saveMqttSettings();
    std::unique_ptr<PlantPublisher> m_publisher;

    // Plant health: judged on the store thread with each pass; shown here (icons, status,
    // alarm list, Overviews card, log, notifications, MQTT); AutoRestart sent from here.
    void wireHealth();
    // After the station is read: the open alarms and today's passes so far, on the store thread.
    void startHealth();
    void onHealthReport(const HealthReport &report);
    void saveHealthSettings();
    void notifyRaised(const QString &id, const QString &line);
    void autoRestart(const QString &id);
    void showAlarmList();
    std::shared_ptr<HealthKeeper> m_health;
    AlarmBoard *m_alarms = nullptr;
    DesktopNotifier *m_notifier = nullptr;

    std::unique_ptr<PromptSwitch> m_prompt;
    std::unique_ptr<Clock> m_clock;
    std::unique_ptr<PollSession> m_session;
    std::unique_ptr<CommandQueue> m_operationQueue;
    std::unique_ptr<CommandQueue> m_scanQueue;
    std::unique_ptr<StationModel> m_model;
    std::unique_ptr<StoreThread> m_store;
    DbSettings m_dbSettings;  // what the store thread's attachments were made with
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<StationRegistry> m_registry;
    std::unique_ptr<StorePassRecorder> m_recorder;
    std::unique_ptr<StationEditor> m_editor;
    DudoVurLink *m_link = nullptr;
    bool m_skipQuestion = false;
    bool m_exitWorkDone = false;
    bool m_closed = false;
    bool m_intervalRaised = false;
    bool m_startFailed = false;
    bool m_stationLoaded = false;  // nothing of ours is written back before the station is read
    bool m_clearing = false;          // Clear System is on its way: a close waits for it
    bool m_closeWhenCleared = false;  // a close without the question came meanwhile
};
