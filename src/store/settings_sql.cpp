/*
 * Loads, saves and resets the system settings record, and empties the detail history, with SQL run
 * on the connections that Database hands out. ReadSettings turns the SYSTEMINFO row into a
 * SystemSettings, replacing out-of-range values with their nearest bound and logging each one.
 * WriteSettings and the system half of ClearSystem each run inside one WriteTransaction and turn
 * any failure into the text from describeSysError. ClearSystem then empties the detail file in a
 * second transaction, deletes TOTALPOWER after that commit, and calls historyEmptied only when
 * every step succeeded.
 */
#include "store/settings_sql.h"

#include "common/conversions.h"
#include "common/fixed_point.h"
#include "common/seams.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "store/database.h"
#include "store/energy_ledger.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <cmath>

namespace SettingsSql {

namespace {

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

std::optional<SystemSettings> ReadSettings(QSqlQuery &q1, LogSink *log)
{
    if (!q1.exec(QStringLiteral("Select * From SYSTEMINFO")))
        return std::nullopt;
    SystemSettings s;
    QStringList outOfRange;
    if (!q1.next()) {
        // With no row, only these three fields are set; every other field keeps the SystemSettings
        // default.
        s.CurrentLanguage = 1;
        s.FirstRun = true;
        s.AutoScan = true;
    } else {
        const QVariant language = q1.value(QStringLiteral("ILANGUAGE"));
        s.CurrentLanguage = language.toInt();
        // ILANGUAGE 0, which ResetSystemInfo writes, loads as language 1 without a log line.
        if (s.CurrentLanguage == 0)
            s.CurrentLanguage = 1;
        if (s.CurrentLanguage < 1 || s.CurrentLanguage > 3) {
            outOfRange << LangText(Txt::StoreLanguageUnknown).arg(language.toString());
            s.CurrentLanguage = 1;
        }
        s.FirstRun = q1.value(QStringLiteral("IFFIRST")).toInt() > 0;
        s.ModemPort = q1.value(QStringLiteral("MODEMPORT")).toString().trimmed();
        s.ModemID = q1.value(QStringLiteral("MODEMID")).toString().trimmed();
        // The price is held as fixed point with four decimals, so 0.65 is stored as 6500.
        s.SellPrice = qRound64(q1.value(QStringLiteral("SELLPOWERPRICE")).toDouble() * 10000.0);
        s.AutoScan = q1.value(QStringLiteral("AUTOPATROL")).toInt() > 0;

        // A stored interval or wait outside what the link can work with (0 gives back-to-back
        // passes, a huge one never polls) loads as the nearest bound.
        const QVariant interval = q1.value(QStringLiteral("SCANINTERVAL"));
        const double minutes = interval.toDouble();
        // NaN counts as 0 before the bound is applied, and the int cast truncates. A stored 5.5
        // loads as 5 and is logged, because 5 differs from 5.5.
        s.ScanInterval = int(qBound<double>(MinScanInterval, std::isnan(minutes) ? 0 : minutes, MaxScanInterval));
        if (double(s.ScanInterval) != minutes)
            outOfRange << LangText(Txt::StoreIntervalOutOfRange)
                              .arg(interval.toString())
                              .arg(MinScanInterval)
                              .arg(MaxScanInterval)
                              .arg(s.ScanInterval);
        const QVariant wait = q1.value(QStringLiteral("SCANWAITTIME"));
        const double seconds = wait.toDouble();
        // The wait is stored in seconds and held ×10000, so 0.5 s becomes 5000; the bound is
        // applied to the scaled value.
        const double bounded = qBound(double(MinScanWaitTime), std::isnan(seconds) ? 0 : seconds * 10000.0,
                                      double(MaxScanWaitTime));
        s.ScanWaitTime = qRound64(bounded);
        // This compares the bounded value with the unbounded one, so only a clamped wait is
        // logged, not the rounding done by qRound64.
        if (bounded != seconds * 10000.0)
            outOfRange << LangText(Txt::StoreWaitOutOfRange)
                              .arg(wait.toString(), FormatNumber(MinScanWaitTime / 10000.0),
                                   FormatNumber(MaxScanWaitTime / 10000.0),
                                   FormatNumber(s.ScanWaitTime / 10000.0));
    }
    // The result set is released before the log lines go out; the lines are only collected while
    // the row is being read.
    q1.finish();
    for (const QString &line : std::as_const(outOfRange))
        if (log)
            log->AppendLog(false, LangText(Txt::StoreSettingsLine).arg(line));
    // The window applies the loaded language (CurrentLanguage is its thread's).
    return s;
}

QString WriteSettings(Database &db, const SystemSettings &next, double sellPrice, bool autoScan)
{
    db.SwitchSysCon(true, false);
    WriteTransaction tx(db.SysCon());
    bool done = tx.begin();
    if (done) {
        QSqlQuery q1(tx.con);
        q1.prepare(QStringLiteral(
            "UPDATE SYSTEMINFO SET IFFIRST=0,SELLPOWERPRICE=?,AUTOPATROL=?,ILANGUAGE=?,"
            "SCANINTERVAL=?,SCANWAITTIME=?,MODEMPORT=?"));
        // The typed double is bound here, not next.SellPrice, so the row gets the price without
        // fixed-point rounding.
        q1.addBindValue(sellPrice);
        q1.addBindValue(autoScan ? 1 : 0);
        q1.addBindValue(next.CurrentLanguage);
        q1.addBindValue(next.ScanInterval);
        // FromFixed turns the ×10000 value back into the seconds that ReadSettings scales, so 5000
        // is written as 0.5.
        q1.addBindValue(FromFixed(next.ScanWaitTime));
        q1.addBindValue(next.ModemPort.trimmed());
        done = q1.exec();
        // The statement's own error text goes into tx.error, so the failure line names it rather
        // than a begin or commit error.
        if (!done)
            tx.error = q1.lastError().text();
        q1.finish();
        if (done)
            done = tx.commit();
    }
    if (done)
        return {};
    // This point is also reached when begin failed, so the rollback runs whether or not the
    // transaction ever started.
    tx.rollback();
    return db.describeSysError(LangText(Txt::StoreSettingsNotSaved), tx.error);
}

QString ClearSystem(Database &db)
{
    db.SwitchSysCon(true, false);
    {
        // The inner block ends the system transaction before SwitchSysCon(false, false) runs.
        WriteTransaction tx(db.SysCon());
        if (!tx.begin())
            return db.describeSysError(LangText(Txt::StoreReinitFailed), tx.error);
        const QString statements[] = {QString::fromLatin1(ResetSystemInfo), QStringLiteral("DELETE FROM INVERTERLIST"),
                                      QStringLiteral("DELETE FROM DATAPLUSLIST")};
        for (const QString &st : statements) {
            QSqlQuery qs(tx.con);
            if (!qs.exec(st))
                return db.describeSysError(LangText(Txt::StoreReinitFailed), qs.lastError().text());
        }
        if (!tx.commit())
            return db.describeSysError(LangText(Txt::StoreReinitFailed), tx.error);
    }
    // The system reset is already committed at this point, so a failure in the detail file below
    // leaves SYSTEMINFO and the inverter lists cleared.
    db.SwitchSysCon(false, false);

    // The detail rows, their daily roll-ups and the energy ledger go in one transaction, so
    // the ledger never claims energy that the history no longer holds; the plant rows follow
    // by themselves. The roll-ups are emptied in the same statement as DETAILHISTORY, and its
    // delete trigger is told to leave them to it instead of taking off every row.
    db.SwitchDetailCon(true, false);
    WriteTransaction dtx(db.DetailCon());
    bool ok = dtx.begin();
    if (ok) {
        QSqlQuery qd(db.DetailCon());
        // Because of the short-circuit, the ledger is cleared only if the block succeeded; either
        // failure reads its text from qd.
        ok = qd.exec(QString::fromLatin1(EmptyDetailHistory)) && EnergyLedger::Clear(qd);
        if (!ok)
            dtx.error = qd.lastError().text();
    }
    if (ok)
        ok = dtx.commit();
    // If commit itself failed, the rollback runs on the same transaction.
    if (!ok)
        dtx.rollback();
    if (ok) {
        QSqlQuery qd(db.DetailCon());
        // This runs after the commit, so a failure here returns an error while the history and
        // ledger stay emptied.
        ok = qd.exec(QStringLiteral("DELETE FROM TOTALPOWER"));
        if (!ok)
            dtx.error = qd.lastError().text();
    }
    if (!ok)
        return db.describeDetailError(LangText(Txt::StoreReinitFailed), dtx.error);
    // This call is reached only when every statement in both files succeeded.
    db.historyEmptied();
    return {};
}

}  // namespace SettingsSql
