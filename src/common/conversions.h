#pragma once
// Stateless value conversion, hex-text arithmetic and unit formatting.

#include <QString>
#include <stdexcept>

// The one error type of the conversion routines (a character outside the digit set,
// an empty text or a number that does not fit).
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

double RoundDecimals(int digits, double x);
double ScalePower(double p);
QString PowerUnitText(double p);
double ScaleEnergy(double e);
QString EnergyUnitText(double e);
int ScaleCeiling(double v);

QString HexToDec(const QString &hex);
QString DecToBin(const QString &dec);
QString BinToHex(const QString &bits);
QString DecToHex(const QString &dec);
QString HexToBin(const QString &hex);
qint32 BinToInt(const QString &bits);
double BinFracToFloat(const QString &bits);
double HexToSingle(const QString &hex);
QString HexChecksum(const QString &text);
QString SpacedHex(const QString &text);
QString PadHex(const QString &text, int bytes);
QString ZeroPadInt(qint64 value, int width);
QString DigitsOnly(const QString &text);
QString HexDigitsOnly(const QString &text);
// 0..15 for a hex digit of either case, -1 for any other character.
int HexDigitValue(QChar c);
bool IsValidNumber(int kind, const QString &text);
bool IntToBool(int n);
QString BoolToBit(bool b);

// The general number form of every shown number: at most 15 significant digits,
// no trailing zeros, "." as decimal separator, no grouping, whatever the locale.
QString FormatNumber(double v);
