#pragma once
// The wait for a reply after a transmission, as a single-shot timer: started when a frame
// goes out, over when it fires. The machine that sent the frame asks over() on its next
// step; nothing counts ticks.

#include <QObject>
#include <QTimer>

class ReplyWait {
public:
    explicit ReplyWait(QObject *context)
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, context, [this] { m_over = true; });
    }
    // A frame went out: wait ms from now.
    void start(int ms)
    {
        m_over = false;
        m_timer.start(ms);
    }
    // Bytes of a reply came unasked: wait ms unless a wait runs or has run out already.
    void keep(int ms)
    {
        if (!m_timer.isActive() && !m_over)
            start(ms);
    }
    void stop()
    {
        m_timer.stop();
        m_over = false;
    }
    bool over() const { return m_over; }

private:
    QTimer m_timer;
    bool m_over = false;
};
