#include "app/single_instance.h"
#include "i18n/lang_table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// The lock inside one process: a second holder on the same data folder is refused just as a
// second process is (the owner PID is alive). It lies in a folder of the user's own.
class TestSingleInstanceLock : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { InitLangTable(); }
    void init();
    void cleanup();
    void oneHolderPerDataFolder();
    void releasedWithItsOwner();
    void runtimeFolderOfAnotherUserIsNotUsed();
    void noLockFolderDoesNotLookLikeAnotherCopy();
    void ownerlessLockFileIsTakenOverWhenSettled();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_oldRuntime, m_oldCache;
};

void TestSingleInstanceLock::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    m_oldCache = qgetenv("XDG_CACHE_HOME");
    for (const char *sub : {"run", "cache", "a", "b"})
        QVERIFY(QDir(m_dir->path()).mkpath(sub));
    QVERIFY(QFile::setPermissions(m_dir->filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", m_dir->filePath("run").toUtf8());
    qputenv("XDG_CACHE_HOME", m_dir->filePath("cache").toUtf8());
}

void TestSingleInstanceLock::cleanup()
{
    qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    qputenv("XDG_CACHE_HOME", m_oldCache);
    m_dir.reset();
}

void TestSingleInstanceLock::oneHolderPerDataFolder()
{
    const QString a = m_dir->filePath("a");
    SingleInstance first(a);
    QCOMPARE(first.TryAcquire(), SingleInstance::Result::Acquired);
    QVERIFY(QFile::exists(first.LockFile()));
    QVERIFY2(first.LockFile().startsWith(m_dir->filePath("run") + "/pvmon-"), qPrintable(first.LockFile()));
    QCOMPARE(SingleInstance::SocketPath(a), first.LockFile().chopped(5) + ".socket");

    // The same folder named another way is the same lock.
    SingleInstance second(a + "/../a/");
    QCOMPARE(second.LockFile(), first.LockFile());
    QCOMPARE(second.TryAcquire(), SingleInstance::Result::HeldByOther);
    QVERIFY(!second.IsHeld());

    SingleInstance other(m_dir->filePath("b"));
    QVERIFY(other.LockFile() != first.LockFile());
    QCOMPARE(other.TryAcquire(), SingleInstance::Result::Acquired);
}

void TestSingleInstanceLock::releasedWithItsOwner()
{
    const QString a = m_dir->filePath("a");
    QString path;
    {
        SingleInstance first(a);
        QCOMPARE(first.TryAcquire(), SingleInstance::Result::Acquired);
        path = first.LockFile();
    }
    QVERIFY(!QFile::exists(path));
    SingleInstance next(a);
    QCOMPARE(next.TryAcquire(), SingleInstance::Result::Acquired);
}

void TestSingleInstanceLock::runtimeFolderOfAnotherUserIsNotUsed()
{
    // Unset, or a folder another account owns (it could take the lock first): the per-user
    // cache folder, made for this user alone.
    const QString cacheFolder = m_dir->filePath("cache") + "/pvmon/";
    qunsetenv("XDG_RUNTIME_DIR");
    QCOMPARE(SingleInstance::LockFolder(), cacheFolder);
    SingleInstance lock(m_dir->filePath("a"));
    QCOMPARE(lock.TryAcquire(), SingleInstance::Result::Acquired);
    QVERIFY(lock.LockFile().startsWith(cacheFolder));
    QCOMPARE(QFileInfo(cacheFolder).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
             QFile::Permissions());

    if (::geteuid() == 0) {
        const QString foreign = m_dir->filePath("foreign-run");
        QVERIFY(QDir().mkpath(foreign));
        QVERIFY(::chown(QFile::encodeName(foreign).constData(), 65534, 65534) == 0);
        qputenv("XDG_RUNTIME_DIR", foreign.toUtf8());
        QCOMPARE(SingleInstance::LockFolder(), cacheFolder);
    }
}

void TestSingleInstanceLock::noLockFolderDoesNotLookLikeAnotherCopy()
{
    // A cache "folder" that is a plain file: no lock can be made, even by root; the reason
    // names the folder.
    QFile blocker(m_dir->filePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_CACHE_HOME", blocker.fileName().toUtf8());
    SingleInstance lock(m_dir->filePath("a"));
    QCOMPARE(lock.TryAcquire(), SingleInstance::Result::Unavailable);
    QVERIFY2(lock.Error(1).contains(blocker.fileName()), qPrintable(lock.Error(1)));
}

void TestSingleInstanceLock::ownerlessLockFileIsTakenOverWhenSettled()
{
    SingleInstance lock(m_dir->filePath("a"));
    QFile empty(lock.LockFile());
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();

    // Freshly written: it may be another copy in the middle of taking the lock.
    QCOMPARE(lock.TryAcquire(), SingleInstance::Result::HeldByOther);

    QVERIFY(empty.open(QIODevice::ReadWrite));
    QVERIFY(empty.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    empty.close();
    QCOMPARE(lock.TryAcquire(), SingleInstance::Result::Acquired);
}

QTEST_GUILESS_MAIN(TestSingleInstanceLock)
#include "tst_single_instance_lock.moc"
