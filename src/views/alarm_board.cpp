/*
 * Holds the window's list of open alarms, which setOpen replaces whole before emitting changed so
 * listeners read the new list at once. The lookups by inverter id scan that list in its stored
 * order, so the first match is whatever came first from the caller. The static helpers build the
 * alarm texts in the current language through LangText, and raisedLine and endedLine combine them
 * into log lines.
 */
#include "views/alarm_board.h"

#include "common/conversions.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"

void AlarmBoard::setOpen(const QVector<health::Alarm> &open, bool enabled)
{
    m_open = open;
    m_enabled = enabled;
    emit changed();
}

bool AlarmBoard::hasOpen(const QString &id) const
{
    for (const health::Alarm &a : m_open)
        if (a.miid == id)
            return true;
    return false;
}

QVector<health::Alarm> AlarmBoard::openOf(const QString &id) const
{
    QVector<health::Alarm> out;
    for (const health::Alarm &a : m_open)
        if (a.miid == id)
            out << a;
    return out;
}

// Only the first matching alarm in the stored order gives the key; any later alarms of the same
// inverter are not looked at.
QString AlarmBoard::problemOf(const QString &id) const
{
    for (const health::Alarm &a : m_open)
        if (a.miid == id)
            return health::kindKey(a.kind);
    return QStringLiteral("none");
}

QString AlarmBoard::kindText(health::AlarmKind kind)
{
    switch (kind) {
    case health::AlarmKind::NoReply:
        return LangText(Txt::AlarmKindNoReply);
    case health::AlarmKind::Outage:
        return LangText(Txt::AlarmKindOutage);
    case health::AlarmKind::Underperformance:
        return LangText(Txt::AlarmKindUnderperformance);
    case health::AlarmKind::Fault:
        return LangText(Txt::AlarmKindFault);
    }
    // Reached only for a kind value outside the four cases above; it gives an empty text rather
    // than a label.
    return {};
}

QString AlarmBoard::figuresText(const health::Alarm &a)
{
    // Each figure is rounded to two decimals before formatting, so 12.345 is shown as the
    // formatted 12.35.
    const auto n = [](double v) { return FormatNumber(RoundDecimals(2, v)); };
    switch (a.kind) {
    case health::AlarmKind::NoReply:
        // No reply and fault carry two figures, while outage and underperformance below also show
        // the peers' figure between value and threshold.
        return LangText(Txt::AlarmFigNoReply).arg(n(a.value), n(a.threshold));
    case health::AlarmKind::Outage:
        return LangText(Txt::AlarmFigOutage).arg(n(a.value), n(a.peers), n(a.threshold));
    case health::AlarmKind::Underperformance:
        return LangText(Txt::AlarmFigUnderperformance).arg(n(a.value), n(a.peers), n(a.threshold));
    case health::AlarmKind::Fault:
        return LangText(Txt::AlarmFigFault).arg(n(a.value), n(a.threshold));
    }
    return {};
}

namespace {
QString timeText(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}
}  // namespace

QString AlarmBoard::raisedLine(const health::Alarm &a)
{
    return LangText(Txt::AlarmRaisedLine).arg(a.miid, kindText(a.kind), timeText(a.start), figuresText(a));
}

QString AlarmBoard::endedLine(const health::Alarm &a)
{
    return LangText(Txt::AlarmEndedLine).arg(a.miid, kindText(a.kind), timeText(a.start), timeText(a.end));
}
