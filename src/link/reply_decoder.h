#pragma once
// Checks that a reply answers the request in flight and applies it to the
// inverter's registry entry: state, readings, energy counters, power grade.

#include <QObject>
#include <QString>

class Clock;
class CommandPump;
struct InverterEntry;
class Frame;
class LinkEvents;
class LogSink;
class ScanCycle;
struct PollSession;
struct StationModel;

// True when a counter that rose by `increase` kWh within `hours` could have been produced by
// an inverter of `ratedWatts`: at most rated power x time x 1.25 + 0.01 kWh. A longer time
// than the true one only widens the bound, so an unknown start of the time is no reason to
// refuse: hours below 0 (unknown) allow any increase.
bool plausibleIncrease(double increase, int ratedWatts, double hours);

// A firmware reply's four parameter bytes as the version a user reads ("1.2.0.5").
QString FirmwareVersionText(quint32 param);

class ReplyDecoder : public QObject {
    Q_OBJECT
public:
    ReplyDecoder(PollSession &session, StationModel &model, LinkEvents *events, LogSink *log,
                 QObject *parent = nullptr);

    void setPump(CommandPump *pump) { m_pump = pump; }
    void setScanCycle(ScanCycle *scan) { m_scan = scan; }
    // "Now" for the time between two counter readings; without it any increase is taken.
    void setClock(const Clock *clock) { m_clock = clock; }

    // True when reply is accepted as the answer to request and has been applied.
    // Which queue the request came from is PollSession::CurrentQueue.
    bool DecodeResponse(const Frame &request, const Frame &reply);
    // The same for frames as hex text; a text that is not a frame is rejected.
    bool DecodeResponse(const QString &request, const QString &reply);

private:
    bool decodeSwitch(const Frame &request, int slot);
    bool decodeGrade(const Frame &request, const Frame &reply, int slot);
    bool decodeFirmware(const Frame &request, const Frame &reply);
    bool decodeState(const Frame &request, const Frame &reply, int slot);
    // Hours since the entry's counter was last trusted, plus one scan interval: a loaded
    // counter is dated by the list's save, which may come up to an interval after its reading,
    // and a pass takes time. -1 when unknown.
    double hoursSinceCounter(const InverterEntry &e) const;

    PollSession &m_session;
    StationModel &m_model;
    LinkEvents *m_events;
    LogSink *m_log;
    CommandPump *m_pump = nullptr;
    ScanCycle *m_scan = nullptr;
    const Clock *m_clock = nullptr;
};
