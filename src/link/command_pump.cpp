#include "link/command_pump.h"

#include "common/inverter_state.h"
#include "common/log_categories.h"
#include "common/seams.h"
#include "common/test_waits.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "link/command_queue.h"
#include "link/frame_codec.h"
#include "link/frame_link.h"
#include "link/link_events.h"
#include "link/operation_lines.h"
#include "link/reply_attempt.h"
#include "link/reply_decoder.h"
#include "link/scan_cycle.h"
#include "link/station_lookup.h"
#include "store/station_model.h"

#include <cmath>

namespace {
constexpr int SendPauseMs = 10;     // before every transmission
constexpr int ResendPauseMs = 100;  // before a resend after the reply wait ran out
}  // namespace

CommandPump::CommandPump(PollSession &session, CommandQueue &operationQueue, CommandQueue &scanQueue,
                         StationModel &model, FrameLink *frames, LinkEvents *events, LogSink *log,
                         QObject *parent)
    : QObject(parent),
      m_session(session),
      m_ops(operationQueue),
      m_scanQueue(scanQueue),
      m_model(model),
      m_frames(frames),
      m_events(events),
      m_log(log),
      m_replyWaitMs(TestWaits::ms("reply", 0))
{
    m_timer1.setObjectName(QStringLiteral("Timer1"));
    m_timer1.setInterval(10);
    m_timer1.setTimerType(Qt::PreciseTimer);
    connect(&m_timer1, &QTimer::timeout, this, &CommandPump::Timer1Timer);
    m_pause.setSingleShot(true);
    m_pause.setTimerType(Qt::PreciseTimer);
    connect(&m_pause, &QTimer::timeout, this, &CommandPump::pauseOver);
}

bool CommandPump::bothQueuesEmpty() const
{
    return m_ops.isEmpty() && m_scanQueue.isEmpty();
}

bool CommandPump::Enqueue(QueueKind kind, const QString &frameText)
{
    return Enqueue(kind, Frame::fromHex(frameText.trimmed()));
}

bool CommandPump::Enqueue(QueueKind kind, const Frame &frame)
{
    const bool stored = queue(kind).push(frame);
    // The pump has nothing to do while the link is down; discovery starts it
    // when the link comes up with entries waiting.
    if (!m_timer1.isActive() && m_session.Connected && !bothQueuesEmpty())
        m_timer1.start();
    return stored;
}

void CommandPump::TakeNextCommand()
{
    if (!m_ops.isEmpty()) {
        m_current = m_ops.head();
        m_session.CurrentQueue = QueueKind::Operations;
    } else if (!m_scanQueue.isEmpty()) {
        m_current = m_scanQueue.head();
        m_session.CurrentQueue = QueueKind::Scan;
    } else {
        m_current.clear();
    }
}

void CommandPump::AdvanceQueue(QueueKind kind)
{
    queue(kind).removeHead();
    if (bothQueuesEmpty())
        m_timer1.stop();
}

void CommandPump::ClearQueues()
{
    m_ops.clear();
    m_scanQueue.clear();
    if (m_session.ScanRunning) {
        m_session.ScanRunning = false;
        if (m_events)
            emit m_events->scanningChanged(false);
    }
    m_timer1.stop();
    m_pause.stop();
    m_replyWait.stop();
}

void CommandPump::dropCurrentCommand()
{
    m_current.clear();
    m_pause.stop();
    m_replyWait.stop();
}

int CommandPump::replyWaitMs() const
{
    // SCANWAITTIME is seconds x 10000: a whole number of milliseconds.
    return m_replyWaitMs > 0 ? m_replyWaitMs : int(std::llround(double(m_session.settings().ScanWaitTime) / 10.0));
}

void CommandPump::transmit(bool first)
{
    m_frames->SendFrame(m_current);
    m_session.Reply.sent(first);
    m_replyWait.start(replyWaitMs());
}

void CommandPump::sendAfterPause(bool first, int ms)
{
    m_pausedCommand = m_current;
    m_pausedFirst = first;
    m_pause.start(ms);
}

void CommandPump::pauseOver()
{
    const PollSession &s = m_session;
    // The link may have gone down, or the command been dropped, during the pause.
    if (s.Connected && !m_current.isEmpty() && m_current == m_pausedCommand)
        transmit(m_pausedFirst);
    m_pausedCommand.clear();
}

void CommandPump::Timer1Timer()
{
    PollSession &s = m_session;
    ReplyAttempt &r = s.Reply;
    if (s.ModemID.isEmpty() || !s.Connected || m_pause.isActive())
        return;

    if (m_current.isEmpty())
        TakeNextCommand();
    if (m_current.isEmpty()) {
        m_replyWait.stop();
        return;
    }

    const Frame cmd = m_current;
    const int slot = m_model.slotOf(cmd.inverterId());

    if (r.is(ReplyAttempt::Phase::Failed)) {
        failCommand(cmd, slot);
    } else if (r.is(ReplyAttempt::Phase::ResendDue)) {
        s.RxBuffer.clear();
        s.RxFrame.clear();
        sendAfterPause(false, ResendPauseMs);
    } else if (!s.RxFrame.isEmpty()) {
        // A reply of the inverter asked, even one the decoder refuses, says it answers (plant
        // health tells a silent inverter from one that answers with a fault).
        if (slot > 0 && cmd.code() == Frame::State && s.RxFrame.checksumOk()
            && s.RxFrame.digits(Frame::Field::InverterId) == cmd.digits(Frame::Field::InverterId))
            m_model.Inverters[slot].Answered = true;
        const bool accepted = m_decoder && m_decoder->DecodeResponse(cmd, s.RxFrame);
        if (accepted) {
            s.RxBuffer.clear();
            s.RxFrame.clear();
            // The decoder may have ended the pass or the link; the command is done either way.
            if (m_current == cmd)
                AdvanceQueue(s.CurrentQueue);
            // Done. Bytes of a further reply that arrived meanwhile still hold the
            // next command back until its wait runs out.
            const bool arriving = r.awaitingReply();
            r.reset();
            m_replyWait.stop();
            if (arriving)
                r.replyArriving();
            m_current.clear();
        } else if (!m_replyWait.over()) {
            m_replyWait.keep(replyWaitMs());  // a reply that came before the command went out
        } else if (r.tries() < MaxTries) {
            s.RxBuffer.clear();
            s.RxFrame.clear();
            sendAfterPause(false, SendPauseMs);
        } else {
            s.RxBuffer.clear();
            s.RxFrame.clear();
            r.fail();
        }
    } else if (r.is(ReplyAttempt::Phase::Idle)) {
        sendAfterPause(true, SendPauseMs);
    } else if (m_replyWait.over()) {
        m_replyWait.stop();
        r.timeUp(MaxTries);
    } else {
        m_replyWait.keep(replyWaitMs());  // bytes that came unasked
    }
}

void CommandPump::failCommand(const Frame &cmd, int slot)
{
    qCDebug(lcLink).noquote() << "pump: no answer after" << m_session.Reply.tries() << "transmissions:" << cmd.toHex();
    PollSession &s = m_session;
    const QString inverterId = cmd.inverterId();
    // Firmware and counter requests fail without a line.
    if (const QString line = OperationLine(cmd, s.ModemPort, false); !line.isEmpty() && m_log)
        m_log->AppendLog(false, line);

    const QueueKind from = s.CurrentQueue;
    const bool lastOfPass = cmd.code() == Frame::State && from == QueueKind::Scan && m_model.InverterCount > 0
        && inverterId == m_model.Inverters[m_model.InverterCount].InverterID;

    if (slot > 0) {
        InverterEntry &e = m_model.Inverters[slot];
        if (e.State != StateCode(InverterState::Null)) {
            e.State = StateCode(InverterState::Fault);
            linkdetail::ClearReadings(e);
            e.BusyMark = 0;
            e.RedrawMark = true;
        }
    }

    s.RxBuffer.clear();
    s.RxFrame.clear();
    AdvanceQueue(from);
    s.Reply.reset();
    m_replyWait.stop();
    m_current.clear();

    if (slot > 0 && m_events) {
        emit m_events->inverterChanged(slot);
        emit m_events->inverterDisplayRefreshNeeded();
    }
    // The pass is recorded after the failed inverter is marked, so its row shows the fault.
    if (lastOfPass && m_scan)
        m_scan->FinishScanPass();
}
