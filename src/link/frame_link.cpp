#include "link/frame_link.h"

#include "common/conversions.h"
#include "common/seams.h"
#include "common/wait_with_messages.h"
#include "link/frame_codec.h"
#include "link/link_transport.h"
#include "link/poll_session.h"

namespace {
constexpr int ShortReplyDigits = 30;  // 15 bytes
constexpr int StateReplyDigits = 54;  // 27 bytes
const QString StateReplyStart = QStringLiteral("43C0");
}  // namespace

FrameLink::FrameLink(PollSession &session, LinkTransport *transport, LogSink *log, QObject *parent)
    : QObject(parent), m_session(session), m_transport(transport), m_log(log)
{
    connect(m_transport, &LinkTransport::dataArrived, this, &FrameLink::COMPortRxData);
    connect(m_transport, &LinkTransport::deviceLost, this, &FrameLink::portLost);
}

bool FrameLink::openPort(const QString &deviceName)
{
    return m_transport->open(deviceName);
}

void FrameLink::closePort()
{
    m_transport->close();
}

bool FrameLink::isOpen() const
{
    return m_transport->isOpen();
}

bool FrameLink::SendFrame(const QString &frame)
{
    if (!m_transport->isOpen())
        return true;
    ProcessPendingMessages();
    if (!m_transport->isOpen())  // the device may have gone while events ran
        return true;
    if (m_session.ShowCommunicationLogs && m_log)
        m_log->AppendLog(true, QStringLiteral("[Tx@") + m_session.ModemPort + QStringLiteral("][") + frame
                             + QStringLiteral("]  "));
    m_session.RxBuffer.clear();
    return m_transport->write(HexTextToBytes(frame));
}

void FrameLink::COMPortRxData()
{
    const QByteArray bytes = m_transport->readAll();
    if (!bytes.isEmpty())
        ReceiveBytes(bytes);
}

void FrameLink::ReceiveBytes(const QByteArray &bytes)
{
    QString chunk = QString::fromLatin1(bytes.toHex().toUpper());
    PollSession &s = m_session;

    if (!s.RxBuffer.isEmpty()) {
        const int limit = s.RxBuffer.startsWith(StateReplyStart) ? StateReplyDigits : ShortReplyDigits;
        const QString joined = s.RxBuffer + chunk;
        if (joined.size() < limit) {
            s.RxBuffer = joined;
            s.AwaitingReply = true;
            return;
        }
        if (joined.size() == limit) {
            completeReply(joined);
            return;
        }
        // The assembly went wrong: drop what was gathered and start again with
        // the new piece, which may itself be a whole reply.
        logRx(SpacedHex(s.RxBuffer));
        s.RxBuffer.clear();
    }

    s.RxBuffer = chunk;
    s.AwaitingReply = true;
    if (chunk.size() < ShortReplyDigits)
        return;
    if (chunk.startsWith(StateReplyStart)) {
        // A longer piece stays and is cleared by the next arrival or the next send.
        if (chunk.size() == StateReplyDigits)
            completeReply(chunk);
        return;
    }
    if (chunk.size() == ShortReplyDigits) {
        completeReply(chunk);
        return;
    }
    logRx(SpacedHex(chunk));
    s.RxBuffer.clear();
}

void FrameLink::completeReply(const QString &digits)
{
    m_session.RxFrame = SpacedHex(digits);
    logRx(m_session.RxFrame);
    m_session.RxBuffer.clear();
    m_session.AwaitingReply = false;
}

void FrameLink::logRx(const QString &text)
{
    if (m_session.ShowCommunicationLogs && m_log)
        m_log->AppendLog(true, QStringLiteral("[Rx@") + m_session.ModemPort + QStringLiteral("][") + text
                             + QLatin1Char(']'));
}
