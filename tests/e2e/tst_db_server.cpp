// Both databases on a Firebird server instead of the embedded engine: missing databases are
// made there, a scan pass of the real pvmon against the simulated plant is recorded there and
// read back through the server; a wrong host or password gives one error line that names the
// server and never the password, and pvmon keeps running.

#include "support/firebird_server.h"
#include "support/recorded_minutes.h"

#include "common/seams.h"
#include "i18n/lang_table.h"
#include "store/database.h"
#include "support/test_doubles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Two inverters; the first two digits of each id are stored as its MIMODEL when the plant is
// seeded.
const QStringList Inverters = {QStringLiteral("11000001"), QStringLiteral("22000002")};
// The success line that both ends the wait for a scan pass and marks the minutes counted by
// RecordedMinutes.
const QString DetailSaved = QStringLiteral("Succeeded to save the detail historical data.");

// Statements through the server, on a connection of the test's own.
class ServerSql {
public:
    // Each instance gets its own connection name from s_count, so several connections can be open
    // at once. A failed open only logs a warning; check isOpen.
    ServerSql(const DbSettings &s, const QString &path) : m_name(QStringLiteral("server-%1").arg(++s_count))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), m_name);
        db.setHostName(s.host);
        db.setPort(s.port);
        db.setDatabaseName(path);
        db.setUserName(s.user);
        db.setPassword(s.password);
        if (!db.open())
            qWarning("cannot open %s: %s", qPrintable(path), qPrintable(db.lastError().text()));
    }
    ~ServerSql()
    {
        // The connection is closed before it is removed, so it is no longer open when Qt drops it.
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool isOpen() const { return QSqlDatabase::database(m_name, false).isOpen(); }
    // Values are bound in order to the ? placeholders; a failure is logged with the statement and
    // returns false.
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
    // Returns the first column of every row, trimmed; a failing query logs a warning and gives an
    // empty list.
    QStringList column(const QString &sql)
    {
        QStringList out;
        QSqlQuery q(QSqlDatabase::database(m_name));
        if (!q.exec(sql))
            qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        while (q.next())
            out << q.value(0).toString().trimmed();
        return out;
    }

private:
    static inline int s_count = 0;
    QString m_name;
};

}  // namespace

class TestDbServer : public QObject {
    Q_OBJECT

    DbSettings serverSettings(const QString &folder) const
    {
        // Both database paths lie in folder on the server, reached through the local loopback
        // address and the server's port and password.
        DbSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = m_server.port();
        s.password = m_server.password();
        s.sysDbPath = folder + QStringLiteral("/PVMSYSTEM.FDB");
        s.detailDbPath = folder + QStringLiteral("/PVMDETAIL.FDB");
        return s;
    }

    // The simulated plant on a pseudo-terminal; returns its device.
    QString startSim(QProcess &sim)
    {
        // Returns the simulator's device, or an empty string when it did not start or its first
        // line was not "PTY ..."; callers check for empty.
        sim.start(m_sim, {QStringLiteral("--inverters"), Inverters.join(u','), QStringLiteral("--quiet")});
        if (!sim.waitForStarted(10000))
            return {};
        QElapsedTimer t;
        t.start();
        // Polls in steps of 500 ms for up to 10 s.
        while (!sim.canReadLine() && t.elapsed() < 10000)
            sim.waitForReadyRead(500);
        const QString first = QString::fromUtf8(sim.readLine()).trimmed();
        return first.startsWith(QStringLiteral("PTY ")) ? first.mid(4) : QString();
    }

    // pvmon with a data folder whose pvmonys.cfg names the server.
    void startPvmon(QProcess &pvmon, QString &log, const QTemporaryDir &dir, const QString &pty,
                    const QByteArray &databaseSection, const QString &password)
    {
        const QString home = dir.filePath(QStringLiteral("home"));
        QDir().mkpath(home);
        QFile cfg(home + QStringLiteral("/pvmonys.cfg"));
        QVERIFY(cfg.open(QIODevice::WriteOnly));
        // The [Database] section is written as given, so each test decides the host, port and
        // folder pvmon uses.
        cfg.write("[Database]\n" + databaseSection);
        cfg.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("TMPDIR"), dir.path());
        // The single-copy lock and its socket go to the runtime folder.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        // The database password is passed through the environment, not through the file.
        env.insert(QStringLiteral("PVMON_DB_PASSWORD"), password);
        // Without these variables, only --data-dir and the config file decide the folder and the
        // server.
        for (const char *name : {"PVMON_HOME", "PVMON_SERIAL_PORTS", "PVMON_SHOT", "PVMON_DB_HOST"})
            env.remove(QString::fromLatin1(name));
        pvmon.setProcessEnvironment(env);
        connect(&pvmon, &QProcess::readyReadStandardError, this,
                [&] { log += QString::fromUtf8(pvmon.readAllStandardError()); });
        pvmon.start(m_pvmon, {QStringLiteral("--data-dir"), home, QStringLiteral("--port"), pty});
        QVERIFY(pvmon.waitForStarted(30000));
    }

    // Sends SIGTERM, collects the last of stderr, and requires a normal exit with code 0.
    void stopPvmon(QProcess &pvmon, QString &log)
    {
        ::kill(pvmon.processId(), SIGTERM);
        QVERIFY(pvmon.waitForFinished(60000));
        log += QString::fromUtf8(pvmon.readAllStandardError());
        QCOMPARE(pvmon.exitStatus(), QProcess::NormalExit);
        QCOMPARE(pvmon.exitCode(), 0);
    }

private slots:
    void initTestCase()
    {
        // The store's lines are read in English.
        InitLangTable();
        CurrentLanguage = 1;
        const QString build = qEnvironmentVariable("PVMON_BUILD_DIR");
        m_pvmon = build + QStringLiteral("/pvmon");
        m_sim = build + QStringLiteral("/dudovur-sim");
        QVERIFY(QFileInfo(m_pvmon).isExecutable());
        QVERIFY(QFileInfo(m_sim).isExecutable());
        QString why;
        // The Firebird server is started once for every test in this class and stopped in
        // cleanupTestCase.
        QVERIFY2(m_server.start(&why), qPrintable(why));
    }
    void cleanupTestCase() { m_server.stop(); }

    void missingDatabasesAreMadeOnTheServer()
    {
        const QString folder = m_server.dataFolder() + QStringLiteral("/made");
        QVERIFY(QDir().mkpath(folder));
        RecordingLog log;
        {
            // The scope closes the database before the files and the log are checked.
            Database db(serverSettings(folder), &log);
            QVERIFY(db.EnsureDatabaseFiles());
            // A second look finds them and leaves them as they are.
            QVERIFY(db.EnsureDatabaseFiles());
            QVERIFY(db.SwitchSysCon(true, false));
            QVERIFY(db.SwitchDetailCon(true, false));
        }
        // Any logged line fails the test, and its text is shown.
        QVERIFY2(log.lines.isEmpty(), qPrintable(log.lines.value(0).text));
        QVERIFY(QFileInfo(folder + QStringLiteral("/PVMSYSTEM.FDB")).size() > 0);
        ServerSql sys(serverSettings(folder), folder + QStringLiteral("/PVMSYSTEM.FDB"));
        // The new system database holds exactly one SYSTEMINFO row.
        QCOMPARE(sys.column(QStringLiteral("SELECT COUNT(*) FROM SYSTEMINFO")), QStringList{QStringLiteral("1")});
    }

    void scanPassIsRecordedOnTheServer()
    {
        const QString folder = m_server.dataFolder() + QStringLiteral("/plant");
        QVERIFY(QDir().mkpath(folder));
        const DbSettings s = serverSettings(folder);
        {
            // The files are made here first, so the settings and inverters below can be written
            // into them.
            Database db(s);
            QVERIFY(db.EnsureDatabaseFiles());
        }
        {
            ServerSql sys(s, s.sysDbPath);
            QVERIFY(sys.exec(QStringLiteral("UPDATE SYSTEMINFO SET AUTOPATROL=1, SCANINTERVAL=5, SCANWAITTIME=0.5,"
                                            " ILANGUAGE=1")));
            // Each inverter starts at a counter of 0, with its model taken from the id's first two
            // digits ("11000001" gives 11).
            for (const QString &id : Inverters)
                QVERIFY(sys.exec(QStringLiteral("INSERT INTO INVERTERLIST (MIID, MIDATAPLUSID, MIMODEL, MISTATUS,"
                                                " MIPOWERTRACK, MIPOWERKWH) VALUES (?, '', ?, 1, 100, 0)"),
                                 {id, id.left(2).toInt()}));
        }

        QTemporaryDir dir;
        QProcess sim;
        const QString pty = startSim(sim);
        QVERIFY(!pty.isEmpty());
        QProcess pvmon;
        QString log;
        startPvmon(pvmon, log, dir, pty,
                   QStringLiteral("DbHost=127.0.0.1\nDbPort=%1\nDbFolder=%2\n").arg(m_server.port()).arg(folder).toUtf8(),
                   m_server.password());
        // Waits up to 120 s for the first saved detail pass.
        QTRY_VERIFY2_WITH_TIMEOUT(log.contains(DetailSaved), qPrintable(log), 120000);
        stopPvmon(pvmon, log);
        sim.terminate();
        sim.waitForFinished(10000);

        // Nothing went to the local data folder.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("home/SysData"))));
        // A pass and the exit's flush in the same minute share rows, so distinct minutes count the
        // expected rows per inverter.
        const int passes = RecordedMinutes(log, DetailSaved);
        ServerSql detail(s, s.detailDbPath);
        QVERIFY(detail.isOpen());
        QStringList expected;
        for (const QString &id : Inverters)
            for (int i = 0; i < passes; ++i)
                expected << id;
        QCOMPARE(detail.column(QStringLiteral("SELECT MIID FROM DETAILHISTORY ORDER BY MIID")), expected);
        // Only a lower bound is checked for plant rows.
        QVERIFY(detail.column(QStringLiteral("SELECT MIDATE FROM TOTALPOWER")).size() >= passes);
    }

    void unusableServerIsOneErrorLine_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("password");
        // A port of -1 keeps the server's own port; 0 asks for a free port where no server
        // listens; an empty password keeps the server's password.
        QTest::newRow("wrong password") << QStringLiteral("127.0.0.1") << -1 << QStringLiteral("not-the-Pass9");
        QTest::newRow("no server on that port") << QStringLiteral("127.0.0.1") << 0 << QString();
        QTest::newRow("unknown host") << QStringLiteral("no-such-host.invalid") << -1 << QString();
    }
    void unusableServerIsOneErrorLine()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, password);
        DbSettings s = serverSettings(m_server.dataFolder() + QStringLiteral("/unusable"));
        s.host = host;
        if (port == 0)
            s.port = FirebirdServer::freePort();
        if (!password.isEmpty())
            s.password = password;
        RecordingLog log;
        {
            Database db(s, &log);
            // Making the files must fail for each of the three cases.
            QVERIFY(!db.EnsureDatabaseFiles());
        }
        // Exactly one line is logged, and it is a failure line.
        QCOMPARE(log.lines.size(), 1);
        QVERIFY(!log.lines[0].ok);
        QVERIFY2(log.lines[0].text.contains(host), qPrintable(log.lines[0].text));
        // The line names the host but never the password in use.
        QVERIFY2(!log.lines[0].text.contains(s.password), qPrintable(log.lines[0].text));
        // A failed attempt leaves no database file behind.
        QVERIFY(!QFileInfo::exists(s.sysDbPath));
    }

    void pvmonKeepsRunningWithAWrongPassword()
    {
        const QString folder = m_server.dataFolder() + QStringLiteral("/refused");
        QTemporaryDir dir;
        QProcess sim;
        const QString pty = startSim(sim);
        QVERIFY(!pty.isEmpty());
        QProcess pvmon;
        QString log;
        const QString wrong = QStringLiteral("wrong-Secret3");
        startPvmon(pvmon, log, dir, pty,
                   QStringLiteral("DbHost=127.0.0.1\nDbPort=%1\nDbFolder=%2\n").arg(m_server.port()).arg(folder).toUtf8(),
                   wrong);
        // Still finds the plant after the refused login: the found line names the port. (Its
        // wording is not matched: the language is part of the settings that could not be read.)
        QTRY_VERIFY2_WITH_TIMEOUT(log.contains(pty), qPrintable(log), 60000);
        stopPvmon(pvmon, log);
        sim.terminate();
        sim.waitForFinished(10000);

        // The server is named as host/port, and this message must appear only once during the
        // whole run.
        const QString server = QStringLiteral("127.0.0.1/%1").arg(m_server.port());
        QCOMPARE(log.count(QStringLiteral("Cannot use the database server ") + server), 1);
        // The wrong password never appears anywhere in pvmon's log.
        QVERIFY2(!log.contains(wrong), qPrintable(log));
        // No database file was made on the server, and no local SysData folder was made either.
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/PVMSYSTEM.FDB")));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("home/SysData"))));
    }

private:
    FirebirdServer m_server;
    QString m_pvmon;
    QString m_sim;
};

QTEST_MAIN(TestDbServer)
#include "tst_db_server.moc"
