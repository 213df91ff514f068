#include "common/wait_with_messages.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

void WaitWithMessages(int ms)
{
    if (ms <= 0) {
        ProcessPendingMessages();
        return;
    }
    // A local loop sleeps in the event dispatcher until the timer ends it: no spinning.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(ms);
    loop.exec();
}

void ProcessPendingMessages()
{
    QCoreApplication::processEvents();
}
