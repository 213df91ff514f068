/*
 * Polls every inverter in the registry from three Qt timers over the shared PollSession and
 * StationModel. Timer4 counts 250 ms ticks and, while connected and scanning, starts Timer2 once
 * per pass interval. Timer2 then enqueues one State request at a time, walking ScanCursor from 1
 * to InverterCount. The reply decoder calls FinishScanPass on the last inverter's scan reply,
 * which saves the list and records the pass.
 */
#include "link/scan_cycle.h"

#include "common/seams.h"
#include "common/test_waits.h"
#include "link/command_pump.h"
#include "link/command_queue.h"
#include "link/frame_codec.h"
#include "link/link_events.h"
#include "link/pass_recorder.h"
#include "link/poll_session.h"
#include "store/station_model.h"

ScanCycle::ScanCycle(PollSession &session, StationModel &model, CommandPump *pump, PassRecorder *recorder,
                     const Clock *clock, LinkEvents *events, QObject *parent)
    : QObject(parent),
      m_session(session),
      m_model(model),
      m_pump(pump),
      m_recorder(recorder),
      m_clock(clock),
      m_events(events),
      m_passIntervalMs(TestWaits::ms("pass-interval", 0))
{
    m_timer2.setObjectName(QStringLiteral("Timer2"));
    m_timer2.setInterval(10);
    m_timer2.setTimerType(Qt::PreciseTimer);
    connect(&m_timer2, &QTimer::timeout, this, &ScanCycle::Timer2Timer);

    m_timer4.setObjectName(QStringLiteral("Timer4"));
    m_timer4.setInterval(250);
    connect(&m_timer4, &QTimer::timeout, this, &ScanCycle::Timer4Timer);

    m_timerStatus.setObjectName(QStringLiteral("TimerStatus"));
    m_timerStatus.setInterval(1000);
    connect(&m_timerStatus, &QTimer::timeout, this, &ScanCycle::TimerStatusTimer);
    m_timerStatus.start();
}

void ScanCycle::SetScanning(bool on)
{
    PollSession &s = m_session;
    const bool was = s.ScanRunning;
    if (on) {
        s.ScanRunning = true;
        m_timer4.start();
        // Timer2 restarts only when stopScan caught a pass under way; ScanCursor was left where it
        // stopped, so the pass goes on with the next inverter.
        if (m_resumePass)
            m_timer2.start();
        m_resumePass = false;
    } else {
        m_timer2.stop();
        s.ScanRunning = false;
    }
    if (m_events) {
        emit m_events->scanControlsChanged(!on, on);
        if (was != s.ScanRunning)
            emit m_events->scanningChanged(s.ScanRunning);
    }
}

void ScanCycle::startScan()
{
    SetScanning(true);
}

void ScanCycle::stopScan()
{
    // Read before SetScanning(false) stops Timer2, which would make it always false.
    m_resumePass = m_timer2.isActive();
    SetScanning(false);
}

void ScanCycle::FinishScanPass()
{
    if (m_recorder) {
        m_recorder->SaveInverterList();
        m_recorder->RecordPass();
    }
    if (m_events)
        emit m_events->scanPassFinished();
}

void ScanCycle::Timer2Timer()
{
    PollSession &s = m_session;
    if (!s.ScanRunning) {
        m_timer2.stop();
        return;
    }
    if (!s.Connected) {
        m_gap.stop();
        return;
    }
    // The first tick that finds no wait starts one, so even a pass's first request comes a full
    // gap after Timer2 starts.
    if (!m_gap.over()) {
        m_gap.keep(feedGapMs());
        return;
    }
    m_gap.stop();
    // Stopping clears over(), so a busy pump makes the next tick start a fresh gap; a request goes
    // out only when a gap ends with both queues empty.
    if (!m_pump->bothQueuesEmpty())
        return;
    ++s.ScanCursor;
    if (s.ScanCursor >= 1 && s.ScanCursor <= m_model.InverterCount) {
        InverterEntry &e = m_model.Inverters[s.ScanCursor];
        m_pump->Enqueue(QueueKind::Scan, Frame::request(Frame::State, s.ModemID, e.DataPlusID, e.InverterID, 0));
        if (e.BusyMark == 0)
            e.BusyMark = 1;
    }
    // With three inverters the feeder sends 1, 2 and 3, and the tick that sends 3 resets the
    // cursor to 0 and stops Timer2; with none, the first tick stops it without a request.
    if (s.ScanCursor >= m_model.InverterCount) {
        s.ScanCursor = 0;
        m_timer2.stop();
    }
}

void ScanCycle::Timer4Timer()
{
    PollSession &s = m_session;
    // Example: ScanInterval 5 gives 1200 ticks of 250 ms, five minutes; the countdown resets only
    // when a pass may start, so a pass that falls due while disconnected starts on the first tick
    // after connecting.
    if (s.Connected && s.ScanRunning && m_countdown >= passIntervalTicks()) {
        m_countdown = 0;
        if (!m_timer2.isActive())
            m_timer2.start();
    } else {
        ++m_countdown;
    }

    if (s.Connected && s.CurrentTab == 1)
        advanceBusyMarks();

    if (m_clock && m_clock->today() != m_model.LastDayDate.date())
        rollDayOver();
}

int ScanCycle::feedGapMs() const
{
    return m_feedGapMs > 0 ? m_feedGapMs : int(m_session.settings().ScanWaitTime / 10);  // x 10000 s -> ms
}

int ScanCycle::passIntervalTicks() const
{
    // ScanInterval minutes are counted in ticks of the nominal 250 ms (a clock at speed
    // shortens the tick, and the schedule keeps its pace); a set interval is real time.
    if (m_passIntervalMs <= 0)
        return m_session.settings().ScanInterval * 240;
    return m_passIntervalMs / qMax(1, m_timer4.interval());
}

void ScanCycle::advanceBusyMarks()
{
    const int n = m_model.InverterCount;
    bool any = false;
    for (int i = 1; i <= n && !any; ++i)
        any = m_model.Inverters[i].BusyMark >= 1 || m_model.Inverters[i].RedrawMark;
    if (!any)
        return;
    if (m_events)
        emit m_events->inverterListBulkUpdate(true);
    for (int i = 1; i <= n && i <= m_model.InverterCount; ++i) {
        InverterEntry &e = m_model.Inverters[i];
        if (e.BusyMark >= 1) {
            if (m_events)
                emit m_events->inverterChanged(i);
            // Busy marks cycle 1 through 8 and back to 1 until the state reply sets them to 0; an
            // entry still busy keeps its RedrawMark.
            e.BusyMark = e.BusyMark >= 8 ? 1 : e.BusyMark + 1;
        } else if (e.RedrawMark) {
            e.RedrawMark = false;
            if (m_events)
                emit m_events->inverterChanged(i);
        }
    }
    if (m_events)
        emit m_events->inverterListBulkUpdate(false);
}

void ScanCycle::rollDayOver()
{
    const QDateTime now = m_clock->now();
    m_model.LastDayDate = now;
    for (int i = 1; i <= m_model.InverterCount; ++i) {
        InverterEntry &e = m_model.Inverters[i];
        e.DayStartEnergy = e.LifetimeEnergy;
        e.TodayEnergy = 0;
    }
    if (m_events) {
        emit m_events->dayRolledOver(now.date());
        emit m_events->dashboardRefreshNeeded();
    }
}

void ScanCycle::TimerStatusTimer()
{
    const QDateTime now = m_clock ? m_clock->now() : QDateTime::currentDateTime();
    // The second flag is true on even seconds, so it alternates on each one-second tick.
    if (m_events)
        emit m_events->statusTick(m_session.Connected, now.time().second() % 2 == 0,
                                  now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}
