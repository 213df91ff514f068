/*
 * Reads and writes the [Mqtt] section of the configuration file. LoadMqttSettings starts from
 * MqttSettings' defaults and replaces each one with a trimmed, non-empty key, checks the port, and
 * lets the environment password override the file. SaveMqttSettings turns the struct back into
 * key/value bytes and quotes passwords whose edges a trimming reader would lose. It keeps the file
 * owner-only around WriteIniKeys and logs one line when the write fails.
 */
#include "app/mqtt_config.h"

#include "app/app_paths.h"
#include "app/ini_files.h"
#include "common/seams.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

MqttSettings LoadMqttSettings()
{
    MqttSettings m;
    const QString cfg = ConfigFilePath();
    // Without a configuration path, every lookup runs on an empty table, so each field keeps its
    // default.
    const auto keys = cfg.isEmpty() ? QHash<QByteArray, QString>() : ReadIniFileSection(cfg, "Mqtt");
    auto flag = [&](const QByteArray &key, bool fallback) {
        const QString v = keys.value(key).trimmed();
        // A flag is false only for 0 or any case of false. Any other non-empty value, such as yes
        // or 2, is true, and a blank keeps the fallback.
        return v.isEmpty() ? fallback : v != QLatin1String("0") && v.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    };
    auto text = [&](const QByteArray &key, const QString &fallback) {
        const QString v = keys.value(key).trimmed();
        return v.isEmpty() ? fallback : v;
    };
    m.enabled = flag("enabled", m.enabled);
    m.host = text("host", m.host);
    const int port = IniInt(keys, "port", m.port);
    // A port outside 1..65535 keeps the default: 0 or 70000 fall back, while 8883 is taken. This
    // matches the spin box range on the Setup page.
    m.port = port > 0 && port <= 65535 ? port : m.port;
    m.user = keys.value("user").trimmed();
    // The password alone is not trimmed, so leading or trailing blanks survive the round trip with
    // the quoting in SaveMqttSettings.
    m.password = keys.value("password");
    const QString fromEnv = qEnvironmentVariable("PVMON_MQTT_PASSWORD");
    if (!fromEnv.isEmpty())
        m.password = fromEnv;
    m.tls = flag("tls", m.tls);
    m.caFile = keys.value("cafile").trimmed();
    m.baseTopic = text("basetopic", m.baseTopic);
    m.discoveryPrefix = text("discoveryprefix", m.discoveryPrefix);
    m.allowControl = flag("allowcontrol", m.allowControl);
    // The currency falls back to the system locale's ISO code and is upper-cased either way, so a
    // stored eur reads as EUR.
    m.currency = text("currency", QLocale::system().currencySymbol(QLocale::CurrencyIsoCode)).toUpper();
    return m;
}

bool SaveMqttSettings(const MqttSettings &m, LogSink *log)
{
    const QString file = ConfigFilePath();
    const QString shown = QDir::toNativeSeparators(file);
    // Creating the parent folder first lets the very first save succeed on a fresh system.
    QDir().mkpath(QFileInfo(file).absolutePath());
    auto bit = [](bool b) { return b ? QByteArrayLiteral("1") : QByteArrayLiteral("0"); };
    // A password given by the environment stays out of the file.
    const bool passwordFromEnv = !qEnvironmentVariable("PVMON_MQTT_PASSWORD").isEmpty();
    IniValues values = {{"Enabled", bit(m.enabled)},
                        {"Host", m.host.trimmed().toUtf8()},
                        {"Port", QByteArray::number(m.port)},
                        {"User", m.user.trimmed().toUtf8()},
                        {"Tls", bit(m.tls)},
                        {"CaFile", m.caFile.trimmed().toUtf8()},
                        {"BaseTopic", m.baseTopic.trimmed().toUtf8()},
                        {"DiscoveryPrefix", m.discoveryPrefix.trimmed().toUtf8()},
                        {"AllowControl", bit(m.allowControl)}};
    if (!passwordFromEnv) {
        // Quoted, the reader keeps blanks at either end (it drops one pair of quotes).
        QByteArray password = m.password.toUtf8();
        // A password that starts with a quote is wrapped as well, so the pair the reader drops is
        // the added one: "ab" is stored as ""ab"".
        if (password != password.trimmed() || password.startsWith('"'))
            password = '"' + password + '"';
        values.append({"Password", password});
    }
    // Owner-only before the password goes in; a rewrite keeps the file's permissions.
    if (!QFile::exists(file)) {
        QFile create(file);
        if (create.open(QIODevice::WriteOnly))
            create.close();
    }
    // Applied even when the file already existed, so a file that others could read is narrowed
    // before the password is written.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QString error;
    const IniWrite result = WriteIniKeys(file, "Mqtt", values, &error);
    if (result == IniWrite::Written) {
        // Applied again after a successful write, so the final file is owner-only however
        // WriteIniKeys produced it.
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return true;
    }
    // A NotText result gets a fixed reason so the log line still explains the failure.
    if (result == IniWrite::NotText)
        error = QStringLiteral("not a text file");
    // With a null log the failure shows only through the false return value.
    if (log)
        log->AppendLog(false, LangText(Txt::MqttSaveFailed).arg(shown, error));
    return false;
}
