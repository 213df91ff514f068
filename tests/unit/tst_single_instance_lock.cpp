#include "app/single_instance.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The lock inside one process: a second holder on the same data folder is refused
// just as a second process is (the owner PID is alive).
class TestSingleInstanceLock : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void oneHolderPerDataFolder();
    void releasedWithItsOwner();
    void noTempFolderDoesNotLookLikeAnotherCopy();
    void ownerlessLockFileIsTakenOverWhenSettled();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_oldTmp;
};

void TestSingleInstanceLock::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_oldTmp = qgetenv("TMPDIR");
    QVERIFY(QDir(m_dir->path()).mkpath("tmp"));
    QVERIFY(QDir(m_dir->path()).mkpath("a"));
    QVERIFY(QDir(m_dir->path()).mkpath("b"));
    qputenv("TMPDIR", m_dir->filePath("tmp").toUtf8());
}

void TestSingleInstanceLock::cleanup()
{
    qputenv("TMPDIR", m_oldTmp);
    m_dir.reset();
}

void TestSingleInstanceLock::oneHolderPerDataFolder()
{
    const QString a = m_dir->filePath("a");
    SingleInstance first(a);
    QCOMPARE(first.TryAcquire(), SingleInstance::Result::Acquired);
    QVERIFY(QFile::exists(first.LockFile()));
    QVERIFY(first.LockFile().startsWith(m_dir->filePath("tmp") + "/PVMON-"));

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

void TestSingleInstanceLock::noTempFolderDoesNotLookLikeAnotherCopy()
{
    // A temp "folder" that is a plain file: no lock file can be made there, even by root.
    QFile blocker(m_dir->filePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("TMPDIR", blocker.fileName().toUtf8());
    SingleInstance lock(m_dir->filePath("a"));
    QCOMPARE(lock.TryAcquire(), SingleInstance::Result::Unavailable);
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
