/*
 * Bridges the window's thread and the MQTT client: the constructor moves an MqttClient onto a
 * QThread of its own and relays its signals back, turning connection events into translated log
 * lines, keeping the broker state and checking commands before they reach the inverter operations.
 * apply, publishPass, publishPlant and inverterChanged only post copies to the client's thread
 * through queued calls, and they do nothing once shutdown has run or while publishing is disabled.
 * m_sent holds, for each inverter, the state and power grade last posted, so that only real
 * changes of inverters already covered by a pass are forwarded. shutdown ends the client on its
 * own thread and must run before the publisher goes.
 */
#include "publish/plant_publisher.h"

#include "common/seams.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "link/inverter_operations.h"
#include "publish/ha_messages.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

PlantPublisher::PlantPublisher(InverterOperations *operations, LogSink *log, QObject *parent)
    : QObject(parent), m_operations(operations), m_log(log), m_thread(new QThread), m_client(new MqttClient)
{
    // Registering these types lets queued invocations and signals carry copies of them between the
    // two threads.
    qRegisterMetaType<MqttSettings>("MqttSettings");
    qRegisterMetaType<PlantSnapshot>("PlantSnapshot");
    qRegisterMetaType<InverterValues>("InverterValues");
    m_thread->setObjectName(QStringLiteral("mqtt"));
    // From here on, the client's slots and timers run on m_thread; its QTimer members are
    // children, so they move with it.
    m_client->moveToThread(m_thread);
    connect(m_client, &MqttClient::connectionEvent, this, &PlantPublisher::onConnectionEvent);
    connect(m_client, &MqttClient::connectedChanged, this, [this](bool up) {
        m_brokerConnected = up;
        emit brokerConnectionChanged(up);
    });
    connect(m_client, &MqttClient::commandReceived, this, &PlantPublisher::onCommand);
    connect(m_client, &MqttClient::staleCleared, this,
            [this](int topics) { this->log(true, LangText(Txt::MqttStaleCleared).arg(topics)); });
    connect(m_client, &MqttClient::published, this, &PlantPublisher::published);
    connect(m_client, &MqttClient::acknowledged, this, &PlantPublisher::acknowledged);
    m_thread->start();
    // The client's thread and the library's network thread (which inherits it) run at a
    // lower priority than the window's, so on a busy machine the window is served first.
    QMetaObject::invokeMethod(m_client, [] { ::setpriority(PRIO_PROCESS, pid_t(::syscall(SYS_gettid)), 10); },
                              Qt::QueuedConnection);
}

PlantPublisher::~PlantPublisher()
{
    shutdown();
}

void PlantPublisher::apply(const MqttSettings &settings)
{
    // Equal settings are ignored, so applying the same configuration again does not reconnect to
    // the broker.
    if (m_shutDown || settings == m_settings)
        return;
    m_settings = settings;
    // With m_sent cleared, no single-inverter change is forwarded until the next pass has recorded
    // every inverter again under the new settings.
    m_sent.clear();
    // This is only a warning: the client is still started with the settings as given.
    if (settings.enabled && !HaMessages::IsCurrencyCode(settings.currency))
        log(true, LangText(Txt::MqttNoCurrency));
    QMetaObject::invokeMethod(m_client, [c = m_client, settings] { c->start(settings); }, Qt::QueuedConnection);
}

void PlantPublisher::publishPass(const PlantSnapshot &snapshot)
{
    if (m_shutDown || !m_settings.enabled)
        return;
    // Each inverter in the pass is recorded here, so later inverterChanged calls for it get past
    // the lookup.
    for (const InverterValues &v : snapshot.inverters)
        m_sent.insert(v.id, {v.state, v.powerGrade});
    PlantSnapshot recorded = snapshot;
    recorded.plant.powerKnown = true;  // the sum of the pass just recorded
    QMetaObject::invokeMethod(m_client, [c = m_client, recorded] { c->publishSnapshot(recorded, true); },
                              Qt::QueuedConnection);
}

void PlantPublisher::publishPlant(const PlantSnapshot &snapshot)
{
    if (m_shutDown || !m_settings.enabled)
        return;
    QMetaObject::invokeMethod(m_client, [c = m_client, snapshot] { c->publishSnapshot(snapshot, false); },
                              Qt::QueuedConnection);
}

void PlantPublisher::inverterChanged(const InverterValues &values)
{
    if (m_shutDown || !m_settings.enabled)
        return;
    const auto it = m_sent.constFind(values.id);
    // Example: m_sent holds (S, 80) for an inverter and an operation reports (S, 60); the pair
    // differs, so (S, 60) is recorded and posted, and a second report of (S, 60) returns here.
    if (it == m_sent.cend() || *it == qMakePair(values.state, values.powerGrade))
        return;  // not announced yet, or nothing an operation changes
    m_sent.insert(values.id, {values.state, values.powerGrade});
    QMetaObject::invokeMethod(m_client, [c = m_client, values] { c->publishInverter(values); },
                              Qt::QueuedConnection);
}

void PlantPublisher::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    // The stop runs on the client's thread before it ends; a broker that does not answer
    // holds the exit for a few seconds at most.
    QMetaObject::invokeMethod(m_client, [c = m_client] {
        // The stop waits at most StopFlushMs (2 s) for acknowledgements, which fits within the 3 s
        // wait below.
        c->stop();
        c->deleteLater();  // destroyed as the thread ends
        // The event loop quits only after stop and deleteLater, so the deferred deletion is
        // processed as the thread finishes.
        QThread::currentThread()->quit();
    }, Qt::QueuedConnection);
    // Only a thread that has finished is deleted; both pointers are cleared in either case, and
    // m_shutDown already turns every other method into a no-op.
    if (m_thread->wait(3000))
        delete m_thread;
    // else: still resolving a host name; it is left to end with the process.
    m_thread = nullptr;
    m_client = nullptr;
}

void PlantPublisher::log(bool ok, const QString &line)
{
    if (m_log)
        m_log->AppendLog(ok, line);
}

void PlantPublisher::onConnectionEvent(MqttClient::Event event, const QString &address, const QString &detail)
{
    // Each event becomes one translated line, and only Connected and Back are logged as successes.
    switch (event) {
    case MqttClient::Event::Connected:
        log(true, LangText(Txt::MqttConnected).arg(address));
        break;
    case MqttClient::Event::Back:
        log(true, LangText(Txt::MqttBack).arg(address));
        break;
    case MqttClient::Event::Unreachable:
        log(false, LangText(Txt::MqttUnreachable).arg(address, detail));
        break;
    case MqttClient::Event::LoginRefused:
        log(false, LangText(Txt::MqttLoginRefused).arg(address, detail));
        break;
    case MqttClient::Event::Tls:
        log(false, LangText(Txt::MqttTlsFailed).arg(address, detail));
        break;
    case MqttClient::Event::CaFile:
        log(false, LangText(Txt::MqttCaFileUnreadable).arg(address, detail));
        break;
    case MqttClient::Event::Lost:
        log(false, LangText(Txt::MqttLost).arg(address, detail));
        break;
    }
}

void PlantPublisher::onCommand(const QByteArray &topic, const QByteArray &payload, bool retained)
{
    using HaMessages::Command;
    // Parsing uses the settings in force, so topics are matched against the current base topic.
    const Command c = HaMessages::ParseCommand(m_settings, topic, payload);
    if (c.kind == Command::Kind::None)
        return;
    if (retained) {
        // Kept by the broker from some earlier moment: obeying it at every start would switch
        // an inverter nobody asked to switch now.
        log(true, LangText(Txt::MqttRetainedCommand).arg(QString::fromUtf8(topic), c.text));
        return;
    }
    const QString what = QString::fromUtf8(topic) + QStringLiteral(" = ") + c.text;
    if (!m_settings.allowControl || !m_operations) {
        // One line per command, but a flood of them does not fill the log.
        if (m_ignoredClock.isValid() && m_ignoredClock.elapsed() < m_ignoredLogIntervalMs) {
            ++m_ignoredSinceLine;
            m_ignoredTopics.insert(topic);
            m_lastIgnoredTopic = topic;
            return;
        }
        m_ignoredClock.start();
        QString line = LangText(Txt::MqttControlOff).arg(what);
        // The commands that got no line of their own, named by their topics.
        if (m_ignoredSinceLine == 1 || m_ignoredTopics.size() == 1)
            line += QLatin1Char(' ')
                    + LangText(Txt::MqttMoreIgnoredOn).arg(m_ignoredSinceLine).arg(QString::fromUtf8(m_lastIgnoredTopic));
        else if (m_ignoredSinceLine > 1)
            line += QLatin1Char(' ')
                    + LangText(Txt::MqttMoreIgnoredTopics)
                          .arg(m_ignoredSinceLine)
                          .arg(m_ignoredTopics.size())
                          .arg(QString::fromUtf8(m_lastIgnoredTopic));
        m_ignoredSinceLine = 0;
        m_ignoredTopics.clear();
        log(true, line);
        return;
    }
    // Invalid commands are reported only when control is allowed; with control off they fall under
    // the ignored lines above.
    if (!c.valid) {
        log(false, LangText(Txt::MqttCommandInvalid).arg(what));
        return;
    }
    InverterOperations::Check check;
    QString asked;
    if (c.kind == Command::Kind::Switch) {
        check = m_operations->switchInverter(c.inverterId, c.on);
        asked = LangText(c.on ? Txt::MqttAskSwitchOn : Txt::MqttAskSwitchOff).arg(c.inverterId);
    } else {
        check = m_operations->setPowerGradeOf(c.inverterId, c.grade);
        asked = LangText(Txt::MqttAskGrade).arg(c.inverterId).arg(c.grade);
    }
    // Queued means the operations accepted the request, so the line records what was asked for,
    // not the inverter's response.
    switch (check) {
    case InverterOperations::Check::Queued:
        log(true, asked);
        break;
    case InverterOperations::Check::NotOnline:
        log(false, asked + QStringLiteral(": ") + LangText(Txt::NotOnline));
        break;
    case InverterOperations::Check::NotRegistered:
        log(false, asked + QStringLiteral(": ") + LangText(Txt::MqttNotRegistered));
        break;
    case InverterOperations::Check::GradeOutOfRange:
        log(false, asked + QStringLiteral(": ") + LangText(Txt::MqttGradeRange));
        break;
    }
}
