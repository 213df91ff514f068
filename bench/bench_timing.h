#pragma once
// Timing shared by the benchmarks: medians of wall time and the process's CPU time.

#include <QCoreApplication>
#include <QElapsedTimer>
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
