#pragma once
// The Setup tab: the settings panel (language, scan interval, reply wait, selling price,
// auto scan, communication logs) and the message log beside it.

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class SetupPage : public QWidget {
    Q_OBJECT
public:
    explicit SetupPage(QWidget *parent = nullptr);

    QWidget *pnlSettings;
    QWidget *pnlLogs;
    QLabel *lblAreaList1;
    QLabel *lblStatusData5;
    QLabel *Label1;
    QLabel *Label3;
    QLabel *Label4;
    QLabel *Label7;
    QComboBox *cmbLanguage;
    QComboBox *cmbAutoScanInterval;
    QComboBox *cmbCMDWaitTime;
    QComboBox *cmbDudoVurPort;
    QLineEdit *edtSellPrice;
    QCheckBox *chkAutoScan;
    QCheckBox *chkShowCommunicationLogs;
    QLabel *lblSaveMsg;
    // Invisible test controls: Edit2 converted into Edit3.
    QLineEdit *Edit2;
    QLineEdit *Edit3;
    QPushButton *Button1;
    QPushButton *Button2;

public slots:
    // Any change on the page shows the save reminder; nothing is stored before Save Settings.
    void showSaveReminder();
    void Button1Click();
    void Button2Click();
};
