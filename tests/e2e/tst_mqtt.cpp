// The plant in Home Assistant: the built pvmon with the simulated DudoVur and a real mosquitto
// of the test's own. What a subscriber receives is checked against what pvmon recorded, the
// broker is killed and comes back under a running pvmon, commands are obeyed only when
// control is allowed, and a broker that cannot be used costs one red line and nothing else.

#include "common/conversions.h"
#include "support/template_databases.h"
#include "store/database.h"
#include "support/direct_sql.h"
#include "support/recorded_minutes.h"
#include "support/mosquitto_broker.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <functional>
#include <optional>

namespace {

const QString Password = QStringLiteral("masterkey");
const QString MqttSecret = QStringLiteral("Mq77-Secret_pw");
const QStringList Inverters = {QStringLiteral("11000001"), QStringLiteral("22000002"), QStringLiteral("33000003")};
const QString DetailSaved = QStringLiteral("Succeeded to save the detail historical data.");
const QString TotalSaved = QStringLiteral("Succeeded to save the historical amount data.");
const QString RedLine = QStringLiteral("warning|pvmon.log|");
const QString BlackLine = QStringLiteral("info|pvmon.log|");

// The sensors every inverter device must have: key, device class, state class, unit.
struct Expected {
    const char *key, *deviceClass, *stateClass, *unit;
};
const Expected InverterSensors[] = {
    {"state", "enum", "", ""},
    {"ac_power", "power", "measurement", "W"},
    {"dc_voltage", "voltage", "measurement", "V"},
    {"dc_current", "current", "measurement", "A"},
    {"dc_power", "power", "measurement", "W"},
    {"ac_voltage", "voltage", "measurement", "V"},
    {"ac_current", "current", "measurement", "A"},
    {"power_grade", "", "measurement", "%"},
    {"energy_today", "energy", "total_increasing", "kWh"},
    {"energy_total", "energy", "total_increasing", "kWh"},
};
const char *const PlantSensors[] = {"power", "energy_today", "energy_total", "income_today", "income_total",
                                    "co2_saved"};

QJsonObject json(const QByteArray &payload)
{
    return QJsonDocument::fromJson(payload).object();
}

// The simulator, its event lines kept (RX shows every frame it received).
class Sim {
public:
    bool start(const QString &program, const QStringList &args)
    {
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        m_proc.start(program, args);
        return m_proc.waitForStarted(10000) && QTest::qWaitFor([this] { return received(QStringLiteral("PTY ")); }, 15000);
    }
    // True when a line starting with prefix has come.
    bool received(const QString &prefix)
    {
        while (m_proc.canReadLine())
            m_lines << QString::fromUtf8(m_proc.readLine()).trimmed();
        for (const QString &l : std::as_const(m_lines))
            if (l.startsWith(prefix))
                return true;
        return false;
    }
    // A control line; true when the simulator answered OK.
    bool control(const QString &line)
    {
        m_proc.write(line.toUtf8() + '\n');
        return QTest::qWaitFor([&] {
            while (m_proc.canReadLine()) {
                const QString l = QString::fromUtf8(m_proc.readLine()).trimmed();
                m_lines << l;
                if (l == QLatin1String("OK"))
                    return true;
            }
            return false;
        }, 10000);
    }
    // Per inverter the counters of its first and last state reply (kWh; absent when none).
    QHash<QString, QPair<double, double>> sent()
    {
        const qsizetype from = m_lines.size();
        QHash<QString, QPair<double, double>> out;
        if (!control(QStringLiteral("truth")))
            return out;
        for (qsizetype i = from; i < m_lines.size(); ++i) {
            const QStringList f = m_lines[i].split(u' ');
            if (f.size() >= 7 && f[0] == QLatin1String("TRUTH") && f[5] != QLatin1String("-"))
                out.insert(f[1], {f[6].toDouble(), f[5].toDouble()});
        }
        return out;
    }
    void stop()
    {
        m_proc.terminate();
        m_proc.waitForFinished(10000);
    }
    ~Sim() { stop(); }

private:
    QProcess m_proc;
    QStringList m_lines;
};

// One data folder with three registered inverters, a history from before, the [Mqtt] section,
// the simulator and pvmon.
class PlantRun : public QObject {
public:
    QTemporaryDir dir;
    QString home;
    DbSettings dbs;
    Sim sim;
    QProcess pvmon;
    QString log;
    // What the inverter list holds, what the simulator answers for, and its extra arguments.
    QStringList registered = Inverters;
    QStringList simulated = Inverters;
    QStringList simArgs;
    QString dudovurId = QStringLiteral("0012");
    QHash<QString, QString> env;  // extra variables for pvmon

    PlantRun()
    {
        connect(&pvmon, &QProcess::readyRead, this, [this] { log += QString::fromUtf8(pvmon.readAll()); });
    }
    QString waits;  // added to PVMON_TEST_WAITS for this run

    // Seeds the databases and writes pvmonys.cfg; false (with why) when it cannot.
    bool prepare(int scanInterval, const QByteArray &mqttSection, QString *why)
    {
        home = dir.filePath(QStringLiteral("home"));
        for (const char *sub : {"home", "config", "tmp"})
            QDir(dir.path()).mkpath(QString::fromLatin1(sub));
        dbs = E2eDbSettings(home, Password);
        if (!CopyFreshDatabases(dbs)) {
            *why = QStringLiteral("database files not created");
            return false;
        }
        DirectSql sys(dbs.sysDbPath, Password);
        bool ok = sys.exec(QStringLiteral("UPDATE SYSTEMINFO SET AUTOPATROL=1, SCANINTERVAL=?, SCANWAITTIME=0.5,"
                                          " ILANGUAGE=1, SELLPOWERPRICE=0.45"),
                           {scanInterval});
        for (const QString &id : std::as_const(registered))
            ok = ok && sys.exec(QStringLiteral("INSERT INTO INVERTERLIST (MIID, MIDATAPLUSID, MIMODEL, MISTATUS,"
                                               " MIPOWERTRACK, MIPOWERKWH) VALUES (?, '', ?, 1, 100, 0)"),
                                {id, id.left(2).toInt()});
        // Energy recorded before: some in 2020, some earlier today.
        DirectSql detail(dbs.detailDbPath, Password);
        seededDay = QDate::currentDate();
        const QDateTime today(seededDay, QTime(0, 0));
        const QDateTime before(QDate(2020, 5, 1), QTime(12, 0));
        for (int i = 0; i < Inverters.size(); ++i) {
            for (const auto &[when, kwh] : {std::pair{before, 10.5 * (i + 1)}, std::pair{today, 0.75 * (i + 1)}})
                ok = ok && detail.exec(QStringLiteral("INSERT INTO DETAILHISTORY (MIID, MIMODEL, MIDATE, MISTATUS,"
                                                      " MIPOWERKWHFIVE, MIPOWERKWHALL, MIPOWERTRACK) VALUES"
                                                      " (?, ?, ?, 0, ?, 0, 100)"),
                                       {Inverters[i], Inverters[i].left(2).toInt(), when, kwh});
        }
        QFile cfg(home + QStringLiteral("/pvmonys.cfg"));
        ok = ok && cfg.open(QIODevice::WriteOnly) && cfg.write("[System]\nSystemLanguage=1\n[Mqtt]\n" + mqttSection) > 0;
        if (!ok)
            *why = QStringLiteral("seeding failed");
        return ok;
    }

    bool start(QString *why)
    {
        const QString build = qEnvironmentVariable("PVMON_BUILD_DIR");
        const QString port = dir.filePath(QStringLiteral("ttyDudoVur"));
        if (!simStarted
            && !sim.start(build + "/dudovur-sim", QStringList{"--link", port, "--id", dudovurId, "--inverters",
                                                              simulated.join(','), "--start", "2021-06-01T11:00:00",
                                                              "--speed", "60"}
                                                      + simArgs)) {
            *why = QStringLiteral("simulator did not start");
            return false;
        }
        simStarted = true;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("PVMON_HOME", home);
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("TMPDIR", dir.filePath("tmp"));
        // The single-copy lock and its socket go to the runtime folder.
        env.insert("XDG_RUNTIME_DIR", dir.filePath("tmp"));
        env.insert("PVMON_SERIAL_PORTS", port);
        env.insert("PVMON_DB_PASSWORD", Password);
        if (!waits.isEmpty())
            env.insert("PVMON_TEST_WAITS", env.value("PVMON_TEST_WAITS") + u',' + waits);
        env.insert("QT_MESSAGE_PATTERN", "%{type}|%{category}|%{message}");
        env.remove("PVMON_SHOT");
        env.remove("PVMON_MQTT_PASSWORD");
        env.remove("PVMON_CLOCK_START");
        env.remove("PVMON_CLOCK_SPEED");
        for (auto it = this->env.cbegin(); it != this->env.cend(); ++it)
            env.insert(it.key(), it.value());
        pvmon.setProcessEnvironment(env);
        pvmon.setProcessChannelMode(QProcess::MergedChannels);
        pvmon.start(build + "/pvmon", {});
        if (!pvmon.waitForStarted(30000)) {
            *why = QStringLiteral("pvmon did not start");
            return false;
        }
        return true;
    }

    // SIGTERM: the full exit work; true when pvmon ended cleanly.
    bool stop()
    {
        ::kill(pvmon.processId(), SIGTERM);
        const bool ended = pvmon.waitForFinished(60000);
        log += QString::fromUtf8(pvmon.readAll());
        return ended && pvmon.exitStatus() == QProcess::NormalExit && pvmon.exitCode() == 0;
    }

    QStringList lines(const QString &kind, const QString &part) const
    {
        QStringList out;
        for (const QString &l : log.split(u'\n'))
            if (l.startsWith(kind) && l.contains(part))
                out << l;
        return out;
    }
    int count(const QString &part) const { return int(log.count(part)); }

    bool simStarted = false;
    QDate seededDay;  // the day of the history seeded "earlier today" (a run may end after midnight)
};

QByteArray mqttSection(int port, const QByteArray &extra = {})
{
    return "Enabled=1\nHost=127.0.0.1\nPort=" + QByteArray::number(port) + "\nCurrency=EUR\n" + extra;
}

double r2(double v)
{
    return RoundDecimals(2, v);
}

// Empty when every inverter's and the plant's last state message carries the recorded values.
QString stateMismatch(MqttSubscriber &sub, PlantRun &run)
{
    sub.poll();
    DirectSql detail(run.dbs.detailDbPath, Password);
    // The first pass: the earliest rows after the ones seeded at midnight.
    const QDateTime pass = detail.value(QStringLiteral("SELECT MIN(MIDATE) FROM DETAILHISTORY WHERE MIDATE > ?"),
                                        {QDateTime(run.seededDay, QTime(0, 0))})
                               .toDateTime();
    for (const QString &id : Inverters) {
        const QJsonObject s = json(sub.last.value("pvmon/inverter/" + id + "/state"));
        const QList<QVariantList> rows = detail.rows(
            QStringLiteral("SELECT FIRST 1 MISTATUS, MIPOWERFIVE, MIPOWERVDC, MIPOWERADC, MIPOWERVAC, MIPOWERAAC,"
                           " MIPOWERTRACK FROM DETAILHISTORY WHERE MIID='%1' AND MIDATE='%2'")
                .arg(id, pass.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
        if (rows.isEmpty())
            return id + QStringLiteral(": no recorded row");
        const QVariantList &r = rows[0];
        const QString state = QStringList{"On", "Off", "Fault", "Null"}.value(r[0].toInt());
        const double ledger = detail.value(QStringLiteral("SELECT MIPOWERKWH FROM ENERGYLEDGER WHERE MIID=?"), {id})
                                  .toDouble();
        const QList<QPair<const char *, double>> numbers = {
            {"ac_power", r[1].toDouble()},   {"dc_voltage", r[2].toDouble()}, {"dc_current", r[3].toDouble()},
            {"ac_voltage", r[4].toDouble()}, {"ac_current", r[5].toDouble()}, {"power_grade", r[6].toDouble()},
            {"dc_power", r2(r[2].toDouble() * r[3].toDouble())}, {"energy_total", r2(ledger)}};
        if (s.value("state").toString() != state)
            return id + QStringLiteral(": state %1, recorded %2").arg(s.value("state").toString(), state);
        for (const auto &[key, value] : numbers)
            if (!s.contains(QLatin1String(key)) || s.value(QLatin1String(key)).toDouble() != value)
                return id + QStringLiteral(": %1 is %2, recorded %3")
                                .arg(QLatin1String(key)).arg(s.value(QLatin1String(key)).toDouble()).arg(value);
    }
    const QJsonObject p = json(sub.last.value("pvmon/plant/state"));
    const double lifetime = r2(detail.value(QStringLiteral("SELECT SUM(MIPOWERKWHFIVE) FROM DETAILHISTORY")).toDouble());
    const QDateTime day(pass.date(), QTime(0, 0));
    const double today = r2(detail.value(QStringLiteral("SELECT SUM(MIPOWERKWHFIVE) FROM DETAILHISTORY WHERE MIDATE >= ?"
                                                        " AND MIDATE < ?"),
                                         {day, day.addDays(1)})
                                .toDouble());
    const double power = detail.value(QStringLiteral("SELECT MIPOWERFIVE FROM TOTALPOWER WHERE MIDATE=?"), {pass}).toDouble();
    const QList<QPair<const char *, double>> plant = {{"power", r2(power)},
                                                      {"energy_today", today},
                                                      {"energy_total", lifetime},
                                                      {"income_today", r2(today * 0.45)},
                                                      {"income_total", r2(lifetime * 0.45)},
                                                      {"co2_saved", r2(lifetime * 0.997)}};
    for (const auto &[key, value] : plant)
        if (!p.contains(QLatin1String(key)) || p.value(QLatin1String(key)).toDouble() != value)
            return QStringLiteral("plant: %1 is %2, recorded %3")
                .arg(QLatin1String(key)).arg(p.value(QLatin1String(key)).toDouble()).arg(value);
    if (p.value("currency").toString() != QLatin1String("EUR") || p.value("dudovur").toString() != QLatin1String("connected"))
        return QStringLiteral("plant: ") + QString::fromUtf8(sub.last.value("pvmon/plant/state"));
    return QString();
}

// Empty when the subscriber holds every discovery config with the fields Home Assistant reads.
QString discoveryMismatch(MqttSubscriber &sub)
{
    sub.poll();
    for (const QString &id : Inverters) {
        for (const Expected &e : InverterSensors) {
            const QString topic = "homeassistant/sensor/pvmon_" + id + "/" + e.key + "/config";
            if (!sub.last.contains(topic))
                return topic + QStringLiteral(" missing");
            const QJsonObject c = json(sub.last.value(topic));
            const QJsonObject device = c.value("device").toObject();
            if (c.value("device_class").toString() != QLatin1String(e.deviceClass)
                || c.value("state_class").toString() != QLatin1String(e.stateClass)
                || c.value("unit_of_measurement").toString() != QLatin1String(e.unit)
                || c.value("unique_id").toString() != "pvmon_" + id + "_" + e.key
                || c.value("availability_mode").toString() != QLatin1String("all")
                || c.value("availability").toArray().at(0).toObject().value("topic").toString() != QLatin1String("pvmon/status")
                || c.value("availability").toArray().at(1).toObject().value("topic").toString()
                       != "pvmon/inverter/" + id + "/availability"
                || c.value("state_topic").toString() != "pvmon/inverter/" + id + "/state"
                || device.value("identifiers").toArray().first().toString() != "pvmon_" + id
                || device.value("name").toString() != "Inverter " + id
                || device.value("via_device").toString() != QLatin1String("pvmon_0012_plant")
                || device.value("model").toString().isEmpty())
                return topic + QStringLiteral(": ") + QString::fromUtf8(sub.last.value(topic));
        }
    }
    for (const char *key : PlantSensors) {
        const QString topic = QStringLiteral("homeassistant/sensor/pvmon_0012_plant/%1/config").arg(QLatin1String(key));
        const QJsonObject c = json(sub.last.value(topic));
        if (c.value("unique_id").toString() != QStringLiteral("pvmon_0012_plant_") + QLatin1String(key)
            || c.value("availability_topic").toString() != QLatin1String("pvmon/status"))
            return topic + QStringLiteral(": ") + QString::fromUtf8(sub.last.value(topic));
    }
    if (json(sub.last.value("homeassistant/binary_sensor/pvmon_0012_plant/dudovur/config")).value("device_class").toString()
        != QLatin1String("connectivity"))
        return QStringLiteral("DudoVur connectivity config missing");
    return QString();
}

// Home Assistant's total_increasing: the first value is the zero point, an increase is
// production, a decrease a new meter whose value is all production. Unknown (null) and
// left-out values book nothing.
double bookedIncreasing(const QList<QJsonValue> &values)
{
    double booked = 0;
    std::optional<double> last;
    for (const QJsonValue &v : values) {
        if (!v.isDouble())
            continue;
        const double x = v.toDouble();
        if (last)
            booked += x >= *last ? x - *last : x;
        last = x;
    }
    return booked;
}

// A total with last_reset: within one cycle every change counts; a new last_reset starts
// the cycle at 0.
double bookedTotal(const QList<QPair<QJsonValue, QString>> &values)
{
    double booked = 0;
    std::optional<double> last;
    QString cycle;
    for (const auto &[v, reset] : values) {
        if (!v.isDouble())
            continue;
        const double x = v.toDouble();
        if (last && reset == cycle)
            booked += x - *last;
        else if (last)
            booked += x;  // a new day: counted from 0
        last = x;
        cycle = reset;
    }
    return booked;
}

// The state messages of one topic in the order they came, as JSON.
QList<QJsonObject> states(const MqttSubscriber &sub, const QString &topic)
{
    QList<QJsonObject> out;
    for (const MqttSubscriber::Message &m : sub.messages)
        if (m.topic == topic && !m.payload.isEmpty())
            out << json(m.payload);
    return out;
}

QList<QJsonValue> field(const QList<QJsonObject> &messages, const char *key)
{
    QList<QJsonValue> out;
    for (const QJsonObject &o : messages)
        out << o.value(QLatin1String(key));
    return out;
}

}  // namespace

class TestMqtt : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        for (const char *tool : {"mosquitto", "mosquitto_sub", "mosquitto_pub", "mosquitto_passwd", "openssl"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()
                         || QFileInfo::exists(QStringLiteral("/usr/sbin/") + QLatin1String(tool)),
                     tool);
        QVERIFY(QFileInfo(qEnvironmentVariable("PVMON_BUILD_DIR") + "/pvmon").isExecutable());
    }

    void publishedPassEqualsRecordedPass();
    void homeAssistantBooksWhatWasProduced();
    void brokerKilledAndBack();
    void controlAllowedSwitchesInverter();
    void unusableBroker_data();
    void unusableBroker();
    void tlsWithTheRightCaConnects();
};

// Control off: discovery and state of the first pass equal what was recorded, a command is
// ignored, and pvmon leaves "offline" behind when it ends.
void TestMqtt::publishedPassEqualsRecordedPass()
{
    MosquittoBroker broker;
    QString why;
    QVERIFY2(broker.start({}, &why), qPrintable(why));
    MqttSubscriber sub;
    QVERIFY(sub.start(broker.port()));
    PlantRun run;
    QVERIFY2(run.prepare(5, mqttSection(broker.port()), &why), qPrintable(why));
    QVERIFY2(run.start(&why), qPrintable(why));

    QTRY_VERIFY2_WITH_TIMEOUT(run.count(DetailSaved) >= 1, qPrintable(run.log), 90000);
    QTRY_VERIFY2_WITH_TIMEOUT(discoveryMismatch(sub).isEmpty(), qPrintable(discoveryMismatch(sub)), 20000);
    QTRY_VERIFY2_WITH_TIMEOUT(json(sub.last.value("pvmon/plant/state")).value("inverters").toInt() == 3,
                              qPrintable(sub.lines.join('\n')), 20000);
    QCOMPARE(sub.last.value("pvmon/status"), QByteArray("online"));
    QCOMPARE(run.lines(BlackLine, QStringLiteral("MQTT: connected to the broker at 127.0.0.1:%1").arg(broker.port())).size(), 1);
    // No switch or number entity while control is off.
    QVERIFY(sub.last.value("homeassistant/switch/pvmon_11000001/switch/config").isEmpty());

    // Control is off: the command is logged once and nothing reaches the DudoVur.
    QVERIFY(MqttPublish(broker.port(), "pvmon/inverter/11000001/switch/set", "OFF"));
    QTRY_VERIFY2_WITH_TIMEOUT(!run.lines(BlackLine, "command ignored, control from Home Assistant is off").isEmpty(),
                              qPrintable(run.log), 20000);
    QVERIFY(!run.sim.received(QStringLiteral("RX 43 C1")));

    // The database is pvmon's while it runs: compare once it has ended (its closing rows
    // repeat the pass's readings).
    QVERIFY2(run.stop(), qPrintable(run.log));
    QTRY_COMPARE_WITH_TIMEOUT((sub.poll(), sub.last.value("pvmon/status")), QByteArray("offline"), 20000);
    QTRY_COMPARE_WITH_TIMEOUT((sub.poll(), json(sub.last.value("pvmon/plant/state")).value("dudovur").toString()),
                              QStringLiteral("disconnected"), 20000);
    // The last state messages before the DudoVur's disconnection are the pass's.
    sub.last.remove("pvmon/plant/state");
    for (const MqttSubscriber::Message &m : std::as_const(sub.messages))
        if (m.topic == QLatin1String("pvmon/plant/state") && json(m.payload).value("dudovur").toString() == "connected")
            sub.last.insert(m.topic, m.payload);
    const QString mismatch = stateMismatch(sub, run);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QVERIFY2(run.lines(RedLine, "MQTT").isEmpty(), qPrintable(run.log));
}

// What Home Assistant's Energy dashboard would book from the published energies, over a new
// inverter's first reading, a restart across midnight (pvmon's clock: stopped before, started
// after) and an inverter deleted while pvmon was stopped, is never more than the simulated
// plant produced; a second site on the same broker is a second plant. One pass per start.
void TestMqtt::homeAssistantBooksWhatWasProduced()
{
    MosquittoBroker broker;
    QString why;
    QVERIFY2(broker.start({}, &why), qPrintable(why));
    MqttSubscriber sub;
    QVERIFY(sub.start(broker.port()));
    const QString fresh = QStringLiteral("44000004");  // registered, silent until the restart
    const QString gone = QStringLiteral("55000005");   // registered, deleted while pvmon is stopped
    PlantRun run;
    run.registered = Inverters + QStringList{fresh, gone};
    run.simulated = Inverters + QStringList{fresh};
    run.simArgs = {QStringLiteral("--fault"), QStringLiteral("dead ") + fresh};
    QVERIFY2(run.prepare(5, mqttSection(broker.port()), &why), qPrintable(why));
    const QDate day = QDate::currentDate();
    run.env.insert(QStringLiteral("PVMON_CLOCK_START"), QDateTime(day, QTime(23, 58, 0)).toString(Qt::ISODate));
    run.env.insert(QStringLiteral("PVMON_CLOCK_SPEED"), QStringLiteral("1"));
    QVERIFY2(run.start(&why), qPrintable(why));

    // The first pass, late in the evening by pvmon's clock.
    const QString before = DetailSaved + QStringLiteral(":[") + day.toString(Qt::ISODate) + QStringLiteral(" 23:5");
    QTRY_VERIFY2_WITH_TIMEOUT(run.count(before) >= 1, qPrintable(run.log), 90000);
    QTRY_VERIFY2_WITH_TIMEOUT((sub.poll(), sub.last.contains("pvmon/inverter/" + fresh + "/availability")),
                              qPrintable(sub.lines.join('\n')), 20000);
    // Available: the inverters that answered; not the one that never did.
    QCOMPARE(sub.last.value("pvmon/inverter/" + fresh + "/availability"), QByteArray("offline"));
    QCOMPARE(sub.last.value("pvmon/inverter/11000001/availability"), QByteArray("online"));
    QVERIFY(run.stop());
    sub.poll();
    // The never-read inverter: state messages, but no energy value, and unavailable.
    const QString freshTopic = "pvmon/inverter/" + fresh + "/state";
    const QList<QJsonObject> unread = states(sub, freshTopic);
    QVERIFY2(!unread.isEmpty(), qPrintable(sub.lines.join('\n')));
    for (const QJsonObject &o : unread)
        QVERIFY2(o.value("energy_total").isNull() && o.value("energy_today").isNull(),
                 qPrintable(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact))));
    // Stopped, the DudoVur closed: none stays available with its last readings.
    QTRY_VERIFY2_WITH_TIMEOUT((sub.poll(), sub.last.value("pvmon/inverter/11000001/availability") == "offline"),
                              qPrintable(run.log + u'\n' + sub.lines.join(u'\n')), 20000);
    QVERIFY(!sub.last.value("homeassistant/sensor/pvmon_" + gone + "/energy_total/config").isEmpty());

    // Stopped: one inverter deleted, the silent one answers from now on.
    {
        DirectSql sys(run.dbs.sysDbPath, Password);
        QVERIFY(sys.exec(QStringLiteral("DELETE FROM INVERTERLIST WHERE MIID=?"), {gone}));
    }
    QVERIFY(run.sim.control(QStringLiteral("fault none ") + fresh));
    // Started again after midnight, seven minutes after the last reading by pvmon's clock: the
    // simulated plant (60 times real time) makes a minute for every real second between the two
    // readings, and what it made must lie within what pvmon's elapsed time allows, on a loaded
    // machine too (a rise beyond it is not booked).
    run.env.insert(QStringLiteral("PVMON_CLOCK_START"), QDateTime(day.addDays(1), QTime(0, 5, 0)).toString(Qt::ISODate));
    QVERIFY2(run.start(&why), qPrintable(why));

    // A second site on the same broker meanwhile: its own base topic and DudoVur.
    PlantRun barn;
    barn.registered = barn.simulated = QStringList{QStringLiteral("61000001")};
    barn.dudovurId = QStringLiteral("0034");
    QVERIFY2(barn.prepare(5, mqttSection(broker.port(), "BaseTopic=barn\n"), &why), qPrintable(why));
    QVERIFY2(barn.start(&why), qPrintable(why));

    const QString after = DetailSaved + QStringLiteral(":[") + day.addDays(1).toString(Qt::ISODate) + QStringLiteral(" 00:0");
    QTRY_VERIFY2_WITH_TIMEOUT(run.count(after) >= 1, qPrintable(run.log), 90000);
    QTRY_VERIFY2_WITH_TIMEOUT((sub.poll(), !states(sub, freshTopic).isEmpty()
                                               && states(sub, freshTopic).last().value("energy_total").isDouble()),
                              qPrintable(run.log), 20000);
    QTRY_VERIFY2_WITH_TIMEOUT((sub.poll(), sub.last.contains("homeassistant/sensor/pvmon_0034_plant/energy_total/config")),
                              qPrintable(barn.log), 60000);
    QVERIFY(barn.stop());
    QVERIFY(run.stop());
    QCOMPARE(run.lines(BlackLine, "MQTT: cleared ").size(), 1);
    const auto sent = run.sim.sent();

    // What a subscriber that comes now finds: nothing of the deleted inverter, two plants.
    MqttSubscriber later;
    QVERIFY(later.start(broker.port()));
    QTRY_VERIFY_WITH_TIMEOUT((later.poll(), later.last.contains("barn/plant/state") && later.last.contains("pvmon/plant/state")),
                             20000);
    QSet<QString> plants, uniqueIds;
    for (auto it = later.last.cbegin(); it != later.last.cend(); ++it) {
        QVERIFY2(!it.key().contains(gone), qPrintable(it.key()));
        if (!it.key().endsWith(QLatin1String("/config")))
            continue;
        const QJsonObject c = json(it.value());
        QVERIFY2(!uniqueIds.contains(c.value("unique_id").toString()), qPrintable(it.key()));
        uniqueIds.insert(c.value("unique_id").toString());
        if (it.key().contains(QLatin1String("_plant/")))
            plants.insert(c.value("device").toObject().value("identifiers").toArray().first().toString());
    }
    QCOMPARE(plants, (QSet<QString>{"pvmon_0012_plant", "pvmon_0034_plant"}));

    // Home Assistant's rules replayed on everything published: at most what was produced
    // between each inverter's first and last reading, to 0.01 kWh.
    double produced = 0;
    double inverterLifetimes = 0, inverterTodays = 0;
    for (const QString &id : Inverters + QStringList{fresh}) {
        QVERIFY2(sent.contains(id), qPrintable(id));
        const double grown = sent.value(id).second - sent.value(id).first;
        produced += grown;
        const QList<QJsonObject> m = states(sub, "pvmon/inverter/" + id + "/state");
        const double lifetime = bookedIncreasing(field(m, "energy_total"));
        const double today = bookedIncreasing(field(m, "energy_today"));
        inverterLifetimes += lifetime;
        inverterTodays += today;
        const QString what = QStringLiteral("%1: booked %2 kWh lifetime, %3 kWh today; produced %4 kWh")
                                 .arg(id).arg(lifetime).arg(today).arg(grown);
        QVERIFY2(lifetime <= grown + 0.01 && today <= grown + 0.01, qPrintable(what));
        // Read at both starts: its growth is booked; the new one's first value is a zero point.
        QVERIFY2(id == fresh ? lifetime == 0 : lifetime > 0, qPrintable(what));
    }
    // The new inverter's first energy value is its counter.
    const QList<QJsonValue> freshTotals = field(states(sub, freshTopic), "energy_total");
    const auto firstValue = std::find_if(freshTotals.cbegin(), freshTotals.cend(), [](const QJsonValue &v) { return v.isDouble(); });
    QVERIFY(firstValue != freshTotals.cend());
    QCOMPARE(firstValue->toDouble(), r2(sent.value(fresh).first));
    bool freshOnline = false;
    for (const MqttSubscriber::Message &m : std::as_const(sub.messages))
        freshOnline = freshOnline || (m.topic == "pvmon/inverter/" + fresh + "/availability" && m.payload == "online");
    QVERIFY(freshOnline);

    const QList<QJsonObject> plant = states(sub, "pvmon/plant/state");
    const double plantTotal = bookedIncreasing(field(plant, "energy_total"));
    const double plantToday = bookedIncreasing(field(plant, "energy_today"));
    QList<QPair<QJsonValue, QString>> income;
    QSet<QString> days;
    for (const QJsonObject &o : plant) {
        income.append({o.value("income_today"), o.value("last_reset").toString()});
        days.insert(o.value("last_reset").toString());
        // No false dip: the power is a recorded pass's, never a 0 at a connection.
        QVERIFY2(!o.contains("power") || o.value("power").toDouble() > 0,
                 qPrintable(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact))));
    }
    QCOMPARE(days.size(), 2);  // the day before midnight and the one after
    // Each inverter's counter is read in whole cents, so what its readings book lies within
    // 0.01 kWh of what it produced (checked above); the plant's energy is its inverters' sum,
    // so the plant books what they book, to 0.01 kWh, and within 0.01 kWh per inverter of what
    // the plant produced.
    const double perInverter = 0.01 * double(Inverters.size() + 1);
    const QString what = QStringLiteral("plant: booked %1 kWh lifetime, %2 kWh today, income %3; its inverters booked "
                                        "%4 kWh lifetime, %5 kWh today; produced %6 kWh")
                             .arg(plantTotal).arg(plantToday).arg(bookedTotal(income)).arg(inverterLifetimes)
                             .arg(inverterTodays).arg(produced);
    QVERIFY2(plantTotal <= inverterLifetimes + 0.01 && plantToday <= inverterTodays + 0.01, qPrintable(what));
    QVERIFY2(plantTotal <= produced + perInverter && plantToday <= produced + perInverter, qPrintable(what));
    // The income is the plant's energy of the day at 0.45 a kWh, each value rounded to the cent.
    QVERIFY2(bookedTotal(income) <= plantToday * 0.45 + 0.02 && bookedTotal(income) >= 0, qPrintable(what));
    QVERIFY2(run.lines(RedLine, "MQTT").isEmpty(), qPrintable(run.log));
}

// The broker vanishes after the first pass and comes back two passes later: every pass is in
// the history, one line says it was lost and one that it is back, and a new subscriber gets
// discovery and the current state within 65 s of the broker's return.
void TestMqtt::brokerKilledAndBack()
{
    if (qEnvironmentVariable("PVMON_MQTT_CASE_APART") == QLatin1String("brokerKilledAndBack"))
        QSKIP("run as a CTest entry of its own (e2e.tst_mqtt_broker_lost)");
    MosquittoBroker broker;
    QString why;
    QVERIFY2(broker.start({}, &why), qPrintable(why));
    MqttSubscriber sub;
    QVERIFY(sub.start(broker.port()));
    PlantRun run;
    // One pass every 2 s, while the broker is down too.
    run.waits = QStringLiteral("pass-interval=2000");
    QVERIFY2(run.prepare(1, mqttSection(broker.port()), &why), qPrintable(why));
    QVERIFY2(run.start(&why), qPrintable(why));
    QTRY_VERIFY2_WITH_TIMEOUT(run.count(DetailSaved) >= 1, qPrintable(run.log), 90000);
    QTRY_VERIFY2_WITH_TIMEOUT((sub.poll(), sub.last.contains("pvmon/inverter/33000003/state")),
                              qPrintable(sub.lines.join('\n')), 20000);
    sub.stop();

    broker.kill();
    const int passesBefore = run.count(DetailSaved);
    QTRY_VERIFY2_WITH_TIMEOUT(run.lines(RedLine, "MQTT: lost the broker at 127.0.0.1:").size() == 1,
                              qPrintable(run.log), 60000);
    QTRY_VERIFY2_WITH_TIMEOUT(run.count(DetailSaved) >= passesBefore + 2, qPrintable(run.log), 120000);

    QVERIFY2(broker.restart(&why), qPrintable(why));
    MqttSubscriber again;
    QVERIFY(again.start(broker.port()));
    QTRY_VERIFY2_WITH_TIMEOUT(discoveryMismatch(again).isEmpty() && again.last.contains("pvmon/plant/state")
                                  && again.last.contains("pvmon/inverter/11000001/state"),
                              qPrintable(discoveryMismatch(again)), 65000);
    QCOMPARE(again.last.value("pvmon/status"), QByteArray("online"));
    QTRY_COMPARE_WITH_TIMEOUT(run.lines(BlackLine, "MQTT: the broker at 127.0.0.1:").size(), 1, 20000);

    QVERIFY2(run.stop(), qPrintable(run.log));
    // One line for the loss and one for the return, whatever the retries in between.
    QCOMPARE(run.lines(RedLine, "MQTT").size(), 1);
    QVERIFY2(run.lines(RedLine, "history").isEmpty() && run.lines(RedLine, "History").isEmpty(), qPrintable(run.log));
    // Every pass, the ones without a broker included, is in the history.
    DirectSql detail(run.dbs.detailDbPath, Password);
    const int seeded = 2 * int(Inverters.size());
    QCOMPARE(detail.count(QStringLiteral("SELECT COUNT(*) FROM DETAILHISTORY")) - seeded,
             RecordedMinutes(run.log, DetailSaved) * int(Inverters.size()));
    QCOMPARE(detail.count(QStringLiteral("SELECT COUNT(*) FROM TOTALPOWER")), RecordedMinutes(run.log, TotalSaved));
}

// Control allowed: a switch command reaches the DudoVur as the switch-off frame and the next
// state message says Off; commands the Stations page would refuse are refused.
void TestMqtt::controlAllowedSwitchesInverter()
{
    MosquittoBroker broker;
    QString why;
    QVERIFY2(broker.start({}, &why), qPrintable(why));
    MqttSubscriber sub;
    QVERIFY(sub.start(broker.port()));
    PlantRun run;
    QVERIFY2(run.prepare(5, mqttSection(broker.port(), "AllowControl=1\n"), &why), qPrintable(why));
    QVERIFY2(run.start(&why), qPrintable(why));
    QTRY_VERIFY2_WITH_TIMEOUT(run.count(DetailSaved) >= 1, qPrintable(run.log), 90000);
    QTRY_VERIFY2_WITH_TIMEOUT((sub.poll(), json(sub.last.value("pvmon/inverter/22000002/state")).value("state")
                                               .toString() == QLatin1String("On")),
                              qPrintable(sub.lines.join('\n')), 20000);
    const QJsonObject sw = json(sub.last.value("homeassistant/switch/pvmon_22000002/switch/config"));
    QCOMPARE(sw.value("command_topic").toString(), QStringLiteral("pvmon/inverter/22000002/switch/set"));

    QVERIFY(MqttPublish(broker.port(), sw.value("command_topic").toString(), "OFF"));
    // 43 C1, DudoVur 0012, no area, inverter 22000002, switch off.
    QTRY_VERIFY2_WITH_TIMEOUT(run.sim.received(QStringLiteral("RX 43 C1 00 12 00 00 22 00 00 02 00 00 00 02")),
                              qPrintable(run.log), 20000);
    QTRY_VERIFY2_WITH_TIMEOUT((sub.poll(), json(sub.last.value("pvmon/inverter/22000002/state")).value("state")
                                               .toString() == QLatin1String("Off")),
                              qPrintable(sub.lines.join('\n')), 20000);
    QCOMPARE(run.lines(BlackLine, "MQTT: switch off inverter 22000002").size(), 1);
    QTRY_VERIFY2_WITH_TIMEOUT(!run.lines(BlackLine, "[Turn Off-Inverter:22000002]").isEmpty(), qPrintable(run.log), 20000);

    // Refused as the page refuses: an unregistered inverter, a grade out of range.
    QVERIFY(MqttPublish(broker.port(), "pvmon/inverter/99000009/switch/set", "OFF"));
    QVERIFY(MqttPublish(broker.port(), "pvmon/inverter/22000002/power_grade/set", "150"));
    QTRY_VERIFY2_WITH_TIMEOUT(run.lines(RedLine, "MQTT: switch off inverter 99000009: no such inverter is registered")
                                      .size() == 1
                                  && run.lines(RedLine, "MQTT: set the power grade of inverter 22000002 to 150%: the "
                                                        "power grade must be 1 to 100 %").size() == 1,
                              qPrintable(run.log), 20000);
    QVERIFY(!run.sim.received(QStringLiteral("RX 43 C1 00 12 00 00 99")));
    QVERIFY(!run.sim.received(QStringLiteral("RX 43 C3")));

    // A grade in range goes through.
    QVERIFY(MqttPublish(broker.port(), "pvmon/inverter/22000002/power_grade/set", "55.0"));
    QTRY_VERIFY2_WITH_TIMEOUT(run.sim.received(QStringLiteral("RX 43 C3 00 12 00 00 22 00 00 02 00 00 00 37")),
                              qPrintable(run.log), 20000);
    QTRY_COMPARE_WITH_TIMEOUT((sub.poll(), json(sub.last.value("pvmon/inverter/22000002/state")).value("power_grade")
                                               .toInt()),
                              55, 20000);
    QVERIFY2(run.stop(), qPrintable(run.log));
}

void TestMqtt::unusableBroker_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("wrong password") << "password" << "refused the login";
    QTest::newRow("closed port") << "closed" << "cannot connect to the broker at";
    QTest::newRow("TLS with a wrong CA") << "tls" << "its certificate is not signed by the CA file";
}

// A broker that cannot be used: one red line naming host and port, the polling and recording
// go on, and the password is in no line.
void TestMqtt::unusableBroker()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    MosquittoBroker broker;
    QString why;
    QByteArray extra = "User=pvmon\nPassword=" + MqttSecret.toUtf8() + "\n";
    if (kind == QLatin1String("password"))
        QVERIFY2(broker.start({QStringLiteral("pvmon"), QStringLiteral("the-right-one")}, &why), qPrintable(why));
    if (kind == QLatin1String("tls")) {
        QVERIFY2(broker.start({QString(), QString(), true}, &why), qPrintable(why));
        extra += "Tls=1\nCaFile=" + broker.otherCa().toUtf8() + "\n";
    }
    PlantRun run;
    QVERIFY2(run.prepare(5, mqttSection(broker.port(), extra), &why), qPrintable(why));
    QVERIFY2(run.start(&why), qPrintable(why));
    const QString where = QStringLiteral("127.0.0.1:%1").arg(broker.port());
    QTRY_VERIFY2_WITH_TIMEOUT(run.lines(RedLine, expected).size() == 1, qPrintable(run.log), 60000);
    QVERIFY2(run.lines(RedLine, expected).first().contains(where), qPrintable(run.log));
    QTRY_VERIFY2_WITH_TIMEOUT(run.count(DetailSaved) >= 1, qPrintable(run.log), 90000);
    QVERIFY2(run.stop(), qPrintable(run.log));
    // The retries in between said nothing more.
    QCOMPARE(run.lines(RedLine, "MQTT").size(), 1);
    QVERIFY(run.lines(BlackLine, "MQTT").isEmpty());
    QVERIFY2(!run.log.contains(MqttSecret), qPrintable(run.log));
}

// The same TLS broker with the CA that signed its certificate: connected, login included.
void TestMqtt::tlsWithTheRightCaConnects()
{
    MosquittoBroker broker;
    QString why;
    QVERIFY2(broker.start({QStringLiteral("pvmon"), MqttSecret, true}, &why), qPrintable(why));
    PlantRun run;
    const QByteArray extra = "User=pvmon\nPassword=" + MqttSecret.toUtf8() + "\nTls=1\nCaFile=" + broker.serverCert().toUtf8()
                             + "\n";
    QVERIFY2(run.prepare(5, mqttSection(broker.port(), extra), &why), qPrintable(why));
    QVERIFY2(run.start(&why), qPrintable(why));
    QTRY_VERIFY2_WITH_TIMEOUT(
        run.lines(BlackLine, QStringLiteral("MQTT: connected to the broker at 127.0.0.1:%1").arg(broker.port())).size() == 1,
        qPrintable(run.log), 60000);
    QVERIFY2(run.stop(), qPrintable(run.log));
    QVERIFY2(run.lines(RedLine, "MQTT").isEmpty(), qPrintable(run.log));
    QVERIFY2(!run.log.contains(MqttSecret), qPrintable(run.log));
}

QTEST_MAIN(TestMqtt)
#include "tst_mqtt.moc"
