#pragma once
// The MQTT messages of the plant: topics, Home Assistant discovery configs, the JSON state
// messages and the command topics. Pure functions of the settings and the values.
//
//   <base>/status                          online | offline (retained; the last will says offline)
//   <base>/plant/state                     {"power":..,"dudovur":"connected","open_alarms":0,..}
//   <base>/inverter/<id>/state             {"state":"On","ac_power":..,"problem":"none",..}
//   <base>/inverter/<id>/switch/set        ON | OFF          (control)
//   <base>/inverter/<id>/power_grade/set   1..100            (control)
//   <prefix>/<component>/pvmon_<id>/<key>/config    discovery, retained

#include "publish/mqtt_settings.h"
#include "publish/plant_snapshot.h"

#include <QByteArray>
#include <QString>
#include <QVector>

struct MqttMessage {
    QByteArray topic;
    QByteArray payload;  // empty and retained: clears a retained message
    bool retain = true;
};

// One sensor of a device: the JSON field its value template reads and how Home Assistant
// shows it.
struct SensorField {
    const char *key;
    const char *name;
    const char *deviceClass;  // "" for none
    const char *stateClass;   // "" for none
    const char *unit;         // "" for none
};

namespace HaMessages {

// The inverter sensors and the plant sensors, in the order their configs are sent.
const QVector<SensorField> &InverterSensors();
const QVector<SensorField> &PlantSensors();

QString BaseTopic(const MqttSettings &s);  // trimmed, no trailing "/", "pvmon" when blank
QByteArray AvailabilityTopic(const MqttSettings &s);
QByteArray PlantStateTopic(const MqttSettings &s);
QByteArray InverterStateTopic(const MqttSettings &s, const QString &id);
QByteArray SwitchCommandTopic(const MqttSettings &s, const QString &id);
QByteArray GradeCommandTopic(const MqttSettings &s, const QString &id);
// The subscriptions that receive every inverter's commands.
QVector<QByteArray> CommandSubscriptions(const MqttSettings &s);

// The device identifier of an inverter ("pvmon_<id>") and of the plant.
QString InverterDeviceId(const QString &id);
QString PlantDeviceId();

QByteArray PlantDiscoveryTopic(const MqttSettings &s, const char *component, const char *key);
QByteArray InverterDiscoveryTopic(const MqttSettings &s, const char *component, const QString &id,
                                  const char *key);

// The plant device's configs.
QVector<MqttMessage> PlantDiscovery(const MqttSettings &s, const QString &currency);
// One inverter's configs; with control off, its switch and number configs are cleared.
QVector<MqttMessage> InverterDiscovery(const MqttSettings &s, const InverterValues &v);
// Every retained config of an inverter cleared (a deleted inverter).
QVector<MqttMessage> InverterRemoval(const MqttSettings &s, const QString &id);

QString StateName(int state);  // "On", "Off", "Fault", "Null"
MqttMessage PlantState(const MqttSettings &s, const PlantSnapshot &snapshot);
MqttMessage InverterState(const MqttSettings &s, const InverterValues &v);

// A command read from a command topic.
struct Command {
    enum class Kind { None, Switch, Grade } kind = Kind::None;
    QString inverterId;
    bool on = false;
    int grade = 0;
    bool valid = false;  // a payload that names no switch position or whole percentage
    QString text;        // the payload as received, for the log
};
Command ParseCommand(const MqttSettings &s, const QByteArray &topic, const QByteArray &payload);

}  // namespace HaMessages
