#pragma once
// The scan cycle: a scheduler (Timer4, 250 ms) that starts a pass every
// ScanInterval minutes, animates busy marks and rolls the day over; a feeder
// (Timer2, 10 ms) that queues one state request per inverter, one at a time,
// at least ScanWaitTime apart (a single-shot gap, not counted ticks); FinishScanPass
// that records the pass; and the data side of the one-second status tick (TimerStatus).
// The countdown to the next pass and a pass stopped half-way are its own; whether
// scanning runs and the cursor are PollSession's, which the window and the editor read.

#include "link/reply_wait.h"

#include <QObject>
#include <QTimer>

class Clock;
class CommandPump;
class LinkEvents;
class PassRecorder;
struct PollSession;
struct StationModel;

class ScanCycle : public QObject {
    Q_OBJECT
public:
    ScanCycle(PollSession &session, StationModel &model, CommandPump *pump, PassRecorder *recorder,
              const Clock *clock, LinkEvents *events, QObject *parent = nullptr);

    // Scanning on: Timer4 runs, a stopped pass resumes. Off: the feeder stops,
    // the scheduler keeps running.
    void SetScanning(bool on);
    // The user's Start: scanning on. Stop: scanning off; a pass under way resumes at the next Start.
    void startScan();
    void stopScan();
    // Saves the registry, writes the plant row, then the per-inverter rows.
    void FinishScanPass();

    // The time between the starts of two passes; 0 (the default) takes ScanInterval minutes.
    void setPassIntervalMs(int ms) { m_passIntervalMs = ms; }
    // The gap between two state requests of a pass; 0 (the default) takes SCANWAITTIME.
    void setFeedGapMs(int ms) { m_feedGapMs = ms; }
    // The next scheduler tick starts a pass (the link just came up).
    void makePassDue() { m_countdown = passIntervalTicks(); }
    // Scheduler ticks since the last pass started (ScanCountdown).
    int scanCountdown() const { return m_countdown; }
    // A pass was stopped half-way and resumes at the next Start (ResumeScanPass).
    bool resumesPass() const { return m_resumePass; }
    void forgetStoppedPass() { m_resumePass = false; }

    QTimer *timer2() { return &m_timer2; }
    QTimer *timer4() { return &m_timer4; }
    QTimer *timerStatus() { return &m_timerStatus; }

public slots:
    void Timer2Timer();
    void Timer4Timer();
    void TimerStatusTimer();

private:
    void advanceBusyMarks();
    void rollDayOver();
    int passIntervalTicks() const;  // of Timer4
    int feedGapMs() const;

    PollSession &m_session;
    StationModel &m_model;
    CommandPump *m_pump;
    PassRecorder *m_recorder;
    const Clock *m_clock;
    LinkEvents *m_events;
    QTimer m_timer2;
    QTimer m_timer4;
    QTimer m_timerStatus;
    ReplyWait m_gap{this};  // between two state requests of a pass
    int m_passIntervalMs;
    int m_feedGapMs = 0;
    int m_countdown = 0;
    bool m_resumePass = false;
};
