/*
 * Builds every MQTT topic and payload the plant publishes for Home Assistant, and maps received
 * topics back to an inverter or a command. Each topic derives from BaseTopic or DiscoveryPrefix,
 * so the trimmed settings shape all of them. Discovery configs come from the static sensor tables
 * through entity() and describe(). A config that must not exist goes out as an empty payload on
 * its usual topic, which clears what the broker retains there. State messages are written as raw
 * JSON bytes, each field followed by a comma that closed() turns into the final brace; OwnerOf and
 * ParseCommand read topics the other way.
 */
#include "publish/ha_messages.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cmath>

namespace HaMessages {

namespace {

QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The plant's form of availability: one topic, so an entity goes unavailable as soon as the status
// topic says offline (the last will).
QJsonObject plantAvailability(const MqttSettings &s)
{
    return {{QStringLiteral("availability_topic"), QString::fromUtf8(AvailabilityTopic(s))},
            {QStringLiteral("payload_available"), QStringLiteral("online")},
            {QStringLiteral("payload_not_available"), QStringLiteral("offline")}};
}

// One element of an "availability" list; inverterAvailability puts two of them together.
QJsonObject availabilityOn(const QByteArray &topic)
{
    return {{QStringLiteral("topic"), QString::fromUtf8(topic)},
            {QStringLiteral("payload_available"), QStringLiteral("online")},
            {QStringLiteral("payload_not_available"), QStringLiteral("offline")}};
}

// An inverter is available while pvmon is online and the inverter answered its last request.
QJsonObject inverterAvailability(const MqttSettings &s, const QString &id)
{
    return {{QStringLiteral("availability"),
             QJsonArray{availabilityOn(AvailabilityTopic(s)), availabilityOn(InverterAvailabilityTopic(s, id))}},
            {QStringLiteral("availability_mode"), QStringLiteral("all")}};
}

// The plant's ID is both its identifier here and the via_device each inverter device points to.
QJsonObject plantDevice(const QString &plantId)
{
    return {{QStringLiteral("identifiers"), QJsonArray{plantId}},
            {QStringLiteral("name"), QStringLiteral("PV plant")},
            {QStringLiteral("model"), QStringLiteral("DudoVur")},
            {QStringLiteral("manufacturer"), QStringLiteral("PVMON")}};
}

// The model key is left out when the inverter reported none, rather than sent empty.
QJsonObject inverterDevice(const QString &plantId, const InverterValues &v)
{
    QJsonObject d{{QStringLiteral("identifiers"), QJsonArray{InverterDeviceId(v.id)}},
                  {QStringLiteral("name"), QStringLiteral("Inverter ") + v.id},
                  {QStringLiteral("via_device"), plantId}};
    if (!v.model.isEmpty())
        d.insert(QStringLiteral("model"), v.model);
    return d;
}

// One entity's config: name, identity, where its value comes from, who publishes it, and its
// device; availability is the caller's.
QJsonObject entity(const QJsonObject &availability, const QString &uniqueId, const QString &name,
                   const QByteArray &stateTopic, const QString &valueTemplate, const QJsonObject &device)
{
    // Starts from a copy of the availability keys, so the caller's object is untouched; describe()
    // and the callers add further keys after this.
    QJsonObject o = availability;
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("unique_id"), uniqueId);
    o.insert(QStringLiteral("state_topic"), QString::fromUtf8(stateTopic));
    o.insert(QStringLiteral("value_template"), valueTemplate);
    o.insert(QStringLiteral("device"), device);
    o.insert(QStringLiteral("origin"), Origin());
    return o;
}

// A null unitOverride means the table's unit; a non-null one replaces it. Of the plant fields only
// income_today is both daily and "total", so it alone gets last_reset; energy_today is daily but
// total_increasing and is skipped.
void describe(QJsonObject &o, const SensorField &f, const QString &unitOverride = QString())
{
    if (*f.deviceClass)
        o.insert(QStringLiteral("device_class"), QString::fromLatin1(f.deviceClass));
    if (*f.stateClass)
        o.insert(QStringLiteral("state_class"), QString::fromLatin1(f.stateClass));
    const QString unit = unitOverride.isNull() ? QString::fromLatin1(f.unit) : unitOverride;
    // An empty unit, as the income rows have without an override, leaves unit_of_measurement out.
    if (!unit.isEmpty())
        o.insert(QStringLiteral("unit_of_measurement"), unit);
    // A daily total: Home Assistant starts its count again when last_reset moves on.
    if (f.daily && QLatin1String(f.stateClass) == QLatin1String("total"))
        o.insert(QStringLiteral("last_reset_value_template"), QStringLiteral("{{ value_json.last_reset }}"));
}

// A field with a unit or a state class counts as a number; the "state" row has neither and is
// text.
bool isNumeric(const SensorField &f)
{
    return *f.unit || *f.stateClass;
}

// A number renders as itself, null as "None" (Home Assistant: unknown), and a field the
// message leaves out as "" (Home Assistant keeps what it shows).
QString valueOf(const SensorField &f)
{
    // For "state" this gives "{{ value_json.state }}", and InverterState writes that field in
    // every message.
    if (!isNumeric(f))
        return QStringLiteral("{{ value_json.%1 }}").arg(QLatin1String(f.key));
    // For ac_power this gives "{{ value_json.ac_power | default('') }}".
    return QStringLiteral("{{ value_json.%1 | default('') }}").arg(QLatin1String(f.key));
}

// For entities outside the tables, such as "dudovur" and "power_grade", with no default.
QString valueOf(const char *key)
{
    return QStringLiteral("{{ value_json.%1 }}").arg(QLatin1String(key));
}

// The trimmed DudoVur ID, or the base topic while it is blank, with every character that is not an
// ASCII letter or digit made "_": a base topic "home/pv" gives "home_pv", and "é" gives "_"
// because the code check excludes it.
QString siteOf(const MqttSettings &s, const QString &dudovurId)
{
    QString site = dudovurId.trimmed();
    if (site.isEmpty())
        site = BaseTopic(s);
    QString out;
    for (const QChar c : site)
        out += c.isLetterOrNumber() && c.unicode() < 0x80 ? c : QChar(u'_');
    return out;
}

}  // namespace

const QVector<SensorField> &InverterSensors()
{
    // Built once on the first call as a function-local static and shared by reference; this order
    // is the order of the configs in InverterDiscovery and InverterRemoval.
    static const QVector<SensorField> fields = {
        {"state", "State", "enum", "", ""},
        {"ac_power", "AC power", "power", "measurement", "W"},
        {"dc_voltage", "DC voltage", "voltage", "measurement", "V"},
        {"dc_current", "DC current", "current", "measurement", "A"},
        {"dc_power", "DC power", "power", "measurement", "W"},
        {"ac_voltage", "AC voltage", "voltage", "measurement", "V"},
        {"ac_current", "AC current", "current", "measurement", "A"},
        {"power_grade", "Power grade", "", "measurement", "%"},
        // A counter that falls is a new meter for Home Assistant: today's at midnight.
        {"energy_today", "Energy today", "energy", "total_increasing", "kWh", true},
        {"energy_total", "Lifetime energy", "energy", "total_increasing", "kWh"},
    };
    return fields;
}

const QVector<SensorField> &PlantSensors()
{
    // Home Assistant takes a money amount as a total in a currency code, and CO2 as a weight.
    static const QVector<SensorField> fields = {
        {"power", "Power", "power", "measurement", "W"},
        {"energy_today", "Energy today", "energy", "total_increasing", "kWh", true},
        {"energy_total", "Lifetime energy", "energy", "total_increasing", "kWh"},
        {"income_today", "Income today", "monetary", "total", "", true},
        {"income_total", "Income total", "monetary", "total", ""},
        {"co2_saved", "CO2 saved", "weight", "total_increasing", "kg"},
    };
    // The income rows carry no unit: PlantDiscovery passes the currency to describe() as theirs.
    return fields;
}

QString BaseTopic(const MqttSettings &s)
{
    // Trailing slashes are chopped one by one: " pv// " becomes "pv", and "/" becomes empty and so
    // "pvmon".
    QString b = s.baseTopic.trimmed();
    while (b.endsWith(u'/'))
        b.chop(1);
    return b.isEmpty() ? QStringLiteral("pvmon") : b;
}

QString DiscoveryPrefix(const MqttSettings &s)
{
    // The same trimming as BaseTopic, with "homeassistant" when nothing is left.
    QString p = s.discoveryPrefix.trimmed();
    while (p.endsWith(u'/'))
        p.chop(1);
    return p.isEmpty() ? QStringLiteral("homeassistant") : p;
}

QByteArray AvailabilityTopic(const MqttSettings &s)
{
    return (BaseTopic(s) + QStringLiteral("/status")).toUtf8();
}

QByteArray PlantStateTopic(const MqttSettings &s)
{
    return (BaseTopic(s) + QStringLiteral("/plant/state")).toUtf8();
}

QByteArray InverterStateTopic(const MqttSettings &s, const QString &id)
{
    return (BaseTopic(s) + QStringLiteral("/inverter/") + id + QStringLiteral("/state")).toUtf8();
}

QByteArray InverterAvailabilityTopic(const MqttSettings &s, const QString &id)
{
    return (BaseTopic(s) + QStringLiteral("/inverter/") + id + QStringLiteral("/availability")).toUtf8();
}

QByteArray SwitchCommandTopic(const MqttSettings &s, const QString &id)
{
    return (BaseTopic(s) + QStringLiteral("/inverter/") + id + QStringLiteral("/switch/set")).toUtf8();
}

QByteArray GradeCommandTopic(const MqttSettings &s, const QString &id)
{
    return (BaseTopic(s) + QStringLiteral("/inverter/") + id + QStringLiteral("/power_grade/set")).toUtf8();
}

QVector<QByteArray> CommandSubscriptions(const MqttSettings &s)
{
    // "+" in the ID's place is MQTT's one-level wildcard, so one subscription per command kind
    // covers every inverter.
    return {SwitchCommandTopic(s, QStringLiteral("+")), GradeCommandTopic(s, QStringLiteral("+"))};
}

QVector<QByteArray> RetainedSubscriptions(const MqttSettings &s)
{
    // The first pattern matches every device's discovery config on the broker, not only this
    // plant's, and the second every two-level topic under the inverters; OwnerOf sorts out which
    // are ours. Command topics have three levels there and are not matched.
    return {(DiscoveryPrefix(s) + QStringLiteral("/+/+/+/config")).toUtf8(),
            (BaseTopic(s) + QStringLiteral("/inverter/+/+")).toUtf8()};
}

QString InverterDeviceId(const QString &id)
{
    // The inverter ID is used as given, unlike the site in PlantDeviceId.
    return QStringLiteral("pvmon_") + id;
}

QString PlantDeviceId(const MqttSettings &s, const QString &dudovurId)
{
    return QStringLiteral("pvmon_") + siteOf(s, dudovurId) + QStringLiteral("_plant");
}

QByteArray PlantDiscoveryTopic(const MqttSettings &s, const QString &plantId, const char *component,
                               const char *key)
{
    // The multi-argument arg() fills all four places in one pass, so a "%" inside an ID is not
    // substituted again.
    return QStringLiteral("%1/%2/%3/%4/config")
        .arg(DiscoveryPrefix(s), QLatin1String(component), plantId, QLatin1String(key))
        .toUtf8();
}

QByteArray InverterDiscoveryTopic(const MqttSettings &s, const char *component, const QString &id,
                                  const char *key)
{
    return QStringLiteral("%1/%2/%3/%4/config")
        .arg(DiscoveryPrefix(s), QLatin1String(component), InverterDeviceId(id), QLatin1String(key))
        .toUtf8();
}

bool IsCurrencyCode(const QString &code)
{
    // Case matters: "EUR" passes, while "eur" and "EURO" fail.
    if (code.size() != 3)
        return false;
    for (const QChar c : code)
        if (c < u'A' || c > u'Z')
            return false;
    return true;
}

QJsonObject Origin()
{
    // PVMON_VERSION and PVMON_SUPPORT_URL must be string literals when this compiles.
    return {{QStringLiteral("name"), QStringLiteral("PVMON")},
            {QStringLiteral("sw_version"), QStringLiteral(PVMON_VERSION)},
            {QStringLiteral("support_url"), QStringLiteral(PVMON_SUPPORT_URL)}};
}

QString DayStart(const QDate &day)
{
    const QDateTime start = day.startOfDay();
    // startOfDay() gives local midnight; converting to a fixed offset equal to the local one keeps
    // the instant but makes the ISO string end in that offset, such as "+02:00".
    return start.toOffsetFromUtc(start.offsetFromUtc()).toString(Qt::ISODate);
}

QVector<MqttMessage> PlantDiscovery(const MqttSettings &s, const QString &plantId, const QString &currency)
{
    QVector<MqttMessage> out;
    const QByteArray state = PlantStateTopic(s);
    // Checked once: with currency "eur" both income configs go out empty on their topics, clearing
    // any retained earlier.
    const bool money = IsCurrencyCode(currency);
    for (const SensorField &f : PlantSensors()) {
        const bool monetary = QLatin1String(f.deviceClass) == QLatin1String("monetary");
        if (monetary && !money) {
            out.append({PlantDiscoveryTopic(s, plantId, "sensor", f.key), QByteArray()});
            continue;
        }
        QJsonObject o = entity(plantAvailability(s), plantId + u'_' + QLatin1String(f.key), QString::fromLatin1(f.name),
                               state, valueOf(f), plantDevice(plantId));
        describe(o, f, monetary ? currency : QString());
        out.append({PlantDiscoveryTopic(s, plantId, "sensor", f.key), compact(o)});
    }
    // The DudoVur's link is a binary sensor reading the "dudovur" text that PlantState writes as
    // "connected" or "disconnected".
    QJsonObject link = entity(plantAvailability(s), plantId + QStringLiteral("_dudovur"),
                              QStringLiteral("DudoVur connection"), state, valueOf("dudovur"), plantDevice(plantId));
    link.insert(QStringLiteral("device_class"), QStringLiteral("connectivity"));
    link.insert(QStringLiteral("payload_on"), QStringLiteral("connected"));
    link.insert(QStringLiteral("payload_off"), QStringLiteral("disconnected"));
    out.append({PlantDiscoveryTopic(s, plantId, "binary_sensor", "dudovur"), compact(link)});
    return out;
}

QVector<MqttMessage> InverterDiscovery(const MqttSettings &s, const QString &plantId, const InverterValues &v)
{
    QVector<MqttMessage> out;
    const QByteArray state = InverterStateTopic(s, v.id);
    const QJsonObject device = inverterDevice(plantId, v);
    const QJsonObject available = inverterAvailability(s, v.id);
    for (const SensorField &f : InverterSensors()) {
        QJsonObject o = entity(available, InverterDeviceId(v.id) + u'_' + QLatin1String(f.key),
                               QString::fromLatin1(f.name), state, valueOf(f), device);
        describe(o, f);
        if (QLatin1String(f.key) == QLatin1String("state"))
            o.insert(QStringLiteral("options"), QJsonArray{StateName(0), StateName(1), StateName(2), StateName(3)});
        out.append({InverterDiscoveryTopic(s, "sensor", v.id, f.key), compact(o)});
    }
    // Plant health: on while the inverter has an open alarm, so an automation can send a push message.
    // Available with pvmon alone: an inverter that stopped answering is just when it matters.
    QJsonObject problem = entity(plantAvailability(s), InverterDeviceId(v.id) + QStringLiteral("_problem"), QStringLiteral("Problem"),
                                 state, QStringLiteral("{{ 'OFF' if value_json.problem == 'none' else 'ON' }}"),
                                 device);
    problem.insert(QStringLiteral("device_class"), QStringLiteral("problem"));
    problem.insert(QStringLiteral("payload_on"), QStringLiteral("ON"));
    problem.insert(QStringLiteral("payload_off"), QStringLiteral("OFF"));
    // The attributes come from the same state topic; the template keeps only the problem text as
    // an attribute.
    problem.insert(QStringLiteral("json_attributes_topic"), QString::fromUtf8(state));
    problem.insert(QStringLiteral("json_attributes_template"), QStringLiteral("{{ {'problem': value_json.problem} | tojson }}"));
    out.append({InverterDiscoveryTopic(s, "binary_sensor", v.id, "problem"), compact(problem)});
    const QByteArray switchTopic = InverterDiscoveryTopic(s, "switch", v.id, "switch");
    const QByteArray gradeTopic = InverterDiscoveryTopic(s, "number", v.id, "power_grade_set");
    // With control off the sensors and problem configs are still returned; only the two control
    // configs are cleared.
    if (!s.allowControl) {
        out.append({switchTopic, QByteArray()});
        out.append({gradeTopic, QByteArray()});
        return out;
    }
    // Only the state "On" shows the switch on; "Off", "Fault" and "Null" all show OFF.
    QJsonObject sw = entity(available, InverterDeviceId(v.id) + QStringLiteral("_switch"), QStringLiteral("Switch"),
                            state, QStringLiteral("{{ 'ON' if value_json.state == 'On' else 'OFF' }}"), device);
    sw.insert(QStringLiteral("command_topic"), QString::fromUtf8(SwitchCommandTopic(s, v.id)));
    sw.insert(QStringLiteral("payload_on"), QStringLiteral("ON"));
    sw.insert(QStringLiteral("payload_off"), QStringLiteral("OFF"));
    sw.insert(QStringLiteral("state_on"), QStringLiteral("ON"));
    sw.insert(QStringLiteral("state_off"), QStringLiteral("OFF"));
    out.append({switchTopic, compact(sw)});
    // The number shows the reported power_grade and sends whole values from 1 to 100 to
    // GradeCommandTopic.
    QJsonObject grade = entity(available, InverterDeviceId(v.id) + QStringLiteral("_power_grade_set"),
                               QStringLiteral("Power grade setting"), state, valueOf("power_grade"), device);
    grade.insert(QStringLiteral("command_topic"), QString::fromUtf8(GradeCommandTopic(s, v.id)));
    grade.insert(QStringLiteral("min"), 1);
    grade.insert(QStringLiteral("max"), 100);
    grade.insert(QStringLiteral("step"), 1);
    grade.insert(QStringLiteral("mode"), QStringLiteral("box"));
    grade.insert(QStringLiteral("unit_of_measurement"), QStringLiteral("%"));
    out.append({gradeTopic, compact(grade)});
    return out;
}

QVector<MqttMessage> InverterRemoval(const MqttSettings &s, const QString &id)
{
    QVector<MqttMessage> out;
    // An empty payload for each topic InverterDiscovery can use, plus the state and availability
    // topics: ten sensors, three other entities and two topics make fifteen messages.
    for (const SensorField &f : InverterSensors())
        out.append({InverterDiscoveryTopic(s, "sensor", id, f.key), QByteArray()});
    out.append({InverterDiscoveryTopic(s, "switch", id, "switch"), QByteArray()});
    out.append({InverterDiscoveryTopic(s, "number", id, "power_grade_set"), QByteArray()});
    out.append({InverterDiscoveryTopic(s, "binary_sensor", id, "problem"), QByteArray()});
    out.append({InverterStateTopic(s, id), QByteArray()});
    out.append({InverterAvailabilityTopic(s, id), QByteArray()});
    return out;
}

namespace {

// The inverter of "<inverters><id>/state" (or ".../availability" when that counts too); empty
// for any other topic.
QString inverterOfTopic(const QString &topic, const QString &inverters, bool availabilityToo)
{
    if (!topic.startsWith(inverters))
        return {};
    const QStringList rest = topic.mid(inverters.size()).split(u'/');
    // With inverters "pvmon/inverter/", "pvmon/inverter/7/state" splits into ["7","state"] and
    // gives "7"; ".../7/switch/set" splits into three parts and gives "".
    if (rest.size() != 2 || rest[0].isEmpty())
        return {};
    return rest[1] == QLatin1String("state") || (availabilityToo && rest[1] == QLatin1String("availability"))
               ? rest[0]
               : QString();
}

}  // namespace

RetainedOwner OwnerOf(const MqttSettings &s, const QByteArray &topic, const QByteArray &payload)
{
    RetainedOwner owner;
    // An empty payload is itself a cleared message, with nothing left to clear.
    if (payload.isEmpty())
        return owner;
    const QString t = QString::fromUtf8(topic);
    const QString base = BaseTopic(s) + QStringLiteral("/");
    const QString inverters = base + QStringLiteral("inverter/");
    // Under the inverters' subtree the topic alone decides: a state or availability topic with an
    // ID is ours.
    if (t.startsWith(inverters)) {
        owner.inverterId = inverterOfTopic(t, inverters, true);
        owner.ours = !owner.inverterId.isEmpty();
        return owner;
    }
    const QString prefix = DiscoveryPrefix(s) + QStringLiteral("/");
    // Anything else must be a config directly under the discovery prefix.
    if (!t.startsWith(prefix) || !t.endsWith(QLatin1String("/config")))
        return owner;
    const QStringList parts = t.mid(prefix.size()).split(u'/');
    // Four levels (component, node, object, "config") and a node ID of the "pvmon_" form, the form
    // both device IDs take.
    if (parts.size() != 4 || !parts[1].startsWith(QLatin1String("pvmon_")))
        return owner;
    // Exactly one of our state topics: a base topic nested in ours is another plant's.
    const QString stateTopic = QJsonDocument::fromJson(payload).object().value(QStringLiteral("state_topic")).toString();
    // A payload that is not a JSON object gives an empty state_topic, which matches neither test
    // and so is not ours.
    if (stateTopic == QString::fromUtf8(PlantStateTopic(s))) {
        owner.ours = true;
        return owner;
    }
    // A config's state_topic never points at an availability topic, so only "/state" counts here.
    owner.inverterId = inverterOfTopic(stateTopic, inverters, false);
    owner.ours = !owner.inverterId.isEmpty();
    return owner;
}

QString StateName(int state)
{
    // Any value outside 0..2 is "Null".
    switch (state) {
    case 0:
        return QStringLiteral("On");
    case 1:
        return QStringLiteral("Off");
    case 2:
        return QStringLiteral("Fault");
    default:
        return QStringLiteral("Null");
    }
}

// The state messages are written directly: a pass of a thousand inverters sends a thousand of
// them, and a JSON object per message costs more than the sending.
namespace {

void number(QByteArray &out, const char *key, double v)
{
    out += '"';
    out += key;
    out += "\":";
    // JSON has no NaN or infinity, so those are written as 0; the shortest form makes 0.1 come out
    // as "0.1", not a long decimal.
    out += std::isfinite(v) ? QByteArray::number(v, 'g', QLocale::FloatingPointShortest) : QByteArray("0");
    out += ',';
}

void text(QByteArray &out, const char *key, const QString &v)
{
    out += '"';
    out += key;
    out += "\":\"";
    for (const QChar c : v) {
        if (c == u'"' || c == u'\\')
            out += '\\';
        if (c.unicode() < 0x20)
            out += QByteArray("\\u00") + QByteArray::number(c.unicode(), 16).rightJustified(2, '0');
        else
            out += QString(c).toUtf8();
    }
    out += "\",";
}

void unknown(QByteArray &out, const char *key)
{
    out += '"';
    out += key;
    out += "\":null,";
}

QByteArray closed(QByteArray &out)
{
    // Every writer above ends with a comma, and both callers write at least one field, so the last
    // byte is a comma that becomes the brace.
    out.back() = '}';
    return out;
}

}  // namespace

MqttMessage PlantState(const MqttSettings &s, const PlantSnapshot &snapshot)
{
    const PlantValues &p = snapshot.plant;
    QByteArray o("{");
    // Reserved so a typical message is built without growing the buffer.
    o.reserve(320);
    // Before a recorded pass the power is left out: Home Assistant keeps the last one it has.
    if (p.powerKnown)
        number(o, "power", p.powerW);
    number(o, "energy_today", p.todayKwh);
    number(o, "energy_total", p.lifetimeKwh);
    number(o, "income_today", p.incomeToday);
    number(o, "income_total", p.incomeTotal);
    // Without a valid code the currency is left out, matching the income configs being cleared.
    if (IsCurrencyCode(p.currency))
        text(o, "currency", p.currency);
    number(o, "co2_saved", p.co2SavedKg);
    // The income_today config reads last_reset from here; with no valid day it is left out and
    // Home Assistant keeps the last one.
    if (p.day.isValid())
        text(o, "last_reset", DayStart(p.day));
    // The count of inverters in the snapshot, sent as a number.
    number(o, "inverters", double(snapshot.inverters.size()));
    text(o, "dudovur", snapshot.dudovurConnected ? QStringLiteral("connected") : QStringLiteral("disconnected"));
    text(o, "dudovur_id", snapshot.dudovurId);
    number(o, "open_alarms", double(snapshot.openAlarms));
    return {PlantStateTopic(s), closed(o)};
}

MqttMessage InverterState(const MqttSettings &s, const InverterValues &v)
{
    QByteArray o("{");
    o.reserve(256);
    text(o, "state", StateName(v.state));
    number(o, "ac_power", v.acPower);
    number(o, "dc_voltage", v.dcVoltage);
    number(o, "dc_current", v.dcCurrent);
    number(o, "dc_power", v.dcPower);
    number(o, "ac_voltage", v.acVoltage);
    number(o, "ac_current", v.acCurrent);
    number(o, "power_grade", v.powerGrade);
    // An unknown counter is an explicit null, so Home Assistant shows "unknown" rather than
    // keeping an old total.
    if (v.counterKnown) {
        number(o, "energy_today", v.todayKwh);
        number(o, "energy_total", v.lifetimeKwh);
    } else {
        unknown(o, "energy_today");
        unknown(o, "energy_total");
    }
    // "none" for an empty problem is the value the problem sensor's template treats as off.
    text(o, "problem", v.problem.isEmpty() ? QStringLiteral("none") : v.problem);
    return {InverterStateTopic(s, v.id), closed(o)};
}

MqttMessage InverterAvailability(const MqttSettings &s, const InverterValues &v)
{
    // "online" exactly when the inverter answered its last request.
    return {InverterAvailabilityTopic(s, v.id), v.answered ? QByteArrayLiteral("online") : QByteArrayLiteral("offline")};
}

Command ParseCommand(const MqttSettings &s, const QByteArray &topic, const QByteArray &payload)
{
    Command c;
    // The text is filled before the topic is checked, so it is there for the log even for a topic
    // that is not a command.
    c.text = QString::fromUtf8(payload.left(64)).trimmed();
    const QString prefix = BaseTopic(s) + QStringLiteral("/inverter/");
    const QString t = QString::fromUtf8(topic);
    if (!t.startsWith(prefix))
        return c;
    const QStringList rest = t.mid(prefix.size()).split(u'/');
    // "pvmon/inverter/7/power_grade/set" splits into ["7","power_grade","set"]; any other second
    // part leaves the kind None.
    if (rest.size() != 3 || rest[2] != QLatin1String("set") || rest[0].isEmpty())
        return c;
    c.inverterId = rest[0];
    if (rest[1] == QLatin1String("switch")) {
        c.kind = Command::Kind::Switch;
        const QString p = c.text.toUpper();
        // Case is ignored: "on" and "Off" are valid, anything else is not, and then on stays
        // false.
        c.valid = p == QLatin1String("ON") || p == QLatin1String("OFF");
        c.on = p == QLatin1String("ON");
    } else if (rest[1] == QLatin1String("power_grade")) {
        c.kind = Command::Kind::Grade;
        // Home Assistant's number entity may send "55" or "55.0".
        bool ok = false;
        const double g = c.text.toDouble(&ok);
        // "55" and "55.0" pass, "55.5" and "abc" do not; only whole values below a million in size
        // pass, so int(g) cannot overflow.
        c.valid = ok && std::isfinite(g) && g == std::floor(g) && std::abs(g) < 1e6;
        c.grade = c.valid ? int(g) : 0;
    }
    return c;
}

}  // namespace HaMessages
