/*
 * Converts number texts between decimal, binary and hex, scales power and energy values to a
 * display unit, and offers small formatting helpers. Parsing failures throw ConversionError
 * carrying the reason and the offending text. Several functions chain: DecToHex goes through
 * DecToBin and BinToHex, HexChecksum through DecToHex, and HexToSingle through HexToBin, BinToInt
 * and BinFracToFloat.
 */
#include "common/conversions.h"

#include <QLocale>

#include <cmath>
#include <cstdint>
#include <limits>

// Returns 0 to 15 for an ASCII hex digit of either case and -1 for anything else, which callers
// treat as invalid.
int HexDigitValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

namespace {

[[noreturn]] void fail(const char *what, const QString &text)
{
    throw ConversionError(std::string(what) + ": \"" + text.toStdString() + "\"");
}

// A decimal text of digits 0-9 only, as a non-negative 32-bit number.
qint32 parseDec32(const QString &dec)
{
    if (dec.isEmpty())
        fail("not a decimal number", dec);
    // Accumulates in 64 bits and checks after each digit, so the digit that passes 2147483647
    // fails before any overflow; leading zeros are accepted.
    qint64 n = 0;
    for (QChar c : dec) {
        if (c < u'0' || c > u'9')
            fail("not a decimal number", dec);
        n = n * 10 + (c.unicode() - '0');
        if (n > std::numeric_limits<qint32>::max())
            fail("decimal number out of range", dec);
    }
    return static_cast<qint32>(n);
}

const char HexDigits[] = "0123456789ABCDEF";

}  // namespace

double RoundDecimals(int digits, double x)
{
    if (x == 0.0)
        return 0.0;
    const double scale = std::pow(10.0, digits);
    // Adding 0.5 and truncating rounds the scaled value: digits 2 and 3.14159 give 314.659, then
    // 314 and 3.14; digits -2 and 1234 give 12.84, then 12 and 1200.
    const double y = x * scale + 0.5;
    // Outside the signed 64-bit range (or not a number) the result is 0.
    constexpr double Int64Limit = 9223372036854775808.0;  // 2^63
    if (!(y >= -Int64Limit && y < Int64Limit))
        return 0.0;
    const auto n = static_cast<qint64>(y);  // truncates toward zero
    // Dividing by the exact power of ten gives the nearest double (12.34, not 12.340000000000002).
    return digits >= 0 ? static_cast<double>(n) / scale
                       : static_cast<double>(n) * std::pow(10.0, -digits);
}

// Pairs with PowerUnitText on the same value: 2345678 becomes 2.35 with MW; negatives, NaN and
// values from 1e9 up give 999.99 with GW.
double ScalePower(double p)
{
    if (p >= 0 && p < 1e3)
        return RoundDecimals(2, p);
    if (p >= 1e3 && p < 1e6)
        return RoundDecimals(2, p / 1e3);
    if (p >= 1e6 && p < 1e9)
        return RoundDecimals(2, p / 1e6);
    return 999.99;
}

QString PowerUnitText(double p)
{
    if (p >= 0 && p < 1e3)
        return QStringLiteral("W");
    if (p >= 1e3 && p < 1e6)
        return QStringLiteral("KW");
    if (p >= 1e6 && p < 1e9)
        return QStringLiteral("MW");
    return QStringLiteral("GW");
}

// Below 1000 the value comes back unrounded, in the unit EnergyUnitText names for it.
double ScaleEnergy(double e)
{
    if (e >= 0 && e < 1e3)
        return e;
    if (e >= 1e3 && e < 1e6)
        return RoundDecimals(2, e / 1e3);
    if (e >= 1e6 && e < 1e9)
        return RoundDecimals(2, e / 1e6);
    return 999.99;
}

QString EnergyUnitText(double e)
{
    if (e >= 0 && e < 1e3)
        return QStringLiteral("KWh");
    if (e >= 1e3 && e < 1e6)
        return QStringLiteral("MWh");
    if (e >= 1e6 && e < 1e9)
        return QStringLiteral("GWh");
    return QStringLiteral("TWh");
}

// Picks the smallest of 10, 100 and 500 that is at least v, so 10 gives 10 and 10.5 gives 100;
// negatives, NaN and values above 500 give 1000.
int ScaleCeiling(double v)
{
    if (v >= 0 && v <= 10)
        return 10;
    if (v > 10 && v <= 100)
        return 100;
    if (v > 100 && v <= 500)
        return 500;
    return 1000;
}

QString HexToDec(const QString &hex)
{
    if (hex.isEmpty())
        fail("not a hex number", hex);
    quint64 n = 0;
    // Counts digits from the first non-zero one, so leading zeros never count toward the 16-digit
    // limit: 0000FFFF has four.
    int significant = 0;
    for (QChar c : hex) {
        const int d = HexDigitValue(c);
        if (d < 0)
            fail("not a hex number", hex);
        if (significant > 0 || d != 0)
            ++significant;
        if (significant > 16)
            fail("hex number out of range", hex);
        // Each digit shifts in four bits; with all 16 digits set, FFFFFFFFFFFFFFFF reads as -1.
        n = (n << 4) | static_cast<quint64>(d);
    }
    // Sixteen digits fill the signed 64-bit integer, two's complement.
    return QString::number(static_cast<qint64>(n));
}

QString DecToBin(const QString &dec)
{
    // parseDec32 yields only non-negative values, so the loop emits plain binary digits, 6 giving
    // 110; zero gives an empty string.
    qint32 n = parseDec32(dec);
    QString bits;
    while (n != 0) {
        bits.prepend(QChar(u'0' + n % 2));
        n /= 2;
    }
    return bits;
}

QString BinToHex(const QString &bits)
{
    const int len = bits.size();
    // Groups of four bits are taken from the right, the leftmost group short as needed, and any
    // character other than 1 counts as 0: 10110 gives 16, and empty text gives empty text.
    const int groups = (len + 3) / 4;
    QString hex(groups, u'0');
    for (int g = 0; g < groups; ++g) {
        int value = 0;
        for (int k = 0; k < 4; ++k) {
            const int pos = len - 1 - g * 4 - k;
            if (pos < 0)
                break;
            if (bits.at(pos) == u'1')
                value |= 1 << k;
        }
        hex[groups - 1 - g] = QLatin1Char(HexDigits[value]);
    }
    return hex;
}

QString DecToHex(const QString &dec)
{
    // Zero therefore comes out as an empty string.
    return BinToHex(DecToBin(dec));
}

QString HexToBin(const QString &hex)
{
    QString bits;
    bits.reserve(hex.size() * 4);
    // Each digit becomes exactly four bits with its leading zeros, so 3A gives 00111010.
    for (QChar c : hex) {
        const int d = HexDigitValue(c);
        if (d < 0)
            fail("not a hex digit", hex);
        for (int k = 3; k >= 0; --k)
            bits.append((d >> k) & 1 ? u'1' : u'0');
    }
    return bits;
}

qint32 BinToInt(const QString &bits)
{
    // Weights above 2^31 wrap, as the 32-bit sum does.
    quint32 n = 0;
    // Any character other than 1 counts as 0.
    for (QChar c : bits)
        n = (n << 1) | (c == u'1' ? 1u : 0u);
    return static_cast<qint32>(n);
}

// Reads the bits as the digits after a binary point: 101 gives 0.5 + 0.125 = 0.625.
double BinFracToFloat(const QString &bits)
{
    double sum = 0;
    double weight = 0.5;
    for (QChar c : bits) {
        if (c == u'1')
            sum += weight;
        weight /= 2;
    }
    return sum;
}

double HexToSingle(const QString &hex)
{
    const QString b = HexToBin(hex);
    // The leading one is implied for every exponent: no subnormals, no infinities.
    const int exponent = BinToInt(b.mid(1, 8)) - 127;
    const double mantissa = 1.0 + BinFracToFloat(b.mid(9, 23));
    const double value = std::ldexp(mantissa, exponent);
    return (!b.isEmpty() && b.at(0) == u'1') ? -value : value;
}

QString HexChecksum(const QString &text)
{
    QString h = HexDigitsOnly(text);
    // An odd count of hex digits gets a leading zero so bytes pair up from the right; ABC becomes
    // 0A BC.
    if (h.size() % 2 != 0)
        h.prepend(u'0');
    qint64 sum = 0;
    // Bytes FF and 02 sum to 257, which modulo 256 is 1 and comes out as 01; a zero remainder
    // gives an empty hex text that is padded to 00.
    for (int i = 0; i + 1 < h.size(); i += 2)
        sum += HexDigitValue(h.at(i)) * 16 + HexDigitValue(h.at(i + 1));
    // The last two hex digits of the sum are the sum modulo 256.
    const QString hex = DecToHex(QString::number(sum % 256));
    if (hex.size() > 2)
        return hex.right(2);
    return hex.rightJustified(2, u'0');
}

// Upper-cases and puts a space after every second character except the last, so 0a1b2 gives 0A 1B
// 2.
QString SpacedHex(const QString &text)
{
    const QString up = text.toUpper();
    QString out;
    out.reserve(up.size() + up.size() / 2);
    for (int i = 0; i < up.size(); ++i) {
        out.append(up.at(i));
        if (i % 2 == 1 && i != up.size() - 1)
            out.append(u' ');
    }
    return out;
}

// Pads on the left to two characters per byte; longer text is kept whole, not cut.
QString PadHex(const QString &text, int bytes)
{
    return text.trimmed().rightJustified(2 * bytes, u'0');
}

QString ZeroPadInt(qint64 value, int width)
{
    if (value < 0) {
        // Zeros go between the sign and the digits.
        const QString digits = QString::number(-(value + 1) + quint64(1));
        return u'-' + digits.rightJustified(width - 1, u'0');
    }
    return QString::number(value).rightJustified(width, u'0');
}

QString DigitsOnly(const QString &text)
{
    QString out;
    for (QChar c : text)
        if (c >= u'0' && c <= u'9')
            out.append(c);
    return out;
}

QString HexDigitsOnly(const QString &text)
{
    QString out;
    for (QChar c : text.toUpper())
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))
            out.append(c);
    return out;
}

// Kind 1 accepts a text that QString::toInt reads as an int, kind 2 a finite C-locale double;
// surrounding spaces are ignored and any other kind is never valid.
bool IsValidNumber(int kind, const QString &text)
{
    bool ok = false;
    if (kind == 1) {
        text.trimmed().toInt(&ok);
        return ok;
    }
    if (kind == 2) {
        // The process's decimal separator is always "."; thousands separators are not numbers.
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::RejectGroupSeparator);
        const double v = c.toDouble(text.trimmed(), &ok);
        return ok && std::isfinite(v);
    }
    return false;
}

bool IntToBool(int n)
{
    return n > 0;
}

QString BoolToBit(bool b)
{
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

QString FormatNumber(double v)
{
    if (std::isnan(v))
        return QStringLiteral("Nan");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("Inf") : QStringLiteral("-Inf");
    if (v == 0.0)
        return QStringLiteral("0");  // also for -0
    // QString::number is locale-independent ("." and no grouping) whatever the process locale.
    QString s = QString::number(v, 'g', 15);
    const qsizetype e = s.indexOf(u'e');
    if (e >= 0) {
        // Exponent as "E" with its sign only when negative and no leading zeros: 1E-5, 1.5E20.
        QString mant = s.left(e);
        const QString expPart = s.mid(e + 1);
        const int exponent = expPart.toInt();
        s = mant + u'E' + QString::number(exponent);
    }
    return s;
}
