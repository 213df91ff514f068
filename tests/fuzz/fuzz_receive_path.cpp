// The receive path as a port feeds it: arbitrary bytes in arbitrary pieces go through the
// reassembly of COMPortRxData, and every complete reply is decoded against a registered plant
// as the answer to a request of the pump. Whatever arrives, frames keep their form and the
// registry keeps values a reading can have.
//
// Input: byte 0 picks the request (bits 0-2: C0, C1 on, C1 off, C1 restart, C3, 01, C9, C0),
// its queue (bit 3: scan), whether complete-looking pieces get a right checksum (bit 4) and
// the inverter (bits 5-6); byte 1 sets the baseline marks (bits 0-3). Then pieces: one length
// byte (low six bits) and that many bytes, as often as the input lasts.

#include "common/conversions.h"
#include "i18n/lang_table.h"
#include "link/frame_codec.h"
#include "link/frame_link.h"
#include "link/link_transport.h"
#include "link/poll_session.h"
#include "link/reply_decoder.h"
#include "store/station_model.h"

#include "fuzz_check.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

namespace {

class PipeTransport final : public LinkTransport {
public:
    bool open(const QString &) override { return m_open = true; }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    bool write(const QByteArray &) override { return m_open; }
    QByteArray readAll() override { return std::exchange(m_pending, {}); }
    QString errorString() const override { return {}; }
    void deliver(const QByteArray &bytes)
    {
        m_pending = bytes;
        emit dataArrived();
    }

private:
    bool m_open = true;
    QByteArray m_pending;
};

struct Inverter {
    const char *id;
    const char *area;
    double lifetime;
};
constexpr Inverter Plant[] = {
    {"12000001", "0001", 100.5},
    {"22000002", "", 0},
    {"33000003", "0002", 250.25},
    {"41000004", "", 399999.0},
};
constexpr int PlantSize = 4;

struct Rig {
    PollSession session;
    std::unique_ptr<StationModel> model = std::make_unique<StationModel>();
    PipeTransport transport;
    FrameLink frames{session, &transport, nullptr};
    ReplyDecoder decoder{session, *model, nullptr, nullptr};

    Rig()
    {
        InitLangTable();
        CurrentLanguage = 1;
    }

    void reset(uint8_t baselines)
    {
        session = PollSession{};
        session.ModemID = QStringLiteral("0012");
        session.ModemPort = QStringLiteral("COM3");
        model->PlantLifetimeEnergy = 0;
        for (int k = 0; k < PlantSize; ++k) {
            InverterEntry &e = model->Inverters[k + 1];
            e = InverterEntry{};
            e.InverterID = QString::fromLatin1(Plant[k].id);
            e.DataPlusID = QString::fromLatin1(Plant[k].area);
            e.LifetimeEnergy = Plant[k].lifetime;
            e.DayStartEnergy = Plant[k].lifetime;
            e.BaselineMark = baselines & (1u << k);
            model->PlantLifetimeEnergy += Plant[k].lifetime;
        }
        model->InverterCount = PlantSize;
    }
};

Frame request(int kind, const Inverter &inv)
{
    static const quint8 codes[] = {Frame::State, Frame::Switch,   Frame::Switch,       Frame::Switch,
                                   Frame::Grade, Frame::Firmware, Frame::ClearCounter, Frame::State};
    static const quint32 params[] = {0, 1, 2, 3, 0x5A, 1, 0, 0};
    return Frame::request(codes[kind], QStringLiteral("0012"), QString::fromLatin1(inv.area),
                          QString::fromLatin1(inv.id), params[kind]);
}

void checkRegistry(const StationModel &m)
{
    FUZZ_CHECK(std::isfinite(m.PlantLifetimeEnergy) && m.PlantLifetimeEnergy >= 0);
    for (int s = 1; s <= m.InverterCount; ++s) {
        const InverterEntry &e = m.Inverters[s];
        FUZZ_CHECK(std::isfinite(e.LifetimeEnergy) && e.LifetimeEnergy >= 0 && e.LifetimeEnergy < 400000);
        FUZZ_CHECK(std::isfinite(e.PeriodEnergy) && e.PeriodEnergy >= 0);
        FUZZ_CHECK(std::isfinite(e.DayStartEnergy) && std::isfinite(e.TodayEnergy));
        FUZZ_CHECK(e.State >= 0 && e.State <= 3);
        FUZZ_CHECK(e.DcVoltage >= 0 && e.AcVoltage >= 0);
        FUZZ_CHECK(e.DcCurrent >= 0 && e.DcCurrent <= 1000000);  // 100.00 A
        FUZZ_CHECK(e.AcCurrent >= 0 && e.AcCurrent <= 250000);   // 25.00 A
        FUZZ_CHECK(e.AcPower >= 0);
        FUZZ_CHECK(e.Temperature >= 0 && e.Temperature <= 255);
        FUZZ_CHECK(e.PowerGrade >= 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Rig rig;
    if (size < 2)
        return 0;
    const int kind = data[0] & 7;
    const bool fromScan = data[0] & 8;
    const bool fixChecksum = data[0] & 16;
    const Inverter &inv = Plant[(data[0] >> 5) & 3];
    rig.reset(data[1]);
    rig.session.CurrentQueue = fromScan ? QueueKind::Scan : QueueKind::Operations;
    const Frame req = request(kind, inv);

    size_t at = 2;
    while (at < size) {
        const size_t n = qMin<size_t>(data[at] & 63, size - at - 1);
        QByteArray piece(reinterpret_cast<const char *>(data + at + 1), qsizetype(n));
        at += n + 1;
        if (fixChecksum && (n == 15 || n == 27)) {
            unsigned sum = 0;
            for (int i = 0; i < 14; ++i)
                sum += static_cast<unsigned char>(piece[i]);
            piece[14] = char(sum & 0xFF);
        }
        rig.transport.deliver(piece);

        if (rig.session.RxFrame.isEmpty())
            continue;
        const Frame reply = std::exchange(rig.session.RxFrame, Frame());
        FUZZ_CHECK(reply.size() == Frame::RequestSize
                   || (reply.size() == Frame::StateReplySize && reply.startsWith(Frame::StartByte, Frame::State)));
        FUZZ_CHECK(Frame::fromHex(reply.toHex()) == reply);

        const bool accepted = rig.decoder.DecodeResponse(req, reply);
        // Only a reply with a right checksum that echoes the code and carries our DudoVur ID
        // is taken.
        if (accepted) {
            FUZZ_CHECK(Frame::byteSum(reply.bytes(), 14) == quint8(reply.bytes()[14]));
            FUZZ_CHECK(reply.code() == req.code());
            FUZZ_CHECK(reply.modemId() == QLatin1String("0012"));
            if (req.code() == Frame::State)
                FUZZ_CHECK(reply.size() == Frame::StateReplySize && reply.bytes().mid(6, 4) == req.bytes().mid(6, 4));
        }
        checkRegistry(*rig.model);
    }
    return 0;
}
