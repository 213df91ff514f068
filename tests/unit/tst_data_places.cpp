// Where the data lives: the data folder chosen from PVMON_HOME and the executable's folder,
// and the database connection settings with and without a database server.

#include "app/app_config.h"
#include "i18n/lang_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Each test runs against a fresh temporary folder that init sets as PVMON_HOME and cleanup
// removes.
class TestDataPlaces : public QObject {
    Q_OBJECT

private slots:
    // The language table is set up once for the whole run, before any test asks for a note text in
    // languages 1 to 3.
    void initTestCase() { InitLangTable(); }
    void init()
    {
        // A new temporary folder for each test and each data row, so a config file written by one
        // connectionSettings row is gone before the next row runs.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        qputenv("PVMON_HOME", m_dir->path().toUtf8());
        // Both database variables are cleared, so values from the shell that runs the tests cannot
        // reach connectionSettings; every row starts with no PVMON_DB_HOST.
        qunsetenv("PVMON_DB_HOST");
        qunsetenv("PVMON_DB_PASSWORD");
        // The paths are set up only after PVMON_HOME points at the new folder, and the test fails
        // at once if InitAppPaths returns false.
        QVERIFY(InitAppPaths());
    }
    void cleanup()
    {
        // PVMON_HOME is left set here because init sets it again before the next test; only the
        // host a row may have set is removed.
        qunsetenv("PVMON_DB_HOST");
        // Dropping the QTemporaryDir deletes the folder and any config file written into it.
        m_dir.reset();
    }

    void dataFolderChoice()
    {
        // DataDir always ends in a slash: with PVMON_HOME set to /tmp/abc it returns "/tmp/abc/".
        QCOMPARE(DataDir(), m_dir->path() + u'/');
        QCOMPARE(DataDirOrigin(), DataDirSource::Environment);
        // A writable folder that is no installation's bin folder: the program's own.
        qunsetenv("PVMON_HOME");
        // InitAppPaths is not called again after the variable goes, so DataDir is expected to read
        // the environment on each call.
        QCOMPARE(DataDir(), QCoreApplication::applicationDirPath() + u'/');
        QCOMPARE(DataDirOrigin(), DataDirSource::ExecutableFolder);
        // The note shows the folder with native separators, which are backslashes on Windows.
        QVERIFY(DataDirNote(1).contains(QDir::toNativeSeparators(QCoreApplication::applicationDirPath())));
    }

    // The log's first line names the folder in the user's language: apart from the folder
    // and the names a user types, a Chinese line holds no English word.
    void dataFolderNoteInEachLanguage_data()
    {
        QTest::addColumn<bool>("fromEnvironment");
        QTest::addColumn<int>("language");
        // Three languages, each with both origins, give six rows.
        for (int language = 1; language <= 3; ++language) {
            QTest::addRow("environment, %d", language) << true << language;
            QTest::addRow("program folder, %d", language) << false << language;
        }
    }
    void dataFolderNoteInEachLanguage()
    {
        QFETCH(bool, fromEnvironment);
        QFETCH(int, language);
        // Without PVMON_HOME the folder is the program's own, as in dataFolderChoice.
        if (!fromEnvironment)
            qunsetenv("PVMON_HOME");
        const QString folder = QDir::toNativeSeparators(DataDir());
        const QString note = DataDirNote(language);
        QVERIFY2(note.contains(folder), qPrintable(note));
        // DataDirNote() with no argument follows CurrentLanguage; it is set back to 0 afterwards
        // so later tests do not inherit it.
        CurrentLanguage = language;
        QCOMPARE(DataDirNote(), note);
        CurrentLanguage = 0;
        QString rest = note;
        // The folder and the two names a user types are removed first, so a path such as C:\Users
        // does not count as an English word.
        rest.remove(folder).remove(QStringLiteral("PVMON_HOME")).remove(QStringLiteral("--data-dir"));
        // Two or more ASCII letters in a row count as a word; a lone letter such as a drive letter
        // does not.
        const bool english = rest.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2,}")));
        // Language 1 must hold such a word, and languages 2 and 3 must hold none.
        QVERIFY2(english == (language == 1), qPrintable(note));
    }

    void connectionSettings_data()
    {
        QTest::addColumn<QByteArray>("cfg");
        QTest::addColumn<QString>("envHost");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("folder");  // empty: the local SysData folder

        // The folder expected whenever a host is known but the file names no DbFolder.
        const QString serverDefault = DefaultServerDbFolder();
        // Without a host, DbPort and DbFolder are ignored: the port stays 3050 and the local files
        // are used.
        QTest::newRow("embedded") << QByteArray("[Database]\nDbPort=3051\nDbFolder=/srv\n") << QString() << QString()
                                  << 3050 << QString();
        QTest::newRow("server, defaults") << QByteArray("[Database]\nDbHost=db.lan\n") << QString()
                                          << QStringLiteral("db.lan") << 3050 << serverDefault;
        // Section and key names match whatever their case, " db.lan " is trimmed, and the folder
        // gains a trailing slash.
        QTest::newRow("server, port and folder")
            << QByteArray("[System]\nSystemLanguage=2\n[database]\ndbhost = db.lan \nDBPORT=3051\nDbFolder=/srv/fb/roof\n")
            << QString() << QStringLiteral("db.lan") << 3051 << QStringLiteral("/srv/fb/roof/");
        // 70000 cannot be a TCP port, so the default 3050 is kept.
        QTest::newRow("port out of range") << QByteArray("[Database]\nDbHost=db.lan\nDbPort=70000\n") << QString()
                                           << QStringLiteral("db.lan") << 3050 << serverDefault;
        QTest::newRow("port not a number") << QByteArray("[Database]\nDbHost=db.lan\nDbPort=x\n") << QString()
                                           << QStringLiteral("db.lan") << 3050 << serverDefault;
        // PVMON_DB_HOST replaces the file's host, but the file's port 3052 still applies.
        QTest::newRow("environment wins") << QByteArray("[Database]\nDbHost=db.lan\nDbPort=3052\n")
                                          << QStringLiteral("10.0.0.5") << QStringLiteral("10.0.0.5") << 3052
                                          << serverDefault;
        // An empty cfg writes no file, so the environment variable alone makes this a server
        // connection.
        QTest::newRow("environment alone") << QByteArray() << QStringLiteral("10.0.0.5")
                                           << QStringLiteral("10.0.0.5") << 3050 << serverDefault;
        // DbHost counts only under [Database], so this row stays embedded.
        QTest::newRow("host in another section") << QByteArray("[System]\nDbHost=db.lan\n") << QString() << QString()
                                                 << 3050 << QString();
    }
    void connectionSettings()
    {
        QFETCH(QByteArray, cfg);
        QFETCH(QString, envHost);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, folder);
        // An empty cfg writes no file, leaving LoadDbSettings only defaults and the environment.
        if (!cfg.isEmpty()) {
            // The QFile closes at the end of this block, so its bytes are on disk before
            // LoadDbSettings reads them.
            QFile f(ConfigFilePath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(cfg);
        }
        if (!envHost.isEmpty())
            qputenv("PVMON_DB_HOST", envHost.toUtf8());

        const DbSettings s = LoadDbSettings();
        QCOMPARE(s.host, host);
        // onServer is true exactly when a host was found, from the file or from the environment.
        QCOMPARE(s.onServer(), !host.isEmpty());
        QCOMPARE(s.port, port);
        if (folder.isEmpty()) {
            QCOMPARE(s.sysDbPath, SysDbPath());
            QCOMPARE(s.detailDbPath, DetailDbPath());
            // Embedded, the connection string is just the local file path.
            QCOMPARE(s.connectionString(s.sysDbPath), SysDbPath());
        } else {
            QCOMPARE(s.sysDbPath, folder + QStringLiteral("PVMSYSTEM.FDB"));
            QCOMPARE(s.detailDbPath, folder + QStringLiteral("PVMDETAIL.FDB"));
            // On a server it is host/port:path, e.g. "db.lan/3051:/srv/fb/roof/PVMDETAIL.FDB".
            QCOMPARE(s.connectionString(s.detailDbPath),
                     QStringLiteral("%1/%2:%3PVMDETAIL.FDB").arg(host).arg(port).arg(folder));
        }
    }

private:
    // Created in init and released in cleanup, so no test sees another's folder.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// QTEST_MAIN creates the application object that applicationDirPath needs.
QTEST_MAIN(TestDataPlaces)
#include "tst_data_places.moc"
