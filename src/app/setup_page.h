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

    // The minutes of cmbAutoScanInterval's items 0..13.
    static const int IntervalMinutes[14];
    // The item showing a scan interval; item 0 for a value not in the list.
    static int intervalItemFor(int minutes);
    // The item showing a reply wait (seconds x 10000): its whole seconds, so 0.5 s is item 0.
    static int waitItemFor(qint64 waitFixed);
    // The reply wait (seconds x 10000) of an item: item 0 is 0.5 s, item k is k s.
    static qint64 waitOfItem(int item);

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
