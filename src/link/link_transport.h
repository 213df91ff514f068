#pragma once
// The byte pipe under the link. SerialTransport is the real one; anything that
// opens a named device, writes bytes and reports arrivals on the UI thread fits.

#include <QByteArray>
#include <QObject>
#include <QString>

class LinkTransport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~LinkTransport() override = default;

    // Opens the named device; false when it cannot be opened (errorString() says why).
    virtual bool open(const QString &deviceName) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Writes all bytes in one go; false when the device refused them.
    virtual bool write(const QByteArray &bytes) = 0;
    virtual QByteArray readAll() = 0;
    virtual QString errorString() const = 0;
    // The last open() failed because this user may not use the device (not in its group).
    virtual bool openDenied() const { return false; }
    // The lock file of another account that kept the last open() from taking the device;
    // empty when none did.
    virtual QString heldByLock() const { return {}; }

signals:
    // Bytes have arrived; read them with readAll().
    void dataArrived();
    // The open device has gone away (adapter pulled, peer closed). Emitted once per
    // open; the device is already closed when it is emitted.
    void deviceLost(const QString &reason);
};
