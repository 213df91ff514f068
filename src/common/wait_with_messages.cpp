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
    // The dispatcher sleeps until the next event; the timer is the last one it needs: no spinning.
    // Not QEventLoop::exec(): entering a loop drops a posted Quit (the one Qt posts when the last
    // window closes), and a quit request would end every nested wait early.
    bool due = false;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&due] { due = true; });
    timer.start(ms);
    while (!due)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void ProcessPendingMessages()
{
    QCoreApplication::processEvents();
}
