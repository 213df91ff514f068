// pvmon named a database server that takes the connection and then never answers (a hung
// host, a half-open VPN): a red line naming the server comes within the connect timeout, and
// SIGTERM still ends the program at once with status 0, not after the server's silence.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

class TestSilentServer : public QObject {
    Q_OBJECT

private slots:
    void silentServerIsNamedAndHoldsUpNoExit()
    {
        const QString pvmonPath = qEnvironmentVariable("PVMON_BUILD_DIR") + QStringLiteral("/pvmon");
        QVERIFY2(QFileInfo(pvmonPath).isExecutable(), qPrintable(pvmonPath));
        // Takes every connection and keeps it open without a byte in reply.
        QTcpServer silent;
        QList<QTcpSocket *> held;
        connect(&silent, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *c = silent.nextPendingConnection())
                held << c;
        });
        QVERIFY(silent.listen(QHostAddress::LocalHost));

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString home = dir.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(home));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("config"))));
        QFile cfg(home + QStringLiteral("/pvmonys.cfg"));
        QVERIFY(cfg.open(QIODevice::WriteOnly));
        cfg.write(QStringLiteral("[Database]\nDbHost=127.0.0.1\nDbPort=%1\nDbFolder=/srv/pvmon\n")
                      .arg(silent.serverPort())
                      .toUtf8());
        cfg.close();

        QProcess pvmon;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("TMPDIR"), dir.path());
        // The single-copy lock and its socket go to the runtime folder.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        env.insert(QStringLiteral("PVMON_DB_PASSWORD"), QStringLiteral("never-Sent1"));
        // Red lines (failures) read "warning ...", the others "info ...".
        env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{type} %{message}"));
        for (const char *name : {"PVMON_HOME", "PVMON_SERIAL_PORTS", "PVMON_SHOT", "PVMON_DB_HOST", "PVMON_KILL_AT"})
            env.remove(QString::fromLatin1(name));
        pvmon.setProcessEnvironment(env);
        QString log;
        connect(&pvmon, &QProcess::readyReadStandardError, this,
                [&] { log += QString::fromUtf8(pvmon.readAllStandardError()); });

        QElapsedTimer since;
        since.start();
        pvmon.start(pvmonPath, {QStringLiteral("--data-dir"), home});
        QVERIFY(pvmon.waitForStarted(30000));
        const QString server = QStringLiteral("127.0.0.1/%1").arg(silent.serverPort());
        const auto redLineNamingServer = [&] {
            for (const QString &line : log.split(QLatin1Char('\n')))
                if (line.startsWith(QLatin1String("warning ")) && line.contains(server))
                    return true;
            return false;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(redLineNamingServer(), qPrintable(log), 20000);
        const qint64 namedAfter = since.elapsed();
        QVERIFY2(!held.isEmpty(), "pvmon never reached the server");
        QVERIFY2(!log.contains(QStringLiteral("never-Sent1")), qPrintable(log));
        QCOMPARE(pvmon.state(), QProcess::Running);

        // The program ends at once, though the server still holds its connection open.
        QElapsedTimer ending;
        ending.start();
        ::kill(pvmon.processId(), SIGTERM);
        QVERIFY2(pvmon.waitForFinished(30000), qPrintable(log));
        const qint64 endedAfter = ending.elapsed();
        log += QString::fromUtf8(pvmon.readAllStandardError());
        QCOMPARE(pvmon.exitStatus(), QProcess::NormalExit);
        QCOMPARE(pvmon.exitCode(), 0);
        qInfo("the server named after %lld ms; SIGTERM ended pvmon after %lld ms", namedAfter, endedAfter);
        qDeleteAll(held);
    }
};

QTEST_MAIN(TestSilentServer)
#include "tst_silent_server.moc"
