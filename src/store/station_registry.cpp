#include "store/station_registry.h"

#include "common/conversions.h"
#include "common/model_catalogue.h"
#include "common/seams.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "store/database.h"
#include "store/energy_ledger.h"
#include "store/history_writer.h"
#include "store/kill_point.h"
#include "store/settings_store.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <optional>

namespace {

int safeModelCode(const QString &id)
{
    try {
        return ModelCodeOf(id);
    } catch (const ConversionError &) {
        return 0;  // a stored ID that is not all digits names no model
    }
}

}  // namespace

StationRegistry::StationRegistry(Database &db, StationModel &model, SettingsStore &settings,
                                 LogSink *log, Clock *clock)
    : m_db(db), m_model(model), m_settings(settings), m_log(log), m_clock(clock ? clock : &RealClock())
{
}

void StationRegistry::ResetInverterSlot(InverterEntry &entry)
{
    entry = InverterEntry{};
}

void StationRegistry::ResetInverterSlots(StationModel &model)
{
    for (InverterEntry &e : model.Inverters)
        ResetInverterSlot(e);
    model.InverterCount = 0;
}

bool StationRegistry::LoadStation()
{
    for (AreaEntry &a : m_model.Areas)
        a = AreaEntry{};
    ResetInverterSlots(m_model);
    m_model.PlantLifetimeEnergy = 0;
    m_settings.ResetDefaults();
    m_db.detailTotals().invalidate();

    m_loadError.clear();
    std::optional<QSqlQuery> query;
    auto fail = [&](const QString &line) {
        m_loadError = line;
        if (m_log)
            m_log->AppendLog(false, line);
        query.reset();
        m_db.SwitchSysCon(false, false);
        return false;
    };

    if (!m_db.EnsureDatabaseFiles()) {
        m_loadError = m_db.fileError();
        return false;  // logged, naming the file
    }
    m_db.ConfigureConnections();
    if (!m_db.SwitchSysCon(true, true))
        return fail(m_db.describeSysError(LangText(Txt::StoreCannotOpenSystemDb)));
    QSqlQuery &q1 = query.emplace(m_db.SysCon());

    if (!m_settings.LoadSettings(q1))
        return fail(m_db.describeSysError(LangText(Txt::StoreCannotReadSettings), q1.lastError().text()));

    const QDate today = m_clock->today();
    if (!q1.exec(QStringLiteral("SELECT * FROM INVERTERLIST ORDER BY MIORDER, MIID")))
        return fail(m_db.describeSysError(LangText(Txt::StoreCannotReadInverterList), q1.lastError().text()));
    int skipped = 0;
    while (q1.next()) {
        const QString id = q1.value(QStringLiteral("MIID")).toString();
        if (id.trimmed().isEmpty())
            continue;
        if (m_model.InverterCount >= StationModel::MaxInverters) {
            ++skipped;
            continue;
        }
        const int n = m_model.InverterCount + 1;
        InverterEntry &e = m_model.Inverters[n];
        e.InverterID = id;
        e.DataPlusID = q1.value(QStringLiteral("MIDATAPLUSID")).toString();
        e.ModelCode = safeModelCode(id);
        const QDateTime stamp = q1.value(QStringLiteral("MIDATE")).toDateTime();
        const double lifetime = q1.value(QStringLiteral("MIPOWERKWH")).toDouble();
        if (stamp.isValid() && stamp.date() == today) {
            e.DayStartEnergy = RoundDecimals(2, q1.value(QStringLiteral("MIPOWERKWHPRE")).toDouble());
            e.TodayEnergy = RoundDecimals(2, q1.value(QStringLiteral("MIPOWERKWHDAY")).toDouble());
        } else {
            e.DayStartEnergy = RoundDecimals(2, lifetime);
        }
        e.LifetimeEnergy = RoundDecimals(2, lifetime);
        const QVariant counterTime = q1.value(QStringLiteral("MICOUNTERDATE"));
        e.CounterTime = counterTime.isValid() && !counterTime.isNull() ? counterTime.toDateTime() : stamp;
        // An inverter saved before its first reading has no counter yet: its first reading is
        // its baseline, or the whole counter would count as one period's production.
        e.BaselineMark = e.LifetimeEnergy <= 0;
        m_model.PlantLifetimeEnergy += e.LifetimeEnergy;
        m_model.InverterCount = n;
    }
    if (skipped > 0 && m_log)
        m_log->AppendLog(false, LangText(Txt::StoreInvertersLeftOut)
                                    .arg(skipped)
                                    .arg(StationModel::MaxInverters));

    q1.finish();
    applyLedger();
    if (!q1.exec(QStringLiteral("SELECT * FROM DATAPLUSLIST ORDER BY DPORDER")))
        return fail(m_db.describeSysError(LangText(Txt::StoreCannotReadAreaList), q1.lastError().text()));
    int r = 0;
    skipped = 0;
    while (q1.next()) {
        if (r >= StationModel::MaxAreas) {
            ++skipped;
            continue;
        }
        ++r;
        m_model.Areas[r].DataPlusID = q1.value(QStringLiteral("DPID")).toString();
        m_model.Areas[r].AreaName = q1.value(QStringLiteral("DPNAME")).toString();
    }
    if (skipped > 0 && m_log)
        m_log->AppendLog(false, LangText(Txt::StoreAreasLeftOut)
                                    .arg(skipped)
                                    .arg(StationModel::MaxAreas));

    query.reset();
    m_db.SwitchSysCon(false, false);
    m_model.LastDayDate = m_clock->now();
    return true;
}

void StationRegistry::applyLedger()
{
    // Unreadable: the list's counters stay the baselines, and the history writer reports
    // the detail database at its first pass.
    const auto ledger = EnergyLedger::Read(m_db);
    if (!ledger)
        return;
    double plant = 0;
    for (int s = 1; s <= m_model.InverterCount; ++s) {
        InverterEntry &e = m_model.Inverters[s];
        // An inverter without a counter in the list was registered anew and is not read
        // yet: a ledger row left from an earlier registration is not its baseline.
        const auto it = ledger->constFind(e.InverterID);
        if (!e.BaselineMark && it != ledger->constEnd()) {
            const double counter = RoundDecimals(2, it->counter);
            // The counter counts from the ledger's reading: the first reading after the start
            // is judged against the time since then, not since the list was saved (which may
            // be hours later, with a counter the history does not hold). A row without its
            // time is judged against nothing rather than against the wrong time.
            if (it->time.isValid())
                e.CounterTime = it->time;
            else if (counter != e.LifetimeEnergy)
                e.CounterTime = QDateTime();
            e.LifetimeEnergy = counter;
        }
        plant += e.LifetimeEnergy;
    }
    m_model.PlantLifetimeEnergy = plant;
    m_db.ledgerIds().clear();
    for (auto it = ledger->constBegin(); it != ledger->constEnd(); ++it)
        m_db.ledgerIds().insert(it.key());
    QString why;
    if (EnergyLedger::AddMissing(m_db, m_model, *ledger, &why)) {
        for (int s = 1; s <= m_model.InverterCount; ++s)
            if (!m_model.Inverters[s].BaselineMark)
                m_db.ledgerIds().insert(m_model.Inverters[s].InverterID);
    } else if (m_log) {
        // The first pass that is written fills the rows; until then the inverter list keeps
        // the counters the history holds.
        m_log->AppendLog(false, LangText(Txt::StoreLedgerFilledLater)
                                    .arg(m_db.describeDetailError(LangText(Txt::StoreLedgerNotFilled), why)));
    }
}

QVector<StationRegistry::ListRow> StationRegistry::ListRows(const StationModel &model)
{
    QVector<ListRow> rows;
    rows.reserve(model.InverterCount);
    for (int s = 1; s <= model.InverterCount; ++s) {
        const InverterEntry &e = model.Inverters[s];
        rows.append({e.InverterID, e.DataPlusID, e.ModelCode, e.State, e.PowerGrade, e.TodayEnergy,
                     e.DayStartEnergy, e.LifetimeEnergy, e.PeriodEnergy, e.CounterTime});
    }
    return rows;
}

bool StationRegistry::SaveInverterList()
{
    return WriteInverterList(m_db, ListRows(m_model), m_clock->now(), m_log);
}

bool StationRegistry::WriteInverterList(Database &db, const QVector<ListRow> &rows, const QDateTime &when,
                                        LogSink *log, const HistoryWriter *kept)
{
    if (!db.SwitchSysCon(true, false)) {
        if (log)
            log->AppendLog(false, db.describeSysError(LangText(Txt::StoreCannotOpenSystemDb)));
        return false;
    }
    QDateTime now = when;
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    WriteTransaction tx(db.SysCon());
    bool ok = tx.begin();
    if (ok) {
        // A counter the ledger holds is saved with the time it was read. One held back to
        // what the history holds keeps the time stored with it; when it differs from the
        // stored one (a first reading not recorded yet) its time is not known.
        QSqlQuery qs(tx.con);
        QSqlQuery held(tx.con);
        const QString set = QStringLiteral(
            "MISTATUS=?, MIPOWERTRACK=?, MIDATE=?, MIPOWERKWHDAY=?, MIPOWERKWHPRE=?, MIPOWERKWH=? WHERE MIID=?");
        ok = qs.prepare(QStringLiteral("UPDATE INVERTERLIST SET MICOUNTERDATE=?, ") + set);
        if (ok)
            ok = held.prepare(QStringLiteral("UPDATE INVERTERLIST SET MICOUNTERDATE=IIF(ABS(COALESCE(MIPOWERKWH, 0) - ?)"
                                             " < 0.00005, COALESCE(MICOUNTERDATE, MIDATE), NULL), ")
                              + set);
        for (const ListRow &r : rows) {
            if (!ok)
                break;
            // Without a ledger row the next load counts from this counter: it must not run
            // ahead of the energy that the history holds.
            const bool recorded = db.ledgerIds().contains(r.id);
            const double counter =
                recorded ? r.lifetime : RoundDecimals(4, r.lifetime - r.period - (kept ? kept->keptEnergy(r.id) : 0.0));
            QSqlQuery &q = recorded ? qs : held;
            q.bindValue(0, recorded ? (r.counterTime.isValid() ? QVariant(r.counterTime)
                                                               : QVariant(QMetaType(QMetaType::QDateTime)))
                                    : QVariant(counter));
            q.bindValue(1, r.state);
            q.bindValue(2, r.grade);
            q.bindValue(3, now);
            q.bindValue(4, r.today);
            q.bindValue(5, r.dayStart);
            q.bindValue(6, counter);
            q.bindValue(7, r.id);
            ok = q.exec();  // a row deleted meanwhile stays deleted
            if (!ok)
                tx.error = q.lastError().text();
        }
        if (!ok && tx.error.isEmpty())
            tx.error = (qs.lastError().isValid() ? qs : held).lastError().text();  // a prepare failed
        if (ok) {
            KillPoint("list-saving");
            ok = tx.commit();
        }
    }
    if (!ok) {
        tx.rollback();
        if (log) {
            log->AppendLog(true, LangText(Txt::InverterListSaveFailed));
            log->AppendLog(false, db.describeSysError(LangText(Txt::StoreInverterListNotSaved), tx.error));
        }
        return false;
    }
    db.SwitchSysCon(false, false);
    if (log)
        log->AppendLog(true, LangText(Txt::InverterListSaved));
    KillPoint("list-saved");
    return true;
}

bool StationRegistry::IsValidInverterID(const QString &text)
{
    if (text.trimmed().size() != 8 || text.size() != 8)
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return safeModelCode(text) != 0;
}

int StationRegistry::InverterIndexOf(const QString &id) const
{
    return m_model.slotOf(id);
}

int StationRegistry::AreaOrdinalOf(const QString &id) const
{
    if (id.trimmed().isEmpty())
        return 0;
    const int s = InverterIndexOf(id);
    if (s == 0)
        return 0;
    const QString &area = m_model.Inverters[s].DataPlusID;
    int count = 0;
    for (int k = 1; k <= s; ++k)
        if (m_model.Inverters[k].DataPlusID == area)
            ++count;
    return count;
}
