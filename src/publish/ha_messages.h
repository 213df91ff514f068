#pragma once
// The MQTT messages of the plant: topics, Home Assistant discovery configs, the JSON state
// messages and the command topics. Pure functions of the settings and the values.
//
//   <base>/status                          online | offline (retained; the last will says offline)
//   <base>/plant/state                     {"power":..,"energy_today":..,"dudovur":"connected","open_alarms":0,..}
//   <base>/inverter/<id>/state             {"state":"On","ac_power":..,"energy_total":..,"problem":"none",..}
//   <base>/inverter/<id>/availability      online | offline  (answered its last state request)
//   <base>/inverter/<id>/switch/set        ON | OFF          (control)
//   <base>/inverter/<id>/power_grade/set   1..100            (control)
//   <prefix>/<component>/pvmon_<id>/<key>/config           an inverter's discovery, retained
//   <prefix>/<component>/pvmon_<site>_plant/<key>/config   the plant's (site: DudoVur ID or base topic)
//
// A value that is not known is null in a state message (Home Assistant shows "unknown"), a
// value left out keeps what Home Assistant shows; never a 0 that was not measured.

#include "publish/mqtt_settings.h"
#include "publish/plant_snapshot.h"

#include <QByteArray>
#include <QJsonObject>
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
    bool daily = false;       // starts again at 0 each day: a "total" then carries last_reset
};

namespace HaMessages {

// The inverter sensors and the plant sensors, in the order their configs are sent.
const QVector<SensorField> &InverterSensors();
const QVector<SensorField> &PlantSensors();

QString BaseTopic(const MqttSettings &s);  // trimmed, no trailing "/", "pvmon" when blank
QByteArray AvailabilityTopic(const MqttSettings &s);
QByteArray PlantStateTopic(const MqttSettings &s);
QByteArray InverterStateTopic(const MqttSettings &s, const QString &id);
QByteArray InverterAvailabilityTopic(const MqttSettings &s, const QString &id);
QByteArray SwitchCommandTopic(const MqttSettings &s, const QString &id);
QByteArray GradeCommandTopic(const MqttSettings &s, const QString &id);
// The subscriptions that receive every inverter's commands.
QVector<QByteArray> CommandSubscriptions(const MqttSettings &s);

QString DiscoveryPrefix(const MqttSettings &s);

// The device identifier of an inverter ("pvmon_<id>") and of the plant: "pvmon_<site>_plant",
// the site being the DudoVur's ID or, while none is known, the base topic (letters, digits
// and "_" only), so two sites on one broker are two plants.
QString InverterDeviceId(const QString &id);
QString PlantDeviceId(const MqttSettings &s, const QString &dudovurId);

QByteArray PlantDiscoveryTopic(const MqttSettings &s, const QString &plantId, const char *component,
                               const char *key);
QByteArray InverterDiscoveryTopic(const MqttSettings &s, const char *component, const QString &id,
                                  const char *key);

// An ISO 4217 code (three letters A-Z): what Home Assistant takes as a monetary unit.
bool IsCurrencyCode(const QString &code);
// Who publishes: name, version and where to get help (every config's "origin").
QJsonObject Origin();

// The plant device's configs. Without a currency code the income sensors' configs are
// cleared rather than sent without a unit.
QVector<MqttMessage> PlantDiscovery(const MqttSettings &s, const QString &plantId, const QString &currency);
// One inverter's configs; with control off, its switch and number configs are cleared.
QVector<MqttMessage> InverterDiscovery(const MqttSettings &s, const QString &plantId, const InverterValues &v);
// Every retained config and state of an inverter cleared (a deleted inverter).
QVector<MqttMessage> InverterRemoval(const MqttSettings &s, const QString &id);

// A retained message under the discovery prefix or the base topic that this plant published:
// a config whose state topic lies under the base topic, or an inverter's state or availability.
// Empty when it is not ours; else the inverter ID it belongs to ("" for the plant).
struct RetainedOwner {
    bool ours = false;
    QString inverterId;
};
RetainedOwner OwnerOf(const MqttSettings &s, const QByteArray &topic, const QByteArray &payload);
// Where the retained messages of earlier runs are read back from at connect.
QVector<QByteArray> RetainedSubscriptions(const MqttSettings &s);

// The start of a day as Home Assistant's last_reset: ISO 8601 with the UTC offset.
QString DayStart(const QDate &day);

QString StateName(int state);  // "On", "Off", "Fault", "Null"
MqttMessage PlantState(const MqttSettings &s, const PlantSnapshot &snapshot);
MqttMessage InverterState(const MqttSettings &s, const InverterValues &v);
MqttMessage InverterAvailability(const MqttSettings &s, const InverterValues &v);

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
