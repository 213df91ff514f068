#pragma once
// One frame's exchange with the DudoVur, as discovery and the command pump track it: how
// often the frame has gone out and what comes next. The wait for a reply is a single-shot
// timer of the machine that sent the frame; when it runs out the machine calls timeUp().
//
//            sent()                    wait over, tries left
//   Idle ------------> Awaiting ------------------------------> ResendDue
//    ^   <------------    |   <------------------------------------+
//    |   reply complete   |              sent()
//    |                    | wait over, no tries left (or fail())
//    +---- reset() ---- Failed
//
// The receive path moves Idle to Awaiting when bytes of a reply arrive
// unasked, and Awaiting back to Idle when a reply is complete.

class ReplyAttempt {
public:
    enum class Phase {
        Idle,       // nothing outstanding: the frame is still to be sent
        Awaiting,   // sent, or a reply is arriving
        ResendDue,  // the wait ran out: send again
        Failed,     // the tries ran out: the frame (or the port) has failed
    };

    Phase phase() const { return m_phase; }
    bool is(Phase p) const { return m_phase == p; }
    bool awaitingReply() const { return m_phase == Phase::Awaiting; }
    int tries() const { return m_tries; }

    // A transmission went out: the first of a frame, or one more of the same.
    void sent(bool first)
    {
        m_tries = first ? 1 : m_tries + 1;
        m_phase = Phase::Awaiting;
    }
    // The wait is over: send again while tries are left, else the frame has failed.
    void timeUp(int maxTries) { m_phase = m_tries >= maxTries ? Phase::Failed : Phase::ResendDue; }
    void fail() { m_phase = Phase::Failed; }
    void reset()
    {
        m_phase = Phase::Idle;
        m_tries = 0;
    }

    // The receive path: part of a reply has arrived / a reply is complete.
    void replyArriving()
    {
        if (m_phase == Phase::Idle)
            m_phase = Phase::Awaiting;
    }
    void replyComplete()
    {
        if (m_phase == Phase::Awaiting)
            m_phase = Phase::Idle;
    }

private:
    Phase m_phase = Phase::Idle;
    int m_tries = 0;
};
