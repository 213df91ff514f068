#pragma once
// The Setup tab: the settings panel (language, scan interval, reply wait, selling price,
// auto scan, communication logs) and the message log beside it.

#include "health/plant_health.h"
#include "publish/mqtt_settings.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;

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

    // Home Assistant (MQTT): section [Mqtt] of pvmonys.cfg, stored by Save Settings.
    QScrollArea *scrSettings;
    QLabel *lblMqttTitle;
    QCheckBox *chkMqttEnabled;
    QLabel *lblMqttHost;
    QLineEdit *edtMqttHost;
    QLabel *lblMqttPort;
    QSpinBox *edtMqttPort;
    QLabel *lblMqttUser;
    QLineEdit *edtMqttUser;
    QLabel *lblMqttPassword;
    QLineEdit *edtMqttPassword;
    QCheckBox *chkMqttTls;
    QLabel *lblMqttCaFile;
    QLineEdit *edtMqttCaFile;
    QLabel *lblMqttBaseTopic;
    QLineEdit *edtMqttBaseTopic;
    QLabel *lblMqttDiscoveryPrefix;
    QLineEdit *edtMqttDiscoveryPrefix;
    QCheckBox *chkMqttAllowControl;

    void showMqttSettings(const MqttSettings &m);
    MqttSettings mqttSettings() const;

    // Plant health: section [Health] of pvmonys.cfg, stored by Save Settings.
    QLabel *lblHealthTitle;
    QCheckBox *chkHealthEnabled;
    QLabel *lblHealthNoReply;
    QSpinBox *spnHealthNoReply;
    QLabel *lblHealthOutage;
    QSpinBox *spnHealthOutage;
    QLabel *lblHealthUnderperform;
    QSpinBox *spnHealthUnderperform;
    QLabel *lblHealthNotifications;
    QSpinBox *spnHealthNotifications;
    QCheckBox *chkHealthAutoRestart;
    QLabel *lblHealthFewInverters;  // shown while fewer than 3 inverters are registered

    void showHealthSettings(const health::Settings &s);
    health::Settings healthSettings() const;
    void setInverterCount(int count);

private:
    void buildMqttGroup(class QVBoxLayout *col);
    void buildHealthGroup(class QVBoxLayout *col);

public slots:
    // Any change on the page shows the save reminder; nothing is stored before Save Settings.
    void showSaveReminder();
    void Button1Click();
    void Button2Click();
};
