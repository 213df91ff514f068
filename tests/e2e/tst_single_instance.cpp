#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocalSocket>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include <unistd.h>

// The built pvmon, started on its own data folder and runtime folder (so its lock file is the
// only one there and a running demo is never touched).
class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void secondStartShowsTheFirstAndEndsSilently();
    void twoDataFoldersRunSideBySide();
    void strangersFilesInTmpDoNotStopTheStart();
    void staleLockDoesNotBlock();
    void terminatedCopyReleasesLock();

private:
    QProcess *startPvmon(const QString &home = QString());
    QStringList lockFiles() const;
    QString runtime() const { return m_dir->filePath("run"); }
    // What the running copy answers a second start, asked as a second start asks.
    QByteArray askToShow(const QString &home);
    // What a process has written so far.
    QByteArray &out(QProcess *p) { return m_out[p]; }
    qint64 lockOwner() const;  // the PID written in the lock file, or 0
    void crash(QProcess *p);

    QString m_binary;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    QHash<QProcess *, QByteArray> m_out;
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
    for (const char *sub : {"home", "home2", "tmp", "config", "run"})
        QVERIFY(QDir(m_dir->path()).mkpath(sub));
    QVERIFY(QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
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
    m_out.clear();
    m_dir.reset();
}

QProcess *TestSingleInstance::startPvmon(const QString &home)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("PVMON_HOME", home.isEmpty() ? m_dir->filePath("home") : home);
    env.insert("TMPDIR", m_dir->filePath("tmp"));
    env.insert("XDG_RUNTIME_DIR", runtime());
    env.insert("XDG_CONFIG_HOME", m_dir->filePath("config"));
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(m_binary, {});
    QProcess *raw = p.get();
    m_processes.push_back(std::move(p));
    if (!raw->waitForStarted(30000))
        return nullptr;
    return raw;
}

QStringList TestSingleInstance::lockFiles() const
{
    return QDir(runtime()).entryList({"pvmon-*.lock"}, QDir::Files);
}

QByteArray TestSingleInstance::askToShow(const QString &home)
{
    const QString canonical = QFileInfo(home).canonicalFilePath();
    const QString key = QString::fromLatin1(QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
    QLocalSocket socket;
    socket.connectToServer(runtime() + "/pvmon-" + key + ".socket");
    if (!socket.waitForConnected(10000))
        return "no connection: " + socket.errorString().toUtf8();
    socket.write("show\n");
    while (!socket.canReadLine() && socket.waitForReadyRead(10000)) {
    }
    return socket.readLine().trimmed();
}

qint64 TestSingleInstance::lockOwner() const
{
    const QStringList locks = lockFiles();
    if (locks.size() != 1)
        return 0;
    QFile f(QDir(runtime()).filePath(locks.first()));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readLine().trimmed().toLongLong();
}

void TestSingleInstance::crash(QProcess *p)
{
    p->kill();  // SIGKILL: nothing is cleaned up, the lock file stays behind
    QVERIFY(p->waitForFinished(30000));
}

void TestSingleInstance::secondStartShowsTheFirstAndEndsSilently()
{
    QProcess *first = startPvmon();
    QVERIFY(first);
    QTRY_COMPARE_WITH_TIMEOUT(lockOwner(), first->processId(), 60000);
    // The window once the start sequence has shown it: a request brings it up, and the answer
    // says it is shown and active.
    QTRY_VERIFY_WITH_TIMEOUT((out(first) += first->readAll()).contains("System ready"), 60000);
    QCOMPARE(askToShow(m_dir->filePath("home")), QByteArray("shown state=normal active=1"));

    QProcess *second = startPvmon();
    QVERIFY(second);
    QVERIFY2(second->waitForFinished(60000), "the second copy did not end");
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    // Silently: not a line of its own.
    QCOMPARE(out(second) += second->readAll(), QByteArray());
    // The first copy was asked to show itself.
    QTRY_VERIFY_WITH_TIMEOUT((out(first) += first->readAll()).contains("brought to the front by a second start"), 10000);

    QCOMPARE(first->state(), QProcess::Running);
    QCOMPARE(lockOwner(), first->processId());
    QCOMPARE(lockFiles().size(), 1);
}

void TestSingleInstance::twoDataFoldersRunSideBySide()
{
    QProcess *a = startPvmon();
    QProcess *b = startPvmon(m_dir->filePath("home2"));
    QVERIFY(a && b);
    QTRY_COMPARE_WITH_TIMEOUT(lockFiles().size(), 2, 60000);
    QTRY_VERIFY_WITH_TIMEOUT((out(b) += b->readAll()).contains("System ready"), 60000);
    QCOMPARE(a->state(), QProcess::Running);
    QCOMPARE(b->state(), QProcess::Running);
    QCOMPARE(askToShow(m_dir->filePath("home2")), QByteArray("shown state=normal active=1"));
}

void TestSingleInstance::strangersFilesInTmpDoNotStopTheStart()
{
    // Another account has put a lock file and a socket under every name a shared folder could
    // hold for this data folder, the old /tmp name included; none of them is looked at.
    const QString canonical = QFileInfo(m_dir->filePath("home")).canonicalFilePath();
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
    for (const QString &name : {"PVMON-" + hash + ".lock", "pvmon-" + hash + ".lock", "pvmon-" + hash + ".socket"}) {
        const QString path = m_dir->filePath("tmp/" + name);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        if (::geteuid() == 0)
            QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
    }
    QProcess *p = startPvmon();
    QVERIFY(p);
    QTRY_COMPARE_WITH_TIMEOUT(lockOwner(), p->processId(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT((out(p) += p->readAll()).contains("System ready"), 60000);
    QCOMPARE(p->state(), QProcess::Running);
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
    const QString lockPath = QDir(runtime()).filePath(lockFiles().value(0));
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
