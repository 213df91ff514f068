/*
 * Encodes and checks the simulator's 15-byte request frames, which start with kStart and carry in
 * byte 14 the sum of bytes 0 to 13 modulo 256. seal writes that byte and checksumOk tests it. The
 * field helpers build big-endian integers and floats and packed-decimal digits. FrameScanner keeps
 * a buffer across feed calls, emits each frame whose checksum is right and hands every other byte
 * back as junk.
 */
#include "frame.h"

#include <cstring>

namespace sim {

uint8_t byteSum(const QByteArray &data, int n)
{
    unsigned sum = 0;
    for (int i = 0; i < n && i < data.size(); ++i)
        sum += static_cast<uint8_t>(data[i]);
    // Example: the bytes FF and 02 add up to 0x101, which gives 0x01.
    return static_cast<uint8_t>(sum & 0xFF);
}

void seal(QByteArray &frame)
{
    // Short frames are padded with zeros so that index 14 exists; longer frames keep their extra
    // bytes, which are not part of the sum.
    if (frame.size() < kRequestLen)
        frame.resize(kRequestLen, '\0');
    frame[14] = static_cast<char>(byteSum(frame, 14));
}

bool checksumOk(const QByteArray &frame)
{
    return frame.size() >= kRequestLen && static_cast<uint8_t>(frame[14]) == byteSum(frame, 14);
}

QString spaced(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString packedDigits(const QByteArray &frame, int offset, int bytes)
{
    if (frame.size() < offset + bytes)
        return {};
    QString out;
    for (int i = 0; i < bytes; ++i) {
        const auto b = static_cast<uint8_t>(frame[offset + i]);
        const int hi = b >> 4, lo = b & 0x0F;
        // A nibble from A to F, such as either nibble of 0x1A, means the field is not packed
        // decimal.
        if (hi > 9 || lo > 9)
            return {};
        out += QChar('0' + hi);
        out += QChar('0' + lo);
    }
    return out;
}

QByteArray packDigits(const QString &digits)
{
    QByteArray out;
    // An odd final digit has no partner and is dropped, so "12345" packs to 12 34.
    for (int i = 0; i + 1 < digits.size(); i += 2) {
        const int hi = digits[i].digitValue(), lo = digits[i + 1].digitValue();
        out += static_cast<char>(((hi & 0x0F) << 4) | (lo & 0x0F));
    }
    return out;
}

QByteArray floatBytes(float value)
{
    uint32_t bits = 0;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, sizeof bits);
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((bits >> (24 - 8 * i)) & 0xFF);
    return out;
}

QString floatHex(float value)
{
    return QString::fromLatin1(floatBytes(value).toHex().toUpper());
}

QByteArray u16(unsigned value)
{
    // Values too large for two bytes are clamped, so 70000 gives FF FF.
    if (value > 0xFFFF)
        value = 0xFFFF;
    QByteArray out(2, '\0');
    out[0] = static_cast<char>((value >> 8) & 0xFF);
    out[1] = static_cast<char>(value & 0xFF);
    return out;
}

QList<QByteArray> FrameScanner::feed(const QByteArray &data, QByteArray &junk)
{
    buffer_ += data;
    QList<QByteArray> frames;
    for (;;) {
        const int start = buffer_.indexOf(static_cast<char>(kStart));
        if (start < 0) {
            junk += buffer_;
            buffer_.clear();
            break;
        }
        if (start > 0) {
            junk += buffer_.left(start);
            buffer_.remove(0, start);
        }
        // The buffer now begins with a start byte but does not yet hold a whole frame, so the loop
        // waits for the next feed.
        if (buffer_.size() < kRequestLen)
            break;
        if (checksumOk(buffer_)) {
            frames << buffer_.left(kRequestLen);
            buffer_.remove(0, kRequestLen);
        } else {
            // Not a frame after all: step past this start byte and resync.
            junk += buffer_.left(1);
            buffer_.remove(0, 1);
        }
    }
    return frames;
}

QByteArray FrameScanner::takePartial()
{
    QByteArray out;
    // Swapping leaves buffer_ empty, so hasPartial is false afterwards.
    out.swap(buffer_);
    return out;
}

} // namespace sim
