/*
 * Runs a private Firebird server for the end-to-end tests. start links the installed engine's
 * files into a temporary folder, writes a configuration with a free loopback port, and uses
 * isql-fb to make a security database holding SYSDBA with password(). It then hands over to
 * launch, which starts the server and polls the port until it accepts connections. restart and the
 * destructor both go through stop, which terminates and then kills the process. restart relies on
 * the environment that start set on m_server, so start must come first.
 */
#include "firebird_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString ServerBinary = QStringLiteral("/usr/sbin/firebird");
// The Debian layout: plugins, messages and character sets of the installed Firebird 3.
const QString FirebirdRoot = QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0");

sockaddr_in loopback(int port)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Opens and closes a TCP connection to the loopback port; success means something is listening
// there.
bool accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const sockaddr_in a = loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    // True only when the file opened and every byte was written.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

}  // namespace

FirebirdServer::FirebirdServer() = default;

FirebirdServer::~FirebirdServer()
{
    stop();
}

int FirebirdServer::freePort()
{
    // Binding to port 0 lets the kernel pick an unused port, which getsockname reads back. The
    // socket is closed at once, so the port is free at that moment but not reserved. Returns 0
    // when any step fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a = loopback(0);
    socklen_t size = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

QString FirebirdServer::dataFolder() const
{
    return m_root.filePath(QStringLiteral("data"));
}

bool FirebirdServer::start(QString *why)
{
    // why is written without a check, so callers must pass a valid pointer.
    auto fail = [&](const QString &text) {
        *why = text;
        return false;
    };
    if (!QFileInfo(ServerBinary).isExecutable())
        return fail(ServerBinary + QStringLiteral(" is missing: install firebird3.0-server (./dev test does)"));
    if (!m_root.isValid())
        return fail(QStringLiteral("no temporary folder"));
    const QDir root(m_root.path());
    // Names absent from the installation are skipped; the links let the FIREBIRD root set below
    // find the engine's plugins, messages and character sets.
    for (const char *name : {"plugins", "intl", "lib", "UDF", "firebird.msg", "plugins.conf"}) {
        const QString target = FirebirdRoot + u'/' + QLatin1String(name);
        if (QFileInfo::exists(target) && !QFile::link(target, root.filePath(QLatin1String(name))))
            return fail(QStringLiteral("cannot link ") + target);
    }
    if (!root.mkpath(QStringLiteral("lock")) || !root.mkpath(QStringLiteral("data")))
        return fail(QStringLiteral("cannot make the server's folders"));
    m_port = freePort();
    if (m_port == 0)
        return fail(QStringLiteral("no free port"));
    const QString security = root.filePath(QStringLiteral("security3.fdb"));
    const QByteArray conf = QStringLiteral("RemoteServicePort = %1\n"
                                           "RemoteBindAddress = 127.0.0.1\n"
                                           "SecurityDatabase = %2\n"
                                           "AuthServer = Srp\n"
                                           "UserManager = Srp\n"
                                           "WireCrypt = Enabled\n")
                                .arg(m_port)
                                .arg(security)
                                .toUtf8();
    if (!writeFile(root.filePath(QStringLiteral("firebird.conf")), conf)
        || !writeFile(root.filePath(QStringLiteral("databases.conf")),
                      QStringLiteral("security.db = %1\n").arg(security).toUtf8()))
        return fail(QStringLiteral("cannot write the server's configuration"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Pointing FIREBIRD at the temporary folder makes both isql-fb and the server read the
    // configuration and links written above; lock and temporary files stay there too.
    env.insert(QStringLiteral("FIREBIRD"), root.path());
    env.insert(QStringLiteral("FIREBIRD_LOCK"), root.filePath(QStringLiteral("lock")));
    env.insert(QStringLiteral("FIREBIRD_TMP"), root.filePath(QStringLiteral("lock")));

    // The security database with its one user, made through the embedded engine.
    QProcess isql;
    isql.setProcessEnvironment(env);
    isql.setProcessChannelMode(QProcess::MergedChannels);
    isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q")});
    if (!isql.waitForStarted(10000))
        return fail(QStringLiteral("isql-fb does not start"));
    isql.write(QStringLiteral("CREATE DATABASE '%1' USER SYSDBA;\n"
                              "CREATE USER SYSDBA PASSWORD '%2' USING PLUGIN Srp;\n"
                              "COMMIT;\n")
                   .arg(security, password())
                   .toUtf8());
    isql.closeWriteChannel();
    // Fails unless isql-fb ends within 60 seconds with exit code 0 and the security file exists;
    // its merged output becomes the reason.
    if (!isql.waitForFinished(60000) || isql.exitCode() != 0 || !QFileInfo::exists(security))
        return fail(QStringLiteral("cannot make the security database: ") + QString::fromUtf8(isql.readAll()));

    // The environment is kept on m_server, so launch during restart uses the same folder, port and
    // security database.
    m_server.setProcessEnvironment(env);
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    return launch(why);
}

bool FirebirdServer::restart(QString *why)
{
    stop();
    return launch(why);
}

bool FirebirdServer::launch(QString *why)
{
    auto fail = [&](const QString &text) {
        *why = text;
        return false;
    };
    m_server.start(ServerBinary, {});
    if (!m_server.waitForStarted(10000))
        return fail(QStringLiteral("the server does not start: ") + m_server.errorString());
    // The server has no signal for "listening": try to connect until it answers.
    QElapsedTimer waited;
    waited.start();
    // Polls every 100 ms for up to 30 seconds. qWait keeps the event loop running, and a server
    // that exits meanwhile fails at once with its output.
    while (waited.elapsed() < 30000) {
        if (accepts(m_port))
            return true;
        if (m_server.state() != QProcess::Running)
            return fail(QStringLiteral("the server ended: ") + QString::fromUtf8(m_server.readAll()));
        QTest::qWait(100);
    }
    return fail(QStringLiteral("the server does not listen on port %1").arg(m_port));
}

void FirebirdServer::stop()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    // With a client still attached the server can take many seconds to end on SIGTERM; a
    // killed one is as gone for its clients, and its committed pages are on disk (forced
    // writes), so a restart finds every row.
    m_server.terminate();
    // SIGTERM gets 2 seconds, then SIGKILL gets up to 5 more.
    if (!m_server.waitForFinished(2000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}
