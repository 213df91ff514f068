/*
 * Reads and writes the plant-health tables through QSqlQuery: alarms in ALARMS, automatic restart
 * tries in AUTORESTARTS and user switch-offs in USEROFF. It also replays one day's passes from
 * DETAILHISTORY. writeChanges and writeRestarts work inside the caller's transaction: they prepare
 * once, run each item and stop at the first failure with its error text. The functions that need a
 * transaction of their own go through RunStatements. Each reader clears *out only after its query
 * has run, so a failed read leaves the caller's vector as it was.
 */
#include "store/alarm_store.h"

#include "common/model_catalogue.h"
#include "store/database.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace AlarmStore {

namespace {

// Copies the query's last error, trimmed, into *error when one is wanted, and returns false so
// callers can write return fail(q, error).
bool fail(QSqlQuery &q, QString *error)
{
    if (error)
        *error = q.lastError().text().trimmed();
    return false;
}

// Runs a query with its bound values, forward only. False with error set.
bool select(QSqlQuery &q, const QString &sql, const QVariantList &values, QString *error)
{
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return fail(q, error);
    // Values are bound by position, so their order must match the ? placeholders in sql.
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    // A successful exec short-circuits the ||; on failure, fail fills error and makes the result
    // false.
    return q.exec() || fail(q, error);
}

// Reads the eight columns in the order of Columns, starting at index first; readList passes 1
// because ALID comes before them.
health::Alarm alarmOf(const QSqlQuery &q, int first)
{
    health::Alarm a;
    a.miid = q.value(first).toString().trimmed();
    // A kind key that does not parse falls back to NoReply instead of failing the read.
    a.kind = health::kindFromKey(q.value(first + 1).toString().trimmed()).value_or(health::AlarmKind::NoReply);
    a.start = q.value(first + 2).toDateTime();
    // A NULL ALEND leaves end at its default value.
    if (!q.isNull(first + 3))
        a.end = q.value(first + 3).toDateTime();
    a.value = q.value(first + 4).toDouble();
    a.peers = q.value(first + 5).toDouble();
    a.threshold = q.value(first + 6).toDouble();
    // Any nonzero ALACKED counts as acknowledged.
    a.acked = q.value(first + 7).toInt() != 0;
    return a;
}

// This order must match the indices alarmOf reads.
const char *const Columns = "MIID, ALKIND, ALSTART, ALEND, ALVALUE, ALPEERS, ALTHRESHOLD, ALACKED";

}  // namespace

bool writeChanges(QSqlDatabase con, const QVector<health::Change> &changes, QString *error)
{
    // An empty list returns true before anything is prepared.
    if (changes.isEmpty())
        return true;
    QSqlQuery raise(con), end(con);
    if (!raise.prepare(QStringLiteral("INSERT INTO ALARMS (MIID, ALKIND, ALSTART, ALVALUE, ALPEERS, ALTHRESHOLD, "
                                      "ALACKED) VALUES (?, ?, ?, ?, ?, ?, 0)")))
        return fail(raise, error);
    // Only the open row (ALEND NULL) of that inverter and kind is ended. COALESCE with a NULL
    // second value keeps the stored ALVALUE. If no such row is open, exec still succeeds and
    // changes nothing.
    if (!end.prepare(QStringLiteral("UPDATE ALARMS SET ALEND = ?, ALVALUE = COALESCE(?, ALVALUE) "
                                    "WHERE MIID = ? AND ALKIND = ? AND ALEND IS NULL")))
        return fail(end, error);
    for (const health::Change &c : changes) {
        const health::Alarm &a = c.alarm;
        // Every change type other than Raised is written as an end.
        if (c.type == health::Change::Raised) {
            raise.bindValue(0, a.miid);
            raise.bindValue(1, health::kindKey(a.kind));
            raise.bindValue(2, a.start);
            raise.bindValue(3, a.value);
            raise.bindValue(4, a.peers);
            raise.bindValue(5, a.threshold);
            // On a failure the loop returns at once; rows already written stay in the caller's
            // transaction, for the caller to commit or roll back.
            if (!raise.exec())
                return fail(raise, error);
        } else {
            end.bindValue(0, a.end);
            end.bindValue(1, QVariant());  // the figures stay those that raised it
            end.bindValue(2, a.miid);
            end.bindValue(3, health::kindKey(a.kind));
            if (!end.exec())
                return fail(end, error);
        }
    }
    return true;
}

bool readOpen(QSqlDatabase con, QVector<health::Alarm> *out, QString *error)
{
    QSqlQuery q(con);
    q.setForwardOnly(true);
    // Open alarms ordered by start; ALID breaks ties between equal starts.
    if (!q.exec(QStringLiteral("SELECT %1 FROM ALARMS WHERE ALEND IS NULL ORDER BY ALSTART, ALID")
                    .arg(QLatin1String(Columns))))
        return fail(q, error);
    out->clear();
    while (q.next())
        out->append(alarmOf(q, 0));
    return true;
}

bool readList(QSqlDatabase con, const QDateTime &since, QVector<Row> *out, QString *error)
{
    QSqlQuery q(con);
    // The IIF key sorts open rows (0) before ended ones (1); within each group the newest start
    // comes first, with ALID breaking ties. The since bound filters only ended alarms; open ones
    // are always listed.
    if (!select(q,
                QStringLiteral("SELECT ALID, %1 FROM ALARMS WHERE ALEND IS NULL OR ALEND >= ? "
                               "ORDER BY IIF(ALEND IS NULL, 0, 1), ALSTART DESC, ALID DESC")
                    .arg(QLatin1String(Columns)),
                {since}, error))
        return false;
    out->clear();
    while (q.next())
        out->append({q.value(0).toLongLong(), alarmOf(q, 1)});
    return true;
}

bool acknowledge(QSqlDatabase con, qint64 id, int *changed, QString *error)
{
    // Any id of 0 or below acknowledges every unacknowledged alarm. Because of the ALACKED = 0
    // condition, rows already acknowledged are not counted in *changed.
    const Statement st = id > 0 ? Statement{QStringLiteral("UPDATE ALARMS SET ALACKED = 1 WHERE ALID = ? AND ALACKED = 0"), {id}}
                                : Statement{QStringLiteral("UPDATE ALARMS SET ALACKED = 1 WHERE ALACKED = 0"), {}};
    int rows = 0;
    // RunStatements leaves in rows the count of its last statement, which here is the only one.
    if (!RunStatements(con, {st}, error, &rows))
        return false;
    if (changed)
        *changed = rows;
    return true;
}

bool forgetInverter(QSqlDatabase con, const QString &id, const QDateTime &end, QString *error)
{
    // The same ID registered again later must not start out switched off.
    return RunStatements(con,
                    {{QStringLiteral("UPDATE ALARMS SET ALEND = ? WHERE MIID = ? AND ALEND IS NULL"), {end, id}},
                     {QStringLiteral("DELETE FROM USEROFF WHERE MIID = ?"), {id}},
                     {QStringLiteral("DELETE FROM AUTORESTARTS WHERE MIID = ?"), {id}}},
                    error);
}

bool writeRestarts(QSqlDatabase con, const QVector<health::RestartTry> &tries, QString *error)
{
    if (tries.isEmpty())
        return true;
    QSqlQuery q(con);
    // Two tries of one inverter in one minute are one row (a pass folded into a later one).
    if (!q.prepare(QStringLiteral("UPDATE OR INSERT INTO AUTORESTARTS (MIID, ARTIME) VALUES (?, ?) MATCHING (MIID, ARTIME)")))
        return fail(q, error);
    for (const health::RestartTry &t : tries) {
        q.bindValue(0, t.miid);
        q.bindValue(1, t.at);
        if (!q.exec())
            return fail(q, error);
    }
    return true;
}

bool readRestarts(QSqlDatabase con, const QDateTime &since, QVector<health::RestartTry> *out, QString *error)
{
    QSqlQuery q(con);
    if (!select(q, QStringLiteral("SELECT MIID, ARTIME FROM AUTORESTARTS WHERE ARTIME >= ? ORDER BY ARTIME, MIID"),
                {since}, error))
        return false;
    out->clear();
    while (q.next())
        out->append({q.value(0).toString().trimmed(), q.value(1).toDateTime()});
    return true;
}

bool readUserOff(QSqlDatabase con, QStringList *out, QString *error)
{
    QSqlQuery q(con);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT MIID FROM USEROFF ORDER BY MIID")))
        return fail(q, error);
    out->clear();
    while (q.next())
        out->append(q.value(0).toString().trimmed());
    return true;
}

bool setUserOff(QSqlDatabase con, const QString &id, bool off, QString *error)
{
    // UPDATE OR INSERT MATCHING makes switching off twice leave one row; clearing an ID that has
    // no row deletes nothing and still succeeds.
    return RunStatements(con,
                    {{off ? QStringLiteral("UPDATE OR INSERT INTO USEROFF (MIID) VALUES (?) MATCHING (MIID)")
                          : QStringLiteral("DELETE FROM USEROFF WHERE MIID = ?"),
                      {id}}},
                    error);
}

bool readDayPasses(QSqlDatabase con, const QDate &day, const QHash<QString, QString> &areaOf,
                   QVector<health::PassSample> *out, QString *error)
{
    QSqlQuery q(con);
    // The range runs from midnight of day up to, but not including, the next midnight. Rows are
    // ordered by time, then by inverter, so the rows of one pass come together.
    if (!select(q,
                QStringLiteral("SELECT MIDATE, MIID, MISTATUS, MIPOWERFIVE, MIPOWERKWHFIVE, MIPOWERTRACK "
                               "FROM DETAILHISTORY WHERE MIDATE >= ? AND MIDATE < ? ORDER BY MIDATE, MIID"),
                {QDateTime(day, QTime(0, 0)), QDateTime(day.addDays(1), QTime(0, 0))}, error))
        return false;
    out->clear();
    while (q.next()) {
        const QDateTime t = q.value(0).toDateTime();
        // A new PassSample starts at each new MIDATE. For example, three rows at 10:00 and two at
        // 10:05 give two samples, of three and two inverters.
        if (out->isEmpty() || out->back().time != t)
            out->append({t, {}});
        health::InverterSample s;
        s.id = q.value(1).toString().trimmed();
        s.area = areaOf.value(s.id);
        int code = 0;
        // An ID whose model code cannot be read gets code 0 and so a rated power of 0, instead of
        // stopping the replay.
        try {
            code = ModelCodeOf(s.id);
        } catch (...) {
            code = 0;
        }
        s.ratedW = code > 0 ? RatedPower(code) : 0;
        s.state = q.value(2).toInt();
        // The history keeps no answered flag. A Fault row is a fault answer or a silence; taken as
        // an answer, so a replay never makes up a silence (a silent one is raised NoReplyMinutes
        // after the start at the latest); Null is an inverter never heard.
        s.answered = s.state != 3;
        s.acPowerW = q.value(3).toDouble();
        s.energyKwh = q.value(4).toDouble();
        // A NULL MIPOWERTRACK reads as a full grade of 100%.
        s.gradePercent = q.isNull(5) ? 100 : q.value(5).toInt();
        out->back().inverters.append(s);
    }
    return true;
}

}  // namespace AlarmStore
