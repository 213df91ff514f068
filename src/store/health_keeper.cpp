/*
 * Links the in-memory health::PlantHealth to the alarm tables of the detail database. SampleOf
 * turns the registry into a pass sample on the window's thread. load restores open alarms, today's
 * passes and recent restart tries at the start. judge runs once per pass. load, judge, setSettings
 * and forget each end in exactly one report to the observer. recordUserOff and applyUserOff store
 * the user's switch-offs and put them back.
 */
#include "store/health_keeper.h"

#include "common/fixed_point.h"
#include "common/model_catalogue.h"
#include "store/alarm_store.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "store/database.h"
#include "store/station_model.h"

#include <algorithm>

HealthKeeper::HealthKeeper(const health::Settings &settings) : m_health(settings) {}

health::PassSample HealthKeeper::SampleOf(StationModel &model, const QDateTime &recordTime)
{
    health::PassSample p;
    p.time = recordTime;
    p.inverters.reserve(model.InverterCount);
    for (int s = 1; s <= model.InverterCount; ++s) {
        InverterEntry &e = model.Inverters[s];
        health::InverterSample i;
        i.id = e.InverterID;
        i.area = e.DataPlusID.trimmed();
        // Model codes outside 10..62 get a rated power of 0; for example, code 5 gives 0.
        i.ratedW = e.ModelCode >= 10 && e.ModelCode <= 62 ? RatedPower(e.ModelCode) : 0;
        i.gradePercent = e.PowerGrade;
        i.switchedOff = e.UserOff;
        i.answered = e.Answered;
        i.state = e.State;
        i.acPowerW = FromFixed(e.AcPower);
        i.energyKwh = e.PeriodEnergy;
        // This pass's answer is kept in AnsweredInPass and Answered is reset, so the next pass
        // starts with every inverter unanswered. A second call in the same pass would see none
        // answered.
        e.AnsweredInPass = e.Answered;
        e.Answered = false;
        p.inverters.append(i);
    }
    return p;
}

void HealthKeeper::load(Database &db, const QHash<QString, QString> &areaOf, const QDate &today)
{
    HealthReport r;
    QVector<health::Alarm> known;
    QVector<health::PassSample> passes;
    QVector<AlarmStore::Row> rows;
    QVector<health::RestartTry> tries;
    QString error;
    // r.error keeps only the last failure. If the alarm list cannot be read, nothing else is read
    // and PlantHealth is restored from empty lists.
    if (!db.SwitchDetailCon(true, false)) {
        r.error = db.describeDetailError(LangText(Txt::StoreOpenAlarmsNotRead));
    } else if (!AlarmStore::readList(db.DetailCon(), QDateTime(today, QTime(0, 0)), &rows, &error)) {
        r.error = db.describeDetailError(LangText(Txt::StoreOpenAlarmsNotRead), error);
    } else {
        // The open ones, and today's ended ones: an underperformance is raised once a day.
        for (const AlarmStore::Row &row : std::as_const(rows))
            known << row.alarm;
        // Each read runs only after the one before it succeeded: user-offs after passes, restarts
        // after user-offs. The alarms already read are restored either way.
        if (!AlarmStore::readDayPasses(db.DetailCon(), today, areaOf, &passes, &error))
            r.error = db.describeDetailError(LangText(Txt::StoreHealthPassesNotRead), error);
        else if (!AlarmStore::readUserOff(db.DetailCon(), &r.userOff, &error))
            r.error = db.describeDetailError(LangText(Txt::StoreUserOffNotRead), error);
        else
            r.userOffRead = true;
        // Since yesterday: a try late in the evening still holds the hour's wait after midnight.
        if (r.userOffRead
            && !AlarmStore::readRestarts(db.DetailCon(), QDateTime(today.addDays(-1), QTime(0, 0)), &tries, &error))
            r.error = db.describeDetailError(LangText(Txt::StoreRestartsNotRead), error);
    }
    // Oldest first, as they were raised.
    std::reverse(known.begin(), known.end());
    // Runs even after a failed read, so the keeper's state always matches what was read, possibly
    // nothing.
    m_health.restore(known);
    m_health.seedDay(passes);
    m_health.restoreRestarts(tries, today);
    r.enabled = m_health.settings().enabled;
    // When disabled, the report carries no open alarms.
    if (r.enabled)
        r.open = m_health.openAlarms();
    report(std::move(r));
}

QVector<health::Change> HealthKeeper::judge(const health::PassSample &pass, QVector<health::RestartTry> *tries)
{
    HealthReport r;
    r.enabled = m_health.settings().enabled;
    // When disabled, PlantHealth is not asked to judge. The pass gets no changes to write, and the
    // report holds only the disabled flag.
    if (!r.enabled) {
        report(std::move(r));
        return {};
    }
    health::Outcome o = m_health.judge(pass);
    r.changes = o.changes;
    r.restart = o.restart;
    if (tries)
        *tries = o.restartTries;
    r.skippedKinds = o.skippedKinds;
    r.open = m_health.openAlarms();
    report(std::move(r));
    return o.changes;
}

bool HealthKeeper::recordUserOff(Database &db, const QString &id, bool off, QString *error)
{
    if (!db.SwitchDetailCon(true, false)) {
        if (error)
            *error = db.describeDetailError(LangText(Txt::StoreUserOffNotSaved));
        return false;
    }
    QString why;
    if (AlarmStore::setUserOff(db.DetailCon(), id, off, &why))
        return true;
    if (error)
        *error = db.describeDetailError(LangText(Txt::StoreUserOffNotSaved), why);
    return false;
}

void HealthKeeper::applyUserOff(StationModel &model, const QStringList &off)
{
    // Only sets UserOff; inverters not in the list keep the flag they had.
    for (int s = 1; s <= model.InverterCount; ++s)
        if (off.contains(model.Inverters[s].InverterID))
            model.Inverters[s].UserOff = true;
}

void HealthKeeper::setSettings(const health::Settings &settings)
{
    // Reports at once, so the window sees the open alarms under the new settings, or none when
    // health is now disabled.
    m_health.setSettings(settings);
    HealthReport r;
    r.enabled = m_health.settings().enabled;
    if (r.enabled)
        r.open = m_health.openAlarms();
    report(std::move(r));
}

void HealthKeeper::forget(Database &db, const QString &id, const QDateTime &at)
{
    // The alarms are forgotten in memory whatever the database does. When the connection cannot
    // open, error is still empty, so the line is built from the connection's last error.
    m_health.forget(id);
    HealthReport r;
    QString error;
    if (!db.SwitchDetailCon(true, false) || !AlarmStore::forgetInverter(db.DetailCon(), id, at, &error))
        r.error = db.describeDetailError(LangText(Txt::StoreAlarmsNotEnded), error);
    r.enabled = m_health.settings().enabled;
    if (r.enabled)
        r.open = m_health.openAlarms();
    report(std::move(r));
}

void HealthKeeper::report(HealthReport r)
{
    // With no observer set, the report is dropped.
    if (m_observer)
        m_observer(r);
}
