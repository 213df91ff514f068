/*
 * Provides an in-memory transport and a rig that wires a complete DudoVurLink to shared test
 * doubles, plus helpers that build hex-text frames. FakeTransport logs every open and write. Its
 * optional responder turns each written frame into pieces that are queued on the event loop, so
 * replies always arrive after write() returns, one dataArrived per piece. readAll then hands over
 * and clears what has piled up. LinkRig builds the model and recorder before the link that
 * references them, owns the transport whichever way it was supplied, and tears the link down
 * first.
 */
#include "link_fakes.h"

#include <QTimer>

bool FakeTransport::open(const QString &deviceName)
{
    opened << deviceName;
    // The denied flag is refreshed on every attempt, before the failure check, so openDenied()
    // reflects the last name tried even when failOpen also refuses.
    m_denied = denied.contains(deviceName);
    if (failOpen || m_denied)
        return false;
    m_open = true;
    return true;
}

bool FakeTransport::write(const QByteArray &bytes)
{
    if (!m_open)
        return false;
    writes << bytes;
    if (responder) {
        // Each returned piece becomes its own delayed arrival, which lets a test split or repeat
        // replies.
        const QByteArrayList pieces = responder(bytes);
        for (const QByteArray &p : pieces)
            deliver(p);
    }
    return true;
}

QByteArray FakeTransport::readAll()
{
    QByteArray out;
    // Swapping leaves m_pending empty, so each arrival is handed out exactly once.
    out.swap(m_pending);
    return out;
}

void FakeTransport::deliver(const QByteArray &bytes)
{
    // A zero-delay shot runs after control returns to the event loop; bytes arriving after close()
    // or vanish() are dropped.
    QTimer::singleShot(0, this, [this, bytes] {
        if (!m_open)
            return;
        m_pending += bytes;
        emit dataArrived();
    });
}

void FakeTransport::vanish()
{
    // Emits deviceLost only on the open-to-closed transition, so a second call is silent.
    if (!m_open)
        return;
    m_open = false;
    emit deviceLost(QStringLiteral("device gone"));
}

namespace {
QString checksumOf(const QString &hex)
{
    // QByteArray::fromHex skips non-hex characters, so spaced text works; e.g. "01 02 FF" sums to
    // 258, and 258 % 256 = 2 gives "02".
    const QByteArray b = QByteArray::fromHex(hex.toLatin1());
    int sum = 0;
    for (char c : b)
        sum += uchar(c);
    return QStringLiteral("%1").arg(sum % 256, 2, 16, QLatin1Char('0')).toUpper();
}

QString spaced(const QString &digits)
{
    QStringList bytes;
    // Takes digit pairs and drops an odd trailing digit: "41200000" becomes "41 20 00 00", "123"
    // becomes "12".
    for (int i = 0; i + 1 < digits.size(); i += 2)
        bytes << digits.mid(i, 2).toUpper();
    return bytes.join(QLatin1Char(' '));
}
}  // namespace

QString WithChecksum(const QString &fourteenBytes)
{
    return fourteenBytes + QLatin1Char(' ') + checksumOf(fourteenBytes);
}

QString StateReply(const QString &modemId, const QString &area, const QString &inverterId, const QString &energyHex,
                   const QString &dcV, const QString &dcA, const QString &acV, const QString &acA, int temperature)
{
    const QString head = QStringLiteral("43 C0 ") + spaced(modemId) + QLatin1Char(' ')
        + spaced(area.isEmpty() ? QStringLiteral("0000") : area) + QLatin1Char(' ') + spaced(inverterId)
        + QLatin1Char(' ') + spaced(energyHex);
    const QString tail = QLatin1Char(' ') + dcV + QLatin1Char(' ') + dcA + QLatin1Char(' ') + acV + QLatin1Char(' ')
        + acA + QStringLiteral(" 00 00 00 ")
        + QStringLiteral("%1").arg(temperature, 2, 16, QLatin1Char('0')).toUpper();
    return WithChecksum(head) + tail;
}

LinkRig::LinkRig(LinkTransport *transport) : model(std::make_unique<StationModel>())
{
    recorder = std::make_unique<CountingRecorder>(model.get());
    if (!transport) {
        fake = new FakeTransport;
        transport = fake;
    }
    // The rig owns the transport in both cases; fake stays null for a caller-supplied one.
    ownedTransport.reset(transport);
    model->LastDayDate = clock.now();
    settings.ScanWaitTime = 5000;  // 0.5 s
    link = std::make_unique<DudoVurLink>(session, ops, scan, *model, &settings, &log, &clock, recorder.get(),
                                         transport);
    link->discovery()->setPortDelayMs(0);
}

LinkRig::~LinkRig()
{
    // Destroys the link before the transport, recorder and model it was given.
    link.reset();
}

void LinkRig::addInverter(const QString &id, const QString &area)
{
    // Pre-increment fills slots from 1: with InverterCount 0 the first inverter lands in slot 1.
    const int n = ++model->InverterCount;
    model->Inverters[n].InverterID = id;
    model->Inverters[n].DataPlusID = area;
}

void LinkRig::bringUp(const QString &modemId, const QString &port)
{
    session.ModemID = modemId;
    session.ModemPort = port;
    session.Connected = true;
    // Only a rig-made transport is opened here; a supplied one is left to the caller.
    if (fake)
        fake->open(port);
}
