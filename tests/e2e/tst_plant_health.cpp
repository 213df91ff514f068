// Plant health end to end: twelve inverters of the simulated DudoVur at noon, pvmon on real
// files with its clock at the plant's speed, and a real mosquitto. One inverter stops
// answering: one ALARMS row, one red line, the inverter's problem on the broker. pvmon is
// restarted while the inverter is still silent: the alarm stays open, with no second row.
// The inverter answers again: the alarm ends (one red line), the problem is none again. Then
// another answers with a fault: AutoRestart sends it the Restart, and its alarm ends.

#include "support/direct_sql.h"
#include "support/mosquitto_broker.h"
#include "support/plant_run.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The fastest clock pvmon takes; a plant minute is 0.6 s.
constexpr int Speed = 100;

QStringList twelve()
{
    QStringList ids;
    for (int i = 1; i <= 12; ++i)
        ids << QStringLiteral("610000%1").arg(i, 2, 10, QLatin1Char('0'));
    return ids;
}

QJsonObject json(const QByteArray &payload)
{
    return QJsonDocument::fromJson(payload).object();
}

const QString DetailSaved = QStringLiteral("Succeeded to save the detail historical data.");

}  // namespace

class TstPlantHealth : public QObject {
    Q_OBJECT

    // pvmon with its clock where the plant's is, its state requests close together, and the
    // silent inverter's three transmissions of a pass 300 ms apart (as the identify waits).
    bool start(PlantRun &run)
    {
        const QDateTime at = run.simClock();
        if (!at.isValid())
            return false;
        return run.startPvmon({{QStringLiteral("PVMON_CLOCK_START"), at.toString(Qt::ISODateWithMs)},
                               {QStringLiteral("PVMON_CLOCK_SPEED"), QString::number(Speed)},
                               {QStringLiteral("PVMON_TEST_WAITS"),
                                qEnvironmentVariable("PVMON_TEST_WAITS") + QStringLiteral(",scan-gap=5,pass-interval=300,reply=300")}});
    }
    static int redLines(const QString &log, const QString &part)
    {
        int n = 0;
        for (const QString &l : log.split(QLatin1Char('\n')))
            if (l.startsWith(QLatin1String("warning ")) && l.contains(part))
                ++n;
        return n;
    }

private slots:
    void deadInverterRaisedKeptOverARestartAndEnded()
    {
        MosquittoBroker broker;
        QString why;
        QVERIFY2(broker.start({}, &why), qPrintable(why));
        MqttSubscriber sub;
        QVERIFY(sub.start(broker.port()));

        QTemporaryDir dir;
        PlantRun run(dir.filePath(QStringLiteral("home")), twelve(), Speed);
        QVERIFY2(run.setUp(&why), qPrintable(why));
        // Passes as often as the schedule allows; the shortest silence plant health judges.
        {
            DirectSql sys(E2eDbSettings(run.home(), PlantRun::Password).sysDbPath, PlantRun::Password);
            QVERIFY(sys.exec(QStringLiteral("UPDATE SYSTEMINFO SET SCANINTERVAL=1")));
        }
        QFile cfg(run.home() + QStringLiteral("/pvmonys.cfg"));
        QVERIFY(cfg.open(QIODevice::WriteOnly));
        cfg.write("[System]\nSystemLanguage=1\n[Mqtt]\nEnabled=1\nHost=127.0.0.1\nPort="
                  + QByteArray::number(broker.port()) + "\n[Health]\nNoReplyMinutes=5\nOutageMinutes=5\nAutoRestart=1\n");
        cfg.close();

        const QString dead = QStringLiteral("61000005");
        const QString raised = QStringLiteral("Alarm: inverter ") + dead;
        const QString ended = QStringLiteral("Alarm ended: inverter ") + dead;
        const QByteArray stateTopic = "pvmon/inverter/" + dead.toLatin1() + "/state";
        const auto problem = [&](const QString &id = {}) {
            sub.poll();
            const QByteArray topic = id.isEmpty() ? stateTopic : "pvmon/inverter/" + id.toLatin1() + "/state";
            return json(sub.last.value(topic)).value(QStringLiteral("problem")).toString();
        };
        const auto availability = [&](const QString &id) {
            sub.poll();
            return QString::fromUtf8(sub.last.value("pvmon/inverter/" + id.toLatin1() + "/availability"));
        };

        QVERIFY(start(run));
        QVERIFY2(run.waitForLog(DetailSaved, 1, 60000), qPrintable(run.log()));
        QTRY_COMPARE_WITH_TIMEOUT(problem(), QStringLiteral("none"), 20000);
        sub.poll();
        const QJsonObject config =
            json(sub.last.value("homeassistant/binary_sensor/pvmon_" + dead.toLatin1() + "/problem/config"));
        QCOMPARE(config.value(QStringLiteral("device_class")).toString(), QStringLiteral("problem"));
        QCOMPARE(config.value(QStringLiteral("state_topic")).toString(), QString::fromLatin1(stateTopic));

        QCOMPARE(run.control(QStringLiteral("fault dead ") + dead), QStringLiteral("OK"));
        QVERIFY2(run.waitForLog(raised, 1, 90000), qPrintable(run.log()));
        QCOMPARE(redLines(run.log(), raised), 1);
        QVERIFY(run.log().contains(QStringLiteral("No reply")));
        QTRY_COMPARE_WITH_TIMEOUT(problem(), QStringLiteral("no_reply"), 20000);
        QCOMPARE(availability(dead), QStringLiteral("offline"));
        QTRY_COMPARE_WITH_TIMEOUT(json(sub.last.value("pvmon/plant/state")).value(QStringLiteral("open_alarms")).toInt(),
                                  1, 20000);
        // The others answer: nothing else is raised.
        QCOMPARE(run.log().count(QStringLiteral("Alarm: inverter ")), 1);
        QVERIFY2(run.terminate(60000), qPrintable(run.log()));
        {
            DirectSql detail(E2eDbSettings(run.home(), PlantRun::Password).detailDbPath, PlantRun::Password);
            const auto rows = detail.rows(QStringLiteral("SELECT MIID, ALKIND, ALEND FROM ALARMS"));
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows[0].value(0).toString().trimmed(), dead);
            QCOMPARE(rows[0].value(1).toString().trimmed(), QStringLiteral("no_reply"));
            QVERIFY(rows[0].value(2).isNull());
        }

        // Restarted while still silent: the alarm is judged on, not raised again.
        QVERIFY(start(run));
        QVERIFY2(run.waitForLog(DetailSaved, 3, 90000), qPrintable(run.log()));
        QCOMPARE(run.log().count(raised), 0);
        QTRY_COMPARE_WITH_TIMEOUT(problem(), QStringLiteral("no_reply"), 20000);

        // Back: two normal passes end it.
        QCOMPARE(run.control(QStringLiteral("fault none ") + dead), QStringLiteral("OK"));
        QVERIFY2(run.waitForLog(ended, 1, 90000), qPrintable(run.log()));
        QCOMPARE(redLines(run.log(), ended), 1);
        QTRY_COMPARE_WITH_TIMEOUT(problem(), QStringLiteral("none"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(json(sub.last.value("pvmon/plant/state")).value(QStringLiteral("open_alarms")).toInt(-1),
                                  0, 20000);

        // An inverter that answers with a fault: raised as Fault state, restarted automatically
        // once the fault has lasted the outage minutes (through the Restart verb, logged), and
        // ended when it answers normally again.
        const QString faulty = QStringLiteral("61000009");
        QCOMPARE(run.control(QStringLiteral("fault state ") + faulty + QStringLiteral(" fault")), QStringLiteral("OK"));
        QVERIFY2(run.waitForLog(QStringLiteral("Alarm: inverter ") + faulty + QStringLiteral(", Fault state"), 1, 90000),
                 qPrintable(run.log()));
        // It answers, with a fault: available, its problem "fault".
        QTRY_COMPARE_WITH_TIMEOUT(problem(faulty), QStringLiteral("fault"), 10000);
        QCOMPARE(availability(faulty), QStringLiteral("online"));
        const QString restarted = QStringLiteral("Automatic restart of inverter ") + faulty;
        QVERIFY2(run.waitForLog(restarted, 1, 90000), qPrintable(run.log()));
        QVERIFY(run.log().contains(restarted + QStringLiteral(" (Fault state): the Restart request is queued")));
        QVERIFY2(run.waitForLog(QStringLiteral("[Reboot-Inverter:") + faulty + QStringLiteral("].....Succeed"), 1, 30000),
                 qPrintable(run.log()));
        QVERIFY2(run.waitForLog(QStringLiteral("Alarm ended: inverter ") + faulty, 1, 90000), qPrintable(run.log()));
        QCOMPARE(run.log().count(restarted), 1);
        // Nothing else raised meanwhile: the other ten answered normally throughout.
        QCOMPARE(run.log().count(QStringLiteral("Alarm: inverter ")), 1);

        QVERIFY2(run.terminate(60000), qPrintable(run.log()));
        QCOMPARE(run.log().count(raised), 0);

        DirectSql detail(E2eDbSettings(run.home(), PlantRun::Password).detailDbPath, PlantRun::Password);
        const auto rows = detail.rows(QStringLiteral("SELECT MIID, ALKIND, ALSTART, ALEND FROM ALARMS ORDER BY ALID"));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].value(0).toString().trimmed(), dead);
        QCOMPARE(rows[1].value(0).toString().trimmed(), faulty);
        QCOMPARE(rows[1].value(1).toString().trimmed(), QStringLiteral("fault"));
        for (const auto &r : rows) {
            QVERIFY(!r.value(3).isNull());
            QVERIFY(r.value(3).toDateTime() > r.value(2).toDateTime());
        }
    }
};

QTEST_GUILESS_MAIN(TstPlantHealth)
#include "tst_plant_health.moc"
