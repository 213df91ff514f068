// Every log line a user can read comes from the language table: no AppendLog( in these
// folders starts its text with a string literal (which would show in English in a Chinese
// window). Lines may add literal punctuation or numbers to a table text.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {
// AppendLog( whose text argument (after the first comma) opens with a literal, on the same
// line or a later one.
const QRegularExpression &literalText()
{
    static const QRegularExpression rx(QString::fromLatin1(
        "AppendLog\\s*\\([^,;]*,\\s*(?:(?:QStringLiteral|QLatin1String|QLatin1StringView|QString)\\s*\\(\\s*)?u?\""));
    return rx;
}
}  // namespace

class TestLogTexts : public QObject {
    Q_OBJECT

private slots:
    void logLinesComeFromTheTable_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("link") << QStringLiteral("link");
        // store/ joins the table once its own lines come from the language table.
    }
    void logLinesComeFromTheTable()
    {
        QFETCH(QString, folder);
        const QString root = QFINDTESTDATA(QStringLiteral("../../src/") + folder);
        QVERIFY2(!root.isEmpty() && QDir(root).exists(), qPrintable(folder));
        QStringList found;
        int files = 0;
        QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            ++files;
            const QString text = QString::fromUtf8(f.readAll());
            for (auto m = literalText().globalMatch(text); m.hasNext();) {
                const auto hit = m.next();
                const int line = int(text.left(hit.capturedStart()).count(QLatin1Char('\n'))) + 1;
                found << QStringLiteral("%1:%2: %3").arg(QFileInfo(f).fileName()).arg(line).arg(hit.captured());
            }
        }
        QVERIFY(files > 0);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }

    // The check itself finds the forms it is meant to find, and passes a table text.
    void theCheckFindsLiterals_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("literal");
        QTest::newRow("QStringLiteral") << QStringLiteral("m_log->AppendLog(false, QStringLiteral(\"Port lost\"));") << true;
        QTest::newRow("next line") << QStringLiteral("log->AppendLog(true,\n      QStringLiteral(\"x %1\").arg(n));") << true;
        QTest::newRow("plain") << QStringLiteral("AppendLog(ok, \"text\");") << true;
        QTest::newRow("table") << QStringLiteral("AppendLog(false, LangText(Txt::Failed) + QLatin1String(\":[\"));") << false;
        QTest::newRow("variable") << QStringLiteral("m_log->AppendLog(true, line);") << false;
    }
    void theCheckFindsLiterals()
    {
        QFETCH(QString, code);
        QTEST(literalText().match(code).hasMatch(), "literal");
    }
};

QTEST_MAIN(TestLogTexts)
#include "tst_log_texts.moc"
