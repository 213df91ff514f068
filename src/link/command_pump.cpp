#include "link/command_pump.h"

#include "common/conversions.h"
#include "common/seams.h"
#include "common/wait_with_messages.h"
#include "i18n/lang_table.h"
#include "link/command_queue.h"
#include "link/frame_codec.h"
#include "link/frame_link.h"
#include "link/link_events.h"
#include "link/reply_decoder.h"
#include "link/scan_cycle.h"
#include "link/station_lookup.h"
#include "store/station_model.h"

#include <cmath>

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
      m_log(log)
{
    m_timer1.setObjectName(QStringLiteral("Timer1"));
    m_timer1.setInterval(10);
    m_timer1.setTimerType(Qt::PreciseTimer);
    connect(&m_timer1, &QTimer::timeout, this, &CommandPump::Timer1Timer);
}

bool CommandPump::bothQueuesEmpty() const
{
    return m_ops.isEmpty() && m_scanQueue.isEmpty();
}

bool CommandPump::Enqueue(QueueKind kind, const QString &frame)
{
    const bool stored = queue(kind).push(frame);
    // The pump has nothing to do while the link is down; discovery starts it
    // when the link comes up with entries waiting.
    if (!m_timer1.isActive() && m_session.Connected && !bothQueuesEmpty()) {
        m_session.PumpBusy = false;
        m_timer1.start();
    }
    return stored;
}

void CommandPump::TakeNextCommand()
{
    if (!m_ops.isEmpty()) {
        m_session.CurrentCommand = m_ops.head();
        m_session.CurrentQueue = QueueKind::Operations;
    } else if (!m_scanQueue.isEmpty()) {
        m_session.CurrentCommand = m_scanQueue.head();
        m_session.CurrentQueue = QueueKind::Scan;
    } else {
        m_session.CurrentCommand.clear();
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
}

void CommandPump::transmit(bool first)
{
    PollSession &s = m_session;
    m_frames->SendFrame(s.CurrentCommand);
    s.CommandFailed = false;
    s.ResendDue = false;
    s.TryCount = first ? 1 : s.TryCount + 1;
    s.AwaitingReply = true;
    s.WaitedMs = 0;
}

void CommandPump::Timer1Timer()
{
    PollSession &s = m_session;
    if (s.ModemID.isEmpty() || !s.Connected || s.PumpBusy)
        return;
    s.PumpBusy = true;

    if (s.CurrentCommand.isEmpty())
        TakeNextCommand();
    if (s.CurrentCommand.isEmpty()) {
        s.WaitedMs = 0;
        s.PumpBusy = false;
        return;
    }

    const QString cmd = s.CurrentCommand;
    const QString code = FrameField(cmd, 4, 5);
    const QString inverterId = DigitsOnly(FrameField(cmd, 19, 29));
    const QString param = DigitsOnly(FrameField(cmd, 31, 41));
    const int slot = m_model.slotOf(inverterId);
    s.ReplyWaitMs = int(std::llround(double(s.settings().ScanWaitTime) / 10.0));
    s.MaxTries = 3;

    if (s.CommandFailed) {
        failCommand(code, inverterId, param, slot);
    } else if (s.ResendDue) {
        s.RxBuffer.clear();
        s.RxFrame.clear();
        WaitWithMessages(100);
        if (s.Connected && s.CurrentCommand == cmd)
            transmit(false);
    } else if (!s.RxFrame.isEmpty()) {
        const bool accepted = m_decoder && m_decoder->DecodeResponse(cmd, s.RxFrame);
        if (accepted) {
            s.RxBuffer.clear();
            s.RxFrame.clear();
            // The decoder may have ended the pass or the link; the command is done either way.
            if (s.CurrentCommand == cmd)
                AdvanceQueue(s.CurrentQueue);
            s.CommandFailed = false;
            s.ResendDue = false;
            s.WaitedMs = 0;
            s.TryCount = 0;
            s.CurrentCommand.clear();
        } else if (s.WaitedMs < s.ReplyWaitMs) {
            s.WaitedMs += 10;
        } else if (s.TryCount < s.MaxTries) {
            s.RxBuffer.clear();
            s.RxFrame.clear();
            WaitWithMessages(10);
            if (s.Connected && s.CurrentCommand == cmd)
                transmit(false);
        } else {
            s.RxBuffer.clear();
            s.RxFrame.clear();
            s.CommandFailed = true;
        }
    } else if (!s.AwaitingReply) {
        WaitWithMessages(10);
        if (s.Connected && s.CurrentCommand == cmd)
            transmit(true);
    } else if (s.WaitedMs >= s.ReplyWaitMs) {
        if (s.TryCount >= s.MaxTries) {
            s.CommandFailed = true;
            s.ResendDue = false;
        } else {
            s.ResendDue = true;
        }
        s.AwaitingReply = false;
        s.WaitedMs = 0;
    } else {
        s.WaitedMs += 10;
    }
    s.PumpBusy = false;
}

void CommandPump::failCommand(const QString &code, const QString &inverterId, const QString &param, int slot)
{
    PollSession &s = m_session;
    QString opening;
    QString closing = QStringLiteral("].....");
    if (code == QLatin1String("C0")) {
        opening = QStringLiteral("[Get-Inverter:");
        closing = QStringLiteral("-States].....");
    } else if (code == QLatin1String("C1")) {
        if (param == QLatin1String("00000001"))
            opening = QStringLiteral("[Turn On-Inverter:");
        else if (param == QLatin1String("00000002"))
            opening = QStringLiteral("[Turn Off-Inverter:");
        else
            opening = QStringLiteral("[Reboot-Inverter:");
    } else if (code == QLatin1String("C3")) {
        opening = QStringLiteral("[Set-Inverter:");
        closing = QStringLiteral("-Power Grade].....");
    }
    if (!opening.isEmpty() && m_log)
        m_log->AppendLog(false, QStringLiteral("DudoVur@") + s.ModemPort + opening + inverterId + closing
                                    + LangText(11));

    const QueueKind from = s.CurrentQueue;
    const bool lastOfPass = code == QLatin1String("C0") && from == QueueKind::Scan
        && m_model.InverterCount > 0 && inverterId == m_model.Inverters[m_model.InverterCount].InverterID;

    if (slot > 0) {
        InverterEntry &e = m_model.Inverters[slot];
        if (e.State != 3) {
            e.State = 2;
            linkdetail::ClearReadings(e);
            e.BusyMark = 0;
            e.RedrawMark = true;
        }
    }

    s.RxBuffer.clear();
    s.RxFrame.clear();
    s.TryCount = 0;
    AdvanceQueue(from);
    s.AwaitingReply = false;
    s.CommandFailed = false;
    s.WaitedMs = 0;
    s.CurrentCommand.clear();

    if (slot > 0 && m_events) {
        emit m_events->inverterChanged(slot);
        emit m_events->inverterDisplayRefreshNeeded();
    }
    // The pass is recorded after the failed inverter is marked, so its row shows the fault.
    if (lastOfPass && m_scan)
        m_scan->FinishScanPass();
}
