// The energy bookkeeping from state reply to history row, on real database files: a pass
// that is cut off between the two databases, a history that cannot be written for a while,
// and a reply that lands while the rows of a pass are being written. Every kWh the counters
// show ends up in DETAILHISTORY once.

#include "i18n/lang_table.h"
#include "support/blocked_file.h"
#include "support/template_databases.h"
#include "link/store_pass_recorder.h"
#include "store/store_thread.h"
#include "store/database.h"
#include "store/history_writer.h"
#include "store/settings_store.h"
#include "store/station_sql.h"
#include "support/link_fakes.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

namespace {

// 2 kW models: the counters' rises below are ones they can produce in the half hour the
// clock moves on for each reply (PVMON does not count a rise beyond rated power x time x 1.25).
const QStringList Ids = {QStringLiteral("61000001"), QStringLiteral("62000002")};

// A float counter as the eight hex digits of a state reply.
QString counterHex(float kwh)
{
    quint32 bits;
    std::memcpy(&bits, &kwh, sizeof bits);
    return QStringLiteral("%1").arg(bits, 8, 16, QLatin1Char('0')).toUpper();
}

QString spacedId(const QString &id)
{
    return id.mid(0, 2) + ' ' + id.mid(2, 2) + ' ' + id.mid(4, 2) + ' ' + id.mid(6, 2);
}

// Statements on one file through a connection of the test's own.
class Sql {
public:
    explicit Sql(const QString &path) : m_name(QStringLiteral("ledger-test-%1").arg(++s_count))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), m_name);
        db.setDatabaseName(path);
        db.setUserName(QStringLiteral("SYSDBA"));
        db.setPassword(QStringLiteral("test-password"));
        if (!db.open())
            qWarning("cannot open %s: %s", qPrintable(path), qPrintable(db.lastError().text()));
    }
    ~Sql()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        const bool ok = q.exec();
        if (!ok)
            qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return ok;
    }
    QVariant value(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec() || !q.next())
            return {};
        return q.value(0);
    }

private:
    static inline int s_count = 0;
    QString m_name;
};

// A data folder with two inverters whose counters stand at 9.5 kWh.
struct DataFolder {
    QTemporaryDir dir;
    DbSettings settings;
    explicit DataFolder(const QStringList &ids = Ids)
    {
        settings.sysDbPath = dir.path() + QStringLiteral("/SysData/PVMSYSTEM.FDB");
        settings.detailDbPath = dir.path() + QStringLiteral("/SysData/PVMDETAIL.FDB");
        settings.password = QStringLiteral("test-password");
        if (!CopyFreshDatabases(settings))
            qFatal("cannot create the databases");
        Sql sys(settings.sysDbPath);
        for (const QString &id : ids)
            sys.exec(QStringLiteral("INSERT INTO INVERTERLIST (MIID, MIDATAPLUSID, MIMODEL, MISTATUS, MIPOWERTRACK,"
                                    " MIPOWERKWH) VALUES (?, '', ?, 1, 100, 9.5)"),
                     {id, id.left(2).toInt()});
    }
    double recorded(const QString &id)
    {
        Sql detail(settings.detailDbPath);
        return detail.value(QStringLiteral("SELECT SUM(MIPOWERKWHFIVE) FROM DETAILHISTORY WHERE MIID = ?"), {id})
            .toDouble();
    }
    QVariant ledger(const QString &id)
    {
        Sql detail(settings.detailDbPath);
        return detail.value(QStringLiteral("SELECT MIPOWERKWH FROM ENERGYLEDGER WHERE MIID = ?"), {id});
    }
    double listCounter(const QString &id)
    {
        Sql sys(settings.sysDbPath);
        return sys.value(QStringLiteral("SELECT MIPOWERKWH FROM INVERTERLIST WHERE MIID = ?"), {id}).toDouble();
    }
};

// One run of the program on the folder: the link with its decoder and a real store. A new
// Run is what a restart makes afresh; dropping one without closing is a kill.
struct Run : LinkRig {
    explicit Run(const DbSettings &s, const QStringList &inverters = Ids)
        : ids(inverters),
          thread(s, &log),
          store(thread, *model, &clock)
    {
        recorder->forwardTo = &store;
        bringUp();
        // A restart comes after the last run's replies.
        now() = now().addSecs(60);
        clock.set(now());
    }
    // The time shared by the runs of one test program: it only moves on.
    static QDateTime &now()
    {
        static QDateTime t(QDate(2021, 3, 7), QTime(9, 5));
        return t;
    }
    // The station is read on the store thread, as the window has it read.
    bool load()
    {
        const StationSql::LoadedStation r =
            thread.call([this](StoreContext &c) { return StationSql::LoadStation(c.db, &clock, c.log); });
        *model = *r.model;
        return r.ok;
    }
    // Lets the store write what it was sent so far.
    void drain() { thread.call([](StoreContext &) {}); }
    int keptPasses() { return thread.call([](StoreContext &c) { return c.history.pending(); }); }
    // A state reply to the scan request of inverter id; the last inverter's ends the pass.
    bool reply(const QString &id, float kwh)
    {
        now() = now().addSecs(step);
        clock.set(now());
        session.CurrentQueue = QueueKind::Scan;
        const QString request = WithChecksum(QStringLiteral("43 C0 00 12 00 00 ") + spacedId(id)
                                             + QStringLiteral(" 00 00 00 00"));
        const QString answer = StateReply("0012", "", id, counterHex(kwh), "5D C0", "01 F4", "59 D8", "00 96", 30);
        return link->decoder()->DecodeResponse(request, answer);
    }
    bool pass(float kwh)
    {
        bool ok = true;
        for (const QString &id : ids)
            ok = reply(id, kwh) && ok;
        drain();
        return ok;
    }
    int redLinesNaming(const QString &part) const
    {
        int n = 0;
        for (const LogLine &l : log.lines)
            n += !l.ok && l.text.contains(part) ? 1 : 0;
        return n;
    }

    // Every reply and restart moves the clock on; the pass at t comes at t.
    bool passAt(const QDateTime &t, float kwh)
    {
        step = 0;
        now() = t;
        clock.set(t);
        return pass(kwh);
    }

    QStringList ids;
    int step = 1800;  // seconds the clock moves on before each reply
    StoreThread thread;
    StorePassRecorder store;
};

// The process dies right after the inverter list was saved: the history writers never run.
class ListSaveThenKill final : public PassRecorder {
public:
    explicit ListSaveThenKill(PassRecorder &real) : m_real(real) {}
    void SaveInverterList() override { m_real.SaveInverterList(); }
    void RecordPass() override {}

private:
    PassRecorder &m_real;
};

}  // namespace

class TestEnergyLedger : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        InitLangTable();
        CurrentLanguage = 1;
    }

    void passCutOffBetweenTheTwoDatabases_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("killed after the list save") << true;
        QTest::newRow("detail rows refused") << false;
    }
    void passCutOffBetweenTheTwoDatabases()
    {
        QFETCH(bool, killed);
        DataFolder folder;
        {
            Run run(folder.settings);
            QVERIFY(run.load());
            QCOMPARE(folder.ledger(Ids[0]).toDouble(), 9.5);  // the list's counter, taken as recorded
            ListSaveThenKill dying(run.store);
            if (killed) {
                run.recorder->forwardTo = &dying;
            } else {
                Sql detail(folder.settings.detailDbPath);
                QVERIFY(detail.exec("CREATE EXCEPTION E_REFUSED 'refused'"));
                QVERIFY(detail.exec("CREATE TRIGGER T_REFUSE FOR DETAILHISTORY BEFORE INSERT AS "
                                    "BEGIN EXCEPTION E_REFUSED; END"));
            }
            QVERIFY(run.pass(10.0f));
            QCOMPARE(run.recorder->calls.mid(0, 2), (QStringList{"save", "pass"}));
            // Killed: the pass never reached the store. Refused: the store keeps it.
            QCOMPARE(run.model->Inverters[1].PeriodEnergy, killed ? 0.5 : 0.0);
            QCOMPARE(run.keptPasses(), killed ? 0 : 1);
        }
        if (!killed) {
            Sql detail(folder.settings.detailDbPath);
            QVERIFY(detail.exec("DROP TRIGGER T_REFUSE"));
            QVERIFY(detail.exec("DROP EXCEPTION E_REFUSED"));
        }
        // The list moved on, the history and its ledger did not.
        QCOMPARE(folder.listCounter(Ids[0]), 10.0);
        QCOMPARE(folder.recorded(Ids[0]), 0.0);
        QCOMPARE(folder.ledger(Ids[0]).toDouble(), 9.5);

        // A restart counts from the ledger: the lost pass's energy comes with the next one.
        Run again(folder.settings);
        QVERIFY(again.load());
        QCOMPARE(again.model->Inverters[1].LifetimeEnergy, 9.5);
        QVERIFY(again.pass(10.25f));
        for (const QString &id : Ids) {
            QCOMPARE(folder.recorded(id), 0.75);
            QCOMPARE(folder.ledger(id).toDouble(), 10.25);
            QCOMPARE(folder.listCounter(id), 10.25);
        }
        QCOMPARE(again.model->Inverters[1].PeriodEnergy, 0.0);
    }

    void unwritableHistoryKeepsTheEnergyOwed_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("file back in the same run") << false;
        QTest::newRow("file back after a restart") << true;
    }
    void unwritableHistoryKeepsTheEnergyOwed()
    {
        QFETCH(bool, restart);
        DataFolder folder;
        const QString path = folder.settings.detailDbPath;
        auto run = std::make_unique<Run>(folder.settings);
        QVERIFY(run->load());

        // The detail database becomes a folder.
        run->thread.call([](StoreContext &c) { c.db.SwitchDetailCon(false, false); });
        BlockedFile blocked(path);
        QVERIFY(blocked.block());
        QVERIFY(run->pass(10.0f));
        QVERIFY(run->pass(10.5f));
        // One red line per pass, with a reason and what is kept.
        QCOMPARE(run->redLinesNaming(QStringLiteral("PVMDETAIL.FDB")), 2);
        for (const LogLine &l : run->log.lines) {
            if (!l.ok && l.text.contains(QStringLiteral("PVMDETAIL.FDB"))) {
                QVERIFY2(l.text.contains(QStringLiteral("History not recorded")), qPrintable(l.text));
                QVERIFY2(!l.text.contains(QStringLiteral("): ;")), qPrintable(l.text));
            }
        }
        QVERIFY2(run->log.lines.last().text.endsWith(QStringLiteral("; 2 kWh of 2 passes kept until it can be written")),
                 qPrintable(run->log.lines.last().text));
        QCOMPARE(run->log.count(LangText(133)), 2);  // one per pass
        QCOMPARE(run->keptPasses(), 2);

        QVERIFY(blocked.restore());
        if (restart) {
            QCOMPARE(folder.listCounter(Ids[0]), 10.5);
            run = std::make_unique<Run>(folder.settings);
            QVERIFY(run->load());
        }
        QVERIFY(run->pass(11.0f));
        QCOMPARE(run->keptPasses(), 0);
        for (const QString &id : Ids) {
            QCOMPARE(folder.recorded(id), 1.5);
            QCOMPARE(folder.ledger(id).toDouble(), 11.0);
        }
    }

    // A reply for inverter 1 arrives while the pass's rows are being written on the store
    // thread: it belongs to the next pass.
    void replyWhileThePassIsWritten()
    {
        DataFolder folder;
        Run run(folder.settings);
        QVERIFY(run.load());
        QVERIFY(run.reply(Ids[0], 10.0f));
        QVERIFY(run.reply(Ids[1], 10.0f));  // the last inverter: the pass is sent to the store
        QVERIFY(run.reply(Ids[0], 10.5f));
        run.drain();

        QCOMPARE(folder.recorded(Ids[0]), 0.5);
        QCOMPARE(folder.ledger(Ids[0]).toDouble(), 10.0);
        QCOMPARE(run.model->Inverters[1].PeriodEnergy, 0.5);  // the later increase, still owed

        QVERIFY(run.pass(10.75f));
        for (const QString &id : Ids)
            QCOMPARE(folder.recorded(id), 1.25);  // 10.75 - 9.5, the later reading included
        QCOMPARE(run.model->Inverters[1].PeriodEnergy, 0.0);
    }

    // A start four hours after the last recorded pass, after a run whose energy the history
    // did not take (the file unwritable, or the run killed after its list save, two hours
    // after that pass): the first reading counts what the inverter produced since the
    // ledger's reading, judged against the four hours since then, not the two since the
    // list was saved.
    void firstReadingAfterAStartIsJudgedFromTheLedgersReading_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("history unwritable for a run") << false;
        QTest::newRow("run killed after its list save") << true;
    }
    void firstReadingAfterAStartIsJudgedFromTheLedgersReading()
    {
        QFETCH(bool, killed);
        // 300 W models: 1 kWh is within what four hours allow (1.54 kWh), beyond two (0.79).
        const QStringList ids = {QStringLiteral("18000001"), QStringLiteral("19000002")};
        DataFolder folder(ids);
        const QString path = folder.settings.detailDbPath;
        const QDateTime recorded = Run::now().addSecs(3600);
        {
            Run run(folder.settings, ids);
            QVERIFY(run.load());
            QVERIFY(run.passAt(recorded, 9.6f));
            QCOMPARE(folder.ledger(ids[0]).toDouble(), 9.6);
        }
        {
            Run run(folder.settings, ids);
            QVERIFY(run.load());
            ListSaveThenKill dying(run.store);
            if (killed) {
                run.recorder->forwardTo = &dying;
            } else {
                run.thread.call([](StoreContext &c) { c.db.SwitchDetailCon(false, false); });
                QVERIFY(QFile::rename(path, path + ".good"));
                QVERIFY(QDir().mkpath(path));
            }
            QVERIFY(run.passAt(recorded.addSecs(2 * 3600), 10.1f));
            QCOMPARE(run.keptPasses(), killed ? 0 : 1);
        }
        if (!killed) {
            QVERIFY(QDir(path).removeRecursively());
            QVERIFY(QFile::rename(path + ".good", path));
        }
        QCOMPARE(folder.ledger(ids[0]).toDouble(), 9.6);

        Run run(folder.settings, ids);
        QVERIFY(run.load());
        QCOMPARE(run.model->Inverters[1].LifetimeEnergy, 9.6);
        QVERIFY(run.passAt(recorded.addSecs(4 * 3600), 10.6f));
        for (const QString &id : ids) {
            QCOMPARE(folder.recorded(id), 1.1);  // 10.6 - 9.5: 0.00 kWh missing
            QCOMPARE(folder.ledger(id).toDouble(), 10.6);
        }
        for (const LogLine &l : run.log.lines)
            QVERIFY2(!l.text.contains(QStringLiteral("jumped")), qPrintable(l.text));
        QCOMPARE(run.model->Inverters[1].CounterTime, recorded.addSecs(4 * 3600));
    }
};

QTEST_MAIN(TestEnergyLedger)
#include "tst_energy_ledger.moc"
