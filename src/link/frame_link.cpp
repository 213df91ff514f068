/*
 * Sends request frames on the transport and rebuilds replies, which the port may deliver in
 * pieces, into the shared session's RxFrame. A send logs the frame, empties RxBuffer and writes
 * the bytes. Each data event reads everything available and passes it to ReceiveBytes.
 * ReceiveBytes gathers chunks until they reach the expected length: 27 bytes when the gathered
 * bytes start 43 C0, 15 otherwise. An exact length becomes the reply and marks the session's
 * ReplyAttempt complete. A piece that overshoots the length is logged and thrown away.
 */
#include "link/frame_link.h"

#include "common/log_categories.h"
#include "common/seams.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "link/frame_codec.h"
#include "link/link_transport.h"
#include "link/poll_session.h"

namespace {
// Only the first two bytes choose the length, so a buffer holding just 43 is measured against 15
// even if the next chunk starts with C0.
bool isStateReplyStart(const QByteArray &b)
{
    return b.size() >= 2 && quint8(b[0]) == Frame::StartByte && quint8(b[1]) == Frame::State;
}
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

bool FrameLink::SendFrame(const Frame &frame)
{
    return send(frame.bytes(), frame.toHex());
}

bool FrameLink::SendFrame(const QString &frameText)
{
    return send(HexTextToBytes(frameText), frameText);
}

bool FrameLink::send(const QByteArray &bytes, const QString &text)
{
    // Nothing is logged or cleared on a closed port, and the caller still sees true.
    if (!m_transport->isOpen())
        return true;
    qCDebug(lcLink).noquote() << "tx" << m_session.ModemPort << text;
    if (m_session.ShowCommunicationLogs && m_log)
        m_log->AppendLog(true, LangText(Txt::TxLine).arg(m_session.ModemPort, text));
    // Emptied before the write, so leftovers of an earlier reply are not joined to the answer to
    // this frame.
    m_session.RxBuffer.clear();
    return m_transport->write(bytes);
}

void FrameLink::COMPortRxData()
{
    const QByteArray bytes = m_transport->readAll();
    if (!bytes.isEmpty())
        ReceiveBytes(bytes);
}

void FrameLink::ReceiveBytes(const QByteArray &chunk)
{
    PollSession &s = m_session;

    if (!s.RxBuffer.isEmpty()) {
        // The limit follows the bytes already gathered, not the new chunk. For example, 43 C1 plus
        // 6 more bytes (8) and a chunk of 7 join to 15 and complete; a chunk of 9 joins to 17 and
        // is discarded.
        const int limit = isStateReplyStart(s.RxBuffer) ? Frame::StateReplySize : Frame::RequestSize;
        const QByteArray joined = s.RxBuffer + chunk;
        if (joined.size() < limit) {
            s.RxBuffer = joined;
            // Moves an Idle attempt to Awaiting, so unasked bytes are tracked as a reply in
            // flight.
            s.Reply.replyArriving();
            return;
        }
        if (joined.size() == limit) {
            completeReply(joined);
            return;
        }
        // The assembly went wrong: drop what was gathered and start again with
        // the new piece, which may itself be a whole reply.
        logRx(s.RxBuffer);
        s.RxBuffer.clear();
    }

    s.RxBuffer = chunk;
    s.Reply.replyArriving();
    // A fresh chunk shorter than 15 bytes waits in RxBuffer for the rest.
    if (chunk.size() < Frame::RequestSize)
        return;
    if (isStateReplyStart(chunk)) {
        // A longer piece stays and is cleared by the next arrival or the next send.
        if (chunk.size() == Frame::StateReplySize)
            completeReply(chunk);
        return;
    }
    if (chunk.size() == Frame::RequestSize) {
        completeReply(chunk);
        return;
    }
    // A chunk longer than 15 bytes that is not a state reply is logged and dropped.
    logRx(chunk);
    s.RxBuffer.clear();
}

void FrameLink::completeReply(const QByteArray &bytes)
{
    qCDebug(lcLink).noquote() << "rx" << m_session.ModemPort << BytesToHexText(bytes);
    // RxFrame is set before replyComplete(), so whatever reacts to completion already finds the
    // frame.
    m_session.RxFrame = Frame(bytes);
    logRx(bytes);
    m_session.RxBuffer.clear();
    m_session.Reply.replyComplete();
}

void FrameLink::logRx(const QByteArray &bytes)
{
    // Also used for discarded bytes, so these still show in the communication log when logging is
    // on.
    if (m_session.ShowCommunicationLogs && m_log)
        m_log->AppendLog(true, LangText(Txt::RxLine).arg(m_session.ModemPort, BytesToHexText(bytes)));
}
