#pragma once
// Transmit and receive of frames on the DudoVur's port: SendFrame writes one
// request, COMPortRxData reassembles replies from the pieces the port delivers
// into PollSession::RxFrame. It checks lengths only; checksums and addresses
// are the readers' business.

#include <QObject>
#include <QString>

class Frame;

class LinkTransport;
class LogSink;
struct PollSession;

class FrameLink : public QObject {
    Q_OBJECT
public:
    // The transport is not owned; it must outlive this object.
    FrameLink(PollSession &session, LinkTransport *transport, LogSink *log, QObject *parent = nullptr);

    bool openPort(const QString &deviceName);
    void closePort();
    bool isOpen() const;
    LinkTransport *transport() const { return m_transport; }

    // Writes the frame if the port is open. False only when an open port refused
    // the bytes; a closed port silently writes nothing.
    bool SendFrame(const Frame &frame);
    // The same for a frame given as hex text (read leniently, as the port always has).
    bool SendFrame(const QString &frameText);

    // The receive path for one arrival of bytes (public so the reassembly can be
    // exercised without a device).
    void ReceiveBytes(const QByteArray &bytes);

public slots:
    // The port's data event: reads everything available and feeds the receive path.
    void COMPortRxData();

signals:
    // The open port has gone away; it is closed already.
    void portLost(const QString &reason);

private:
    bool send(const QByteArray &bytes, const QString &text);
    void completeReply(const QByteArray &bytes);
    void logRx(const QByteArray &bytes);

    PollSession &m_session;
    LinkTransport *m_transport;
    LogSink *m_log;
};
