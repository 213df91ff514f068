// The daily energy roll-ups and the schema steps that bring them to existing files: every
// roll-up read equals the literal EXTRACT statement on the raw rows, whoever wrote them.

#include "support/store_fixture.h"

#include "i18n/lang_table.h"

#include <QtTest>

// Used by the QCOMPARE calls on whole PeriodSum vectors, which compare element by element. Adding
// 1 to both kwh values lets zero compare with zero, which qFuzzyCompare alone would not accept.
// For example, 0 vs 0 becomes 1 vs 1.
static bool operator==(const HistoryQueries::PeriodSum &a, const HistoryQueries::PeriodSum &b)
{
    return a.unit == b.unit && qFuzzyCompare(1 + a.kwh, 1 + b.kwh);
}

namespace {

// Writes history rows straight into the detail file, past the store; columns it leaves out take
// their table defaults.
const QString DetailInsert = "INSERT INTO DETAILHISTORY (MIID, MIDATE, MIPOWERKWHFIVE) VALUES (?, ?, ?)";

// Absolute tolerance of 1e-6 kWh, because a roll-up sum and a fresh SUM over raw rows may add the
// same values in a different order.
bool near(double a, double b) { return qAbs(a - b) <= 1e-6; }

// Year 0 means the whole history and gives an empty filter; month 0 means the whole year. For
// example, (2021, 3) gives " WHERE Extract(YEAR FROM MIDATE)=2021 AND Extract(MONTH FROM
// MIDATE)=3". The leading space lets it follow the table name directly.
QString extractWhere(int year, int month)
{
    if (!year)
        return {};
    QString w = QString(" WHERE Extract(YEAR FROM MIDATE)=%1").arg(year);
    if (month)
        w += QString(" AND Extract(MONTH FROM MIDATE)=%1").arg(month);
    return w;
}

// Period sums of the store against the literal statement's rows (null sums left out).
void comparePeriodSums(StoreFixture &f, const std::optional<QVector<HistoryQueries::PeriodSum>> &got,
                       const QString &literal, const QString &what)
{
    // An empty optional from the store fails here with the period label as the message; like any
    // QtTest check, a failure returns only from this helper.
    QVERIFY2(got, qPrintable(what));
    QVector<HistoryQueries::PeriodSum> expected;
    // A group whose MIDATE is NULL has a NULL unit, which toInt turns into 0. So when any undated
    // row exists, the yearly list expects an entry with unit 0.
    for (const auto &r : f.rows(Db::Detail, literal))
        if (!r[1].isNull())
            expected.append({r[0].toInt(), r[1].toDouble()});
    // Checked after reading, so that an error in the literal statement fails the test instead of
    // passing as an empty expected list.
    QVERIFY2(f.lastProbeError.isEmpty(), qPrintable(f.lastProbeError));
    // Sizes are compared first so that the indexing below stays in range.
    QCOMPARE(got->size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE((*got)[i].unit, expected[i].unit);
        // The message prints both sums with 17 significant digits so that even a tiny drift is
        // visible.
        QVERIFY2(near((*got)[i].kwh, expected[i].kwh),
                 qPrintable(QString("%1 unit %2: %3 vs %4").arg(what).arg(expected[i].unit)
                                .arg((*got)[i].kwh, 0, 'g', 17).arg(expected[i].kwh, 0, 'g', 17)));
    }
}

// The grid of a period against the literal grouped statement.
void compareGrid(StoreFixture &f, int year, int month)
{
    const QString where = extractWhere(year, month);
    QStringList ids;
    // A NULL MIID among the distinct ids becomes an empty string through toString, and the store's
    // list must hold it at the same place.
    for (const auto &r : f.rows(Db::Detail, "SELECT DISTINCT MIID FROM DETAILHISTORY" + where + " ORDER BY MIID"))
        ids << r[0].toString();
    QCOMPARE(*f.queries->InvertersOfPeriod(year, month), ids);

    // The grouping unit is one step finer than the filter: DAY within a month, MONTH within a
    // year, YEAR over the whole history. For example, (2021, 0) groups the 2021 rows by month.
    const QString unit = month ? "DAY" : year ? "MONTH" : "YEAR";
    QVector<HistoryQueries::GridSum> expected;
    // The GROUP BY uses the MIUNIT alias. Triples whose sum is NULL are dropped, as in
    // comparePeriodSums.
    for (const auto &r : f.rows(Db::Detail, QString("SELECT MIID,Extract(%1 FROM MIDATE) as MIUNIT,SUM(MIPOWERKWHFIVE) "
                                                    "AS MIPOWERKWH FROM DETAILHISTORY%2 GROUP BY MIID,MIUNIT "
                                                    "ORDER BY MIID,MIUNIT").arg(unit, where)))
        if (!r[2].isNull())
            expected.append({r[0].toString(), r[1].toInt(), r[2].toDouble()});
    QVERIFY2(f.lastProbeError.isEmpty(), qPrintable(f.lastProbeError));
    const auto got = f.queries->InverterSums(year, month);
    QVERIFY(got);
    QCOMPARE(got->size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE((*got)[i].inverterId, expected[i].inverterId);
        QCOMPARE((*got)[i].unit, expected[i].unit);
        QVERIFY(near((*got)[i].kwh, expected[i].kwh));
    }
}

// Every roll-up read against the literal statements of the dashboard, the charts and the
// grid, for each day in `days` as "today"; and the roll-up tables against a fresh grouping
// of the raw rows, so that no empty or stale roll-up row hides behind a right sum.
void compareWithLiteralStatements(StoreFixture &f, const QList<QDate> &days)
{
    // Groups the raw rows by inverter and calendar date. For each group it gives the energy sum,
    // the count of non-null energy values and the count of all rows. DAILYENERGY must hold exactly
    // these values, so a day whose rows all lack energy keeps a row with a NULL sum and nonzero
    // HISTORYROWS.
    const QString rollupOfHistory =
        "SELECT MIID, CAST(MIDATE AS DATE), SUM(MIPOWERKWHFIVE), COUNT(MIPOWERKWHFIVE), COUNT(*) FROM DETAILHISTORY "
        "GROUP BY 1, 2 ORDER BY 1, 2";
    const auto raw = f.rows(Db::Detail, rollupOfHistory);
    const auto kept = f.rows(Db::Detail, "SELECT MIID, ENERGYDAY, MIPOWERKWH, KWHROWS, HISTORYROWS FROM DAILYENERGY "
                                         "ORDER BY 1, 2");
    // Equal counts mean no extra roll-up row survives for a key whose last history row is gone.
    QCOMPARE(kept.size(), raw.size());
    for (int i = 0; i < raw.size(); ++i) {
        QCOMPARE(kept[i][0], raw[i][0]);
        QCOMPARE(kept[i][1].toDate(), raw[i][1].toDate());
        QCOMPARE(kept[i][2].isNull(), raw[i][2].isNull());
        QVERIFY(near(kept[i][2].toDouble(), raw[i][2].toDouble()));
        QCOMPARE(kept[i][3].toInt(), raw[i][3].toInt());
        QCOMPARE(kept[i][4].toInt(), raw[i][4].toInt());
    }
    // The plant table has one row per distinct date, plus one for the undated rows.
    // COUNT(DISTINCT) skips NULL, and SIGN(COUNT(*)) adds 1 only when undated rows exist. For the
    // plainRows data this gives 4 dates plus 1, which is 5.
    QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM PLANTDAILYENERGY").toInt(),
             f.value(Db::Detail, "SELECT COUNT(DISTINCT CAST(MIDATE AS DATE)) FROM DETAILHISTORY").toInt()
                 + f.value(Db::Detail, "SELECT SIGN(COUNT(*)) FROM DETAILHISTORY WHERE MIDATE IS NULL").toInt());

    HistoryQueries &q = *f.queries;
    for (const QDate &day : days) {
        // The clock moves to noon of each day, and ResetTotals is called before TodayEnergy is
        // read under that clock.
        f.clock.set(QDateTime(day, QTime(12, 0)));
        q.ResetTotals();
        const double today = f.value(Db::Detail, QString("SELECT SUM(MIPOWERKWHFIVE) AS MIPOWERKWH FROM DETAILHISTORY "
                                                          "WHERE Extract(YEAR FROM MIDATE)=%1 AND Extract(MONTH FROM "
                                                          "MIDATE)=%2 AND Extract(DAY FROM MIDATE)=%3")
                                                      .arg(day.year()).arg(day.month()).arg(day.day()))
                                 .toDouble();
        QVERIFY(near(*q.TodayEnergy(), today));
    }
    // The lifetime sum takes in every row, including those without an inverter or a date.
    QVERIFY(near(*q.LifetimeEnergy(),
                 f.value(Db::Detail, "SELECT SUM(MIPOWERKWHFIVE) AS MIPOWERKWH FROM DETAILHISTORY").toDouble()));

    comparePeriodSums(f, q.YearlySums(),
                      "SELECT Extract(YEAR FROM MIDATE) as MIYEAR,SUM(MIPOWERKWHFIVE) AS MIPOWERKWH FROM DETAILHISTORY "
                      "GROUP BY MIYEAR ORDER BY MIYEAR",
                      "years");
    // firstYear keeps the first non-null year in ascending order, and stays 0 when no row has a
    // date.
    int firstYear = 0;
    QList<int> years;
    for (const auto &r : f.rows(Db::Detail, "SELECT DISTINCT Extract(YEAR FROM MIDATE) as MIYEAR FROM DETAILHISTORY "
                                            "ORDER BY MIYEAR"))
        if (!r[0].isNull()) {
            years << r[0].toInt();
            if (!firstYear)
                firstYear = r[0].toInt();
        }
    QCOMPARE(*q.FirstHistoryYear(), firstYear);
    // Year 0 and month 0 check the grid over the whole history, grouped by year.
    compareGrid(f, 0, 0);
    for (int year : years) {
        comparePeriodSums(f, q.MonthlySums(year),
                          QString("SELECT Extract(MONTH FROM MIDATE) as MIMONTH,SUM(MIPOWERKWHFIVE) AS MIPOWERKWH FROM "
                                  "DETAILHISTORY WHERE Extract(YEAR FROM MIDATE)=%1 GROUP BY MIMONTH ORDER BY MIMONTH")
                              .arg(year),
                          QString("months of %1").arg(year));
        compareGrid(f, year, 0);
        // All twelve months are checked, even those without rows, where both sides must be empty.
        for (int month = 1; month <= 12; ++month) {
            comparePeriodSums(f, q.DailySums(year, month),
                              QString("SELECT Extract(DAY FROM MIDATE) as MIDAY,SUM(MIPOWERKWHFIVE) AS MIPOWERKWH FROM "
                                      "DETAILHISTORY WHERE Extract(YEAR FROM MIDATE)=%1 AND Extract(MONTH FROM "
                                      "MIDATE)=%2 GROUP BY MIDAY ORDER BY MIDAY")
                                  .arg(year).arg(month),
                              QString("days of %1-%2").arg(year).arg(month));
            compareGrid(f, year, month);
        }
    }
}

// Rows written behind the store, with the cases a GROUP BY of the history has to honour:
// a leap day, a row without energy, one without an inverter and one without a date.
void plainRows(StoreFixture &f)
{
    // QVariant fields let an entry carry a typed null, which is bound as SQL NULL.
    struct Row {
        QVariant id;
        QVariant at;
        QVariant kwh;
    };
    // The 23:55 row on the leap day and the midnight row of 2020-03-01 fall on different days. The
    // leap day also holds a row whose inverter is NULL.
    const Row rows[] = {
        {"11000001", QDateTime(QDate(2020, 2, 29), QTime(23, 55)), 0.125},
        {"11000001", QDateTime(QDate(2020, 3, 1), QTime(0, 0)), 0.5},
        {"13000003", QDateTime(QDate(2021, 1, 1), QTime(10, 0)), 2.5},
        {"14000004", QDateTime(QDate(2021, 1, 2), QTime(9, 0)), QVariant(QMetaType::fromType<double>())},
        {QVariant(QMetaType::fromType<QString>()), QDateTime(QDate(2020, 2, 29), QTime(8, 0)), 1.25},
        {"11000001", QVariant(QMetaType::fromType<QDateTime>()), 0.75},
    };
    // Each insert is checked on its own, so a refused row names its error.
    for (const Row &r : rows)
        QVERIFY2(f.exec(Db::Detail, DetailInsert, {r.id, r.at, r.kwh}), qPrintable(f.lastProbeError));
}

// Lists the user tables, indexes (with table and unique flag), triggers (with type and inactive
// flag), procedures and fields from the Firebird catalogue. Each becomes one string, so two files
// can be compared as plain lists.
QStringList schemaObjects(StoreFixture &f)
{
    QStringList out;
    const char *const lists[] = {
        "SELECT 'TABLE ' || TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0",
        "SELECT 'INDEX ' || TRIM(RDB$INDEX_NAME) || ' ' || TRIM(RDB$RELATION_NAME) || ' ' || "
        "COALESCE(RDB$UNIQUE_FLAG, 0) FROM RDB$INDICES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0",
        "SELECT 'TRIGGER ' || TRIM(RDB$TRIGGER_NAME) || ' ' || RDB$TRIGGER_TYPE || ' ' || "
        "COALESCE(RDB$TRIGGER_INACTIVE, 0) FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0",
        "SELECT 'PROCEDURE ' || TRIM(RDB$PROCEDURE_NAME) FROM RDB$PROCEDURES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0",
        "SELECT 'FIELD ' || TRIM(RDB$RELATION_NAME) || '.' || TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS "
        "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0",
    };
    for (const char *sql : lists)
        for (const auto &r : f.rows(Db::Detail, sql))
            out << r[0].toString();
    // Sorting removes any dependence on catalogue order.
    out.sort();
    return out;
}

// A data folder whose detail file has the schema of the time before any schema step.
void filesWithoutSteps(StoreFixture &f)
{
    // An empty step list makes EnsureDatabaseFiles create the files with no step applied, which
    // the next check confirms.
    f.db->setDetailSchemaSteps({});
    QVERIFY(f.db->EnsureDatabaseFiles());
    QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME IN "
                                 "('DAILYENERGY', 'SCHEMASTEPS')").toInt(), 0);
}

}  // namespace

// Each slot builds its own StoreFixture, so no test sees the files of another.
class TstRollups : public QObject {
    Q_OBJECT
private slots:
    void rollupsFollowEveryWriter();
    void existingFileGetsRollupsOnce();
    void clearSystemEmptiesRollups();
    void laterStepOnFileWithEarlierSteps();
    void failedStepChangesNothingAndIsRetried_data();
    void failedStepChangesNothingAndIsRetried();
    void columnStepWithAFailedFillIsCompletedLater();
};

void TstRollups::rollupsFollowEveryWriter()
{
    StoreFixture f;
    QVERIFY(f.load());
    putInverter(*f.model, "11000001");
    putInverter(*f.model, "12000002");
    StationModel &m = *f.model;
    // Sets the energy of both put inverters, moves the clock and records one pass at that time.
    auto pass = [&](const QDateTime &at, double e1, double e2) {
        m.Inverters[1].PeriodEnergy = e1;
        m.Inverters[2].PeriodEnergy = e2;
        f.clock.set(at);
        f.recordPass();
    };
    // Passes across a day, month and year boundary.
    pass(QDateTime(QDate(2020, 12, 31), QTime(23, 55)), 0.0125, 0.02);
    // Together with the previous pass, this crosses a day, month and year boundary at once.
    pass(QDateTime(QDate(2021, 1, 1), QTime(0, 0)), 0.0375, 0.01);
    // A pass refused at its second row: the first row's roll-up goes with the rollback; the
    // kept pass is written with the next one once the refusal is gone.
    QVERIFY(f.exec(Db::Detail, "CREATE EXCEPTION E_REFUSED 'refused'"));
    // The trigger rejects only rows of 12000002, so a pass fails after its row for 11000001.
    QVERIFY(f.exec(Db::Detail, "CREATE TRIGGER T_REFUSE FOR DETAILHISTORY BEFORE INSERT AS BEGIN "
                               "IF (NEW.MIID = '12000002') THEN EXCEPTION E_REFUSED; END"));
    pass(QDateTime(QDate(2021, 1, 1), QTime(0, 5)), 7.0, 9.0);
    QVERIFY(f.log.has(true, LangText(133) + ":[2021-01-01 00:05]"));
    // Only the midnight pass is counted: 0.0375 + 0.01 = 0.0475, and none of the refused 7.0 is
    // left.
    QCOMPARE(f.value(Db::Detail, "SELECT MIPOWERKWH FROM PLANTDAILYENERGY WHERE ENERGYDAY = '2021-01-01'").toDouble(),
             0.0375 + 0.01);
    QVERIFY(f.exec(Db::Detail, "DROP TRIGGER T_REFUSE"));
    QVERIFY(f.exec(Db::Detail, "DROP EXCEPTION E_REFUSED"));
    // With the trigger gone, this pass carries the refused values along. The day total becomes
    // 0.0475 + 16.0 + 0.25 + 1/3.
    pass(QDateTime(QDate(2021, 1, 1), QTime(0, 10)), 0.25, 1.0 / 3.0);
    QCOMPARE(f.value(Db::Detail, "SELECT MIPOWERKWH FROM PLANTDAILYENERGY WHERE ENERGYDAY = '2021-01-01'").toDouble(),
             0.0375 + 0.01 + 7.0 + 9.0 + 0.25 + 1.0 / 3.0);

    // Rows written, changed and removed by plain SQL outside the store.
    plainRows(f);
    const QDateTime lastOfYear(QDate(2020, 12, 31), QTime(23, 55));
    // Moves a row across the year boundary and changes its energy. The roll-up must drop it from
    // 2020-12-31 and add it to 2021-01-02.
    QVERIFY(f.exec(Db::Detail, "UPDATE DETAILHISTORY SET MIDATE = ?, MIPOWERKWHFIVE = 0.0625 WHERE MIID = '11000001' "
                               "AND MIDATE = ?", {QDateTime(QDate(2021, 1, 2), QTime(8, 0)), lastOfYear}));
    // Changing only the inverter moves the row to another roll-up key on the same day.
    QVERIFY(f.exec(Db::Detail, "UPDATE DETAILHISTORY SET MIID = '15000005' WHERE MIID = '12000002' AND MIDATE = ?",
                   {QDateTime(QDate(2021, 1, 1), QTime(0, 0))}));
    // The day keeps its row count but loses this energy value, which lowers KWHROWS and leaves
    // HISTORYROWS unchanged.
    QVERIFY(f.exec(Db::Detail, "UPDATE DETAILHISTORY SET MIPOWERKWHFIVE = NULL WHERE MIID = '12000002' AND MIDATE = ?",
                   {QDateTime(QDate(2021, 1, 1), QTime(0, 10))}));
    // MISTATUS is not part of any roll-up, so the sums must stay unchanged.
    QVERIFY(f.exec(Db::Detail, "UPDATE DETAILHISTORY SET MISTATUS = 2 WHERE MIID = '11000001'"));
    QVERIFY(f.exec(Db::Detail, "DELETE FROM DETAILHISTORY WHERE MIID = '13000003'"));  // its only day
    // This is the only row of 11000001 on 2020-03-01 and the only row of that date, so both its
    // inverter day and its plant day must disappear.
    QVERIFY(f.exec(Db::Detail, "DELETE FROM DETAILHISTORY WHERE MIID = '11000001' AND MIDATE = ?",
                   {QDateTime(QDate(2020, 3, 1), QTime(0, 0))}));
    // A transaction of plain SQL that rolls back leaves the roll-ups as they were.
    {
        // A separately named connection has its own transaction, apart from the fixture's.
        QSqlDatabase con = QSqlDatabase::addDatabase("QIBASE", "rollback-probe");
        con.setDatabaseName(f.settings.detailDbPath);
        con.setUserName(f.settings.user);
        QVERIFY(con.open());
        QVERIFY(con.transaction());
        QSqlQuery q(con);
        QVERIFY(q.exec("DELETE FROM DETAILHISTORY"));
        QVERIFY(q.exec("INSERT INTO DETAILHISTORY (MIID, MIDATE, MIPOWERKWHFIVE) VALUES ('16000006', "
                       "'2021-01-01 12:00', 100)"));
        QVERIFY(con.rollback());
        // The query is released before the connection closes, and the scope ends before
        // removeDatabase, so nothing still uses the connection when it is removed.
        q = QSqlQuery();
        con.close();
    }
    QSqlDatabase::removeDatabase("rollback-probe");

    QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM DAILYENERGY WHERE MIID = '13000003'").toInt(), 0);
    // 2021-01-03 has no rows at all, so its today energy must be zero.
    compareWithLiteralStatements(f, {QDate(2020, 12, 31), QDate(2021, 1, 1), QDate(2021, 1, 2), QDate(2020, 2, 29),
                                     QDate(2021, 1, 3)});
}

void TstRollups::existingFileGetsRollupsOnce()
{
    StoreFixture f(false);
    // The rows below are written before any roll-up trigger exists, so only the schema step can
    // account for them.
    filesWithoutSteps(f);
    plainRows(f);
    QVERIFY(f.exec(Db::Detail, DetailInsert, {"12000002", QDateTime(QDate(2020, 3, 1), QTime(12, 0)), 0.3}));

    // The first open adds and fills the roll-ups, saying so before and after.
    f.build();
    f.log.lines.clear();
    QVERIFY(f.db->SwitchDetailCon(true, false));
    // Each step logs one line before and one after it, so the count is twice the number of steps.
    QCOMPARE(f.log.lines.size(), 2 * DetailSchemaSteps().size());  // later steps say so too
    QVERIFY2(f.log.lines[0].ok
                 && f.log.lines[0].text.startsWith("Adding daily energy roll-ups (schema step 1) "
                                                   "to the database")
                 && f.log.lines[0].text.contains("PVMDETAIL.FDB"),
             qPrintable(f.log.dump()));
    const int rollupRows = f.value(Db::Detail, "SELECT COUNT(*) FROM DAILYENERGY").toInt()
                           + f.value(Db::Detail, "SELECT COUNT(*) FROM PLANTDAILYENERGY").toInt();
    // The 7 inverter days are the six plainRows entries plus 12000002 on 2020-03-01, all with
    // distinct keys. The 5 plant days are four dates plus the undated group.
    QCOMPARE(rollupRows, 7 + 5);  // inverter days, plant days (a null MIID or MIDATE is a key)
    QVERIFY2(f.log.lines[1].ok && f.log.lines[1].text.contains(QString(": %1 rows filled in ").arg(rollupRows))
                 && f.log.lines[1].text.endsWith(" s"),
             qPrintable(f.log.dump()));
    compareWithLiteralStatements(f, {QDate(2020, 2, 29), QDate(2020, 3, 1), QDate(2021, 1, 2)});

    // The same objects as a file made new.
    const QStringList migrated = schemaObjects(f);
    // In the Firebird catalogue, trigger type 6 is AFTER DELETE, and an inactive flag of 0 means
    // the trigger is active.
    QVERIFY(migrated.contains("TRIGGER DETAILHISTORY_ROLLUP_AD 6 0"));
    {
        StoreFixture fresh;
        // A file built new must have the same sorted objects as the migrated one.
        QCOMPARE(schemaObjects(fresh), migrated);
    }

    // A file that has its steps is only read: a second open does not rebuild.
    QVERIFY(f.exec(Db::Detail, "UPDATE PLANTDAILYENERGY SET MIPOWERKWH = 99 WHERE ENERGYDAY = '2020-03-01'"));
    f.build();
    f.log.lines.clear();
    QVERIFY(f.db->SwitchDetailCon(true, false));
    QVERIFY2(f.log.lines.isEmpty(), qPrintable(f.log.dump()));
    QCOMPARE(*f.queries->DailySums(2020, 3), (QVector<HistoryQueries::PeriodSum>{{1, 99.0}}));
    // One SCHEMASTEPS row is kept per step, the same count as the step list.
    QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM SCHEMASTEPS").toInt(), DetailSchemaSteps().size());
}

void TstRollups::clearSystemEmptiesRollups()
{
    StoreFixture f;
    QVERIFY(f.load());
    // Rows written both behind the store and by the store fill the roll-ups before the clear.
    plainRows(f);
    putInverter(*f.model, "11000001");
    f.model->Inverters[1].PeriodEnergy = 0.5;
    f.recordPass();
    QVERIFY(f.value(Db::Detail, "SELECT COUNT(*) FROM DAILYENERGY").toInt() > 0);
    // An empty argument to ClearSystem must give Cleared, after which all four tables, including
    // both roll-ups, must be empty.
    QCOMPARE(f.settingsStore->ClearSystem({}), SettingsStore::ClearResult::Cleared);
    for (const char *t : {"DETAILHISTORY", "TOTALPOWER", "DAILYENERGY", "PLANTDAILYENERGY"})
        QVERIFY2(f.value(Db::Detail, QString("SELECT COUNT(*) FROM %1").arg(t)).toInt() == 0, t);

    // The history starts again, and its roll-ups with it.
    putInverter(*f.model, "12000002");
    f.model->Inverters[1].PeriodEnergy = 0.25;
    f.recordPass();
    // This 0.5 row and the delete that follows must leave no trace, as the single day-7 entry of
    // 0.25 below shows.
    QVERIFY(f.exec(Db::Detail, DetailInsert, {"11000001", QDateTime(QDate(2021, 3, 7), QTime(10, 0)), 0.5}));
    QVERIFY(f.exec(Db::Detail, "DELETE FROM DETAILHISTORY WHERE MIID = '11000001'"));
    compareWithLiteralStatements(f, {QDate(2021, 3, 7)});
    QCOMPARE(*f.queries->DailySums(2021, 3), (QVector<HistoryQueries::PeriodSum>{{7, 0.25}}));
}

void TstRollups::laterStepOnFileWithEarlierSteps()
{
    StoreFixture f;
    QVERIFY(f.exec(Db::Detail, DetailInsert, {"11000001", QDateTime(QDate(2021, 3, 1), QTime(9, 0)), 1.5}));
    QVERIFY(f.exec(Db::Detail, DetailInsert, {"12000002", QDateTime(QDate(2021, 3, 2), QTime(9, 0)), 2.5}));
    // Extends the real steps with one more. The fixture's file already has every real step, so
    // only the new one may run.
    QVector<SchemaStep> steps = DetailSchemaSteps();
    const int next = steps.last().version + 1;
    steps.append({next, "inverter days",
                  {"CREATE TABLE INVERTERDAYS (MIID VARCHAR(8), DAYS INTEGER)",
                   "CREATE INDEX IX_INVERTERDAYS ON INVERTERDAYS (MIID)"},
                  {"INSERT INTO INVERTERDAYS SELECT MIID, COUNT(*) FROM DAILYENERGY GROUP BY MIID"}});
    f.build();
    f.db->setDetailSchemaSteps(steps);
    QVERIFY(f.db->SwitchDetailCon(true, false));
    // Only the appended step logs, with its two lines.
    QCOMPARE(f.log.lines.size(), 2);
    // The fill reads DAILYENERGY, which holds two inverter days, one for each inserted row, so it
    // fills 2 rows.
    QVERIFY2(f.log.lines[1].text.startsWith(QString("Added inverter days (schema step %1) to the database ").arg(next))
                 && f.log.lines[1].text.contains(": 2 rows filled in "),
             qPrintable(f.log.dump()));
    QList<QVariantList> versions;
    for (int v = 1; v <= next; ++v)
        versions.append(QVariantList{v});
    QCOMPARE(f.rows(Db::Detail, "SELECT VERSION FROM SCHEMASTEPS ORDER BY VERSION"), versions);
    QCOMPARE(f.value(Db::Detail, "SELECT SUM(DAYS) FROM INVERTERDAYS").toInt(), 2);
    // The roll-ups of step 1 were not built again.
    QCOMPARE(*f.queries->LifetimeEnergy(), 4.0);
}

void TstRollups::failedStepChangesNothingAndIsRetried_data()
{
    // Each row gives the step's object statements, its fill statements, and the text its error
    // must contain.
    QTest::addColumn<QStringList>("objects");
    QTest::addColumn<QStringList>("fill");
    QTest::addColumn<QString>("why");
    const QString table = "CREATE TABLE NOTES (NOTE VARCHAR(20))";
    // Dropping, altering, a compound ALTER with a DROP, a constraint and CREATE OR ALTER on an
    // existing trigger are rejected as not additive. The last two rows pass that check but fail
    // when they run, on the unknown NOSUCH.
    QTest::newRow("a table dropped") << QStringList{"DROP TABLE TOTALPOWER"} << QStringList{}
                                     << "not an additive statement";
    // A new column is additive; a change of one, or a constraint on the rows there, is not.
    QTest::newRow("a column altered") << QStringList{table, "ALTER TABLE DETAILHISTORY ALTER MIID TYPE VARCHAR(12)"}
                                      << QStringList{} << "not an additive statement";
    QTest::newRow("a column added with more") << QStringList{"ALTER TABLE DETAILHISTORY ADD NOTE INTEGER, DROP MIDATE"}
                                              << QStringList{} << "not an additive statement";
    QTest::newRow("a constraint added") << QStringList{"ALTER TABLE DETAILHISTORY ADD CONSTRAINT NOTE UNIQUE (MIID)"}
                                        << QStringList{} << "not an additive statement";
    QTest::newRow("an object replaced") << QStringList{"CREATE OR ALTER TRIGGER DETAILHISTORY_ROLLUP_AI FOR "
                                                       "DETAILHISTORY AFTER INSERT AS BEGIN END"}
                                        << QStringList{} << "not an additive statement";
    QTest::newRow("rows deleted") << QStringList{table} << QStringList{"DELETE FROM DETAILHISTORY"}
                                  << "not a fill statement";
    QTest::newRow("a broken trigger") << QStringList{table, "CREATE TRIGGER NOTES_AI FOR DETAILHISTORY AFTER INSERT "
                                                            "AS BEGIN INSERT INTO NOTES VALUES (NEW.NOSUCH); END"}
                                      << QStringList{"INSERT INTO NOTES SELECT MIID FROM DETAILHISTORY"} << "NOSUCH";
    QTest::newRow("a broken fill") << QStringList{table, "CREATE INDEX IX_NOTES ON NOTES (NOTE)"}
                                   << QStringList{"INSERT INTO NOTES SELECT MIID FROM DETAILHISTORY",
                                                  "INSERT INTO NOTES SELECT NOSUCH FROM DETAILHISTORY"}
                                   << "NOSUCH";
}

void TstRollups::failedStepChangesNothingAndIsRetried()
{
    QFETCH(QStringList, objects);
    QFETCH(QStringList, fill);
    QFETCH(QString, why);
    StoreFixture f;
    QVERIFY(f.exec(Db::Detail, DetailInsert, {"11000001", QDateTime(QDate(2021, 3, 1), QTime(9, 0)), 1.5}));
    const QStringList before = schemaObjects(f);
    QVector<SchemaStep> steps = DetailSchemaSteps();
    const int next = steps.last().version + 1;
    steps.append({next, "notes", objects, fill});
    f.build();
    f.db->setDetailSchemaSteps(steps);

    // The failed step leaves the detail connection closed.
    QVERIFY(!f.db->SwitchDetailCon(true, false));
    QVERIFY(!f.db->DetailCon().isOpen());
    // An optional leading success line (the announcement of the step) is allowed, followed by
    // exactly one failure line.
    QCOMPARE(f.log.lines.size() - (f.log.lines.value(0).ok ? 1 : 0), 1);
    const QString error = f.log.lines.last().text;
    QVERIFY(!f.log.lines.last().ok);
    QVERIFY2(error.startsWith(QString("Cannot add notes (schema step %1) to the database ").arg(next))
                 && error.contains("PVMDETAIL.FDB")
                 && error.contains(why),
             qPrintable(error));
    // At most empty new tables are left; the history and step 1 are untouched.
    QStringList after = schemaObjects(f);
    after.removeIf([](const QString &o) { return o.contains("NOTES"); });
    QCOMPARE(after, before);
    QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM SCHEMASTEPS WHERE VERSION = ?", {next}).toInt(), 0);
    // NOTES may or may not have been created, but if it exists it must be empty.
    if (f.value(Db::Detail, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'NOTES'").toInt())
        QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM NOTES").toInt(), 0);
    QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM DETAILHISTORY").toInt(), 1);
    // The writer's failure names the step's error.
    f.recordPass();
    QVERIFY(f.log.lines.last().text.contains(why));

    // The next open with a sound step completes it.
    steps.last() = {next, "notes", {"CREATE TABLE NOTES (NOTE VARCHAR(20))"},
                    {"INSERT INTO NOTES SELECT MIID FROM DETAILHISTORY"}};
    f.build();
    f.db->setDetailSchemaSteps(steps);
    QVERIFY2(f.db->SwitchDetailCon(true, false), qPrintable(f.log.dump()));
    QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM NOTES").toInt(), 1);
    // Versions 1 to next each have one row, so the count equals next.
    QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM SCHEMASTEPS").toInt(), next);
    QCOMPARE(*f.queries->LifetimeEnergy(), 1.5);
}

// A step that adds a column commits the column first: when its fill fails, the column stays
// empty and unrecorded, and the next open fills it and records the step.
void TstRollups::columnStepWithAFailedFillIsCompletedLater()
{
    StoreFixture f;
    QVERIFY(f.exec(Db::Detail, DetailInsert, {"11000001", QDateTime(QDate(2021, 3, 1), QTime(9, 0)), 1.5}));
    QVector<SchemaStep> steps = DetailSchemaSteps();
    const int next = steps.last().version + 1;
    // The ADD is additive, and the fill fails on NOSUCH.
    steps.append({next, "notes", {"ALTER TABLE DETAILHISTORY ADD NOTE INTEGER"}, {"UPDATE DETAILHISTORY SET NOTE = NOSUCH"}});
    f.build();
    f.db->setDetailSchemaSteps(steps);
    QVERIFY(!f.db->SwitchDetailCon(true, false));
    QVERIFY2(f.log.lines.last().text.contains("NOSUCH"), qPrintable(f.log.dump()));
    // This query only works if NOTE exists, so it also proves that the column was kept, with no
    // value filled in.
    QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM DETAILHISTORY WHERE NOTE IS NULL").toInt(), 1);
    QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM SCHEMASTEPS WHERE VERSION = ?", {next}).toInt(), 0);

    // The object statement stays the same although NOTE already exists, and the reopen must still
    // succeed.
    steps.last().fill = {"UPDATE DETAILHISTORY SET NOTE = 7"};
    f.build();
    f.db->setDetailSchemaSteps(steps);
    QVERIFY2(f.db->SwitchDetailCon(true, false), qPrintable(f.log.dump()));
    // The single history row is the one row filled.
    QVERIFY2(f.log.lines.last().text.contains(": 1 rows filled in "), qPrintable(f.log.dump()));
    QCOMPARE(f.value(Db::Detail, "SELECT NOTE FROM DETAILHISTORY").toInt(), 7);
    QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM SCHEMASTEPS WHERE VERSION = ?", {next}).toInt(), 1);
    QCOMPARE(*f.queries->LifetimeEnergy(), 1.5);
}

// Runs the slots with a core application only, with no GUI.
QTEST_GUILESS_MAIN(TstRollups)
#include "tst_rollups.moc"
