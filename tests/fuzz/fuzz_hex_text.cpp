// The hex helpers every frame passes through: bytes <-> hex text, the checksum, the spacing
// and the number conversions, on arbitrary bytes and arbitrary text.

#include "common/conversions.h"
#include "link/frame_codec.h"

#include "fuzz_check.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // Bytes -> text -> bytes gives the bytes back; the text has the frame form.
    const QString text = BytesToHexText(bytes);
    FUZZ_CHECK(HexTextToBytes(text) == bytes);
    FUZZ_CHECK(text.size() == (bytes.isEmpty() ? 0 : 3 * bytes.size() - 1));
    const QString digits = HexDigitsOnly(text);
    FUZZ_CHECK(digits.size() == 2 * bytes.size());
    FUZZ_CHECK(SpacedHex(digits) == text);
    unsigned sum = 0;
    for (const char c : bytes)
        sum += static_cast<unsigned char>(c);
    FUZZ_CHECK(HexChecksum(text) == QString::asprintf("%02X", sum % 256));

    // Any text: the parser skips what is not hex, and its output reads back the same.
    const QString any = QString::fromLatin1(bytes);
    const QByteArray parsed = HexTextToBytes(any);
    FUZZ_CHECK(HexTextToBytes(BytesToHexText(parsed)) == parsed);
    const QString checksum = HexChecksum(any);
    FUZZ_CHECK(checksum.size() == 2 && HexDigitsOnly(checksum) == checksum);
    const QString anyDigits = HexDigitsOnly(any);
    const QString spaced = SpacedHex(anyDigits);
    FUZZ_CHECK(spaced.size() == anyDigits.size() + qMax<qsizetype>(0, (anyDigits.size() - 1) / 2));
    FUZZ_CHECK(HexDigitsOnly(spaced) == anyDigits);

    // Numbers: HexToDec agrees with a plain parse, or refuses with its own error.
    const QString number = HexDigitsOnly(any).left(20);
    try {
        const QString dec = HexToDec(number);
        bool ok = false;
        const quint64 expected = number.toULongLong(&ok, 16);
        FUZZ_CHECK(ok);
        FUZZ_CHECK(dec == QString::number(qint64(expected)));
    } catch (const ConversionError &) {
        qsizetype lead = 0;
        while (lead < number.size() && number.at(lead) == QLatin1Char('0'))
            ++lead;
        FUZZ_CHECK(number.isEmpty() || number.size() - lead > 16);
    }

    // The energy field: eight hex digits read as a 32-bit float, exactly, for every normal
    // exponent.
    if (size >= 4) {
        const QString eight = BytesToHexText(bytes.left(4)).remove(QLatin1Char(' '));
        const double v = HexToSingle(eight);
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits = (bits << 8) | data[i];
        const uint32_t exponent = (bits >> 23) & 0xFF;
        if (exponent != 0 && exponent != 0xFF) {
            float f;
            std::memcpy(&f, &bits, sizeof f);
            FUZZ_CHECK(v == double(f));
        }
    }

    // The strict reader takes exactly the text form of some bytes, and nothing else.
    bool ok = false;
    const Frame strict = Frame::fromHex(any, &ok);
    if (ok)
        FUZZ_CHECK(strict.toHex() == any.toUpper());
    else
        FUZZ_CHECK(strict.isEmpty());
    const Frame back = Frame::fromHex(text, &ok);
    FUZZ_CHECK(ok == !bytes.isEmpty() && back.bytes() == bytes);

    // Every field of any bytes, even a frame too short to hold it.
    const Frame raw(bytes);
    for (int f = int(Frame::Field::Start); f <= int(Frame::Field::Temperature); ++f) {
        const auto field = Frame::Field(f);
        FUZZ_CHECK(raw.reading(field) >= 0);
        FUZZ_CHECK(raw.digits(field).size() <= 8);
    }
    (void)raw.checksumOk();
    return 0;
}
