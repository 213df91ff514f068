#pragma once
// Checks that a reply answers the request in flight and applies it to the
// inverter's registry entry: state, readings, energy counters, power grade.

#include <QObject>
#include <QString>

class CommandPump;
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
    bool DecodeResponse(const QString &request, const QString &reply);

private:
    bool decodeState(const QString &request, const QString &reply, int slot, const QString &inverterId);

    PollSession &m_session;
    StationModel &m_model;
    LinkEvents *m_events;
    LogSink *m_log;
    CommandPump *m_pump = nullptr;
    ScanCycle *m_scan = nullptr;
};
