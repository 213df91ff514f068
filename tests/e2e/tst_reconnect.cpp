// The simulated DudoVur's port vanishes under a running pvmon and comes back: pvmon says what
// happened, reconnects by itself without a click, records again, and every kilowatt-hour the
// plant reported is in the history once.

#include "common/conversions.h"
#include "support/template_databases.h"
#include "store/database.h"
#include "support/direct_sql.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

const QString Password = QStringLiteral("masterkey");
// Large models: a plant that runs faster than real time stays within what they can produce
// between two readings (PVMON does not count a rise beyond rated power x time x 1.25).
const QStringList Inverters = {QStringLiteral("61000001"), QStringLiteral("62000002"), QStringLiteral("59000003")};
const QString DetailSaved = QStringLiteral("Succeeded to save the detail historical data.");
const QString Found = QStringLiteral("DudoVur found @ ");

// The simulator driven through its control lines.
class Sim {
public:
    bool start(const QString &program, const QStringList &args)
    {
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        m_proc.start(program, args);
        return m_proc.waitForStarted(10000) && waitFor([](const QString &l) { return l.startsWith("PTY "); });
    }
    // Sends one control line; true on OK.
    bool control(const QString &line)
    {
        m_proc.write(line.toUtf8() + '\n');
        const qsizetype from = m_lines.size();
        if (!waitFor([](const QString &l) { return l == "OK" || l.startsWith("ERR"); }, from))
            return false;
        return m_lines.mid(from).contains(QStringLiteral("OK"));
    }
    // By inverter ID: the counter of the first and the latest state reply sent, in kWh.
    QHash<QString, QPair<double, double>> sentCounters()
    {
        QHash<QString, QPair<double, double>> out;
        const qsizetype from = m_lines.size();
        if (!control(QStringLiteral("truth")))
            return out;
        for (const QString &l : m_lines.mid(from)) {
            const QStringList w = l.split(' ');
            if (w.size() == 7 && w[0] == "TRUTH" && w[5] != "-")
                out.insert(w[1], {w[6].toDouble(), w[5].toDouble()});
        }
        return out;
    }
    int count(const QString &line) const { return int(m_lines.count(line)); }
    void stop()
    {
        m_proc.terminate();
        m_proc.waitForFinished(10000);
    }

private:
    bool waitFor(const std::function<bool(const QString &)> &match, qsizetype from = 0)
    {
        return QTest::qWaitFor([&] {
            while (m_proc.canReadLine())
                m_lines << QString::fromUtf8(m_proc.readLine()).trimmed();
            for (qsizetype i = from; i < m_lines.size(); ++i)
                if (match(m_lines[i]))
                    return true;
            return false;
        }, 15000);
    }
    QProcess m_proc;
    QStringList m_lines;
};

}  // namespace

class TestReconnect : public QObject {
    Q_OBJECT

private slots:
    void vanishedPortComesBackWithoutAClick()
    {
        const QString build = qEnvironmentVariable("PVMON_BUILD_DIR");
        QVERIFY(QFileInfo(build + "/pvmon").isExecutable());
        QTemporaryDir dir;
        const QString home = dir.filePath(QStringLiteral("home"));
        for (const char *sub : {"home", "config", "tmp"})
            QVERIFY(QDir(dir.path()).mkpath(QString::fromLatin1(sub)));
        const DbSettings dbs = E2eDbSettings(home, Password);
        QVERIFY(CopyFreshDatabases(dbs));
        {
            DirectSql sys(dbs.sysDbPath, Password);
            QVERIFY(sys.exec(QStringLiteral("UPDATE SYSTEMINFO SET AUTOPATROL=1, SCANINTERVAL=5, SCANWAITTIME=0.5,"
                                            " ILANGUAGE=1")));
            for (const QString &id : Inverters)
                QVERIFY(sys.exec(QStringLiteral("INSERT INTO INVERTERLIST (MIID, MIDATAPLUSID, MIMODEL, MISTATUS,"
                                                " MIPOWERTRACK, MIPOWERKWH) VALUES (?, '', ?, 1, 100, 0)"),
                                 {id, id.left(2).toInt()}));
        }

        // The DudoVur under a fixed name, as a USB adapter keeps its device name.
        const QString port = dir.filePath(QStringLiteral("ttyDudoVur"));
        Sim sim;
        QVERIFY(sim.start(build + "/dudovur-sim",
                          {"--link", port, "--inverters", Inverters.join(','), "--start", "2021-06-01T12:00:00",
                           "--speed", "10", "--quiet"}));

        QProcess pvmon;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("PVMON_HOME", home);
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("TMPDIR", dir.filePath("tmp"));
        // The single-copy lock and its socket go to the runtime folder.
        env.insert("XDG_RUNTIME_DIR", dir.filePath("tmp"));
        env.insert("PVMON_SERIAL_PORTS", port);
        env.insert("PVMON_DB_PASSWORD", Password);
        env.insert("PVMON_TEST_WAITS", env.value("PVMON_TEST_WAITS") + ",reconnect=1000");
        env.remove("PVMON_SHOT");
        pvmon.setProcessEnvironment(env);
        QString log;
        connect(&pvmon, &QProcess::readyReadStandardError, this,
                [&] { log += QString::fromUtf8(pvmon.readAllStandardError()); });
        pvmon.start(build + "/pvmon", {});
        QVERIFY(pvmon.waitForStarted(30000));

        // Connected, and the first pass recorded.
        QTRY_VERIFY2_WITH_TIMEOUT(log.count(DetailSaved) >= 1, qPrintable(log), 90000);

        // The port vanishes between passes.
        QVERIFY(sim.control("fault close-after 0"));
        QTRY_VERIFY2_WITH_TIMEOUT(log.contains("[Reconnecting by itself every 1 s]"), qPrintable(log), 30000);
        QVERIFY2(log.contains("[Port lost: the device was removed or stopped answering"), qPrintable(log));
        // The device stays away for a few attempts; they stay quiet.
        QTest::qWait(2500);
        QCOMPARE(log.count("Try to connecting DudoVur"), 1);  // the start's own discovery only
        QVERIFY2(!log.contains("Connect DudoVur failed"), qPrintable(log));
        const int savedBeforeReturn = log.count(DetailSaved);

        // Back: pvmon finds it again by itself and records the next pass.
        QVERIFY(sim.control("reopen"));
        QTRY_VERIFY2_WITH_TIMEOUT(log.count(Found) == 2, qPrintable(log), 60000);
        QTRY_VERIFY2_WITH_TIMEOUT(log.count(DetailSaved) > savedBeforeReturn, qPrintable(log), 60000);
        QCOMPARE(log.count("[Reconnecting by itself"), 1);
        QCOMPARE(log.count("Try to connecting DudoVur"), 1);

        ::kill(pvmon.processId(), SIGTERM);
        QVERIFY(pvmon.waitForFinished(60000));
        log += QString::fromUtf8(pvmon.readAllStandardError());
        QCOMPARE(pvmon.exitCode(), 0);
        const auto sent = sim.sentCounters();
        sim.stop();

        // Every kilowatt-hour between the first and the last reading is recorded once: the
        // history's sum per inverter is the growth of its counter, and the registry holds the
        // last counter read.
        DirectSql detail(dbs.detailDbPath, Password);
        DirectSql sys(dbs.sysDbPath, Password);
        for (const QString &id : Inverters) {
            QVERIFY2(sent.contains(id), qPrintable(id));
            const double first = RoundDecimals(2, sent[id].first);
            const double last = RoundDecimals(2, sent[id].second);
            QVERIFY2(last > first, qPrintable(id));  // the plant produced between the two passes
            const double recorded =
                detail.rows(QStringLiteral("SELECT SUM(MIPOWERKWHFIVE) FROM DETAILHISTORY WHERE MIID='%1'").arg(id))
                    .value(0).value(0).toDouble();
            QVERIFY2(qAbs(recorded - (last - first)) < 1e-6,
                     qPrintable(QStringLiteral("%1: recorded %2, produced %3").arg(id).arg(recorded).arg(last - first)));
            const double stored =
                sys.rows(QStringLiteral("SELECT MIPOWERKWH FROM INVERTERLIST WHERE MIID='%1'").arg(id))
                    .value(0).value(0).toDouble();
            QCOMPARE(stored, last);
        }
    }
};

QTEST_MAIN(TestReconnect)
#include "tst_reconnect.moc"
