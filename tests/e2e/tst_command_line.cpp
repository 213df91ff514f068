// The command line of the built pvmon: --help and --version answer without a display,
// a wrong option ends with status 2 before anything is created, and --data-dir with --port
// run the program on a chosen folder against the simulated DudoVur.

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Lists every entry under dir recursively, including hidden ones; the result is sorted so two
// snapshots can be compared with QCOMPARE regardless of iteration order.
QStringList filesBelow(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    out.sort();
    return out;
}

}  // namespace

// Runs the built pvmon binary as a separate process and checks its exit status, output, and which
// files it creates.
class TestCommandLine : public QObject {
    Q_OBJECT

    // A run without a display, with every folder the program could write to inside `dir`.
    QProcessEnvironment isolatedEnv(const QTemporaryDir &dir) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without display variables, --help and --version must answer without a display;
        // serial-port and shot variables from outside are dropped so they cannot steer the run.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "PVMON_SERIAL_PORTS", "PVMON_SHOT",
                                 "XDG_DATA_HOME"})
            env.remove(QString::fromLatin1(name));
        // Every folder the program could write to lies under dir, so filesBelow sees anything it
        // creates.
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("TMPDIR"), dir.filePath(QStringLiteral("tmp")));
        // The single-copy lock and its socket go to the runtime folder.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("tmp")));
        // The "data" folder is never made by the tests; dataDirAndPortRunThePlant checks that it
        // is still missing.
        env.insert(QStringLiteral("PVMON_HOME"), dir.filePath(QStringLiteral("data")));
        return env;
    }

private slots:
    void initTestCase()
    {
        const QString build = qEnvironmentVariable("PVMON_BUILD_DIR");
        m_pvmon = build + QStringLiteral("/pvmon");
        m_sim = build + QStringLiteral("/dudovur-sim");
        // Both binaries must exist before any test runs; otherwise every test would fail for an
        // unrelated reason.
        QVERIFY(QFileInfo(m_pvmon).isExecutable());
        QVERIFY(QFileInfo(m_sim).isExecutable());
    }

    void answersWithoutStarting_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QStringLiteral("--data-dir <DIR>")
                              << QString();
        // Expects the Qt runtime version on the line after the program's own version, followed by
        // the database client line.
        QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0
                                 << QStringLiteral("\nQt %1\nFirebird client ").arg(QString::fromLatin1(qVersion()))
                                 << QString();
        // Qt's own options are Qt's: a session restore passes -session.
        QTest::newRow("Qt's options") << QStringList{QStringLiteral("-session"), QStringLiteral("10d2a3b4c5"),
                                                     QStringLiteral("-style=Fusion"), QStringLiteral("-platform"),
                                                     QStringLiteral("offscreen"), QStringLiteral("--version")}
                                      << 0 << QStringLiteral("PVMON 6.2") << QString();
        // An unknown option ends with status 2, and the error names the option without its dashes.
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--colour")} << 2 << QString()
                                        << QStringLiteral("pvmon: Unknown option 'colour'.");
        // A valid option earlier on the command line does not stop a later unknown one from being
        // rejected.
        QTest::newRow("unknown option after a good one")
            << QStringList{QStringLiteral("--data-dir"), QStringLiteral("elsewhere"), QStringLiteral("-x")} << 2
            << QString() << QStringLiteral("Unknown option 'x'");
        QTest::newRow("folder missing") << QStringList{QStringLiteral("--data-dir")} << 2 << QString()
                                        << QStringLiteral("Missing value after '--data-dir'");
        QTest::newRow("stray argument") << QStringList{QStringLiteral("/dev/ttyUSB0")} << 2 << QString()
                                        << QStringLiteral("unexpected argument '/dev/ttyUSB0'");
    }
    void answersWithoutStarting()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The subfolders are made before the snapshot, so only entries the program creates show up
        // as a difference.
        for (const char *sub : {"home", "config", "tmp"})
            QVERIFY(QDir(dir.path()).mkpath(QString::fromLatin1(sub)));
        const QStringList before = filesBelow(dir.path());

        QProcess pvmon;
        // The working directory lies inside dir, so a relative folder such as "elsewhere" would be
        // caught by the snapshot.
        pvmon.setWorkingDirectory(dir.path());
        pvmon.setProcessEnvironment(isolatedEnv(dir));
        pvmon.start(m_pvmon, args);
        QVERIFY(pvmon.waitForFinished(30000));
        const QString stdOut = QString::fromUtf8(pvmon.readAllStandardOutput());
        const QString stdErr = QString::fromUtf8(pvmon.readAllStandardError());
        QCOMPARE(pvmon.exitStatus(), QProcess::NormalExit);
        QCOMPARE(pvmon.exitCode(), exitCode);
        // For rows with an empty expected text this check always passes, because every string
        // contains the empty string.
        QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
        // The version names the release and the build: "PVMON 6.2.<build>".
        if (args.contains(QStringLiteral("--version")))
            QVERIFY2(QRegularExpression(QStringLiteral("^PVMON 6\\.2\\.[0-9]+\n")).match(stdOut).hasMatch(), qPrintable(stdOut));
        QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
        // Every failing command line must point the user to pvmon --help.
        if (exitCode != 0)
            QVERIFY2(stdErr.contains(QStringLiteral("pvmon --help")), qPrintable(stdErr));
        // No data folder, lock, database or configuration file was made.
        QCOMPARE(filesBelow(dir.path()), before);
    }

    void dataDirAndPortRunThePlant()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const char *sub : {"home", "config", "tmp"})
            QVERIFY(QDir(dir.path()).mkpath(QString::fromLatin1(sub)));
        QProcess sim;
        // One inverter is enough to see the plant found through the chosen port.
        sim.start(m_sim, {QStringLiteral("--inverters"), QStringLiteral("11000001"), QStringLiteral("--quiet")});
        QVERIFY(sim.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine(), 10000);
        const QString first = QString::fromUtf8(sim.readLine()).trimmed();
        QVERIFY2(first.startsWith(QStringLiteral("PTY ")), qPrintable(first));

        // PVMON_HOME points elsewhere: the option wins, as a later setting.
        const QString chosen = dir.filePath(QStringLiteral("chosen"));
        QProcessEnvironment env = isolatedEnv(dir);
        // This run starts the full program, so it needs the offscreen platform that isolatedEnv
        // removed.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess pvmon;
        pvmon.setProcessEnvironment(env);
        QString log;
        connect(&pvmon, &QProcess::readyReadStandardError, this,
                [&] { log += QString::fromUtf8(pvmon.readAllStandardError()); });
        pvmon.start(m_pvmon, {QStringLiteral("--data-dir"), chosen, QStringLiteral("--port"), first.mid(4)});
        QVERIFY(pvmon.waitForStarted(30000));
        // Waits up to 60 s for pvmon to find the plant, so the port given on the command line is
        // known to be used.
        QTRY_VERIFY2_WITH_TIMEOUT(log.contains(QStringLiteral("DudoVur found")), qPrintable(log), 60000);
        ::kill(pvmon.processId(), SIGTERM);
        QVERIFY(pvmon.waitForFinished(60000));
        QCOMPARE(pvmon.exitCode(), 0);
        sim.terminate();
        sim.waitForFinished(10000);

        // The log's first line names the folder and why it was chosen.
        const QStringList logLines = log.split(u'\n').filter(QRegularExpression(QStringLiteral("^pvmon\\.log: ")));
        QVERIFY2(!logLines.isEmpty(), qPrintable(log));
        QCOMPARE(logLines.first(), QStringLiteral("pvmon.log: Data folder: %1/ (set by PVMON_HOME or --data-dir)").arg(chosen));
        // The system database is made under the chosen folder.
        QVERIFY(QFileInfo(chosen + QStringLiteral("/SysData/PVMSYSTEM.FDB")).size() > 0);
        // The folder named by PVMON_HOME stays untouched, so --data-dir alone decided where pvmon
        // wrote.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("data"))));
    }

private:
    QString m_pvmon;
    QString m_sim;
};

QTEST_MAIN(TestCommandLine)
#include "tst_command_line.moc"
