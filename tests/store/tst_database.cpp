// The two database files: creation from the schema, existing files left alone, and the
// failures a user can meet (missing folder, unreadable file).

#include "support/store_fixture.h"

#include "store/history_writer.h"
#include "store/store_thread.h"

#include <QSemaphore>

#include <QFile>
#include <QSqlDatabase>
#include <QProcess>
#include <QSqlError>
#include <cstdio>
#include <QtTest>

class TstDatabase : public QObject {
    Q_OBJECT
private slots:
    void missingFilesAreCreatedWithSchemaAndSettingsRow();
    void existingFilesAreOpenedAsTheyAre();
    void unusableFileGivesOneLineNamingIt_data();
    void unusableFileGivesOneLineNamingIt();
    void switchReportsFailureOnlyByResult();
    void folderWithQuoteInItsName();
    void fileHeldByAnotherProgram();
    void oneFileMadeBesideTheOther_data();
    void oneFileMadeBesideTheOther();
    void writeTransactionRollsBackUnlessCommitted();
    void storeThreadGoneWhileARequestRuns();
};

void TstDatabase::missingFilesAreCreatedWithSchemaAndSettingsRow()
{
    StoreFixture f(false);
    QVERIFY(!QFile::exists(f.settings.sysDbPath));
    QVERIFY2(f.load(), qPrintable(f.log.dump()));
    QVERIFY(QFile::exists(f.settings.sysDbPath));
    QVERIFY(QFile::exists(f.settings.detailDbPath));

    // The single settings row holds the values of a reinitialised system.
    const auto row = f.rows(Db::System, "SELECT IFFIRST, ILANGUAGE, SCANINTERVAL, SCANWAITTIME, "
                                        "AUTOPATROL, MODEMPORT FROM SYSTEMINFO");
    QCOMPARE(row.size(), 1);
    QCOMPARE(row[0][0].toInt(), 1);
    QCOMPARE(row[0][1].toInt(), 0);
    QCOMPARE(row[0][2].toInt(), 5);
    QCOMPARE(row[0][3].toDouble(), 0.5);
    QCOMPARE(row[0][4].toInt(), 1);
    QCOMPARE(f.settingsStore->settings().CurrentLanguage, 1);
    QCOMPARE(f.settingsStore->settings().ScanWaitTime, qint64(5000));

    // The history queries are served by indexes on MIDATE and on (MIID, MIDATE).
    const QString segments =
        "SELECT LIST(TRIM(S.RDB$FIELD_NAME), ',') FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S "
        "ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME WHERE I.RDB$RELATION_NAME = ? "
        "GROUP BY I.RDB$INDEX_NAME";
    QStringList detail;
    for (const auto &r : f.rows(Db::Detail, segments, {"DETAILHISTORY"}))
        detail << r[0].toString();
    QVERIFY2(detail.contains("MIDATE"), qPrintable(detail.join(' ')));
    QVERIFY2(detail.contains("MIID,MIDATE"), qPrintable(detail.join(' ')));
    QCOMPARE(f.rows(Db::Detail, segments, {"TOTALPOWER"}).value(0).value(0).toString(), QString("MIDATE"));

    // UTF-8 throughout: a Chinese area name comes back as written.
    QVERIFY(f.exec(Db::System, "INSERT INTO DATAPLUSLIST (DPID, DPNAME) VALUES (?, ?)",
                   {"0001", QString::fromUtf8("东区一号")}));
    QVERIFY(f.load());
    QCOMPARE(f.model->Areas[1].AreaName, QString::fromUtf8("东区一号"));
}

void TstDatabase::existingFilesAreOpenedAsTheyAre()
{
    StoreFixture f;
    QVERIFY(f.load());
    // Make the files differ from what the schema would create.
    QVERIFY(f.exec(Db::System, "DELETE FROM SYSTEMINFO"));
    QVERIFY(f.exec(Db::Detail, "DROP INDEX IX_DETAILHISTORY_MIDATE"));
    QVERIFY(f.exec(Db::Detail, "CREATE TABLE LOCALNOTES (NOTE VARCHAR(10))"));
    f.build();
    QVERIFY(f.db->EnsureDatabaseFiles());
    QVERIFY(f.load());
    QCOMPARE(f.value(Db::System, "SELECT COUNT(*) FROM SYSTEMINFO").toInt(), 0);
    QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = "
                                 "'IX_DETAILHISTORY_MIDATE'").toInt(), 0);
    QCOMPARE(f.value(Db::Detail, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = "
                                 "'LOCALNOTES'").toInt(), 1);
}

void TstDatabase::unusableFileGivesOneLineNamingIt_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("corrupt system file") << "corrupt";
    QTest::newRow("folder cannot be made") << "blocked-folder";
}

void TstDatabase::unusableFileGivesOneLineNamingIt()
{
    QFETCH(QString, kind);
    StoreFixture f(false);
    if (kind == "corrupt") {
        QVERIFY(QDir().mkpath(f.home() + "/SysData"));
        QFile bad(f.settings.sysDbPath);
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(QByteArray(64 * 1024, 'x'));
        bad.close();
    } else {
        // A plain file where the data folder should be.
        QFile blocker(f.home() + "/SysData");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
    }
    f.build();
    QVERIFY(!f.load());
    int errors = 0;
    for (const auto &l : f.log.lines)
        if (!l.ok) {
            ++errors;
            QVERIFY2(l.text.contains("PVMSYSTEM.FDB"), qPrintable(l.text));
        }
    QCOMPARE(errors, 1);
    QCOMPARE(f.model->InverterCount, 0);
    if (kind == "corrupt")
        QCOMPARE(QFileInfo(f.settings.sysDbPath).size(), qint64(64 * 1024));  // never replaced
}

void TstDatabase::switchReportsFailureOnlyByResult()
{
    StoreFixture f(false);
    QVERIFY(!f.db->SwitchSysCon(true, false));  // no file yet: not created behind the schema
    QVERIFY(!QFile::exists(f.settings.sysDbPath));
    QVERIFY(f.log.lines.isEmpty());
    QVERIFY(f.db->EnsureDatabaseFiles());
    QVERIFY(f.db->SwitchSysCon(true, false));
    QVERIFY(f.db->SysCon().isOpen());
    QVERIFY(f.db->SwitchSysCon(true, true));
    QVERIFY(f.db->SwitchSysCon(false, false));
    QVERIFY(!f.db->SysCon().isOpen());
}

void TstDatabase::folderWithQuoteInItsName()
{
    StoreFixture f(false);
    f.settings.sysDbPath = f.home() + "/it's data/SysData/PVMSYSTEM.FDB";
    f.settings.detailDbPath = f.home() + "/it's data/SysData/PVMDETAIL.FDB";
    f.build();
    QVERIFY2(f.load(), qPrintable(f.log.dump()));
    QVERIFY(QFile::exists(f.settings.detailDbPath));
    QCOMPARE(f.value(Db::System, "SELECT SCANINTERVAL FROM SYSTEMINFO").toInt(), 5);
}

void TstDatabase::fileHeldByAnotherProgram()
{
    // Fresh files this process has not attached to (an engine keeps a file it has opened).
    StoreFixture f;

    // A second program with its own embedded engine holds the file while it is attached.
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PVMON_TEST_HOLD_DB", f.settings.sysDbPath);
    holder.setProcessEnvironment(env);
    holder.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(holder.waitForStarted(10000));
    QByteArray seen;
    while (!seen.contains("attached") && holder.waitForReadyRead(20000))
        seen += holder.readAllStandardOutput();
    QVERIFY2(seen.contains("attached"), seen.constData());

    QVERIFY(!f.load());
    QCOMPARE(f.log.lines.size(), 1);
    QVERIFY(!f.log.lines[0].ok);
    QVERIFY2(f.log.lines[0].text.contains("PVMSYSTEM.FDB"), qPrintable(f.log.lines[0].text));
    putInverter(*f.model, "12000002");
    QVERIFY(!f.saveList());
    QCOMPARE(f.log.count("PVMSYSTEM.FDB"), 2);

    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(20000));
    f.build();
    QVERIFY2(f.load(), qPrintable(f.log.dump()));
    QCOMPARE(f.model->InverterCount, 0);  // the blocked save wrote nothing
}

void TstDatabase::oneFileMadeBesideTheOther_data()
{
    QTest::addColumn<QString>("removed");  // file names, comma separated
    QTest::addColumn<QString>("logged");   // the file the one line names; empty: no line
    QTest::newRow("fresh installation") << "PVMSYSTEM.FDB,PVMDETAIL.FDB" << QString();
    QTest::newRow("history file gone") << "PVMDETAIL.FDB" << "PVMDETAIL.FDB";
    QTest::newRow("system file gone") << "PVMSYSTEM.FDB" << "PVMSYSTEM.FDB";
}

void TstDatabase::oneFileMadeBesideTheOther()
{
    QFETCH(QString, removed);
    QFETCH(QString, logged);
    StoreFixture f;
    for (const QString &name : removed.split(','))
        QVERIFY(QFile::remove(f.home() + "/SysData/" + name));
    QVERIFY(f.db->EnsureDatabaseFiles());
    QVERIFY(QFile::exists(f.settings.sysDbPath) && QFile::exists(f.settings.detailDbPath));
    if (logged.isEmpty()) {
        QVERIFY2(f.log.lines.isEmpty(), qPrintable(f.log.dump()));
        return;
    }
    QCOMPARE(f.log.lines.size(), 1);
    const QString line = f.log.lines[0].text;
    QVERIFY2(line.startsWith("The database " + QDir::toNativeSeparators(f.home() + "/SysData/" + logged)),
             qPrintable(line));
    QVERIFY2(line.contains(logged == "PVMDETAIL.FDB" ? "history starts afresh" : "start afresh"), qPrintable(line));
    QVERIFY(f.load());
}

void TstDatabase::writeTransactionRollsBackUnlessCommitted()
{
    StoreFixture f;
    QVERIFY(f.db->SwitchSysCon(true, false));
    const QString insert = "INSERT INTO DATAPLUSLIST (DPID, DPNAME) VALUES (?, ?)";
    auto write = [&](const QString &id, bool commit) {
        WriteTransaction tx(f.db->SysCon());
        QVERIFY(tx.begin());
        QSqlQuery q(tx.con);
        QVERIFY(q.prepare(insert));
        q.addBindValue(id);
        q.addBindValue("Area " + id);
        QVERIFY(q.exec());
        if (commit)
            QVERIFY(tx.commit());
        QCOMPARE(tx.isOpen(), !commit);
    };
    write("0001", false);  // left without a commit: rolled back on the way out
    write("0002", true);
    write("0003", false);
    QCOMPARE(f.rows(Db::System, "SELECT DPID FROM DATAPLUSLIST ORDER BY DPID"), (QList<QVariantList>{{"0002"}}));
    // The connection is back in auto-commit mode.
    QVERIFY(f.db->SysCon().transaction());
    QVERIFY(f.db->SysCon().rollback());
}

// The holder: attaches to the file named by PVMON_TEST_HOLD_DB, says so, and stays attached
// until its standard input closes.
static int holdDatabase(const QString &path)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", "holder");
        db.setDatabaseName(path);
        db.setUserName("SYSDBA");
        if (!db.open()) {
            std::fputs(qPrintable(db.lastError().text()), stdout);
            return 1;
        }
        std::fputs("attached\n", stdout);
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("holder");
    return 0;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString hold = qEnvironmentVariable("PVMON_TEST_HOLD_DB");
    if (!hold.isEmpty())
        return holdDatabase(hold);
    TstDatabase test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_database.moc"

// The store thread is destroyed while a request still runs (a server that stopped answering;
// a test or bench that ends without waiting): the request finishes on live attachments, a
// writer and a log of its own, and its lines reach no one.
void TstDatabase::storeThreadGoneWhileARequestRuns()
{
    StoreFixture f(false);
    QVERIFY(f.db->EnsureDatabaseFiles());
    auto held = std::make_shared<QSemaphore>();
    auto done = std::make_shared<QSemaphore>();
    auto wrote = std::make_shared<std::atomic<bool>>(false);
    {
        StoreThread store(f.settings, &f.log);
        store.run([held, done, wrote](StoreContext &c) {
            held->acquire();
            // What a request of a late store does: the files, the writer and the log.
            const bool opened = c.db.SwitchDetailCon(true, false);
            c.history.Flush();
            c.db.log()->AppendLog(false, QStringLiteral("a line after the end"));
            *wrote = opened;
            done->release();
        });
        QVERIFY(!store.finish(50));  // still busy: given up on
    }
    f.log.lines.clear();
    held->release();
    QVERIFY(done->tryAcquire(1, 30000));
    QVERIFY(wrote->load());
    QCoreApplication::processEvents();
    QVERIFY2(f.log.lines.isEmpty(), qPrintable(f.log.dump()));
}
