// Every line a user can read in the log comes from the language table: no log call in the
// listed folders, and no description of a database failure that a log line carries, is given
// a text of words written in the code.

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QString Source = QStringLiteral(PVMON_SOURCE_DIR);

// "folder/file:line: text" for every literal of words inside a call that ends up in the log.
QStringList literalLogTexts(const QString &path, const QString &folder)
{
    static const QRegularExpression call(
        QStringLiteral("\\b(AppendLog|describeSysError|describeDetailError|fileFailed)\\s*\\("));
    static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
    static const QRegularExpression words(QStringLiteral("[A-Za-z]{2,}"));
    QStringList found;
    const QDir dir(path);
    for (const QString &name : dir.entryList({QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        for (auto it = call.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const qsizetype end = text.indexOf(QLatin1Char(';'), m.capturedEnd());
            const QString args = text.mid(m.capturedEnd(), end < 0 ? -1 : end - m.capturedEnd());
            for (auto lit = literal.globalMatch(args); lit.hasNext();) {
                const QString t = lit.next().captured(1);
                if (words.match(t).hasMatch())
                    found << QStringLiteral("%1/%2:%3: %4")
                                 .arg(folder, name)
                                 .arg(text.left(m.capturedStart()).count(QLatin1Char('\n')) + 1)
                                 .arg(t);
            }
        }
    }
    return found;
}

}  // namespace

class TestLogTexts : public QObject {
    Q_OBJECT

private slots:
    void logLinesComeFromTheLanguageTable_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("link") << QStringLiteral("src/link");
        QTest::newRow("store") << QStringLiteral("src/store");
        QTest::newRow("app") << QStringLiteral("src/app");
        QTest::newRow("views") << QStringLiteral("src/views");
        QTest::newRow("health") << QStringLiteral("src/health");
        QTest::newRow("publish") << QStringLiteral("src/publish");
    }
    void logLinesComeFromTheLanguageTable()
    {
        QFETCH(QString, folder);
        QVERIFY2(QDir(Source + QLatin1Char('/') + folder).exists(), qPrintable(folder));
        const QStringList found = literalLogTexts(Source + QLatin1Char('/') + folder, folder);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }

    // The check itself finds a literal log line, also one written over two lines.
    void checkFindsALiteral()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile f(dir.filePath(QStringLiteral("sample.cpp")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("void f(LogSink *log) {\n    log->AppendLog(false,\n        QStringLiteral(\"Cannot open it\"));\n"
                "    log->AppendLog(true, LangText(Txt::DetailSaved) + QLatin1String(\":[\"));\n}\n");
        f.close();
        const QStringList found = literalLogTexts(dir.path(), QStringLiteral("sample"));
        QCOMPARE(found.size(), 1);
        QVERIFY2(found.first().endsWith(QStringLiteral("sample.cpp:2: Cannot open it")), qPrintable(found.first()));
    }
};

QTEST_APPLESS_MAIN(TestLogTexts)
#include "tst_log_texts.moc"
