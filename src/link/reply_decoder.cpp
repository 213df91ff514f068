#include "link/reply_decoder.h"

#include "common/conversions.h"
#include "common/model_catalogue.h"
#include "common/seams.h"
#include "i18n/lang_table.h"
#include "link/command_pump.h"
#include "link/frame_codec.h"
#include "link/link_events.h"
#include "link/poll_session.h"
#include "link/scan_cycle.h"
#include "link/station_lookup.h"
#include "store/station_model.h"

#include <cmath>

namespace {
constexpr double MaxCounterKwh = 400000;

// A frame field read as an unsigned number.
qint64 fieldNumber(const QString &frame, int first, int last)
{
    const QString hex = HexDigitsOnly(FrameField(frame, first, last));
    if (hex.isEmpty())
        return 0;
    return HexToDec(hex).toLongLong();
}

qint64 toFixed(double v)
{
    return std::llround(v * 10000.0);
}

double r2(double v)
{
    return RoundDecimals(2, v);
}
}  // namespace

ReplyDecoder::ReplyDecoder(PollSession &session, StationModel &model, LinkEvents *events, LogSink *log,
                           QObject *parent)
    : QObject(parent), m_session(session), m_model(model), m_events(events), m_log(log)
{
}

bool ReplyDecoder::DecodeResponse(const QString &request, const QString &replyIn)
{
    const QString reply = replyIn.trimmed();
    try {
        // Checksum over bytes 0..14 (a state reply's tail is not covered).
        const QString head = reply.size() <= 44 ? reply : reply.left(44);
        if (head.size() < 2 || head.right(2) != HexChecksum(head.left(head.size() - 2)))
            return false;
        const QString code = FrameField(request, 4, 5);
        if (FrameField(reply, 4, 5) != code)
            return false;
        const QString inverterId = DigitsOnly(FrameField(request, 19, 29));
        const int slot = m_model.slotOf(inverterId);
        const QString param = DigitsOnly(FrameField(request, 31, 41));
        if (HexDigitsOnly(FrameField(reply, 7, 11)) != m_session.ModemID.toUpper())
            return false;

        if (code == QLatin1String("C0"))
            return decodeState(request, reply, slot, inverterId);

        const QString port = QStringLiteral("DudoVur@") + m_session.ModemPort;
        if (code == QLatin1String("C1")) {
            QString tag;
            if (slot > 0) {
                InverterEntry &e = m_model.Inverters[slot];
                if (param == QLatin1String("00000001")) {
                    e.State = 0;
                } else {
                    e.State = param == QLatin1String("00000002") ? 1 : 0;
                    e.DcCurrent = 0;
                    e.AcCurrent = 0;
                }
            }
            if (param == QLatin1String("00000001"))
                tag = QStringLiteral("[Turn On-Inverter:");
            else if (param == QLatin1String("00000002"))
                tag = QStringLiteral("[Turn Off-Inverter:");
            else
                tag = QStringLiteral("[Reboot-Inverter:");
            if (m_log)
                m_log->AppendLog(true, port + tag + inverterId + QStringLiteral("].....") + LangText(445));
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
        if (code == QLatin1String("C3")) {
            if (slot > 0) {
                InverterEntry &e = m_model.Inverters[slot];
                e.State = 2;
                // The echo is four bytes; only a percentage is a grade (FF FF FF FF would
                // read as -1 %).
                const qint64 grade = fieldNumber(reply, 31, 41);
                if (grade >= 0 && grade <= 100)
                    e.PowerGrade = int(grade);
                e.RedrawMark = true;
            }
            if (m_events) {
                if (slot > 0)
                    emit m_events->inverterChanged(slot);
                emit m_events->inverterDisplayRefreshNeeded();
            }
            if (m_log)
                m_log->AppendLog(true, port + QStringLiteral("[Set-Inverter:") + inverterId
                                     + QStringLiteral("-Power Grade].....") + LangText(445));
            return true;
        }
        // Firmware version (01) and counter reset (C9): nothing in them is applied;
        // a reply that passed the checks completes the command.
        return true;
    } catch (const ConversionError &) {
        return false;
    }
}

bool ReplyDecoder::decodeState(const QString &request, const QString &reply, int slot, const QString &inverterId)
{
    PollSession &s = m_session;
    if (slot > 0) {
        InverterEntry &e = m_model.Inverters[slot];
        if (e.State == 2 || e.State == 3)
            e.State = 0;
    }
    if (reply.size() != 80)
        return false;
    if (HexDigitsOnly(FrameField(reply, 7, 11)) != HexDigitsOnly(FrameField(request, 7, 11))
        || HexDigitsOnly(FrameField(reply, 19, 29)) != HexDigitsOnly(FrameField(request, 19, 29)))
        return false;

    // Read every field before touching the entry, so a malformed reply changes nothing.
    QString energyText = HexDigitsOnly(FrameField(reply, 31, 41));
    const bool counterOverflow = energyText == QLatin1String("FFFFFFFF");
    if (counterOverflow)
        energyText = QStringLiteral("00000000");
    const double energy = r2(HexToSingle(energyText));
    double dcV = r2(fieldNumber(reply, 46, 50) / 100.0);
    double dcA = r2(fieldNumber(reply, 52, 56) / 100.0);
    double acV = r2(fieldNumber(reply, 58, 62) / 100.0);
    double acA = r2(fieldNumber(reply, 64, 68) / 100.0);
    const int temperature = int(fieldNumber(reply, 79, 80));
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
        e.DcVoltage = toFixed(dcV);
        e.DcCurrent = toFixed(dcA);
        e.AcVoltage = toFixed(acV);
        e.AcCurrent = toFixed(acA);
        e.Temperature = temperature;
        e.AcPower = toFixed(acP);
        e.State = dcA > 0.005 ? 0 : 1;

        // A counter we cannot trust (FF FF FF FF, 0, out of range) counts nothing and keeps
        // the last good reading, so the next good one adds only its real increase.
        const bool trusted = energy > 0 && energy < MaxCounterKwh;
        if (e.BaselineMark) {
            // Without a trusted reading there is no baseline yet: the mark stays, or the
            // next good reading would count the whole counter as one period.
            if (trusted) {
                e.BaselineMark = false;
                e.LifetimeEnergy = energy;
                e.DayStartEnergy = r2(energy);
                m_model.PlantLifetimeEnergy = r2(m_model.PlantLifetimeEnergy + energy);
            }
        } else if (fromScan && trusted) {
            if (energy >= e.LifetimeEnergy) {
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
                    m_log->AppendLog(false, QStringLiteral("Inverter %1: the energy counter went back from %2 to "
                                                           "%3 kWh; counting from the new reading")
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
        const QString frame = BuildRequestFrame(QStringLiteral("C9"), s.ModemID, area, inverterId,
                                                QStringLiteral(" 00 00 00 00"));
        for (int i = 0; i < 3; ++i)
            m_pump->Enqueue(QueueKind::Operations, frame);
    }

    if (m_log)
        m_log->AppendLog(true, QStringLiteral("DudoVur@") + s.ModemPort + QStringLiteral("[Get-Inverter:") + inverterId
                                   + QStringLiteral("-States].....") + LangText(445));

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
