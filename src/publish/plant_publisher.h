#pragma once
// The window's side of MQTT publishing. It hands copies of the plant's values to the
// MqttClient on its own thread, turns the client's connection events into log lines, and
// passes Home Assistant's commands to the Stations page's verbs (only when control is
// allowed). Nothing here waits for the broker.

#include "publish/mqtt_client.h"
#include "publish/mqtt_settings.h"
#include "publish/plant_snapshot.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QThread>

class InverterOperations;
class LogSink;

class PlantPublisher : public QObject {
    Q_OBJECT
public:
    PlantPublisher(InverterOperations *operations, LogSink *log, QObject *parent = nullptr);
    ~PlantPublisher() override;

    // Connects with new settings (or disconnects when disabled); unchanged settings do nothing.
    void apply(const MqttSettings &settings);
    const MqttSettings &settings() const { return m_settings; }
    bool enabled() const { return m_settings.enabled; }
    bool brokerConnected() const { return m_brokerConnected; }

    // After a recorded pass: the plant and every inverter.
    void publishPass(const PlantSnapshot &snapshot);
    // The DudoVur's connection changed: the plant message.
    void publishPlant(const PlantSnapshot &snapshot);
    // An inverter's entry changed; sent when its state or power grade is not what was last sent.
    void inverterChanged(const InverterValues &values);

    // "offline" and disconnect; waits a few seconds at most. Called once at exit.
    void shutdown();

    // Commands ignored while control is off are logged at most once per this many ms.
    static constexpr int IgnoredLogIntervalMs = 10000;
    void setIgnoredLogInterval(int ms) { m_ignoredLogIntervalMs = ms; }
    // Commands ignored since the last line about them, not yet counted in a line.
    int ignoredWithoutLine() const { return m_ignoredSinceLine; }

signals:
    void brokerConnectionChanged(bool connected);
    // The client has handed this many messages to the library (tests and the benchmark).
    void published(int messages);
    // The broker has acknowledged everything sent so far.
    void acknowledged();

private:
    void onConnectionEvent(MqttClient::Event event, const QString &address, const QString &detail);
    void onCommand(const QByteArray &topic, const QByteArray &payload, bool retained);
    void log(bool ok, const QString &line);

    InverterOperations *m_operations;
    LogSink *m_log;
    MqttSettings m_settings;
    QThread *m_thread;  // left running (not deleted) only if it cannot end at exit
    MqttClient *m_client;
    bool m_brokerConnected = false;
    bool m_shutDown = false;
    QHash<QString, QPair<int, int>> m_sent;  // state and power grade last sent, by inverter
    QElapsedTimer m_ignoredClock;
    int m_ignoredSinceLine = 0;
    QSet<QByteArray> m_ignoredTopics;  // of the commands ignored without a line of their own
    QByteArray m_lastIgnoredTopic;
    int m_ignoredLogIntervalMs = IgnoredLogIntervalMs;
};
