// The publisher against a real mosquitto, without the window: what the broker holds after
// inverters come and go, and how ignored commands are logged.

#include "i18n/lang_table.h"
#include "publish/plant_publisher.h"
#include "support/mosquitto_broker.h"
#include "support/test_doubles.h"

#include <QTest>

namespace {

InverterValues inverter(const QString &id, int state = 0)
{
    InverterValues v;
    v.id = id;
    v.model = QStringLiteral("QX200MS");
    v.state = state;
    v.acPower = 120.5;
    return v;
}

PlantSnapshot plant(const QList<InverterValues> &inverters)
{
    PlantSnapshot s;
    s.dudovurConnected = true;
    s.dudovurId = QStringLiteral("0012");
    s.plant.currency = QStringLiteral("EUR");
    for (const InverterValues &v : inverters)
        s.inverters.append(v);
    return s;
}

}  // namespace

class TestMqttClient : public QObject {
    Q_OBJECT

    MqttSettings settingsFor(const MosquittoBroker &broker)
    {
        MqttSettings s;
        s.enabled = true;
        s.host = QStringLiteral("127.0.0.1");
        s.port = broker.port();
        return s;
    }

private slots:
    void initTestCase()
    {
        InitLangTable();
        CurrentLanguage = 1;
    }

    // A deleted inverter's retained configs and state are cleared; the others stay as they were.
    void deletedInverterIsClearedFromTheBroker()
    {
        MosquittoBroker broker;
        QString why;
        QVERIFY2(broker.start({}, &why), qPrintable(why));
        RecordingLog log;
        PlantPublisher publisher(nullptr, &log);
        publisher.apply(settingsFor(broker));
        QTRY_VERIFY_WITH_TIMEOUT(publisher.brokerConnected(), 15000);
        publisher.publishPass(plant({inverter("11000001"), inverter("22000002")}));

        MqttSubscriber first;
        QVERIFY(first.start(broker.port()));
        QTRY_VERIFY_WITH_TIMEOUT((first.poll(), first.last.contains("homeassistant/sensor/pvmon_22000002/energy_total/config")
                                                    && first.last.contains("pvmon/inverter/22000002/state")),
                                 15000);
        const QByteArray keptConfig = first.last.value("homeassistant/sensor/pvmon_11000001/ac_power/config");
        QVERIFY(!keptConfig.isEmpty());

        publisher.publishPass(plant({inverter("11000001")}));
        QTRY_VERIFY_WITH_TIMEOUT((first.poll(), first.last.value("homeassistant/sensor/pvmon_22000002/energy_total/config")
                                                    .isEmpty()),
                                 15000);
        // What a subscriber that comes later finds: nothing of the deleted inverter.
        MqttSubscriber later;
        QVERIFY(later.start(broker.port()));
        QTRY_VERIFY_WITH_TIMEOUT((later.poll(), later.last.contains("pvmon/inverter/11000001/state")), 15000);
        for (auto it = later.last.cbegin(); it != later.last.cend(); ++it)
            QVERIFY2(!it.key().contains(QLatin1String("22000002")) || it.value().isEmpty(), qPrintable(it.key()));
        QCOMPARE(later.last.value("homeassistant/sensor/pvmon_11000001/ac_power/config"), keptConfig);
        QVERIFY2(log.errors() == 0, qPrintable(log.dump()));
    }

    // Only state and power grade changes from an operation are sent between passes.
    void operationChangesAreSentBetweenPasses()
    {
        MosquittoBroker broker;
        QString why;
        QVERIFY2(broker.start({}, &why), qPrintable(why));
        RecordingLog log;
        PlantPublisher publisher(nullptr, &log);
        publisher.apply(settingsFor(broker));
        QTRY_VERIFY_WITH_TIMEOUT(publisher.brokerConnected(), 15000);
        MqttSubscriber sub;
        QVERIFY(sub.start(broker.port()));
        publisher.publishPass(plant({inverter("11000001")}));
        QTRY_VERIFY_WITH_TIMEOUT((sub.poll(), sub.last.contains("pvmon/inverter/11000001/state")), 15000);
        const int before = int(sub.messages.size());

        InverterValues same = inverter("11000001");
        same.acPower = 99;  // a reading alone waits for the pass
        publisher.inverterChanged(same);
        publisher.inverterChanged(inverter("11000001", 1));  // switched off
        QTRY_VERIFY_WITH_TIMEOUT((sub.poll(), sub.last.value("pvmon/inverter/11000001/state").contains("\"state\":\"Off\"")),
                                 15000);
        QCOMPARE(int(sub.messages.size()), before + 1);
    }

    // A pass whose dashboard sums could not be read leaves the plant's energy as it was: a 0
    // would read as a meter reset in Home Assistant.
    void unreadableSumsKeepThePlantValues()
    {
        MosquittoBroker broker;
        QString why;
        QVERIFY2(broker.start({}, &why), qPrintable(why));
        RecordingLog log;
        PlantPublisher publisher(nullptr, &log);
        publisher.apply(settingsFor(broker));
        QTRY_VERIFY_WITH_TIMEOUT(publisher.brokerConnected(), 15000);
        MqttSubscriber sub;
        QVERIFY(sub.start(broker.port()));
        PlantSnapshot read = plant({inverter("11000001")});
        read.plant.lifetimeKwh = 1234.5;
        publisher.publishPass(read);
        QTRY_VERIFY_WITH_TIMEOUT((sub.poll(), sub.last.value("pvmon/plant/state").contains("\"energy_total\":1234.5")),
                                 15000);
        PlantSnapshot unread = plant({inverter("11000001", 1)});
        unread.plantValid = false;
        publisher.publishPass(unread);
        QTRY_VERIFY_WITH_TIMEOUT((sub.poll(), sub.last.value("pvmon/inverter/11000001/state").contains("\"state\":\"Off\"")),
                                 15000);
        QVERIFY2(sub.last.value("pvmon/plant/state").contains("\"energy_total\":1234.5"),
                 sub.last.value("pvmon/plant/state").constData());
    }

    // With control off every command is ignored; a flood gives one line, and the next line
    // says how many were left out.
    void ignoredCommandsAreRateLimited()
    {
        MosquittoBroker broker;
        QString why;
        QVERIFY2(broker.start({}, &why), qPrintable(why));
        RecordingLog log;
        PlantPublisher publisher(nullptr, &log);
        publisher.setIgnoredLogInterval(3000);
        publisher.apply(settingsFor(broker));
        QTRY_VERIFY_WITH_TIMEOUT(publisher.brokerConnected(), 15000);
        for (int i = 0; i < 5; ++i)
            QVERIFY(MqttPublish(broker.port(), "pvmon/inverter/11000001/switch/set", "OFF"));
        QTRY_COMPARE_WITH_TIMEOUT(log.count("command ignored"), 1, 15000);
        QCOMPARE(log.count("command ignored"), 1);
        // After the interval the next command is logged with the count of the ones left out.
        QTRY_VERIFY_WITH_TIMEOUT((MqttPublish(broker.port(), "pvmon/inverter/11000001/power_grade/set", "50"),
                                  log.count("more ignored") == 1),
                                 15000);
        QVERIFY2(log.texts().last().contains("pvmon/inverter/11000001/power_grade/set = 50"), qPrintable(log.dump()));
        QCOMPARE(log.errors(), 0);
    }
};

QTEST_MAIN(TestMqttClient)
#include "tst_mqtt_client.moc"
