#include "common/wait_with_messages.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

void WaitWithMessages(int ms)
{
    if (ms <= 0) {
        ProcessPendingMessages();
        return;
    }
    if (!QCoreApplication::instance()) {
        // No event loop to keep alive: a plain sleep is the whole wait.
        QThread::msleep(static_cast<unsigned long>(ms));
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
