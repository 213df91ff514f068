/*
 * Turns the user's inverter operations into request frames on the pump's Operations queue. Each
 * frame is addressed with the session's modem ID and the DataPlus ID of the inverter's registry
 * slot. operate() checks the link first, then the ID, then whether the queue accepts the frame.
 * The Check variants used for external requests test registration instead of an empty ID and
 * report Queued without looking at Enqueue's answer. Static helpers build the power-grade menu
 * captions and read a percentage back from them.
 */
#include "link/inverter_operations.h"

#include "common/conversions.h"
#include "link/command_pump.h"
#include "link/frame_codec.h"
#include "link/poll_session.h"
#include "link/station_lookup.h"
#include "store/station_model.h"

InverterOperations::InverterOperations(PollSession &session, StationModel &model, CommandPump *pump,
                                       QObject *parent)
    : QObject(parent), m_session(session), m_model(model), m_pump(pump)
{
}

QStringList InverterOperations::PowerGradeGroups()
{
    // Followed by "81%-90%", "71%-80%" ... "1%-10%", which makes ten captions. The first caption
    // says 90%-100%, while group 0's items run from 91 to 100.
    QStringList groups{QStringLiteral("90%-100%")};
    for (int top = 90; top >= 10; top -= 10)
        groups << QStringLiteral("%1%-%2%").arg(top - 9).arg(top);
    return groups;
}

QStringList InverterOperations::PowerGradeItems(int group)
{
    QStringList items;
    if (group < 0 || group > 9)
        return items;
    // Example: group 3 gives top 70 and the items "61%" ... "70%".
    const int top = 100 - group * 10;
    for (int p = top - 9; p <= top; ++p)
        items << QString::number(p) + QLatin1Char('%');
    return items;
}

int InverterOperations::GradePercentOf(const QString &caption)
{
    bool ok = false;
    // The last character is dropped whatever it is, then the rest is trimmed and parsed. "55%"
    // gives 55; "%" or "150%" give 0.
    const int grade = caption.left(caption.size() - 1).trimmed().toInt(&ok);
    return ok && grade >= 1 && grade <= 100 ? grade : 0;
}

QString InverterOperations::GradeByteOf(const QString &caption)
{
    const int grade = GradePercentOf(caption);
    if (grade == 0)
        return QString();
    // Example: "55%" gives the byte "37".
    return PadHex(DecToHex(QString::number(grade)), 1);
}

Frame InverterOperations::BuildFrame(quint8 code, const QString &inverterId, quint32 param) const
{
    // A slot above 0 means the ID is registered. An unregistered ID gets an empty area, which the
    // request writes as 00 00.
    const int slot = m_model.slotOf(inverterId);
    const QString area = slot > 0 ? m_model.Inverters[slot].DataPlusID : QString();
    return Frame::request(code, m_session.ModemID, area, inverterId, param);
}

InverterOperations::Result InverterOperations::operate(const QString &inverterId, quint8 code, quint32 param)
{
    // An offline link is reported before an empty ID.
    if (!m_session.Connected)
        return Result::NotOnline;
    if (inverterId.isEmpty())
        return Result::NoInverterSelected;
    if (!m_pump->Enqueue(QueueKind::Operations, BuildFrame(code, inverterId, param)))
        return Result::QueueFull;
    return Result::Queued;
}

InverterOperations::Result InverterOperations::requestStatus(const QString &inverterId)
{
    const Result r = operate(inverterId, Frame::State, 0);
    if (r != Result::Queued)
        return r;
    const int slot = m_model.slotOf(inverterId);
    // The busy mark is set only after the request is queued, and a mark that is already non-zero
    // is left as it is.
    if (slot > 0 && m_model.Inverters[slot].BusyMark == 0)
        m_model.Inverters[slot].BusyMark = 1;
    return r;
}

InverterOperations::Result InverterOperations::switchOn(const QString &inverterId)
{
    return operate(inverterId, Frame::Switch, Frame::SwitchOn);
}

InverterOperations::Result InverterOperations::switchOff(const QString &inverterId)
{
    return operate(inverterId, Frame::Switch, Frame::SwitchOff);
}

InverterOperations::Result InverterOperations::restart(const QString &inverterId)
{
    return operate(inverterId, Frame::Switch, Frame::Restart);
}

InverterOperations::Result InverterOperations::requestFirmware(const QString &inverterId)
{
    return operate(inverterId, Frame::Firmware, 1);
}

InverterOperations::Result InverterOperations::setPowerGrade(const QString &inverterId, int percent)
{
    // The grade is checked before operate(), so an out-of-range grade is reported even when the
    // link is down.
    if (percent < 1 || percent > 100)
        return Result::InvalidGrade;
    return operate(inverterId, Frame::Grade, quint32(percent));
}

void InverterOperations::QueueNewInverterRequest(const QString &inverterId)
{
    // Enqueue's answer and the link state are not checked, and the busy mark is set to 1 whatever
    // it held.
    m_pump->Enqueue(QueueKind::Operations, BuildFrame(Frame::State, inverterId, 0));
    const int slot = m_model.slotOf(inverterId);
    if (slot > 0)
        m_model.Inverters[slot].BusyMark = 1;
}

InverterOperations::Check InverterOperations::switchInverter(const QString &inverterId, bool on)
{
    if (!m_session.Connected)
        return Check::NotOnline;
    if (m_model.slotOf(inverterId) <= 0)
        return Check::NotRegistered;
    // Returns Queued whatever Enqueue answers.
    m_pump->Enqueue(QueueKind::Operations,
                    BuildFrame(Frame::Switch, inverterId, on ? Frame::SwitchOn : Frame::SwitchOff));
    return Check::Queued;
}

InverterOperations::Check InverterOperations::setPowerGradeOf(const QString &inverterId, int grade)
{
    if (!m_session.Connected)
        return Check::NotOnline;
    if (m_model.slotOf(inverterId) <= 0)
        return Check::NotRegistered;
    // An unregistered inverter is reported before an out-of-range grade.
    if (grade < 1 || grade > 100)
        return Check::GradeOutOfRange;
    m_pump->Enqueue(QueueKind::Operations, BuildFrame(Frame::Grade, inverterId, quint32(grade)));
    return Check::Queued;
}
