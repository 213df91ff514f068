#include "store/schema_steps.h"

#include "i18n/lang_table.h"
#include "i18n/text_ids.h"

#include "common/seams.h"
#include "store/database.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>

const QVector<SchemaStep> &DetailSchemaSteps()
{
    static const QVector<SchemaStep> steps = {
        // Energy per inverter and per plant and calendar day, kept by the database itself, so
        // every writer of DETAILHISTORY keeps them right inside its own transaction. KWHROWS
        // counts the rows with energy (no such row: MIPOWERKWH is null, as SUM would give);
        // HISTORYROWS counts all rows, and a day without rows has no roll-up row. A null
        // MIID or MIDATE is a key of its own, as in a GROUP BY of the history.
        {1,
         QStringLiteral("daily energy roll-ups"),
         {QStringLiteral("CREATE TABLE DAILYENERGY (\n"
                         "    MIID         VARCHAR(8),\n"
                         "    ENERGYDAY    DATE,\n"
                         "    MIPOWERKWH   DOUBLE PRECISION,\n"
                         "    KWHROWS      INTEGER NOT NULL,\n"
                         "    HISTORYROWS  INTEGER NOT NULL\n"
                         ")"),
          QStringLiteral("CREATE UNIQUE INDEX UX_DAILYENERGY_MIID_DAY ON DAILYENERGY (MIID, ENERGYDAY)"),
          QStringLiteral("CREATE INDEX IX_DAILYENERGY_DAY ON DAILYENERGY (ENERGYDAY)"),
          QStringLiteral("CREATE TABLE PLANTDAILYENERGY (\n"
                         "    ENERGYDAY    DATE,\n"
                         "    MIPOWERKWH   DOUBLE PRECISION,\n"
                         "    KWHROWS      INTEGER NOT NULL,\n"
                         "    HISTORYROWS  INTEGER NOT NULL\n"
                         ")"),
          QStringLiteral("CREATE UNIQUE INDEX UX_PLANTDAILYENERGY_DAY ON PLANTDAILYENERGY (ENERGYDAY)"),
          // Adds (A_ROWS 1) or takes off (A_ROWS -1) one history row.
          QStringLiteral(
              "CREATE PROCEDURE DAILYENERGY_ADD (A_ID VARCHAR(8), A_DAY DATE, A_KWH DOUBLE PRECISION, "
              "A_ROWS INTEGER)\n"
              "AS\n"
              "DECLARE S DOUBLE PRECISION;\n"
              "DECLARE K INTEGER;\n"
              "DECLARE R INTEGER;\n"
              "BEGIN\n"
              "  S = NULL; K = 0; R = 0;\n"
              "  SELECT MIPOWERKWH, KWHROWS, HISTORYROWS FROM DAILYENERGY\n"
              "   WHERE MIID IS NOT DISTINCT FROM :A_ID AND ENERGYDAY IS NOT DISTINCT FROM :A_DAY\n"
              "    INTO :S, :K, :R;\n"
              "  K = K + IIF(A_KWH IS NULL, 0, A_ROWS);\n"
              "  R = R + A_ROWS;\n"
              "  S = IIF(K = 0, NULL, COALESCE(S, 0) + A_ROWS * COALESCE(A_KWH, 0));\n"
              "  IF (R <= 0) THEN\n"
              "    DELETE FROM DAILYENERGY\n"
              "     WHERE MIID IS NOT DISTINCT FROM :A_ID AND ENERGYDAY IS NOT DISTINCT FROM :A_DAY;\n"
              "  ELSE\n"
              "    UPDATE OR INSERT INTO DAILYENERGY (MIID, ENERGYDAY, MIPOWERKWH, KWHROWS, HISTORYROWS)\n"
              "     VALUES (:A_ID, :A_DAY, :S, :K, :R) MATCHING (MIID, ENERGYDAY);\n"
              "\n"
              "  S = NULL; K = 0; R = 0;\n"
              "  SELECT MIPOWERKWH, KWHROWS, HISTORYROWS FROM PLANTDAILYENERGY\n"
              "   WHERE ENERGYDAY IS NOT DISTINCT FROM :A_DAY\n"
              "    INTO :S, :K, :R;\n"
              "  K = K + IIF(A_KWH IS NULL, 0, A_ROWS);\n"
              "  R = R + A_ROWS;\n"
              "  S = IIF(K = 0, NULL, COALESCE(S, 0) + A_ROWS * COALESCE(A_KWH, 0));\n"
              "  IF (R <= 0) THEN\n"
              "    DELETE FROM PLANTDAILYENERGY WHERE ENERGYDAY IS NOT DISTINCT FROM :A_DAY;\n"
              "  ELSE\n"
              "    UPDATE OR INSERT INTO PLANTDAILYENERGY (ENERGYDAY, MIPOWERKWH, KWHROWS, HISTORYROWS)\n"
              "     VALUES (:A_DAY, :S, :K, :R) MATCHING (ENERGYDAY);\n"
              "END"),
          // A row added under a known inverter and day (every row of the writer) costs one
          // keyed UPDATE per roll-up, and an INSERT only for the day's first row.
          QStringLiteral("CREATE TRIGGER DETAILHISTORY_ROLLUP_AI FOR DETAILHISTORY ACTIVE AFTER INSERT POSITION 0\n"
                         "AS\n"
                         "BEGIN\n"
                         "  IF (NEW.MIID IS NOT NULL AND NEW.MIDATE IS NOT NULL) THEN\n"
                         "  BEGIN\n"
                         "    UPDATE DAILYENERGY\n"
                         "       SET MIPOWERKWH = IIF(NEW.MIPOWERKWHFIVE IS NULL, MIPOWERKWH,\n"
                         "                            COALESCE(MIPOWERKWH, 0) + NEW.MIPOWERKWHFIVE),\n"
                         "           KWHROWS = KWHROWS + IIF(NEW.MIPOWERKWHFIVE IS NULL, 0, 1),\n"
                         "           HISTORYROWS = HISTORYROWS + 1\n"
                         "     WHERE MIID = NEW.MIID AND ENERGYDAY = CAST(NEW.MIDATE AS DATE);\n"
                         "    IF (ROW_COUNT = 0) THEN\n"
                         "      INSERT INTO DAILYENERGY (MIID, ENERGYDAY, MIPOWERKWH, KWHROWS, HISTORYROWS)\n"
                         "       VALUES (NEW.MIID, CAST(NEW.MIDATE AS DATE), NEW.MIPOWERKWHFIVE,\n"
                         "               IIF(NEW.MIPOWERKWHFIVE IS NULL, 0, 1), 1);\n"
                         "    UPDATE PLANTDAILYENERGY\n"
                         "       SET MIPOWERKWH = IIF(NEW.MIPOWERKWHFIVE IS NULL, MIPOWERKWH,\n"
                         "                            COALESCE(MIPOWERKWH, 0) + NEW.MIPOWERKWHFIVE),\n"
                         "           KWHROWS = KWHROWS + IIF(NEW.MIPOWERKWHFIVE IS NULL, 0, 1),\n"
                         "           HISTORYROWS = HISTORYROWS + 1\n"
                         "     WHERE ENERGYDAY = CAST(NEW.MIDATE AS DATE);\n"
                         "    IF (ROW_COUNT = 0) THEN\n"
                         "      INSERT INTO PLANTDAILYENERGY (ENERGYDAY, MIPOWERKWH, KWHROWS, HISTORYROWS)\n"
                         "       VALUES (CAST(NEW.MIDATE AS DATE), NEW.MIPOWERKWHFIVE,\n"
                         "               IIF(NEW.MIPOWERKWHFIVE IS NULL, 0, 1), 1);\n"
                         "  END\n"
                         "  ELSE\n"
                         "    EXECUTE PROCEDURE DAILYENERGY_ADD NEW.MIID, CAST(NEW.MIDATE AS DATE), "
                         "NEW.MIPOWERKWHFIVE, 1;\n"
                         "END"),
          QStringLiteral("CREATE TRIGGER DETAILHISTORY_ROLLUP_AU FOR DETAILHISTORY ACTIVE AFTER UPDATE POSITION 0\n"
                         "AS\n"
                         "BEGIN\n"
                         "  IF (NEW.MIID IS DISTINCT FROM OLD.MIID\n"
                         "      OR CAST(NEW.MIDATE AS DATE) IS DISTINCT FROM CAST(OLD.MIDATE AS DATE)\n"
                         "      OR NEW.MIPOWERKWHFIVE IS DISTINCT FROM OLD.MIPOWERKWHFIVE) THEN\n"
                         "  BEGIN\n"
                         "    EXECUTE PROCEDURE DAILYENERGY_ADD OLD.MIID, CAST(OLD.MIDATE AS DATE), "
                         "OLD.MIPOWERKWHFIVE, -1;\n"
                         "    EXECUTE PROCEDURE DAILYENERGY_ADD NEW.MIID, CAST(NEW.MIDATE AS DATE), "
                         "NEW.MIPOWERKWHFIVE, 1;\n"
                         "  END\n"
                         "END"),
          // Emptying the whole history (Clear System) sets EMPTYING_HISTORY for its own
          // transaction and empties the roll-ups itself instead of row by row.
          QStringLiteral("CREATE TRIGGER DETAILHISTORY_ROLLUP_AD FOR DETAILHISTORY ACTIVE AFTER DELETE POSITION 0\n"
                         "AS\n"
                         "BEGIN\n"
                         "  IF (RDB$GET_CONTEXT('USER_TRANSACTION', 'EMPTYING_HISTORY') IS NULL) THEN\n"
                         "    EXECUTE PROCEDURE DAILYENERGY_ADD OLD.MIID, CAST(OLD.MIDATE AS DATE), "
                         "OLD.MIPOWERKWHFIVE, -1;\n"
                         "END")},
         {QStringLiteral("INSERT INTO DAILYENERGY (MIID, ENERGYDAY, MIPOWERKWH, KWHROWS, HISTORYROWS)\n"
                         "SELECT MIID, CAST(MIDATE AS DATE), SUM(MIPOWERKWHFIVE), COUNT(MIPOWERKWHFIVE), COUNT(*)\n"
                         "  FROM DETAILHISTORY GROUP BY MIID, CAST(MIDATE AS DATE)"),
          QStringLiteral("INSERT INTO PLANTDAILYENERGY (ENERGYDAY, MIPOWERKWH, KWHROWS, HISTORYROWS)\n"
                         "SELECT ENERGYDAY, SUM(MIPOWERKWH), SUM(KWHROWS), SUM(HISTORYROWS)\n"
                         "  FROM DAILYENERGY GROUP BY ENERGYDAY")}},
        // Per inverter, the lifetime-counter reading up to which its energy is in
        // DETAILHISTORY; the detail writer moves it with each pass's rows. Nothing to fill:
        // the first load takes INVERTERLIST's counters as recorded.
        {2,
         QStringLiteral("energy ledger"),
         {QStringLiteral("CREATE TABLE ENERGYLEDGER (\n"
                         "    MIID         VARCHAR(8) NOT NULL,\n"
                         "    MIPOWERKWH   DOUBLE PRECISION,\n"
                         "    CONSTRAINT PK_ENERGYLEDGER PRIMARY KEY (MIID)\n"
                         ")")}},
        // The plant-health alarms, one row per alarm: raised with its figures, ended by
        // setting ALEND (NULL while open), written in the transaction of the pass that
        // raised or ended it. Columns named for outside tools that read the file.
        {3,
         QStringLiteral("plant health alarms"),
         {QStringLiteral("CREATE TABLE ALARMS (\n"
                         "    ALID         BIGINT GENERATED BY DEFAULT AS IDENTITY NOT NULL,\n"
                         "    MIID         VARCHAR(8) NOT NULL,\n"
                         "    ALKIND       VARCHAR(20) NOT NULL,\n"
                         "    ALSTART      TIMESTAMP NOT NULL,\n"
                         "    ALEND        TIMESTAMP,\n"
                         "    ALVALUE      DOUBLE PRECISION,\n"
                         "    ALPEERS      DOUBLE PRECISION,\n"
                         "    ALTHRESHOLD  DOUBLE PRECISION,\n"
                         "    ALACKED      SMALLINT DEFAULT 0 NOT NULL,\n"
                         "    CONSTRAINT PK_ALARMS PRIMARY KEY (ALID)\n"
                         ")"),
          QStringLiteral("CREATE INDEX IX_ALARMS_MIID_KIND ON ALARMS (MIID, ALKIND)"),
          QStringLiteral("CREATE INDEX IX_ALARMS_ALSTART ON ALARMS (ALSTART)")},
         {},
         Txt::SchemaStepAlarms},
        // When the ledger's counter was read: a start judges the first reading's rise against
        // the time since then. Rows from before stay without it (no time to judge against).
        {4,
         QStringLiteral("energy ledger reading times"),
         {QStringLiteral("ALTER TABLE ENERGYLEDGER ADD MIDATE TIMESTAMP")}},
        // The inverters the user switched off and not on again: a start restores the mark, so
        // plant health does not judge them as outages.
        {5,
         QStringLiteral("user switch-offs"),
         {QStringLiteral("CREATE TABLE USEROFF (\n"
                         "    MIID         VARCHAR(8) NOT NULL,\n"
                         "    CONSTRAINT PK_USEROFF PRIMARY KEY (MIID)\n"
                         ")")},
         {},
         Txt::SchemaStepUserOff},
        // Plant health's automatic restarts, one row per try: a start counts them, so that a
        // restart of the program does not allow more tries in the hour or the day.
        {6,
         QStringLiteral("automatic restarts"),
         {QStringLiteral("CREATE TABLE AUTORESTARTS (\n"
                         "    MIID         VARCHAR(8) NOT NULL,\n"
                         "    ARTIME       TIMESTAMP NOT NULL,\n"
                         "    CONSTRAINT PK_AUTORESTARTS PRIMARY KEY (MIID, ARTIME)\n"
                         ")"),
          QStringLiteral("CREATE INDEX IX_AUTORESTARTS_ARTIME ON AUTORESTARTS (ARTIME)")},
         {},
         Txt::SchemaStepAutoRestarts},
    };
    return steps;
}

const QVector<SchemaStep> &SystemSchemaSteps()
{
    static const QVector<SchemaStep> steps = {
        // Areas and inverters keep the order in which they were registered: every row takes
        // the next number when it is inserted, and the list save inserts in slot order. Rows
        // already stored are numbered in the order the loads gave them so far: inverters by
        // ID, areas as the table returned them.
        {1,
         QStringLiteral("station order"),
         {QStringLiteral("CREATE SEQUENCE STATIONORDER"),
          QStringLiteral("ALTER TABLE INVERTERLIST ADD MIORDER BIGINT"),
          QStringLiteral("ALTER TABLE DATAPLUSLIST ADD DPORDER BIGINT"),
          QStringLiteral("CREATE TRIGGER INVERTERLIST_ORDER_BI FOR INVERTERLIST ACTIVE BEFORE INSERT POSITION 0\n"
                         "AS\n"
                         "BEGIN\n"
                         "  IF (NEW.MIORDER IS NULL) THEN NEW.MIORDER = NEXT VALUE FOR STATIONORDER;\n"
                         "END"),
          QStringLiteral("CREATE TRIGGER DATAPLUSLIST_ORDER_BI FOR DATAPLUSLIST ACTIVE BEFORE INSERT POSITION 0\n"
                         "AS\n"
                         "BEGIN\n"
                         "  IF (NEW.DPORDER IS NULL) THEN NEW.DPORDER = NEXT VALUE FOR STATIONORDER;\n"
                         "END")},
         {QStringLiteral("UPDATE INVERTERLIST SET MIORDER = NEXT VALUE FOR STATIONORDER ORDER BY MIID"),
          QStringLiteral("UPDATE DATAPLUSLIST SET DPORDER = NEXT VALUE FOR STATIONORDER")}},
        // When the saved counter was read, which is not when the list was saved: a counter
        // the history does not hold yet is saved as the one it does, with that one's time.
        // Rows from before count from MIDATE, as they did.
        {2,
         QStringLiteral("inverter counter times"),
         {QStringLiteral("ALTER TABLE INVERTERLIST ADD MICOUNTERDATE TIMESTAMP")}},
    };
    return steps;
}

namespace {

const char *const StepsTable = "SCHEMASTEPS";

struct ObjectRef {
    QString kind;   // TABLE, INDEX, ..., COLUMN; empty when the statement creates nothing we know
    QString name;   // as the system tables hold it
    QString table;  // the table of a COLUMN
};

QString storedName(const QString &name)
{
    return name.startsWith(QLatin1Char('"')) ? name.mid(1, name.size() - 2) : name.toUpper();
}

// What a CREATE statement or an ALTER TABLE ... ADD of one column makes. Anything else
// (ALTER of what exists, DROP, RECREATE, CREATE OR ALTER, ADD CONSTRAINT) is not an additive
// step.
ObjectRef objectOf(const QString &statement)
{
    static const QRegularExpression column(
        QStringLiteral("^\\s*ALTER\\s+TABLE\\s+(\"[^\"]+\"|\\w+)\\s+ADD\\s+(\"[^\"]+\"|\\w+)\\s+[^,]+$"),
        QRegularExpression::CaseInsensitiveOption);
    QString flat = statement;
    flat.remove(QRegularExpression(QStringLiteral("\\([^()]*\\)")));  // NUMERIC(18, 4) is one clause
    const QRegularExpressionMatch c = column.match(flat);
    if (c.hasMatch()) {
        if (c.captured(2).compare(QLatin1String("CONSTRAINT"), Qt::CaseInsensitive) == 0)
            return {};
        return {QStringLiteral("COLUMN"), storedName(c.captured(2)), storedName(c.captured(1))};
    }
    static const QRegularExpression re(
        QStringLiteral("^\\s*CREATE\\s+(?:UNIQUE\\s+)?(?:(?:ASC|ASCENDING|DESC|DESCENDING)\\s+)?"
                       "(TABLE|INDEX|TRIGGER|PROCEDURE|VIEW|SEQUENCE|GENERATOR)\\s+(\"[^\"]+\"|\\w+)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(statement);
    if (!m.hasMatch())
        return {};
    return {m.captured(1).toUpper(), storedName(m.captured(2)), {}};
}

bool objectExists(QSqlDatabase &con, const ObjectRef &o, bool *exists, QString *error)
{
    QString sql;
    if (o.kind == QLatin1String("TABLE") || o.kind == QLatin1String("VIEW"))
        sql = QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?");
    else if (o.kind == QLatin1String("INDEX"))
        sql = QStringLiteral("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = ?");
    else if (o.kind == QLatin1String("TRIGGER"))
        sql = QStringLiteral("SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = ?");
    else if (o.kind == QLatin1String("PROCEDURE"))
        sql = QStringLiteral("SELECT COUNT(*) FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = ?");
    else if (o.kind == QLatin1String("COLUMN"))
        sql = QStringLiteral("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$FIELD_NAME = ? "
                             "AND RDB$RELATION_NAME = ?");
    else
        sql = QStringLiteral("SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = ?");
    QSqlQuery q(con);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        *error = q.lastError().text();
        return false;
    }
    q.bindValue(0, o.name);
    if (o.kind == QLatin1String("COLUMN"))
        q.bindValue(1, o.table);
    if (!q.exec() || !q.next()) {
        *error = q.lastError().text();
        return false;
    }
    *exists = q.value(0).toInt() > 0;
    return true;
}

// Runs `objects` and then `fill` in one transaction, with the step's SCHEMASTEPS row when
// `mark` is given; the fill statements add up their rows in `rows`.
bool runInTransaction(QSqlDatabase &con, const QStringList &objects, const QStringList &fill, qint64 *rows,
                      const QVariantList &mark, QString *error)
{
    WriteTransaction tx(con);  // rolls back on every early return
    if (!tx.begin()) {
        *error = tx.error;
        return false;
    }
    QSqlQuery q(tx.con);
    const QStringList statements = objects + fill;
    for (int i = 0; i < statements.size(); ++i) {
        if (!q.exec(statements[i])) {
            *error = q.lastError().text();
            return false;
        }
        if (rows && i >= objects.size())
            *rows += std::max(0, q.numRowsAffected());
        q.finish();
    }
    if (!mark.isEmpty()) {
        bool ok = q.prepare(QStringLiteral("INSERT INTO %1 (VERSION, WHAT, DONE) VALUES (?, ?, CURRENT_TIMESTAMP)")
                                .arg(QLatin1String(StepsTable)));
        for (int i = 0; ok && i < mark.size(); ++i)
            q.bindValue(i, mark.at(i));
        if (!ok || !q.exec()) {
            *error = q.lastError().text();
            return false;
        }
        q.finish();
    }
    q = QSqlQuery();
    if (!tx.commit()) {
        *error = tx.error;
        return false;
    }
    return true;
}

}  // namespace

QString SchemaStep::label() const
{
    return whatText > 0 ? LangText(whatText) : what;
}

QVector<int> AppliedSchemaSteps(QSqlDatabase con)
{
    QVector<int> out;
    QSqlQuery q(con);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = '%1'")
                    .arg(QLatin1String(StepsTable)))
        || !q.next() || q.value(0).toInt() == 0)
        return out;
    q.finish();
    if (q.exec(QStringLiteral("SELECT VERSION FROM %1 ORDER BY VERSION").arg(QLatin1String(StepsTable))))
        while (q.next())
            out << q.value(0).toInt();
    return out;
}

bool ApplySchemaSteps(QSqlDatabase con, const QVector<SchemaStep> &steps, const QString &file, LogSink *log,
                      QString *error)
{
    QString why;
    const QVector<int> done = AppliedSchemaSteps(con);
    QVector<SchemaStep> pending;
    for (const SchemaStep &s : steps)
        if (!done.contains(s.version))
            pending << s;
    if (pending.isEmpty())
        return true;  // everything there: the file is only read
    std::sort(pending.begin(), pending.end(),
              [](const SchemaStep &a, const SchemaStep &b) { return a.version < b.version; });

    const QString native = QDir::toNativeSeparators(file);
    auto fail = [&](const SchemaStep *s, const QString &text) {
        const QString line = s ? LangText(Txt::StoreSchemaStepFailed)
                                     .arg(s->label())
                                     .arg(s->version)
                                     .arg(native, text.trimmed())
                               : LangText(Txt::StoreSchemaStepsNotPrepared)
                                     .arg(native, text.trimmed());
        if (log)
            log->AppendLog(false, line);
        if (error)
            *error = line;
        return false;
    };

    // The record of the steps a file has had.
    bool has = false;
    if (!objectExists(con, {QStringLiteral("TABLE"), QLatin1String(StepsTable), {}}, &has, &why))
        return fail(nullptr, why);
    if (!has
        && !runInTransaction(con,
                             {QStringLiteral("CREATE TABLE %1 (VERSION INTEGER NOT NULL PRIMARY KEY, "
                                             "WHAT VARCHAR(100), DONE TIMESTAMP)")
                                  .arg(QLatin1String(StepsTable))},
                             {}, nullptr, {}, &why))
        return fail(nullptr, why);

    for (const SchemaStep &s : pending) {
        QStringList tables, rest;
        for (const QString &st : s.objects) {
            const ObjectRef o = objectOf(st);
            if (o.kind.isEmpty())
                return fail(&s, QStringLiteral("not an additive statement: ") + st.left(60));
            bool exists = false;
            if (!objectExists(con, o, &exists, &why))
                return fail(&s, why);
            if (exists)
                continue;
            static const QStringList first = {QStringLiteral("TABLE"), QStringLiteral("INDEX"),
                                              QStringLiteral("COLUMN"), QStringLiteral("SEQUENCE"),
                                              QStringLiteral("GENERATOR")};
            (first.contains(o.kind) ? tables : rest) << st;
        }
        for (const QString &st : s.fill)
            if (!st.trimmed().startsWith(QLatin1String("INSERT"), Qt::CaseInsensitive)
                && !st.trimmed().startsWith(QLatin1String("UPDATE"), Qt::CaseInsensitive))
                return fail(&s, QStringLiteral("not a fill statement: ") + st.left(60));

        if (log)
            log->AppendLog(true, LangText(Txt::StoreSchemaStepAdding)
                                     .arg(s.label())
                                     .arg(s.version)
                                     .arg(native));
        QElapsedTimer timer;
        timer.start();
        if (!tables.isEmpty() && !runInTransaction(con, tables, {}, nullptr, {}, &why))
            return fail(&s, why);
        qint64 rows = 0;
        if (!runInTransaction(con, rest, s.fill, &rows, {s.version, s.what.left(100)}, &why))
            return fail(&s, why);
        if (log)
            log->AppendLog(true, LangText(Txt::StoreSchemaStepAdded)
                                     .arg(s.label())
                                     .arg(s.version)
                                     .arg(native)
                                     .arg(rows)
                                     .arg(timer.elapsed() / 1000.0, 0, 'f', 1));
    }
    return true;
}
