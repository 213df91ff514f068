/*
 * Builds the Setup tab: a fixed-width, scrollable settings column on the left and a log panel on
 * the right, which holds only its title here. The constructor lays out the language, scan
 * interval, timeout and price controls, then the MQTT and plant-health groups, plus hidden widgets
 * for a port list and a two-button conversion test. The show and read function pairs copy values
 * between widgets and the MqttSettings and health::Settings structs. Any user change calls
 * showSaveReminder, which reveals the red note saying changes need saving.
 */
#include "app/setup_page.h"

#include "views/page_title.h"
#include "common/conversions.h"
#include "store/settings_store.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QScrollBar>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

SetupPage::SetupPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pnlTabSetup"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 8);
    row->setSpacing(8);

    pnlSettings = new QWidget(this);
    pnlSettings->setObjectName(QStringLiteral("pnlSettings"));
    // The fixed 330-pixel width also feeds the scroll area's width calculation below.
    pnlSettings->setFixedWidth(330);
    pnlSettings->setAutoFillBackground(true);
    pnlSettings->setStyleSheet(QStringLiteral("#pnlSettings{background:#F7F9FC; border:1px solid #C9D3E0;}"));
    auto *col = new QVBoxLayout(pnlSettings);
    col->setContentsMargins(10, 6, 10, 10);
    lblAreaList1 = PageTitle(QStringLiteral("lblAreaList1"), QStringLiteral("Settings"), pnlSettings);
    col->addWidget(lblAreaList1);

    auto *form = new QFormLayout;
    // WrapAllRows puts each label above its field, which suits the narrow column.
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    form->setVerticalSpacing(6);
    Label1 = new QLabel(QStringLiteral("System Language"), pnlSettings);
    Label1->setObjectName(QStringLiteral("Label1"));
    cmbLanguage = new QComboBox(pnlSettings);
    cmbLanguage->setObjectName(QStringLiteral("cmbLanguage"));
    cmbLanguage->addItems({QStringLiteral("English(英语)"), QStringLiteral("ZH_SC(简体中文)"),
                           QStringLiteral("ZH_TC(繁體中文)")});
    form->addRow(Label1, cmbLanguage);

    Label3 = new QLabel(QStringLiteral("Auto Scanning Interval"), pnlSettings);
    Label3->setObjectName(QStringLiteral("Label3"));
    cmbAutoScanInterval = new QComboBox(pnlSettings);
    cmbAutoScanInterval->setObjectName(QStringLiteral("cmbAutoScanInterval"));
    // Item 0 always reads 5mins(Default). Item i shows ScanIntervalItems[i], so a 10 there reads
    // 10mins.
    for (int i = 0; i < ScanIntervalItemCount; ++i)
        cmbAutoScanInterval->addItem(i == 0 ? QStringLiteral("5mins(Default)")
                                            : QStringLiteral("%1mins").arg(ScanIntervalItems[i]));
    form->addRow(Label3, cmbAutoScanInterval);

    Label4 = new QLabel(QStringLiteral("Communication timeout"), pnlSettings);
    Label4->setObjectName(QStringLiteral("Label4"));
    cmbCMDWaitTime = new QComboBox(pnlSettings);
    cmbCMDWaitTime->setObjectName(QStringLiteral("cmbCMDWaitTime"));
    // Index 0 is 0.5 s and index 1 is 1 s. The loop adds indexes 2 to 10 as that many seconds, so
    // the index equals the seconds from 1 on, and there are 11 items in all.
    cmbCMDWaitTime->addItem(QStringLiteral("0.5sec(Default)"));
    cmbCMDWaitTime->addItem(QStringLiteral("1sec"));
    for (int k = 2; k <= 10; ++k)
        cmbCMDWaitTime->addItem(QStringLiteral("%1secs").arg(k));
    form->addRow(Label4, cmbCMDWaitTime);

    Label7 = new QLabel(QStringLiteral("Electricity price:"), pnlSettings);
    Label7->setObjectName(QStringLiteral("Label7"));
    edtSellPrice = new QLineEdit(pnlSettings);
    edtSellPrice->setObjectName(QStringLiteral("edtSellPrice"));
    form->addRow(Label7, edtSellPrice);
    col->addLayout(form);

    chkAutoScan = new QCheckBox(QStringLiteral("Scanning inverter after DudoVur connected"), pnlSettings);
    chkAutoScan->setObjectName(QStringLiteral("chkAutoScan"));
    // Checked by default before any stored setting is shown.
    chkAutoScan->setChecked(true);
    col->addWidget(chkAutoScan);
    chkShowCommunicationLogs = new QCheckBox(QStringLiteral("Show communication logs"), pnlSettings);
    chkShowCommunicationLogs->setObjectName(QStringLiteral("chkShowCommunicationLogs"));
    col->addWidget(chkShowCommunicationLogs);

    lblSaveMsg = new QLabel(pnlSettings);
    lblSaveMsg->setObjectName(QStringLiteral("lblSaveMsg"));
    lblSaveMsg->setWordWrap(true);
    lblSaveMsg->setStyleSheet(QStringLiteral("color:#D0021B;"));
    lblSaveMsg->setText(QStringLiteral("Changes take effect after Save Settings."));
    // Hidden until the first change reaches showSaveReminder; nothing in this page hides it again.
    lblSaveMsg->hide();
    col->addWidget(lblSaveMsg);
    // The MQTT and health groups follow the reminder in the column, ahead of the hidden widgets
    // and the closing stretch.
    buildMqttGroup(col);
    buildHealthGroup(col);

    // The DudoVur port list lives here, hidden; discovery fills it.
    cmbDudoVurPort = new QComboBox(pnlSettings);
    cmbDudoVurPort->setObjectName(QStringLiteral("cmbDudoVurPort"));
    cmbDudoVurPort->hide();
    // Edit2 takes the input and Edit3 shows the result of Button1Click and Button2Click. These
    // widgets, like the port list, are in no layout and stay hidden.
    Edit2 = new QLineEdit(pnlSettings);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit3 = new QLineEdit(pnlSettings);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Button1 = new QPushButton(QStringLiteral("Button1"), pnlSettings);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("Button2"), pnlSettings);
    Button2->setObjectName(QStringLiteral("Button2"));
    for (QWidget *w : {static_cast<QWidget *>(Edit2), static_cast<QWidget *>(Edit3),
                       static_cast<QWidget *>(Button1), static_cast<QWidget *>(Button2)})
        w->hide();
    connect(Button1, &QPushButton::clicked, this, &SetupPage::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &SetupPage::Button2Click);
    // The stretch pushes the content to the top when the viewport is taller than the column.
    col->addStretch(1);
    // The settings column scrolls when the window is too low for all of it.
    scrSettings = new QScrollArea(this);
    scrSettings->setObjectName(QStringLiteral("scrSettings"));
    scrSettings->setFrameShape(QFrame::NoFrame);
    scrSettings->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With a resizable widget, the settings column can grow to the viewport height so the stretch
    // takes effect.
    scrSettings->setWidgetResizable(true);
    scrSettings->setWidget(pnlSettings);
    // The width is 330 plus the vertical scroll bar's width, so a scroll bar that appears never
    // covers the column. The horizontal bar stays off.
    scrSettings->setFixedWidth(pnlSettings->width() + scrSettings->verticalScrollBar()->sizeHint().width());
    row->addWidget(scrSettings);

    pnlLogs = new QWidget(this);
    pnlLogs->setObjectName(QStringLiteral("pnlLogs"));
    auto *logCol = new QVBoxLayout(pnlLogs);
    logCol->setContentsMargins(0, 0, 0, 0);
    logCol->setSpacing(0);
    lblStatusData5 = PageTitle(QStringLiteral("lblStatusData5"), QStringLiteral("Logs of System"), pnlLogs);
    logCol->addWidget(lblStatusData5);
    // Stretch factor 1 gives the log panel all the spare width.
    row->addWidget(pnlLogs, 1);

    connect(chkAutoScan, &QCheckBox::toggled, this, &SetupPage::showSaveReminder);
    // currentIndexChanged fires on any index change, including one made by code.
    connect(cmbAutoScanInterval, &QComboBox::currentIndexChanged, this, &SetupPage::showSaveReminder);
    connect(cmbCMDWaitTime, &QComboBox::currentIndexChanged, this, &SetupPage::showSaveReminder);
    connect(edtSellPrice, &QLineEdit::textChanged, this, &SetupPage::showSaveReminder);
    connect(cmbLanguage, &QComboBox::currentIndexChanged, this, &SetupPage::showSaveReminder);
}

void SetupPage::buildMqttGroup(QVBoxLayout *col)
{
    auto *w = pnlSettings;
    lblMqttTitle = PageTitle(QStringLiteral("lblMqttTitle"), QStringLiteral("Home Assistant (MQTT)"), w);
    col->addSpacing(6);
    col->addWidget(lblMqttTitle);
    // These helpers give each widget an object name, which lets findChild locate it by name, as
    // the screenshot hooks do for chkMqttAllowControl.
    auto check = [w](const char *name, const char *text) {
        auto *c = new QCheckBox(QString::fromLatin1(text), w);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    auto label = [w](const char *name, const char *text) {
        auto *l = new QLabel(QString::fromLatin1(text), w);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    auto edit = [w](const char *name) {
        auto *e = new QLineEdit(w);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    chkMqttEnabled = check("chkMqttEnabled", "Publish the plant to an MQTT broker");
    col->addWidget(chkMqttEnabled);

    // Labels sit in even rows and their fields in the odd row below. The left column holds host,
    // user and base topic; the right holds port, password and discovery prefix.
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    lblMqttHost = label("lblMqttHost", "Broker host");
    edtMqttHost = edit("edtMqttHost");
    lblMqttPort = label("lblMqttPort", "Port");
    edtMqttPort = new QSpinBox(w);
    edtMqttPort->setObjectName(QStringLiteral("edtMqttPort"));
    // The range 1..65535 matches the ports that LoadMqttSettings accepts, and 1883 is the initial
    // value.
    edtMqttPort->setRange(1, 65535);
    edtMqttPort->setValue(1883);
    grid->addWidget(lblMqttHost, 0, 0);
    grid->addWidget(lblMqttPort, 0, 1);
    grid->addWidget(edtMqttHost, 1, 0);
    grid->addWidget(edtMqttPort, 1, 1);
    lblMqttUser = label("lblMqttUser", "User");
    edtMqttUser = edit("edtMqttUser");
    lblMqttPassword = label("lblMqttPassword", "Password");
    edtMqttPassword = edit("edtMqttPassword");
    edtMqttPassword->setEchoMode(QLineEdit::Password);
    grid->addWidget(lblMqttUser, 2, 0);
    grid->addWidget(lblMqttPassword, 2, 1);
    grid->addWidget(edtMqttUser, 3, 0);
    grid->addWidget(edtMqttPassword, 3, 1);
    lblMqttBaseTopic = label("lblMqttBaseTopic", "Base topic");
    edtMqttBaseTopic = edit("edtMqttBaseTopic");
    lblMqttDiscoveryPrefix = label("lblMqttDiscoveryPrefix", "Discovery prefix");
    edtMqttDiscoveryPrefix = edit("edtMqttDiscoveryPrefix");
    grid->addWidget(lblMqttBaseTopic, 4, 0);
    grid->addWidget(lblMqttDiscoveryPrefix, 4, 1);
    grid->addWidget(edtMqttBaseTopic, 5, 0);
    grid->addWidget(edtMqttDiscoveryPrefix, 5, 1);
    // A 3:2 stretch gives the left column about 60 % of the width.
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    col->addLayout(grid);

    chkMqttTls = check("chkMqttTls", "Encrypt with TLS");
    col->addWidget(chkMqttTls);
    lblMqttCaFile = label("lblMqttCaFile", "CA file");
    edtMqttCaFile = edit("edtMqttCaFile");
    col->addWidget(lblMqttCaFile);
    col->addWidget(edtMqttCaFile);
    chkMqttAllowControl = check("chkMqttAllowControl", "Allow control from Home Assistant");
    col->addWidget(chkMqttAllowControl);

    // Defaults are shown before any connection exists, so they cannot raise the reminder.
    showMqttSettings(MqttSettings());
    for (QCheckBox *c : {chkMqttEnabled, chkMqttTls, chkMqttAllowControl})
        connect(c, &QCheckBox::toggled, this, &SetupPage::showSaveReminder);
    for (QLineEdit *e : {edtMqttHost, edtMqttUser, edtMqttPassword, edtMqttCaFile, edtMqttBaseTopic,
                         edtMqttDiscoveryPrefix})
        connect(e, &QLineEdit::textEdited, this, &SetupPage::showSaveReminder);
    connect(edtMqttPort, &QSpinBox::valueChanged, this, &SetupPage::showSaveReminder);
    // The CA file field follows the TLS box. While signals are blocked this link does not fire, so
    // showMqttSettings sets the enabled state itself.
    connect(chkMqttTls, &QCheckBox::toggled, edtMqttCaFile, &QWidget::setEnabled);
}

void SetupPage::buildHealthGroup(QVBoxLayout *col)
{
    auto *w = pnlSettings;
    lblHealthTitle = PageTitle(QStringLiteral("lblHealthTitle"), QStringLiteral("Plant health"), w);
    col->addSpacing(6);
    col->addWidget(lblHealthTitle);
    chkHealthEnabled = new QCheckBox(QStringLiteral("Watch the inverters and raise alarms"), w);
    chkHealthEnabled->setObjectName(QStringLiteral("chkHealthEnabled"));
    col->addWidget(chkHealthEnabled);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    // The label and spin box are passed as references to pointers, so each call fills the member
    // fields directly. The spin box is connected to the reminder as soon as it is made.
    auto row = [&](int r, QLabel *&label, const char *labelName, const char *text, QSpinBox *&spin,
                   const char *spinName, int lo, int hi) {
        label = new QLabel(QString::fromLatin1(text), w);
        label->setObjectName(QString::fromLatin1(labelName));
        label->setWordWrap(true);
        spin = new QSpinBox(w);
        spin->setObjectName(QString::fromLatin1(spinName));
        spin->setRange(lo, hi);
        spin->setFixedWidth(70);
        grid->addWidget(label, r, 0);
        grid->addWidget(spin, r, 1, Qt::AlignRight | Qt::AlignVCenter);
        connect(spin, &QSpinBox::valueChanged, this, &SetupPage::showSaveReminder);
    };
    // Minutes run from 5 to 240 and the percentage from 5 to 80. QSpinBox clamps any value shown
    // outside a range, so a stored noReplyMinutes of 2 reads back as 5.
    row(0, lblHealthNoReply, "lblHealthNoReply", "No reply after (minutes)", spnHealthNoReply, "spnHealthNoReply", 5,
        240);
    row(1, lblHealthOutage, "lblHealthOutage", "Outage after (minutes)", spnHealthOutage, "spnHealthOutage", 5, 240);
    row(2, lblHealthUnderperform, "lblHealthUnderperform", "Underperformance below peers (%)", spnHealthUnderperform,
        "spnHealthUnderperform", 5, 80);
    // Zero is allowed here, unlike the other rows.
    row(3, lblHealthNotifications, "lblHealthNotifications", "Desktop notifications per day, at most",
        spnHealthNotifications, "spnHealthNotifications", 0, 1000);
    grid->setColumnStretch(0, 1);
    col->addLayout(grid);
    chkHealthAutoRestart = new QCheckBox(QStringLiteral("Restart an inverter in Fault state automatically"), w);
    chkHealthAutoRestart->setObjectName(QStringLiteral("chkHealthAutoRestart"));
    col->addWidget(chkHealthAutoRestart);
    lblHealthFewInverters = new QLabel(w);
    lblHealthFewInverters->setObjectName(QStringLiteral("lblHealthFewInverters"));
    lblHealthFewInverters->setWordWrap(true);
    lblHealthFewInverters->setStyleSheet(QStringLiteral("color:#8A5A00;"));
    lblHealthFewInverters->setText(
        QStringLiteral("With fewer than 3 inverters only No reply and Fault state apply."));
    // Hidden until setInverterCount reports fewer than three inverters.
    lblHealthFewInverters->hide();
    col->addWidget(lblHealthFewInverters);
    // The spin boxes are already connected inside row(), so filling in defaults relies on the
    // blockers in showHealthSettings.
    showHealthSettings(health::Settings());
    for (QCheckBox *c : {chkHealthEnabled, chkHealthAutoRestart})
        connect(c, &QCheckBox::toggled, this, &SetupPage::showSaveReminder);
}

void SetupPage::showHealthSettings(const health::Settings &s)
{
    // The blockers hold until the function returns. Filling in stored values therefore neither
    // shows the save reminder nor triggers other listeners on these widgets.
    const QSignalBlocker b1(chkHealthEnabled), b2(chkHealthAutoRestart), b3(spnHealthNoReply), b4(spnHealthOutage),
        b5(spnHealthUnderperform), b6(spnHealthNotifications);
    chkHealthEnabled->setChecked(s.enabled);
    spnHealthNoReply->setValue(s.noReplyMinutes);
    spnHealthOutage->setValue(s.outageMinutes);
    spnHealthUnderperform->setValue(s.underperformPercent);
    spnHealthNotifications->setValue(s.maxNotificationsPerDay);
    chkHealthAutoRestart->setChecked(s.autoRestart);
}

health::Settings SetupPage::healthSettings() const
{
    health::Settings s;
    s.enabled = chkHealthEnabled->isChecked();
    s.noReplyMinutes = spnHealthNoReply->value();
    s.outageMinutes = spnHealthOutage->value();
    s.underperformPercent = spnHealthUnderperform->value();
    s.maxNotificationsPerDay = spnHealthNotifications->value();
    s.autoRestart = chkHealthAutoRestart->isChecked();
    return s;
}

void SetupPage::setInverterCount(int count)
{
    // Counts 0, 1 and 2 show the note; 3 or more hide it.
    lblHealthFewInverters->setVisible(count < 3);
}

void SetupPage::showMqttSettings(const MqttSettings &m)
{
    // Only the checkboxes and the port spin box are blocked. The line edits react to textEdited,
    // which setText does not emit.
    const QSignalBlocker b1(chkMqttEnabled), b2(chkMqttTls), b3(chkMqttAllowControl), b4(edtMqttPort);
    chkMqttEnabled->setChecked(m.enabled);
    edtMqttHost->setText(m.host);
    edtMqttPort->setValue(m.port);
    edtMqttUser->setText(m.user);
    edtMqttPassword->setText(m.password);
    chkMqttTls->setChecked(m.tls);
    edtMqttCaFile->setText(m.caFile);
    // Set directly because the blocked TLS box cannot pass its state through the toggled
    // connection.
    edtMqttCaFile->setEnabled(m.tls);
    edtMqttBaseTopic->setText(m.baseTopic);
    edtMqttDiscoveryPrefix->setText(m.discoveryPrefix);
    chkMqttAllowControl->setChecked(m.allowControl);
}

MqttSettings SetupPage::mqttSettings() const
{
    MqttSettings m;
    m.enabled = chkMqttEnabled->isChecked();
    // Every text except the password is trimmed, matching LoadMqttSettings, which keeps blanks at
    // the ends of a password.
    m.host = edtMqttHost->text().trimmed();
    m.port = edtMqttPort->value();
    m.user = edtMqttUser->text().trimmed();
    m.password = edtMqttPassword->text();
    m.tls = chkMqttTls->isChecked();
    m.caFile = edtMqttCaFile->text().trimmed();
    m.baseTopic = edtMqttBaseTopic->text().trimmed();
    m.discoveryPrefix = edtMqttDiscoveryPrefix->text().trimmed();
    m.allowControl = chkMqttAllowControl->isChecked();
    return m;
}

void SetupPage::showSaveReminder()
{
    // Only shows the note; repeated calls have no further effect.
    lblSaveMsg->show();
}

void SetupPage::Button1Click()
{
    // A ConversionError from DecToBin clears the output instead of leaving a stale result; other
    // exceptions are not caught here.
    try {
        Edit3->setText(DecToBin(Edit2->text()));
    } catch (const ConversionError &) {
        Edit3->clear();
    }
}

void SetupPage::Button2Click()
{
    try {
        // Same pattern with HexToDec: on a ConversionError the output field is emptied.
        Edit3->setText(HexToDec(Edit2->text()));
    } catch (const ConversionError &) {
        Edit3->clear();
    }
}
