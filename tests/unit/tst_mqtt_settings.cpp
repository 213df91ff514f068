// Section [Mqtt] of pvmonys.cfg: read with its defaults, written in place, and kept readable
// by its owner only because it holds a password.

#include "app/app_config.h"
#include "i18n/lang_table.h"
#include "support/test_doubles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Each test gets a fresh temporary folder whose "data" subfolder is exported as PVMON_HOME, so
// LoadMqttSettings and SaveMqttSettings work on the pvmonys.cfg that these helpers read and write.
class TestMqttSettings : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void defaultsWithoutSection();
    void readsEveryKey();
    void saveKeepsOtherSectionsAndHidesFile();
    void passwordFromEnvironmentStaysOutOfFile();
    void unwritableFileIsReportedWithoutValues();

private:
    QString cfgPath() const { return m_dir->filePath("data/pvmonys.cfg"); }
    void writeCfg(const QByteArray &text)
    {
        QFile f(cfgPath());
        // QVERIFY inside a void helper returns only from writeCfg, so a failed open does not stop
        // the calling test by itself.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    QByteArray readCfg() const
    {
        QFile f(cfgPath());
        // A missing or unreadable file reads as an empty array.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestMqttSettings::init()
{
    // The QTemporaryDir is deleted with its contents when cleanup resets the pointer, so no test
    // sees another test's file.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(m_dir->filePath("data")));
    qputenv("PVMON_HOME", m_dir->filePath("data").toUtf8());
    // Unset here so that only passwordFromEnvironmentStaysOutOfFile sets an environment password
    // for the load and save calls.
    qunsetenv("PVMON_MQTT_PASSWORD");
    // Called after PVMON_HOME is set, so that it picks up this test's folder.
    QVERIFY(InitAppPaths());
    CurrentLanguage = 1;
    InitLangTable();
}

void TestMqttSettings::cleanup()
{
    m_dir.reset();
}

void TestMqttSettings::defaultsWithoutSection()
{
    // Only a [System] section with CRLF line endings, so every MQTT value must come from the
    // defaults.
    writeCfg("[System]\r\nSystemLanguage=2\r\n");
    const MqttSettings m = LoadMqttSettings();
    QCOMPARE(m.enabled, false);
    QCOMPARE(m.port, 1883);
    QCOMPARE(m.baseTopic, QStringLiteral("pvmon"));
    QCOMPARE(m.discoveryPrefix, QStringLiteral("homeassistant"));
    QCOMPARE(m.allowControl, false);
    QCOMPARE(m.tls, false);
}

void TestMqttSettings::readsEveryKey()
{
    // Host has blanks around it that are expected to be trimmed, the quoted password keeps its
    // inner blanks, semicolon and backslash, and Currency "eur" is expected to come back as "EUR".
    writeCfg("[Mqtt]\nEnabled=1\nHost= broker.lan \nPort=8883\nUser=ha\nPassword=\" sp ace;\\x \"\nTls=1\n"
             "CaFile=/etc/ca.pem\nBaseTopic=roof\nDiscoveryPrefix=hass\nAllowControl=1\nCurrency=eur\n");
    const MqttSettings m = LoadMqttSettings();
    QVERIFY(m.enabled);
    QCOMPARE(m.host, QStringLiteral("broker.lan"));
    QCOMPARE(m.port, 8883);
    QCOMPARE(m.user, QStringLiteral("ha"));
    QCOMPARE(m.password, QStringLiteral(" sp ace;\\x "));  // a password is taken as written
    QVERIFY(m.tls);
    QCOMPARE(m.caFile, QStringLiteral("/etc/ca.pem"));
    QCOMPARE(m.baseTopic, QStringLiteral("roof"));
    QCOMPARE(m.discoveryPrefix, QStringLiteral("hass"));
    QVERIFY(m.allowControl);
    QCOMPARE(m.currency, QStringLiteral("EUR"));

    // 99999 does not fit a port number, so the default 1883 is expected instead.
    writeCfg("[Mqtt]\nPort=99999\n");
    QCOMPARE(LoadMqttSettings().port, 1883);
}

void TestMqttSettings::saveKeepsOtherSectionsAndHidesFile()
{
    writeCfg("; mine\r\n[System]\r\nSystemLanguage=3\r\n[Database]\r\nDbPassword=x\r\n");
    // Gives "other" read access so the test can show that saving takes it away.
    QFile::setPermissions(cfgPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    MqttSettings m;
    m.enabled = true;
    m.host = QStringLiteral("127.0.0.1");
    m.port = 1884;
    m.user = QStringLiteral("pv");
    m.password = QStringLiteral(" Top$ecret ");
    m.allowControl = true;
    RecordingLog log;
    QVERIFY(SaveMqttSettings(m, &log));
    const QByteArray text = readCfg();
    // The bytes before the new section stay exactly as they were, including the comment line and
    // the CRLF endings.
    QVERIFY(text.startsWith("; mine\r\n[System]\r\nSystemLanguage=3\r\n[Database]\r\nDbPassword=x\r\n"));
    QVERIFY(text.contains("[Mqtt]\r\n"));
    QCOMPARE(QFile::permissions(cfgPath()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther
                                              | QFileDevice::WriteGroup | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    MqttSettings back = LoadMqttSettings();
    // The currency is copied across so that the round-trip comparison covers every other field.
    back.currency = m.currency;
    QCOMPARE(back, m);
    // A successful save writes nothing to the log.
    QCOMPARE(log.lines.size(), 0);

    // A new file is created owner-only too.
    QVERIFY(QFile::remove(cfgPath()));
    // The earlier save already removed group and other access; this save must also create a new
    // file without it.
    QVERIFY(SaveMqttSettings(m, &log));
    QCOMPARE(QFile::permissions(cfgPath()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
}

void TestMqttSettings::passwordFromEnvironmentStaysOutOfFile()
{
    // The environment password equals the one being saved, so it must not be written to the file,
    // and a later load takes it from the environment.
    qputenv("PVMON_MQTT_PASSWORD", "FromEnv-1");
    MqttSettings m;
    m.password = QStringLiteral("FromEnv-1");
    QVERIFY(SaveMqttSettings(m));
    QVERIFY(!readCfg().contains("FromEnv-1"));
    QCOMPARE(LoadMqttSettings().password, QStringLiteral("FromEnv-1"));
    qunsetenv("PVMON_MQTT_PASSWORD");
}

void TestMqttSettings::unwritableFileIsReportedWithoutValues()
{
    // A binary file is never edited; the one red line names the file, not the password.
    writeCfg(QByteArray("\x00\x01\x02", 3));
    MqttSettings m;
    m.password = QStringLiteral("Top$ecret");
    RecordingLog log;
    QVERIFY(!SaveMqttSettings(m, &log));
    QCOMPARE(log.lines.size(), 1);
    QVERIFY(!log.lines[0].ok);
    // The path is compared in native separators, which is the form the log message is expected to
    // use.
    QVERIFY2(log.lines[0].text.contains(QDir::toNativeSeparators(cfgPath())), qPrintable(log.dump()));
    QVERIFY(!log.lines[0].text.contains("Top$ecret"));
    QCOMPARE(readCfg(), QByteArray("\x00\x01\x02", 3));
}

QTEST_GUILESS_MAIN(TestMqttSettings)
#include "tst_mqtt_settings.moc"
