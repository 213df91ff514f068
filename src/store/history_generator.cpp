#include "store/history_generator.h"

#include "common/model_catalogue.h"
#include "store/database.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <cmath>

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
    const bool fast = Database::SetForcedWrites(db.settings().detailDbPath, db.settings().user, false);
    struct Restore {
        Database &db;
        bool fast;
        ~Restore()
        {
            if (!fast)
                return;
            db.SwitchDetailCon(false, false);
            Database::SetForcedWrites(db.settings().detailDbPath, db.settings().user, true);
        }
    } restore{db, fast};
    if (!db.SwitchDetailCon(true, false)) {
        r.error = db.describeDetailError(QStringLiteral("Cannot open the detail database"));
        return r;
    }
    QSqlDatabase con = db.DetailCon();
    QVector<double> rated(n);
    QVector<int> models(n);
    for (int i = 0; i < n; ++i) {
        bool ok = false;
        plan.inverterIds[i].toLongLong(&ok);
        models[i] = ok ? ModelCodeOf(plan.inverterIds[i]) : 0;
        rated[i] = RatedPower(models[i]);
    }

    QSqlQuery detail(con);
    QSqlQuery total(con);
    auto fail = [&](const QString &what) {
        r.error = db.describeDetailError(what);
        con.rollback();
        return r;
    };
    // Statements are prepared inside their transaction, so again after every commit.
    auto begin = [&] {
        return con.transaction()
               && detail.prepare(QStringLiteral(
                   "INSERT INTO DETAILHISTORY (MIID,MIMODEL,MIDATE,MISTATUS,MIPOWERADC,MIPOWERVDC,MIPOWERAAC,"
                   "MIPOWERVAC,MIPOWERFIVE,MIPOWERKWHFIVE,MIPOWERKWHALL,MIPOWERTRACK,MITEMPERATURE) "
                   "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)"))
               && total.prepare(QStringLiteral(
                   "INSERT INTO TOTALPOWER(MIDATE,MIPOWERFIVE,MIPOWERKWHFIVE,MIPOWERKWHALL) VALUES(?,?,?,?)"));
    };
    if (!begin())
        return fail(QStringLiteral("Cannot prepare the history statements"));

    QRandomGenerator rng(plan.seed);
    double plantLifetime = 0;
    qint64 sinceCommit = 0;
    const int step = std::max(1, plan.stepMinutes);
    const QDate firstDay = plan.lastDay.addDays(-(plan.days - 1));
    for (QDate day = firstDay; day <= plan.lastDay; day = day.addDays(1)) {
        const double weather = 0.35 + 0.65 * rng.generateDouble();  // cloud cover of the day
        const bool last = day == plan.lastDay;
        for (int minute = 0; minute < 24 * 60; minute += step) {
            const QDateTime at(day, QTime(minute / 60, minute % 60));
            const double hour = minute / 60.0;
            const double sun = (hour > 6 && hour < 18) ? std::sin(M_PI * (hour - 6) / 12) : 0.0;
            double plantPower = 0;
            double plantEnergy = 0;
            QVector<double> energy(n);
            QVector<double> power(n);
            for (int i = 0; i < n; ++i) {
                const double p = std::round(rated[i] * sun * weather * (0.9 + 0.1 * rng.generateDouble()) * 100) / 100;
                power[i] = p;
                energy[i] = std::round(p * step / 60.0 / 1000.0 * 10000) / 10000;  // kWh, four decimals
                plantPower += p;
                plantEnergy += energy[i];
            }
            plantLifetime += plantEnergy;
            total.bindValue(0, at);
            total.bindValue(1, std::round(plantPower * 10000) / 10000);
            total.bindValue(2, std::round(plantEnergy * 10000) / 10000);
            total.bindValue(3, std::round(plantLifetime * 10000) / 10000);
            if (!total.exec())
                return fail(QStringLiteral("Cannot write TOTALPOWER: ") + total.lastError().text());
            ++r.totalRows;
            for (int i = 0; i < n; ++i) {
                const double vac = power[i] > 0 ? 228 + 4 * rng.generateDouble() : 0;
                const double vdc = power[i] > 0 ? 30 + 5 * sun : 0;
                detail.bindValue(0, plan.inverterIds[i]);
                detail.bindValue(1, models[i]);
                detail.bindValue(2, at);
                detail.bindValue(3, power[i] > 0 ? 0 : 1);
                detail.bindValue(4, vdc > 0 ? std::round(power[i] / vdc * 10000) / 10000 : 0.0);
                detail.bindValue(5, std::round(vdc * 10000) / 10000);
                detail.bindValue(6, vac > 0 ? std::round(power[i] / vac * 10000) / 10000 : 0.0);
                detail.bindValue(7, std::round(vac * 10000) / 10000);
                detail.bindValue(8, power[i]);
                detail.bindValue(9, energy[i]);
                detail.bindValue(10, plantLifetime);
                detail.bindValue(11, 100);
                detail.bindValue(12, int(15 + 30 * sun));
                if (!detail.exec())
                    return fail(QStringLiteral("Cannot write DETAILHISTORY: ") + detail.lastError().text());
                r.lifetimeEnergy[i] += energy[i];
                if (last)
                    r.lastDayEnergy[i] += energy[i];
                ++r.detailRows;
            }
            sinceCommit += n + 1;
            if (sinceCommit >= plan.rowsPerCommit) {
                if (!con.commit() || !begin())
                    return fail(QStringLiteral("Cannot commit the history"));
                sinceCommit = 0;
            }
        }
    }
    if (!con.commit())
        return fail(QStringLiteral("Cannot commit the history"));
    db.detailTotals().invalidate();
    r.ok = true;
    return r;
}
