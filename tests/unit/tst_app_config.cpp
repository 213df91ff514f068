/*
 * Tests the application's configuration handling: the data and configuration paths, window
 * geometry saved to and restored from its INI-style file, the language setting written into
 * pvmonys.cfg without disturbing other bytes, the file's modes, where the database password comes
 * from, and the main window's first placement. Before each test, init points PVMON_HOME and
 * XDG_CONFIG_HOME into a fresh temporary folder and calls InitAppPaths, so every test starts with
 * no files; cleanup deletes the folder. The program runs on a 1280 x 800 offscreen screen, so the
 * geometry checks have known bounds.
 */
#include "support/offscreen_screen.h"
#include "app/app_config.h"
#include "app/main_window.h"
#include "app/system_init.h"
#include "common/seams.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "support/test_doubles.h"

#include <QDir>
#include <QFile>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>
#include <QWidget>

#include <sys/stat.h>

// Each test gets its own data folder (PVMON_HOME) and user configuration folder
// (XDG_CONFIG_HOME) inside a fresh temporary folder.
class TestAppConfig : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void configFileKeptPrivate();

    void pathsFollowDataFolder();
    void restoreGeometry_data();
    void restoreGeometry();
    void saveGeometryKeepsOtherSections();
    void saveLanguageKeepsForeignKeys();
    void configFileModes_data();
    void configFileModes();
    void saveLanguageCreatesMissingFolder();
    void saveLanguageReportsUnwritableFolder();
    void saveLanguageLeavesFileAlone_data();
    void saveLanguageLeavesFileAlone();
    void dbPassword_data();
    void dbPassword();
    void systemInitFillsSettings();
    void mainWindowFirstRunPlacementAndClose();
    void mainWindowRestoresSavedGeometry();

private:
    void writeFile(const QString &path, const QByteArray &text);
    QString dataDir() const { return m_dir->filePath("data"); }

    // Held by pointer so that each test gets a new folder and cleanup can delete it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestAppConfig::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(dataDir()));
    qputenv("PVMON_HOME", dataDir().toUtf8());
    qputenv("XDG_CONFIG_HOME", m_dir->filePath("config").toUtf8());
    // Cleared so that a password set in the shell running the tests cannot win over the file-based
    // rows of dbPassword.
    qunsetenv("PVMON_DB_PASSWORD");
    // The paths are taken from the environment, so this must follow the qputenv calls; tests that
    // move PVMON_HOME call it again.
    QVERIFY(InitAppPaths());
    InitLangTable();
    // Reset for each test; the tests that depend on the language set their own value.
    CurrentLanguage = 1;
}

void TestAppConfig::cleanup()
{
    m_dir.reset();
}

void TestAppConfig::writeFile(const QString &path, const QByteArray &text)
{
    // A failing QVERIFY returns from this helper only, so the calling test goes on to its own
    // checks.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

void TestAppConfig::pathsFollowDataFolder()
{
    // DataDir is expected to be absolute and to end with a slash, so the other paths are built by
    // plain appending.
    const QString data = QDir(dataDir()).absolutePath() + "/";
    QCOMPARE(DataDir(), data);
    QCOMPARE(ConfigFilePath(), data + "pvmonys.cfg");
    QCOMPARE(SysDbPath(), data + "SysData/PVMSYSTEM.FDB");
    QCOMPARE(DetailDbPath(), data + "SysData/PVMDETAIL.FDB");
    // The geometry file sits under XDG_CONFIG_HOME, not under the data folder.
    QCOMPARE(GeometryFilePath(), m_dir->filePath("config") + "/cAppPVMONcfg.cfg");
    QVERIFY(AppDataDir().endsWith('/'));
}

void TestAppConfig::restoreGeometry_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QRect>("expected");  // x, y, width, height
    // The place the widget is given before the restore; rows that expect it show that nothing was
    // applied.
    const QRect designed(40, 30, 500, 400);
    QTest::newRow("all keys") << QByteArray("[frmMain]\nTop=11\nLeft=22\nHeight=333\nWidth=444\n")
                              << QRect(22, 11, 444, 333);
    // A missing size key defaults to 300 and a missing position key defaults to 0, as the rows
    // below also show.
    QTest::newRow("missing Height gives 300")
        << QByteArray("[frmMain]\nTop=11\nLeft=22\nWidth=444\n") << QRect(22, 11, 444, 300);
    QTest::newRow("empty section gives every default") << QByteArray("[frmMain]\n") << QRect(0, 0, 300, 300);
    QTest::newRow("unreadable number gives its default")
        << QByteArray("[frmMain]\nTop=abc\nLeft=22\nHeight=333\nWidth=444\n") << QRect(22, 0, 444, 333);
    // Section and key names match in any case, CRLF line ends are read, and spaces around the
    // equals sign are ignored.
    QTest::newRow("names in another case")
        << QByteArray("[FRMMAIN]\r\ntop = 11\r\nLEFT=22\r\nheight=333\r\nwidth=444\r\n") << QRect(22, 11, 444, 333);
    // Of two Top keys the first, 11, is used.
    QTest::newRow("first of a repeated key")
        << QByteArray("[frmMain]\nTop=11\nTop=99\nLeft=22\nHeight=333\nWidth=444\n") << QRect(22, 11, 444, 333);
    QTest::newRow("other window only") << QByteArray("[frmAbout]\nTop=1\nLeft=2\n") << designed;
    QTest::newRow("no file") << QByteArray() << designed;
    // A window from a monitor that is gone comes back centred on the (offscreen) screen.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // With the whole 1280 x 800 screen available, this is (390, 200): (1280 - 500) / 2 and (800 -
    // 400) / 2.
    const QRect centred(area.x() + (area.width() - 500) / 2, area.y() + (area.height() - 400) / 2, 500, 400);
    // Left 2600 lies past the right edge of the 1280-wide screen.
    QTest::newRow("off every screen")
        << QByteArray("[frmMain]\nTop=1500\nLeft=2600\nHeight=400\nWidth=500\n") << centred;
    // Top -390 with height 400 leaves only 10 pixels of the window on the screen, and its top edge
    // is above the screen, so it is centred.
    QTest::newRow("title bar above the screen")
        << QByteArray("[frmMain]\nTop=-390\nLeft=100\nHeight=400\nWidth=500\n") << centred;
    // A saved place within reach is applied as it is, with no centring.
    QTest::newRow("partly off, title bar in reach")
        << QByteArray("[frmMain]\nTop=300\nLeft=600\nHeight=400\nWidth=500\n") << QRect(600, 300, 500, 400);
}

void TestAppConfig::restoreGeometry()
{
    QFETCH(QByteArray, file);
    QFETCH(QRect, expected);
    // Only the null array of the "no file" row skips the write, so the restore finds no file.
    if (!file.isNull())
        writeFile(GeometryFilePath(), file);
    QWidget w;
    // The object name chooses the section, here frmMain.
    w.setObjectName("frmMain");
    w.move(40, 30);
    w.resize(500, 400);
    RestoreWindowGeometry(&w);
    QCOMPARE(QRect(w.pos(), w.size()), expected);
}

void TestAppConfig::saveGeometryKeepsOtherSections()
{
    // Holds another window's section and an unknown key in frmMain; the save must change only the
    // four geometry keys.
    writeFile(GeometryFilePath(), "[frmAbout]\nTop=5\n\n[frmMain]\nTop=1\nExtra=kept\n");
    QWidget w;
    w.setObjectName("frmMain");
    w.move(70, 60);
    w.resize(640, 480);
    QVERIFY(SaveWindowGeometry(&w));

    const QSettings s(GeometryFilePath(), QSettings::IniFormat);
    // Top is stored from y and Left from x.
    QCOMPARE(s.value("frmMain/Top").toInt(), 60);
    QCOMPARE(s.value("frmMain/Left").toInt(), 70);
    QCOMPARE(s.value("frmMain/Height").toInt(), 480);
    QCOMPARE(s.value("frmMain/Width").toInt(), 640);
    QCOMPARE(s.value("frmMain/Extra").toString(), QString("kept"));
    QCOMPARE(s.value("frmAbout/Top").toInt(), 5);
}

void TestAppConfig::saveLanguageKeepsForeignKeys()
{
    // Comments, Windows paths, lists, quotes, other spellings and line ends are not ours to rewrite.
    const QByteArray before = "; written by the installer\r\n[Paths]\r\nInstallDir=C:\\Program Files\\PVMON\r\n"
                              "Ports=COM1,COM2\r\nTitle=\"plant 7\"\r\n\r\n[system]\r\nsystemlanguage=1\r\n"
                              "Owner=plant 7\r\n\r\n[Database]\r\nDbPassword=s3;cr\\et\r\n";
    writeFile(ConfigFilePath(), before);
    CurrentLanguage = 3;
    QVERIFY(SaveLanguageSetting());
    QFile f(ConfigFilePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray expected = before;
    // The expected bytes equal the old file except for this one line, whose key spelling becomes
    // SystemLanguage; the comment line, CRLF ends, quotes and backslashes stay as they were.
    expected.replace("systemlanguage=1", "SystemLanguage=3");
    QCOMPARE(f.readAll(), expected);
    f.close();

    // A file without the section gets it added at the end.
    writeFile(ConfigFilePath(), "[Other]\nKey=1");
    CurrentLanguage = 2;
    QVERIFY(SaveLanguageSetting());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The section is found whatever its case ([system] above). A file whose last line has no
    // newline gets one before the added section.
    QCOMPARE(f.readAll(), QByteArray("[Other]\nKey=1\n[System]\nSystemLanguage=2\n"));
    f.close();

    // A byte order mark before the first section does not hide it.
    writeFile(ConfigFilePath(), "\xEF\xBB\xBF[System]\nSystemLanguage=1\n");
    // CurrentLanguage is still 2 from the case above.
    QVERIFY(SaveLanguageSetting());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("\xEF\xBB\xBF[System]\nSystemLanguage=2\n"));
}

// pvmonys.cfg may hold the database server's password: a new file is readable by its owner
// only, and a file the user made keeps the mode they gave it.
void TestAppConfig::configFileModes_data()
{
    QTest::addColumn<int>("before");  // -1: no file yet
    QTest::addColumn<int>("after");
    QTest::newRow("new file") << -1 << 0600;
    QTest::newRow("existing 0644 kept") << 0644 << 0644;
    QTest::newRow("existing 0640 kept") << 0640 << 0640;
}

void TestAppConfig::configFileModes()
{
    QFETCH(int, before);
    QFETCH(int, after);
    // Encoded for the POSIX calls below.
    const QByteArray path = QFile::encodeName(ConfigFilePath());
    if (before >= 0) {
        writeFile(ConfigFilePath(), "[Database]\nDbPassword=secret\n");
        QCOMPARE(::chmod(path.constData(), mode_t(before)), 0);
    }
    // Under umask 022, a file made with default permissions would be 0644, so the expected 0600
    // can only come from the code setting the mode. The umask is put back before any check can end
    // the test.
    const mode_t mask = ::umask(022);
    CurrentLanguage = 2;
    const bool saved = SaveLanguageSetting();
    ::umask(mask);
    QVERIFY(saved);
    struct stat st = {};
    QCOMPARE(::stat(path.constData(), &st), 0);
    // Only the permission bits are compared; the file-type bits are masked out.
    QCOMPARE(int(st.st_mode & 0777), after);
    QCOMPARE(QSettings(ConfigFilePath(), QSettings::IniFormat).value("System/SystemLanguage").toInt(), 2);
}

void TestAppConfig::saveLanguageCreatesMissingFolder()
{
    // Neither folder exists yet, so the save has to make both levels.
    const QString fresh = m_dir->filePath("new/home");
    qputenv("PVMON_HOME", fresh.toUtf8());
    // Called again so that the paths follow the new PVMON_HOME.
    QVERIFY(InitAppPaths());
    CurrentLanguage = 2;
    QVERIFY(SaveLanguageSetting());
    const QSettings s(fresh + "/pvmonys.cfg", QSettings::IniFormat);
    QCOMPARE(s.value("System/SystemLanguage").toInt(), 2);
}

void TestAppConfig::saveLanguageReportsUnwritableFolder()
{
    // A data "folder" that is a plain file cannot hold the configuration file, even for root.
    const QString blocker = m_dir->filePath("not-a-folder");
    writeFile(blocker, "x");
    qputenv("PVMON_HOME", blocker.toUtf8());
    QVERIFY(InitAppPaths());
    QVERIFY(!SaveLanguageSetting());

    // The configuration folder is placed under the same plain file, so the geometry save has no
    // folder it can make either.
    qputenv("XDG_CONFIG_HOME", (blocker + "/config").toUtf8());
    QWidget w;
    w.setObjectName("frmMain");
    QVERIFY(!SaveWindowGeometry(&w));
}

void TestAppConfig::saveLanguageLeavesFileAlone_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("why");  // the text of the one log line: in the language, else English
    const QByteArray utf16 = QByteArray("\xFF\xFE", 2)
        + QByteArray::fromRawData(reinterpret_cast<const char *>(u"[System]\r\nSystemLanguage=1\r\n"), 56);
    QTest::newRow("UTF-16 with byte order mark") << utf16 << 2 << int(Txt::LanguageFileNotText);
    // mid(2) drops the two-byte mark.
    QTest::newRow("UTF-16 without mark") << utf16.mid(2) << 2 << int(Txt::LanguageFileNotText);
    // The explicit length of 18 (10 leading bytes plus the 8 of [System]) is needed because the
    // data contains zero bytes, where a plain C string would end.
    QTest::newRow("binary") << QByteArray("\x7F""ELF\x02\x01\x01\x00\x00\x00[System]", 18) << 3 << int(Txt::LanguageFileNotText);
    // Language 0 and language 999 (the row below) both fall outside the range, so nothing is
    // written and the line says the language is not set.
    QTest::newRow("no language read") << QByteArray("[System]\nSystemLanguage=2\n") << 0 << int(Txt::LanguageNotSet);
    QTest::newRow("language out of range") << QByteArray("[System]\nSystemLanguage=2\n") << 999 << int(Txt::LanguageNotSet);
}

void TestAppConfig::saveLanguageLeavesFileAlone()
{
    QFETCH(QByteArray, file);
    QFETCH(int, language);
    QFETCH(int, why);
    writeFile(ConfigFilePath(), file);
    CurrentLanguage = language;
    RecordingLog log;
    // Each row must fail, leave the file unchanged byte for byte, and log exactly one error line.
    QVERIFY(!SaveLanguageSetting(&log));
    QFile f(ConfigFilePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), file);  // byte for byte
    QCOMPARE(log.lines.size(), 1);
    QVERIFY(!log.lines[0].ok);
    // For example, language 999 gives its message in language 1, while language 2 gives it in
    // language 2.
    const int shownIn = language >= 1 && language <= 3 ? language : 1;
    // The message carries the file's path in native separators in its placeholder.
    QCOMPARE(log.lines[0].text, LangTextIn(shownIn, why).arg(QDir::toNativeSeparators(ConfigFilePath())));

    // A text file in an 8-bit code page is text: its other lines keep their bytes.
    writeFile(ConfigFilePath(), "[Paths]\nOwner=M\xFCller\n");
    CurrentLanguage = 2;
    // The log is reused: a successful save adds no line, so the count stays at 1.
    QVERIFY(SaveLanguageSetting(&log));
    // Closed and opened again so that the read sees the rewritten file from its start.
    f.close();
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("[Paths]\nOwner=M\xFCller\n[System]\nSystemLanguage=2\n"));
    QCOMPARE(log.lines.size(), 1);
}

void TestAppConfig::dbPassword_data()
{
    QTest::addColumn<QByteArray>("env");
    QTest::addColumn<QByteArray>("cfg");
    QTest::addColumn<QString>("expected");
    const QByteArray cfgWithKey = "[Database]\nDbPassword=fromfile\n";
    // The environment wins even when the file has the key.
    QTest::newRow("environment first") << QByteArray("fromenv") << cfgWithKey << "fromenv";
    QTest::newRow("then the configuration file") << QByteArray() << cfgWithKey << "fromfile";
    QTest::newRow("comma in the file's password") << QByteArray() << QByteArray("[Database]\nDbPassword=a,b\n")
                                                   << "a,b";
    // Lower-case names and spaces around the equals sign are accepted, and the semicolon and
    // backslash are kept as part of the value.
    QTest::newRow("semicolon and backslash are part of it")
        << QByteArray() << QByteArray("[database]\ndbpassword = s3;cr\\et\n") << "s3;cr\\et";
    QTest::newRow("file saved with a byte order mark")
        << QByteArray() << QByteArray("\xEF\xBB\xBF[Database]\r\nDbPassword=fromfile\r\n") << "fromfile";
    // Without the key, and in the "no file" row below, the built-in default is used.
    QTest::newRow("then the default") << QByteArray() << QByteArray("[System]\nSystemLanguage=2\n")
                                      << "plumbidox";
    QTest::newRow("no file") << QByteArray() << QByteArray() << "plumbidox";
}

void TestAppConfig::dbPassword()
{
    QFETCH(QByteArray, env);
    QFETCH(QByteArray, cfg);
    QFETCH(QString, expected);
    // An empty value leaves the variable unset, because init cleared it.
    if (!env.isEmpty())
        qputenv("PVMON_DB_PASSWORD", env);
    if (!cfg.isEmpty())
        writeFile(ConfigFilePath(), cfg);
    // Both reading paths must agree.
    QCOMPARE(DbPassword(), expected);
    QCOMPARE(LoadDbSettings().password, expected);
}

void TestAppConfig::systemInitFillsSettings()
{
    // Cleared first, so the check after SystemInit shows that SystemInit set it.
    FirstShowPending = false;
    qputenv("PVMON_DB_PASSWORD", "pw");
    QVERIFY(SystemInit());
    QVERIFY(FirstShowPending);
    QCOMPARE(LangTextIn(1, 8), QString("PVMON - Solar Monitoring System"));
    const DbSettings &db = SystemDbSettings();
    QCOMPARE(db.sysDbPath, SysDbPath());
    QCOMPARE(db.detailDbPath, DetailDbPath());
    QVERIFY(db.sysDbPath.startsWith(QDir(dataDir()).absolutePath()));
    // With no setting for them, the user name and port take these values.
    QCOMPARE(db.user, QString("SYSDBA"));
    QCOMPARE(db.password, QString("pw"));
    QCOMPARE(db.port, 3050);
}

void TestAppConfig::mainWindowFirstRunPlacementAndClose()
{
    // A fresh folder has no geometry file, so the first-run placement applies.
    QVERIFY(!QFile::exists(GeometryFilePath()));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    TfrmMain w;
    QCOMPARE(w.objectName(), QString("frmMain"));
    // The position is centred for 800 x 500, not for the actual size: on this 1280 x 800 screen
    // that is (240, 150).
    QCOMPARE(w.pos(), QPoint((screen.width() - 800) / 2, (screen.height() - 500) / 2));
    // The window comes up at the designed minimum of 960 x 600.
    QCOMPARE(w.size(), QSize(960, 600));

    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Read after showing, so the check compares against the place the window actually has.
    const QRect placed(w.pos(), w.size());
    // The close path without the exit question (as on SIGTERM) still saves the geometry.
    w.CloseWithoutQuestion();
    QVERIFY(!w.isVisible());

    const QSettings s(GeometryFilePath(), QSettings::IniFormat);
    // Only the main window's section is written.
    QCOMPARE(s.childGroups(), QStringList{"frmMain"});
    QCOMPARE(s.value("frmMain/Top").toInt(), placed.y());
    QCOMPARE(s.value("frmMain/Left").toInt(), placed.x());
    QCOMPARE(s.value("frmMain/Height").toInt(), placed.height());
    QCOMPARE(s.value("frmMain/Width").toInt(), placed.width());
}

// pvmonys.cfg left readable to others by an older build is the owner's alone after the start;
// a file of another user's is left as it is.
void TestAppConfig::configFileKeptPrivate()
{
    const QString file = QDir(m_dir->path()).filePath("loose.cfg");
    writeFile(file, "[Mqtt]\nPassword=secret\n");
    // A mode of 0644 leaves the password readable by group and others.
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    // Group and other bits are removed while the owner keeps read access.
    QVERIFY(KeepConfigFilePrivate(file));
    QCOMPARE(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
    QVERIFY(QFileInfo(file).permissions() & QFile::ReadOwner);
    // A file that does not exist counts as success.
    QVERIFY(KeepConfigFilePrivate(QDir(m_dir->path()).filePath("missing.cfg")));
    // Only root can give the file to another user, so the second half runs only there.
    if (::geteuid() == 0) {
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        QVERIFY(::chown(QFile::encodeName(file).constData(), 65534, 65534) == 0);
        // A file belonging to another user is refused, and its mode is left readable to others.
        QVERIFY(!KeepConfigFilePrivate(file));
        QVERIFY(QFileInfo(file).permissions() & QFile::ReadOther);
    }
}

void TestAppConfig::mainWindowRestoresSavedGeometry()
{
    writeFile(GeometryFilePath(), "[frmMain]\nTop=44\nLeft=33\nHeight=700\nWidth=1100\n");
    TfrmMain w;
    // The saved values are applied unchanged: Left becomes x and Top becomes y.
    QCOMPARE(QRect(w.pos(), w.size()), QRect(33, 44, 1100, 700));

    // A saved size below the minimum still gives the minimum.
    writeFile(GeometryFilePath(), "[frmMain]\nTop=0\nLeft=0\nHeight=300\nWidth=300\n");
    TfrmMain small;
    QCOMPARE(small.size(), QSize(960, 600));
}

// Room for the designed minimum of 960 x 600.
int main(int argc, char **argv)
{
    return RunOnScreen<TestAppConfig>(argc, argv, 1280, 800);
}

#include "tst_app_config.moc"
