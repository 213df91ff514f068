#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

// The built pvmon, started on its own data folder and temp folder (so its lock file is the
// only one there and a running demo is never touched).
class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void secondStartEndsSilently();
    void staleLockDoesNotBlock();
    void terminatedCopyReleasesLock();

private:
    QProcess *startPvmon();
    QStringList lockFiles() const;
    qint64 lockOwner() const;  // the PID written in the lock file, or 0
    void crash(QProcess *p);

    QString m_binary;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

void TestSingleInstance::initTestCase()
{
    m_binary = qEnvironmentVariable("PVMON_BUILD_DIR") + "/pvmon";
    QVERIFY2(QFileInfo(m_binary).isExecutable(), qPrintable("no pvmon at " + m_binary));
}

void TestSingleInstance::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    for (const char *sub : {"home", "tmp", "config"})
        QVERIFY(QDir(m_dir->path()).mkpath(sub));
}

void TestSingleInstance::cleanup()
{
    for (auto &p : m_processes) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(10000);
        }
    }
    m_processes.clear();
    m_dir.reset();
}

QProcess *TestSingleInstance::startPvmon()
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("PVMON_HOME", m_dir->filePath("home"));
    env.insert("TMPDIR", m_dir->filePath("tmp"));
    env.insert("XDG_CONFIG_HOME", m_dir->filePath("config"));
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(m_binary, {});
    QProcess *raw = p.get();
    m_processes.push_back(std::move(p));
    if (!raw->waitForStarted(30000))
        return nullptr;
    return raw;
}

QStringList TestSingleInstance::lockFiles() const
{
    return QDir(m_dir->filePath("tmp")).entryList({"PVMON-*.lock"}, QDir::Files);
}

qint64 TestSingleInstance::lockOwner() const
{
    const QStringList locks = lockFiles();
    if (locks.size() != 1)
        return 0;
    QFile f(QDir(m_dir->filePath("tmp")).filePath(locks.first()));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readLine().trimmed().toLongLong();
}

void TestSingleInstance::crash(QProcess *p)
{
    p->kill();  // SIGKILL: nothing is cleaned up, the lock file stays behind
    QVERIFY(p->waitForFinished(30000));
}

void TestSingleInstance::secondStartEndsSilently()
{
    QProcess *first = startPvmon();
    QVERIFY(first);
    QTRY_COMPARE_WITH_TIMEOUT(lockOwner(), first->processId(), 60000);

    QProcess *second = startPvmon();
    QVERIFY(second);
    QVERIFY2(second->waitForFinished(60000), "the second copy did not end");
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);

    QCOMPARE(first->state(), QProcess::Running);
    QCOMPARE(lockOwner(), first->processId());
    QCOMPARE(lockFiles().size(), 1);
}

void TestSingleInstance::staleLockDoesNotBlock()
{
    // A copy that crashed leaves its lock file behind.
    QProcess *crashed = startPvmon();
    QVERIFY(crashed);
    const qint64 crashedPid = crashed->processId();
    QTRY_COMPARE_WITH_TIMEOUT(lockOwner(), crashedPid, 60000);
    crash(crashed);
    QCOMPARE(lockOwner(), crashedPid);

    QProcess *next = startPvmon();
    QVERIFY(next);
    QTRY_COMPARE_WITH_TIMEOUT(lockOwner(), next->processId(), 60000);
    QCOMPARE(next->state(), QProcess::Running);
    crash(next);

    // A lock file naming a process that has ended, written by hand.
    QProcess ended;
    ended.start("true", {});
    QVERIFY(ended.waitForStarted(30000));
    const qint64 deadPid = ended.processId();
    QVERIFY(ended.waitForFinished(30000));
    const QString lockPath = QDir(m_dir->filePath("tmp")).filePath(lockFiles().value(0));
    QFile lock(lockPath);
    QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
    lock.write(QByteArray::number(deadPid) + "\npvmon\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();

    QProcess *after = startPvmon();
    QVERIFY(after);
    QTRY_COMPARE_WITH_TIMEOUT(lockOwner(), after->processId(), 60000);
    QCOMPARE(after->state(), QProcess::Running);
}

void TestSingleInstance::terminatedCopyReleasesLock()
{
    QProcess *first = startPvmon();
    QVERIFY(first);
    QTRY_COMPARE_WITH_TIMEOUT(lockOwner(), first->processId(), 60000);

    // SIGTERM ends the program in order, whatever start-up step it is in: the lock goes
    // with the process.
    first->terminate();
    QVERIFY2(first->waitForFinished(60000), "pvmon did not end on SIGTERM");
    QCOMPARE(first->exitStatus(), QProcess::NormalExit);
    QCOMPARE(first->exitCode(), 0);
    QVERIFY(lockFiles().isEmpty());

    QProcess *next = startPvmon();
    QVERIFY(next);
    QTRY_COMPARE_WITH_TIMEOUT(lockOwner(), next->processId(), 60000);
    QCOMPARE(next->state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
