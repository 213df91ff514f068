/*
 * Reads and writes the [Health] section of the configuration file as health::Settings.
 * LoadHealthSettings starts from the struct's defaults, overrides each key it finds, clamps the
 * result, and logs each clamped key with both the value read and the value kept.
 * SaveHealthSettings writes all six keys through WriteIniKeys and, if that fails, logs why nothing
 * was written.
 */
#include "app/health_config.h"

#include "app/app_paths.h"
#include "app/ini_files.h"
#include "common/seams.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"

#include <QDir>
#include <QFileInfo>

health::Settings LoadHealthSettings(LogSink *log)
{
    health::Settings h;
    const QString cfg = ConfigFilePath();
    // Without a configuration path no file is read and every field keeps its default; the lookups
    // below use lower-case names because ReadIniSection stores keys that way.
    const auto keys = cfg.isEmpty() ? IniKeys() : ReadIniFileSection(cfg, "Health");
    // A missing or blank value keeps the fallback; "0", or "false" in any case, is false and
    // anything else is true, so "FALSE" gives false and "no" gives true.
    auto flag = [&](const QByteArray &key, bool fallback) {
        const QString v = keys.value(key).trimmed();
        return v.isEmpty() ? fallback
                           : v != QLatin1String("0") && v.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    };
    h.enabled = flag("enabled", h.enabled);
    h.noReplyMinutes = IniInt(keys, "noreplyminutes", h.noReplyMinutes);
    h.outageMinutes = IniInt(keys, "outageminutes", h.outageMinutes);
    h.underperformPercent = IniInt(keys, "underperformpercent", h.underperformPercent);
    h.maxNotificationsPerDay = IniInt(keys, "maxnotificationsperday", h.maxNotificationsPerDay);
    h.autoRestart = flag("autorestart", h.autoRestart);
    // This copy is taken before clamping so each log line can show the value as read next to the
    // value kept.
    const health::Settings asRead = h;
    const QStringList clamped = h.clamp();
    if (log) {
        const auto pick = [](const health::Settings &s, const QString &key) {
            if (key == QLatin1String("NoReplyMinutes"))
                return s.noReplyMinutes;
            if (key == QLatin1String("OutageMinutes"))
                return s.outageMinutes;
            if (key == QLatin1String("UnderperformPercent"))
                return s.underperformPercent;
            return s.maxNotificationsPerDay;
        };
        const QString shown = QDir::toNativeSeparators(cfg);
        for (const QString &key : clamped)
            log->AppendLog(false, LangText(Txt::HealthValueClamped)
                                      .arg(shown, key + QLatin1Char('=') + QString::number(pick(asRead, key)),
                                           QString::number(pick(h, key))));
    }
    return h;
}

bool SaveHealthSettings(const health::Settings &h, LogSink *log)
{
    const QString file = ConfigFilePath();
    QDir().mkpath(QFileInfo(file).absolutePath());
    auto bit = [](bool b) { return b ? QByteArrayLiteral("1") : QByteArrayLiteral("0"); };
    const IniValues values = {{"Enabled", bit(h.enabled)},
                              {"NoReplyMinutes", QByteArray::number(h.noReplyMinutes)},
                              {"OutageMinutes", QByteArray::number(h.outageMinutes)},
                              {"UnderperformPercent", QByteArray::number(h.underperformPercent)},
                              {"MaxNotificationsPerDay", QByteArray::number(h.maxNotificationsPerDay)},
                              {"AutoRestart", bit(h.autoRestart)}};
    QString error;
    const IniWrite result = WriteIniKeys(file, "Health", values, &error);
    if (result == IniWrite::Written)
        return true;
    // WriteIniKeys leaves the error text unset for a file that is not text, so the reason is
    // filled in here.
    if (result == IniWrite::NotText)
        error = QStringLiteral("not a text file");
    if (log)
        log->AppendLog(false, LangText(Txt::HealthSaveFailed).arg(QDir::toNativeSeparators(file), error));
    return false;
}
