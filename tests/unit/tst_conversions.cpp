/*
 * Unit tests for the conversion helpers: fixed-point counts, decimal rounding, power and energy
 * unit scaling, gauge ceilings, conversions between digit bases, a hex byte checksum, number
 * validation and locale-independent formatting. Most checks come in pairs: a *_data slot adds
 * named rows of inputs and expected results, and the slot of the same name fetches one row at a
 * time and compares. The digit routines share one table, with a name column choosing which
 * function a row calls. The locale slot changes both Qt's default locale and the C library locale,
 * and sets them back before it returns.
 */
#include "common/conversions.h"
#include "common/fixed_point.h"

#include <QLocale>
#include <QTest>

#include <clocale>
#include <cmath>
#include <limits>

// QtTest calls each *_data slot just before the slot it feeds, once per test, and then runs the
// test once per row.
class TestConversions : public QObject {
    Q_OBJECT

private slots:
    void fixedPoint_data();
    void fixedPoint();
    void roundDecimals_data();
    void roundDecimals();
    void powerScaling_data();
    void powerScaling();
    void energyScaling_data();
    void energyScaling();
    void scaleCeiling_data();
    void scaleCeiling();
    void digitConversions_data();
    void digitConversions();
    void conversionErrors_data();
    void conversionErrors();
    void binaryValues();
    void hexToSingle_data();
    void hexToSingle();
    void hexChecksum_data();
    void hexChecksum();
    void textFilters();
    void isValidNumber_data();
    void isValidNumber();
    void formatNumber_data();
    void formatNumber();
    void formatNumberIgnoresLocale();
};

// Readings, the price and the wait time are counts of 1/10000; both ways round trip.
void TestConversions::fixedPoint_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<qint64>("count");
    // 240 V is stored as 240 x 10000 = 2400000 counts.
    QTest::newRow("DC voltage") << 240.0 << qint64(2400000);
    QTest::newRow("four decimals") << 1234.5678 << qint64(12345678);
    QTest::newRow("zero") << 0.0 << qint64(0);
    // 0.07 has no exact binary form, yet it must still map to exactly 700 counts and back.
    QTest::newRow("two decimals") << 0.07 << qint64(700);
    QTest::newRow("negative") << -0.5 << qint64(-5000);
    // 400000 x 10000 = 4e9 counts is past the signed 32-bit limit of about 2.1e9, which is why the
    // count column is qint64.
    QTest::newRow("beyond 32 bits") << 400000.0 << qint64(4000000000);
}

void TestConversions::fixedPoint()
{
    QFETCH(double, value);
    QFETCH(qint64, count);
    // QCOMPARE on doubles is fuzzy, so FromFixed only has to come back within Qt's relative
    // tolerance.
    QCOMPARE(ToFixed(value), count);
    QCOMPARE(FromFixed(count), value);
}

void TestConversions::roundDecimals_data()
{
    QTest::addColumn<int>("digits");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("expected");
    QTest::newRow("down") << 2 << 12.344 << 12.34;
    QTest::newRow("up") << 2 << 12.346 << 12.35;
    // A half-way case rounds up, so 0.005 becomes 0.01.
    QTest::newRow("half cent up") << 2 << 0.005 << 0.01;
    QTest::newRow("below half cent") << 2 << 0.004 << 0.0;
    // The carry runs through every digit: 999.995 becomes 1000.0.
    QTest::newRow("carries to 1000") << 2 << 999.995 << 1000.0;
    QTest::newRow("zero") << 2 << 0.0 << 0.0;
    QTest::newRow("whole numbers") << 0 << 41.5 << 42.0;
    // Non-finite input comes back as 0 rather than NaN or infinity.
    QTest::newRow("not a number") << 2 << std::nan("") << 0.0;
    QTest::newRow("infinite") << 2 << std::numeric_limits<double>::infinity() << 0.0;
    // 1e17 x 100 = 1e19 is past the signed 64-bit maximum of about 9.22e18, so the result is 0.
    // The next row's 1e16 x 100 = 1e18 still fits and comes back unchanged.
    QTest::newRow("beyond 64 bits") << 2 << 1e17 << 0.0;
    QTest::newRow("inside 64 bits") << 2 << 1e16 << 1e16;
    // 2^-127 is what HexToSingle gives for an all-zero field (see hexToSingle_data), and it rounds
    // to 0.0.
    QTest::newRow("float noise of a zero reading") << 2 << std::ldexp(1.0, -127) << 0.0;
}

void TestConversions::roundDecimals()
{
    QFETCH(int, digits);
    QFETCH(double, x);
    QFETCH(double, expected);
    QCOMPARE(RoundDecimals(digits, x), expected);
}

void TestConversions::powerScaling_data()
{
    QTest::addColumn<double>("watts");
    QTest::addColumn<double>("scaled");
    QTest::addColumn<QString>("unit");
    QTest::newRow("0") << 0.0 << 0.0 << "W";
    QTest::newRow("999.99") << 999.99 << 999.99 << "W";
    // The unit follows the unrounded watts: 999.995 is shown as 1000.0 but stays in W.
    QTest::newRow("rounds up, keeps W") << 999.995 << 1000.0 << "W";
    QTest::newRow("1000") << 1000.0 << 1.0 << "KW";
    // 1234.5 / 1000 = 1.2345, rounded to two decimals gives 1.23.
    QTest::newRow("1234.5") << 1234.5 << 1.23 << "KW";
    QTest::newRow("rounds up, keeps KW") << 999999.995 << 1000.0 << "KW";
    QTest::newRow("1e6") << 1e6 << 1.0 << "MW";
    QTest::newRow("2500000") << 2500000.0 << 2.5 << "MW";
    // 999999999 / 1e6 = 999.999999 rounds to 1000.0 but keeps MW.
    QTest::newRow("rounds up, keeps MW") << 999999999.0 << 1000.0 << "MW";
    // From 1e9 upward, and for negative or NaN input, the value is held at 999.99 GW.
    QTest::newRow("1e9") << 1e9 << 999.99 << "GW";
    QTest::newRow("negative") << -1.0 << 999.99 << "GW";
    QTest::newRow("nan") << std::nan("") << 999.99 << "GW";
}

void TestConversions::powerScaling()
{
    QFETCH(double, watts);
    QFETCH(double, scaled);
    QFETCH(QString, unit);
    QCOMPARE(ScalePower(watts), scaled);
    QCOMPARE(PowerUnitText(watts), unit);
}

void TestConversions::energyScaling_data()
{
    QTest::addColumn<double>("kwh");
    QTest::addColumn<double>("scaled");
    QTest::addColumn<QString>("unit");
    // Below 1000 kWh the value is passed through unrounded; the MWh and larger steps are rounded
    // to two decimals.
    QTest::newRow("unrounded under 1000") << 12.3456 << 12.3456 << "KWh";
    QTest::newRow("under 1000 stays unrounded") << 999.999 << 999.999 << "KWh";
    QTest::newRow("1000") << 1000.0 << 1.0 << "MWh";
    QTest::newRow("1500") << 1500.0 << 1.5 << "MWh";
    QTest::newRow("1e6") << 1e6 << 1.0 << "GWh";
    // 2345678 / 1e6 = 2.345678 rounds to 2.35.
    QTest::newRow("2345678") << 2345678.0 << 2.35 << "GWh";
    QTest::newRow("1e9") << 1e9 << 999.99 << "TWh";
    // A negative energy lands in the top bucket, like power's negative row.
    QTest::newRow("negative") << -0.5 << 999.99 << "TWh";
}

void TestConversions::energyScaling()
{
    QFETCH(double, kwh);
    QFETCH(double, scaled);
    QFETCH(QString, unit);
    QCOMPARE(ScaleEnergy(kwh), scaled);
    QCOMPARE(EnergyUnitText(kwh), unit);
}

void TestConversions::scaleCeiling_data()
{
    QTest::addColumn<double>("v");
    QTest::addColumn<int>("ceiling");
    // The ceiling is the smallest of 10, 100, 500 and 1000 that is not below v, so 10.01 jumps to
    // 100.
    QTest::newRow("0") << 0.0 << 10;
    QTest::newRow("10") << 10.0 << 10;
    QTest::newRow("10.01") << 10.01 << 100;
    QTest::newRow("100") << 100.0 << 100;
    QTest::newRow("499") << 499.0 << 500;
    QTest::newRow("500") << 500.0 << 500;
    QTest::newRow("500.5") << 500.5 << 1000;
    // Negative and NaN input get the largest ceiling, 1000.
    QTest::newRow("-3") << -3.0 << 1000;
    QTest::newRow("nan") << std::nan("") << 1000;
}

void TestConversions::scaleCeiling()
{
    QFETCH(double, v);
    QFETCH(int, ceiling);
    QCOMPARE(ScaleCeiling(v), ceiling);
}

// One row per routine and input: the routine's name picks it.
void TestConversions::digitConversions_data()
{
    QTest::addColumn<QString>("routine");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("HexToDec FF") << "HexToDec" << "FF" << "255";
    QTest::newRow("HexToDec 0A") << "HexToDec" << "0A" << "10";
    QTest::newRow("HexToDec lower case") << "HexToDec" << "1f4" << "500";
    // 7FFFFFFFFFFFFFFF is the largest signed 64-bit value; one digit more fails in
    // conversionErrors_data.
    QTest::newRow("HexToDec 64-bit") << "HexToDec" << "7FFFFFFFFFFFFFFF" << "9223372036854775807";
    // Zero converts to an empty string, not "0"; DecToHex below does the same.
    QTest::newRow("DecToBin 0") << "DecToBin" << "0" << "";
    QTest::newRow("DecToBin 10") << "DecToBin" << "10" << "1010";
    // 2147483647 = 2^31 - 1 is the largest accepted input and gives 31 ones.
    QTest::newRow("DecToBin max") << "DecToBin" << "2147483647" << QString(31, u'1');
    QTest::newRow("BinToHex 101") << "BinToHex" << "101" << "5";
    // 10100 binary is 20, which is 14 in hex.
    QTest::newRow("BinToHex 10100") << "BinToHex" << "10100" << "14";
    // Any character other than 1 counts as a 0 bit: "1x11" reads as 1011 = 11 = B.
    QTest::newRow("BinToHex other chars count 0") << "BinToHex" << "1x11" << "B";
    QTest::newRow("BinToHex empty") << "BinToHex" << "" << "";
    QTest::newRow("DecToHex 0") << "DecToHex" << "0" << "";
    QTest::newRow("DecToHex 255") << "DecToHex" << "255" << "FF";
    QTest::newRow("DecToHex 256") << "DecToHex" << "256" << "100";
    QTest::newRow("HexToBin a5") << "HexToBin" << "a5" << "10100101";
    // Each hex digit becomes four bits, leading zeros included, so 0F gives 00001111.
    QTest::newRow("HexToBin 0F") << "HexToBin" << "0F" << "00001111";
    QTest::newRow("SpacedHex even") << "SpacedHex" << "43c0ab" << "43 C0 AB";
    // Pairs are taken from the left, and an odd last digit stands alone.
    QTest::newRow("SpacedHex odd") << "SpacedHex" << "43C" << "43 C";
    QTest::newRow("SpacedHex empty") << "SpacedHex" << "" << "";
    // Only decimal digits survive, so the A of 3A is dropped as well.
    QTest::newRow("DigitsOnly") << "DigitsOnly" << "10 20 3A 40" << "1020340";
    // Hex digits are kept and upper-cased; separators and non-hex letters such as z are dropped.
    QTest::newRow("HexDigitsOnly") << "HexDigitsOnly" << "43 c0-zz\tab" << "43C0AB";
}

void TestConversions::digitConversions()
{
    QFETCH(QString, routine);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QString got;
    // An unknown name fails the row through QFAIL, so a misspelt routine is reported instead of
    // comparing an empty string.
    if (routine == "HexToDec")
        got = HexToDec(input);
    else if (routine == "DecToBin")
        got = DecToBin(input);
    else if (routine == "BinToHex")
        got = BinToHex(input);
    else if (routine == "DecToHex")
        got = DecToHex(input);
    else if (routine == "HexToBin")
        got = HexToBin(input);
    else if (routine == "SpacedHex")
        got = SpacedHex(input);
    else if (routine == "DigitsOnly")
        got = DigitsOnly(input);
    else if (routine == "HexDigitsOnly")
        got = HexDigitsOnly(input);
    else
        QFAIL("unknown routine");
    QCOMPARE(got, expected);
}

void TestConversions::conversionErrors_data()
{
    QTest::addColumn<QString>("routine");
    QTest::addColumn<QString>("input");
    QTest::newRow("HexToDec G") << "HexToDec" << "1G";
    QTest::newRow("HexToDec blank") << "HexToDec" << "4 3";
    QTest::newRow("HexToDec empty") << "HexToDec" << "";
    // Seventeen hex digits are more than 64 bits hold.
    QTest::newRow("HexToDec beyond 64 bits") << "HexToDec" << "1FFFFFFFFFFFFFFFF";
    QTest::newRow("HexToBin Z") << "HexToBin" << "AZ";
    QTest::newRow("DecToBin hex digit") << "DecToBin" << "1A";
    QTest::newRow("DecToBin empty") << "DecToBin" << "";
    // 2147483648 = 2^31 is one past the signed 32-bit maximum that DecToBin accepts.
    QTest::newRow("DecToBin beyond 32 bits") << "DecToBin" << "2147483648";
    // The row expects DecToHex to throw on a decimal fraction such as 12.5.
    QTest::newRow("DecToHex via DecToBin") << "DecToHex" << "12.5";
}

void TestConversions::conversionErrors()
{
    QFETCH(QString, routine);
    QFETCH(QString, input);
    // Any routine name not matched earlier falls through to the DecToHex branch.
    if (routine == "HexToDec")
        QVERIFY_THROWS_EXCEPTION(ConversionError, HexToDec(input));
    else if (routine == "HexToBin")
        QVERIFY_THROWS_EXCEPTION(ConversionError, HexToBin(input));
    else if (routine == "DecToBin")
        QVERIFY_THROWS_EXCEPTION(ConversionError, DecToBin(input));
    else
        QVERIFY_THROWS_EXCEPTION(ConversionError, DecToHex(input));
}

void TestConversions::binaryValues()
{
    QCOMPARE(BinToInt("1010"), 10);
    QCOMPARE(BinToInt("0x11"), 3);  // only the character 1 counts
    QCOMPARE(BinToInt(""), 0);
    // Thirty-two 1 bits fill a signed 32-bit int, which reads as -1 in two's complement.
    QCOMPARE(BinToInt(QString(32, u'1')), -1);
    // Digits are bits after the binary point: "1" is 0.5 and "11" is 0.5 + 0.25 = 0.75.
    QCOMPARE(BinFracToFloat("1"), 0.5);
    QCOMPARE(BinFracToFloat("01"), 0.25);
    QCOMPARE(BinFracToFloat("11"), 0.75);
    QCOMPARE(BinFracToFloat(""), 0.0);
}

void TestConversions::hexToSingle_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addColumn<double>("expected");
    // Read with the single-precision layout: exponent field 0x82 = 130 gives 2^3, mantissa
    // 0x200000 / 2^23 = 0.25, so 8 x 1.25 = 10.
    QTest::newRow("10") << "41200000" << 10.0;
    QTest::newRow("1") << "3F800000" << 1.0;
    QTest::newRow("-2") << "C0000000" << -2.0;
    QTest::newRow("lower case") << "42c80000" << 100.0;
    // A zero exponent field is not treated as zero or subnormal: the implied 1 is kept, giving
    // 2^(0 - 127).
    QTest::newRow("zero field is 2^-127") << "00000000" << std::ldexp(1.0, -127);
    // Exponent field 255 is not infinity here: 2^(255 - 127) = 2^128, which the isfinite check
    // below requires.
    QTest::newRow("exponent field 255 is ordinary") << "7F800000" << std::ldexp(1.0, 128);
    // Exponent field 0x86 = 134 gives 2^7, mantissa 0x668000 / 2^23 = 0.80078125, so 128 x
    // 1.80078125 = 230.5.
    QTest::newRow("230.5") << "43668000" << 230.5;
}

void TestConversions::hexToSingle()
{
    QFETCH(QString, hex);
    QFETCH(double, expected);
    const double v = HexToSingle(hex);
    QCOMPARE(v, expected);
    QVERIFY(std::isfinite(v));
}

void TestConversions::hexChecksum_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sum");
    // The checksum is the byte sum mod 256 as two upper-case hex digits: 0x43 + 0xFC = 319, and
    // 319 - 256 = 63 = 3F.
    QTest::newRow("identify frame") << "43 FC 00 00 00 00 00 00 00 00 00 00 00 00" << "3F";
    // 0x43 + 0xC0 + 0x01 + 0x10 + 0x20 + 0x30 + 0x40 = 420, and 420 mod 256 = 164 = A4.
    QTest::newRow("byte sum 420") << "43 C0 00 01 00 00 10 20 30 40 00 00 00 00" << "A4";
    QTest::newRow("unspaced lower case") << "43c0000100001020304000000000" << "A4";
    QTest::newRow("empty") << "" << "00";
    QTest::newRow("all zero") << "00 00 00" << "00";
    QTest::newRow("single digit padded") << "05" << "05";
    QTest::newRow("odd digit count") << "1 02" << "03";  // 102 -> 0102
    // 0xFF + 0x01 = 256 wraps to 00.
    QTest::newRow("exactly 256") << "FF 01" << "00";
}

void TestConversions::hexChecksum()
{
    QFETCH(QString, text);
    QFETCH(QString, sum);
    QCOMPARE(HexChecksum(text), sum);
}

void TestConversions::textFilters()
{
    // The second argument counts bytes: each byte is two digits, so "A" at 1 becomes "0A" and
    // "1F4" at 2 becomes "01F4". Spaces are trimmed, and longer input is kept whole.
    QCOMPARE(PadHex("A", 1), QString("0A"));
    QCOMPARE(PadHex("1F4", 2), QString("01F4"));
    QCOMPARE(PadHex("  7 ", 2), QString("0007"));
    QCOMPARE(PadHex("12345", 2), QString("12345"));
    QCOMPARE(ZeroPadInt(7, 2), QString("07"));
    QCOMPARE(ZeroPadInt(2021, 2), QString("2021"));
    QCOMPARE(ZeroPadInt(0, 3), QString("000"));
    // The minus sign counts toward the width, so -5 at width 3 becomes "-05".
    QCOMPARE(ZeroPadInt(-5, 3), QString("-05"));
    QVERIFY(IntToBool(1));
    QVERIFY(!IntToBool(0));
    // Only 1 is true; -1 is false, unlike C's non-zero rule.
    QVERIFY(!IntToBool(-1));
    QCOMPARE(BoolToBit(true), QString("1"));
    QCOMPARE(BoolToBit(false), QString("0"));
}

void TestConversions::isValidNumber_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // Kind 1 is a 32-bit integer and kind 2 a floating number; any other kind is never valid.
    QTest::newRow("int") << 1 << "123" << true;
    QTest::newRow("negative int") << 1 << "-42" << true;
    QTest::newRow("int with decimals") << 1 << "1.5" << false;
    QTest::newRow("int 32-bit max") << 1 << "2147483647" << true;
    QTest::newRow("int 32-bit min") << 1 << "-2147483648" << true;
    QTest::newRow("int beyond 32 bits") << 1 << "2147483648" << false;
    QTest::newRow("int below 32 bits") << 1 << "-2147483649" << false;
    QTest::newRow("int empty") << 1 << "" << false;
    QTest::newRow("float") << 2 << "0.85" << true;
    QTest::newRow("float whole") << 2 << "3" << true;
    QTest::newRow("float exponent") << 2 << "1.5E3" << true;
    // Only the C form is accepted: a decimal comma and thousands grouping are both rejected.
    QTest::newRow("float comma") << 2 << "0,85" << false;
    QTest::newRow("float grouped") << 2 << "1,000.5" << false;
    QTest::newRow("float letters") << 2 << "abc" << false;
    // "nan" is rejected even though some parsers read it as a value.
    QTest::newRow("float nan") << 2 << "nan" << false;
    QTest::newRow("unknown kind") << 3 << "1" << false;
}

void TestConversions::isValidNumber()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(IsValidNumber(kind, text), valid);
}

void TestConversions::formatNumber_data()
{
    QTest::addColumn<double>("v");
    QTest::addColumn<QString>("text");
    QTest::newRow("12.5") << 12.50 << "12.5";
    QTest::newRow("3") << 3.00 << "3";
    QTest::newRow("0.01") << 0.01 << "0.01";
    QTest::newRow("no grouping") << 1234567.25 << "1234567.25";
    QTest::newRow("negative") << -2.5 << "-2.5";
    // Negative zero prints as "0" without a sign.
    QTest::newRow("negative zero") << -0.0 << "0";
    // 0.1 + 0.2 is 0.30000000000000004, and 15 significant digits show it as 0.3.
    QTest::newRow("15 significant digits") << 0.1 + 0.2 << "0.3";
    QTest::newRow("rounded product") << RoundDecimals(2, 12.344) << "12.34";
    // Fifteen whole digits still print plainly, while 1e20 and 1e-5 switch to the E form with no
    // leading zeros in the exponent.
    QTest::newRow("largest plain") << 123456789012345.0 << "123456789012345";
    QTest::newRow("large exponent") << 1e20 << "1E20";
    QTest::newRow("small exponent") << 0.00001 << "1E-5";
    QTest::newRow("2^-127") << std::ldexp(1.0, -127) << "5.87747175411144E-39";
}

void TestConversions::formatNumber()
{
    QFETCH(double, v);
    QFETCH(QString, text);
    QCOMPARE(FormatNumber(v), text);
}

void TestConversions::formatNumberIgnoresLocale()
{
    // The Qt default is saved first so that it can be put back at the end.
    const QLocale before;
    // German uses a decimal comma and a period for grouping, so any use of the default locale
    // would print "1234,5".
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The C library locale may not exist on every machine; the Qt default alone must not leak.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    QCOMPARE(FormatNumber(1234.5), QString("1234.5"));
    QCOMPARE(FormatNumber(0.01), QString("0.01"));
    QVERIFY(IsValidNumber(2, "0.85"));
    // Sets the C library locale to "C" rather than to whatever it was before, then puts back the
    // saved Qt default.
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(before);
}

// GUILESS_MAIN builds the test's main function around a QCoreApplication; these helpers need no
// GUI objects.
QTEST_GUILESS_MAIN(TestConversions)
#include "tst_conversions.moc"
