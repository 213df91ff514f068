#pragma once
// The minutes a run's log says were recorded: a pass and the exit's flush in the same minute
// share that minute's rows, so the rows of a run follow its distinct minutes, not its lines.

#include <QRegularExpression>
#include <QSet>
#include <QString>

// The distinct "[yyyy-MM-dd HH:mm]" times that follow `saved` (a success line) in `log`.
inline int RecordedMinutes(const QString &log, const QString &saved)
{
    QSet<QString> minutes;
    const QRegularExpression re(QRegularExpression::escape(saved) + QStringLiteral(":\\[([^\\]]+)\\]"));
    for (auto it = re.globalMatch(log); it.hasNext();)
        minutes.insert(it.next().captured(1));
    return int(minutes.size());
}
