#include "publish/mqtt_client.h"

#include "common/log_categories.h"
#include "common/test_waits.h"

#include <QFileInfo>
#include <QThread>

#include <mosquitto.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

constexpr int KeepAliveSeconds = 30;

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

QString libraryError(int rc)
{
    if (rc == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(rc));
}

}  // namespace

MqttClient::MqttClient(QObject *parent) : QObject(parent)
{
    initLibrary();
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &MqttClient::attempt);
    m_connectTimeout.setSingleShot(true);
    m_connectTimeout.setInterval(ConnectTimeoutMs);
    connect(&m_connectTimeout, &QTimer::timeout, this, &MqttClient::gaveUpWaiting);
    m_readBackTimeout.setSingleShot(true);
    m_readBackTimeout.setInterval(ReadBackMs);
    connect(&m_readBackTimeout, &QTimer::timeout, this, &MqttClient::endReadBack);
}

MqttClient::~MqttClient()
{
    teardown();
}

void MqttClient::start(const MqttSettings &settings)
{
    teardown();
    m_settings = settings;
    m_everConnected = false;
    m_outageReported = false;
    m_retryMs = FirstRetryMs;
    m_announced.clear();
    m_availabilitySent.clear();
    m_announcedPlantId.clear();
    m_plantAnnounced = false;
    if (!m_settings.enabled)
        return;
    attempt();
}

void MqttClient::stop()
{
    if (m_mosq && m_connected) {
        send({HaMessages::AvailabilityTopic(m_settings), QByteArrayLiteral("offline")});
        // What was published last (the link's closing pass, the inverters no longer available)
        // may still wait in the library's queue, which the disconnection drops: the broker
        // acknowledges it first, or the stop goes on without it after a moment.
        std::unique_lock lock(m_ackMutex);
        m_ackChanged.wait_for(lock, std::chrono::milliseconds(StopFlushMs),
                              [this] { return m_ackedCount.load() >= m_sentCount.load(); });
        lock.unlock();
        mosquitto_disconnect(m_mosq);
    }
    teardown();
}

// Ends the network thread and forgets the client; events of it still queued are dropped.
void MqttClient::teardown()
{
    m_retry.stop();
    m_connectTimeout.stop();
    m_readBackTimeout.stop();
    m_readBack = ReadBack::Off;
    m_retainedSeen.clear();
    ++m_generation;
    if (m_mosq) {
        if (m_loopRunning) {
            mosquitto_disconnect(m_mosq);
            mosquitto_loop_stop(m_mosq, false);
        }
        mosquitto_destroy(m_mosq);
    }
    m_mosq = nullptr;
    m_loopRunning = false;
    if (m_connected) {
        m_connected = false;
        emit connectedChanged(false);
    }
}

void MqttClient::attempt()
{
    // A new client for every attempt: nothing of a failed connection's state carries over.
    if (m_mosq) {
        if (m_loopRunning) {
            mosquitto_disconnect(m_mosq);
            mosquitto_loop_stop(m_mosq, false);
        }
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
        m_loopRunning = false;
    }
    ++m_generation;
    m_refusedRc = 0;
    m_attemptFailed = false;
    qCDebug(lcMqtt).noquote() << "connecting to" << m_settings.host << m_settings.port << "attempt" << m_generation.load();
    m_mosq = mosquitto_new(nullptr, true, this);
    if (!m_mosq) {
        failed(Event::Unreachable, QStringLiteral("out of memory"));
        return;
    }
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_max_inflight_messages_set(m_mosq, 100);
    const QByteArray user = m_settings.user.toUtf8();
    const QByteArray password = m_settings.password.toUtf8();
    if (!user.isEmpty())
        mosquitto_username_pw_set(m_mosq, user.constData(), password.isEmpty() ? nullptr : password.constData());
    const QByteArray will = HaMessages::AvailabilityTopic(m_settings);
    mosquitto_will_set(m_mosq, will.constData(), 7, "offline", 1, true);
    if (m_settings.tls) {
        const QByteArray ca = m_settings.caFile.toLocal8Bit();
        if (ca.isEmpty() || !QFileInfo(m_settings.caFile).isReadable()
            || mosquitto_tls_set(m_mosq, ca.constData(), nullptr, nullptr, nullptr, nullptr) != MOSQ_ERR_SUCCESS) {
            failed(Event::CaFile, m_settings.caFile);
            return;
        }
        mosquitto_tls_opts_set(m_mosq, 1, nullptr, nullptr);  // verify the broker's certificate
    }
    mosquitto_connect_callback_set(m_mosq, &MqttClient::onConnect);
    mosquitto_disconnect_callback_set(m_mosq, &MqttClient::onDisconnect);
    mosquitto_message_callback_set(m_mosq, &MqttClient::onMessage);
    mosquitto_publish_callback_set(m_mosq, &MqttClient::onPublish);
    mosquitto_log_callback_set(m_mosq, &MqttClient::onLog);
    m_sentCount = 0;
    m_ackedCount = 0;

    // Name resolution and the socket's start happen here, on this object's thread.
    const QByteArray host = m_settings.host.trimmed().toUtf8();
    int rc = mosquitto_connect_async(m_mosq, host.constData(), m_settings.port, KeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        failed(rc == MOSQ_ERR_TLS ? Event::Tls : Event::Unreachable, libraryError(rc));
        return;
    }
    rc = mosquitto_loop_start(m_mosq);
    if (rc != MOSQ_ERR_SUCCESS) {
        failed(Event::Unreachable, libraryError(rc));
        return;
    }
    m_loopRunning = true;
    m_connectTimeout.start();
}

// Ends the network thread of an attempt that failed without the library saying so.
void MqttClient::endAttempt()
{
    m_connectTimeout.stop();
    ++m_generation;  // whatever that attempt still reports is stale
    if (m_mosq && m_loopRunning) {
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_stop(m_mosq, false);
    }
    m_loopRunning = false;
}

void MqttClient::tlsFailed(const QString &detail)
{
    if (m_connected || m_attemptFailed)
        return;
    m_attemptFailed = true;
    endAttempt();
    failed(detail.contains(QLatin1String("certificate verify failed")) ? Event::Tls : Event::Unreachable, detail);
}

void MqttClient::gaveUpWaiting()
{
    if (m_connected || m_attemptFailed)
        return;
    m_attemptFailed = true;
    endAttempt();
    failed(Event::Unreachable, QStringLiteral("no answer within %1 s").arg(ConnectTimeoutMs / 1000));
}

// The library's callbacks run on its network thread: they only hand over to this thread.
void MqttClient::onConnect(mosquitto *, void *self, int rc)
{
    auto *c = static_cast<MqttClient *>(self);
    const int generation = c->m_generation;
    QMetaObject::invokeMethod(c, [c, rc, generation] {
        if (generation == c->m_generation)
            c->connected(rc);
    }, Qt::QueuedConnection);
}

void MqttClient::onDisconnect(mosquitto *m, void *self, int rc)
{
    // The network thread ends instead of reconnecting on its own: retries follow our backoff.
    if (rc != 0)
        mosquitto_disconnect(m);
    auto *c = static_cast<MqttClient *>(self);
    const int generation = c->m_generation;
    const QString detail = libraryError(rc);  // errno belongs to this thread
    QMetaObject::invokeMethod(c, [c, rc, detail, generation] {
        if (generation == c->m_generation)
            c->disconnected(rc, detail);
    }, Qt::QueuedConnection);
}

void MqttClient::onMessage(mosquitto *, void *self, const mosquitto_message *msg)
{
    auto *c = static_cast<MqttClient *>(self);
    const QByteArray topic(msg->topic);
    const QByteArray payload(static_cast<const char *>(msg->payload), msg->payloadlen);
    const bool retained = msg->retain;
    const int generation = c->m_generation;
    QMetaObject::invokeMethod(c, [c, topic, payload, retained, generation] {
        if (generation == c->m_generation)
            c->received(topic, payload, retained);
    }, Qt::QueuedConnection);
}

// A failed TLS handshake ends the library's network thread without a disconnect callback;
// its log lines are where it shows.
void MqttClient::onLog(mosquitto *, void *self, int level, const char *text)
{
    if (level != MOSQ_LOG_ERR || !text || !QByteArray(text).startsWith("OpenSSL Error"))
        return;
    auto *c = static_cast<MqttClient *>(self);
    const QString detail = QString::fromUtf8(text);
    const int generation = c->m_generation;
    QMetaObject::invokeMethod(c, [c, detail, generation] {
        if (generation == c->m_generation)
            c->tlsFailed(detail);
    }, Qt::QueuedConnection);
}

void MqttClient::onPublish(mosquitto *, void *self, int)
{
    auto *c = static_cast<MqttClient *>(self);
    {
        std::lock_guard lock(c->m_ackMutex);  // a stop between its check and its wait is woken
        ++c->m_ackedCount;
    }
    c->m_ackChanged.notify_all();
    if (c->m_ackedCount.load() == c->m_sentCount.load()) {
        const int generation = c->m_generation;
        QMetaObject::invokeMethod(c, [c, generation] {
            if (generation == c->m_generation && c->m_ackedCount.load() == c->m_sentCount.load())
                emit c->acknowledged();
        }, Qt::QueuedConnection);
    }
}

void MqttClient::connected(int rc)
{
    if (rc != 0) {
        // The broker answered and said no; the connection's end follows.
        m_refusedRc = rc;
        return;
    }
    m_connectTimeout.stop();
    m_connected = true;
    m_retryMs = FirstRetryMs;
    const bool back = m_everConnected;
    m_everConnected = true;
    m_outageReported = false;
    emit connectedChanged(true);
    for (const QByteArray &sub : HaMessages::CommandSubscriptions(m_settings))
        mosquitto_subscribe(m_mosq, nullptr, sub.constData(), 1);
    // The broker sends what it keeps under these right after the subscription; the echo of
    // our own "online" on the status topic follows it, and ends the read-back.
    m_retainedSeen.clear();
    m_readBack = ReadBack::Reading;
    for (const QByteArray &sub : HaMessages::RetainedSubscriptions(m_settings))
        mosquitto_subscribe(m_mosq, nullptr, sub.constData(), 1);
    mosquitto_subscribe(m_mosq, nullptr, HaMessages::AvailabilityTopic(m_settings).constData(), 1);
    send({HaMessages::AvailabilityTopic(m_settings), QByteArrayLiteral("online")});
    m_readBackTimeout.start();
    m_availabilitySent.clear();
    int n = 1;
    if (m_haveSnapshot)
        n += announce(m_snapshot, true);
    else
        m_announced.clear();
    emit connectionEvent(back ? Event::Back : Event::Connected, m_settings.address(), QString());
    emit published(n);
}

void MqttClient::disconnected(int rc, const QString &detail)
{
    if (rc == 0 || m_attemptFailed)
        return;  // our own disconnect, or a failure already handled
    m_attemptFailed = true;
    m_connectTimeout.stop();
    const bool wasConnected = m_connected;
    if (m_connected) {
        m_connected = false;
        emit connectedChanged(false);
    }
    if (m_refusedRc != 0)
        failed(Event::LoginRefused, QString::fromUtf8(mosquitto_connack_string(m_refusedRc)));
    else if (rc == MOSQ_ERR_TLS)
        failed(Event::Tls, m_settings.caFile);
    else if (wasConnected)
        failed(Event::Lost, detail);
    else
        failed(Event::Unreachable, detail);
}

void MqttClient::failed(Event why, const QString &detail)
{
    if (!m_outageReported) {
        m_outageReported = true;
        emit connectionEvent(why, m_settings.address(), why == Event::Tls || why == Event::CaFile ? m_settings.caFile : detail);
    }
    scheduleRetry();
}

void MqttClient::scheduleRetry()
{
    if (!m_settings.enabled)
        return;
    m_retry.start(m_retryMs);
    qCDebug(lcMqtt) << "next attempt in" << m_retryMs << "ms";
    m_retryMs = qMin(m_retryMs * 2, lastRetryMs());
}

int MqttClient::send(const MqttMessage &m, int qos)
{
    if (!m_mosq || !m_connected)
        return 0;
    ++m_sentCount;
    const int rc = mosquitto_publish(m_mosq, nullptr, m.topic.constData(), int(m.payload.size()),
                                     m.payload.isEmpty() ? nullptr : m.payload.constData(), qos, m.retain);
    if (rc != MOSQ_ERR_SUCCESS) {
        --m_sentCount;
        qCDebug(lcMqtt).noquote() << "not published:" << m.topic << mosquitto_strerror(rc);
        return 0;
    }
    qCDebug(lcMqtt).noquote() << "published:" << m.topic << m.payload.size() << "bytes";
    return 1;
}

// Configs for what the broker does not hold yet, clearing for inverters gone, then states.
int MqttClient::announce(const PlantSnapshot &snapshot, bool everything)
{
    int n = 0;
    const QString plantId = HaMessages::PlantDeviceId(m_settings, snapshot.dudovurId);
    if (m_plantAnnounced && plantId != m_announcedPlantId) {
        // The DudoVur's ID became known: the plant under its old identity goes, and every
        // inverter names the new one.
        for (const MqttMessage &m : HaMessages::PlantDiscovery(m_settings, m_announcedPlantId, m_announcedCurrency))
            n += send({m.topic, QByteArray()});
        everything = true;
    }
    if (everything || !m_plantAnnounced || m_announcedCurrency != snapshot.plant.currency) {
        for (const MqttMessage &m : HaMessages::PlantDiscovery(m_settings, plantId, snapshot.plant.currency))
            n += send(m);
        m_plantAnnounced = true;
        m_announcedCurrency = snapshot.plant.currency;
        m_announcedPlantId = plantId;
    }
    QSet<QString> present;
    present.reserve(snapshot.inverters.size());
    for (const InverterValues &v : snapshot.inverters) {
        present.insert(v.id);
        if (everything || !m_announced.contains(v.id)) {
            for (const MqttMessage &m : HaMessages::InverterDiscovery(m_settings, plantId, v))
                n += send(m);
            m_announced.insert(v.id);
        }
    }
    for (auto it = m_announced.begin(); it != m_announced.end();) {
        if (present.contains(*it)) {
            ++it;
            continue;
        }
        for (const MqttMessage &m : HaMessages::InverterRemoval(m_settings, *it))
            n += send(m);
        m_availabilitySent.remove(*it);
        it = m_announced.erase(it);
    }
    if (m_havePlant)
        n += send(HaMessages::PlantState(m_settings, snapshot));
    if (m_haveReadings)
        for (const InverterValues &v : snapshot.inverters)
            n += sendInverter(v, everything);
    return n;
}

// An inverter's state, and its availability when that changed (or everything is sent anew).
int MqttClient::sendInverter(const InverterValues &v, bool everything)
{
    int n = send(HaMessages::InverterState(m_settings, v));
    const auto it = m_availabilitySent.constFind(v.id);
    if (everything || it == m_availabilitySent.cend() || *it != v.answered) {
        n += send(HaMessages::InverterAvailability(m_settings, v));
        m_availabilitySent.insert(v.id, v.answered);
    }
    return n;
}

void MqttClient::received(const QByteArray &topic, const QByteArray &payload, bool retained)
{
    if (HaMessages::ParseCommand(m_settings, topic, payload).kind != HaMessages::Command::Kind::None) {
        emit commandReceived(topic, payload, retained);
        return;
    }
    if (m_readBack != ReadBack::Reading)
        return;
    if (!retained) {
        if (topic == HaMessages::AvailabilityTopic(m_settings))
            endReadBack();
        return;  // what we publish meanwhile comes back live; only kept messages count
    }
    const HaMessages::RetainedOwner owner = HaMessages::OwnerOf(m_settings, topic, payload);
    if (owner.ours)
        m_retainedSeen.insert(topic, owner.inverterId);
}

void MqttClient::endReadBack()
{
    if (m_readBack != ReadBack::Reading)
        return;
    m_readBackTimeout.stop();
    m_readBack = ReadBack::Done;
    if (!m_mosq || !m_connected)
        return;
    for (const QByteArray &sub : HaMessages::RetainedSubscriptions(m_settings))
        mosquitto_unsubscribe(m_mosq, nullptr, sub.constData());
    mosquitto_unsubscribe(m_mosq, nullptr, HaMessages::AvailabilityTopic(m_settings).constData());
    if (m_haveSnapshot && m_snapshot.registryLoaded)
        emit published(sweep());
}

// Clears every retained topic read back that the current plant does not publish: configs
// and states of inverters no longer registered, the plant under an identity no longer used,
// entities no longer offered. Runs once per connect, when the registry is known.
int MqttClient::sweep()
{
    QSet<QByteArray> keep;
    const QString plantId = HaMessages::PlantDeviceId(m_settings, m_snapshot.dudovurId);
    for (const MqttMessage &m : HaMessages::PlantDiscovery(m_settings, plantId, m_snapshot.plant.currency))
        if (!m.payload.isEmpty())
            keep.insert(m.topic);
    for (const InverterValues &v : std::as_const(m_snapshot.inverters)) {
        for (const MqttMessage &m : HaMessages::InverterDiscovery(m_settings, plantId, v))
            if (!m.payload.isEmpty())
                keep.insert(m.topic);
        keep.insert(HaMessages::InverterStateTopic(m_settings, v.id));
        keep.insert(HaMessages::InverterAvailabilityTopic(m_settings, v.id));
    }
    int n = 0;
    for (auto it = m_retainedSeen.cbegin(); it != m_retainedSeen.cend(); ++it)
        if (!keep.contains(it.key()))
            n += send({it.key(), QByteArray()});
    m_retainedSeen.clear();
    if (n > 0)
        emit staleCleared(n);
    return n;
}

void MqttClient::publishSnapshot(const PlantSnapshot &snapshot, bool withInverters)
{
    const PlantValues previous = m_snapshot.plant;
    const bool first = !m_haveSnapshot;
    if (withInverters || first) {
        m_snapshot = snapshot;
    } else {
        // A plant-only change (the DudoVur's connection, the registry loaded): the inverters'
        // readings stay as last sent, and so does the plant's power (a recorded pass's).
        m_snapshot.dudovurConnected = snapshot.dudovurConnected;
        m_snapshot.dudovurId = snapshot.dudovurId;
        m_snapshot.plant = snapshot.plant;
        m_snapshot.plant.powerW = previous.powerW;
        m_snapshot.plant.powerKnown = previous.powerKnown;
        m_snapshot.registryLoaded = m_snapshot.registryLoaded || snapshot.registryLoaded;
        if (!m_haveReadings)
            m_snapshot.inverters = snapshot.inverters;
        m_snapshot.openAlarms = snapshot.openAlarms;
    }
    // Without the DudoVur no inverter is read: none stays available with its last values, also
    // when the pass recorded as the link went down is told after the disconnection.
    if (!snapshot.dudovurConnected)
        for (InverterValues &v : m_snapshot.inverters)
            v.answered = false;
    m_haveSnapshot = true;
    m_haveReadings = m_haveReadings || withInverters;
    if (!snapshot.plantValid && m_havePlant && !first)
        m_snapshot.plant = previous;
    m_havePlant = m_havePlant || snapshot.plantValid;
    if (!m_connected)
        return;
    int n = 0;
    if (withInverters)
        n = announce(m_snapshot, false);
    else if (m_havePlant)
        n = send(HaMessages::PlantState(m_settings, m_snapshot));
    if (!withInverters && m_haveReadings)
        for (const InverterValues &v : std::as_const(m_snapshot.inverters))
            if (m_announced.contains(v.id) && m_availabilitySent.value(v.id, !v.answered) != v.answered) {
                n += send(HaMessages::InverterAvailability(m_settings, v));
                m_availabilitySent.insert(v.id, v.answered);
            }
    if (m_readBack == ReadBack::Done && m_snapshot.registryLoaded && !m_retainedSeen.isEmpty())
        n += sweep();
    emit published(n);
}

void MqttClient::publishInverter(const InverterValues &values)
{
    for (InverterValues &v : m_snapshot.inverters)
        if (v.id == values.id)
            v = values;
    if (!m_connected || !m_announced.contains(values.id) || !m_haveReadings)
        return;
    emit published(sendInverter(values, false));
}

int MqttClient::lastRetryMs()
{
    return TestWaits::ms("mqtt-retry", 60000);
}
