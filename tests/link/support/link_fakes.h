#pragma once
// An in-memory device and a rig that assembles a whole link around it and the
// shared doubles.

#include "common/seams.h"
#include "link/command_queue.h"
#include "link/dudovur_link.h"
#include "link/link_transport.h"
#include "link/pass_recorder.h"
#include "link/poll_session.h"
#include "store/station_model.h"
#include "support/test_doubles.h"

#include <QByteArrayList>
#include <QStringList>
#include <functional>
#include <memory>

// An in-memory device: records every write; an optional responder answers a
// written frame with bytes that arrive through the event loop, in pieces.
class FakeTransport final : public LinkTransport {
    Q_OBJECT
public:
    using LinkTransport::LinkTransport;
    bool open(const QString &deviceName) override;
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    bool write(const QByteArray &bytes) override;
    QByteArray readAll() override;
    QString errorString() const override { return QStringLiteral("fake"); }
    bool openDenied() const override { return m_denied; }

    // Delivers bytes as one arrival (from the event loop).
    void deliver(const QByteArray &bytes);
    void vanish();

    std::function<QByteArrayList(const QByteArray &)> responder;  // pieces to deliver
    QByteArrayList writes;
    QStringList opened;
    bool failOpen = false;
    QStringList denied;  // devices that refuse this user

private:
    bool m_open = false;
    bool m_denied = false;
    QByteArray m_pending;
};

// A request or reply frame as hex text with its checksum appended; bytes given
// as text without checksum (14 bytes for a request, the head of a reply).
QString WithChecksum(const QString &fourteenBytes);
// A 27-byte state reply.
QString StateReply(const QString &modemId, const QString &area, const QString &inverterId, const QString &energyHex,
                   const QString &dcV, const QString &dcA, const QString &acV, const QString &acA, int temperature);

// The whole link on a FakeTransport, with recording seams.
struct LinkRig {
    // Takes the transport (a FakeTransport when none is given).
    explicit LinkRig(LinkTransport *transport = nullptr);
    ~LinkRig();
    // Registers inverters in slots 1..n (area may be empty).
    void addInverter(const QString &id, const QString &area = QString());
    // Marks the link as up with the given DudoVur ID without discovery.
    void bringUp(const QString &modemId = QStringLiteral("0012"), const QString &port = QStringLiteral("COM3"));

    PollSession session;
    SystemSettings settings;
    CommandQueue ops;
    CommandQueue scan;
    std::unique_ptr<StationModel> model;
    RecordingLog log;
    ManualClock clock;
    std::unique_ptr<CountingRecorder> recorder;
    FakeTransport *fake = nullptr;  // when the rig made its own transport
    std::unique_ptr<LinkTransport> ownedTransport;
    std::unique_ptr<DudoVurLink> link;
};
