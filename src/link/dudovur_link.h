#pragma once
// The DudoVur link assembled: transport, frames, pump, decoder, scan cycle,
// discovery and operations, wired to one another. The main window creates one,
// connects events() to its views and calls the verbs of discovery(),
// scanCycle() and operations() from the handlers of its buttons and menus.
//
// State is the window's: PollSession, the two CommandQueues and the
// StationModel are passed by reference and must outlive the link. Log lines go
// to LogSink, "now" comes from Clock, history goes through PassRecorder (may be
// null: nothing is recorded). The link never asks or tells the user anything
// itself: its verbs return results and its events say what happened; the window
// shows them.
//
// Timers (objectNames as the window knows them): Timer1 pump, Timer2 feeder,
// Timer3 discovery (10 ms each), Timer4 scheduler (250 ms), TimerStatus
// (1000 ms, the only one running from creation).

#include "link/command_pump.h"
#include "link/discovery.h"
#include "link/frame_link.h"
#include "link/inverter_operations.h"
#include "link/link_events.h"
#include "link/reply_decoder.h"
#include "link/scan_cycle.h"

#include <QObject>

class Clock;
class CommandQueue;
class LinkTransport;
class LogSink;
class PassRecorder;
struct SystemSettings;
struct PollSession;
struct StationModel;

class DudoVurLink : public QObject {
    Q_OBJECT
public:
    // transport may be null: a SerialTransport is made and owned.
    // settings may be null (the record's defaults apply); it is read on every tick,
    // and discovery writes the port and ID it finds into it.
    DudoVurLink(PollSession &session, CommandQueue &operationQueue, CommandQueue &scanQueue, StationModel &model,
                SystemSettings *settings, LogSink *log, const Clock *clock, PassRecorder *recorder,
                LinkTransport *transport = nullptr, QObject *parent = nullptr);

    LinkEvents *events() { return &m_events; }
    FrameLink *frames() { return m_frames; }
    CommandPump *pump() { return m_pump; }
    ReplyDecoder *decoder() { return m_decoder; }
    ScanCycle *scanCycle() { return m_scan; }
    Discovery *discovery() { return m_discovery; }
    InverterOperations *operations() { return m_operations; }

private:
    LinkEvents m_events;
    LinkTransport *m_transport;
    FrameLink *m_frames;
    CommandPump *m_pump;
    ReplyDecoder *m_decoder;
    ScanCycle *m_scan;
    Discovery *m_discovery;
    InverterOperations *m_operations;
};
