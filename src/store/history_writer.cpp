/*
 * Records plant history. PassRecord::take snapshots the station model at each recording pass and
 * moves each inverter's period energy into the snapshot. HistoryWriter queues passes in m_kept and
 * writes them oldest first, each through WritePass as one transaction covering TOTALPOWER,
 * DETAILHISTORY, the energy ledger counters, alarm changes and restart tries. A pass is removed
 * only after its commit; the shared dashboard totals are then moved forward by its energy. If a
 * pass fails, it and every later pass stay queued, and the connection is closed. A single-shot
 * timer then calls Flush again. Passes older than KeepDays behind the newest are folded into their
 * successor, so the queue stays bounded.
 */
#include "store/history_writer.h"

#include "common/log_categories.h"
#include "common/test_waits.h"
#include "common/conversions.h"
#include "common/fixed_point.h"
#include "common/seams.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "store/alarm_store.h"
#include "store/database.h"
#include "store/energy_ledger.h"
#include "store/kill_point.h"
#include "store/station_model.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

// The sum stays in the fixed-point unit and is converted with FromFixed only when it is bound.
qint64 PassRecord::plantPower() const
{
    qint64 power = 0;
    for (const PassRow &r : rows)
        power += r.acPower;
    return power;
}

double PassRecord::plantEnergy() const
{
    double energy = 0;
    for (const PassRow &r : rows)
        energy = RoundDecimals(4, energy + r.energy);
    return energy;
}

// Reading model.Inverters from 1 to InverterCount clears each inverter's PeriodEnergy. A second
// call right away therefore yields rows with zero energy, and energy is counted exactly once.
PassRecord PassRecord::take(StationModel &model, const QDateTime &now)
{
    PassRecord pass;
    // Truncated to the minute. Every pass within one minute shares this MIDATE, which the merge
    // logic keys on.
    pass.time = HistoryWriter::RecordTime(now);
    pass.logTime = HistoryWriter::LogTimeText(now);
    pass.plantLifetime = RoundDecimals(4, model.PlantLifetimeEnergy);
    pass.rows.reserve(model.InverterCount);
    for (int s = 1; s <= model.InverterCount; ++s) {
        InverterEntry &e = model.Inverters[s];
        PassRow r;
        r.id = e.InverterID;
        r.model = e.ModelCode;
        r.state = e.State;
        r.dcCurrent = e.DcCurrent;
        r.dcVoltage = e.DcVoltage;
        r.acCurrent = e.AcCurrent;
        r.acVoltage = e.AcVoltage;
        r.acPower = e.AcPower;
        r.energy = e.PeriodEnergy;
        r.grade = e.PowerGrade;
        r.temperature = e.Temperature;
        // The row holds every increase up to the current counter. An inverter still waiting
        // for its first trusted reading has no counter to record yet.
        r.hasCounter = !e.BaselineMark;
        r.counter = e.LifetimeEnergy;
        // With no counter time yet, the pass's own time is used.
        r.counterTime = e.CounterTime.isValid() ? e.CounterTime : now;
        e.PeriodEnergy = 0;
        pass.rows.append(r);
    }
    return pass;
}

// this is the newer pass. Rows are matched by inverter ID, and the older pass's energy is added
// with the same 4-decimal rounding. The older pass's alarm changes and restart tries are put ahead
// of this pass's.
void PassRecord::absorb(const PassRecord &older)
{
    alarmChanges = older.alarmChanges + alarmChanges;
    restartTries = older.restartTries + restartTries;
    for (const PassRow &o : older.rows) {
        auto it = std::find_if(rows.begin(), rows.end(), [&](const PassRow &r) { return r.id == o.id; });
        if (it != rows.end()) {
            it->energy = RoundDecimals(4, it->energy + o.energy);
            // The newer counter is the later reading, so it is kept. The older counter fills in
            // only when the newer row has none.
            if (!it->hasCounter && o.hasCounter) {
                it->hasCounter = true;
                it->counter = o.counter;
                it->counterTime = o.counterTime;
            }
        } else {
            rows.append(o);  // an inverter deleted since: its energy still belongs to the plant
        }
    }
}

HistoryWriter::HistoryWriter(Database &db, LogSink *log) : m_db(db), m_log(log) {}

HistoryWriter::~HistoryWriter() = default;

QString HistoryWriter::RecordTimeText(const QDateTime &now)
{
    // Hour and minute are not zero-padded. For example, 9:05 gives the date, then "9:5:00".
    return now.date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ')
           + QString::number(now.time().hour()) + QLatin1Char(':')
           + QString::number(now.time().minute()) + QLatin1String(":00");
}

QString HistoryWriter::LogTimeText(const QDateTime &now)
{
    return now.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QDateTime HistoryWriter::RecordTime(const QDateTime &now)
{
    return QDateTime(now.date(), QTime(now.time().hour(), now.time().minute()));
}

namespace {

// The statements of one pass's write, prepared on its transaction. A pass whose minute is
// already recorded (the exit's flush right after a pass, a restart within the minute) adds
// its energy to that minute's rows instead of writing a second row for the same minute.
struct PassStatements {
    // Every query is bound to the transaction's connection.
    explicit PassStatements(const QSqlDatabase &con)
        : totalInsert(con), totalMerge(con), detailInsert(con), detailMerge(con), minuteRows(con)
    {
    }
    QSqlQuery totalInsert, totalMerge, detailInsert, detailMerge, minuteRows;

    bool prepare(QString *error)
    {
        const struct {
            QSqlQuery *q;
            const char *sql;
        } all[] = {
            {&totalInsert, "INSERT INTO TOTALPOWER(MIDATE,MIPOWERFIVE,MIPOWERKWHFIVE,MIPOWERKWHALL) VALUES(?,?,?,?)"},
            {&totalMerge, "UPDATE TOTALPOWER SET MIPOWERFIVE=?, MIPOWERKWHFIVE=COALESCE(MIPOWERKWHFIVE,0)+?, "
                          "MIPOWERKWHALL=? WHERE MIDATE=? ROWS 1"},
            {&detailInsert, "INSERT INTO DETAILHISTORY (MIID,MIMODEL,MIDATE,MISTATUS,MIPOWERADC,MIPOWERVDC,"
                            "MIPOWERAAC,MIPOWERVAC,MIPOWERFIVE,MIPOWERKWHFIVE,MIPOWERKWHALL,MIPOWERTRACK,"
                            "MITEMPERATURE) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)"},
            {&detailMerge, "UPDATE DETAILHISTORY SET MIMODEL=?, MIDATE=?, MISTATUS=?, MIPOWERADC=?, MIPOWERVDC=?, "
                           "MIPOWERAAC=?, MIPOWERVAC=?, MIPOWERFIVE=?, "
                           "MIPOWERKWHFIVE=COALESCE(MIPOWERKWHFIVE,0)+?, MIPOWERKWHALL=?, MIPOWERTRACK=?, "
                           "MITEMPERATURE=? WHERE MIID=? AND MIDATE=? ROWS 1"},
            {&minuteRows, "SELECT COUNT(*) FROM TOTALPOWER WHERE MIDATE=?"},
        };
        // Stops at the first statement that fails to prepare and reports its driver text.
        for (const auto &a : all) {
            if (!a.q->prepare(QString::fromLatin1(a.sql))) {
                *error = a.q->lastError().text();
                return false;
            }
        }
        return true;
    }

    // Whether the pass's minute has its plant row already.
    bool minuteRecorded(const QDateTime &time, bool *recorded, QString *error)
    {
        minuteRows.bindValue(0, time);
        if (!minuteRows.exec() || !minuteRows.next()) {
            *error = minuteRows.lastError().text();
            return false;
        }
        *recorded = minuteRows.value(0).toInt() > 0;
        minuteRows.finish();
        return true;
    }

    bool writeTotal(const PassRecord &pass, bool merge, QString *error)
    {
        QSqlQuery &q = merge ? totalMerge : totalInsert;
        // The UPDATE binds its SET values first and MIDATE last, the reverse of the INSERT order.
        if (merge) {
            q.bindValue(0, FromFixed(pass.plantPower()));
            q.bindValue(1, pass.plantEnergy());
            q.bindValue(2, pass.plantLifetime);
            q.bindValue(3, pass.time);
        } else {
            q.bindValue(0, pass.time);
            q.bindValue(1, FromFixed(pass.plantPower()));
            q.bindValue(2, pass.plantEnergy());
            q.bindValue(3, pass.plantLifetime);
        }
        if (!q.exec()) {
            *error = q.lastError().text();
            return false;
        }
        return true;
    }

    // A merge adds this pass's energy to the existing row for the ID and minute. The other columns
    // take the newer readings.
    bool writeRow(const PassRecord &pass, const PassRow &r, bool merge, QString *error)
    {
        if (merge) {
            QSqlQuery &q = detailMerge;
            const QVariantList values = {r.model, pass.time, r.state, FromFixed(r.dcCurrent), FromFixed(r.dcVoltage),
                                         FromFixed(r.acCurrent), FromFixed(r.acVoltage), FromFixed(r.acPower),
                                         r.energy, pass.plantLifetime, r.grade, r.temperature, r.id, pass.time};
            for (int i = 0; i < values.size(); ++i)
                q.bindValue(i, values[i]);
            if (!q.exec()) {
                *error = q.lastError().text();
                return false;
            }
            // Zero affected rows means the inverter had no row in that minute, so an insert
            // follows.
            if (q.numRowsAffected() > 0)
                return true;
            // An inverter the minute's first write did not have: a row of its own.
        }
        QSqlQuery &q = detailInsert;
        const QVariantList values = {r.id, r.model, pass.time, r.state, FromFixed(r.dcCurrent), FromFixed(r.dcVoltage),
                                     FromFixed(r.acCurrent), FromFixed(r.acVoltage), FromFixed(r.acPower),
                                     r.energy, pass.plantLifetime, r.grade, r.temperature};
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i]);
        if (!q.exec()) {
            *error = q.lastError().text();
            return false;
        }
        return true;
    }
};

}  // namespace

// Writes one pass fully or not at all. Statements and the ledger are prepared, then merge mode is
// chosen from the plant row. The plant row, each detail row and its ledger counter, the alarm
// changes and the restart tries follow, and then the commit. Each step runs only if every earlier
// one succeeded, so any failure rolls back the whole pass.
bool HistoryWriter::WritePass(Database &db, const PassRecord &pass, QString *error)
{
    if (!db.SwitchDetailCon(true, false)) {
        if (error)
            *error = db.DetailCon().lastError().text();
        return false;
    }
    WriteTransaction tx(db.DetailCon());
    bool ok = tx.begin();
    {
        PassStatements st(tx.con);
        EnergyLedger ledger(tx.con);
        bool merge = false;
        if (ok)
            ok = st.prepare(&tx.error);
        if (ok && !ledger.prepare()) {
            ok = false;
            tx.error = ledger.lastError();
        }
        if (ok)
            ok = st.minuteRecorded(pass.time, &merge, &tx.error);
        if (ok)
            ok = st.writeTotal(pass, merge, &tx.error);
        for (const PassRow &r : pass.rows) {
            if (!ok)
                break;
            ok = st.writeRow(pass, r, merge, &tx.error);
            // Only rows with a trusted counter go to the ledger.
            if (ok && r.hasCounter && !ledger.record(r.id, r.counter, r.counterTime)) {
                ok = false;
                tx.error = ledger.lastError();
            }
        }
    }
    if (ok && !AlarmStore::writeChanges(tx.con, pass.alarmChanges, &tx.error))
        ok = false;
    if (ok && !AlarmStore::writeRestarts(tx.con, pass.restartTries, &tx.error))
        ok = false;
    if (ok) {
        KillPoint("pass-writing");
        ok = tx.commit();
    }
    if (ok)
        KillPoint("pass-written");
    if (!ok) {
        tx.rollback();
        // The error is copied only when the caller asked for it.
        if (error)
            *error = tx.error;
    }
    return ok;
}

void HistoryWriter::keepWithinBound()
{
    // Passes older than the bound are folded into the pass after them.
    while (m_kept.size() > 1 && m_kept.front().time.addDays(KeepDays) < m_kept.back().time) {
        const PassRecord oldest = m_kept.takeFirst();
        m_kept.front().absorb(oldest);
    }
}

HistoryWriter::Outcome HistoryWriter::Record(PassRecord pass)
{
    // newPass is true, so a failure logs one line for this pass.
    m_kept.append(std::move(pass));
    keepWithinBound();
    return writeKept(true);
}

double HistoryWriter::keptEnergy(const QString &id) const
{
    double e = 0;
    // The energy of id still queued and not yet written to the database.
    for (const PassRecord &p : m_kept)
        for (const PassRow &r : p.rows)
            if (r.id == id)
                e += r.energy;
    return e;
}

HistoryWriter::Outcome HistoryWriter::Flush()
{
    // An empty queue reports success without touching the database.
    if (m_kept.isEmpty()) {
        Outcome o;
        o.recorded = true;
        return o;
    }
    return writeKept(false);
}

HistoryWriter::Outcome HistoryWriter::writeKept(bool newPass)
{
    Outcome out;
    // Not the retry timer's state: the retry's own call finds it expired.
    const bool wasFailing = m_failing;
    QString error;
    // Passes are written in queue order. The loop stops at the first failure, so later passes are
    // never written ahead of an earlier one.
    while (!m_kept.isEmpty()) {
        const PassRecord &pass = m_kept.front();
        if (!WritePass(m_db, pass, &error))
            break;
        const double energy = pass.plantEnergy();
        DetailTotalsCache &cache = m_db.detailTotals();
        // Only totals that were already read are moved forward; invalid ones stay invalid until
        // the next read sums the roll-up.
        if (cache.lifetimeValid)
            cache.lifetime += energy;
        if (cache.todayValid) {
            // A pass from another day than the cached one invalidates today's value. For example,
            // a pass queued before midnight and written after it makes the next TodayEnergy read
            // the roll-up again.
            if (cache.day == pass.time.date())
                cache.today += energy;
            else
                cache.todayValid = false;
        }
        // Records which inverters now have ledger counters in the database.
        for (const PassRow &r : pass.rows)
            if (r.hasCounter)
                m_db.ledgerIds().insert(r.id);
        ++out.written;
        out.writtenEnergy += energy;
        out.lastWrittenDay = pass.time.date();
        if (m_log) {
            m_log->AppendLog(true, LangText(Txt::TotalSaved) + QLatin1String(":[") + pass.logTime + QLatin1Char(']'));
            m_log->AppendLog(true, LangText(Txt::DetailSaved) + QLatin1String(":[") + pass.logTime + QLatin1Char(']'));
        }
        // This removal happens last, because pass refers to the queue's first element.
        m_kept.removeFirst();
    }
    out.pending = int(m_kept.size());
    // owed is the plant energy still waiting across the queued passes.
    for (const PassRecord &p : std::as_const(m_kept))
        out.owed += p.plantEnergy();
    out.recorded = m_kept.isEmpty();
    m_failing = !out.recorded;
    qCDebug(lcStore) << "history:" << out.written << "passes written," << out.pending << "kept";
    const DetailTotalsCache &cache = m_db.detailTotals();
    // The totals count as valid only when both cached sums are valid.
    out.totalsValid = cache.todayValid && cache.lifetimeValid;
    out.totalsDay = cache.day;
    out.today = cache.today;
    out.lifetime = cache.lifetime;

    if (out.recorded) {
        if (m_retry)
            m_retry->stop();
        // The recovery line is logged only when the previous run had failed.
        if (wasFailing && m_log)
            m_log->AppendLog(true, LangText(Txt::StoreHistoryRecordedAgain).arg(out.written));
    } else {
        // A connection that failed is closed, so the next attempt attaches afresh (a server
        // that was restarted, a file that became writable again).
        m_db.SwitchDetailCon(false, false);
        out.why = LangText(Txt::StorePassesKept)
                      .arg(m_db.describeDetailError(LangText(Txt::StoreHistoryNotRecorded), error),
                           FormatNumber(RoundDecimals(2, out.owed)))
                      .arg(out.pending);
        // One failure line per pass that could not be written; the retries in between are quiet.
        if (m_log && newPass) {
            // Names the newest queued pass, which is the one this Record call added.
            m_log->AppendLog(true, LangText(Txt::DetailSaveFailed) + QLatin1String(":[") + m_kept.back().logTime
                                       + QLatin1Char(']'));
            m_log->AppendLog(false, out.why);
        }
        if (!m_retry) {
            // The timer is created on the first failure and owned by m_retry. Its timeout calls
            // Flush, which runs writeKept with newPass false.
            m_retry = std::make_unique<QTimer>();
            m_retry->setSingleShot(true);
            QObject::connect(m_retry.get(), &QTimer::timeout, [this] { Flush(); });
        }
        // Restarting rearms the single-shot wait after every failed attempt, including failed
        // retries.
        m_retry->start(retryMs());
    }
    if (m_observer)
        m_observer(out);
    return out;
}

int HistoryWriter::retryMs()
{
    // Returns the wait registered under "history-retry" in TestWaits, with 30000 ms as the
    // default.
    return TestWaits::ms("history-retry", 30000);
}
