#pragma once
// The command pump: two queues of request frames (user operations ahead of the
// scan), one command in flight at a time, three transmissions per command, the
// reply handed to the decoder, a failed command logged and its inverter marked
// Fault. Timer1 (10 ms) runs while a queue holds an entry.
//
// Every transmission goes out after a short pause (10 ms; 100 ms before a resend
// that follows a reply timeout). The pause and the reply wait after each transmission
// (SCANWAITTIME unless set) are single-shot timers, not counted ticks: Timer1's ticks do
// nothing while a pause runs, and when it ends the frame goes out only if the link is still
// up and the same command is still current. The command being served is the pump's own;
// the queue it came from is PollSession::CurrentQueue, which the decoder reads.

#include "link/poll_session.h"
#include "link/reply_wait.h"

#include <QObject>
#include <QTimer>

class CommandQueue;
class FrameLink;
class LinkEvents;
class LogSink;
class ReplyDecoder;
class ScanCycle;
struct StationModel;

class CommandPump : public QObject {
    Q_OBJECT
public:
    CommandPump(PollSession &session, CommandQueue &operationQueue, CommandQueue &scanQueue,
                StationModel &model, FrameLink *frames, LinkEvents *events, LogSink *log,
                QObject *parent = nullptr);

    void setDecoder(ReplyDecoder *decoder) { m_decoder = decoder; }
    void setScanCycle(ScanCycle *scan) { m_scan = scan; }

    CommandQueue &queue(QueueKind kind) { return kind == QueueKind::Operations ? m_ops : m_scanQueue; }

    // Stores the frame at the tail; false (frame dropped) when the queue is full.
    // Starts the pump if it is stopped and the link is up.
    bool Enqueue(QueueKind kind, const Frame &frame);
    // The same for a frame literal; a text that is not exactly a frame's hex
    // form is refused like a full queue.
    bool Enqueue(QueueKind kind, const QString &frameText);
    // CurrentCommand := head of OperationQueue, else head of ScanQueue, else empty.
    void TakeNextCommand();
    // Removes the head; stops the pump when both queues are empty.
    void AdvanceQueue(QueueKind kind);
    // Empties both queues, stops scanning and the pump.
    void ClearQueues();

    bool bothQueuesEmpty() const;
    QTimer *timer() { return &m_timer1; }

    // The command being served (empty: none); CurrentCommand.
    Frame currentCommand() const { return m_current; }
    // The link went down: the command in flight is given up (it stays queued unless cleared).
    void dropCurrentCommand();
    // The wait for a reply after each transmission; 0 (the default) takes SCANWAITTIME.
    void setReplyWaitMs(int ms) { m_replyWaitMs = ms; }
    int replyWaitMs() const;
    static constexpr int MaxTries = 3;  // transmissions per command

public slots:
    void Timer1Timer();

private:
    void failCommand(const Frame &cmd, int slot);
    // Sends the current command after ms, unless the link or the command changes meanwhile.
    void sendAfterPause(bool first, int ms);
    void pauseOver();
    void transmit(bool first);

    PollSession &m_session;
    CommandQueue &m_ops;
    CommandQueue &m_scanQueue;
    StationModel &m_model;
    FrameLink *m_frames;
    LinkEvents *m_events;
    LogSink *m_log;
    ReplyDecoder *m_decoder = nullptr;
    ScanCycle *m_scan = nullptr;
    QTimer m_timer1;
    QTimer m_pause;  // the pause before the next transmission
    ReplyWait m_replyWait{this};
    Frame m_current;  // CurrentCommand
    Frame m_pausedCommand;
    bool m_pausedFirst = false;
    int m_replyWaitMs;
};
