// pvmon on a real X server of its own (Xvfb with a window manager), connected to the simulated
// DudoVur, as a desktop user meets it: a second start brings the minimised window back, and
// the end of the X server (the session ending under it) still closes the link in order, so the
// log has its closing lines and the port is free for the next start at once.

#include "store/database.h"
#include "support/direct_sql.h"
#include "support/recorded_minutes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

#include <unistd.h>

namespace {

const QString Password = QStringLiteral("masterkey");
const QStringList Inverters = {QStringLiteral("11000001"), QStringLiteral("22000002")};
const QString DetailSaved = QStringLiteral("Succeeded to save the detail historical data.");
const QString Disconnected = QStringLiteral("DudoVur disconnected.");

// A command's standard output, or empty when it failed.
QString run(const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool succeeds(const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

class TestDesktopSession : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void secondStartRestoresAndXServerEndClosesInOrder();

private:
    void startX();
    QProcessEnvironment pvmonEnv(bool onX) const;
    QProcess *startPvmon(bool onX, QString *log);
    // Whether a user other than root could open the port now (root passes the exclusive mode).
    bool otherUserCanOpen(const QString &pty);

    QString m_pvmon, m_sim;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_display, m_pty;
    QProcess m_x, m_wm, m_simProcess;
    std::vector<std::unique_ptr<QProcess>> m_apps;
    std::vector<std::unique_ptr<QString>> m_logs;
};

void TestDesktopSession::initTestCase()
{
    const QString build = qEnvironmentVariable("PVMON_BUILD_DIR");
    m_pvmon = build + QStringLiteral("/pvmon");
    m_sim = build + QStringLiteral("/dudovur-sim");
    QVERIFY(QFileInfo(m_pvmon).isExecutable());
    QVERIFY(QFileInfo(m_sim).isExecutable());
    for (const char *tool : {"Xvfb", "openbox", "xdotool", "xprop", "setpriv"})
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                 qPrintable(QStringLiteral("%1 is not installed (./dev installs it)").arg(QLatin1String(tool))));
}

void TestDesktopSession::cleanup()
{
    for (auto &p : m_apps)
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(10000);
        }
    m_apps.clear();
    for (QProcess *p : {&m_wm, &m_x, &m_simProcess})
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(10000))
                p->kill();
            p->waitForFinished(10000);
        }
    m_dir.reset();
}

void TestDesktopSession::startX()
{
    // A display number of its own, though other copies of this test start servers at the same
    // moment: the numbers are spread by the process id, and a number is ours once its lock file
    // names our server; a server that found the number taken has ended, and the next is tried.
    // (The lowest free number, as -displayfd picks it, is the one another copy has just let go,
    // and clients may still reach that copy's ending server through its socket.)
    m_x.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto lockHolder = [](int n) {
        QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(n));
        return lock.open(QIODevice::ReadOnly) ? lock.readAll().trimmed().toLongLong() : 0;
    };
    int n = 100 + int(::getpid() % 400);
    for (int tries = 0; tries < 20 && m_display.isEmpty(); ++tries, ++n) {
        if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) || QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            continue;
        // No reset when the last client leaves: the probes below come and go, and a client
        // that connects while the server resets is refused.
        m_x.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"), QStringLiteral("0"),
                                           QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                           QStringLiteral("-noreset")});
        QVERIFY(m_x.waitForStarted(10000));
        const bool settled =
            QTest::qWaitFor([&] { return m_x.state() == QProcess::NotRunning || lockHolder(n) == m_x.processId(); }, 20000);
        if (settled && m_x.state() == QProcess::Running && lockHolder(n) == m_x.processId())
            m_display = QStringLiteral(":%1").arg(n);
        else if (m_x.state() != QProcess::NotRunning) {
            m_x.kill();
            m_x.waitForFinished(10000);
        }
    }
    QVERIFY2(!m_display.isEmpty(), "no free display number for the X server");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    QTRY_VERIFY_WITH_TIMEOUT(!run(QStringLiteral("xprop"), {QStringLiteral("-root")}, env).isEmpty(), 20000);
    m_wm.setProcessEnvironment(env);
    m_wm.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    QVERIFY(m_wm.waitForStarted(10000));
    // The window manager is up once it names itself on the root window.
    QTRY_VERIFY_WITH_TIMEOUT(run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}, env)
                                 .contains(QStringLiteral("window id")),
                             20000);
}

QProcessEnvironment TestDesktopSession::pvmonEnv(bool onX) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (onX) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), m_display);
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    env.insert(QStringLiteral("PVMON_HOME"), m_dir->filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir->filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("TMPDIR"), m_dir->filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("PVMON_SERIAL_PORTS"), m_pty);
    env.insert(QStringLiteral("PVMON_DB_PASSWORD"), Password);
    for (const char *name : {"PVMON_SHOT", "WAYLAND_DISPLAY", "SESSION_MANAGER"})
        env.remove(QString::fromLatin1(name));
    return env;
}

QProcess *TestDesktopSession::startPvmon(bool onX, QString *log)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(pvmonEnv(onX));
    QProcess *raw = p.get();
    connect(raw, &QProcess::readyReadStandardError, this, [raw, log] { *log += QString::fromUtf8(raw->readAllStandardError()); });
    raw->start(m_pvmon, {});
    m_apps.push_back(std::move(p));
    return raw->waitForStarted(30000) ? raw : nullptr;
}

bool TestDesktopSession::otherUserCanOpen(const QString &pty)
{
    QProcess p;
    p.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
                                        QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral(": <>\"$0\""), pty});
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void TestDesktopSession::secondStartRestoresAndXServerEndClosesInOrder()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    for (const char *sub : {"home", "config", "run"})
        QVERIFY(QDir(m_dir->path()).mkpath(QString::fromLatin1(sub)));
    QVERIFY(QFile::setPermissions(m_dir->filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString home = m_dir->filePath(QStringLiteral("home"));
    {
        Database db(E2eDbSettings(home, Password));
        QVERIFY(db.EnsureDatabaseFiles());
    }
    {
        DirectSql sys(E2eDbSettings(home, Password).sysDbPath, Password);
        QVERIFY(sys.exec(QStringLiteral("UPDATE SYSTEMINFO SET AUTOPATROL=1, SCANINTERVAL=5, SCANWAITTIME=0.5, ILANGUAGE=1")));
        for (const QString &id : Inverters)
            QVERIFY(sys.exec(QStringLiteral("INSERT INTO INVERTERLIST (MIID, MIDATAPLUSID, MIMODEL, MISTATUS, MIPOWERTRACK, MIPOWERKWH)"
                                            " VALUES (?, '', ?, 1, 100, 0)"),
                             {id, id.left(2).toInt()}));
    }
    m_simProcess.start(m_sim, {QStringLiteral("--inverters"), Inverters.join(QLatin1Char(',')), QStringLiteral("--quiet")});
    QVERIFY(m_simProcess.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(m_simProcess.canReadLine(), 10000);
    const QString first = QString::fromUtf8(m_simProcess.readLine()).trimmed();
    QVERIFY2(first.startsWith(QStringLiteral("PTY ")), qPrintable(first));
    m_pty = first.mid(4);
    // Any user may open it, so the exclusive mode is all that can refuse one.
    QVERIFY(QFile::setPermissions(m_pty, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup
                                             | QFile::ReadOther | QFile::WriteOther));
    startX();
    if (QTest::currentTestFailed())
        return;

    QString log;
    QProcess *app = startPvmon(true, &log);
    QVERIFY(app);
    QTRY_VERIFY2_WITH_TIMEOUT(log.contains(DetailSaved), qPrintable(log), 90000);
    const int passesBefore = int(log.count(DetailSaved));
    QVERIFY2(!otherUserCanOpen(m_pty), "the open port is not exclusive: the check below could not fail");

    // Minimised, then started again from the menu: the window comes back and is active.
    QProcessEnvironment x = pvmonEnv(true);
    const QString window = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                                          QString::number(app->processId())}, x)
                               .section(QLatin1Char('\n'), 0, 0);
    QVERIFY2(!window.isEmpty(), "no window of pvmon on the display");
    const auto wmState = [&] { return run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_STATE")}, x); };
    QVERIFY(succeeds(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), window}, x));
    QTRY_VERIFY2_WITH_TIMEOUT(wmState().contains(QStringLiteral("Iconic")), qPrintable(wmState()), 10000);
    QString secondLog;
    QProcess *second = startPvmon(true, &secondLog);
    QVERIFY(second);
    QVERIFY(second->waitForFinished(30000));
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(second->readAllStandardOutput(), QByteArray());
    QTRY_VERIFY2_WITH_TIMEOUT(wmState().contains(QStringLiteral("Normal")), qPrintable(wmState()), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}, x), window, 10000);

    // The X server ends under the running program.
    m_wm.terminate();
    m_wm.waitForFinished(10000);
    m_x.terminate();
    QVERIFY(m_x.waitForFinished(20000));
    QVERIFY2(app->waitForFinished(30000), qPrintable(log));
    log += QString::fromUtf8(app->readAllStandardError());
    QCOMPARE(app->exitStatus(), QProcess::NormalExit);
    QVERIFY2(app->exitCode() == 0, qPrintable(QStringLiteral("status %1\n").arg(app->exitCode()) + log));
    QVERIFY2(log.contains(Disconnected), qPrintable(log));
    QVERIFY2(log.count(DetailSaved) >= passesBefore + 1, qPrintable(log));

    // Every pass the closing one included is in the history.
    {
        DirectSql detail(E2eDbSettings(home, Password).detailDbPath, Password);
        const int rows = detail.count(QStringLiteral("SELECT COUNT(*) FROM DETAILHISTORY"));
        QVERIFY2(rows >= RecordedMinutes(log, DetailSaved) * int(Inverters.size()),
                 qPrintable(QString::number(rows) + "\n" + log));
    }

    // The port was let go in order: another user opens it, and the next start finds the
    // DudoVur at once.
    QVERIFY(otherUserCanOpen(m_pty));
    QString nextLog;
    QProcess *next = startPvmon(false, &nextLog);
    QVERIFY(next);
    QTRY_VERIFY2_WITH_TIMEOUT(nextLog.contains(QStringLiteral("DudoVur found")), qPrintable(nextLog), 60000);
}

QTEST_GUILESS_MAIN(TestDesktopSession)
#include "tst_desktop_session.moc"
