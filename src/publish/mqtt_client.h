#pragma once
// The broker connection: one libmosquitto client on a thread of its own. The window's thread
// only posts copies of values here; connecting, TLS, reconnecting and sending run on this
// object's thread and on the library's network thread (mosquitto_loop_start), never on the
// window's. A lost or refused broker is retried 1 s, 2 s, 4 s ... 60 s apart; the first
// failure of an outage and the return are each logged once; after a return the discovery
// and the last state are sent again.
//
// At every connect the retained configs and states under the discovery prefix and the base
// topic are read back once: what an earlier run published for an inverter no longer
// registered (or a plant identity no longer used) is cleared, so nothing of it stays in
// Home Assistant.

#include "publish/ha_messages.h"
#include "publish/mqtt_settings.h"
#include "publish/plant_snapshot.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>

struct mosquitto;
struct mosquitto_message;

class MqttClient : public QObject {
    Q_OBJECT
public:
    // What happened to the connection; the window's thread turns it into a log line.
    enum class Event { Connected, Back, Unreachable, LoginRefused, Tls, CaFile, Lost };
    Q_ENUM(Event)

    explicit MqttClient(QObject *parent = nullptr);
    ~MqttClient() override;

    static constexpr int FirstRetryMs = 1000;
    // The longest a stop waits for the broker to acknowledge what was published before it
    // (within the publisher's three seconds for the whole shutdown).
    static constexpr int StopFlushMs = 2000;
    // The longest pause between two connection attempts (60 s).
    static int lastRetryMs();
    // The read-back of retained messages at connect ends at the latest after this long.
    static constexpr int ReadBackMs = 10000;

public slots:
    // Connects with these settings (disconnecting first); disabled settings only disconnect.
    void start(const MqttSettings &settings);
    // "offline", then disconnects and ends the network thread.
    void stop();
    // Discovery for inverters not yet announced (and removal of those gone), then the plant
    // state and, with withInverters, every inverter's state. Kept and sent again after a
    // reconnection.
    void publishSnapshot(const PlantSnapshot &snapshot, bool withInverters);
    // One inverter's state (a change from an operation).
    void publishInverter(const InverterValues &values);

signals:
    // Connected, back, or the first failure of an outage; address is "host:port", detail the
    // reason (or the CA file). Never carries the password.
    void connectionEvent(MqttClient::Event event, const QString &address, const QString &detail);
    void connectedChanged(bool connected);
    // A message on a command topic; retained when the broker kept it from before.
    void commandReceived(const QByteArray &topic, const QByteArray &payload, bool retained);
    // The read-back at connect cleared this many retained topics of inverters or plants gone.
    void staleCleared(int topics);
    // Every message of a pass or a reconnection has been handed to the library.
    void published(int messages);
    // The broker has acknowledged every message sent so far.
    void acknowledged();

private:
    static void onConnect(mosquitto *m, void *self, int rc);
    static void onDisconnect(mosquitto *m, void *self, int rc);
    static void onMessage(mosquitto *m, void *self, const mosquitto_message *msg);
    static void onPublish(mosquitto *m, void *self, int mid);
    static void onLog(mosquitto *m, void *self, int level, const char *text);

    void attempt();
    void connected(int rc);
    void disconnected(int rc, const QString &detail);
    void tlsFailed(const QString &detail);
    void gaveUpWaiting();
    void endAttempt();
    void failed(Event why, const QString &detail);
    void scheduleRetry();
    void teardown();
    int send(const MqttMessage &m, int qos = 1);
    int announce(const PlantSnapshot &snapshot, bool everything);
    int sendInverter(const InverterValues &v, bool everything);
    void received(const QByteArray &topic, const QByteArray &payload, bool retained);
    void endReadBack();
    int sweep();

    MqttSettings m_settings;
    mosquitto *m_mosq = nullptr;
    bool m_loopRunning = false;
    bool m_connected = false;
    bool m_everConnected = false;  // connected at least once with these settings
    bool m_outageReported = false;  // the red line of the current outage was written
    int m_refusedRc = 0;            // CONNACK refusal of the attempt under way
    int m_retryMs = FirstRetryMs;
    QTimer m_retry{this};
    // An attempt that neither connects nor fails in this time is given up and retried.
    QTimer m_connectTimeout{this};
    static constexpr int ConnectTimeoutMs = 15000;
    bool m_attemptFailed = false;  // this attempt's failure was already handled  // a child, so it moves to the client's thread with it
    std::atomic<int> m_generation{0};
    std::atomic<qint64> m_sentCount{0};
    std::atomic<qint64> m_ackedCount{0};
    // Woken from the library's thread at each acknowledgement: the stop waits for the last ones.
    std::mutex m_ackMutex;
    std::condition_variable m_ackChanged;

    bool m_haveSnapshot = false;
    bool m_havePlant = false;  // m_snapshot.plant holds values that were read
    // m_snapshot.inverters hold a recorded pass's readings: until then no inverter state is
    // sent (the registry's values before a pass are not readings).
    bool m_haveReadings = false;
    PlantSnapshot m_snapshot;
    QSet<QString> m_announced;  // inverters whose configs are retained on the broker
    QHash<QString, bool> m_availabilitySent;  // by inverter, the availability last sent
    QString m_announcedCurrency;
    QString m_announcedPlantId;
    bool m_plantAnnounced = false;

    // The read-back of retained messages after a connect: our topics seen, until the echo of
    // our own "online" shows that the broker has sent all it kept.
    enum class ReadBack { Off, Reading, Done } m_readBack = ReadBack::Off;
    QHash<QByteArray, QString> m_retainedSeen;  // topic -> inverter ID ("" for the plant)
    QTimer m_readBackTimeout{this};
};
