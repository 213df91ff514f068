#include "store/station_sql.h"

#include "common/conversions.h"
#include "common/model_catalogue.h"
#include "common/seams.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "store/database.h"
#include "store/energy_ledger.h"
#include "store/history_writer.h"
#include "store/kill_point.h"
#include "store/settings_sql.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <optional>

namespace StationSql {

namespace {

int safeModelCode(const QString &id)
{
    try {
        return ModelCodeOf(id);
    } catch (const ConversionError &) {
        return 0;  // a stored ID that is not all digits names no model
    }
}

// Baselines from the history's energy ledger, where it has a reading.
void applyLedger(Database &db, StationModel &model, LogSink *log)
{
    // Unreadable: the list's counters stay the baselines, and the history writer reports
    // the detail database at its first pass.
    const auto ledger = EnergyLedger::Read(db);
    if (!ledger)
        return;
    double plant = 0;
    for (int s = 1; s <= model.InverterCount; ++s) {
        InverterEntry &e = model.Inverters[s];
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
    model.PlantLifetimeEnergy = plant;
    db.ledgerIds().clear();
    for (auto it = ledger->constBegin(); it != ledger->constEnd(); ++it)
        db.ledgerIds().insert(it.key());
    QString why;
    if (EnergyLedger::AddMissing(db, model, *ledger, &why)) {
        for (int s = 1; s <= model.InverterCount; ++s)
            if (!model.Inverters[s].BaselineMark)
                db.ledgerIds().insert(model.Inverters[s].InverterID);
    } else if (log) {
        // The first pass that is written fills the rows; until then the inverter list keeps
        // the counters the history holds.
        log->AppendLog(false, LangText(Txt::StoreLedgerFilledLater)
                                  .arg(db.describeDetailError(LangText(Txt::StoreLedgerNotFilled), why)));
    }
}

// One write to the system database: open, transaction, statements, commit, close. On a
// failure the transaction is rolled back and the error returned; the connection stays open.
QString writeStatements(Database &db, const QList<Statement> &statements)
{
    db.SwitchSysCon(true, false);
    if (QString why; !RunStatements(db.SysCon(), statements, &why))
        return db.describeSysError(LangText(Txt::SystemDbWriteFailed), why);
    db.SwitchSysCon(false, false);
    return {};
}

}  // namespace

LoadedStation LoadStation(Database &db, Clock *clock, LogSink *log)
{
    if (!clock)
        clock = &RealClock();
    LoadedStation r;
    r.model = std::make_shared<StationModel>();
    StationModel &model = *r.model;
    db.detailTotals().invalidate();

    std::optional<QSqlQuery> query;
    auto fail = [&](const QString &line) {
        r.error = line;
        if (log)
            log->AppendLog(false, line);
        query.reset();
        db.SwitchSysCon(false, false);
        return r;
    };

    if (!db.EnsureDatabaseFiles()) {
        r.error = db.fileError();
        return r;  // logged, naming the file
    }
    db.ConfigureConnections();
    if (!db.SwitchSysCon(true, true))
        return fail(db.describeSysError(LangText(Txt::StoreCannotOpenSystemDb)));
    QSqlQuery &q1 = query.emplace(db.SysCon());

    const std::optional<SystemSettings> settings = SettingsSql::ReadSettings(q1, log);
    if (!settings)
        return fail(db.describeSysError(LangText(Txt::StoreCannotReadSettings), q1.lastError().text()));
    r.settings = *settings;

    const QDate today = clock->today();
    if (!q1.exec(QStringLiteral("SELECT * FROM INVERTERLIST ORDER BY MIORDER, MIID")))
        return fail(db.describeSysError(LangText(Txt::StoreCannotReadInverterList), q1.lastError().text()));
    int skipped = 0;
    while (q1.next()) {
        const QString id = q1.value(QStringLiteral("MIID")).toString();
        if (id.trimmed().isEmpty())
            continue;
        if (model.InverterCount >= StationModel::MaxInverters) {
            ++skipped;
            continue;
        }
        const int n = model.InverterCount + 1;
        InverterEntry &e = model.Inverters[n];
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
        model.PlantLifetimeEnergy += e.LifetimeEnergy;
        model.InverterCount = n;
    }
    if (skipped > 0 && log)
        log->AppendLog(false, LangText(Txt::StoreInvertersLeftOut)
                                  .arg(skipped)
                                  .arg(StationModel::MaxInverters));

    q1.finish();
    applyLedger(db, model, log);
    if (!q1.exec(QStringLiteral("SELECT * FROM DATAPLUSLIST ORDER BY DPORDER")))
        return fail(db.describeSysError(LangText(Txt::StoreCannotReadAreaList), q1.lastError().text()));
    int k = 0;
    skipped = 0;
    while (q1.next()) {
        if (k >= StationModel::MaxAreas) {
            ++skipped;
            continue;
        }
        ++k;
        model.Areas[k].DataPlusID = q1.value(QStringLiteral("DPID")).toString();
        model.Areas[k].AreaName = q1.value(QStringLiteral("DPNAME")).toString();
    }
    if (skipped > 0 && log)
        log->AppendLog(false, LangText(Txt::StoreAreasLeftOut)
                                  .arg(skipped)
                                  .arg(StationModel::MaxAreas));

    query.reset();
    db.SwitchSysCon(false, false);
    model.LastDayDate = clock->now();
    r.ok = true;
    return r;
}

QVector<InverterListRow> ListRows(const StationModel &model)
{
    QVector<InverterListRow> rows;
    rows.reserve(model.InverterCount);
    for (int s = 1; s <= model.InverterCount; ++s) {
        const InverterEntry &e = model.Inverters[s];
        rows.append({e.InverterID, e.DataPlusID, e.ModelCode, e.State, e.PowerGrade, e.TodayEnergy,
                     e.DayStartEnergy, e.LifetimeEnergy, e.PeriodEnergy, e.CounterTime});
    }
    return rows;
}
bool WriteInverterList(Database &db, const QVector<InverterListRow> &rows, const QDateTime &when,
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
        for (const InverterListRow &r : rows) {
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

QString InsertArea(Database &db, const QString &dataPlusId, const QString &name)
{
    return writeStatements(db, {{QStringLiteral("INSERT INTO DATAPLUSLIST (DPID,DPNAME) VALUES (?,?)"), {dataPlusId, name}}});
}

QString UpdateArea(Database &db, const QString &oldId, const QString &dataPlusId, const QString &name)
{
    return writeStatements(db, {{QStringLiteral("UPDATE DATAPLUSLIST SET DPID=?,DPNAME=? WHERE DPID=?"), {dataPlusId, name, oldId}},
                                {QStringLiteral("UPDATE INVERTERLIST SET MIDATAPLUSID=? WHERE MIDATAPLUSID=?"), {dataPlusId, oldId}}});
}

QString DeleteArea(Database &db, const QString &dataPlusId)
{
    return writeStatements(db, {{QStringLiteral("DELETE FROM DATAPLUSLIST WHERE DPID=?"), {dataPlusId}}});
}

QString InsertInverter(Database &db, const QString &id, const QString &dataPlusId, int modelCode)
{
    return writeStatements(
        db, {{QStringLiteral("INSERT INTO INVERTERLIST (MIID,MIDATAPLUSID,MIMODEL,MISTATUS) VALUES (?,?,?,0)"),
              {id, dataPlusId, modelCode}}});
}

QString DeleteInverter(Database &db, const QString &id)
{
    return writeStatements(db, {{QStringLiteral("DELETE FROM INVERTERLIST WHERE MIID=?"), {id}}});
}

QString InsertInverterRows(Database &db, const QVector<InverterListRow> &rows)
{
    QList<Statement> statements;
    statements.reserve(rows.size());
    for (const InverterListRow &r : rows)
        statements.append({QStringLiteral("INSERT INTO INVERTERLIST (MIID,MIDATAPLUSID,MIMODEL,MISTATUS) VALUES (?,?,?,?)"),
                           {r.id, r.dataPlusId, r.model, r.state}});
    return writeStatements(db, statements);
}

}  // namespace StationSql
