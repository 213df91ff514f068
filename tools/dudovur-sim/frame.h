// The simulator's own frame codec. It deliberately shares nothing with the
// application: a fault in one cannot be masked by the same fault in the other.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

namespace sim {

constexpr int kRequestLen = 15;
constexpr int kStateReplyLen = 27;
constexpr uint8_t kStart = 0x43;

enum Code : uint8_t {
    Identify = 0xFC,
    State = 0xC0,
    Switch = 0xC1,
    Grade = 0xC3,
    Firmware = 0x01,
    ClearCounter = 0xC9,
};

// Byte sum of data[0..n) modulo 256.
uint8_t byteSum(const QByteArray &data, int n);

// Sets the checksum byte (index 14) from bytes 0..13.
void seal(QByteArray &frame);

// True when frame holds at least 15 bytes and byte 14 is the sum of 0..13.
bool checksumOk(const QByteArray &frame);

// Upper-case hex, bytes separated by single blanks.
QString spaced(const QByteArray &bytes);

// Eight decimal digits from the four packed bytes at offset (12 34 56 78 ->
// "12345678"); empty when any nibble is not a decimal digit.
QString packedDigits(const QByteArray &frame, int offset, int bytes);

// Packs decimal digits two per byte; digits.size() must be 2 * bytes.
QByteArray packDigits(const QString &digits);

// A float32 as four bytes, most significant first.
QByteArray floatBytes(float value);
QString floatHex(float value);

// Two bytes, most significant first.
QByteArray u16(unsigned value);

// Pulls complete, checksum-right 15-byte frames out of a byte stream.
// Everything else (stray bytes, broken frames) is handed back as junk.
class FrameScanner {
public:
    // Appends data; returns complete frames in arrival order. Junk found
    // on the way is appended to junk.
    QList<QByteArray> feed(const QByteArray &data, QByteArray &junk);
    // Drops a half-received frame (after a pause in the stream).
    QByteArray takePartial();
    bool hasPartial() const { return !buffer_.isEmpty(); }

private:
    QByteArray buffer_;
};

} // namespace sim
