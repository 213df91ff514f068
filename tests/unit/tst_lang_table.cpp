/*
 * Tests the language table through LangTextIn(language, index) and LangText(index), which reads
 * the entry for CurrentLanguage. Columns 1, 2 and 3 are checked as English, Simplified and
 * Traditional Chinese. initTestCase must run InitLangTable before any other slot reads the table.
 * Each slot that changes CurrentLanguage sets it back to 0, so later slots start from the state
 * where every lookup is empty. The data-driven slots pair each _data function with its slot
 * through QFETCH. The file-local helpers compare blanks, accelerator markers and placeholders
 * between English and Chinese texts.
 */
#include <QtTest>

#include "i18n/lang_table.h"
#include "i18n/text_ids.h"

#include <QRegularExpression>

namespace {

// Empty in English; the last four carry Chinese text only.
const QList<int> EnglishEmpty = {87, 118, 122, 124, 125, 126, 127, 152, 212, 213, 236, 237, 330, 549};
// Every index here is also in EnglishEmpty, so these are the entries that are empty in English but
// filled in both Chinese columns.
const QList<int> ChineseOnly = {212, 213, 330, 549};

// Index 13 is treated as empty in all three languages. Index 87 gives true because it is empty in
// English and not Chinese-only; 212 gives false because both Chinese columns fill it.
bool emptyEverywhere(int index)
{
    return index == 13 || (EnglishEmpty.contains(index) && !ChineseOnly.contains(index));
}

// Returns the run of whitespace at the start: " data!" gives " ". An all-blank string is returned
// whole, and so is its trailing run.
QString leadingBlanks(const QString &s)
{
    qsizetype n = 0;
    while (n < s.size() && s.at(n).isSpace())
        ++n;
    return s.left(n);
}

// Walks back from the end while characters are whitespace: "Continue display  " gives two blanks.
QString trailingBlanks(const QString &s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).isSpace())
        --n;
    return s.mid(n);
}

// Accelerator letters, upper-cased, in order; "&&" is a literal ampersand and no marker.
QString acceleratorLetters(QString s)
{
    // Removing "&&" first keeps a literal ampersand from being read as a marker: without this
    // step, "&&L" would yield "L".
    s.remove(QStringLiteral("&&"));
    QString letters;
    // Only an ASCII letter after "&" counts as a marker, so "& " adds nothing here.
    static const QRegularExpression marker(QStringLiteral("&([A-Za-z])"));
    for (const auto &m : marker.globalMatch(s))
        letters += m.captured(1).toUpper();
    return letters;
}

} // namespace

class TstLangTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lookupBeforeSettingsLoadIsEmpty();
    void unfilledColumnsAndAddedTexts();
    void tellingRows_data();
    void tellingRows();
    void textsKeepTheirBlanks_data();
    void textsKeepTheirBlanks();
    void lookupFollowsCurrentLanguage();
    void outOfRangeReadsAsEmpty_data();
    void outOfRangeReadsAsEmpty();
    void everyLanguageFillsTheSameEntries();
    void chineseKeepsMarkersAndBlanks_data();
    void chineseKeepsMarkersAndBlanks();
    void namedTexts_data();
    void namedTexts();
};

namespace {
}

void TstLangTable::initTestCase()
{
    // Before any settings are read the language is 0: every lookup is empty.
    QCOMPARE(CurrentLanguage, 0);
    // Fills the table once for the whole run; every later slot reads what this call stored.
    InitLangTable();
}

void TstLangTable::lookupBeforeSettingsLoadIsEmpty()
{
    // Set explicitly so the result does not depend on which slot ran before.
    CurrentLanguage = 0;
    for (int index : {1, 8, 37, 212, 556})
        QVERIFY2(LangText(index).isEmpty(), qPrintable(QString::number(index)));
}

void TstLangTable::unfilledColumnsAndAddedTexts()
{
    // Entries 0 and 13 are empty in each of the three languages.
    for (int language = 1; language <= 3; ++language) {
        QVERIFY(LangTextIn(language, 0).isEmpty());
        QVERIFY(LangTextIn(language, 13).isEmpty());
    }
    // Texts added after the first 556 are filled in all three languages or in none, and name
    // the same values (%1, %2...), so a Chinese message never loses a number.
    static const QRegularExpression placeholder(QStringLiteral("%[1-9]"));
    // Sorting lets the order of placeholders differ between languages while the count of each must
    // match: "%2 / %1" equals "%1 / %2", but "%1 %1" does not equal "%1".
    auto placeholders = [](const QString &s) {
        QStringList out;
        for (const auto &m : placeholder.globalMatch(s))
            out << m.captured();
        out.sort();
        return out;
    };
    // Covers index 557 up to LangColumns - 1, which is 1199.
    for (int index = 557; index < LangColumns; ++index) {
        const QString &en = LangTextIn(1, index);
        for (int language = 2; language <= 3; ++language) {
            const QString &zh = LangTextIn(language, index);
            const QByteArray where = QStringLiteral("%1/%2").arg(language).arg(index).toUtf8();
            // Each added entry is empty in both languages or filled in both.
            QVERIFY2(zh.isEmpty() == en.isEmpty(), where.constData());
            QVERIFY2(placeholders(zh) == placeholders(en), where.constData());
        }
    }
    // With 1200 columns, the valid indices are 0 to 1199.
    QCOMPARE(LangColumns, 1200);
}

void TstLangTable::tellingRows_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("simplified");
    QTest::addColumn<QString>("traditional");

    // Each row is named after its index, so a failure names the entry.
    auto row = [](int index, const char *en, const char *sc, const char *tc) {
        QTest::addRow("%d", index) << index << QString::fromUtf8(en) << QString::fromUtf8(sc)
                                   << QString::fromUtf8(tc);
    };
    row(1, "Month", "月", "月");
    row(8, "PVMON - Solar Monitoring System", "Aurivo光伏发电监控系统", "Aurivo光伏發電監控系統");
    row(12, "System ready, please connect to DudoVur.", "系统就绪,请联机", "系統就緒,請聯機");
    // Empty English with filled Chinese, as listed in ChineseOnly.
    row(212, "", "组数据成功", "組資料成功");
    row(213, "", "组数据失败", "組數據失敗");
    row(306, "&Company Name:", "公司名称(&C):", "公司名稱(&C):");
    row(330, "", "系统已有", "系統已有");
    // Rows 344 and 407 share the English "Clear" but have different Chinese texts, because an
    // entry is found by its index, not by its English words.
    row(344, "Clear", "清除键", "清除鍵");
    row(407, "Clear", "清空日志", "清空日誌");
    row(489, "Communication timeout", "指令等待时间", "指令等待時間");
    row(496, "Today", "今天收益", "今天收益");
    row(497, "Total", "总收益", "總收益");
    row(498, "Today", "今天发电量", "今天發電量");
    row(499, "Total", "总发电量", "總發電量");
    row(500, "=Trees", "=植树", "=植樹");
    row(546, "DudoVur found @ ", "发现DudoVur @ ", "發現DudoVur @ ");
    row(549, "", "棵", "棵");
}

// The names stand for the entries the code means; a shifted number shows here.
void TstLangTable::namedTexts_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("english");
    // The enum value is the table index, so a shift in the enum's numbering fails this row.
    QTest::newRow("TabOverviews") << int(Txt::TabOverviews) << QStringLiteral("Overviews");
    QTest::newRow("Setup") << int(Txt::Setup) << QStringLiteral("Setup");
    QTest::newRow("Failed") << int(Txt::Failed) << QStringLiteral("Failed");
    QTest::newRow("Succeed") << int(Txt::Succeed) << QStringLiteral("Succeed");
    QTest::newRow("NoSerialPort") << int(Txt::NoSerialPort) << QStringLiteral("DudoVur Port is not avaliable!");
    QTest::newRow("FoundId") << int(Txt::FoundId) << QStringLiteral(", ID:");
    QTest::newRow("NoDudoVurFirst") << int(Txt::NoDudoVurFirst)
                                    << QStringLiteral("Sorry, System could not find any DudoVur.");
    QTest::newRow("NoDudoVurLast") << int(Txt::NoDudoVurLast) << QStringLiteral("4. Restart computer and test again;");
    QTest::newRow("StateOn") << int(Txt::StateOn) << QStringLiteral("On");
    QTest::newRow("StateNull") << int(Txt::StateNull) << QStringLiteral("Null");
}

void TstLangTable::namedTexts()
{
    QFETCH(int, index);
    QFETCH(QString, english);
    // Only the English column is compared.
    QCOMPARE(LangTextIn(1, index), english);
}

void TstLangTable::tellingRows()
{
    QFETCH(int, index);
    QFETCH(QString, english);
    QFETCH(QString, simplified);
    QFETCH(QString, traditional);
    QCOMPARE(LangTextIn(1, index), english);
    QCOMPARE(LangTextIn(2, index), simplified);
    QCOMPARE(LangTextIn(3, index), traditional);
}

void TstLangTable::textsKeepTheirBlanks_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("english");

    // QCOMPARE is exact, so a table that trimmed blanks would fail these rows.
    QTest::newRow("trailing blank") << 10 << QStringLiteral("Close port ");
    QTest::newRow("disconnect") << 9 << QStringLiteral("disconnect ");
    QTest::newRow("two trailing blanks") << 36 << QStringLiteral("Continue display  ");
    QTest::newRow("leading blank") << 44 << QStringLiteral(" data!");
    QTest::newRow("both sides") << 211 << QStringLiteral(" collect instruction ");
    QTest::newRow("literal ampersand") << 311 << QStringLiteral("DudoVur && Inverter Setup");
    QTest::newRow("accelerator") << 273 << QStringLiteral("&Language");
    QTest::newRow("inner quotes")
        << 551
        << QStringLiteral("*After modifying the system settings, you need to press the \"Save "
                          "Settings\" button to make the new settings take effect.*");
    // The trailing character is a single non-ASCII ellipsis, so a decoding mismatch fails this
    // row.
    QTest::newRow("non-ASCII") << 48 << QStringLiteral("Devices disconnected…");
    // 556 is the last entry of the first block, which the other loops cover from index 1.
    QTest::newRow("last") << 556
                          << QStringLiteral("Please stop the inverter scanning first, Then "
                                            "delete the inverters!");
}

void TstLangTable::textsKeepTheirBlanks()
{
    QFETCH(int, index);
    QFETCH(QString, english);
    QCOMPARE(LangTextIn(1, index), english);
}

void TstLangTable::lookupFollowsCurrentLanguage()
{
    CurrentLanguage = 1;
    // 212 is empty in English although both Chinese columns fill it.
    QVERIFY(LangText(212).isEmpty());
    QCOMPARE(LangText(37), QStringLiteral("Are you sure to exit system?"));
    CurrentLanguage = 2;
    QCOMPARE(LangText(212), QStringLiteral("组数据成功"));
    CurrentLanguage = 3;
    QCOMPARE(LangText(212), QStringLiteral("組資料成功"));
    // The lookup hands out the stored string itself, not a copy.
    QCOMPARE(&LangText(212), &LangTextIn(3, 212));
    // Restores the empty-lookup state for the slots that follow.
    CurrentLanguage = 0;
}

void TstLangTable::outOfRangeReadsAsEmpty_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("index");

    QTest::newRow("language 0") << 0 << 1;
    QTest::newRow("language 4") << 4 << 1;
    QTest::newRow("negative language") << -1 << 1;
    QTest::newRow("negative index") << 1 << -1;
    // LangColumns is one past the last valid index.
    QTest::newRow("index LangColumns") << 1 << LangColumns;
    QTest::newRow("huge index") << 2 << (1 << 30);
}

void TstLangTable::outOfRangeReadsAsEmpty()
{
    QFETCH(int, language);
    QFETCH(int, index);
    QVERIFY(LangTextIn(language, index).isEmpty());
    // LangText must give the same empty result when the out-of-range language comes from
    // CurrentLanguage.
    CurrentLanguage = language;
    QVERIFY(LangText(index).isEmpty());
    CurrentLanguage = 0;
}

void TstLangTable::everyLanguageFillsTheSameEntries()
{
    for (int index = 1; index <= 556; ++index) {
        // English is empty exactly at 13 and at the EnglishEmpty indices; the Chinese columns are
        // empty exactly where emptyEverywhere holds.
        QVERIFY2(LangTextIn(1, index).isEmpty() == (index == 13 || EnglishEmpty.contains(index)),
                 qPrintable(QStringLiteral("index %1, English").arg(index)));
        for (int language = 2; language <= 3; ++language)
            QVERIFY2(LangTextIn(language, index).isEmpty() == emptyEverywhere(index),
                     qPrintable(QStringLiteral("index %1, language %2").arg(index).arg(language)));
    }
}

void TstLangTable::chineseKeepsMarkersAndBlanks_data()
{
    QTest::addColumn<int>("language");
    QTest::newRow("Simplified") << 2;
    QTest::newRow("Traditional") << 3;
}

void TstLangTable::chineseKeepsMarkersAndBlanks()
{
    QFETCH(int, language);
    static const QRegularExpression captionMarker(QStringLiteral("\\(&([A-Za-z])\\)"));
    for (int index = 1; index <= 556; ++index) {
        const QString &en = LangTextIn(1, index);
        const QString &zh = LangTextIn(language, index);
        // Entries with empty English are skipped, so the Chinese-only entries are not checked
        // here.
        if (en.isEmpty())
            continue;
        const QByteArray where = QStringLiteral("%1: \"%2\" / \"%3\"").arg(index).arg(en, zh).toUtf8();
        // A blank at either end carries over: "Close port " needs the same single trailing blank
        // in Chinese.
        QVERIFY2(leadingBlanks(zh) == leadingBlanks(en), where.constData());
        QVERIFY2(trailingBlanks(zh) == trailingBlanks(en), where.constData());
        QVERIFY2(zh.count(QStringLiteral("&&")) == en.count(QStringLiteral("&&")), where.constData());
        // A caption's marker moves behind the Chinese caption as "(&X)".
        QVERIFY2(acceleratorLetters(zh) == acceleratorLetters(en), where.constData());
        QString inParentheses;
        // Collects only letters written as "(&X)". Matching them to all marker letters requires
        // every Chinese marker to sit in parentheses, as "公司名称(&C):" gives "C" both ways.
        for (const auto &m : captionMarker.globalMatch(zh))
            inParentheses += m.captured(1).toUpper();
        QVERIFY2(inParentheses == acceleratorLetters(zh), where.constData());
        QString zhMarkers = zh;
        zhMarkers.remove(QStringLiteral("&&"));
        // A lone "&" that marks nothing (followed by a blank) stays a lone "&".
        QString enRest = en;
        enRest.remove(QStringLiteral("&&"));
        // After "&&" is removed, the counts of single "&" must match, which also covers an "&"
        // followed by a blank.
        QVERIFY2(zhMarkers.count(u'&') == enRest.count(u'&'), where.constData());
    }
}

// Builds no application object, since the table is read without one.
QTEST_APPLESS_MAIN(TstLangTable)
#include "tst_lang_table.moc"
