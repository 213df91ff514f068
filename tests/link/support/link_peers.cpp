/*
 * Provides real pseudo-terminal peers and a wrapper for the external simulator. PtyPeer holds the
 * master end, reads whatever the link writes to the slave, cuts it into 15-byte frames, logs each
 * frame with a timestamp and can write back the reply chosen by its answer callback. SimProcess
 * launches the simulator, gathers its stdout into trimmed lines and pumps a nested event loop
 * until a wanted line shows up. It needs start() first, which finds the PTY path. control() and
 * truth() only match lines printed after their own command.
 */
#include "link_peers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

PtyPeer::PtyPeer(QObject *parent) : QObject(parent)
{
    // Non-blocking, so onReadable can read until the pty is empty without stalling; on failure
    // m_fd stays -1 and ok() is false.
    m_fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0)
        return;
    if (::grantpt(m_fd) != 0 || ::unlockpt(m_fd) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_slave = QString::fromLocal8Bit(::ptsname(m_fd));
    termios tio{};
    if (::tcgetattr(m_fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(m_fd, TCSANOW, &tio);
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PtyPeer::onReadable);
}

PtyPeer::~PtyPeer()
{
    hangUp();
}

void PtyPeer::hangUp()
{
    if (m_fd < 0)
        return;
    // The notifier is deleted before its descriptor is closed; with m_fd at -1, a second call does
    // nothing.
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_fd);
    m_fd = -1;
}

void PtyPeer::onReadable()
{
    char buf[256];
    for (;;) {
        // Reads until the pty is drained; a non-blocking read ends the loop with 0 or an error.
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n > 0) {
            m_buffer.append(buf, int(n));
            continue;
        }
        // With no slave open, the master keeps reporting readable with EIO; pausing the notifier
        // for 20 ms avoids a busy loop.
        if (n < 0 && errno == EIO) {
            // No slave open at the moment: wait until the link opens it again.
            m_notifier->setEnabled(false);
            QTimer::singleShot(20, this, [this] {
                if (m_notifier)
                    m_notifier->setEnabled(true);
            });
        }
        break;
    }
    // Bytes past the last whole 15-byte frame stay buffered until more arrive.
    while (m_buffer.size() >= 15) {
        const QByteArray frame = m_buffer.left(15);
        m_buffer.remove(0, 15);
        frames << frame;
        frameTimes << QDateTime::currentMSecsSinceEpoch();
        if (answer) {
            // frames.size() is taken after the append, so the first frame is number 1.
            const QByteArray reply = answer(int(frames.size()), frame);
            // The answer callback may call hangUp(), so the descriptor is checked before writing.
            if (!reply.isEmpty() && m_fd >= 0) {
                const ssize_t w = ::write(m_fd, reply.constData(), size_t(reply.size()));
                Q_UNUSED(w);
            }
        }
    }
}

QByteArray IdentifyReply(const QString &modemId)
{
    // Two fixed bytes, the two ID bytes from four hex digits and ten zeros make 14; the low byte
    // of their sum is appended. For "0012": 0x43+0xFC+0x00+0x12 = 337, giving 0x51.
    QByteArray f = QByteArray::fromHex("43FC") + QByteArray::fromHex(modemId.toLatin1()) + QByteArray(10, '\0');
    int sum = 0;
    for (char c : f)
        sum += uchar(c);
    f.append(char(sum & 0xFF));
    return f;
}

SimProcess::SimProcess(QObject *parent) : QObject(parent)
{
    connect(&m_proc, &QProcess::readyReadStandardOutput, this, &SimProcess::readOutput);
}

SimProcess::~SimProcess()
{
    kill();
}

void SimProcess::kill()
{
    if (m_proc.state() == QProcess::NotRunning)
        return;
    // The simulator gets two seconds to exit after "quit" before being killed.
    m_proc.write("quit\n");
    if (!m_proc.waitForFinished(2000)) {
        m_proc.kill();
        m_proc.waitForFinished(2000);
    }
}

void SimProcess::readOutput()
{
    m_partial += m_proc.readAllStandardOutput();
    int nl;
    // Only complete lines are taken; a trailing partial line waits for the next read.
    while ((nl = m_partial.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_partial.left(nl)).trimmed();
        m_partial.remove(0, nl + 1);
        m_lines << line;
    }
}

bool SimProcess::waitForLine(const std::function<bool(const QString &)> &match, int timeoutMs, qsizetype from)
{
    QDeadlineTimer deadline(timeoutMs);
    qsizetype seen = from;
    while (!deadline.hasExpired()) {
        // Lines already checked are not scanned again, and matching starts at index from.
        for (; seen < m_lines.size(); ++seen)
            if (match(m_lines[seen]))
                return true;
        if (m_proc.state() == QProcess::NotRunning) {
            // Once the process has exited, whatever is left is read and checked a final time
            // before giving up.
            readOutput();
            for (; seen < m_lines.size(); ++seen)
                if (match(m_lines[seen]))
                    return true;
            return false;
        }
        // The nested loop exits on new output or after 20 ms, so the deadline is checked at least
        // that often.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        connect(&m_proc, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return false;
}

bool SimProcess::start(const QStringList &args)
{
    const QString dir = qEnvironmentVariable("PVMON_BUILD_DIR");
    // PVMON_BUILD_DIR overrides the default path, two levels above the test binary.
    const QString program = (dir.isEmpty() ? QCoreApplication::applicationDirPath() + "/../.." : dir) + "/dudovur-sim";
    // Separate channels keep stderr out of m_lines; it is read only for the error text.
    m_proc.setProcessChannelMode(QProcess::SeparateChannels);
    m_proc.start(program, args);
    if (!m_proc.waitForStarted(5000)) {
        m_error = "cannot start " + program + ": " + m_proc.errorString();
        return false;
    }
    if (!waitForLine([](const QString &l) { return l.startsWith("PTY "); }, 10000, 0)) {
        m_error = "no PTY line from the simulator: " + QString::fromUtf8(m_proc.readAllStandardError());
        return false;
    }
    // The last PTY line seen sets the path.
    for (const QString &l : m_lines)
        if (l.startsWith("PTY "))
            m_pty = l.mid(4).trimmed();
    return true;
}

bool SimProcess::control(const QString &line)
{
    // Lines printed before this command cannot satisfy the wait.
    const qsizetype before = m_lines.size();
    m_proc.write(line.toUtf8() + '\n');
    bool ok = false;
    waitForLine(
        [&](const QString &l) {
            // Only an exact "OK" returns true; an ERR line or a timeout leaves ok false.
            ok = l == "OK";
            return ok || l.startsWith("ERR");
        },
        5000, before);
    return ok;
}

QHash<QString, SimTruth> SimProcess::truth()
{
    QHash<QString, SimTruth> out;
    const qsizetype before = m_lines.size();
    m_proc.write("truth\n");
    if (!waitForLine([](const QString &l) { return l == "END"; }, 5000, before))
        return out;
    // Parsing stops at the first END after the command; lines under six fields or not starting
    // with TRUTH are skipped, and a repeated ID replaces the earlier entry.
    for (qsizetype i = before; i < m_lines.size() && m_lines[i] != "END"; ++i) {
        const QStringList f = m_lines[i].split(' ', Qt::SkipEmptyParts);
        if (f.size() < 6 || f[0] != "TRUTH")
            continue;
        SimTruth t;
        t.counterKwh = f[2].toDouble();
        t.producedKwh = f[3].toDouble();
        t.counterHex = f[4];
        t.lastSentKwh = f[5];
        // The seventh field is optional; value(6) yields an empty string when it is missing.
        t.firstSentKwh = f.value(6);
        out.insert(f[1], t);
    }
    return out;
}

int SimProcess::countLines(const QString &prefix) const
{
    int n = 0;
    // Answers to control lines are counted too.
    for (const QString &l : m_lines)
        n += l.startsWith(prefix) ? 1 : 0;
    return n;
}
