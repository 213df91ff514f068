#include "link/reply_decoder.h"

#include "common/conversions.h"
#include "common/fixed_point.h"
#include "common/inverter_state.h"
#include "common/model_catalogue.h"
#include "common/seams.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "link/command_pump.h"
#include "link/frame_codec.h"
#include "link/link_events.h"
#include "link/operation_lines.h"
#include "link/poll_session.h"
#include "link/scan_cycle.h"
#include "link/station_lookup.h"
#include "store/system_settings.h"
#include "store/station_model.h"

#include <cmath>

namespace {
constexpr double MaxCounterKwh = 400000;

double r2(double v)
{
    return RoundDecimals(2, v);
}
}  // namespace

bool plausibleIncrease(double increase, int ratedWatts, double hours)
{
    if (hours < 0)
        return true;
    return increase <= ratedWatts / 1000.0 * hours * 1.25 + 0.01 + 1e-9;
}

double ReplyDecoder::hoursSinceCounter(const InverterEntry &e) const
{
    if (!m_clock || !e.CounterTime.isValid())
        return -1;
    const int interval = m_session.Settings ? m_session.Settings->ScanInterval : 5;
    const double seconds = double(e.CounterTime.secsTo(m_clock->now())) + 60.0 * std::max(interval, 1);
    return std::max(0.0, seconds) / 3600.0;
}

ReplyDecoder::ReplyDecoder(PollSession &session, StationModel &model, LinkEvents *events, LogSink *log,
                           QObject *parent)
    : QObject(parent), m_session(session), m_model(model), m_events(events), m_log(log)
{
}

bool ReplyDecoder::DecodeResponse(const QString &request, const QString &reply)
{
    return DecodeResponse(Frame::fromHex(request.trimmed()), Frame::fromHex(reply.trimmed()));
}

bool ReplyDecoder::DecodeResponse(const Frame &request, const Frame &reply)
{
    try {
        if (!reply.checksumOk())
            return false;
        if (reply.code() != request.code() || reply.size() < 2)
            return false;
        const int slot = m_model.slotOf(request.inverterId());
        if (reply.modemId() != m_session.ModemID.toUpper())
            return false;

        switch (request.code()) {
        case Frame::State:
            return decodeState(request, reply, slot);
        case Frame::Switch:
            return decodeSwitch(request, slot);
        case Frame::Grade:
            return decodeGrade(request, reply, slot);
        case Frame::Firmware:
            return decodeFirmware(request, reply);
        default:
            // Counter reset (C9): nothing in it is applied; a reply that passed the checks
            // completes the command.
            return true;
        }
    } catch (const ConversionError &) {
        return false;
    }
}

bool ReplyDecoder::decodeSwitch(const Frame &request, int slot)
{
    const quint32 param = request.param();
    if (slot > 0) {
        InverterEntry &e = m_model.Inverters[slot];
        const bool wasOff = e.UserOff;
        e.UserOff = param == Frame::SwitchOff;
        if (m_events && e.UserOff != wasOff)
            emit m_events->userOffChanged(e.InverterID, e.UserOff);
        if (param == Frame::SwitchOn) {
            e.State = StateCode(InverterState::On);
        } else {
            e.State = param == Frame::SwitchOff ? StateCode(InverterState::Off) : StateCode(InverterState::On);
            e.DcCurrent = 0;
            e.AcCurrent = 0;
            e.AcPower = 0;  // no current, no output: the gauge and the list drop it at once
        }
    }
    if (m_log)
        m_log->AppendLog(true, OperationLine(request, m_session.ModemPort, true));
    if (slot > 0)
        m_model.Inverters[slot].RedrawMark = true;
    if (m_events) {
        emit m_events->dashboardRefreshNeeded();
        if (slot > 0)
            emit m_events->inverterChanged(slot);
        emit m_events->inverterDisplayRefreshNeeded();
    }
    return true;
}

bool ReplyDecoder::decodeGrade(const Frame &request, const Frame &reply, int slot)
{
    if (slot > 0) {
        InverterEntry &e = m_model.Inverters[slot];
        // The state stays as the last state reply gave it: the grade answer says nothing
        // about it. The echo is four bytes; only a percentage is a grade (FF FF FF FF is none).
        const quint32 grade = reply.param();
        if (grade <= 100)
            e.PowerGrade = int(grade);
        e.RedrawMark = true;
    }
    if (m_events) {
        if (slot > 0)
            emit m_events->inverterChanged(slot);
        emit m_events->inverterDisplayRefreshNeeded();
    }
    if (m_log)
        m_log->AppendLog(true, OperationLine(request, m_session.ModemPort, true));
    return true;
}

QString FirmwareVersionText(quint32 param)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(param >> 24)
        .arg((param >> 16) & 0xFF)
        .arg((param >> 8) & 0xFF)
        .arg(param & 0xFF);
}

bool ReplyDecoder::decodeFirmware(const Frame &request, const Frame &reply)
{
    // The version is the reply's four parameter bytes; it goes to the log and the status bar.
    if (m_log)
        m_log->AppendLog(true, LangText(Txt::FirmwareVersionOf).arg(request.inverterId(), FirmwareVersionText(reply.param())));
    return true;
}

bool ReplyDecoder::decodeState(const Frame &request, const Frame &reply, int slot)
{
    using F = Frame::Field;
    PollSession &s = m_session;
    const QString inverterId = request.inverterId();
    if (slot > 0) {
        InverterEntry &e = m_model.Inverters[slot];
        if (e.State == StateCode(InverterState::Fault) || e.State == StateCode(InverterState::Null))
            e.State = StateCode(InverterState::On);
    }
    if (reply.size() != Frame::StateReplySize)
        return false;
    if (reply.modemId() != request.modemId() || reply.digits(F::InverterId) != request.digits(F::InverterId))
        return false;

    // Read every field before touching the entry, so a malformed reply changes nothing.
    const bool counterOverflow = reply.param() == Frame::CounterInvalid;
    const double energy = r2(HexToSingle(counterOverflow ? QStringLiteral("00000000") : reply.digits(F::Param)));
    double dcV = r2(reply.reading(F::DcVoltage));
    double dcA = r2(reply.reading(F::DcCurrent));
    double acV = r2(reply.reading(F::AcVoltage));
    double acA = r2(reply.reading(F::AcCurrent));
    const int temperature = int(reply.number(F::Temperature));
    if (dcA > 100.0)
        dcA = 0;
    if (acA > 25.0)
        acA = 0;
    if (acV <= 0)
        acA = 0;
    const double acP = r2(acV * acA);

    const bool fromScan = s.CurrentQueue == QueueKind::Scan;

    if (slot > 0) {
        InverterEntry &e = m_model.Inverters[slot];
        e.ModelCode = ModelCodeOf(e.InverterID);
        e.DcVoltage = ToFixed(dcV);
        e.DcCurrent = ToFixed(dcA);
        e.AcVoltage = ToFixed(acV);
        e.AcCurrent = ToFixed(acA);
        e.Temperature = temperature;
        e.AcPower = ToFixed(acP);
        e.State = dcA > 0.005 ? StateCode(InverterState::On) : StateCode(InverterState::Off);
        e.Answered = true;

        // A counter we cannot trust (FF FF FF FF, 0, out of range) counts nothing and keeps
        // the last good reading, so the next good one adds only its real increase.
        const bool trusted = energy > 0 && energy < MaxCounterKwh;
        if (e.BaselineMark) {
            // Without a trusted reading there is no baseline yet: the mark stays, or the
            // next good reading would count the whole counter as one period.
            if (trusted) {
                e.BaselineMark = false;
                e.CounterTime = m_clock ? m_clock->now() : QDateTime();
                e.LifetimeEnergy = energy;
                e.DayStartEnergy = r2(energy);
                m_model.PlantLifetimeEnergy = r2(m_model.PlantLifetimeEnergy + energy);
            }
        } else if (fromScan && trusted) {
            const double hours = hoursSinceCounter(e);
            e.CounterTime = m_clock ? m_clock->now() : QDateTime();
            if (energy >= e.LifetimeEnergy && !plausibleIncrease(energy - e.LifetimeEnergy, RatedPower(e.ModelCode), hours)) {
                // More than the inverter can have produced since its last reading (a replaced
                // inverter, a glitching counter): the reading is the new baseline and counts
                // nothing; today's energy so far is kept.
                if (m_log)
                    m_log->AppendLog(false, LangText(Txt::CounterJumpNotCounted)
                                                .arg(e.InverterID, FormatNumber(r2(energy - e.LifetimeEnergy))));
                e.DayStartEnergy = energy - e.TodayEnergy;
            } else if (energy >= e.LifetimeEnergy) {
                // Added, not assigned: the detail writer takes off only what it wrote, so
                // energy still owed to the history stays in PeriodEnergy.
                const double increase = energy - e.LifetimeEnergy;
                e.PeriodEnergy = RoundDecimals(4, e.PeriodEnergy + increase);
                m_model.PlantLifetimeEnergy = r2(m_model.PlantLifetimeEnergy + increase);
            } else {
                // A replaced or reset inverter: its lower counter is the new baseline and
                // counts nothing. Today's energy so far is kept (the day's start may then lie
                // below zero on the new counter, so it is not passed through RoundDecimals).
                if (m_log)
                    m_log->AppendLog(false, LangText(Txt::CounterWentBack)
                                                .arg(e.InverterID, FormatNumber(e.LifetimeEnergy),
                                                     FormatNumber(energy)));
                e.DayStartEnergy = energy - e.TodayEnergy;
            }
            e.LifetimeEnergy = energy;
        }
        e.TodayEnergy = r2(e.LifetimeEnergy - e.DayStartEnergy);
    }

    if (counterOverflow && m_pump) {
        const QString area = slot > 0 ? m_model.Inverters[slot].DataPlusID : QString();
        const Frame frame = Frame::request(Frame::ClearCounter, s.ModemID, area, inverterId, 0);
        for (int i = 0; i < 3; ++i)
            m_pump->Enqueue(QueueKind::Operations, frame);
    }

    if (m_log)
        m_log->AppendLog(true, OperationLine(request, s.ModemPort, true));

    if (slot > 0) {
        InverterEntry &e = m_model.Inverters[slot];
        e.BusyMark = 0;
        e.RedrawMark = true;
    }
    if (m_events) {
        if (slot > 0)
            emit m_events->inverterChanged(slot);
        emit m_events->inverterDisplayRefreshNeeded();
    }

    if (fromScan && m_model.InverterCount > 0 && inverterId == m_model.Inverters[m_model.InverterCount].InverterID
        && m_scan)
        m_scan->FinishScanPass();
    return true;
}
