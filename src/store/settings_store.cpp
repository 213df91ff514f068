/*
 * Holds the window thread's copy of the settings record and turns Setup page input into store
 * requests. SaveSettings checks the typed price, updates the record at once and sends the write
 * through StoreChannel. A numbered save counter lets a late failure restore the old record only
 * when no newer save was sent. ClearSystem and AdjustScanInterval follow the same request pattern,
 * and AdjustScanInterval saves through SaveSettings itself. The shared optional in each request
 * carries an outcome that completes before request returns back to the caller.
 */
#include "store/settings_store.h"

#include "common/conversions.h"
#include "common/fixed_point.h"
#include "common/seams.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "store/settings_sql.h"
#include "store/station_model.h"
#include "store/station_registry.h"
#include "store/store_channel.h"

#include <QLocale>
#include <cmath>
#include <memory>
#include <optional>

namespace {

// Estimated pass time (seconds, upper bound) -> interval item of cmbAutoScanInterval.
struct IntervalRow {
    // This is the upper bound of the estimated pass time, in seconds; the first row whose bound is
    // not less than the estimate wins.
    int maxSeconds;
    // This is an index into ScanIntervalItems, not a number of minutes.
    int item;
};
constexpr IntervalRow IntervalTable[] = {
    {600, 1},   {900, 2},   {1200, 3},  {1800, 4},   {2400, 5},   {3000, 6},  {3600, 7},
    {4800, 8},  {6000, 9},  {7200, 10}, {9000, 11},  {10800, 12}, {14400, 13},
};

}  // namespace

// Only an exact match is found; a value not in ScanIntervalItems shows as item 0.
int ScanIntervalItemOf(int minutes)
{
    for (int i = 0; i < ScanIntervalItemCount; ++i)
        if (ScanIntervalItems[i] == minutes)
            return i;
    return 0;
}

int WaitTimeItemOf(qint64 waitTime)
{
    // Integer division truncates, so 15000 (1.5 s) gives item 1, 20000 gives item 2, and anything
    // above the last item clamps to WaitTimeItemCount - 1.
    const qint64 seconds = waitTime / 10000;
    if (seconds <= 0)
        return 0;
    return int(qMin<qint64>(seconds, WaitTimeItemCount - 1));
}

SettingsStore::SettingsStore(StoreChannel &store, StationModel &model, LogSink *log, QObject *parent)
    : QObject(parent), m_store(store), m_model(model), m_log(log)
{
}

SettingsForm SettingsStore::formFromSettings() const
{
    SettingsForm f;
    f.sellPriceText = FormatNumber(FromFixed(m_settings.SellPrice));
    // Language 1..3 maps to combo items 0..2; an out-of-range value is clamped first.
    f.languageIndex = qBound(1, m_settings.CurrentLanguage, 3) - 1;
    f.scanIntervalIndex = ScanIntervalItemOf(m_settings.ScanInterval);
    f.waitTimeIndex = WaitTimeItemOf(m_settings.ScanWaitTime);
    f.autoScan = m_settings.AutoScan;
    return f;
}

SettingsForm SettingsStore::currentForm() const
{
    return m_formProvider ? m_formProvider() : formFromSettings();
}

SettingsStore::SaveResult SettingsStore::SaveSettings(const SettingsForm &form,
                                                      const std::function<void(SaveResult)> &done)
{
    m_refusal.clear();
    const QString t = form.sellPriceText.trimmed();
    if (t.isEmpty()) {
        m_refusal = LangText(Txt::SellPriceMissing);
        return SaveResult::PriceMissing;
    }
    bool ok = IsValidNumber(2, t);
    QLocale c = QLocale::c();
    // The C locale with RejectGroupSeparator accepts only '.' as the decimal mark and refuses
    // "1,000".
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    const double price = ok ? c.toDouble(t, &ok) : 0.0;
    if (!ok || !std::isfinite(price)) {
        m_refusal = LangText(Txt::SellPriceInvalid);
        return SaveResult::PriceInvalid;
    }
    // A price beyond any tariff is a typing slip, and would overflow the income.
    if (price < 0 || price > MaxSellPrice) {
        m_refusal = LangText(Txt::SellPriceOutOfRange).arg(FormatNumber(MaxSellPrice));
        return SaveResult::PriceInvalid;
    }

    // A save the database refuses changes nothing: the record (and with it the language the
    // configuration file gets at exit) stays as it was.
    const SystemSettings before = m_settings;
    m_settings.SellPrice = qRound64(price * 10000.0);
    // An index outside the range, such as -1 for no selection, leaves that field as it was.
    if (form.languageIndex >= 0 && form.languageIndex <= 2)
        m_settings.CurrentLanguage = form.languageIndex + 1;
    if (form.scanIntervalIndex >= 0 && form.scanIntervalIndex < ScanIntervalItemCount)
        m_settings.ScanInterval = ScanIntervalItems[form.scanIntervalIndex];
    if (form.waitTimeIndex >= 0 && form.waitTimeIndex < WaitTimeItemCount)
        m_settings.ScanWaitTime = WaitTimeItems[form.waitTimeIndex];

    const SystemSettings next = m_settings;
    // autoScan is not put into m_settings until the write succeeds, unlike the fields above, which
    // are updated before sending.
    const bool autoScan = form.autoScan;
    // This number tags the save, so its completion can tell whether a newer save has taken over
    // the record.
    const quint64 save = ++m_saves;
    // If the completion runs inside request, it fills this optional and the value is returned
    // below; otherwise Sent is returned.
    auto result = std::make_shared<std::optional<SaveResult>>();
    m_store.request(
        this,
        [next, price, autoScan](StoreContext &c) { return SettingsSql::WriteSettings(c.db, next, price, autoScan); },
        [this, before, autoScan, save, result, done](const QString &failure) {
            if (!failure.isEmpty()) {
                // A later save sent meanwhile owns the record now.
                if (save == m_saves)
                    m_settings = before;
                if (m_log)
                    m_log->AppendLog(false, failure);
                *result = SaveResult::DatabaseFailed;
            } else {
                // This matches the IFFIRST=0 that WriteSettings writes.
                m_settings.FirstRun = false;
                m_settings.AutoScan = autoScan;
                ::CurrentLanguage = m_settings.CurrentLanguage;
                if (m_log)
                    m_log->AppendLog(true, LangText(Txt::SettingsSaved));
                *result = SaveResult::Saved;
                emit settingsSaved();
            }
            if (done)
                done(failure.isEmpty() ? SaveResult::Saved : SaveResult::DatabaseFailed);
        });
    // With a DirectStore the outcome is known here; else it comes to done.
    return result->value_or(SaveResult::Sent);
}

SettingsStore::ClearResult SettingsStore::ClearSystem(const std::function<void()> &disconnectLink,
                                                      const std::function<void(ClearResult)> &done)
{
    // This call comes first, so the link is down before the clear is queued; it is called again
    // after success.
    if (disconnectLink)
        disconnectLink();

    auto result = std::make_shared<std::optional<ClearResult>>();
    // The statements run on the store thread, after the pass recorded above.
    m_store.request(
        this, [](StoreContext &c) { return SettingsSql::ClearSystem(c.db); },
        [this, disconnectLink, done, result](const QString &failure) {
            ClearResult r = ClearResult::Cleared;
            if (!failure.isEmpty()) {
                if (m_log) {
                    m_log->AppendLog(true, LangText(Txt::SystemDbInitFailed));
                    m_log->AppendLog(false, failure);
                }
                r = ClearResult::Failed;
            } else {
                if (disconnectLink)
                    disconnectLink();
                m_settings.FirstRun = true;
                StationRegistry::ResetInverterSlots(m_model);
                // 5 and 5000 (0.5 s) match the SCANINTERVAL and SCANWAITTIME that ResetSystemInfo
                // writes. Price and language in memory are not reset here.
                m_settings.ScanInterval = 5;
                m_settings.ScanWaitTime = 5000;
                if (m_log)
                    m_log->AppendLog(true, LangText(Txt::SystemDbInitDone));
            }
            *result = r;
            if (done)
                done(r);
        });
    return result->value_or(ClearResult::Sent);
}

int SettingsStore::AdjustScanInterval(int n)
{
    // The estimate is n × (wait + 0.5 s) × 2. For example, 200 inverters at 0.5 s give 200 × 1.0 ×
    // 2 = 400 s.
    const double seconds = n * (FromFixed(m_settings.ScanWaitTime) + 0.5) * 2.0;
    const qint64 t = qint64(std::trunc(RoundDecimals(0, seconds)));
    int item = -1;
    // Estimates up to 300 s never change the interval, and those above 14400 s match no row, so
    // item stays -1.
    if (t > 300) {
        for (const IntervalRow &row : IntervalTable) {
            if (t <= row.maxSeconds) {
                item = row.item;
                break;
            }
        }
    }
    int raised = -1;
    // The interval is only ever raised, never lowered. Continuing the example, 400 s matches the
    // 600 row, item 1, and is applied only if the current interval is shorter.
    if (item >= 0 && m_settings.ScanInterval < ScanIntervalItems[item]) {
        m_settings.ScanInterval = ScanIntervalItems[item];
        raised = item;
        emit scanIntervalRaised(item);
        SettingsForm form = currentForm();
        form.scanIntervalIndex = item;
        // This goes through the normal save, without a done callback; its result, including a
        // refusal of the page's price text, is not looked at.
        SaveSettings(form);
    }
    return raised;
}
