#pragma once
// Frames are bytes. Hex text (upper-case two-digit bytes separated by single
// blanks) is only how they are written into the log and into test literals.
//
// Request, and every reply but the state reply: 15 bytes.
//
//   byte   0    1    2  3    4  5    6  7  8  9    10 11 12 13   14
//        +----+----+-------+-------+-------------+-------------+----+
//        | 43 | C1 | 00 12 | 01 01 | 12 34 56 78 | 00 00 00 02 | 2E |
//        +----+----+-------+-------+-------------+-------------+----+
//         start code  modem   area    inverter       param       sum
//
//   modem: the DudoVur ID, four hex digits; area: the DataPlus ID, four decimal
//   digits, 00 00 for none; inverter: eight decimal digits, written digit for
//   digit; sum: bytes 0..13 added modulo 256.
//
// State reply (code C0): 27 bytes, the 15 above with the lifetime energy
// counter (float32, most significant byte first) as param, then
//
//   byte  15 16   17 18   19 20   21 22   23 24   25   26
//        +-------+-------+-------+-------+-------+----+----+
//        | 5D C0 | 01 F4 | 59 D8 | 00 96 | 00 00 | 00 | 1F |
//        +-------+-------+-------+-------+-------+----+----+
//          DC V    DC A    AC V    AC A    unused       temp
//
//   voltages and currents x 100, unsigned, most significant byte first; the
//   temperature in whole degrees. The checksum covers bytes 0..13 only.

#include <QByteArray>
#include <QString>
#include <QStringView>

class Frame {
public:
    static constexpr int RequestSize = 15;  // every request and every short reply
    static constexpr int StateReplySize = 27;
    static constexpr quint8 StartByte = 0x43;

    enum Code : quint8 {
        Firmware = 0x01,
        State = 0xC0,
        Switch = 0xC1,
        Grade = 0xC3,
        ClearCounter = 0xC9,
        Identify = 0xFC,
    };

    // Switch parameters (Code Switch).
    static constexpr quint32 SwitchOn = 1;
    static constexpr quint32 SwitchOff = 2;
    static constexpr quint32 Restart = 3;
    // The counter value the inverter sends when it has none.
    static constexpr quint32 CounterInvalid = 0xFFFFFFFF;

    enum class Field {
        Start,
        Code,
        ModemId,
        AreaId,
        InverterId,
        Param,
        Checksum,
        DcVoltage,
        DcCurrent,
        AcVoltage,
        AcCurrent,
        Temperature,
    };

    Frame() = default;
    explicit Frame(const QByteArray &bytes) : m_bytes(bytes) {}

    // A complete request with its checksum. The IDs are written digit for digit,
    // two to a byte; a blank area gives 00 00.
    static Frame request(quint8 code, const QString &modemId, const QString &areaId, const QString &inverterId,
                         quint32 param);
    // The fixed identify request of discovery: code FC, every other byte 00.
    static Frame identify();
    // Exactly the text toHex() writes (either case): two hex digits per byte,
    // single blanks between, nothing around. Anything else is refused: an empty
    // frame, and ok false.
    static Frame fromHex(QStringView text, bool *ok = nullptr);

    // The bytes, spaced upper-case hex: "43 C0 00 12 ...". The log's form of a frame.
    QString toHex() const;

    const QByteArray &bytes() const { return m_bytes; }
    int size() const { return int(m_bytes.size()); }
    bool isEmpty() const { return m_bytes.isEmpty(); }
    void clear() { m_bytes.clear(); }
    bool startsWith(quint8 first, quint8 second) const;

    // The field as an unsigned number, most significant byte first (0 for a
    // field the frame is too short to hold).
    quint32 number(Field field) const;
    // The field divided by its scale (volts, amperes, degrees).
    double reading(Field field) const;
    // The field's bytes as hex digits, upper case, no blanks ("0012").
    QString digits(Field field) const;

    quint8 code() const { return quint8(number(Field::Code)); }
    QString modemId() const { return digits(Field::ModemId); }
    QString areaId() const { return digits(Field::AreaId); }
    // The inverter ID's decimal digits (hex letters, which no ID has, are left out).
    QString inverterId() const;
    quint32 param() const { return number(Field::Param); }

    // Byte 14 is the sum of bytes 0..13; a shorter frame's last byte is the sum
    // of the bytes before it. A state reply's tail is not covered.
    bool checksumOk() const;

    // Bytes 0..n-1 added modulo 256.
    static quint8 byteSum(const QByteArray &bytes, int n);

    bool operator==(const Frame &other) const = default;

private:
    QByteArray m_bytes;
};

// The identify request as text (its bytes are Frame::identify()).
inline const QString IdentifyFrame = QStringLiteral("43 FC 00 00 00 00 00 00 00 00 00 00 00 00 3F");

// Hex text to bytes at the port, lenient as the protocol notes describe it:
// non-hex characters separate bytes and are skipped; a lone digit before a
// separator is a byte of its own ("4 3" gives 04 03). Frame::fromHex is the
// strict reader for frame literals.
QByteArray HexTextToBytes(const QString &text);

// Bytes to hex text: two upper-case digits per byte, single blanks between.
QString BytesToHexText(const QByteArray &bytes);
