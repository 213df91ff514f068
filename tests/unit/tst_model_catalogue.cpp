/*
 * Tests the inverter model catalogue. ModelCodeOf maps the first two characters of an inverter ID
 * to a model code from 10 to 62, gives 0 otherwise, and throws ConversionError on letters.
 * ModelName, ModelClass and RatedPower describe each code. InverterIconIndex combines the ID,
 * state, busy count and AC reading into one icon index. All but one slot are data-driven through
 * QFETCH.
 */
#include "common/conversions.h"
#include "common/model_catalogue.h"

#include <QSet>
#include <QTest>

class TestModelCatalogue : public QObject {
    Q_OBJECT

private slots:
    void modelCodeOf_data();
    void modelCodeOf();
    void modelCodeOfRejectsLetters();
    void catalogue_data();
    void catalogue();
    void catalogueIsComplete();
    void iconIndex_data();
    void iconIndex();
};

void TestModelCatalogue::modelCodeOf_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("code");
    QTest::newRow("10") << "10000001" << 10;
    QTest::newRow("62") << "62123456" << 62;
    // Two-digit prefixes outside 10 to 62 give 0 rather than throwing.
    QTest::newRow("09") << "09123456" << 0;
    QTest::newRow("63") << "63123456" << 0;
    QTest::newRow("empty") << "" << 0;
    // A blank prefix or an ID too short for two digits gives 0.
    QTest::newRow("blanks") << "  123456" << 0;
    QTest::newRow("one digit") << "5" << 0;
}

void TestModelCatalogue::modelCodeOf()
{
    QFETCH(QString, id);
    QFETCH(int, code);
    QCOMPARE(ModelCodeOf(id), code);
}

void TestModelCatalogue::modelCodeOfRejectsLetters()
{
    // A letter among the characters read throws, even in the two-character "1x", while the
    // all-digit "5" gives 0.
    QVERIFY_THROWS_EXCEPTION(ConversionError, ModelCodeOf("A1000001"));
    QVERIFY_THROWS_EXCEPTION(ConversionError, ModelCodeOf("1x"));
}

void TestModelCatalogue::catalogue_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("modelClass");
    QTest::addColumn<int>("rated");
    QTest::newRow("10") << 10 << "QX200LS" << 0 << 200;
    QTest::newRow("13") << 13 << "QX200TS" << 0 << 200;
    QTest::newRow("20") << 20 << "QX300HS" << 2 << 300;
    QTest::newRow("26") << 26 << "QX400MD" << 4 << 400;
    QTest::newRow("40") << 40 << "QX600TD" << 7 << 600;
    QTest::newRow("41") << 41 << "QX700MD" << 8 << 700;
    QTest::newRow("51") << 51 << "QX1000TQ" << 10 << 1000;
    QTest::newRow("53") << 53 << "QX1200MT" << 11 << 1200;
    QTest::newRow("55") << 55 << "QX1400MQ" << 12 << 1400;
    QTest::newRow("60") << 60 << "QX1800HQ" << 14 << 1800;
    QTest::newRow("62") << 62 << "QX2000HQ" << 15 << 2000;
    // An unknown code has an empty name, class 0 and a rated power of 1.
    QTest::newRow("0") << 0 << "" << 0 << 1;
    QTest::newRow("9") << 9 << "" << 0 << 1;
    QTest::newRow("63") << 63 << "" << 0 << 1;
}

void TestModelCatalogue::catalogue()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    QFETCH(int, modelClass);
    QFETCH(int, rated);
    QCOMPARE(ModelName(code), name);
    QCOMPARE(ModelClass(code), modelClass);
    QCOMPARE(RatedPower(code), rated);
}

void TestModelCatalogue::catalogueIsComplete()
{
    // 53 distinct names; each name carries its class's wattage.
    QSet<QString> names;
    // Codes 10 to 62 are 53 codes, so 53 distinct names means no two codes share one. Code 20 must
    // start with "QX300", from its rating of 300.
    for (int code = 10; code <= 62; ++code) {
        const QString name = ModelName(code);
        QVERIFY2(name.startsWith("QX" + QString::number(RatedPower(code))), qPrintable(name));
        QVERIFY(ModelClass(code) >= 0 && ModelClass(code) <= 15);
        names.insert(name);
    }
    QCOMPARE(names.size(), 53);
}

void TestModelCatalogue::iconIndex_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("busy");
    QTest::addColumn<qint64>("acPower");
    QTest::addColumn<int>("index");
    const QString qx300hs = "20123456";
    // The readings are the row's watts times 10000. For this 300 W model the "on" indices run from
    // 27 at 0 W to 37 at rated power: 151.2 W gives 32 and 299.9 W gives 36.
    QTest::newRow("on 151.2 W") << qx300hs << 0 << 0 << qint64(1512000) << 32;
    QTest::newRow("on 299.9 W") << qx300hs << 0 << 0 << qint64(2999000) << 36;
    QTest::newRow("on 300 W") << qx300hs << 0 << 0 << qint64(3000000) << 37;
    // Readings above rated stay at the top index, 37, and negative readings stay at 27.
    QTest::newRow("over rated stays in class") << qx300hs << 0 << 0 << qint64(9000000) << 37;
    QTest::newRow("on 0 W") << qx300hs << 0 << 0 << qint64(0) << 27;
    QTest::newRow("negative reading") << qx300hs << 0 << 0 << qint64(-50000) << 27;
    QTest::newRow("fault") << qx300hs << 2 << 0 << qint64(0) << 26;
    QTest::newRow("off") << qx300hs << 1 << 0 << qint64(1512000) << 38;
    QTest::newRow("null") << qx300hs << 3 << 0 << qint64(0) << 38;
    // A nonzero busy count overrides both state and power: busy 3 gives 210, and busy 8 gives 215
    // even in state 2.
    QTest::newRow("busy 3") << qx300hs << 0 << 3 << qint64(0) << 210;
    QTest::newRow("busy 8") << qx300hs << 2 << 8 << qint64(0) << 215;
    QTest::newRow("last class full") << "62000001" << 0 << 0 << qint64(20000000) << 206;
    QTest::newRow("last class off") << "62000001" << 1 << 0 << qint64(0) << 207;
    QTest::newRow("unknown model") << "99000001" << 1 << 0 << qint64(0) << 12;
    // Letters in the ID give index 1 here instead of an exception.
    QTest::newRow("letters in ID") << "AB000001" << 0 << 0 << qint64(0) << 1;
}

void TestModelCatalogue::iconIndex()
{
    QFETCH(QString, id);
    QFETCH(int, state);
    QFETCH(int, busy);
    QFETCH(qint64, acPower);
    QFETCH(int, index);
    QCOMPARE(InverterIconIndex(id, state, busy, acPower), index);
}

// Creates a non-GUI application object before the tests run.
QTEST_GUILESS_MAIN(TestModelCatalogue)
#include "tst_model_catalogue.moc"
