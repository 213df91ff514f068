#include "link/inverter_operations.h"

#include "common/conversions.h"
#include "common/seams.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "link/command_pump.h"
#include "link/frame_codec.h"
#include "link/poll_session.h"
#include "link/station_lookup.h"
#include "store/station_model.h"

InverterOperations::InverterOperations(PollSession &session, StationModel &model, CommandPump *pump,
                                       UserPrompt *prompt, QObject *parent)
    : QObject(parent), m_session(session), m_model(model), m_pump(pump), m_prompt(prompt)
{
}

QStringList InverterOperations::PowerGradeGroups()
{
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
    const int top = 100 - group * 10;
    for (int p = top - 9; p <= top; ++p)
        items << QString::number(p) + QLatin1Char('%');
    return items;
}

QString InverterOperations::GradeByteOf(const QString &caption)
{
    bool ok = false;
    const int grade = caption.left(caption.size() - 1).trimmed().toInt(&ok);
    if (!ok || grade < 1 || grade > 100)
        return QString();
    return PadHex(DecToHex(QString::number(grade)), 1);
}

Frame InverterOperations::BuildFrame(quint8 code, const QString &inverterId, quint32 param) const
{
    const int slot = m_model.slotOf(inverterId);
    const QString area = slot > 0 ? m_model.Inverters[slot].DataPlusID : QString();
    return Frame::request(code, m_session.ModemID, area, inverterId, param);
}

bool InverterOperations::operate(quint8 code, quint32 param)
{
    if (!m_session.Connected) {
        if (m_prompt)
            m_prompt->inform(LangText(Txt::NotOnline), LangText(Txt::SystemMessage), UserPrompt::Icon::Warning);
        return false;
    }
    if (m_session.SelectedInverterID.isEmpty()) {
        if (m_prompt)
            m_prompt->inform(LangText(Txt::SelectInverter), LangText(Txt::Error), UserPrompt::Icon::Error);
        return false;
    }
    m_pump->Enqueue(QueueKind::Operations, BuildFrame(code, m_session.SelectedInverterID, param));
    return true;
}

void InverterOperations::btnGetInverterStatusClick()
{
    if (!operate(Frame::State, 0))
        return;
    const int slot = m_model.slotOf(m_session.SelectedInverterID);
    if (slot > 0 && m_model.Inverters[slot].BusyMark == 0)
        m_model.Inverters[slot].BusyMark = 1;
}

void InverterOperations::btnInverterOnClick()
{
    operate(Frame::Switch, Frame::SwitchOn);
}

void InverterOperations::btnInverterOffClick()
{
    operate(Frame::Switch, Frame::SwitchOff);
}

void InverterOperations::btnInverterRebootClick()
{
    operate(Frame::Switch, Frame::Restart);
}

void InverterOperations::btnGetInverterFirmwareVerClick()
{
    operate(Frame::Firmware, 1);
}

void InverterOperations::mnuPowerGrade1(const QString &caption)
{
    const QString grade = GradeByteOf(caption);
    if (grade.isEmpty())
        return;
    operate(Frame::Grade, grade.toUInt(nullptr, 16));
}

void InverterOperations::QueueNewInverterRequest(const QString &inverterId)
{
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
    m_pump->Enqueue(QueueKind::Operations,
                    BuildFrame(Frame::Switch, inverterId, on ? Frame::SwitchOn : Frame::SwitchOff));
    return Check::Queued;
}

InverterOperations::Check InverterOperations::setPowerGrade(const QString &inverterId, int grade)
{
    if (!m_session.Connected)
        return Check::NotOnline;
    if (m_model.slotOf(inverterId) <= 0)
        return Check::NotRegistered;
    if (grade < 1 || grade > 100)
        return Check::GradeOutOfRange;
    m_pump->Enqueue(QueueKind::Operations, BuildFrame(Frame::Grade, inverterId, quint32(grade)));
    return Check::Queued;
}
