#include "link/discovery.h"

#include "common/conversions.h"
#include "common/inverter_state.h"
#include "common/port_access.h"
#include "common/log_categories.h"
#include "common/seams.h"
#include "common/test_waits.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "link/command_pump.h"
#include "link/frame_codec.h"
#include "link/frame_link.h"
#include "link/link_events.h"
#include "link/link_transport.h"
#include "link/pass_recorder.h"
#include "link/poll_session.h"
#include "link/scan_cycle.h"
#include "link/serial_ports.h"
#include "link/station_lookup.h"
#include "store/station_model.h"

namespace {
constexpr int IdentifyTries = 3;
}

Discovery::Discovery(PollSession &session, StationModel &model, FrameLink *frames, CommandPump *pump, ScanCycle *scan,
                     PassRecorder *recorder, LogSink *log, LinkEvents *events, QObject *parent)
    : QObject(parent),
      m_session(session),
      m_model(model),
      m_frames(frames),
      m_pump(pump),
      m_scan(scan),
      m_recorder(recorder),
      m_log(log),
      m_events(events),
      m_portDelayMs(TestWaits::ms("port-pause", 3000)),
      m_identifyWaitMs(TestWaits::ms("identify", 1000))
{
    m_timer3.setObjectName(QStringLiteral("Timer3"));
    m_timer3.setInterval(10);
    m_timer3.setTimerType(Qt::PreciseTimer);
    connect(&m_timer3, &QTimer::timeout, this, &Discovery::Timer3Timer);
    connect(m_frames, &FrameLink::portLost, this, &Discovery::onPortLost);
    m_reconnect.setObjectName(QStringLiteral("ReconnectTimer"));
    m_reconnect.setInterval(TestWaits::ms("reconnect", 60000));
    connect(&m_reconnect, &QTimer::timeout, this, &Discovery::reconnectTick);
    m_portPause.setSingleShot(true);
    m_portPause.setTimerType(Qt::PreciseTimer);
    connect(&m_portPause, &QTimer::timeout, this, &Discovery::portPauseOver);
}

void Discovery::mirrorModem()
{
    if (m_session.Settings) {
        m_session.Settings->ModemPort = m_session.ModemPort;
        m_session.Settings->ModemID = m_session.ModemID;
    }
}

void Discovery::resetReplyTracking()
{
    PollSession &s = m_session;
    s.RxBuffer.clear();
    s.RxFrame.clear();
    s.Reply.reset();
    m_identifyWait.stop();
}

Discovery::ConnectStart Discovery::StartConnect()
{
    PollSession &s = m_session;
    if (s.Discovering && m_quiet) {
        // The user asks while a reconnect attempt runs: it becomes the user's discovery,
        // shown and reported as one.
        m_quiet = false;
        if (m_events)
            emit m_events->connectingChanged(true);
        if (m_log)
            m_log->AppendLog(true, LangText(Txt::TryingToConnect));
        return ConnectStart::JoinedReconnect;
    }
    if (s.Connected)
        return ConnectStart::AlreadyConnected;
    if (s.Discovering)
        return ConnectStart::AlreadyRunning;
    m_quiet = false;
    return beginDiscovery();
}

Discovery::ConnectStart Discovery::beginDiscovery()
{
    PollSession &s = m_session;
    m_portList.clear();
    m_permissionDenied.clear();
    m_heldByLock.clear();
    if (m_enumerate)
        m_enumerate(m_portList);
    else
        EnumerateSerialPorts(m_portList);
    if (m_events)
        emit m_events->portListChanged(m_portList);
    if (m_portList.isEmpty())
        return ConnectStart::NoSerialPort;
    if (m_events && !m_quiet)
        emit m_events->connectingChanged(true);
    s.ScanCursor = 0;
    if (m_log && !m_quiet)
        m_log->AppendLog(true, LangText(Txt::TryingToConnect));
    resetReplyTracking();
    s.Discovering = true;
    m_portIndex = m_portList.size() - 1;
    m_portPauseTaken = false;
    m_portPause.stop();
    m_timer3.start();
    return ConnectStart::Started;
}

void Discovery::Timer3Timer()
{
    PollSession &s = m_session;
    ReplyAttempt &r = s.Reply;
    if (!s.Discovering || m_portPause.isActive())
        return;

    if (r.is(ReplyAttempt::Phase::Failed)) {
        // A: the current port has failed. It is closed at once: a port that keeps sending
        // would otherwise keep a reply "awaited" (so the next port never opens) and, after the
        // last port, be read for as long as the user is being told.
        m_frames->closePort();
        resetReplyTracking();
        if (m_portIndex == -1) {
            s.ModemID.clear();
            mirrorModem();
            m_timer3.stop();
            s.Discovering = false;
            if (m_quiet) {
                endQuietAttempt();
                return;
            }
            // Ports this user may not open get their fix named, in the log and in the box.
            if (m_log && !m_permissionDenied.isEmpty())
                m_log->AppendLog(false, PortAccessAdvice(m_permissionDenied, LangText(Txt::PortsDenied),
                                                         LangText(Txt::PortsDeniedFix), QStringLiteral(" ")));
            if (m_log)
                for (const auto &[port, lock] : std::as_const(m_heldByLock))
                    m_log->AppendLog(false, LangText(Txt::PortLockedByOther).arg(port, lock));
            ConnectFailed();
            return;
        }
    } else if (r.is(ReplyAttempt::Phase::ResendDue)) {
        // B: the wait ran out, send again.
        s.RxBuffer.clear();
        s.RxFrame.clear();
        m_frames->SendFrame(Frame::identify());
        r.sent(false);
        m_identifyWait.start(m_identifyWaitMs);
    } else if (!s.RxFrame.isEmpty()) {
        // C: a complete reply is there.
        const Frame &reply = s.RxFrame;
        const bool ok = reply.size() == Frame::RequestSize && reply.checksumOk() && reply.code() == Frame::Identify;
        if (ok) {
            acceptIdentify();
            return;
        }
        s.RxBuffer.clear();
        s.RxFrame.clear();
        qCDebug(lcLink).noquote() << "discovery: not an identify reply on" << s.ModemPort << reply.toHex();
        if (r.tries() >= 2) {
            r.fail();
        } else {
            m_frames->SendFrame(Frame::identify());
            r.sent(false);
            m_identifyWait.start(m_identifyWaitMs);
        }
    } else if (r.is(ReplyAttempt::Phase::Idle)) {
        // D: nothing outstanding, open the next port.
        openNextPort();
    } else if (m_identifyWait.over()) {
        // E: the wait for the identify reply ran out.
        m_identifyWait.stop();
        r.timeUp(IdentifyTries);
    } else {
        // Still waiting (bytes that came unasked start the wait here).
        m_identifyWait.keep(m_identifyWaitMs);
    }
}

void Discovery::openNextPort()
{
    PollSession &s = m_session;
    if (m_portIndex <= -1) {
        m_frames->closePort();
        s.Reply.fail();
        return;
    }
    m_frames->closePort();
    if (!m_portPauseTaken) {
        // The one pause before the first port: the ticks rest until it is over.
        m_portPause.start(m_portDelayMs);
        return;
    }
    openPort();
}

void Discovery::portPauseOver()
{
    PollSession &s = m_session;
    m_portPauseTaken = true;
    // The discovery may have been called off, or the port tracking moved on, meanwhile.
    if (!s.Discovering || !s.Reply.is(ReplyAttempt::Phase::Idle))
        return;
    openPort();
}

void Discovery::openPort()
{
    PollSession &s = m_session;
    s.ModemPort = m_portList.value(m_portIndex);
    --m_portIndex;
    mirrorModem();
    bool ok = m_frames->openPort(s.ModemPort);
    qCDebug(lcLink).noquote() << "discovery: port" << s.ModemPort << (ok ? "opened" : "not opened:")
                              << (ok ? QString() : m_frames->transport()->errorString());
    if (!ok && m_frames->transport()->openDenied())
        m_permissionDenied << s.ModemPort;
    if (!ok && !m_frames->transport()->heldByLock().isEmpty())
        m_heldByLock.append({s.ModemPort, m_frames->transport()->heldByLock()});
    if (ok) {
        s.RxBuffer.clear();
        s.RxFrame.clear();
        ok = m_frames->SendFrame(Frame::identify()) && m_frames->isOpen();
    }
    if (ok) {
        s.Reply.sent(true);
        m_identifyWait.start(m_identifyWaitMs);
    } else {
        m_frames->closePort();
        s.Reply.fail();
    }
}

void Discovery::acceptIdentify()
{
    m_closedAfterLoss = false;
    PollSession &s = m_session;
    const bool quiet = m_quiet;
    m_quiet = false;
    m_reconnect.stop();
    s.ModemID = s.RxFrame.modemId();
    mirrorModem();
    resetReplyTracking();
    if (m_log)
        m_log->AppendLog(true,
                         LangText(Txt::FoundAt) + s.ModemPort + LangText(Txt::FoundId) + s.ModemID
                             + LangText(Txt::FoundConnected));
    m_timer3.stop();
    s.Discovering = false;
    s.Connected = true;
    s.SelectedInverterID.clear();
    if (m_events) {
        emit m_events->connectionStateChanged(true);
        emit m_events->dashboardRefreshNeeded();
        emit m_events->inverterDisplayRefreshNeeded();
    }
    m_scan->makePassDue();
    m_scan->SetScanning(s.settings().AutoScan);
    // Requests queued while the link was down (a new inverter) are served now.
    if (!m_pump->bothQueuesEmpty() && !m_pump->timer()->isActive())
        m_pump->timer()->start();
    if (m_events && !quiet)
        emit m_events->connectingChanged(false);
}

void Discovery::ConnectFailed()
{
    PollSession &s = m_session;
    // The user has been told the link is down: nothing may bring it up behind that message.
    m_reconnect.stop();
    m_quiet = false;
    s.Discovering = false;
    m_timer3.stop();
    m_portPause.stop();
    m_identifyWait.stop();
    m_scan->timer4()->stop();
    m_pump->ClearQueues();
    m_pump->timer()->stop();
    // The last port tried stays closed: nothing answered on it.
    m_frames->closePort();
    s.Connected = false;
    s.SelectedInverterID.clear();
    if (m_events) {
        emit m_events->connectionStateChanged(false);
        emit m_events->dashboardRefreshNeeded();
        emit m_events->inverterDisplayRefreshNeeded();
    }
    for (int i = 1; i <= m_model.InverterCount; ++i)
        linkdetail::ClearReadings(m_model.Inverters[i]);
    // The link is down for good now: the window tells the user before the log line and the
    // overlay's end.
    if (m_events)
        emit m_events->noDudoVurFound();
    if (m_log)
        m_log->AppendLog(false, LangText(Txt::ConnectFailed));
    if (m_events)
        emit m_events->connectingChanged(false);
}

void Discovery::Disconnect()
{
    // The user's (or the exit's) disconnection: no reconnecting by itself afterwards.
    m_reconnect.stop();
    m_quiet = false;
    // After a lost port the link was closed (its energy recorded, its line logged) already:
    // only a reconnect attempt under way is stopped.
    if (m_closedAfterLoss && !m_session.Connected) {
        m_timer3.stop();
        m_identifyWait.stop();
        m_session.Discovering = false;
        m_frames->closePort();
        return;
    }
    closeLink();
}

void Discovery::closeLink()
{
    PollSession &s = m_session;
    const bool wasDiscovering = s.Discovering && !m_quiet;
    m_quiet = false;
    if (!m_pump->bothQueuesEmpty())
        m_pump->ClearQueues();
    m_pump->timer()->stop();
    m_scan->SetScanning(false);
    if (m_events) {
        emit m_events->scanControlsChanged(false, false);
        emit m_events->connectionStateChanged(false);
    }
    m_scan->timer2()->stop();
    m_timer3.stop();
    m_portPause.stop();
    m_scan->timer4()->stop();
    s.Discovering = false;
    m_pump->dropCurrentCommand();
    resetReplyTracking();
    s.ScanCursor = 0;
    m_scan->forgetStoppedPass();

    // What the inverters produced since the last pass goes to the history once.
    if (m_recorder)
        m_recorder->RecordPass();

    s.Connected = false;
    m_frames->closePort();
    s.SelectedInverterID.clear();
    if (m_events) {
        emit m_events->dashboardRefreshNeeded();
        emit m_events->inverterDisplayRefreshNeeded();
    }
    for (int i = 1; i <= m_model.InverterCount; ++i) {
        InverterEntry &e = m_model.Inverters[i];
        e.State = StateCode(InverterState::Off);
        e.BusyMark = 0;
        e.RedrawMark = false;
        linkdetail::ClearReadings(e);
    }
    if (m_events) {
        emit m_events->inverterListRebuildNeeded();
        if (wasDiscovering)
            emit m_events->connectingChanged(false);
    }
    if (m_log)
        m_log->AppendLog(true, LangText(Txt::DudoVurDisconnected));
}

void Discovery::onPortLost(const QString &reason)
{
    PollSession &s = m_session;
    if (s.Discovering) {
        // The port under trial went away: skip it like one that does not answer.
        s.Reply.fail();
        return;
    }
    if (!s.Connected)
        return;
    // The system's own text ("Inappropriate ioctl for device") says little to the owner: say
    // what happened and keep it in brackets.
    const QString why = reason.trimmed().isEmpty() ? QString() : QStringLiteral(" (") + reason.trimmed() + u')';
    if (m_log)
        m_log->AppendLog(false, LangText(Txt::LinkPortLost).arg(s.ModemPort, why) + LangText(Txt::Failed));
    closeLink();
    m_closedAfterLoss = true;
    // Nobody may be there to press Connect: try again by itself until the DudoVur answers or
    // the user disconnects.
    if (m_log)
        m_log->AppendLog(true, LangText(Txt::LinkReconnecting)
                                   .arg(s.ModemPort, FormatNumber(m_reconnect.interval() / 1000.0)));
    m_reconnect.start();
}

void Discovery::reconnectTick()
{
    PollSession &s = m_session;
    if (s.Connected) {
        m_reconnect.stop();
        return;
    }
    if (s.Discovering)
        return;  // an attempt (the user's or ours) is still running
    m_quiet = true;
    beginDiscovery();
    if (!s.Discovering)
        m_quiet = false;  // no port to try this time
}

void Discovery::endQuietAttempt()
{
    // As ConnectFailed, without the box and the log line: the next attempt follows.
    PollSession &s = m_session;
    m_quiet = false;
    m_portPause.stop();
    m_scan->timer4()->stop();
    m_pump->ClearQueues();
    m_pump->timer()->stop();
    s.Connected = false;
    s.SelectedInverterID.clear();
    for (int i = 1; i <= m_model.InverterCount; ++i)
        linkdetail::ClearReadings(m_model.Inverters[i]);
}
