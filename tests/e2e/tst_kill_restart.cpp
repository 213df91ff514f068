// SIGKILL to a scanning pvmon right after it saved the inverter list, that is between the
// system database's commit and the history's: after a restart and one pass, the history
// holds exactly the energy the simulated plant's counters grew by since the energy was
// last recorded — nothing lost with the killed pass, nothing counted twice.

#include "store/database.h"
#include "support/template_databases.h"
#include "support/direct_sql.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>

namespace {

const QString Password = QStringLiteral("masterkey");
// Large models: a plant that runs faster than real time stays within what they can produce
// between two readings (PVMON does not count a rise beyond rated power x time x 1.25).
const QStringList Inverters = {QStringLiteral("61000001"), QStringLiteral("62000002"), QStringLiteral("59000003")};
const QString ListSaved = QStringLiteral("DudoVur & Inverter list save succeed!");
const QString DetailSaved = QStringLiteral("Succeeded to save the detail historical data.");
// What each inverter produced since its counter was saved, an hour before the first run: the
// restart must judge it against the hour since the ledger's reading, not the minutes since
// the killed run saved the list.
constexpr double CatchUp = 0.8;

DbSettings dbSettings(const QString &home)
{
    return E2eDbSettings(home, Password);
}

double cents(double kwh)
{
    return std::round(kwh * 100.0) / 100.0;
}

}  // namespace

class TestKillRestart : public QObject {
    Q_OBJECT

private:
    QString m_pvmon;
    QString m_sim;
    QTemporaryDir m_dir;
    QString m_home;

    QProcessEnvironment pvmonEnvironment(const QString &pty) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("PVMON_HOME"), m_home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("TMPDIR"), m_dir.filePath(QStringLiteral("tmp")));
        // The single-copy lock and its socket go to the runtime folder.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("tmp")));
        env.insert(QStringLiteral("PVMON_SERIAL_PORTS"), pty);
        env.insert(QStringLiteral("PVMON_DB_PASSWORD"), Password);
        env.remove(QStringLiteral("PVMON_SHOT"));
        return env;
    }

    // The simulator's counters: the current one, or the last one sent in a state reply.
    static QHash<QString, double> truth(QProcess &sim, bool lastSent)
    {
        sim.write("truth\n");
        QHash<QString, double> out;
        QString line;
        while (QTest::qWaitFor([&] { return sim.canReadLine(); }, 10000)) {
            line = QString::fromUtf8(sim.readLine()).trimmed();
            if (line == QLatin1String("END"))
                break;
            const QStringList f = line.split(QLatin1Char(' '));
            if (f.size() >= 7 && f[0] == QLatin1String("TRUTH"))
                out.insert(f[1], (lastSent ? f[5] : f[2]).toDouble());
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        const QString build = qEnvironmentVariable("PVMON_BUILD_DIR");
        m_pvmon = build + QStringLiteral("/pvmon");
        m_sim = build + QStringLiteral("/dudovur-sim");
        QVERIFY2(QFileInfo(m_pvmon).isExecutable(), qPrintable("no pvmon at " + m_pvmon));
        QVERIFY2(QFileInfo(m_sim).isExecutable(), qPrintable("no dudovur-sim at " + m_sim));
        QVERIFY(m_dir.isValid());
        m_home = m_dir.filePath(QStringLiteral("home"));
        for (const char *sub : {"home", "config", "tmp"})
            QVERIFY(QDir(m_dir.path()).mkpath(QString::fromLatin1(sub)));
    }

    void killBetweenTheTwoSavesLosesNothing()
    {
        // A noon plant at 10 times real speed: every pass sees its counters grow, and no rise
        // exceeds what the inverters can produce in the time PVMON sees (up to 48 s apart).
        QProcess sim;
        sim.setProcessChannelMode(QProcess::SeparateChannels);
        const QString start = QDate::currentDate().toString(Qt::ISODate) + QStringLiteral("T12:00:00");
        sim.start(m_sim, {QStringLiteral("--inverters"), Inverters.join(QLatin1Char(',')), QStringLiteral("--quiet"),
                          QStringLiteral("--speed"), QStringLiteral("10"), QStringLiteral("--start"), start});
        QVERIFY(sim.waitForStarted(10000));
        QVERIFY(QTest::qWaitFor([&] { return sim.canReadLine(); }, 10000));
        const QString first = QString::fromUtf8(sim.readLine()).trimmed();
        QVERIFY2(first.startsWith(QStringLiteral("PTY ")), qPrintable(first));
        const QString pty = first.mid(4);

        // An existing installation: the inverters' counters were saved an hour ago, and the
        // history is complete up to them.
        const QHash<QString, double> now = truth(sim, false);
        QCOMPARE(now.size(), Inverters.size());
        QHash<QString, double> seeded;
        for (const QString &id : Inverters)
            seeded.insert(id, cents(now.value(id) - CatchUp));
        const QDateTime saved = QDateTime::currentDateTime().addSecs(-3600);
        QVERIFY(CopyFreshDatabases(dbSettings(m_home)));
        {
            DirectSql sys(dbSettings(m_home).sysDbPath, Password);
            QVERIFY(sys.exec(QStringLiteral("UPDATE SYSTEMINFO SET AUTOPATROL=1, SCANINTERVAL=5, SCANWAITTIME=0.5,"
                                            " ILANGUAGE=1")));
            for (const QString &id : Inverters)
                QVERIFY(sys.exec(QStringLiteral("INSERT INTO INVERTERLIST (MIID, MIDATAPLUSID, MIMODEL, MISTATUS,"
                                                " MIPOWERTRACK, MIPOWERKWH, MIDATE) VALUES (?, '', ?, 1, 100, ?, ?)"),
                                 {id, id.left(2).toInt(), seeded.value(id), saved}));
        }

        // First run: killed as soon as its first pass has saved the inverter list.
        QString log;
        {
            QProcess pvmon;
            pvmon.setProcessEnvironment(pvmonEnvironment(pty));
            bool killed = false;
            connect(&pvmon, &QProcess::readyReadStandardError, this, [&] {
                log += QString::fromUtf8(pvmon.readAllStandardError());
                if (!killed && log.contains(ListSaved)) {
                    killed = true;
                    ::kill(pvmon.processId(), SIGKILL);
                }
            });
            pvmon.start(m_pvmon, {});
            QVERIFY(pvmon.waitForStarted(30000));
            QTRY_VERIFY2_WITH_TIMEOUT(killed, qPrintable(log), 90000);
            QTRY_COMPARE_WITH_TIMEOUT(pvmon.state(), QProcess::NotRunning, 30000);
            QCOMPARE(pvmon.exitStatus(), QProcess::CrashExit);
        }
        double owed = 0;
        int rowsBeforeRestart = 0;
        {
            DirectSql sys(dbSettings(m_home).sysDbPath, Password);
            for (const QString &id : Inverters)
                owed += sys.value(QStringLiteral("SELECT MIPOWERKWH FROM INVERTERLIST WHERE MIID=?"), {id}).toDouble()
                        - seeded.value(id);
            DirectSql detail(dbSettings(m_home).detailDbPath, Password);
            rowsBeforeRestart = detail.value(QStringLiteral("SELECT COUNT(*) FROM DETAILHISTORY")).toInt();
        }
        QVERIFY2(owed > 0.005, qPrintable(QString::number(owed)));  // the killed pass carried energy

        // Second run: one pass, then a normal end.
        QString log2;
        {
            QProcess pvmon;
            pvmon.setProcessEnvironment(pvmonEnvironment(pty));
            connect(&pvmon, &QProcess::readyReadStandardError, this,
                    [&] { log2 += QString::fromUtf8(pvmon.readAllStandardError()); });
            pvmon.start(m_pvmon, {});
            QVERIFY(pvmon.waitForStarted(30000));
            QTRY_VERIFY2_WITH_TIMEOUT(log2.contains(DetailSaved), qPrintable(log2), 90000);
            ::kill(pvmon.processId(), SIGTERM);
            QVERIFY(pvmon.waitForFinished(60000));
            log2 += QString::fromUtf8(pvmon.readAllStandardError());
            QCOMPARE(pvmon.exitCode(), 0);
        }
        const QHash<QString, double> sent = truth(sim, true);
        sim.write("quit\n");
        sim.waitForFinished(10000);

        DirectSql detail(dbSettings(m_home).detailDbPath, Password);
        double recordedTotal = 0, producedTotal = 0;
        for (const QString &id : Inverters) {
            const double recorded =
                detail.value(QStringLiteral("SELECT SUM(MIPOWERKWHFIVE) FROM DETAILHISTORY WHERE MIID=?"), {id}).toDouble();
            const double produced = cents(sent.value(id)) - seeded.value(id);
            QVERIFY2(std::abs(recorded - produced) < 0.011,
                     qPrintable(QStringLiteral("%1: recorded %2 kWh, the counters grew by %3 kWh")
                                    .arg(id).arg(recorded).arg(produced)));
            recordedTotal += recorded;
            producedTotal += produced;
        }
        qInfo("kill %s the history's commit (%d rows before the restart); %.2f kWh owed by the killed pass; "
              "recorded %.4f kWh, simulator %.4f kWh",
              rowsBeforeRestart == 0 ? "landed before" : "came after", rowsBeforeRestart, owed, recordedTotal,
              producedTotal);
        QVERIFY2(log2.contains(DetailSaved), qPrintable(log2));
        QVERIFY2(!log2.contains(QStringLiteral("not recorded")), qPrintable(log2));
        QVERIFY2(!log2.contains(QStringLiteral("jumped")), qPrintable(log2));
    }
};

QTEST_MAIN(TestKillRestart)
#include "tst_kill_restart.moc"
