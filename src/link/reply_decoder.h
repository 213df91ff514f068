#pragma once
// Checks that a reply answers the request in flight and applies it to the
// inverter's registry entry: state, readings, energy counters, power grade.

#include <QObject>
#include <QString>

class CommandPump;
class Frame;
class LinkEvents;
class LogSink;
class ScanCycle;
struct PollSession;
struct StationModel;

class ReplyDecoder : public QObject {
    Q_OBJECT
public:
    ReplyDecoder(PollSession &session, StationModel &model, LinkEvents *events, LogSink *log,
                 QObject *parent = nullptr);

    void setPump(CommandPump *pump) { m_pump = pump; }
    void setScanCycle(ScanCycle *scan) { m_scan = scan; }

    // True when reply is accepted as the answer to request and has been applied.
    // Which queue the request came from is PollSession::CurrentQueue.
    bool DecodeResponse(const Frame &request, const Frame &reply);
    // The same for frames as hex text; a text that is not a frame is rejected.
    bool DecodeResponse(const QString &request, const QString &reply);

private:
    bool decodeSwitch(const Frame &request, int slot);
    bool decodeGrade(const Frame &request, const Frame &reply, int slot);
    bool decodeState(const Frame &request, const Frame &reply, int slot);

    PollSession &m_session;
    StationModel &m_model;
    LinkEvents *m_events;
    LogSink *m_log;
    CommandPump *m_pump = nullptr;
    ScanCycle *m_scan = nullptr;
};
