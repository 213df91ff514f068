// The store thread against a real Firebird server: a server that stops and comes back loses
// no pass (the passes of the outage are written with their own times, without a restart), and
// a server that accepts the connection but never answers neither holds up the caller's thread
// nor stays unreported.

#include "support/firebird_server.h"

#include "common/seams.h"
#include "i18n/lang_table.h"
#include "store/database.h"
#include "store/history_writer.h"
#include "store/station_model.h"
#include "store/station_sql.h"
#include "store/store_thread.h"
#include "support/test_doubles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

namespace {

const QStringList Ids = {QStringLiteral("11000001"), QStringLiteral("22000002")};

// The worst lateness of a 5 ms timer on the caller's thread while it runs.
class StallProbe : public QObject {
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last > 0)
                m_worstMs = std::max(m_worstMs, (now - m_last) / 1e6 - 5.0);
            m_last = now;
            ++m_ticks;
        });
        m_clock.start();
        m_timer.start();
    }
    double worstMs() const { return m_worstMs; }
    int ticks() const { return m_ticks; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    double m_worstMs = 0;
    int m_ticks = 0;
};

// Rows through the server on a connection of the test's own.
QList<QVariantList> serverRows(const DbSettings &s, const QString &sql)
{
    QList<QVariantList> out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("check"));
        db.setHostName(s.host);
        db.setPort(s.port);
        db.setDatabaseName(s.detailDbPath);
        db.setUserName(s.user);
        db.setPassword(s.password);
        if (!db.open())
            qWarning("cannot open the history: %s", qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        if (!q.exec(sql))
            qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
            out << row;
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return out;
}

}  // namespace

class TestStoreThread : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        InitLangTable();
        CurrentLanguage = 1;
    }

    void passesOfAServerOutageAreWrittenWithTheirOwnTimes()
    {
        FirebirdServer server;
        QString why;
        QVERIFY2(server.start(&why), qPrintable(why));
        const QString folder = server.dataFolder() + QStringLiteral("/outage");
        QVERIFY(QDir().mkpath(folder));
        DbSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = server.port();
        s.password = server.password();
        s.sysDbPath = folder + QStringLiteral("/PVMSYSTEM.FDB");
        s.detailDbPath = folder + QStringLiteral("/PVMDETAIL.FDB");

        RecordingLog log;
        ManualClock clock(QDateTime(QDate(2021, 6, 1), QTime(10, 0)));
        StoreThread store(s, &log);
        // The load makes both files on the server.
        const StationSql::LoadedStation loaded =
            store.call([&clock](StoreContext &c) { return StationSql::LoadStation(c.db, &clock, c.log); });
        QVERIFY(loaded.ok);
        StationModel model = *loaded.model;
        for (int k = 0; k < Ids.size(); ++k) {
            InverterEntry &e = model.Inverters[k + 1];
            e.InverterID = Ids[k];
            e.ModelCode = Ids[k].left(2).toInt();
            e.LifetimeEnergy = 100;
        }
        model.InverterCount = int(Ids.size());

        // Passes 1..6, five minutes apart; the server is away for passes 3..5.
        QList<QDateTime> times;
        auto pass = [&](int n) {
            for (int k = 1; k <= model.InverterCount; ++k) {
                model.Inverters[k].LifetimeEnergy += 0.1 * n;
                model.Inverters[k].PeriodEnergy += 0.1 * n;
            }
            clock.advance(5 * 60 * 1000);
            times << HistoryWriter::RecordTime(clock.now());
            store.run([p = PassRecord::take(model, clock.now())](StoreContext &c) mutable {
                c.history.Record(std::move(p));
            });
        };
        auto kept = [&] { return store.call([](StoreContext &c) { return c.history.pending(); }); };
        pass(1);
        pass(2);
        QCOMPARE(kept(), 0);
        server.stop();
        for (int n = 3; n <= 5; ++n)
            pass(n);
        QCOMPARE(kept(), 3);
        QTRY_COMPARE(log.count(QStringLiteral("History not recorded")), 3);  // lines reach the log queued
        QVERIFY2(server.restart(&why), qPrintable(why));
        pass(6);
        QCOMPARE(kept(), 0);
        QTRY_COMPARE(log.count(QStringLiteral("History recorded again")), 1);

        for (const QString &id : Ids) {
            const auto rows = serverRows(
                s, QStringLiteral("SELECT MIDATE, MIPOWERKWHFIVE FROM DETAILHISTORY WHERE MIID = '%1' ORDER BY MIDATE")
                       .arg(id));
            QCOMPARE(rows.size(), 6);
            double sum = 0;
            for (int i = 0; i < 6; ++i) {
                QCOMPARE(rows[i][0].toDateTime(), times[i]);
                QVERIFY(qAbs(rows[i][1].toDouble() - 0.1 * (i + 1)) < 1e-6);
                sum += rows[i][1].toDouble();
            }
            QVERIFY(qAbs(sum - 2.1) < 1e-6);  // the counter's growth
        }
        const auto plant = serverRows(s, QStringLiteral("SELECT COUNT(*), SUM(MIPOWERKWHFIVE) FROM TOTALPOWER"));
        QCOMPARE(plant[0][0].toInt(), 6);
        QVERIFY(qAbs(plant[0][1].toDouble() - 4.2) < 1e-6);
        QVERIFY(store.finish(10000));
    }

    // A host that takes the connection and then says nothing (a hung server, a half-open VPN).
    void silentServerHoldsNothingUp()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QTemporaryDir dir;
        DbSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = silent.serverPort();
        s.password = QStringLiteral("never-Sent1");
        s.sysDbPath = dir.filePath(QStringLiteral("PVMSYSTEM.FDB"));
        s.detailDbPath = dir.filePath(QStringLiteral("PVMDETAIL.FDB"));

        RecordingLog log;
        auto store = std::make_unique<StoreThread>(s, &log);
        StallProbe probe;
        bool loaded = true;
        bool done = false;
        int ticksWhileWaiting = -1;
        store->runThen(
            [](StoreContext &c) { return StationSql::LoadStation(c.db, nullptr, c.log).ok; },
            this, [&](bool ok) {
                loaded = ok;
                done = true;
                ticksWhileWaiting = probe.ticks();
            });
        // The store gives the silent host up after its connect timeout and says which host it was.
        const QString server = QStringLiteral("127.0.0.1/%1").arg(s.port);
        QTRY_VERIFY2_WITH_TIMEOUT(log.count(server) > 0, qPrintable(log.dump()),
                                  (Database::serverConnectTimeoutSeconds() + 5) * 1000);
        QVERIFY(!log.lines.first().ok);
        QVERIFY(!log.dump().contains(s.password));
        QTRY_VERIFY_WITH_TIMEOUT(done, 15000);
        QVERIFY(!loaded);
        // The window's timer kept running while the store waited (how late it ran is
        // bench_link_waits' figure).
        QVERIFY2(ticksWhileWaiting > 0, qPrintable(QString::number(ticksWhileWaiting)));
        QVERIFY(store->finish(5000));
    }
};

QTEST_MAIN(TestStoreThread)
#include "tst_store_thread.moc"
