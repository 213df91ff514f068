#include "app/setup_page.h"

#include "app/ui_font.h"
#include "common/conversions.h"
#include "store/settings_store.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel *pageTitle(const QString &name, const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setFont(UiFont(13, true));
    l->setStyleSheet(QStringLiteral("color:#0C2350; padding:4px 2px;"));
    return l;
}

}  // namespace

SetupPage::SetupPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pnlTabSetup"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 8);
    row->setSpacing(8);

    pnlSettings = new QWidget(this);
    pnlSettings->setObjectName(QStringLiteral("pnlSettings"));
    pnlSettings->setFixedWidth(330);
    pnlSettings->setAutoFillBackground(true);
    pnlSettings->setStyleSheet(QStringLiteral("#pnlSettings{background:#F7F9FC; border:1px solid #C9D3E0;}"));
    auto *col = new QVBoxLayout(pnlSettings);
    col->setContentsMargins(10, 6, 10, 10);
    lblAreaList1 = pageTitle(QStringLiteral("lblAreaList1"), QStringLiteral("Settings"), pnlSettings);
    col->addWidget(lblAreaList1);

    auto *form = new QFormLayout;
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
    for (int i = 0; i < ScanIntervalItemCount; ++i)
        cmbAutoScanInterval->addItem(i == 0 ? QStringLiteral("5mins(Default)")
                                            : QStringLiteral("%1mins").arg(ScanIntervalItems[i]));
    form->addRow(Label3, cmbAutoScanInterval);

    Label4 = new QLabel(QStringLiteral("Communication timeout"), pnlSettings);
    Label4->setObjectName(QStringLiteral("Label4"));
    cmbCMDWaitTime = new QComboBox(pnlSettings);
    cmbCMDWaitTime->setObjectName(QStringLiteral("cmbCMDWaitTime"));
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
    lblSaveMsg->hide();
    col->addWidget(lblSaveMsg);

    // The DudoVur port list lives here, hidden; discovery fills it.
    cmbDudoVurPort = new QComboBox(pnlSettings);
    cmbDudoVurPort->setObjectName(QStringLiteral("cmbDudoVurPort"));
    cmbDudoVurPort->hide();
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
    col->addStretch(1);
    row->addWidget(pnlSettings);

    pnlLogs = new QWidget(this);
    pnlLogs->setObjectName(QStringLiteral("pnlLogs"));
    auto *logCol = new QVBoxLayout(pnlLogs);
    logCol->setContentsMargins(0, 0, 0, 0);
    logCol->setSpacing(0);
    lblStatusData5 = pageTitle(QStringLiteral("lblStatusData5"), QStringLiteral("Logs of System"), pnlLogs);
    logCol->addWidget(lblStatusData5);
    row->addWidget(pnlLogs, 1);

    connect(chkAutoScan, &QCheckBox::toggled, this, &SetupPage::showSaveReminder);
    connect(cmbAutoScanInterval, &QComboBox::currentIndexChanged, this, &SetupPage::showSaveReminder);
    connect(cmbCMDWaitTime, &QComboBox::currentIndexChanged, this, &SetupPage::showSaveReminder);
    connect(edtSellPrice, &QLineEdit::textChanged, this, &SetupPage::showSaveReminder);
    connect(cmbLanguage, &QComboBox::currentIndexChanged, this, &SetupPage::showSaveReminder);
}

void SetupPage::showSaveReminder()
{
    lblSaveMsg->show();
}

void SetupPage::Button1Click()
{
    try {
        Edit3->setText(DecToBin(Edit2->text()));
    } catch (const ConversionError &) {
        Edit3->clear();
    }
}

void SetupPage::Button2Click()
{
    try {
        Edit3->setText(HexToDec(Edit2->text()));
    } catch (const ConversionError &) {
        Edit3->clear();
    }
}
