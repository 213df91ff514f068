#pragma once
// LinkTransport on QSerialPort: 9600 baud, 8 data bits, no parity, 1 stop bit,
// no flow control.

#include "link/link_transport.h"

class QSerialPort;

class SerialTransport final : public LinkTransport {
    Q_OBJECT
public:
    explicit SerialTransport(QObject *parent = nullptr);
    ~SerialTransport() override;

    bool open(const QString &deviceName) override;
    void close() override;
    bool isOpen() const override;
    bool write(const QByteArray &bytes) override;
    QByteArray readAll() override;
    QString errorString() const override;
    bool openDenied() const override { return m_openDenied; }
    QString heldByLock() const override { return m_heldByLock; }

private:
    void onError(int error);

    QSerialPort *m_port;
    QString m_lastError;
    bool m_lostReported = false;
    bool m_openDenied = false;
    QString m_heldByLock;
    quint64 m_generation = 0;
};

// Takes the open port out of exclusive mode without closing it: for an exit that cannot close
// the port in order (a fatal signal). The kernel closes the descriptor at exit, but a port left
// exclusive refuses the next open (EBUSY) until the device is plugged in again. Safe in a
// signal handler.
void ReleaseOpenPortExclusive() noexcept;
