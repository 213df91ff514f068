/*
 * Checks StateText. In language 1, states 0 to 3 give fixed English words, "Fault " keeps its
 * trailing blank, and any state outside 0..3 gives an empty string. In languages 2 and 3, each
 * state gives the language-table text with id 228 plus the state, which must be non-empty and
 * differ from the English text.
 */
#include "i18n/lang_table.h"
#include "i18n/state_text.h"

#include <QTest>

class TestStateText : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { InitLangTable(); }
    // Resets the language so that a value set by one test does not carry over into the next.
    void cleanup() { CurrentLanguage = 0; }
    void english_data();
    void english();
    void followsCurrentLanguage();
};

void TestStateText::english_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::newRow("on") << 0 << "On";
    QTest::newRow("off") << 1 << "Off";
    QTest::newRow("fault keeps its blank") << 2 << "Fault ";
    QTest::newRow("null") << 3 << "Null";
    QTest::newRow("outside 0..3") << 4 << "";
    QTest::newRow("negative") << -1 << "";
}

void TestStateText::english()
{
    QFETCH(int, state);
    QFETCH(QString, text);
    CurrentLanguage = 1;
    QCOMPARE(StateText(state), text);
}

void TestStateText::followsCurrentLanguage()
{
    for (int lang = 2; lang <= 3; ++lang) {
        CurrentLanguage = lang;
        for (int state = 0; state <= 3; ++state) {
            QCOMPARE(StateText(state), LangTextIn(lang, 228 + state));
            QVERIFY(!StateText(state).isEmpty());
            QVERIFY(StateText(state) != LangTextIn(1, 228 + state));
        }
    }
}

QTEST_GUILESS_MAIN(TestStateText)
#include "tst_state_text.moc"
