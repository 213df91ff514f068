/*
 * Encodes and decodes DudoVur frames through one layout table of byte offset, width and scale per
 * field, so number, reading and digits read any field the same way. A request is built as start
 * byte, code, packed modem, area and inverter IDs, a big-endian parameter and a closing byte-sum
 * checksum. fromHex and the hex helpers convert between bytes and the spaced upper-case text form.
 */
#include "link/frame_codec.h"

#include "common/conversions.h"

#include <array>

namespace {

struct FieldSpec {
    Frame::Field field;
    int start;   // byte index
    int length;  // bytes
    int scale;   // the number is the reading times this
};

// Both layouts of frame_codec.h in one table; the state reply's fields follow byte 14.
constexpr std::array<FieldSpec, 12> Layout{{
    {Frame::Field::Start, 0, 1, 1},
    {Frame::Field::Code, 1, 1, 1},
    {Frame::Field::ModemId, 2, 2, 1},
    {Frame::Field::AreaId, 4, 2, 1},
    {Frame::Field::InverterId, 6, 4, 1},
    {Frame::Field::Param, 10, 4, 1},
    {Frame::Field::Checksum, 14, 1, 1},
    {Frame::Field::DcVoltage, 15, 2, 100},
    {Frame::Field::DcCurrent, 17, 2, 100},
    {Frame::Field::AcVoltage, 19, 2, 100},
    {Frame::Field::AcCurrent, 21, 2, 100},
    {Frame::Field::Temperature, 26, 1, 1},
}};

// A linear search works at compile time, which the static_asserts below need; a field missing from
// the table falls back to the Start entry.
constexpr const FieldSpec &specOf(Frame::Field f)
{
    for (const FieldSpec &s : Layout)
        if (s.field == f)
            return s;
    return Layout[0];
}

// These tie the table to the size constants: the checksum is a request's last byte and the
// temperature a state reply's last byte.
static_assert(specOf(Frame::Field::Checksum).start == Frame::RequestSize - 1);
static_assert(specOf(Frame::Field::Temperature).start == Frame::StateReplySize - 1);

// An ID written digit for digit: each pair of digits is one byte whose hex form
// shows them (0012 -> 00 12).
QByteArray packDigits(const QString &id)
{
    return HexTextToBytes(SpacedHex(id));
}

// Most significant byte first: 0x12345678 with 4 bytes appends 12 34 56 78.
void appendBigEndian(QByteArray &out, quint32 v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

}  // namespace

// Only the low 8 bits of the sum are kept, and n beyond the array is cut to its size: FF 02 sum to
// 0x101 and give 01.
quint8 Frame::byteSum(const QByteArray &bytes, int n)
{
    unsigned sum = 0;
    for (int i = 0; i < n && i < bytes.size(); ++i)
        sum += quint8(bytes[i]);
    return quint8(sum & 0xFF);
}

Frame Frame::request(quint8 code, const QString &modemId, const QString &areaId, const QString &inverterId,
                     quint32 param)
{
    QByteArray b;
    b.reserve(RequestSize);
    b.append(char(StartByte));
    b.append(char(code));
    b.append(packDigits(modemId));
    // A blank area ID still takes its two bytes, as zeros.
    b.append(areaId.trimmed().isEmpty() ? QByteArray(2, '\0') : packDigits(areaId));
    b.append(packDigits(inverterId));
    appendBigEndian(b, param, 4);
    b.append(char(byteSum(b, int(b.size()))));
    return Frame(b);
}

Frame Frame::identify()
{
    return request(Identify, QStringLiteral("0000"), QString(), QStringLiteral("00000000"), 0);
}

Frame Frame::fromHex(QStringView text, bool *ok)
{
    if (ok)
        *ok = false;
    // n bytes are 3n - 1 characters.
    if (text.isEmpty() || (text.size() + 1) % 3 != 0)
        return Frame();
    QByteArray b;
    b.reserve((text.size() + 1) / 3);
    // Each step reads two digits and, unless they end the text, needs a space after them; one bad
    // character refuses the whole text.
    for (qsizetype i = 0; i < text.size(); i += 3) {
        const int hi = HexDigitValue(text[i]);
        const int lo = HexDigitValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return Frame();
        if (i + 2 < text.size() && text[i + 2] != QLatin1Char(' '))
            return Frame();
        b.append(char(hi * 16 + lo));
    }
    if (ok)
        *ok = true;
    return Frame(b);
}

QString Frame::toHex() const
{
    return BytesToHexText(m_bytes);
}

bool Frame::startsWith(quint8 first, quint8 second) const
{
    return m_bytes.size() >= 2 && quint8(m_bytes[0]) == first && quint8(m_bytes[1]) == second;
}

quint32 Frame::number(Field field) const
{
    const FieldSpec &s = specOf(field);
    // A frame too short for the field reads as 0.
    if (m_bytes.size() < s.start + s.length)
        return 0;
    quint32 v = 0;
    for (int i = 0; i < s.length; ++i)
        v = (v << 8) | quint8(m_bytes[s.start + i]);
    return v;
}

double Frame::reading(Field field) const
{
    return number(field) / double(specOf(field).scale);
}

QString Frame::digits(Field field) const
{
    const FieldSpec &s = specOf(field);
    // Start and length are clamped to the frame, so a short frame gives fewer digits or an empty
    // string.
    const qsizetype from = qMin<qsizetype>(s.start, m_bytes.size());
    const qsizetype n = qMin<qsizetype>(s.length, m_bytes.size() - from);
    return QString::fromLatin1(m_bytes.sliced(from, n).toHex().toUpper());
}

QString Frame::inverterId() const
{
    return DigitsOnly(digits(Field::InverterId));
}

bool Frame::checksumOk() const
{
    // At most the first RequestSize bytes are checked: the last of them must equal the byte sum of
    // those before it.
    const int n = qMin(size(), RequestSize);
    return n >= 1 && byteSum(m_bytes, n - 1) == quint8(m_bytes[n - 1]);
}

QByteArray HexTextToBytes(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() / 2 + 1);
    qsizetype p = 0;
    const qsizetype n = text.size();
    // Non-hex characters are skipped as separators; a lone digit becomes a byte of its own value,
    // so "A 12" gives 0A 12.
    while (p < n) {
        while (p < n && HexDigitValue(text[p]) < 0)
            ++p;
        if (p >= n)
            break;
        int value = HexDigitValue(text[p]);
        if (p + 1 < n && HexDigitValue(text[p + 1]) >= 0)
            value = value * 16 + HexDigitValue(text[p + 1]);
        out.append(char(value));
        p += 2;
    }
    return out;
}

QString BytesToHexText(const QByteArray &bytes)
{
    // Upper-case pairs separated by single spaces, the form fromHex reads back.
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}
