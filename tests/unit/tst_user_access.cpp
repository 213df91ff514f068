// What an ordinary desktop user needs from the machine: a lock folder of the embedded engine
// that is theirs, and, for serial ports that refuse them, a message that names the fix.

#include "common/port_access.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "store/engine_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class TestUserAccess : public QObject {
    Q_OBJECT

    QByteArray m_lock, m_runtime, m_cache;

    static void setOrUnset(const char *name, const QString &value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, QFile::encodeName(value));
    }

private slots:
    void initTestCase()
    {
        InitLangTable();
        m_lock = qgetenv("FIREBIRD_LOCK");
        m_runtime = qgetenv("XDG_RUNTIME_DIR");
        m_cache = qgetenv("XDG_CACHE_HOME");
    }
    void cleanup()
    {
        qputenv("FIREBIRD_LOCK", m_lock);
        qputenv("XDG_RUNTIME_DIR", m_runtime);
        qputenv("XDG_CACHE_HOME", m_cache);
    }

    // Where the engine's lock files go. Placeholders: <tmp> a fresh folder of this user's,
    // <foreign> a folder of another user's (or one this user may not write).
    void engineLockDir_data()
    {
        QTest::addColumn<QString>("firebirdLock");  // null: unset
        QTest::addColumn<QString>("runtime");       // null: unset
        QTest::addColumn<QString>("expected");
        const QString cache = QStringLiteral("<tmp>/cache/pvmon-firebird");
        QTest::newRow("the session's runtime folder") << QString() << "<tmp>/run" << "<tmp>/run/pvmon-firebird";
        QTest::newRow("no runtime folder: the cache") << QString() << QString() << cache;
        QTest::newRow("a runtime folder that is missing") << QString() << "<tmp>/gone" << cache;
        QTest::newRow("a relative runtime folder") << QString() << "run" << cache;
        QTest::newRow("another user's runtime folder") << QString() << "<foreign>" << cache;
        QTest::newRow("FIREBIRD_LOCK already set is kept") << "<tmp>/shared" << "<tmp>/run" << "<tmp>/shared";
    }
    void engineLockDir()
    {
        QFETCH(QString, firebirdLock);
        QFETCH(QString, runtime);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir().mkpath(dir.filePath("run")));
        QString foreign = dir.filePath("foreign");
        QVERIFY(QDir().mkpath(foreign));
        if (::geteuid() == 0)
            QCOMPARE(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        else
            foreign = QStringLiteral("/");  // root's, and not writable
        auto fill = [&](QString s) {
            return s.replace("<tmp>", dir.path()).replace("<foreign>", foreign);
        };
        setOrUnset("FIREBIRD_LOCK", firebirdLock.isNull() ? QString() : fill(firebirdLock));
        setOrUnset("XDG_RUNTIME_DIR", runtime.isNull() ? QString() : fill(runtime));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath("cache")));

        QCOMPARE(EngineLockDir(), fill(expected));
        QString why;
        QVERIFY2(UseEngineLockDir(&why), qPrintable(why));
        QCOMPARE(qEnvironmentVariable("FIREBIRD_LOCK"), fill(expected));
        QVERIFY(QFileInfo(fill(expected)).isDir());
        if (firebirdLock.isNull()) {
            // Made here: only this user's processes may use it.
            struct stat st = {};
            QCOMPARE(::stat(QFile::encodeName(fill(expected)).constData(), &st), 0);
            QCOMPARE(st.st_mode & 0777, mode_t(0700));
            QCOMPARE(st.st_uid, ::geteuid());
        }
    }

    void lockFolderThatCannotBeMade()
    {
        QTemporaryDir dir;
        const QString blocker = dir.filePath("file");
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        qunsetenv("FIREBIRD_LOCK");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(blocker));
        QString why;
        QVERIFY(!UseEngineLockDir(&why));
        QVERIFY2(why.contains(blocker + "/pvmon-firebird"), qPrintable(why));
    }

    // The failure box of a discovery: the hints, then the refused devices with the fix, in
    // each language.
    void noDudoVurText_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("denied");
        QTest::newRow("English, two devices") << 1 << QStringList{"/dev/ttyUSB0", "/dev/ttyS0"};
        QTest::newRow("Simplified Chinese, one device") << 2 << QStringList{"/dev/ttyACM0"};
        QTest::newRow("Traditional Chinese, one device") << 3 << QStringList{"/dev/ttyUSB1"};
        QTest::newRow("English, none refused") << 1 << QStringList{};
    }
    void noDudoVurText()
    {
        QFETCH(int, language);
        QFETCH(QStringList, denied);
        QStringList hints;
        for (int i = Txt::NoDudoVurFirst; i <= Txt::NoDudoVurLast; ++i)
            hints << LangTextIn(language, i);
        const QString intro = LangTextIn(language, Txt::PortsDenied);
        const QString fix = LangTextIn(language, Txt::PortsDeniedFix);
        QVERIFY(!intro.isEmpty() && !fix.isEmpty());
        QVERIFY(fix.contains("dialout"));

        const QStringList lines = NoDudoVurText(hints, denied, intro, fix).split('\r');
        QCOMPARE(lines.mid(0, 6), hints);
        if (denied.isEmpty()) {
            QCOMPARE(lines.size(), 6);
            QVERIFY(PortAccessAdvice(denied, intro, fix, " ").isEmpty());
            return;
        }
        QCOMPARE(lines.mid(6), (QStringList{"", intro.trimmed(), denied.join(", "), fix,
                                            "sudo usermod -aG dialout \"$USER\""}));
        QCOMPARE(PortAccessAdvice(denied, intro, fix, " "),
                 intro + denied.join(", ") + " " + fix + " sudo usermod -aG dialout \"$USER\"");
    }
};

QTEST_GUILESS_MAIN(TestUserAccess)
#include "tst_user_access.moc"
