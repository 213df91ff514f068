/*
 * Fills the detail database with synthetic recording passes for a list of inverter IDs, so
 * benchmarks and demo folders get real-schema history. Generate runs in a fixed order: it creates
 * the files, turns forced writes off, reopens the detail connection, and then writes each day in
 * turn. For every day it draws a seeded weather factor and per-inverter peaks, and runs one
 * server-side block for TOTALPOWER and one per inverter for DETAILHISTORY. The same sun curve is
 * computed again in C++, so row counts and the energies in Result match the inserted rows without
 * reading them back. Transactions are committed in batches, and a scope guard restores forced
 * writes on every exit.
 */
#include "store/history_generator.h"

#include "common/model_catalogue.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "store/database.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <cmath>

// The model prefix is (i * 17) % 53 plus 10, so i = 0 gives "10000100" and i = 1 gives "27000101".
// Every ID has 8 digits while i stays under 999900, so the string sort also gives numeric order.
QStringList HistoryGenerator::MakeInverterIds(int n)
{
    QStringList ids;
    ids.reserve(n);
    for (int i = 0; i < n; ++i) {
        const int model = 10 + (i * 17) % 53;  // walks every prefix 10..62
        ids << QString::number(model * 1000000 + 100 + i);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

HistoryGenerator::Result HistoryGenerator::Generate(Database &db, const Plan &plan)
{
    Result r;
    const int n = plan.inverterIds.size();
    r.lifetimeEnergy.fill(0.0, n);
    r.lastDayEnergy.fill(0.0, n);
    if (!db.EnsureDatabaseFiles()) {
        r.error = QStringLiteral("Cannot create the database files");
        return r;
    }
    // A bulk load: page writes go through the cache and are flushed at each commit; the
    // file gets its synchronous writes back at the end.
    db.SwitchDetailCon(false, false);
    // fast is true only when forced writes were actually switched off. The Restore guard switches
    // them back only in that case.
    const bool fast = Database::SetForcedWrites(db.settings().detailDbPath, db.settings().user, false);
    struct Restore {
        Database &db;
        bool fast;
        // Runs on every return from Generate, including the error returns. The connection is
        // detached before forced writes are turned back on.
        ~Restore()
        {
            if (!fast)
                return;
            db.SwitchDetailCon(false, false);
            Database::SetForcedWrites(db.settings().detailDbPath, db.settings().user, true);
        }
    } restore{db, fast};
    // Reopens the detail connection after the forced-writes change. Every statement below runs on
    // this connection.
    if (!db.SwitchDetailCon(true, false)) {
        r.error = db.describeDetailError(LangText(Txt::StoreHistoryNotRecorded));
        return r;
    }
    QSqlDatabase con = db.DetailCon();
    QVector<double> rated(n);
    QVector<int> models(n);
    for (int i = 0; i < n; ++i) {
        bool ok = false;
        plan.inverterIds[i].toLongLong(&ok);
        // A non-numeric ID gets model 0, and its rated power is whatever RatedPower gives for 0.
        models[i] = ok ? ModelCodeOf(plan.inverterIds[i]) : 0;
        rated[i] = RatedPower(models[i]);
    }

    // The rows are made inside the engine, one block per inverter and day: a sun curve from
    // 6:00 to 18:00 scaled by the inverter's peak power of that day. The plant lifetime in
    // MIPOWERKWHALL is the same in every row of a pass and equals the TOTALPOWER row's.
    const QString detailBlock = QStringLiteral(
        "EXECUTE BLOCK (ID VARCHAR(8) = ?, MODEL INTEGER = ?, DAYSTART TIMESTAMP = ?, STEP INTEGER = ?, "
        "PEAK DOUBLE PRECISION = ?, PLANTPEAK DOUBLE PRECISION = ?, ALLSTART DOUBLE PRECISION = ?, "
        "ENDMINUTE INTEGER = ?) AS "
        "DECLARE M INTEGER = 0; DECLARE H DOUBLE PRECISION; DECLARE SUN DOUBLE PRECISION; "
        "DECLARE P DOUBLE PRECISION; DECLARE CUM DOUBLE PRECISION = 0; DECLARE V DOUBLE PRECISION; "
        "BEGIN WHILE (M < ENDMINUTE) DO BEGIN "
        "H = M / 60e0; SUN = IIF(H > 6 AND H < 18, SIN(PI() * (H - 6) / 12), 0); CUM = CUM + SUN; "
        "P = PEAK * SUN; V = 30 + 5 * SUN; "
        "INSERT INTO DETAILHISTORY (MIID,MIMODEL,MIDATE,MISTATUS,MIPOWERADC,MIPOWERVDC,MIPOWERAAC,"
        "MIPOWERVAC,MIPOWERFIVE,MIPOWERKWHFIVE,MIPOWERKWHALL,MIPOWERTRACK,MITEMPERATURE) VALUES ("
        ":ID, :MODEL, DATEADD(:M MINUTE TO :DAYSTART), IIF(:P > 0, 0, 1), IIF(:P > 0, :P / :V, 0), "
        "IIF(:P > 0, :V, 0), IIF(:P > 0, :P / 230, 0), IIF(:P > 0, 230, 0), :P, "
        ":P * :STEP / 60000e0, :ALLSTART + :PLANTPEAK * :CUM * :STEP / 60000e0, 100, 15 + 30 * :SUN); "
        "M = M + STEP; END END");
    // Uses the same curve and the same CUM running sum as the detail block. Dividing by 60000
    // turns W times minutes into kWh: 3000 W over a 5-minute step gives 15000 / 60000 = 0.25 kWh.
    const QString totalBlock = QStringLiteral(
        "EXECUTE BLOCK (DAYSTART TIMESTAMP = ?, STEP INTEGER = ?, PLANTPEAK DOUBLE PRECISION = ?, "
        "ALLSTART DOUBLE PRECISION = ?, ENDMINUTE INTEGER = ?) AS "
        "DECLARE M INTEGER = 0; DECLARE H DOUBLE PRECISION; DECLARE SUN DOUBLE PRECISION; "
        "DECLARE CUM DOUBLE PRECISION = 0; "
        "BEGIN WHILE (M < ENDMINUTE) DO BEGIN "
        "H = M / 60e0; SUN = IIF(H > 6 AND H < 18, SIN(PI() * (H - 6) / 12), 0); CUM = CUM + SUN; "
        "INSERT INTO TOTALPOWER (MIDATE, MIPOWERFIVE, MIPOWERKWHFIVE, MIPOWERKWHALL) VALUES ("
        "DATEADD(:M MINUTE TO :DAYSTART), :PLANTPEAK * :SUN, :PLANTPEAK * :SUN * :STEP / 60000e0, "
        ":ALLSTART + :PLANTPEAK * :CUM * :STEP / 60000e0); "
        "M = M + STEP; END END");

    QSqlQuery detail(con);
    QSqlQuery total(con);
    // Records the error, rolls back the open transaction and returns r, so a caller can write
    // "return fail(...)".
    auto fail = [&](const QString &what) {
        r.error = db.describeDetailError(what);
        con.rollback();
        return r;
    };
    // Statements are prepared inside their transaction, so again after every commit.
    auto begin = [&] {
        return con.transaction() && detail.prepare(detailBlock) && total.prepare(totalBlock);
    };
    if (!begin())
        return fail(QStringLiteral("Cannot prepare the history statements: ") + detail.lastError().text()
                    + total.lastError().text());

    // A step outside 1..60 minutes is pulled into range, so the engine loop always advances.
    const int step = std::clamp(plan.stepMinutes, 1, 60);
    // The sum of the sun curve over the passes of a day before a minute, as the engine adds it up.
    struct DaySun {
        double sun = 0;
        qint64 passes = 0;
    };
    // Mirrors the WHILE loop of the blocks. passes is the number of loop iterations: with step 5
    // and endMinute 1440 that is 288. Minutes 6:00 and 18:00 themselves add 0, because the bounds
    // are strict.
    auto sunBefore = [step](int endMinute) {
        DaySun d;
        for (int m = 0; m < endMinute; m += step, ++d.passes) {
            const double h = m / 60e0;
            d.sun += (h > 6 && h < 18) ? std::sin(M_PI * (h - 6) / 12) : 0.0;
        }
        return d;
    };
    // 0 writes no rows on the last day. Values above 1440 act as a whole day.
    const int lastEnd = std::clamp(plan.lastDayMinutes, 0, 1440);
    const DaySun wholeDay = sunBefore(1440), lastDaySun = sunBefore(lastEnd);
    // The same seed gives the same weather and peaks, so runs can be repeated.
    QRandomGenerator rng(plan.seed);
    double plantLifetime = 0;
    qint64 sinceCommit = 0;
    QVector<double> peak(n);
    // With days = 1 the first day is lastDay. With days below 1 the first day falls after lastDay
    // and the loop writes nothing.
    const QDate firstDay = plan.lastDay.addDays(-(plan.days - 1));
    for (QDate day = firstDay; day <= plan.lastDay; day = day.addDays(1)) {
        // Gives a factor in [0.35, 1.0), shared by every inverter on that day.
        const double weather = 0.35 + 0.65 * rng.generateDouble();  // cloud cover of the day
        double plantPeak = 0;
        for (int i = 0; i < n; ++i) {
            peak[i] = rated[i] * weather * (0.9 + 0.1 * rng.generateDouble());
            plantPeak += peak[i];
        }
        const bool last = day == plan.lastDay;
        const double sunOfDay = last ? lastDaySun.sun : wholeDay.sun;
        const qint64 passesPerDay = last ? lastDaySun.passes : wholeDay.passes;
        const QDateTime start(day, QTime(0, 0));
        total.bindValue(0, start);
        total.bindValue(1, step);
        total.bindValue(2, plantPeak);
        // ALLSTART is the plant lifetime before this day; the block adds the day's running sum on
        // top of it.
        total.bindValue(3, plantLifetime);
        total.bindValue(4, last ? lastEnd : 1440);
        if (!total.exec())
            return fail(QStringLiteral("Cannot write TOTALPOWER: ") + total.lastError().text());
        r.totalRows += passesPerDay;
        for (int i = 0; i < n; ++i) {
            detail.bindValue(0, plan.inverterIds[i]);
            detail.bindValue(1, models[i]);
            detail.bindValue(2, start);
            detail.bindValue(3, step);
            detail.bindValue(4, peak[i]);
            detail.bindValue(5, plantPeak);
            detail.bindValue(6, plantLifetime);
            detail.bindValue(7, last ? lastEnd : 1440);
            if (!detail.exec())
                return fail(QStringLiteral("Cannot write DETAILHISTORY: ") + detail.lastError().text());
            // The same sum the block builds from its per-pass MIPOWERKWHFIVE values, computed here
            // in closed form.
            const double energy = peak[i] * sunOfDay * step / 60000e0;
            r.lifetimeEnergy[i] += energy;
            if (day == plan.lastDay)
                r.lastDayEnergy[i] = energy;
            r.detailRows += passesPerDay;
        }
        // Moves the plant lifetime forward only after the day's blocks ran, so the next day starts
        // from this day's end.
        plantLifetime += plantPeak * sunOfDay * step / 60000e0;
        // Each pass adds n detail rows plus one TOTALPOWER row. For example, with 10 inverters and
        // step 5 that is 288 × 11 = 3168 rows a day, so the default 50000 commits after the 16th
        // day.
        sinceCommit += passesPerDay * (n + 1);
        if (sinceCommit >= plan.rowsPerCommit) {
            // A fresh transaction needs the statements prepared again, which begin() does.
            if (!con.commit() || !begin())
                return fail(QStringLiteral("Cannot commit the history"));
            sinceCommit = 0;
        }
    }
    if (!con.commit())
        return fail(QStringLiteral("Cannot commit the history"));
    // The cached dashboard totals no longer match the roll-ups, so the next read sums them again.
    db.detailTotals().invalidate();
    r.ok = true;
    return r;
}
