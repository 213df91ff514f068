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

#include <grp.h>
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

    // Why a device refused: the group dialout the account is not in (the fix is to join it),
    // the group it is in already with a session from before (log in again), or a device of
    // root's alone such as a console (no advice). Devices are files made here with those owners.
    void whyPortRefuses_data()
    {
        QTest::addColumn<QString>("group");  // the file's group: "dialout" or "root"
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("accountInDialout");
        QTest::addColumn<int>("why");
        QTest::newRow("dialout 0660, not a member") << "dialout" << 0660 << false << int(PortRefusal::Dialout);
        QTest::newRow("dialout 0660, a member from before") << "dialout" << 0660 << true << int(PortRefusal::Relogin);
        QTest::newRow("dialout 0600: the group may not open it") << "dialout" << 0600 << false << int(PortRefusal::Other);
        QTest::newRow("a console of root's (root:root 0620)") << "root" << 0620 << false << int(PortRefusal::Other);
    }
    void whyPortRefuses()
    {
        QFETCH(QString, group);
        QFETCH(int, mode);
        QFETCH(bool, accountInDialout);
        QFETCH(int, why);
        const struct group *g = ::getgrnam(qPrintable(group));
        if (!g)
            QSKIP("no such group on this machine");
        QTemporaryDir dir;
        const QString device = dir.filePath("ttyUSB0");
        QFile f(device);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        if (::chown(QFile::encodeName(device).constData(), ::geteuid(), g->gr_gid) != 0)
            QSKIP("cannot give the file that group (not root)");
        QVERIFY(::chmod(QFile::encodeName(device).constData(), mode_t(mode)) == 0);
        QList<unsigned> groups{unsigned(::getegid())};
        if (accountInDialout)
            groups << unsigned(g->gr_gid);
        QCOMPARE(int(WhyPortRefuses(device, &groups)), why);
        QCOMPARE(int(WhyPortRefuses(dir.filePath("gone"), &groups)), int(PortRefusal::Other));
    }

    // The failure box of a discovery: the hints, then the refused devices, the fix where
    // joining dialout is it, and how to try the program without a DudoVur, in each language.
    void noDudoVurText_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("dialoutDevice");
        QTest::addColumn<bool>("consoleDevice");
        QTest::newRow("English, a dialout device and a console") << 1 << true << true;
        QTest::newRow("Simplified Chinese, a dialout device") << 2 << true << false;
        QTest::newRow("Traditional Chinese, a console only") << 3 << false << true;
        QTest::newRow("English, none refused") << 1 << false << false;
    }
    void noDudoVurText()
    {
        QFETCH(int, language);
        QFETCH(bool, dialoutDevice);
        QFETCH(bool, consoleDevice);
        const struct group *dialout = ::getgrnam("dialout");
        if (dialoutDevice && (!dialout || ::geteuid() != 0))
            QSKIP("needs root and the group dialout");
        QTemporaryDir dir;
        QStringList denied;
        const auto device = [&](const QString &name, gid_t gid, mode_t mode) {
            const QString path = dir.filePath(name);
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            QVERIFY(::chown(QFile::encodeName(path).constData(), ::geteuid(), gid) == 0);
            QVERIFY(::chmod(QFile::encodeName(path).constData(), mode) == 0);
            denied << path;
        };
        if (dialoutDevice)
            device("ttyUSB0", dialout->gr_gid, 0660);
        if (consoleDevice)
            device("ttyS0", ::getegid(), 0620);
        QStringList hints;
        for (int i = Txt::NoDudoVurFirst; i <= Txt::NoDudoVurLast; ++i)
            hints << LangTextIn(language, i);
        const QString intro = LangTextIn(language, Txt::PortsDenied);
        const QString fix = LangTextIn(language, Txt::PortsDeniedFix);
        const QString relogin = LangTextIn(language, Txt::PortsRelogin);
        const QString trySim = LangTextIn(language, Txt::TrySimulator);
        QVERIFY(!intro.isEmpty() && !fix.isEmpty() && !trySim.isEmpty());
        QVERIFY(fix.contains("dialout"));
        QVERIFY(trySim.contains("pvmon-dudovur-sim") && trySim.contains("pvmon --port"));

        const QStringList lines = NoDudoVurText(hints, denied, intro, fix, relogin, trySim).split('\r');
        QCOMPARE(lines.mid(0, 6), hints);
        // The last lines: an empty one, then the two lines of how to try it without a DudoVur.
        QCOMPARE(lines.mid(lines.size() - 3), QStringList{""} + trySim.split('\n'));
        const QStringList middle = lines.mid(6, lines.size() - 9);
        const QString command = "sudo usermod -aG dialout \"$USER\"";
        if (denied.isEmpty()) {
            QVERIFY(middle.isEmpty());
            QVERIFY(PortAccessAdvice(denied, intro, fix, " ").isEmpty());
            return;
        }
        QStringList expected{"", intro.trimmed(), denied.join(", ")};
        if (dialoutDevice)
            expected << fix << command;
        QCOMPARE(middle, expected);
        QCOMPARE(PortAccessAdvice(denied, intro, fix, " "),
                 intro + denied.join(", ") + (dialoutDevice ? " " + fix + " " + command : QString()));
    }
};

QTEST_GUILESS_MAIN(TestUserAccess)
#include "tst_user_access.moc"
