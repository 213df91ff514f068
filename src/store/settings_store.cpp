#include "store/settings_store.h"

#include "common/conversions.h"
#include "common/fixed_point.h"
#include "common/seams.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "store/database.h"
#include "store/energy_ledger.h"
#include "store/station_model.h"
#include "store/station_registry.h"

#include <QLocale>
#include <QStringList>
#include <QSqlError>
#include <QVariant>
#include <cmath>
#include <memory>
#include <optional>

namespace {

// Estimated pass time (seconds, upper bound) -> interval item of cmbAutoScanInterval.
struct IntervalRow {
    int maxSeconds;
    int item;
};
constexpr IntervalRow IntervalTable[] = {
    {600, 1},   {900, 2},   {1200, 3},  {1800, 4},   {2400, 5},   {3000, 6},  {3600, 7},
    {4800, 8},  {6000, 9},  {7200, 10}, {9000, 11},  {10800, 12}, {14400, 13},
};

const char *const ResetSystemInfo =
    "UPDATE SYSTEMINFO SET IFFIRST=1,COMPANYNAME='Aurivo Co., Ltd.',SYSTITLE='PVMON',"
    "INVERTERIDLIST=' ',MAXINVERTERNUM=0,ILANGUAGE=0,SCANINTERVAL=5,SCANWAITTIME=0.5,"
    "CURDPOWER=0,CURMPOWER=0,CURYPOWER=0,CURPOWERDATE='2019-01-01 01:01',DAYCHARTFROM=5,"
    "DAYCHARTTO=20,AUTOPATROL=1,SHOWCLOSEDLG=1,HIDETOTRAYICON=0,PROTOCOL=0,HOSTIP=' ',"
    "HOSTPORT=0,LOCALHOSTPORT=0,MODEMPORT=' ',MODEMID=' '";

// DELETE FROM DETAILHISTORY with its daily roll-ups, as one statement.
const char *const EmptyDetailHistory =
    "EXECUTE BLOCK AS DECLARE I INTEGER; BEGIN "
    "I = RDB$SET_CONTEXT('USER_TRANSACTION', 'EMPTYING_HISTORY', '1'); "
    "DELETE FROM DETAILHISTORY; DELETE FROM DAILYENERGY; DELETE FROM PLANTDAILYENERGY; END";

}  // namespace

int ScanIntervalItemOf(int minutes)
{
    for (int i = 0; i < ScanIntervalItemCount; ++i)
        if (ScanIntervalItems[i] == minutes)
            return i;
    return 0;
}

int WaitTimeItemOf(qint64 waitTime)
{
    const qint64 seconds = waitTime / 10000;
    if (seconds <= 0)
        return 0;
    return int(qMin<qint64>(seconds, WaitTimeItemCount - 1));
}

SettingsStore::SettingsStore(Database &db, StationModel &model, LogSink *log, QObject *parent)
    : QObject(parent), m_db(db), m_model(model), m_log(log)
{
}

SettingsForm SettingsStore::formFromSettings() const
{
    SettingsForm f;
    f.sellPriceText = FormatNumber(FromFixed(m_settings.SellPrice));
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

void SettingsStore::ResetDefaults()
{
    m_settings.ScanInterval = 5;
    m_settings.ScanWaitTime = 10000;
    m_settings.SellPrice = 0;
}

bool SettingsStore::LoadSettings(QSqlQuery &q1)
{
    if (!q1.exec(QStringLiteral("Select * From SYSTEMINFO")))
        return false;
    QStringList outOfRange;
    if (!q1.next()) {
        m_settings.CurrentLanguage = 1;
        m_settings.FirstRun = true;
        m_settings.AutoScan = true;
    } else {
        const QVariant language = q1.value(QStringLiteral("ILANGUAGE"));
        m_settings.CurrentLanguage = language.toInt();
        if (m_settings.CurrentLanguage == 0)
            m_settings.CurrentLanguage = 1;
        if (m_settings.CurrentLanguage < 1 || m_settings.CurrentLanguage > 3) {
            outOfRange << LangText(Txt::StoreLanguageUnknown).arg(language.toString());
            m_settings.CurrentLanguage = 1;
        }
        m_settings.FirstRun = q1.value(QStringLiteral("IFFIRST")).toInt() > 0;
        m_settings.ModemPort = q1.value(QStringLiteral("MODEMPORT")).toString().trimmed();
        m_settings.ModemID = q1.value(QStringLiteral("MODEMID")).toString().trimmed();
        m_settings.SellPrice = qRound64(q1.value(QStringLiteral("SELLPOWERPRICE")).toDouble() * 10000.0);
        m_settings.AutoScan = q1.value(QStringLiteral("AUTOPATROL")).toInt() > 0;

        // A stored interval or wait outside what the link can work with (0 gives back-to-back
        // passes, a huge one never polls) loads as the nearest bound.
        const QVariant interval = q1.value(QStringLiteral("SCANINTERVAL"));
        const double minutes = interval.toDouble();
        m_settings.ScanInterval = int(qBound<double>(MinScanInterval, std::isnan(minutes) ? 0 : minutes,
                                                     MaxScanInterval));
        if (double(m_settings.ScanInterval) != minutes)
            outOfRange << LangText(Txt::StoreIntervalOutOfRange)
                              .arg(interval.toString())
                              .arg(MinScanInterval)
                              .arg(MaxScanInterval)
                              .arg(m_settings.ScanInterval);
        const QVariant wait = q1.value(QStringLiteral("SCANWAITTIME"));
        const double seconds = wait.toDouble();
        const double bounded = qBound(double(MinScanWaitTime), std::isnan(seconds) ? 0 : seconds * 10000.0,
                                      double(MaxScanWaitTime));
        m_settings.ScanWaitTime = qRound64(bounded);
        if (bounded != seconds * 10000.0)
            outOfRange << LangText(Txt::StoreWaitOutOfRange)
                              .arg(wait.toString(), FormatNumber(MinScanWaitTime / 10000.0),
                                   FormatNumber(MaxScanWaitTime / 10000.0),
                                   FormatNumber(m_settings.ScanWaitTime / 10000.0));
    }
    q1.finish();
    for (const QString &line : std::as_const(outOfRange))
        if (m_log)
            m_log->AppendLog(false, LangText(Txt::StoreSettingsLine).arg(line));
    // The window applies the loaded language (CurrentLanguage is its thread's).
    return true;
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
    if (form.languageIndex >= 0 && form.languageIndex <= 2)
        m_settings.CurrentLanguage = form.languageIndex + 1;
    if (form.scanIntervalIndex >= 0 && form.scanIntervalIndex < ScanIntervalItemCount)
        m_settings.ScanInterval = ScanIntervalItems[form.scanIntervalIndex];
    if (form.waitTimeIndex >= 0 && form.waitTimeIndex < WaitTimeItemCount)
        m_settings.ScanWaitTime = WaitTimeItems[form.waitTimeIndex];

    struct Outcome {
        bool done = false;
        QString line;
    };
    auto out = std::make_shared<Outcome>();
    const SystemSettings next = m_settings;
    const bool autoScan = form.autoScan;
    const quint64 save = ++m_saves;
    auto result = std::make_shared<std::optional<SaveResult>>();
    Database &db = m_db;
    m_db.onOwnerThen(
        this,
        [&db, out, next, price, autoScan] {
            db.SwitchSysCon(true, false);
            WriteTransaction tx(db.SysCon());
            bool done = tx.begin();
            if (done) {
                QSqlQuery q1(tx.con);
                q1.prepare(QStringLiteral(
                    "UPDATE SYSTEMINFO SET IFFIRST=0,SELLPOWERPRICE=?,AUTOPATROL=?,ILANGUAGE=?,"
                    "SCANINTERVAL=?,SCANWAITTIME=?,MODEMPORT=?"));
                q1.addBindValue(price);
                q1.addBindValue(autoScan ? 1 : 0);
                q1.addBindValue(next.CurrentLanguage);
                q1.addBindValue(next.ScanInterval);
                q1.addBindValue(FromFixed(next.ScanWaitTime));
                q1.addBindValue(next.ModemPort.trimmed());
                done = q1.exec();
                if (!done)
                    tx.error = q1.lastError().text();
                q1.finish();
                if (done)
                    done = tx.commit();
            }
            if (!done) {
                tx.rollback();
                out->line = db.describeSysError(LangText(Txt::StoreSettingsNotSaved), tx.error);
            }
            out->done = done;
        },
        [this, out, before, autoScan, save, result, done] {
            if (!out->done) {
                // A later save sent meanwhile owns the record now.
                if (save == m_saves)
                    m_settings = before;
                if (m_log)
                    m_log->AppendLog(false, out->line);
                *result = SaveResult::DatabaseFailed;
            } else {
                m_settings.FirstRun = false;
                m_settings.AutoScan = autoScan;
                ::CurrentLanguage = m_settings.CurrentLanguage;
                if (m_log)
                    m_log->AppendLog(true, LangText(Txt::SettingsSaved));
                *result = SaveResult::Saved;
                emit settingsSaved();
            }
            if (done)
                done(out->done ? SaveResult::Saved : SaveResult::DatabaseFailed);
        });
    // On the store's own thread the outcome is known here; elsewhere it comes to done.
    return result->value_or(SaveResult::Sent);
}

SettingsStore::ClearResult SettingsStore::ClearSystem(const std::function<void()> &disconnectLink,
                                                      const std::function<void(ClearResult)> &done)
{
    if (disconnectLink)
        disconnectLink();

    auto failure = std::make_shared<QString>();
    auto result = std::make_shared<std::optional<ClearResult>>();
    Database &db = m_db;
    // The statements run on the attachments' thread, after the pass recorded above.
    m_db.onOwnerThen(
        this,
        [&db, failure] {
            do {
                db.SwitchSysCon(true, false);
                WriteTransaction tx(db.SysCon());
                if (!tx.begin()) {
                    *failure = db.describeSysError(LangText(Txt::StoreReinitFailed), tx.error);
                    break;
                }
                const QString statements[] = {QString::fromLatin1(ResetSystemInfo),
                                              QStringLiteral("DELETE FROM INVERTERLIST"),
                                              QStringLiteral("DELETE FROM DATAPLUSLIST")};
                for (const QString &st : statements) {
                    QSqlQuery qs(tx.con);
                    if (!qs.exec(st)) {
                        *failure = db.describeSysError(LangText(Txt::StoreReinitFailed), qs.lastError().text());
                        break;
                    }
                }
                if (!failure->isEmpty())
                    break;  // the transaction rolls back as it goes
                if (!tx.commit()) {
                    *failure = db.describeSysError(LangText(Txt::StoreReinitFailed), tx.error);
                    break;
                }
                db.SwitchSysCon(false, false);

                // The detail rows, their daily roll-ups and the energy ledger go in one
                // transaction, so the ledger never claims energy that the history no longer
                // holds; the plant rows follow by themselves. The roll-ups are emptied in the
                // same statement as DETAILHISTORY, and its delete trigger is told to leave them
                // to it instead of taking off every row.
                db.SwitchDetailCon(true, false);
                WriteTransaction dtx(db.DetailCon());
                bool ok = dtx.begin();
                if (ok) {
                    QSqlQuery qd(db.DetailCon());
                    ok = qd.exec(QString::fromLatin1(EmptyDetailHistory)) && EnergyLedger::Clear(qd);
                    if (!ok)
                        dtx.error = qd.lastError().text();
                }
                if (ok)
                    ok = dtx.commit();
                if (!ok)
                    dtx.rollback();
                if (ok) {
                    QSqlQuery qd(db.DetailCon());
                    ok = qd.exec(QStringLiteral("DELETE FROM TOTALPOWER"));
                    if (!ok)
                        dtx.error = qd.lastError().text();
                }
                if (!ok)
                    *failure = db.describeDetailError(LangText(Txt::StoreReinitFailed), dtx.error);
                if (ok)
                    db.historyEmptied();
            } while (false);
        },
        [this, failure, disconnectLink, done, result] {
            ClearResult r = ClearResult::Cleared;
            if (!failure->isEmpty()) {
                if (m_log) {
                    m_log->AppendLog(true, LangText(Txt::SystemDbInitFailed));
                    m_log->AppendLog(false, *failure);
                }
                r = ClearResult::Failed;
            } else {
                if (disconnectLink)
                    disconnectLink();
                m_settings.FirstRun = true;
                StationRegistry::ResetInverterSlots(m_model);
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
    const double seconds = n * (FromFixed(m_settings.ScanWaitTime) + 0.5) * 2.0;
    const qint64 t = qint64(std::trunc(RoundDecimals(0, seconds)));
    int item = -1;
    if (t > 300) {
        for (const IntervalRow &row : IntervalTable) {
            if (t <= row.maxSeconds) {
                item = row.item;
                break;
            }
        }
    }
    int raised = -1;
    if (item >= 0 && m_settings.ScanInterval < ScanIntervalItems[item]) {
        m_settings.ScanInterval = ScanIntervalItems[item];
        raised = item;
        emit scanIntervalRaised(item);
        SettingsForm form = currentForm();
        form.scanIntervalIndex = item;
        SaveSettings(form);
    }
    return raised;
}
