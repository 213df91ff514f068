/*
 * Parses comma-separated name=value lists into a table of milliseconds; ms() parses the
 * environment variable once into a function-local static, while msFrom() parses its list on every
 * call.
 */
#include "common/test_waits.h"

#include <QHash>
#include <QStringList>

namespace {

QHash<QString, int> parse(const QString &list)
{
    QHash<QString, int> waits;
    for (const QString &item : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        // Items without '=' or starting with it, such as "=5", are skipped.
        if (eq <= 0)
            continue;
        bool ok = false;
        const int value = item.mid(eq + 1).trimmed().toInt(&ok);
        // A repeated name keeps its last valid value.
        if (ok && value >= 0)
            waits.insert(item.left(eq).trimmed(), value);
    }
    return waits;
}

}  // namespace

namespace TestWaits {

int msFrom(const QString &list, const char *name, int defaultMs)
{
    return parse(list).value(QString::fromLatin1(name), defaultMs);
}

int ms(const char *name, int defaultMs)
{
    static const QHash<QString, int> waits = parse(qEnvironmentVariable("PVMON_TEST_WAITS"));
    return waits.value(QString::fromLatin1(name), defaultMs);
}

}  // namespace TestWaits
