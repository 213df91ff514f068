// The plant's MQTT messages: what Home Assistant reads from each discovery config, the state
// messages built from the registry, and the commands taken from the command topics.

#include "common/fixed_point.h"
#include "publish/ha_messages.h"
#include "publish/snapshot_adapter.h"
#include "store/station_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

namespace {

// Publishing on, base topic "solar/roof/" and prefix "ha"; the trailing slash does not double, so
// topics come out as "solar/roof/status". control decides whether the switch and grade configs
// carry entities or are cleared.
MqttSettings settings(bool control = false)
{
    MqttSettings s;
    s.enabled = true;
    s.baseTopic = QStringLiteral("solar/roof/");
    s.discoveryPrefix = QStringLiteral("ha");
    s.allowControl = control;
    return s;
}

// The plant device id that PlantDeviceId gives for id "0012" under settings(), as
// plantSensorConfig checks.
const QString Plant = QStringLiteral("pvmon_0012_plant");

// The default id 22000002 appears in every expected inverter topic and unique_id below.
InverterValues inverter(const QString &id = QStringLiteral("22000002"))
{
    InverterValues v;
    v.id = id;
    v.model = QStringLiteral("MI-500");
    return v;
}

// A parse error gives an empty object, so an empty payload (a cleared config) reads as {} and
// every lookup on it yields an empty string.
QJsonObject json(const QByteArray &payload)
{
    QJsonParseError e;
    const QJsonDocument d = QJsonDocument::fromJson(payload, &e);
    return e.error == QJsonParseError::NoError ? d.object() : QJsonObject();
}

// The messages by topic.
QHash<QByteArray, QByteArray> byTopic(const QVector<MqttMessage> &messages)
{
    QHash<QByteArray, QByteArray> out;
    for (const MqttMessage &m : messages) {
        // QVERIFY returns from the function it sits in, which cannot compile inside byTopic as it
        // returns a hash; the lambda takes that return, so a message that is not retained is
        // recorded as a failure and the loop goes on.
        [&] { QVERIFY2(m.retain, m.topic.constData()); }();
        // A later message on the same topic replaces an earlier one; duplicate topics are checked
        // on the raw vector in everyConfigKeepsHomeAssistantsRules.
        out.insert(m.topic, m.payload);
    }
    return out;
}

}  // namespace

// Each slot builds messages with settings() and reads back the topics and JSON that Home Assistant
// would see.
class TstHaMessages : public QObject {
    Q_OBJECT

private slots:
    void inverterSensorConfig_data();
    void inverterSensorConfig();
    void plantSensorConfig_data();
    void plantSensorConfig();
    void controlEntitiesOnlyWhenAllowed();
    void deletedInverterClearsEveryRetainedConfig();
    void stateMessagesCarryTheShownValues();
    void everyConfigKeepsHomeAssistantsRules();
    void noCurrencyNoIncomeSensors();
    void retainedTopicsOfThisPlantAreKnown_data();
    void retainedTopicsOfThisPlantAreKnown();
    void problemSensorFollowsPlantHealth();
    void adapterRoundsAsThePagesShow();
    void commands_data();
    void commands();
};

// One row per inverter sensor; an empty column means the key must be absent, since toString of a
// missing value is "".
void TstHaMessages::inverterSensorConfig_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("deviceClass");
    QTest::addColumn<QString>("stateClass");
    QTest::addColumn<QString>("unit");
    // The state sensor is an enum with neither state class nor unit.
    QTest::newRow("state") << "state" << "enum" << "" << "";
    QTest::newRow("ac power") << "ac_power" << "power" << "measurement" << "W";
    QTest::newRow("dc voltage") << "dc_voltage" << "voltage" << "measurement" << "V";
    QTest::newRow("dc current") << "dc_current" << "current" << "measurement" << "A";
    QTest::newRow("dc power") << "dc_power" << "power" << "measurement" << "W";
    QTest::newRow("ac voltage") << "ac_voltage" << "voltage" << "measurement" << "V";
    QTest::newRow("ac current") << "ac_current" << "current" << "measurement" << "A";
    // The power grade has no device class, only the % unit.
    QTest::newRow("power grade") << "power_grade" << "" << "measurement" << "%";
    QTest::newRow("energy today") << "energy_today" << "energy" << "total_increasing" << "kWh";
    QTest::newRow("lifetime energy") << "energy_total" << "energy" << "total_increasing" << "kWh";
}

void TstHaMessages::inverterSensorConfig()
{
    QFETCH(QString, key);
    QFETCH(QString, deviceClass);
    QFETCH(QString, stateClass);
    QFETCH(QString, unit);
    const auto configs = byTopic(HaMessages::InverterDiscovery(settings(), Plant, inverter()));
    // Discovery topics are prefix/component/device/key/config, e.g.
    // "ha/sensor/pvmon_22000002/ac_power/config".
    const QByteArray topic = "ha/sensor/pvmon_22000002/" + key.toLatin1() + "/config";
    QVERIFY2(configs.contains(topic), topic.constData());
    const QJsonObject c = json(configs.value(topic));
    QCOMPARE(c.value("device_class").toString(), deviceClass);
    QCOMPARE(c.value("state_class").toString(), stateClass);
    QCOMPARE(c.value("unit_of_measurement").toString(), unit);
    // The unique_id is the device id joined to the key, e.g. "pvmon_22000002_ac_power".
    QCOMPARE(c.value("unique_id").toString(), "pvmon_22000002_" + key);
    QCOMPARE(c.value("state_topic").toString(), QStringLiteral("solar/roof/inverter/22000002/state"));
    // Numbers: null renders "None" (unknown), a field left out "" (kept).
    QCOMPARE(c.value("value_template").toString(),
             key == QLatin1String("state") ? "{{ value_json." + key + " }}"
                                           : "{{ value_json." + key + " | default('') }}");
    // Available while pvmon is online and the inverter answered its last request.
    QVERIFY(!c.contains("availability_topic"));
    // With mode "all" the entity is available only while both topics below say "online".
    QCOMPARE(c.value("availability_mode").toString(), QStringLiteral("all"));
    const QJsonArray available = c.value("availability").toArray();
    // The program's status topic comes first, then the inverter's own availability topic.
    QCOMPARE(available.size(), 2);
    QCOMPARE(available[0].toObject().value("topic").toString(), QStringLiteral("solar/roof/status"));
    QCOMPARE(available[1].toObject().value("topic").toString(),
             QStringLiteral("solar/roof/inverter/22000002/availability"));
    for (const QJsonValue &a : available) {
        QCOMPARE(a.toObject().value("payload_available").toString(), QStringLiteral("online"));
        QCOMPARE(a.toObject().value("payload_not_available").toString(), QStringLiteral("offline"));
    }
    const QJsonObject device = c.value("device").toObject();
    // The device is identified by a one-element array that holds the inverter's device id.
    QCOMPARE(device.value("identifiers").toArray(), QJsonArray{QStringLiteral("pvmon_22000002")});
    QCOMPARE(device.value("name").toString(), QStringLiteral("Inverter 22000002"));
    QCOMPARE(device.value("model").toString(), QStringLiteral("MI-500"));
    // via_device hangs the inverter under the plant device.
    QCOMPARE(device.value("via_device").toString(), Plant);
    // Only the state sensor lists its options, the four texts its value can take.
    if (key == QLatin1String("state"))
        QCOMPARE(c.value("options").toArray(), (QJsonArray{"On", "Off", "Fault", "Null"}));
}

// The dudovur row is a binary_sensor, so it has neither state class nor unit.
void TstHaMessages::plantSensorConfig_data()
{
    QTest::addColumn<QString>("component");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("deviceClass");
    QTest::addColumn<QString>("stateClass");
    QTest::addColumn<QString>("unit");
    QTest::newRow("power") << "sensor" << "power" << "power" << "measurement" << "W";
    QTest::newRow("energy today") << "sensor" << "energy_today" << "energy" << "total_increasing" << "kWh";
    QTest::newRow("lifetime energy") << "sensor" << "energy_total" << "energy" << "total_increasing" << "kWh";
    // Both income sensors take the currency passed to PlantDiscovery as their unit.
    QTest::newRow("income today") << "sensor" << "income_today" << "monetary" << "total" << "EUR";
    QTest::newRow("income total") << "sensor" << "income_total" << "monetary" << "total" << "EUR";
    QTest::newRow("co2") << "sensor" << "co2_saved" << "weight" << "total_increasing" << "kg";
    QTest::newRow("dudovur") << "binary_sensor" << "dudovur" << "connectivity" << "" << "";
}

void TstHaMessages::plantSensorConfig()
{
    QFETCH(QString, component);
    QFETCH(QString, key);
    QFETCH(QString, deviceClass);
    QFETCH(QString, stateClass);
    QFETCH(QString, unit);
    // The topics below are built from this id.
    QCOMPARE(HaMessages::PlantDeviceId(settings(), QStringLiteral("0012")), Plant);
    const auto configs = byTopic(HaMessages::PlantDiscovery(settings(), Plant, QStringLiteral("EUR")));
    // Seven configs, one per row, all full here because "EUR" is accepted as a currency.
    QCOMPARE(configs.size(), 7);
    const QByteArray topic = "ha/" + component.toLatin1() + "/pvmon_0012_plant/" + key.toLatin1() + "/config";
    QVERIFY2(configs.contains(topic), topic.constData());
    const QJsonObject c = json(configs.value(topic));
    QCOMPARE(c.value("device_class").toString(), deviceClass);
    QCOMPARE(c.value("state_class").toString(), stateClass);
    QCOMPARE(c.value("unit_of_measurement").toString(), unit);
    QCOMPARE(c.value("unique_id").toString(), "pvmon_0012_plant_" + key);
    QCOMPARE(c.value("state_topic").toString(), QStringLiteral("solar/roof/plant/state"));
    // Plant configs use the single status topic, not the two-entry list of the inverter configs.
    QCOMPARE(c.value("availability_topic").toString(), QStringLiteral("solar/roof/status"));
    QCOMPARE(c.value("device").toObject().value("identifiers").toArray(), QJsonArray{Plant});
    if (component == QLatin1String("binary_sensor")) {
        QCOMPARE(c.value("payload_on").toString(), QStringLiteral("connected"));
        QCOMPARE(c.value("payload_off").toString(), QStringLiteral("disconnected"));
    }
}

void TstHaMessages::controlEntitiesOnlyWhenAllowed()
{
    // These two topics exist whether control is allowed or not; only their payloads differ.
    const QByteArray switchTopic = "ha/switch/pvmon_22000002/switch/config";
    const QByteArray gradeTopic = "ha/number/pvmon_22000002/power_grade_set/config";

    // Off: both configs are cleared, so entities of an earlier run with control go away.
    const auto off = byTopic(HaMessages::InverterDiscovery(settings(false), Plant, inverter()));
    // An empty retained payload removes the config from the broker.
    QVERIFY(off.contains(switchTopic) && off.value(switchTopic).isEmpty());
    QVERIFY(off.contains(gradeTopic) && off.value(gradeTopic).isEmpty());

    const auto on = byTopic(HaMessages::InverterDiscovery(settings(true), Plant, inverter()));
    const QJsonObject sw = json(on.value(switchTopic));
    QCOMPARE(sw.value("command_topic").toString(), QStringLiteral("solar/roof/inverter/22000002/switch/set"));
    QCOMPARE(sw.value("unique_id").toString(), QStringLiteral("pvmon_22000002_switch"));
    QCOMPARE(sw.value("payload_on").toString(), QStringLiteral("ON"));
    QCOMPARE(sw.value("payload_off").toString(), QStringLiteral("OFF"));
    QCOMPARE(sw.value("availability_mode").toString(), QStringLiteral("all"));
    const QJsonObject grade = json(on.value(gradeTopic));
    QCOMPARE(grade.value("command_topic").toString(), QStringLiteral("solar/roof/inverter/22000002/power_grade/set"));
    QCOMPARE(grade.value("min").toInt(), 1);
    QCOMPARE(grade.value("max").toInt(), 100);
    QCOMPARE(grade.value("step").toInt(), 1);
    QCOMPARE(grade.value("unit_of_measurement").toString(), QStringLiteral("%"));
    // The commands a config names are the ones the parser takes.
    const auto cmd = HaMessages::ParseCommand(settings(true), sw.value("command_topic").toString().toUtf8(), "OFF");
    // The command_topic that the config announces parses back as a Switch for the same inverter.
    QCOMPARE(cmd.kind, HaMessages::Command::Kind::Switch);
    QCOMPARE(cmd.inverterId, QStringLiteral("22000002"));
}

void TstHaMessages::deletedInverterClearsEveryRetainedConfig()
{
    const auto announced = byTopic(HaMessages::InverterDiscovery(settings(true), Plant, inverter()));
    const auto removal = byTopic(HaMessages::InverterRemoval(settings(true), QStringLiteral("22000002")));
    // Each topic announced with control on (the fuller set) must be cleared with an empty payload.
    for (auto it = announced.cbegin(); it != announced.cend(); ++it) {
        QVERIFY2(removal.contains(it.key()), it.key().constData());
        QVERIFY(removal.value(it.key()).isEmpty());
    }
    // Removal also clears the inverter's retained state and availability, not only its configs.
    QVERIFY(removal.contains("solar/roof/inverter/22000002/state"));
    QVERIFY(removal.contains("solar/roof/inverter/22000002/availability"));
}

void TstHaMessages::stateMessagesCarryTheShownValues()
{
    InverterValues v = inverter();
    // State 2 is published as the text "Fault".
    v.state = 2;
    v.acPower = 153.46;
    v.dcVoltage = 31.5;
    v.dcCurrent = 5.07;
    v.dcPower = 159.71;
    v.acVoltage = 230.1;
    v.acCurrent = 0.67;
    v.powerGrade = 55;
    v.todayKwh = 1.25;
    v.lifetimeKwh = 1234.56;
    // State messages are retained too, so Home Assistant gets the last values on reconnect.
    const MqttMessage m = HaMessages::InverterState(settings(), v);
    QCOMPARE(m.topic, QByteArray("solar/roof/inverter/22000002/state"));
    QVERIFY(m.retain);
    const QJsonObject o = json(m.payload);
    QCOMPARE(o.value("state").toString(), QStringLiteral("Fault"));
    QCOMPARE(o.value("ac_power").toDouble(), 153.46);
    QCOMPARE(o.value("dc_voltage").toDouble(), 31.5);
    QCOMPARE(o.value("dc_current").toDouble(), 5.07);
    QCOMPARE(o.value("dc_power").toDouble(), 159.71);
    QCOMPARE(o.value("ac_voltage").toDouble(), 230.1);
    QCOMPARE(o.value("ac_current").toDouble(), 0.67);
    QCOMPARE(o.value("power_grade").toInt(), 55);
    QCOMPARE(o.value("energy_today").toDouble(), 1.25);
    QCOMPARE(o.value("energy_total").toDouble(), 1234.56);
    // Every field a discovery config reads is in the message.
    for (const SensorField &f : HaMessages::InverterSensors())
        QVERIFY2(o.contains(QLatin1String(f.key)), f.key);

    // With answered left at its default, availability is "online".
    QCOMPARE(HaMessages::InverterAvailability(settings(), v).payload, QByteArray("online"));
    QCOMPARE(HaMessages::InverterAvailability(settings(), v).topic, QByteArray("solar/roof/inverter/22000002/availability"));

    // Never read a counter that can be trusted: its energies are unknown, not 0, and it is
    // unavailable when it did not answer.
    v.counterKnown = false;
    // Both flags are cleared together; the energies and the availability below follow them.
    v.answered = false;
    const QJsonObject unread = json(HaMessages::InverterState(settings(), v).payload);
    // The keys are present with null values rather than left out.
    QVERIFY(unread.contains("energy_total") && unread.value("energy_total").isNull());
    QVERIFY(unread.contains("energy_today") && unread.value("energy_today").isNull());
    // The other values are still published as they stand.
    QCOMPARE(unread.value("ac_power").toDouble(), 153.46);
    QCOMPARE(HaMessages::InverterAvailability(settings(), v).payload, QByteArray("offline"));

    // A default snapshot, with powerKnown still false.
    PlantSnapshot s;
    s.dudovurConnected = true;
    s.dudovurId = QStringLiteral("0012");
    s.plant.powerW = 173.56;
    s.plant.currency = QStringLiteral("EUR");
    s.plant.day = QDate(2021, 3, 7);
    // Before a recorded pass the power is left out (Home Assistant keeps what it has).
    QJsonObject p = json(HaMessages::PlantState(settings(), s).payload);
    // With powerKnown false the key is left out entirely.
    QVERIFY(!p.contains("power"));
    s.plant.powerKnown = true;
    p = json(HaMessages::PlantState(settings(), s).payload);
    QCOMPARE(p.value("power").toDouble(), 173.56);
    QCOMPARE(p.value("dudovur").toString(), QStringLiteral("connected"));
    QCOMPARE(p.value("dudovur_id").toString(), QStringLiteral("0012"));
    QCOMPARE(p.value("currency").toString(), QStringLiteral("EUR"));
    // The day's start with this machine's UTC offset.
    const QDateTime reset = QDateTime::fromString(p.value("last_reset").toString(), Qt::ISODate);
    QVERIFY2(reset.isValid(), qPrintable(p.value("last_reset").toString()));
    // QDateTime built from a date and a time is local, so this is local midnight of 7 March 2021.
    QCOMPARE(reset.toMSecsSinceEpoch(), QDateTime(QDate(2021, 3, 7), QTime(0, 0)).toMSecsSinceEpoch());
    // The text must carry an offset: a '+', a 'Z', or a '-' after index 10, past the two hyphens
    // of "2021-03-07".
    QVERIFY(p.value("last_reset").toString().contains(QLatin1Char('+')) || p.value("last_reset").toString().endsWith(u'Z')
            || p.value("last_reset").toString().lastIndexOf(u'-') > 10);
    for (const SensorField &f : HaMessages::PlantSensors())
        QVERIFY2(p.contains(QLatin1String(f.key)), f.key);
    // No currency code: no empty unit anywhere.
    s.plant.currency = QStringLiteral("");
    // An empty currency drops the key rather than sending "".
    QVERIFY(!json(HaMessages::PlantState(settings(), s).payload).contains("currency"));

    // Text fields stay valid JSON whatever they hold.
    s.dudovurId = QStringLiteral("a\"b\\c\n");
    // A quote, a backslash and a newline come back unchanged after the JSON escaping.
    QCOMPARE(json(HaMessages::PlantState(settings(), s).payload).value("dudovur_id").toString(), s.dudovurId);
}

namespace {

// Home Assistant's sensor rules for the device classes PVMON uses: the units it accepts and
// the state classes it allows (a device class not listed here is refused).
struct Rule {
    QStringList units;  // empty: no unit allowed; "ISO 4217": a currency code
    // Empty: the config must have no state_class at all.
    QStringList stateClasses;
};
// A function-local static, built once and shared by every brokenRule call.
const QHash<QString, Rule> &rules()
{
    static const QHash<QString, Rule> r = {
        {"power", {{"mW", "W", "kW", "MW", "GW", "TW"}, {"measurement"}}},
        {"voltage", {{"µV", "mV", "V", "kV", "MV"}, {"measurement"}}},
        {"current", {{"mA", "A"}, {"measurement"}}},
        {"energy", {{"Wh", "kWh", "MWh", "GWh", "TWh", "J", "kJ", "MJ", "GJ"}, {"total", "total_increasing"}}},
        {"monetary", {{"ISO 4217"}, {"total"}}},
        {"weight", {{"µg", "mg", "g", "kg", "oz", "lb", "st"}, {"measurement", "total", "total_increasing"}}},
        {"enum", {{}, {}}},
        {"connectivity", {{}, {}}},  // a binary sensor's
        {"", {{"%"}, {"measurement"}}},  // no device class: PVMON's power grade only
    };
    return r;
}

// What is wrong with one config, or empty.
QString brokenRule(const QByteArray &topic, const QJsonObject &c, const QSet<QString> &dailyKeys)
{
    // Every message starts with the topic, so a failure names the config it is about.
    const QString where = QString::fromUtf8(topic) + QStringLiteral(": ");
    const QJsonObject origin = c.value("origin").toObject();
    // The origin must name PVMON, carry a non-empty version and a support_url that begins with
    // http.
    if (origin.value("name").toString() != QLatin1String("PVMON") || origin.value("sw_version").toString().isEmpty()
        || !origin.value("support_url").toString().startsWith(QLatin1String("http")))
        return where + QStringLiteral("no full origin");
    if (c.value("unique_id").toString().isEmpty() || c.value("device").toObject().value("identifiers").toArray().isEmpty())
        return where + QStringLiteral("no identity");
    // Either a single availability_topic or a non-empty availability list will do.
    if (!c.contains("availability_topic") && c.value("availability").toArray().isEmpty())
        return where + QStringLiteral("no availability");
    // Unit and state-class checks apply only to sensor configs; other components pass once the
    // common checks hold.
    if (!topic.contains("/sensor/"))
        return QString();
    const QString dc = c.value("device_class").toString();
    const QString sc = c.value("state_class").toString();
    const QString unit = c.value("unit_of_measurement").toString();
    // An unlisted device class fails instead of passing unchecked.
    if (!rules().contains(dc))
        return where + QStringLiteral("device class %1 not checked").arg(dc);
    const Rule &r = rules()[dc];
    // Three unit modes: the "ISO 4217" marker asks IsCurrencyCode, an empty list allows no unit,
    // and any other list must contain the unit.
    const bool unitOk = r.units == QStringList{"ISO 4217"} ? HaMessages::IsCurrencyCode(unit)
                                                           : (r.units.isEmpty() ? unit.isEmpty() : r.units.contains(unit));
    if (!unitOk)
        return where + QStringLiteral("unit '%1' with device class '%2'").arg(unit, dc);
    // An empty stateClasses list allows no state class at all; otherwise the class must be in the
    // list.
    if (r.stateClasses.isEmpty() ? !sc.isEmpty() : !r.stateClasses.contains(sc))
        return where + QStringLiteral("state class '%1' with device class '%2'").arg(sc, dc);
    // A daily total carries last_reset; nothing else does (Home Assistant refuses it on a
    // measurement and ignores it on total_increasing).
    const QString key = c.value("unique_id").toString().section(u'_', -1);
    // A config is daily when its unique_id ends in "_" plus a daily key, e.g. "…_income_today".
    const bool daily = std::any_of(dailyKeys.cbegin(), dailyKeys.cend(),
                                   [&](const QString &k) { return c.value("unique_id").toString().endsWith(u'_' + k); });
    const bool reset = c.contains("last_reset_value_template");
    // last_reset must be present exactly for daily totals: income_today (total) needs it, while
    // energy_today (total_increasing) must not carry it.
    if (reset != (daily && sc == QLatin1String("total")))
        return where + QStringLiteral("last_reset %1 for %2 %3").arg(reset ? "set" : "missing", key, sc);
    // The template must read last_reset from the state message, the field PlantState writes.
    if (reset && c.value("last_reset_value_template").toString() != QLatin1String("{{ value_json.last_reset }}"))
        return where + QStringLiteral("last_reset template");
    return QString();
}

}  // namespace

// Every config of two plants on one broker keeps Home Assistant's rules, and no unique_id or
// discovery topic of one is the other's.
void TstHaMessages::everyConfigKeepsHomeAssistantsRules()
{
    // The daily keys come from the plant's sensor list, not from a list written here.
    QSet<QString> dailyKeys;
    for (const SensorField &f : HaMessages::PlantSensors())
        if (f.daily)
            dailyKeys.insert(QLatin1String(f.key));
    QCOMPARE(dailyKeys, (QSet<QString>{"energy_today", "income_today"}));

    MqttSettings roof = settings(true);
    MqttSettings barn = settings(true);
    // "barn" has no trailing slash, unlike "solar/roof/".
    barn.baseTopic = QStringLiteral("barn");
    // The same prefix on both, so discovery topics would collide if the device ids did.
    barn.discoveryPrefix = roof.discoveryPrefix;
    const QString roofPlant = HaMessages::PlantDeviceId(roof, QStringLiteral("0012"));
    const QString barnPlant = HaMessages::PlantDeviceId(barn, QStringLiteral("0077"));
    // Without a DudoVur ID yet, the base topic names the site.
    QCOMPARE(HaMessages::PlantDeviceId(barn, QString()), QStringLiteral("pvmon_barn_plant"));
    QCOMPARE(HaMessages::PlantDeviceId(roof, QString()), QStringLiteral("pvmon_solar_roof_plant"));
    QVERIFY(roofPlant != barnPlant);

    QVector<MqttMessage> all = HaMessages::PlantDiscovery(roof, roofPlant, QStringLiteral("EUR"));
    all += HaMessages::InverterDiscovery(roof, roofPlant, inverter(QStringLiteral("11000001")));
    all += HaMessages::PlantDiscovery(barn, barnPlant, QStringLiteral("CNY"));
    all += HaMessages::InverterDiscovery(barn, barnPlant, inverter(QStringLiteral("61000005")));
    // Unique ids are gathered across both plants, so a collision between them fails the test.
    QSet<QString> uniqueIds;
    QSet<QByteArray> topics;
    int sensors = 0;
    for (const MqttMessage &m : std::as_const(all)) {
        // Topics are checked before the empty-payload skip, so cleared configs may not collide
        // either.
        QVERIFY2(!topics.contains(m.topic), m.topic.constData());
        topics.insert(m.topic);
        if (m.payload.isEmpty())
            continue;  // cleared (control off)
        const QJsonObject c = json(m.payload);
        // A non-empty payload must parse as a JSON object.
        QVERIFY2(!c.isEmpty(), m.topic.constData());
        const QString broken = brokenRule(m.topic, c, dailyKeys);
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
        const QString id = c.value("unique_id").toString();
        QVERIFY2(!uniqueIds.contains(id), qPrintable(id));
        uniqueIds.insert(id);
        // The bool adds 0 or 1.
        sensors += m.topic.contains("/sensor/");
    }
    // Each plant gives its plant sensors plus one inverter's sensors, so the total is twice their
    // sum.
    QCOMPARE(sensors, 2 * (HaMessages::PlantSensors().size() + HaMessages::InverterSensors().size()));
    // Each inverter hangs under its own plant.
    const auto roofConfigs = byTopic(HaMessages::InverterDiscovery(roof, roofPlant, inverter(QStringLiteral("11000001"))));
    // The roof inverter's via_device is the roof plant's id, not the barn's.
    QCOMPARE(json(roofConfigs.value("ha/sensor/pvmon_11000001/energy_total/config")).value("device").toObject()
                 .value("via_device").toString(),
             roofPlant);
}

void TstHaMessages::noCurrencyNoIncomeSensors()
{
    // No currency, a symbol and a lower-case code: none is taken as a currency code.
    for (const QString &currency : {QString(), QStringLiteral("€"), QStringLiteral("eu")}) {
        const auto configs = byTopic(HaMessages::PlantDiscovery(settings(), Plant, currency));
        for (const char *key : {"income_today", "income_total"}) {
            const QByteArray topic = "ha/sensor/pvmon_0012_plant/" + QByteArray(key) + "/config";
            // Both income configs are still sent, but empty, so older ones are removed from the
            // broker.
            QVERIFY2(configs.contains(topic) && configs.value(topic).isEmpty(), qPrintable(currency));
        }
        // Energy sensors do not depend on the currency.
        QVERIFY(!configs.value("ha/sensor/pvmon_0012_plant/energy_total/config").isEmpty());
    }
}

void TstHaMessages::retainedTopicsOfThisPlantAreKnown_data()
{
    QTest::addColumn<QByteArray>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("ours");
    QTest::addColumn<QString>("inverter");
    // Ownership is judged by the state_topic inside the payload, matched against this plant's base
    // topic.
    const QByteArray inverterConfig = R"({"state_topic":"solar/roof/inverter/55000005/state"})";
    QTest::newRow("an inverter's config") << QByteArray("ha/sensor/pvmon_55000005/ac_power/config") << inverterConfig
                                          << true << "55000005";
    // An older plant identity still counts as ours, with no inverter id.
    QTest::newRow("an old plant identity") << QByteArray("ha/sensor/pvmon_plant/power/config")
                                           << QByteArray(R"({"state_topic":"solar/roof/plant/state"})") << true << "";
    QTest::newRow("an inverter's state") << QByteArray("solar/roof/inverter/55000005/state") << QByteArray("{}")
                                         << true << "55000005";
    QTest::newRow("an inverter's availability") << QByteArray("solar/roof/inverter/55000005/availability")
                                                << QByteArray("offline") << true << "55000005";
    // Another plant's under the same prefix, other publishers, and what is already cleared.
    QTest::newRow("another base topic") << QByteArray("ha/sensor/pvmon_55000005/ac_power/config")
                                        << QByteArray(R"({"state_topic":"barn/inverter/55000005/state"})") << false << "";
    // The topic begins with our base but goes deeper, so it belongs to another plant.
    QTest::newRow("a base topic nested in ours") << QByteArray("ha/sensor/pvmon_55000005/ac_power/config")
                                                << QByteArray(R"({"state_topic":"solar/roof/east/inverter/55000005/state"})")
                                                << false << "";
    QTest::newRow("another publisher") << QByteArray("ha/sensor/zigbee_lamp/power/config")
                                       << QByteArray(R"({"state_topic":"solar/roof/lamp"})") << false << "";
    // An empty payload is already cleared, so it is not claimed.
    QTest::newRow("cleared") << QByteArray("ha/sensor/pvmon_55000005/ac_power/config") << QByteArray() << false << "";
    // A command topic under our base is not claimed.
    QTest::newRow("a command") << QByteArray("solar/roof/inverter/55000005/switch/set") << QByteArray("ON") << false
                               << "";
}

void TstHaMessages::retainedTopicsOfThisPlantAreKnown()
{
    QFETCH(QByteArray, topic);
    QFETCH(QByteArray, payload);
    QFETCH(bool, ours);
    QFETCH(QString, inverter);
    // For a topic it owns, OwnerOf also reports which inverter it belongs to.
    const HaMessages::RetainedOwner owner = HaMessages::OwnerOf(settings(), topic, payload);
    QCOMPARE(owner.ours, ours);
    QCOMPARE(owner.inverterId, inverter);
}

void TstHaMessages::problemSensorFollowsPlantHealth()
{
    // One binary sensor per inverter beside its sensors, read from the inverter's state message.
    const auto configs = byTopic(HaMessages::InverterDiscovery(settings(), Plant, inverter()));
    // The problem sensor is sent even with control off.
    const QByteArray topic = "ha/binary_sensor/pvmon_22000002/problem/config";
    QVERIFY(configs.contains(topic));
    const QJsonObject c = json(configs.value(topic));
    QCOMPARE(c.value("device_class").toString(), QStringLiteral("problem"));
    QCOMPARE(c.value("unique_id").toString(), QStringLiteral("pvmon_22000002_problem"));
    QCOMPARE(c.value("state_topic").toString(), QStringLiteral("solar/roof/inverter/22000002/state"));
    QCOMPARE(c.value("payload_on").toString(), QStringLiteral("ON"));
    QCOMPARE(c.value("payload_off").toString(), QStringLiteral("OFF"));
    // ON for any problem text except "none".
    QCOMPARE(c.value("value_template").toString(), QStringLiteral("{{ 'OFF' if value_json.problem == 'none' else 'ON' }}"));
    // Not tied to the inverter's own availability: a silent inverter is a problem to show.
    QCOMPARE(c.value("availability_topic").toString(), QStringLiteral("solar/roof/status"));
    QCOMPARE(c.value("device").toObject().value("identifiers").toArray(), QJsonArray{QStringLiteral("pvmon_22000002")});

    InverterValues v = inverter();
    // Default values report the problem "none".
    QCOMPARE(json(HaMessages::InverterState(settings(), v).payload).value("problem").toString(), QStringLiteral("none"));
    for (const char *kind : {"no_reply", "outage", "underperformance", "fault"}) {
        v.problem = QString::fromLatin1(kind);
        QCOMPARE(json(HaMessages::InverterState(settings(), v).payload).value("problem").toString(), v.problem);
    }
    PlantSnapshot s;
    // toInt(-1) makes a missing key fail rather than read as 0.
    QCOMPARE(json(HaMessages::PlantState(settings(), s).payload).value("open_alarms").toInt(-1), 0);
    s.openAlarms = 3;
    QCOMPARE(json(HaMessages::PlantState(settings(), s).payload).value("open_alarms").toInt(), 3);
}

void TstHaMessages::adapterRoundsAsThePagesShow()
{
    auto model = std::make_unique<StationModel>();
    // Entries 1 to InverterCount are read; Inverters[1] becomes s.inverters[0].
    model->InverterCount = 2;
    InverterEntry &a = model->Inverters[1];
    a.InverterID = QStringLiteral("11000001");
    a.State = 0;
    // ToFixed stores a fixed-point value, which the snapshot rounds to two decimals: 31.456 gives
    // 31.46.
    a.DcVoltage = ToFixed(31.456);
    a.DcCurrent = ToFixed(5.0);
    a.AcPower = ToFixed(153.46);
    a.PowerGrade = 80;
    a.TodayEnergy = 1.234;
    a.LifetimeEnergy = 100.005;
    InverterEntry &b = model->Inverters[2];
    b.InverterID = QStringLiteral("22000002");
    b.State = 1;
    b.AcPower = ToFixed(20.1);

    // Two inverters of 153.46 W and 20.1 W; 3.456 kWh today and 1000 kWh in all at 0.45 per kWh.
    const PlantSnapshot s = SnapshotOf(*model, true, QStringLiteral("0012"), QDate(2021, 3, 7), 3.456, 1000, 4500,
                                       QStringLiteral("EUR"));
    // Only the two counted entries are taken.
    QCOMPARE(s.inverters.size(), 2);
    QCOMPARE(s.inverters[0].id, QStringLiteral("11000001"));
    QCOMPARE(s.inverters[0].dcVoltage, 31.46);
    // DC power is voltage times current: 31.456 × 5.0 = 157.28.
    QCOMPARE(s.inverters[0].dcPower, 157.28);
    // 1.234 kWh rounds to 1.23.
    QCOMPARE(s.inverters[0].todayKwh, 1.23);
    QCOMPARE(s.inverters[0].powerGrade, 80);
    QCOMPARE(s.inverters[1].state, 1);
    // The plant's power is the sum: 153.46 + 20.1 = 173.56.
    QCOMPARE(s.plant.powerW, 173.56);
    // 3.456 kWh rounds to 3.46.
    QCOMPARE(s.plant.todayKwh, 3.46);
    QCOMPARE(s.plant.lifetimeKwh, 1000.0);
    QCOMPARE(s.plant.incomeToday, 1.56);  // the card: 3.46 x 0.45
    // 1000 kWh × 0.45 = 450.
    QCOMPARE(s.plant.incomeTotal, 450.0);
    QCOMPARE(s.plant.co2SavedKg, 997.0);
    QCOMPARE(s.plant.currency, QStringLiteral("EUR"));
    QCOMPARE(s.plant.day, QDate(2021, 3, 7));
    // Power comes only from a recorded pass; the publisher marks it.
    QVERIFY(!s.plant.powerKnown);
    // The baseline mark (no trusted counter yet) and a failed request.
    QVERIFY(s.inverters[0].counterKnown && s.inverters[0].answered);
    // A baseline mark and state 2 are set together.
    b.BaselineMark = true;
    b.State = 2;
    // The flags come from the entry alone, without a snapshot.
    const InverterValues unread = InverterValuesOf(b);
    QVERIFY(!unread.counterKnown);
    QVERIFY(!unread.answered);

    // The area an inverter sits in is no part of what Home Assistant knows of it.
    a.DataPlusID = QStringLiteral("0101");
    // Discovery is built twice, with only DataPlusID changed between the two.
    const auto inArea = HaMessages::InverterDiscovery(settings(true), Plant, InverterValuesOf(a));
    a.DataPlusID = QStringLiteral("0202");
    const auto moved = HaMessages::InverterDiscovery(settings(true), Plant, InverterValuesOf(a));
    QCOMPARE(inArea.size(), moved.size());
    // Same order and the same bytes, message by message.
    for (qsizetype i = 0; i < inArea.size(); ++i) {
        QCOMPARE(inArea[i].topic, moved[i].topic);
        QCOMPARE(inArea[i].payload, moved[i].payload);
    }
}

void TstHaMessages::commands_data()
{
    QTest::addColumn<QByteArray>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("grade");
    using K = HaMessages::Command::Kind;
    // Columns: the kind as an int, whether it is valid, and the on and grade it carries.
    QTest::newRow("switch off") << QByteArray("solar/roof/inverter/22000002/switch/set") << QByteArray("OFF")
                                << int(K::Switch) << true << false << 0;
    // The switch payload matches whatever its case.
    QTest::newRow("switch on, lower case") << QByteArray("solar/roof/inverter/22000002/switch/set")
                                           << QByteArray("on") << int(K::Switch) << true << true << 0;
    // A known switch topic with an unknown payload keeps the kind but is not valid.
    QTest::newRow("switch nonsense") << QByteArray("solar/roof/inverter/22000002/switch/set") << QByteArray("maybe")
                                     << int(K::Switch) << false << false << 0;
    QTest::newRow("grade") << QByteArray("solar/roof/inverter/22000002/power_grade/set") << QByteArray("55")
                           << int(K::Grade) << true << false << 55;
    // Home Assistant sends numbers as floats; a whole "55.0" is read as 55.
    QTest::newRow("grade as HA float") << QByteArray("solar/roof/inverter/22000002/power_grade/set")
                                       << QByteArray("55.0") << int(K::Grade) << true << false << 55;
    // The range is the operation's own check, so an out-of-range grade reaches it.
    QTest::newRow("grade 0") << QByteArray("solar/roof/inverter/22000002/power_grade/set") << QByteArray("0")
                             << int(K::Grade) << true << false << 0;
    // A fraction is refused and the grade stays 0.
    QTest::newRow("grade fraction") << QByteArray("solar/roof/inverter/22000002/power_grade/set")
                                    << QByteArray("55.5") << int(K::Grade) << false << false << 0;
    // A topic under another base is not recognised at all.
    QTest::newRow("other base topic") << QByteArray("pvmon/inverter/22000002/switch/set") << QByteArray("OFF")
                                      << int(K::None) << false << false << 0;
    QTest::newRow("state topic") << QByteArray("solar/roof/inverter/22000002/state") << QByteArray("{}")
                                 << int(K::None) << false << false << 0;
}

void TstHaMessages::commands()
{
    QFETCH(QByteArray, topic);
    QFETCH(QByteArray, payload);
    QFETCH(int, kind);
    QFETCH(bool, valid);
    QFETCH(bool, on);
    QFETCH(int, grade);
    // Control is allowed here, as a command is only meant for that case.
    const auto c = HaMessages::ParseCommand(settings(true), topic, payload);
    QCOMPARE(int(c.kind), kind);
    QCOMPARE(c.valid, valid);
    // inverterId is checked only where the kind was recognised.
    if (kind != int(HaMessages::Command::Kind::None))
        QCOMPARE(c.inverterId, QStringLiteral("22000002"));
    QCOMPARE(c.on, on);
    // on and grade stay false and 0 where the command does not set them.
    QCOMPARE(c.grade, grade);
}

// No GUI application object is created; these tests only build and parse messages.
QTEST_GUILESS_MAIN(TstHaMessages)
#include "tst_ha_messages.moc"
