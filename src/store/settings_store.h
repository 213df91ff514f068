#pragma once
// The settings record on the window's thread: Save Settings, the reinitialisation behind Clear
// System, and the automatic lengthening of the scan interval. The record is this object's
// copy; the statements that load and store it run on the store thread (settings_sql.h).

#include "store/system_settings.h"

#include <QObject>
#include <QString>
#include <functional>

class LogSink;
class StoreChannel;
struct StationModel;

// What the Setup page holds when Save Settings runs.
struct SettingsForm {
    QString sellPriceText;      // edtSellPrice
    int languageIndex = 0;      // cmbLanguage item, -1 none
    int scanIntervalIndex = 0;  // cmbAutoScanInterval item, -1 none selected
    int waitTimeIndex = 0;      // cmbCMDWaitTime item, -1 none selected
    bool autoScan = true;       // chkAutoScan
};

class SettingsStore : public QObject {
    Q_OBJECT
public:
    // Sent: the write is on its way to the store; its outcome comes to done.
    enum class SaveResult { Saved, PriceMissing, PriceInvalid, DatabaseFailed, Sent };
    enum class ClearResult { Cleared, Failed, Sent };

    SettingsStore(StoreChannel &store, StationModel &model, LogSink *log, QObject *parent = nullptr);

    SystemSettings &settings() { return m_settings; }
    const SystemSettings &settings() const { return m_settings; }

    // The page that Save Settings reads; without one, a form built from the record is used.
    void setFormProvider(std::function<SettingsForm()> provider) { m_formProvider = std::move(provider); }
    SettingsForm currentForm() const;
    // The record as the page would show it (combo items, price in general number form).
    SettingsForm formFromSettings() const;

    // Save Settings: checks the price (refused with the warning text 335, 337 or 582 in
    // refusal(), for the page to show), updates
    // memory and the SYSTEMINFO row (values bound), logs 338. The connection stays open. A
    // database write that fails leaves the record in memory as it was (DatabaseFailed, logged).
    // The view focuses edtSellPrice on the two price results, re-applies the language and
    // hides lblSaveMsg on Saved. The write runs on the store thread: the caller gets Sent and
    // the outcome (Saved or DatabaseFailed) in done on its own thread; with a DirectStore the
    // outcome is returned (and given to done) at once.
    SaveResult SaveSettings(const SettingsForm &form, const std::function<void(SaveResult)> &done = {});

    // Clear System, once the user has said yes to text 238: runs disconnectLink (which writes the last history rows)
    // when given; resets the SYSTEMINFO row, empties INVERTERLIST, DATAPLUSLIST, DETAILHISTORY
    // and TOTALPOWER; resets the record and the inverter slots in memory; logs 341 (or 342).
    // On Cleared the view closes the main window. Like SaveSettings, Sent when the outcome
    // comes to done later.
    ClearResult ClearSystem(const std::function<void()> &disconnectLink = {},
                            const std::function<void(ClearResult)> &done = {});

    // Lengthens the scan interval when n inverters at the current wait no longer fit into
    // it, then saves the settings as Save Settings would. Returns the new cmbAutoScanInterval
    // item, or -1 when nothing changed.
    int AdjustScanInterval(int n);
    // The warning of the last refused save (empty after one that was not refused).
    const QString &refusal() const { return m_refusal; }

signals:
    // The interval was raised to this cmbAutoScanInterval item.
    void scanIntervalRaised(int item);
    void settingsSaved();

private:
    StoreChannel &m_store;
    StationModel &m_model;
    LogSink *m_log;
    SystemSettings m_settings;
    std::function<SettingsForm()> m_formProvider;
    QString m_refusal;
    quint64 m_saves = 0;  // saves sent so far
};
