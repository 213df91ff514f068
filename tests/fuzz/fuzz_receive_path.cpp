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

#include <QRegularExpression>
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

QString request(int kind, const Inverter &inv)
{
    static const char *const codes[] = {"C0", "C1", "C1", "C1", "C3", "01", "C9", "C0"};
    static const char *const params[] = {" 00 00 00 00", " 00 00 00 01", " 00 00 00 02", " 00 00 00 03",
                                         " 00 00 00 5A", " 00 00 00 01", " 00 00 00 00", " 00 00 00 00"};
    return BuildRequestFrame(QString::fromLatin1(codes[kind]), QStringLiteral("0012"),
                             QString::fromLatin1(inv.area), QString::fromLatin1(inv.id),
                             QString::fromLatin1(params[kind]));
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
    const QString req = request(kind, inv);
    static const QRegularExpression frameForm(QStringLiteral("^[0-9A-F]{2}( [0-9A-F]{2}){14}(( [0-9A-F]{2}){12})?$"));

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

        const PollSession &s = rig.session;
        FUZZ_CHECK(HexDigitsOnly(s.RxBuffer) == s.RxBuffer && s.RxBuffer.size() % 2 == 0);
        if (s.RxFrame.isEmpty())
            continue;
        const QString reply = std::exchange(rig.session.RxFrame, QString());
        FUZZ_CHECK(frameForm.match(reply).hasMatch());
        FUZZ_CHECK(reply.size() == 44 || reply.startsWith(QLatin1String("43 C0")));

        const bool accepted = rig.decoder.DecodeResponse(req, reply);
        // Only a reply with a right checksum that echoes the code and carries our DudoVur ID
        // is taken.
        if (accepted) {
            FUZZ_CHECK(reply.mid(42, 2) == HexChecksum(reply.left(42)));
            FUZZ_CHECK(reply.mid(3, 2) == req.mid(3, 2));
            FUZZ_CHECK(reply.mid(6, 5) == QLatin1String("00 12"));
            if (req.mid(3, 2) == QLatin1String("C0"))
                FUZZ_CHECK(reply.size() == 80 && reply.mid(18, 11) == req.mid(18, 11));
        }
        checkRegistry(*rig.model);
    }
    return 0;
}
