#include "link/frame_codec.h"

#include "common/conversions.h"

QByteArray HexTextToBytes(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() / 2 + 1);
    qsizetype p = 0;
    const qsizetype n = text.size();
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
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString BuildRequestFrame(const QString &code, const QString &modemId, const QString &dataPlusId,
                          const QString &inverterId, const QString &paramText)
{
    const QString area = dataPlusId.trimmed().isEmpty()
        ? QStringLiteral(" 00 00 ")
        : QLatin1Char(' ') + SpacedHex(dataPlusId) + QLatin1Char(' ');
    const QString frame = QStringLiteral("43 ") + code + QLatin1Char(' ') + SpacedHex(modemId) + area
        + SpacedHex(inverterId) + paramText;
    return frame + QLatin1Char(' ') + HexChecksum(frame);
}

QString FrameField(const QString &frame, int firstChar, int lastChar)
{
    return frame.mid(firstChar - 1, lastChar - firstChar + 1);
}
