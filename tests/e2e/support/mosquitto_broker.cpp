/*
 * Runs the test's own mosquitto broker and the command-line MQTT tools around it. The constructor
 * picks a loopback port once. start writes a configuration for the given Options: self-signed
 * certificates from openssl when TLS is asked for, and a password file from mosquitto_passwd when
 * a user is set. It then starts the broker and waits for its log to report it running.
 * MqttSubscriber reads mosquitto_sub's output in poll, splitting it into lines and parsed
 * messages, and MqttPublish sends one message through mosquitto_pub.
 */
#include "mosquitto_broker.h"

#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

MosquittoBroker::MosquittoBroker()
{
    // Chosen once here, so restart and every later start reuse the same port; a port of 0 makes
    // start fail.
    m_port = freePort();
    // Merged channels put the broker's stderr log, where it reports running, into the output start
    // reads.
    m_broker.setProcessChannelMode(QProcess::MergedChannels);
}

MosquittoBroker::~MosquittoBroker()
{
    kill();
}

int MosquittoBroker::freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

namespace {

// Runs a tool to completion within 60 seconds. A timeout, crash or nonzero exit is a failure, with
// the tool's output as the reason when why is given.
bool run(const QString &program, const QStringList &args, QString *why)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (why)
            *why = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

}  // namespace

bool MosquittoBroker::makeCertificates(QString *why)
{
    // Certificates are made once per broker folder; later TLS starts reuse them.
    if (QFile::exists(serverCert()))
        return true;
    const QString dir = m_root.path() + u'/';
    return run(QStringLiteral("openssl"),
               {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650", "-keyout", dir + "server.key",
                "-out", serverCert(), "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
               why)
        && run(QStringLiteral("openssl"),
               {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650", "-keyout", dir + "other-ca.key",
                "-out", otherCa(), "-subj", "/CN=Some other CA"},
               why);
}

bool MosquittoBroker::start(const Options &options, QString *why)
{
    // Stops a running broker first, so start also serves as a restart on the same port, with fresh
    // log output.
    kill();
    m_options = options;
    m_output.clear();
    if (!m_root.isValid() || m_port <= 0) {
        *why = QStringLiteral("no temporary folder or free port");
        return false;
    }
    // Started by root, mosquitto would drop to its own user and could not read this folder.
    QByteArray conf = "user root\nper_listener_settings false\npersistence false\nlog_dest stderr\nlog_type all\n"
                      "listener " + QByteArray::number(m_port) + " 127.0.0.1\n";
    if (options.tls) {
        if (!makeCertificates(why))
            return false;
        conf += "certfile " + serverCert().toUtf8() + "\nkeyfile " + m_root.filePath("server.key").toUtf8() + "\n";
    }
    if (!options.user.isEmpty()) {
        const QString passwords = m_root.filePath(QStringLiteral("passwords"));
        // Removed first because -c creates the file anew; afterwards the file is readable and
        // writable by its owner only.
        QFile::remove(passwords);
        if (!run(QStringLiteral("mosquitto_passwd"), {"-b", "-c", passwords, options.user, options.password}, why))
            return false;
        QFile::setPermissions(passwords, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        conf += "allow_anonymous false\npassword_file " + passwords.toUtf8() + "\n";
    } else {
        conf += "allow_anonymous true\n";
    }
    const QString confPath = m_root.filePath(QStringLiteral("mosquitto.conf"));
    QFile f(confPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(conf) != conf.size()) {
        *why = QStringLiteral("cannot write ") + confPath;
        return false;
    }
    f.close();
    // Debian puts the broker in /usr/sbin, which a user's PATH may not name.
    QString program = QStandardPaths::findExecutable(QStringLiteral("mosquitto"));
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(QStringLiteral("mosquitto"), {QStringLiteral("/usr/sbin")});
    // An empty program name makes the start fail, which waitForStarted reports below.
    m_broker.start(program, {"-c", confPath});
    if (!m_broker.waitForStarted(10000)) {
        *why = QStringLiteral("mosquitto did not start: ") + m_broker.errorString();
        return false;
    }
    // Polls the merged log for up to 15 seconds until it contains " running" or the process has
    // ended; either way, the state check below decides.
    const bool up = QTest::qWaitFor([this] {
        m_output += QString::fromLocal8Bit(m_broker.readAll());
        return m_output.contains(QLatin1String(" running")) || m_broker.state() == QProcess::NotRunning;
    }, 15000);
    if (!up || m_broker.state() != QProcess::Running) {
        m_output += QString::fromLocal8Bit(m_broker.readAll());
        *why = QStringLiteral("mosquitto is not running: ") + m_output;
        return false;
    }
    return true;
}

void MosquittoBroker::kill()
{
    if (m_broker.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_broker.processId()), SIGKILL);
    // Waits up to 10 seconds for the killed process to be reaped.
    m_broker.waitForFinished(10000);
}

MqttSubscriber::~MqttSubscriber()
{
    stop();
}

bool MqttSubscriber::start(int port)
{
    // -d prints the SUBACK, so the subscription is known to be in place; %r is the retain flag.
    m_sub.setProcessChannelMode(QProcess::MergedChannels);
    // Line-buffered: its debug lines are not flushed by themselves into a pipe.
    m_sub.start(QStringLiteral("stdbuf"), {"-oL", "mosquitto_sub", "-h", "127.0.0.1", "-p", QString::number(port), "-d", "-q", "1",
                                                  "-t", "#", "-F", "MSG %r %t %p"});
    if (!m_sub.waitForStarted(10000))
        return false;
    // The subscriber counts as started once a "received SUBACK" line has been read and the process
    // still runs; an early exit ends the wait at once and returns false.
    return QTest::qWaitFor([this] {
        poll();
        return lines.filter(QStringLiteral("received SUBACK")).size() > 0 || m_sub.state() == QProcess::NotRunning;
    }, 15000) && m_sub.state() == QProcess::Running;
}

void MqttSubscriber::stop()
{
    if (m_sub.state() == QProcess::NotRunning)
        return;
    // SIGKILL: a SIGTERM that mosquitto_sub's handler catches only ends its loop at its next
    // network event, which may be its keepalive; it has nothing to flush.
    m_sub.kill();
    m_sub.waitForFinished(10000);
}

void MqttSubscriber::poll()
{
    // Output may end mid-line, so an unfinished tail stays in m_pending until a later poll
    // completes it.
    m_pending += m_sub.readAll();
    qsizetype nl;
    while ((nl = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(nl);
        m_pending.remove(0, nl + 1);
        // Every complete line goes into lines, debug lines included; only MSG lines also become
        // messages.
        lines << QString::fromUtf8(line);
        if (!line.startsWith("MSG "))
            continue;
        // "MSG <retained> <topic> <payload>": topics have no blanks, payloads may.
        const qsizetype a = line.indexOf(' ', 4);
        if (a < 0)
            continue;
        const qsizetype b = line.indexOf(' ', a + 1);
        Message m;
        // For "MSG 1 a/b hello world", a is 5 and b is 9, giving retained true, topic "a/b" and
        // payload "hello world". A line with no blank after the topic has an empty payload.
        m.retained = line.mid(4, a - 4) == "1";
        m.topic = QString::fromUtf8(b < 0 ? line.mid(a + 1) : line.mid(a + 1, b - a - 1));
        m.payload = b < 0 ? QByteArray() : line.mid(b + 1);
        messages << m;
        // last keeps only the newest payload per topic, while messages keeps every one in arrival
        // order.
        last.insert(m.topic, m.payload);
    }
}

bool MqttPublish(int port, const QString &topic, const QByteArray &payload, bool retain)
{
    QProcess p;
    // The message is sent with QoS 1; -r makes the broker keep it as the topic's retained message.
    QStringList args = {"-h", "127.0.0.1", "-p", QString::number(port), "-q", "1", "-t", topic, "-m",
                        QString::fromUtf8(payload)};
    if (retain)
        args << QStringLiteral("-r");
    p.start(QStringLiteral("mosquitto_pub"), args);
    // True when mosquitto_pub exits normally with code 0 within 15 seconds.
    return p.waitForFinished(15000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
