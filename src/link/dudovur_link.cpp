/*
 * Builds the link's parts in the order their constructors need one another, then sets the back
 * references that could not be passed in, since the decoder and scan cycle are made after the pump
 * that uses them. Each part made here gets this object as its Qt parent, so it is deleted with the
 * link.
 */
#include "link/dudovur_link.h"

#include "link/poll_session.h"
#include "link/serial_transport.h"

DudoVurLink::DudoVurLink(PollSession &session, CommandQueue &operationQueue, CommandQueue &scanQueue,
                         StationModel &model, SystemSettings *settings, LogSink *log, const Clock *clock,
                         PassRecorder *recorder, LinkTransport *transport, QObject *parent)
    : QObject(parent), m_transport(transport ? transport : new SerialTransport(this))
{
    // A null settings pointer leaves whatever Settings the session already holds in place.
    if (settings)
        session.Settings = settings;
    m_frames = new FrameLink(session, m_transport, log, this);
    m_pump = new CommandPump(session, operationQueue, scanQueue, model, m_frames, &m_events, log, this);
    m_decoder = new ReplyDecoder(session, model, &m_events, log, this);
    m_scan = new ScanCycle(session, model, m_pump, recorder, clock, &m_events, this);
    m_discovery = new Discovery(session, model, m_frames, m_pump, m_scan, recorder, log, &m_events, this);
    m_operations = new InverterOperations(session, model, m_pump, this);
    m_pump->setDecoder(m_decoder);
    m_pump->setScanCycle(m_scan);
    m_decoder->setPump(m_pump);
    m_decoder->setScanCycle(m_scan);
    m_decoder->setClock(clock);
}
