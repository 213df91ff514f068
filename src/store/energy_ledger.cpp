/*
 * Keeps the ENERGYLEDGER rows of the detail database, one counter reading per MIID. Read loads
 * them all with a plain query. AddMissing seeds rows in a WriteTransaction of its own through an
 * EnergyLedger instance. A detail writer uses the same instance on its transaction's connection:
 * prepare once, then one record per inverter. Clear runs its delete on a query the caller owns.
 */
#include "store/energy_ledger.h"

#include "store/database.h"
#include "store/kill_point.h"
#include "store/station_model.h"

#include <QSqlError>
#include <QVariant>

std::optional<QHash<QString, LedgerReading>> EnergyLedger::Read(Database &db, QString *error)
{
    if (!db.SwitchDetailCon(true, false)) {
        if (error)
            *error = db.DetailCon().lastError().text();
        return std::nullopt;
    }
    QSqlQuery q(db.DetailCon());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT MIID, MIPOWERKWH, MIDATE FROM ENERGYLEDGER"))) {
        if (error)
            *error = q.lastError().text();
        return std::nullopt;
    }
    QHash<QString, LedgerReading> out;
    // Rows with a null MIPOWERKWH are left out, so such an inverter counts as having no ledger row
    // and AddMissing gives it one.
    while (q.next())
        if (!q.value(1).isNull())
            out.insert(q.value(0).toString(), {q.value(1).toDouble(), q.value(2).toDateTime()});
    return out;
}

bool EnergyLedger::AddMissing(Database &db, const StationModel &model, const QHash<QString, LedgerReading> &known,
                              QString *error)
{
    bool any = false;
    // Stops at the first inverter that needs a row. When none does (for example, every slot has a
    // baseline mark), it returns true without beginning a transaction.
    for (int s = 1; s <= model.InverterCount && !any; ++s)
        any = !model.Inverters[s].BaselineMark && !known.contains(model.Inverters[s].InverterID);
    if (!any)
        return true;
    WriteTransaction tx(db.DetailCon());
    bool ok = tx.begin();
    if (ok) {
        EnergyLedger ledger(tx.con);
        // A failed prepare skips the loop, and its text becomes tx.error.
        ok = ledger.prepare();
        for (int s = 1; ok && s <= model.InverterCount; ++s) {
            const InverterEntry &e = model.Inverters[s];
            if (!e.BaselineMark && !known.contains(e.InverterID))
                ok = ledger.record(e.InverterID, e.LifetimeEnergy, e.CounterTime);
        }
        // Only a failed prepare or record replaces tx.error; a refused begin or commit keeps
        // WriteTransaction's own text.
        if (!ok)
            tx.error = ledger.lastError();
        if (ok) {
            KillPoint("ledger-filling");
            ok = tx.commit();
        }
    }
    if (!ok) {
        // Rolls back before *error is set; the destructor would otherwise do it on the way out.
        tx.rollback();
        if (error)
            *error = tx.error;
    }
    return ok;
}

bool EnergyLedger::Clear(QSqlQuery &q)
{
    return q.exec(QStringLiteral("DELETE FROM ENERGYLEDGER"));
}

EnergyLedger::EnergyLedger(const QSqlDatabase &con) : m_query(con)
{
}

bool EnergyLedger::prepare()
{
    // Firebird's upsert: an existing row with the MIID is updated, else one is inserted. Recording
    // the same id twice leaves the later reading.
    return m_query.prepare(QStringLiteral("UPDATE OR INSERT INTO ENERGYLEDGER (MIID, MIPOWERKWH, MIDATE) "
                                          "VALUES (?, ?, ?) MATCHING (MIID)"));
}

bool EnergyLedger::record(const QString &id, double reading, const QDateTime &read)
{
    m_query.bindValue(0, id);
    m_query.bindValue(1, reading);
    // An invalid time is bound as a typed null QDateTime, so MIDATE is stored as NULL.
    m_query.bindValue(2, read.isValid() ? QVariant(read) : QVariant(QMetaType(QMetaType::QDateTime)));
    return m_query.exec();
}

QString EnergyLedger::lastError() const
{
    return m_query.lastError().text();
}
