#pragma once
// Finding the DudoVur and keeping the connection: the serial ports are tried
// from the last of the sorted list to the first, each with up to three identify
// frames; the first valid identify reply brings the link up. Disconnect (and a
// port that vanishes under a running link) brings it down again, flushing the
// history and marking every inverter Off. After a lost port (never after
// Disconnect) discovery runs again by itself every reconnect interval, quietly:
// no overlay, nothing to tell, one log line when it starts and one when it is back.
//
// Nothing here waits: the pause before the first port and the wait for each identify reply
// are single-shot timers of its own; Timer3's ticks step the tries. Discovery owns the port
// list and how far it has got through it; the link's up/discovering state is the shared
// PollSession's. What the user must be told comes back as a result (StartConnect) or as
// LinkEvents::noDudoVurFound; the window shows it.

#include "link/reply_wait.h"

#include <QObject>
#include <QList>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <utility>

class CommandPump;
class FrameLink;
class LinkEvents;
class LogSink;
class PassRecorder;
class ScanCycle;
struct PollSession;
struct StationModel;

class Discovery : public QObject {
    Q_OBJECT
public:
    Discovery(PollSession &session, StationModel &model, FrameLink *frames, CommandPump *pump, ScanCycle *scan,
              PassRecorder *recorder, LogSink *log, LinkEvents *events, QObject *parent = nullptr);

    // What StartConnect did.
    enum class ConnectStart {
        Started,           // discovery runs, shown by the overlay
        JoinedReconnect,   // a quiet reconnect attempt was under way: it is now shown as this one
        NoSerialPort,      // the port list is empty: nothing is tried, the link stays down
        AlreadyConnected,  // nothing done
        AlreadyRunning,    // nothing done: a discovery is under way
    };

    // The one pause before the first port of a discovery opens (3000 ms).
    void setPortDelayMs(int ms) { m_portDelayMs = ms; }
    int portDelayMs() const { return m_portDelayMs; }
    // The wait for an identify reply after each transmission (1000 ms).
    void setIdentifyWaitMs(int ms) { m_identifyWaitMs = ms; }

    QTimer *timer3() { return &m_timer3; }
    // The reconnect attempts after a lost port (60 s apart unless changed).
    QTimer *reconnectTimer() { return &m_reconnect; }
    void setReconnectIntervalMs(int ms) { m_reconnect.setInterval(ms); }
    bool reconnecting() const { return m_reconnect.isActive(); }

    // Where the port list comes from (EnumerateSerialPorts unless replaced).
    void setPortEnumerator(std::function<void(QStringList &)> enumerate) { m_enumerate = std::move(enumerate); }

    // The ports of the running (or last) discovery that this user was not allowed to open.
    QStringList permissionDeniedPorts() const { return m_permissionDenied; }

    ConnectStart StartConnect();
    void ConnectFailed();
    void Disconnect();

public slots:
    void Timer3Timer();

private:
    ConnectStart beginDiscovery();
    void portPauseOver();
    void openPort();
    void closeLink();
    void reconnectTick();
    void endQuietAttempt();
    void onPortLost(const QString &reason);
    void resetReplyTracking();
    void mirrorModem();
    void acceptIdentify();
    void openNextPort();

    PollSession &m_session;
    StationModel &m_model;
    FrameLink *m_frames;
    CommandPump *m_pump;
    ScanCycle *m_scan;
    PassRecorder *m_recorder;
    LogSink *m_log;
    LinkEvents *m_events;
    QTimer m_timer3;
    QTimer m_reconnect;
    QTimer m_portPause;  // the one pause before the first port opens
    bool m_quiet = false;  // the running discovery is a reconnect attempt
    bool m_closedAfterLoss = false;  // the link went down with a lost port and stays closed
    int m_portDelayMs;
    int m_identifyWaitMs;
    ReplyWait m_identifyWait{this};
    QStringList m_portList;
    int m_portIndex = 0;            // next port to try; counts down, -1 when all were tried
    bool m_portPauseTaken = false;  // the one pause before the first port is over
    std::function<void(QStringList &)> m_enumerate;
    QStringList m_permissionDenied;
    QList<std::pair<QString, QString>> m_heldByLock;  // port, lock file of another account
};
