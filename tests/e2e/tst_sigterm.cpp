// SIGTERM, SIGINT or SIGHUP to a running pvmon that is scanning the simulated plant: the window
// closes without the exit question but with the confirmed-exit work, so the registry and
// one last set of history rows are in the database, and the process exits with status 0.

#include "store/database.h"
#include "support/template_databases.h"
#include "support/direct_sql.h"
#include "support/recorded_minutes.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

// One password serves the template copy, pvmon (through PVMON_DB_PASSWORD) and every DirectSql
// check, so all of them open the same protected files.
const QString Password = QStringLiteral("masterkey");
const QStringList Inverters = {QStringLiteral("11000001"), QStringLiteral("22000002"), QStringLiteral("33000003")};
const QString DetailSaved = QStringLiteral("Succeeded to save the detail historical data.");
// Looked for after the signal: its presence shows the link was closed on the way out, the step
// that writes the last history rows.
const QString Disconnected = QStringLiteral("DudoVur disconnected.");

// Every path is derived from the same home folder, so the template copy, pvmon and the later
// checks all address the same database files.
DbSettings dbSettings(const QString &home)
{
    return E2eDbSettings(home, Password);
}

}  // namespace

class TestSigterm : public QObject {
    Q_OBJECT

private slots:
    // Runs once before all data rows; if PVMON_BUILD_DIR is unset, the paths become "/pvmon" and
    // "/dudovur-sim" and the run stops here with that path in the message.
    void initTestCase()
    {
        const QString build = qEnvironmentVariable("PVMON_BUILD_DIR");
        m_pvmon = build + QStringLiteral("/pvmon");
        m_sim = build + QStringLiteral("/dudovur-sim");
        QVERIFY2(QFileInfo(m_pvmon).isExecutable(), qPrintable("no pvmon at " + m_pvmon));
        QVERIFY2(QFileInfo(m_sim).isExecutable(), qPrintable("no dudovur-sim at " + m_sim));
    }

    // Each row runs the whole scenario in its own temporary folder, so one signal's databases and
    // lock never affect the next row.
    void signalEndsWithConfirmedExitWork_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        // The terminal or the session went away.
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void signalEndsWithConfirmedExitWork()
    {
        QFETCH(int, signalNumber);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString home = dir.filePath(QStringLiteral("home"));
        for (const char *sub : {"home", "config", "tmp"})
            QVERIFY(QDir(dir.path()).mkpath(QString::fromLatin1(sub)));

        // A data folder with three registered inverters and quick scanning.
        QVERIFY(CopyFreshDatabases(dbSettings(home)));
        {
            DirectSql sys(dbSettings(home).sysDbPath, Password);
            QVERIFY(sys.exec(QStringLiteral("UPDATE SYSTEMINFO SET AUTOPATROL=1, SCANINTERVAL=5, SCANWAITTIME=0.5,"
                                            " ILANGUAGE=1")));
            // The model is the ID's first two digits (e.g. "22000002" gives 22) and the counter
            // starts at 0, so a positive MIPOWERKWH later can only come from pvmon.
            for (const QString &id : Inverters)
                QVERIFY(sys.exec(QStringLiteral("INSERT INTO INVERTERLIST (MIID, MIDATAPLUSID, MIMODEL, MISTATUS,"
                                                " MIPOWERTRACK, MIPOWERKWH) VALUES (?, '', ?, 1, 100, 0)"),
                                 {id, id.left(2).toInt()}));
        }

        // The simulated DudoVur on a pseudo-terminal.
        QProcess sim;
        sim.setProcessChannelMode(QProcess::SeparateChannels);
        // Without --link the simulator picks its own pseudo-terminal and announces it as its first
        // stdout line, "PTY <path>".
        sim.start(m_sim, {QStringLiteral("--inverters"), Inverters.join(QLatin1Char(',')), QStringLiteral("--quiet")});
        QVERIFY(sim.waitForStarted(10000));
        // Reading starts only once a whole line is there, so the first line is never read in part.
        QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine(), 10000);
        const QString first = QString::fromUtf8(sim.readLine()).trimmed();
        QVERIFY2(first.startsWith(QStringLiteral("PTY ")), qPrintable(first));
        // Drops the four characters "PTY " and keeps the device path, which pvmon is then given as
        // its only serial port.
        const QString pty = first.mid(4);

        QProcess pvmon;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("PVMON_HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("TMPDIR"), dir.filePath(QStringLiteral("tmp")));
        // The single-copy lock and its socket go to the runtime folder.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("tmp")));
        env.insert(QStringLiteral("PVMON_SERIAL_PORTS"), pty);
        env.insert(QStringLiteral("PVMON_DB_PASSWORD"), Password);
        env.remove(QStringLiteral("PVMON_SHOT"));
        pvmon.setProcessEnvironment(env);
        QString log;
        // The log grows only while an event loop runs (the QTRY waits); waitForFinished does not
        // run one, so the tail is read by hand afterwards.
        connect(&pvmon, &QProcess::readyReadStandardError, this,
                [&] { log += QString::fromUtf8(pvmon.readAllStandardError()); });
        pvmon.start(m_pvmon, {});
        QVERIFY(pvmon.waitForStarted(30000));

        // Connected and one scan pass recorded.
        QTRY_VERIFY2_WITH_TIMEOUT(log.contains(DetailSaved), qPrintable(log), 90000);
        // Counted before the signal, so the check after exit can demand at least one more save
        // made during shutdown.
        const int passesBefore = log.count(DetailSaved);

        ::kill(pvmon.processId(), signalNumber);
        QVERIFY(pvmon.waitForFinished(60000));
        log += QString::fromUtf8(pvmon.readAllStandardError());
        // The default action of these three signals would end the process abnormally, so a normal
        // exit with status 0 shows that pvmon handled the signal itself.
        QCOMPARE(pvmon.exitStatus(), QProcess::NormalExit);
        QCOMPARE(pvmon.exitCode(), 0);
        // The simulator is stopped only after pvmon has ended, so the link is still alive during
        // pvmon's own shutdown.
        sim.terminate();
        sim.waitForFinished(10000);

        // The link was closed, which flushed one more set of history rows.
        QVERIFY2(log.contains(Disconnected), qPrintable(log));
        QVERIFY2(log.count(DetailSaved) >= passesBefore + 1, qPrintable(log));
        // Each recorded pass must have left exactly one DETAILHISTORY row per inverter and one
        // TOTALPOWER row; e.g. 4 passes give 12 and 4 rows.
        const int passes = RecordedMinutes(log, DetailSaved);

        DirectSql sys(dbSettings(home).sysDbPath, Password);
        // Sorted by MIID so that row i lines up with Inverters[i], whose IDs are already in
        // ascending order; MIID is trimmed before the comparison.
        const auto registry = sys.rows(QStringLiteral("SELECT MIID, MIPOWERKWH FROM INVERTERLIST ORDER BY MIID"));
        QCOMPARE(registry.size(), Inverters.size());
        for (int i = 0; i < Inverters.size(); ++i) {
            QCOMPARE(registry[i][0].toString().trimmed(), Inverters[i]);
            // The energy counters the plant reported were saved with the registry.
            QVERIFY2(registry[i][1].toDouble() > 0, qPrintable(Inverters[i]));
        }

        DirectSql detail(dbSettings(home).detailDbPath, Password);
        QCOMPARE(detail.count(QStringLiteral("SELECT COUNT(*) FROM DETAILHISTORY")), passes * int(Inverters.size()));
        QCOMPARE(detail.count(QStringLiteral("SELECT COUNT(*) FROM TOTALPOWER")), passes);
        for (const QString &id : Inverters)
            QCOMPARE(detail.count(QStringLiteral("SELECT COUNT(*) FROM DETAILHISTORY WHERE MIID='%1'").arg(id)), passes);
    }

private:
    QString m_pvmon;
    QString m_sim;
};

QTEST_MAIN(TestSigterm)
#include "tst_sigterm.moc"
