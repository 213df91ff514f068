// The publisher against a real mosquitto, without the window: what the broker holds after
// inverters come and go, and how ignored commands are logged.

#include "i18n/lang_table.h"
#include "publish/plant_publisher.h"
#include "support/mosquitto_broker.h"
#include "support/test_doubles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

InverterValues inverter(const QString &id, int state = 0)
{
    InverterValues v;
    v.id = id;
    v.model = QStringLiteral("QX200MS");
    v.state = state;
    v.answered = state == 0 || state == 1;  // Fault: its request failed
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

MqttSettings settingsFor(const MosquittoBroker &broker)
{
    MqttSettings s;
    s.enabled = true;
    s.host = QStringLiteral("127.0.0.1");
    s.port = broker.port();
    return s;
}

// A broker of its own, the publisher connected to it and a subscriber to everything on it.
struct ConnectedPublisher {
    MosquittoBroker broker;
    RecordingLog log;
    PlantPublisher publisher{nullptr, &log};
    MqttSubscriber sub;

    // Empty once all three are up; else what is not.
    QString up()
    {
        QString why;
        if (!broker.start({}, &why))
            return why;
        publisher.apply(settingsFor(broker));
        if (!QTest::qWaitFor([this] { return publisher.brokerConnected(); }, 15000))
            return QStringLiteral("the publisher did not connect: ") + log.dump();
        if (!sub.start(broker.port()))
            return QStringLiteral("the subscriber did not start");
        return {};
    }
};

}  // namespace

class TestMqttClient : public QObject {
    Q_OBJECT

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
        ConnectedPublisher c;
        const QString why = c.up();
        QVERIFY2(why.isEmpty(), qPrintable(why));
        PlantPublisher &publisher = c.publisher;
        MqttSubscriber &sub = c.sub;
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
        ConnectedPublisher c;
        const QString why = c.up();
        QVERIFY2(why.isEmpty(), qPrintable(why));
        PlantPublisher &publisher = c.publisher;
        MqttSubscriber &sub = c.sub;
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

    // The link goes down: no inverter stays available, also when the pass recorded on the way
    // down (its readings the last ones read) is published after the connection's change.
    void closingPassKeepsTheInvertersUnavailable()
    {
        ConnectedPublisher c;
        const QString why = c.up();
        QVERIFY2(why.isEmpty(), qPrintable(why));
        PlantPublisher &publisher = c.publisher;
        MqttSubscriber &sub = c.sub;
        publisher.publishPass(plant({inverter("11000001")}));
        QTRY_COMPARE_WITH_TIMEOUT((sub.poll(), sub.last.value("pvmon/inverter/11000001/availability")),
                                  QByteArray("online"), 15000);
        PlantSnapshot down = plant({inverter("11000001")});
        down.dudovurConnected = false;
        publisher.publishPlant(down);
        QTRY_COMPARE_WITH_TIMEOUT((sub.poll(), sub.last.value("pvmon/inverter/11000001/availability")),
                                  QByteArray("offline"), 15000);
        // The closing pass, told after the disconnection: its state shows it went out.
        down.inverters[0].acPower = 99.5;
        publisher.publishPass(down);
        QTRY_VERIFY_WITH_TIMEOUT((sub.poll(), sub.last.value("pvmon/inverter/11000001/state").contains("99.5")), 15000);
        QCOMPARE(sub.last.value("pvmon/inverter/11000001/availability"), QByteArray("offline"));
    }

    // With control off every command is ignored; a flood gives one line, and the next line
    // says how many were left out and on which topic.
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
        // After the interval the next command is logged with the count of the ones left out
        // (the broker hands them over in the order it took them, all before the next one).
        QTRY_COMPARE_WITH_TIMEOUT(publisher.ignoredWithoutLine(), 4, 15000);
        publisher.setIgnoredLogInterval(0);
        QVERIFY(MqttPublish(broker.port(), "pvmon/inverter/11000001/power_grade/set", "50"));
        QTRY_VERIFY2_WITH_TIMEOUT(log.count("more ignored") == 1, qPrintable(log.dump()), 15000);
        QVERIFY2(log.texts().last().contains("pvmon/inverter/11000001/power_grade/set = 50"), qPrintable(log.dump()));
        // The four left out were switch commands: the count names their topic.
        QVERIFY2(log.texts().last().contains("(4 more ignored on pvmon/inverter/11000001/switch/set since the last line)"),
                 qPrintable(log.dump()));
        QCOMPARE(log.errors(), 0);
    }

    // A command the broker kept (retained) is not obeyed at connect, even with control on:
    // one normal line names it and how to clear it.
    void retainedCommandIsIgnored()
    {
        MosquittoBroker broker;
        QString why;
        QVERIFY2(broker.start({}, &why), qPrintable(why));
        QVERIFY(MqttPublish(broker.port(), "pvmon/inverter/11000001/switch/set", "OFF", true));
        RecordingLog log;
        PlantPublisher publisher(nullptr, &log);
        MqttSettings s = settingsFor(broker);
        s.allowControl = true;
        publisher.apply(s);
        QTRY_COMPARE_WITH_TIMEOUT(log.count("a retained command was ignored: pvmon/inverter/11000001/switch/set = OFF"), 1,
                                  15000);
        QVERIFY2(log.errors() == 0, qPrintable(log.dump()));
    }

    // Inverters removed while pvmon was stopped, and the plant under an identity no longer
    // used, leave nothing retained after the next connect; another plant's topics stay.
    void goneWhileStoppedIsClearedAtConnect()
    {
        MosquittoBroker broker;
        QString why;
        QVERIFY2(broker.start({}, &why), qPrintable(why));
        // Another site on the same broker: its own base topic, DudoVur and inverter.
        RecordingLog otherLog;
        PlantPublisher other(nullptr, &otherLog);
        MqttSettings barn = settingsFor(broker);
        barn.baseTopic = QStringLiteral("barn");
        other.apply(barn);
        PlantSnapshot barnPlant = plant({inverter("77000007")});
        barnPlant.dudovurId = QStringLiteral("0077");
        QTRY_VERIFY_WITH_TIMEOUT(other.brokerConnected(), 15000);
        other.publishPass(barnPlant);
        {
            RecordingLog log;
            PlantPublisher before(nullptr, &log);
            before.apply(settingsFor(broker));
            QTRY_VERIFY_WITH_TIMEOUT(before.brokerConnected(), 15000);
            PlantSnapshot old = plant({inverter("11000001"), inverter("22000002", 2)});
            old.dudovurId.clear();  // a first run: the plant named after the base topic
            before.publishPass(old);
            MqttSubscriber sub;
            QVERIFY(sub.start(broker.port()));
            QTRY_VERIFY_WITH_TIMEOUT((sub.poll(), sub.last.contains("pvmon/inverter/22000002/availability")
                                                      && sub.last.contains("homeassistant/sensor/pvmon_pvmon_plant/power/config")
                                                      && sub.last.contains("barn/inverter/77000007/state")),
                                     15000);
            QCOMPARE(sub.last.value("pvmon/inverter/22000002/availability"), QByteArray("offline"));
            QCOMPARE(sub.last.value("pvmon/inverter/11000001/availability"), QByteArray("online"));
            // The DudoVur lost: no inverter stays available with its last readings.
            PlantSnapshot lost = old;
            lost.dudovurConnected = false;
            before.publishPlant(lost);
            QTRY_COMPARE_WITH_TIMEOUT((sub.poll(), sub.last.value("pvmon/inverter/11000001/availability")),
                                      QByteArray("offline"), 15000);
            before.shutdown();
        }
        // 22000002 deleted while stopped; the DudoVur's ID is now known.
        RecordingLog log;
        PlantPublisher after(nullptr, &log);
        after.apply(settingsFor(broker));
        after.publishPlant(plant({inverter("11000001")}));
        QTRY_COMPARE_WITH_TIMEOUT(log.count("MQTT: cleared "), 1, 15000);
        MqttSubscriber later;
        QVERIFY(later.start(broker.port()));
        QTRY_VERIFY_WITH_TIMEOUT((later.poll(), later.last.contains("homeassistant/sensor/pvmon_0012_plant/power/config")
                                                    && later.last.contains("barn/inverter/77000007/state")),
                                 15000);
        QSet<QString> plantIds;
        for (auto it = later.last.cbegin(); it != later.last.cend(); ++it) {
            QVERIFY2(!it.key().contains(QLatin1String("22000002")), qPrintable(it.key()));
            QVERIFY2(!it.key().contains(QLatin1String("pvmon_pvmon_plant")), qPrintable(it.key()));
            if (it.key().endsWith(QLatin1String("_plant/energy_total/config")))
                plantIds.insert(QJsonDocument::fromJson(it.value()).object().value("device").toObject()
                                    .value("identifiers").toArray().first().toString());
        }
        // Two sites, two plant devices.
        QCOMPARE(plantIds, (QSet<QString>{"pvmon_0012_plant", "pvmon_0077_plant"}));
        QVERIFY(later.last.contains("homeassistant/sensor/pvmon_11000001/energy_total/config"));
        QVERIFY(later.last.contains("homeassistant/sensor/pvmon_77000007/energy_total/config"));
        QVERIFY2(log.errors() == 0 && otherLog.errors() == 0, qPrintable(log.dump()));
    }
};

QTEST_MAIN(TestMqttClient)
#include "tst_mqtt_client.moc"
