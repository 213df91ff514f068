#pragma once
// Finding the DudoVur and keeping the connection: the serial ports are tried
// from the last of the sorted list to the first, each with up to three identify
// frames; the first valid identify reply brings the link up. Disconnect (and a
// port that vanishes under a running link) brings it down again, flushing the
// history and marking every inverter Off. After a lost port (never after
// Disconnect) discovery runs again by itself every reconnect interval, quietly:
// no overlay, no boxes, one log line when it starts and one when it is back.

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

class CommandPump;
class FrameLink;
class LinkEvents;
class LogSink;
class PassRecorder;
class ScanCycle;
class UserPrompt;
struct PollSession;
struct StationModel;

class Discovery : public QObject {
    Q_OBJECT
public:
    Discovery(PollSession &session, StationModel &model, FrameLink *frames, CommandPump *pump, ScanCycle *scan,
              PassRecorder *recorder, UserPrompt *prompt, LogSink *log, LinkEvents *events,
              QObject *parent = nullptr);

    // The one pause before the first port of a discovery opens (3000 ms).
    void setPortDelayMs(int ms) { m_portDelayMs = ms; }
    int portDelayMs() const { return m_portDelayMs; }

    QTimer *timer3() { return &m_timer3; }
    // The reconnect attempts after a lost port (60 s apart unless changed).
    QTimer *reconnectTimer() { return &m_reconnect; }
    void setReconnectIntervalMs(int ms) { m_reconnect.setInterval(ms); }
    bool reconnecting() const { return m_reconnect.isActive(); }

    // Where the port list comes from (EnumerateSerialPorts unless replaced).
    void setPortEnumerator(std::function<void(QStringList &)> enumerate) { m_enumerate = std::move(enumerate); }

    // The ports of the running (or last) discovery that this user was not allowed to open.
    QStringList permissionDeniedPorts() const { return m_permissionDenied; }

    void StartConnect();
    void ConnectFailed();
    void Disconnect();

public slots:
    void Timer3Timer();
    // btnConnect and menuDisConnect: connect when down, otherwise ask and disconnect.
    void btnConnectClick();
    // menuConnect: connect when down, otherwise just say so.
    void menuConnectClick();

private:
    void beginDiscovery();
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
    UserPrompt *m_prompt;
    LogSink *m_log;
    LinkEvents *m_events;
    QTimer m_timer3;
    QTimer m_reconnect;
    bool m_quiet = false;  // the running discovery is a reconnect attempt
    int m_portDelayMs = 3000;
    std::function<void(QStringList &)> m_enumerate;
    QStringList m_permissionDenied;
};
