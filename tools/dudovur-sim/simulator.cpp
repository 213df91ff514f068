/*
 * Runs the simulated DudoVur on a pseudo-terminal and drives it from Qt's event loop. Bytes from
 * the master side go through the frame scanner into handleFrame, which consults the plant and the
 * fault settings and hands each reply to queueReply. queueReply splits replies into timed chunks
 * in out_, which pump writes at 9600-baud pace. Control lines on stdin and SIGTERM/SIGINT arrive
 * through socket notifiers and reach control() and quit(). The constructor must add the inverters
 * before start() applies the --fault lines and opens the terminal. The flags portUp_,
 * closePending_ and hangUpScheduled_ decide when the port goes down and comes back.
 */
#include "simulator.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

// 10 bits at 9600 baud take 1041.7 µs, rounded up here; pump uses it to pace every byte it writes.
constexpr qint64 kByteUs = 1042;        // one byte at 9600 baud, 10 bits
constexpr qint64 kProcessingUs = 3000;  // the device thinks a little before it answers
// A leftover partial frame older than this is reported as JUNK in onMasterReadable rather than
// joined to the next bytes.
constexpr qint64 kStreamPauseUs = 200'000; // a pause this long ends a half-received frame
constexpr uint8_t kFaultAnswer = 0xE0;   // an inverter in its Fault state answers C0 with this code

// Write end of the signal socket pair, or -1 while no handler should write; the destructor resets
// it before closing the descriptors.
int g_signalWrite = -1;

// Does nothing but a single write(), one of the calls POSIX permits in a signal handler; the
// byte's value is never looked at, and onSignal reads it back on the event loop.
void onTerminationSignal(int)
{
    const char c = 1;
    if (g_signalWrite >= 0)
        [[maybe_unused]] auto n = ::write(g_signalWrite, &c, 1);
}

// Reads bytes 10..13 as one big-endian number: 00 00 00 03 gives 3, the restart parameter of C1.
uint32_t param(const QByteArray &frame)
{
    uint32_t p = 0;
    for (int i = 10; i < 14; ++i)
        p = (p << 8) | static_cast<uint8_t>(frame[i]);
    return p;
}

QString kwhText(double kwh) { return QString::number(kwh, 'f', 6); }
// Nine significant digits are enough for any float32 to read back to the same value, as the truth
// lines promise.
QString floatText(float v) { return QString::number(double(v), 'g', 9); }

} // namespace

// The order of the steps matters: inverters are added first so the later loops find them, and
// resetIds run after startCounters, so --reset-counter wins over --counter for the same ID. rng_
// is seeded from --seed, so the same seed gives the same fault draws.
Simulator::Simulator(const Options &options, QObject *parent)
    : QObject(parent), opt_(options), faults_(options.faults),
      plant_(options.seed, options.start, options.speed, options.clouds), rng_(mix64(options.seed ^ 0xFA017))
{
    clock_.start();
    // Single-shot, because pump() re-arms it for the moment the next byte is due; PreciseTimer
    // keeps those millisecond delays close.
    pumpTimer_.setSingleShot(true);
    pumpTimer_.setTimerType(Qt::PreciseTimer);
    connect(&pumpTimer_, &QTimer::timeout, this, &Simulator::pump);
    // Polls every 50 ms after a hang-up until checkPortBack sees the slave open again.
    hangupTimer_.setInterval(50);
    connect(&hangupTimer_, &QTimer::timeout, this, &Simulator::checkPortBack);

    for (const QString &id : opt_.inverters)
        plant_.add(id);
    for (const QString &id : opt_.ffIds)
        if (Inverter *inv = inverter(id))
            inv->ffPending = true;
    for (auto it = opt_.startCounters.constBegin(); it != opt_.startCounters.constEnd(); ++it)
        if (Inverter *inv = inverter(it.key()))
            inv->counterKwh = it.value();
    for (const QString &id : opt_.resetIds)
        if (Inverter *inv = inverter(id))
            inv->counterKwh = 0;
}

Simulator::~Simulator()
{
    // closePort also removes the --link symlink if it still points at this terminal.
    if (master_ >= 0)
        closePort();
    // Cleared before the socket pair is closed, so a late signal does not write to a closed
    // descriptor.
    g_signalWrite = -1;
    for (int fd : signalFds_)
        if (fd >= 0)
            ::close(fd);
}

bool Simulator::start(QString *error)
{
    // The --fault lines are applied before the terminal opens, so the first request already meets
    // them; each is split on spaces like a control line without its leading "fault".
    for (const QString &line : opt_.faultLines) {
        QString why;
        if (!faultControl(line.split(QLatin1Char(' '), Qt::SkipEmptyParts), &why)) {
            *error = QStringLiteral("--fault %1: %2").arg(line, why);
            return false;
        }
    }
    if (!openTerminal(error))
        return false;

    // stdin stays blocking (it may be a terminal shared with the shell):
    // one read per notification never waits.
    stdinNotifier_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(stdinNotifier_.get(), &QSocketNotifier::activated, this, &Simulator::onStdinReadable);

    // The handler writes into one end and a notifier on the other turns the signal into an
    // onSignal call. If socketpair fails, no handler is installed and the signals keep their
    // default action, ending the process without truth lines.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalFds_) == 0) {
        g_signalWrite = signalFds_[0];
        struct sigaction sa {};
        sa.sa_handler = onTerminationSignal;
        sigemptyset(&sa.sa_mask);
        // SA_RESTART lets system calls interrupted by the signal resume instead of failing with
        // EINTR.
        sa.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &sa, nullptr);
        ::sigaction(SIGINT, &sa, nullptr);
        signalNotifier_ = std::make_unique<QSocketNotifier>(signalFds_[1], QSocketNotifier::Read);
        connect(signalNotifier_.get(), &QSocketNotifier::activated, this, &Simulator::onSignal);
    }
    ::signal(SIGPIPE, SIG_IGN);

    // Printed only after all setup succeeded, so it is the first stdout line.
    say(QStringLiteral("PTY ") + slavePath_);
    return true;
}

bool Simulator::openTerminal(QString *error)
{
    // O_NOCTTY keeps the master from becoming this process's controlling terminal.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        *error = QStringLiteral("cannot open a pseudo-terminal: %1").arg(qt_error_string(errno));
        return false;
    }
    const char *name = ::ptsname(master_);
    if (!name) {
        *error = QStringLiteral("cannot name the pseudo-terminal");
        return false;
    }
    slavePath_ = QString::fromLocal8Bit(name);

    // Raw bytes both ways: no echo, no line editing, no newline mapping.
    termios tio {};
    // If tcgetattr fails, the terminal keeps its default settings and no error is reported.
    if (::tcgetattr(master_, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, B9600);
        ::cfsetospeed(&tio, B9600);
        ::tcsetattr(master_, TCSANOW, &tio);
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);

    // A symlink already at the path is replaced; any other file there is refused rather than
    // overwritten.
    if (!opt_.link.isEmpty()) {
        const QByteArray link = QFile::encodeName(opt_.link);
        const QFileInfo info(opt_.link);
        if (info.isSymLink()) {
            ::unlink(link.constData());   // a stale link from an earlier run
        } else if (info.exists()) {
            *error = QStringLiteral("%1 exists and is not a symbolic link").arg(opt_.link);
            return false;
        }
        if (::symlink(name, link.constData()) != 0) {
            *error = QStringLiteral("cannot link %1: %2").arg(opt_.link, qt_error_string(errno));
            return false;
        }
    }

    // A new notifier for each opened master, since closePort destroys the old one along with the
    // descriptor.
    masterNotifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
    connect(masterNotifier_.get(), &QSocketNotifier::activated, this, &Simulator::onMasterReadable);
    portUp_ = true;
    return true;
}

// Refused while master_ is open. closeAfter -1 switches the close-after count off, because
// handleFrame only counts down values above 0. hangUpScheduled_ is cleared so a later close-after
// can schedule its own hang-up, and any half-received frame from the old terminal is discarded.
bool Simulator::reopen(QString *why)
{
    // The device comes back (plugged in again): a new terminal, the same link name, the same
    // plant with its counters.
    if (master_ >= 0) {
        *why = QStringLiteral("the port is open");
        return false;
    }
    faults_.closeAfter = -1;
    closePending_ = false;
    hangUpScheduled_ = false;
    scanner_.takePartial();
    if (!openTerminal(why))
        return false;
    say(QStringLiteral("PTY ") + slavePath_);
    return true;
}

void Simulator::say(const QString &line)
{
    // Flushed per line so a reader on a pipe sees each event at once.
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void Simulator::event(const QString &line)
{
    if (!opt_.quiet)
        say(line);
}

// 0 and 100 are decided without a draw, so only percentages in between consume random numbers.
// With pct 30, a draw is true when its value mod 100 falls in 0..29.
bool Simulator::chance(int pct)
{
    if (pct <= 0)
        return false;
    if (pct >= 100)
        return true;
    return int(rng_() % 100) < pct;
}

// With --any, an unknown but well-formed ID is added on first use and then counts as known for
// good.
Inverter *Simulator::inverter(const QString &id)
{
    if (Inverter *inv = plant_.find(id))
        return inv;
    if (opt_.any && isWellFormedId(id))
        return plant_.add(id);
    return nullptr;
}

// ---- the terminal ---------------------------------------------------------

void Simulator::onMasterReadable()
{
    char buf[512];
    QByteArray data;
    // Drains the master until EAGAIN, so one notification takes everything waiting.
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            data.append(buf, int(n));
            continue;
        }
        // EOF or EIO with nothing read means the slave side was closed. If bytes came first, they
        // are processed now and the hang-up shows on the next notification.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // EIO (or end of file): nobody holds the port open any more.
        if (!data.isEmpty())
            break;
        portHungUp();
        return;
    }
    if (data.isEmpty())
        return;

    const qint64 now = nowUs();
    // Example: 5 bytes of a frame, then 300 ms of silence; the 5 bytes are reported as JUNK before
    // the new data is scanned.
    if (scanner_.hasPartial() && now - lastRxUs_ > kStreamPauseUs)
        event(QStringLiteral("JUNK ") + spaced(scanner_.takePartial()));
    lastRxUs_ = now;

    QByteArray junk;
    const QList<QByteArray> frames = scanner_.feed(data, junk);
    if (!junk.isEmpty())
        event(QStringLiteral("JUNK ") + spaced(junk));
    for (const QByteArray &frame : frames) {
        // Once a close is pending, the remaining frames of this read get no answer and are not
        // counted.
        if (master_ < 0 || closePending_)
            break;
        handleFrame(frame);
    }
}

// Idempotent through portUp_. The notifier is disabled because a hung-up master keeps reporting
// itself readable. The master stays open, so the slave path stays the same for the next open.
void Simulator::portHungUp()
{
    // The other side closed the port: what was still to be sent is lost, as
    // on a real line. Watch for the next open without spinning on the hang-up.
    if (!portUp_)
        return;
    portUp_ = false;
    masterNotifier_->setEnabled(false);
    out_.clear();
    pumpTimer_.stop();
    scanner_.takePartial();
    event(QStringLiteral("PORT closed"));
    hangupTimer_.start();
}

void Simulator::checkPortBack()
{
    pollfd p {master_, POLLIN, 0};
    // A zero-timeout poll; POLLHUP disappears once some process opens the slave again.
    if (::poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP)) {
        hangupTimer_.stop();
        portUp_ = true;
        masterNotifier_->setEnabled(true);
        event(QStringLiteral("PORT open"));
    }
}

// Used by close-after, quit and the destructor; unlike portHungUp, it closes the master, so only
// reopen brings the device back.
void Simulator::closePort()
{
    if (master_ < 0)
        return;
    // The notifier is destroyed before the descriptor it watches is closed.
    masterNotifier_.reset();
    hangupTimer_.stop();
    pumpTimer_.stop();
    out_.clear();
    ::close(master_);
    master_ = -1;
    if (!opt_.link.isEmpty()) {
        const QFileInfo info(opt_.link);
        // The link is removed only while it still points at this run's slave, leaving a link that
        // now names another terminal alone.
        if (info.isSymLink() && info.symLinkTarget() == slavePath_)
            ::unlink(QFile::encodeName(opt_.link).constData());
    }
}

// ---- frames ---------------------------------------------------------------

void Simulator::handleFrame(const QByteArray &frame)
{
    // close-after counts every frame with a right checksum, answered or not. With close-after 3,
    // the third frame sets closePending_; its reply is still queued, and the port closes once out_
    // has drained.
    event(QStringLiteral("RX ") + spaced(frame));
    if (faults_.closeAfter > 0 && --faults_.closeAfter == 0)
        closePending_ = true;

    // Byte 1 carries the command code, bytes 2..3 the DudoVur ID, bytes 6..9 the inverter ID and
    // bytes 10..13 the parameter.
    const auto code = static_cast<uint8_t>(frame[1]);
    const QByteArray dudovur = frame.mid(2, 2);
    const QByteArray reply = [&]() -> QByteArray {
        if (code == Identify) {
            // The identify frame carries 00 00 (a DudoVur that already knows
            // its ID also takes its own).
            if (dudovur != QByteArray(2, '\0') && dudovur != opt_.dudovurId) {
                event(QStringLiteral("SILENT wrong DudoVur ID"));
                return {};
            }
            // The identify answer has the request's length and carries this DudoVur's ID,
            // whichever of the two accepted IDs the request carried.
            QByteArray r(kRequestLen, '\0');
            r[0] = char(kStart);
            r[1] = char(Identify);
            r.replace(2, 2, opt_.dudovurId);
            seal(r);
            if (chance(faults_.dropPct)) {
                event(QStringLiteral("FAULT drop ") + spaced(r));
                return {};
            }
            return r;
        }
        if (dudovur != opt_.dudovurId) {
            event(QStringLiteral("SILENT wrong DudoVur ID"));
            return {};
        }
        const QString id = packedDigits(frame, 6, 4);
        Inverter *inv = inverter(id);
        if (!inv) {
            event(QStringLiteral("SILENT unknown inverter ") + spaced(frame.mid(6, 4)));
            return {};
        }
        // Checked before the command switch, so a dead inverter stays silent for every code,
        // unknown ones included.
        if (inv->trouble == Inverter::Trouble::Dead) {
            event(QStringLiteral("SILENT dead inverter ") + id);
            return {};
        }
        const uint32_t p = param(frame);
        QByteArray echo = frame;
        switch (code) {
        case State: {
            // advance keeps the integration time current; acWattsAt gives 0 while the inverter has
            // a trouble, so the counter stands still. The fault answer then passes the common drop
            // check below.
            if (inv->trouble == Inverter::Trouble::FaultState) {
                // The inverter is in its Fault state: instead of its readings the DudoVur passes on
                // a fault answer, the request with the code E0 in place of C0 (15 bytes).
                plant_.advance(*inv);
                echo[1] = char(kFaultAnswer);
                seal(echo);
                event(QStringLiteral("FAULT state ") + id);
                break;
            }
            // The drop is decided before the reply is built, so stateReply knows whether the
            // counter counts as sent; a dropped reply is still built so the FAULT line can show
            // its bytes.
            const bool dropped = chance(faults_.dropPct);
            QByteArray r = stateReply(frame, *inv, dropped);
            if (dropped) {
                event(QStringLiteral("FAULT drop ") + spaced(r));
                return {};
            }
            return r;
        }
        case Switch:
            if (p < 1 || p > 3) {
                event(QStringLiteral("SILENT unknown switch parameter"));
                return {};
            }
            // Integrates up to now under the old on/off state before the switch takes effect.
            plant_.advance(*inv);
            // Parameters 1 and 3 switch the inverter on and 2 switches it off.
            inv->on = p != 2;
            // A restart clears the Fault state, as a real inverter's reboot does.
            if (p == 3 && inv->trouble == Inverter::Trouble::FaultState)
                inv->trouble = Inverter::Trouble::None;
            break;
        case Grade:
            // A grade outside 1..100 is ignored but still echoed. Example: a request for 150 with
            // grade 100 in force gets 00 00 00 64 in bytes 10..13.
            if (p >= 1 && p <= 100) {
                plant_.advance(*inv);
                inv->grade = int(p);
            }
            // The reply names the grade now in force.
            echo.replace(10, 4, QByteArray(3, '\0') + char(inv->grade));
            seal(echo);
            break;
        // Both are echoed unchanged; ClearCounter leaves the counter as it is.
        case Firmware:
            break;
        case ClearCounter:
            break;
        default:
            event(QStringLiteral("SILENT unknown command ") + spaced(frame.mid(1, 1)));
            return {};
        }
        if (chance(faults_.dropPct)) {
            event(QStringLiteral("FAULT drop ") + spaced(echo));
            return {};
        }
        return echo;
    }();

    if (!reply.isEmpty())
        queueReply(reply);
    // A close with nothing queued, because this frame was silent or its reply dropped, starts
    // here; otherwise pump starts it after the last byte leaves.
    if (closePending_ && out_.empty())
        hangUpSoon();
}

QByteArray Simulator::stateReply(const QByteArray &request, Inverter &inv, bool dropped)
{
    plant_.advance(inv);
    const Readings r = plant_.readings(inv);
    QByteArray out(kStateReplyLen, '\0');
    out[0] = char(kStart);
    out[1] = char(State);
    out.replace(2, 2, opt_.dudovurId);
    out.replace(4, 6, request.mid(4, 6));   // area and inverter as asked

    // The same float32 conversion printTruth uses, so lastSent and firstSent match what the reply
    // carried.
    const float counter = float(inv.counterKwh);
    if (inv.ffPending) {
        out.replace(10, 4, QByteArray(4, '\xFF'));
        // A lost reply does not use up the fault: the next one carries it.
        inv.ffPending = dropped;
    } else {
        out.replace(10, 4, floatBytes(counter));
        if (!dropped) {
            if (inv.sentCount == 0)
                inv.firstSent = counter;
            inv.lastSent = counter;
            ++inv.sentCount;
        }
    }
    seal(out);
    // Negative values become 0; example: 231.47 V is sent as 23147.
    const auto hundredths = [](double v) { return unsigned(std::lround(std::max(0.0, v) * 100.0)); };
    out.replace(15, 2, u16(hundredths(r.dcVolts)));
    out.replace(17, 2, u16(hundredths(r.dcAmps)));
    out.replace(19, 2, u16(hundredths(r.acVolts)));
    out.replace(21, 2, u16(hundredths(r.acAmps)));
    // Clamped so the temperature fits its single byte.
    out[26] = char(std::clamp(r.temperature, 0, 255));
    return out;
}

void Simulator::queueReply(const QByteArray &reply)
{
    QByteArray bytes = reply;
    // Corruption is applied before the TX line, so TX shows the bytes as they will be written.
    if (chance(faults_.corruptPct)) {
        bytes[14] = char(static_cast<uint8_t>(bytes[14]) ^ 0x5A);
        event(QStringLiteral("FAULT corrupt"));
    }
    event(QStringLiteral("TX ") + spaced(bytes));

    // Every chunk of this reply shares the due time: 3 ms of processing plus any --late delay.
    const qint64 due = nowUs() + kProcessingUs + qint64(faults_.lateMs) * 1000;
    if (faults_.lateMs > 0)
        event(QStringLiteral("FAULT late %1").arg(faults_.lateMs));
    // One to three random bytes, queued ahead of the reply with the same due time, so they reach
    // the line first.
    if (chance(faults_.noisePct)) {
        QByteArray noise;
        const int n = 1 + int(rng_() % 3);
        for (int i = 0; i < n; ++i)
            noise += char(rng_() & 0xFF);
        event(QStringLiteral("FAULT noise ") + spaced(noise));
        out_.push_back({noise, due, 0, 0});
    }
    // Cuts are distinct positions in 1..size-1, sorted, with the size appended as the last end.
    // Example: 27 bytes, three pieces, cuts 9 and 20 give 9+11+7. Only pieces after the first wait
    // a gap of 3 to 19 ms.
    if (faults_.split && bytes.size() > 1) {
        // Two to four pieces with short pauses between them, as a slow
        // gateway might deliver them.
        const int pieces = 2 + int(rng_() % 3);
        QList<int> cuts;
        while (cuts.size() < pieces - 1) {
            const int c = 1 + int(rng_() % uint64_t(bytes.size() - 1));
            if (!cuts.contains(c))
                cuts << c;
        }
        std::sort(cuts.begin(), cuts.end());
        cuts << int(bytes.size());
        int from = 0;
        QStringList sizes;
        for (int c : cuts) {
            const qint64 gap = from == 0 ? 0 : 3000 + qint64(rng_() % 17) * 1000;
            out_.push_back({bytes.mid(from, c - from), due, gap, 0});
            sizes << QString::number(c - from);
            from = c;
        }
        event(QStringLiteral("FAULT split ") + sizes.join(QLatin1Char('+')));
    } else {
        out_.push_back({bytes, due, 0, 0});
    }
    // Called at once so a chunk already due starts without waiting for the timer.
    pump();
}

void Simulator::schedulePump(qint64 inUs)
{
    // Rounds up to whole milliseconds, at least 1: 1042 µs becomes 2 ms. An active timer that
    // fires sooner is kept.
    const int ms = int(std::max<qint64>(1, (inUs + 999) / 1000));
    if (!pumpTimer_.isActive() || pumpTimer_.remainingTime() > ms)
        pumpTimer_.start(ms);
}

void Simulator::pump()
{
    // Bytes leave at the pace of the line: a byte is handed over once the
    // time it takes on the wire has passed.
    while (!out_.empty() && master_ >= 0 && portUp_) {
        Chunk &c = out_.front();
        const qint64 now = nowUs();
        // lineFreeUs_ is when the line finishes its last byte. A chunk's first byte starts at its
        // due time or after the line is free plus its gap, whichever is later; its remaining bytes
        // follow on from lineFreeUs_.
        const qint64 begin = std::max(c.notBeforeUs, lineFreeUs_ + c.gapUs);
        // Counts the bytes whose wire time has fully passed: begin 0 and now 5000 µs give 4 bytes.
        const qint64 ready = c.sent == 0 ? (now - begin) / kByteUs : (now - lineFreeUs_) / kByteUs;
        if (ready <= 0) {
            const qint64 from = c.sent == 0 ? begin : lineFreeUs_;
            // Wakes up when the next whole byte will have crossed the line.
            schedulePump(from + kByteUs - now);
            return;
        }
        const int n = int(std::min<qint64>(ready, c.bytes.size() - c.sent));
        const ssize_t w = ::write(master_, c.bytes.constData() + c.sent, size_t(n));
        if (w < 0) {
            // EAGAIN means the master buffer is full; the write is retried after 5 ms. Any other
            // error is handled as a hang-up.
            if (errno == EAGAIN || errno == EINTR) {
                schedulePump(5000);
                return;
            }
            portHungUp();
            return;
        }
        const qint64 start = c.sent == 0 ? begin : lineFreeUs_;
        // Advances by the bytes actually written, so a partial write keeps the rest of the chunk
        // paced from where it stopped.
        lineFreeUs_ = start + qint64(w) * kByteUs;
        c.sent += int(w);
        if (c.sent >= c.bytes.size())
            out_.pop_front();
    }
    if (out_.empty() && closePending_ && master_ >= 0)
        hangUpSoon();
}

void Simulator::hangUpSoon()
{
    // Give the other side a moment to take the last reply: closing the
    // terminal throws away whatever it has not read yet.
    if (hangUpScheduled_)
        return;
    // One timer at most: portHungUp, handleFrame and pump can all ask for the close.
    hangUpScheduled_ = true;
    QTimer::singleShot(100, this, [this] {
        // quit or the destructor may have closed the port during the 100 ms.
        if (master_ < 0)
            return;
        closePort();
        say(QStringLiteral("CLOSED"));
    });
}

// ---- control --------------------------------------------------------------

void Simulator::onStdinReadable()
{
    // One read per notification, since stdin stays blocking. Partial lines wait in stdinBuf_ until
    // their newline arrives.
    char buf[4096];
    ssize_t n;
    do
        n = ::read(STDIN_FILENO, buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    if (n > 0) {
        stdinBuf_.append(buf, int(n));
    } else if (n == 0 || errno != EAGAIN) {
        // stdin closed: keep running until quit or a signal.
        stdinNotifier_->setEnabled(false);
    }
    int eol;
    while ((eol = stdinBuf_.indexOf('\n')) >= 0) {
        const QString line = QString::fromLocal8Bit(stdinBuf_.left(eol)).trimmed();
        stdinBuf_.remove(0, eol + 1);
        if (!line.isEmpty())
            control(line);
        // Lines after a quit are ignored, even when they arrived in the same read.
        if (quitting_)
            return;
    }
}

void Simulator::onSignal()
{
    char c;
    // Takes one byte out of the socket pair so the notifier does not fire again for the same
    // signal.
    [[maybe_unused]] auto n = ::read(signalFds_[1], &c, 1);
    quit();
}

void Simulator::quit()
{
    // Idempotent: a signal arriving after quit, or a second quit, prints no second set of truth
    // lines.
    if (quitting_)
        return;
    quitting_ = true;
    printTruth();
    closePort();
    // Makes app.exec() in main return 0.
    QCoreApplication::exit(0);
}

void Simulator::printTruth()
{
    // Each inverter is integrated up to now first, so the counters match the plant clock, and they
    // are listed in the order they were added.
    for (Inverter *inv : plant_.all()) {
        plant_.advance(*inv);
        const float counter = float(inv->counterKwh);
        const bool sent = inv->sentCount > 0;
        say(QStringLiteral("TRUTH %1 %2 %3 %4 %5 %6")
                .arg(inv->id, floatText(counter), kwhText(inv->producedKwh), floatHex(counter),
                     sent ? floatText(inv->lastSent) : QStringLiteral("-"),
                     sent ? floatText(inv->firstSent) : QStringLiteral("-")));
    }
    say(QStringLiteral("END"));
}

void Simulator::control(const QString &line)
{
    // Command words are case-insensitive and separated by spaces; truth, clock, quit and reopen
    // take no arguments.
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString cmd = words.value(0).toLower();
    QString why;
    if (cmd == QLatin1String("truth") && words.size() == 1) {
        printTruth();
        say(QStringLiteral("OK"));
    } else if (cmd == QLatin1String("clock") && words.size() == 1) {
        say(QStringLiteral("CLOCK ") + plant_.now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
        say(QStringLiteral("OK"));
    } else if (cmd == QLatin1String("quit") && words.size() == 1) {
        // OK comes before the truth lines that quit prints.
        say(QStringLiteral("OK"));
        quit();
    } else if (cmd == QLatin1String("reopen") && words.size() == 1) {
        if (reopen(&why))
            say(QStringLiteral("OK"));
        else
            say(QStringLiteral("ERR ") + why);
    } else if (cmd == QLatin1String("fault")) {
        if (faultControl(words.mid(1), &why))
            say(QStringLiteral("OK"));
        else
            say(QStringLiteral("ERR ") + why);
    } else {
        say(QStringLiteral("ERR unknown command: ") + line);
    }
}

bool Simulator::faultControl(const QStringList &w, QString *why)
{
    const QString kind = w.value(0).toLower();
    // Takes exactly one number argument in lo..hi and stores it only when valid.
    const auto number = [&](int lo, int hi, int *out) {
        bool ok = false;
        const int v = w.value(1).toInt(&ok);
        if (w.size() != 2 || !ok || v < lo || v > hi) {
            *why = QStringLiteral("%1 needs a number %2..%3").arg(kind).arg(lo).arg(hi);
            return false;
        }
        *out = v;
        return true;
    };
    // Takes exactly one inverter ID; with --any, a new well-formed ID is added as a side effect.
    const auto known = [&]() -> Inverter * {
        Inverter *inv = w.size() == 2 ? inverter(w[1]) : nullptr;
        if (!inv)
            *why = QStringLiteral("unknown inverter: ") + w.value(1);
        return inv;
    };
    if (kind == QLatin1String("drop"))
        return number(0, 100, &faults_.dropPct);
    if (kind == QLatin1String("corrupt"))
        return number(0, 100, &faults_.corruptPct);
    if (kind == QLatin1String("noise"))
        return number(0, 100, &faults_.noisePct);
    if (kind == QLatin1String("late"))
        return number(0, 60000, &faults_.lateMs);
    if (kind == QLatin1String("split")) {
        const QString v = w.value(1).toLower();
        if (w.size() != 2 || (v != QLatin1String("on") && v != QLatin1String("off"))) {
            *why = QStringLiteral("split needs on or off");
            return false;
        }
        faults_.split = v == QLatin1String("on");
        return true;
    }
    if (kind == QLatin1String("ff")) {
        Inverter *inv = known();
        if (inv)
            inv->ffPending = true;
        return inv;
    }
    if (kind == QLatin1String("reset")) {
        Inverter *inv = known();
        if (inv) {
            // Integrating first credits the energy made up to now to producedKwh as well;
            // afterwards only the counter restarts at 0, while producedKwh keeps its total.
            plant_.advance(*inv);
            inv->counterKwh = 0;
        }
        return inv;
    }
    if (kind == QLatin1String("close-after")) {
        int n = 0;
        // N counts the frames to come; 0 closes at once, after any queued bytes have gone out.
        if (!number(0, 1'000'000, &n))
            return false;
        if (master_ < 0) {
            *why = QStringLiteral("the port is closed already");
            return false;
        }
        faults_.closeAfter = n;
        if (n == 0) {
            closePending_ = true;
            if (out_.empty())
                hangUpSoon();
        }
        return true;
    }
    if (kind == QLatin1String("none") && w.size() == 1) {
        // Resets every global fault to the Faults defaults and clears every inverter's own faults
        // and pending FF. A close already pending stays pending.
        faults_ = Faults {};
        for (Inverter *inv : plant_.all()) {
            plant_.advance(*inv);
            inv->ffPending = false;
            inv->heal();
        }
        return true;
    }
    // "none" with an ID reaches here because the bare "none" was handled above.
    if (kind == QLatin1String("dead") || kind == QLatin1String("stuck") || kind == QLatin1String("weak")
        || kind == QLatin1String("shade") || kind == QLatin1String("state") || kind == QLatin1String("none"))
        return inverterFault(kind, w, why);
    *why = QStringLiteral("unknown fault: ") + w.join(QLatin1Char(' '));
    return false;
}

// The faults of one inverter: dead, stuck, weak, shade, state, none.
bool Simulator::inverterFault(const QString &kind, const QStringList &w, QString *why)
{
    const auto usage = [&](const char *text) {
        *why = QString::fromLatin1(text);
        return false;
    };
    // Word counts including the kind: weak and state take 3, shade 4, the others 2.
    const int words = kind == QLatin1String("weak") || kind == QLatin1String("state") ? 3
                      : kind == QLatin1String("shade")                                 ? 4
                                                                                       : 2;
    if (w.size() != words) {
        if (kind == QLatin1String("weak"))
            return usage("weak needs <id> <pct>");
        if (kind == QLatin1String("shade"))
            return usage("shade needs <id> <pct> <hh:mm>-<hh:mm>");
        if (kind == QLatin1String("state"))
            return usage("state needs <id> fault");
        return usage(kind == QLatin1String("none") ? "none needs nothing or <id>" : "needs <id>");
    }
    Inverter *inv = inverter(w[1]);
    if (!inv) {
        *why = QStringLiteral("unknown inverter: ") + w[1];
        return false;
    }
    int pct = 0;
    // Only weak and shade carry a percentage in the third word.
    if (words >= 3 && kind != QLatin1String("state")) {
        bool ok = false;
        pct = w[2].toInt(&ok);
        if (!ok || pct < 0 || pct > 100)
            return usage("the percentage must be 0..100");
    }
    int from = 0, to = 0;
    if (kind == QLatin1String("shade")) {
        // Example: 22:00-02:00 gives from 1320 and to 120, a span that wraps past midnight in
        // shadeAt; equal times make an empty span.
        const QStringList span = w[3].split(QLatin1Char('-'));
        const QTime a = QTime::fromString(span.value(0), QStringLiteral("HH:mm"));
        const QTime b = QTime::fromString(span.value(1), QStringLiteral("HH:mm"));
        if (span.size() != 2 || !a.isValid() || !b.isValid())
            return usage("the hours must be <hh:mm>-<hh:mm>");
        from = a.hour() * 60 + a.minute();
        to = b.hour() * 60 + b.minute();
    }
    if (kind == QLatin1String("state") && w[2].toLower() != QLatin1String("fault"))
        return usage("state knows only fault (fault none <id> ends it)");

    // What it made so far was made as it was.
    plant_.advance(*inv);
    // dead, stuck and state replace one another in trouble, while weak and shade set their own
    // fields, so they combine with each other and with any trouble.
    if (kind == QLatin1String("dead"))
        inv->trouble = Inverter::Trouble::Dead;
    else if (kind == QLatin1String("stuck"))
        inv->trouble = Inverter::Trouble::Stuck;
    else if (kind == QLatin1String("state"))
        inv->trouble = Inverter::Trouble::FaultState;
    else if (kind == QLatin1String("weak"))
        inv->weakPct = pct;
    else if (kind == QLatin1String("shade")) {
        inv->shadePct = pct;
        inv->shadeFromMin = from;
        inv->shadeToMin = to;
    } else {
        // "none <id>" ends this inverter's own faults and its pending FF; the global faults stay.
        inv->heal();
        inv->ffPending = false;
    }
    return true;
}

} // namespace sim
