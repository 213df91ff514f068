// The Setup page's Home Assistant (MQTT) group: it shows section [Mqtt] of pvmonys.cfg, Save
// Settings stores it and connects with it, and its captions fit in every language.

#include "app/main_window.h"
#include "app/setup_page.h"
#include "i18n/lang_table.h"
#include "publish/plant_publisher.h"
#include "support/gui_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Binds a TCP socket to loopback port 0 so the system picks a free port, reads that port back with
// getsockname, then closes the socket without ever listening, so a connection to it is refused. It
// returns 0 when bind or getsockname fails.
int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// Returns the whole file, or an empty array when the file cannot be opened, so a missing file
// fails the later content checks instead of stopping the test.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestMqttSetup : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiFixture> fx;

private slots:
    // Each test gets a fresh fixture. PVMON_MQTT_PASSWORD is cleared so a value left in the
    // environment cannot reach the window under test.
    void init()
    {
        fx = std::make_unique<GuiFixture>();
        qunsetenv("PVMON_MQTT_PASSWORD");
    }
    void cleanup() { fx.reset(); }

    void pageShowsFileAndSaveSettingsStoresAndConnects()
    {
        // The [Mqtt] section is appended before the window is made, so the page reads it at start.
        // It has no Enabled key, which the unchecked box below relies on.
        QFile cfg(fx->home() + QStringLiteral("/pvmonys.cfg"));
        QVERIFY(cfg.open(QIODevice::Append));
        cfg.write("[Mqtt]\nHost=broker.lan\nPort=8883\nUser=ha\nPassword=Old-Secret1\nBaseTopic=roof\n");
        cfg.close();
        auto w = fx->makeWindow();
        QVERIFY(fx->showAndStart(*w));
        SetupPage *p = w->findChild<SetupPage *>();
        QVERIFY(p);
        QCOMPARE(p->chkMqttEnabled->isChecked(), false);
        QCOMPARE(p->edtMqttHost->text(), QStringLiteral("broker.lan"));
        QCOMPARE(p->edtMqttPort->value(), 8883);
        QCOMPARE(p->edtMqttUser->text(), QStringLiteral("ha"));
        QCOMPARE(p->edtMqttPassword->echoMode(), QLineEdit::Password);
        QCOMPARE(p->edtMqttBaseTopic->text(), QStringLiteral("roof"));
        // The file names no discovery prefix, so the page shows homeassistant, and the CA file
        // field stays disabled while TLS is off.
        QCOMPARE(p->edtMqttDiscoveryPrefix->text(), QStringLiteral("homeassistant"));
        QVERIFY(!p->edtMqttCaFile->isEnabled());  // only with TLS
        QVERIFY(!w->publisher().enabled());

        // The user switches it on against a port nothing listens on.
        const int port = closedPort();
        // The save message is hidden at start, shows once the box is changed, and must be hidden
        // again after Save Settings.
        QVERIFY(p->lblSaveMsg->isHidden());
        p->chkMqttEnabled->setChecked(true);
        QVERIFY(!p->lblSaveMsg->isHidden());
        p->edtMqttHost->setText(QStringLiteral("127.0.0.1"));
        p->edtMqttPort->setValue(port);
        p->edtMqttPassword->setText(QStringLiteral("New-Secret2"));
        p->chkMqttAllowControl->setChecked(true);
        // The sell price on the same Setup page gets a value before the save.
        w->findChild<QLineEdit *>(QStringLiteral("edtSellPrice"))->setText(QStringLiteral("0.45"));
        w->btnSaveSettingsClick();
        QVERIFY(GuiFixture::settle(*w));
        QVERIFY(p->lblSaveMsg->isHidden());

        // The file is read back after saving. On failure VERIFY2 prints the whole file.
        // BaseTopic=roof comes from the original file, because that field was not edited.
        const QByteArray text = readFile(cfg.fileName());
        QVERIFY2(text.contains("Enabled=1") && text.contains("Host=127.0.0.1")
                     && text.contains("Port=" + QByteArray::number(port)) && text.contains("AllowControl=1")
                     && text.contains("Password=New-Secret2") && text.contains("BaseTopic=roof"),
                 text.constData());
        // The file now holds a password, so the group and other read bits must both be clear; the
        // masked permissions must be empty.
        QCOMPARE(QFile::permissions(cfg.fileName()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
        QVERIFY(w->publisher().enabled());
        QVERIFY(w->publisher().settings().allowControl);

        // The closed port: one red line naming host and port, never the password.
        const QString where = QStringLiteral("127.0.0.1:%1").arg(port);
        // The connect attempt runs asynchronously, so this waits up to 15 s until exactly one
        // failure line exists; a second line would fail the count.
        QTRY_VERIFY_WITH_TIMEOUT(fx->logLines(*w).filter(QStringLiteral("MQTT: cannot connect")).size() == 1, 15000);
        const QString line = fx->logLines(*w).filter(QStringLiteral("MQTT: cannot connect")).first();
        QVERIFY2(line.contains(where), qPrintable(line));
        // Both the old and the new password contain "Secret", so no log line may contain it.
        for (const QString &l : fx->logLines(*w))
            QVERIFY2(!l.contains(QStringLiteral("Secret")), qPrintable(l));
    }

    void captionsFitInEveryLanguage()
    {
        auto w = fx->makeWindow();
        QVERIFY(fx->showAndStart(*w));
        // Tab 3 is shown before the widths are compared, because a hidden page's widgets need not
        // have their laid-out widths.
        w->ShowTab(3);
        SetupPage *p = w->findChild<SetupPage *>();
        // Languages 1 to 3. Setting CurrentLanguage and then calling ApplyLanguage gives the
        // captions new text, and processEvents lets the layouts resize to it.
        for (int language = 1; language <= 3; ++language) {
            CurrentLanguage = language;
            w->ApplyLanguage();
            QCoreApplication::processEvents();
            QCOMPARE(p->lblMqttTitle->text(), LangTextIn(language, 700));
            QCOMPARE(p->chkMqttAllowControl->text(), LangTextIn(language, 710));
            const QList<QWidget *> captions = {p->lblMqttTitle, p->chkMqttEnabled, p->lblMqttHost, p->lblMqttPort,
                                               p->lblMqttUser, p->lblMqttPassword, p->chkMqttTls, p->lblMqttCaFile,
                                               p->lblMqttBaseTopic, p->lblMqttDiscoveryPrefix,
                                               p->chkMqttAllowControl};
            // A caption fits when its sizeHint width is no more than its actual width. The message
            // names the widget, the language and both widths.
            for (QWidget *c : captions)
                QVERIFY2(c->sizeHint().width() <= c->width(),
                         qPrintable(QStringLiteral("%1 in language %2: %3 > %4")
                                        .arg(c->objectName()).arg(language)
                                        .arg(c->sizeHint().width()).arg(c->width())));
        }
    }
};

QTEST_MAIN(TestMqttSetup)
#include "tst_mqtt_setup.moc"
