#pragma once
// Timing shared by the benchmarks: medians of wall time and the process's CPU time.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QVector>
#include <algorithm>
#include <ctime>
#include <functional>

// Median wall time of `runs` calls, in milliseconds. Pending events (paints of the last run)
// are handled outside the timed part. With a budget, no further call starts once the calls so
// far took that long (statements that take seconds each).
inline double medianMs(int runs, const std::function<void()> &body, double budgetMs = 0)
{
    QVector<double> t;
    double spent = 0;
    for (int i = 0; i < runs && (budgetMs <= 0 || i == 0 || spent < budgetMs); ++i) {
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        body();
        t << timer.nsecsElapsed() / 1e6;
        spent += t.last();
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// CPU time of the whole process (every thread, the embedded database engine's too), in ms.
inline double cpuNowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Lets the event loop run until done() holds: a read sent to the store is back and shown.
// Sleeps between events, so the waiting itself costs nothing.
inline void runUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// Every lateness of a 5 ms timer on the calling (window) thread while it runs, in ms: the
// time the window could not answer a click or paint.
class TickProbe {
public:
    TickProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last > 0)
                m_late.append(std::max(0.0, (now - m_last) / 1e6 - 5.0));
            m_last = now;
        });
    }
    void start()
    {
        m_last = 0;
        m_clock.start();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    const QVector<double> &late() const { return m_late; }
    double worst() const { return m_late.isEmpty() ? 0 : *std::max_element(m_late.begin(), m_late.end()); }
    double median() const
    {
        if (m_late.isEmpty())
            return 0;
        QVector<double> t = m_late;
        std::sort(t.begin(), t.end());
        return t[t.size() / 2];
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    QVector<double> m_late;
};
