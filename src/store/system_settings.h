#pragma once
// The settings record as the program holds it in memory, with the values the Setup page
// offers: plain data that the link and the views read, apart from the statements that load
// and store it (settings_store.h).

#include <QString>

struct SystemSettings {
    int CurrentLanguage = 0;  // 1 English, 2 Simplified Chinese, 3 Traditional Chinese
    bool FirstRun = false;
    QString ModemPort;
    QString ModemID;
    qint64 SellPrice = 0;     // price per kWh x 10000
    bool AutoScan = false;
    int ScanInterval = 5;     // minutes
    qint64 ScanWaitTime = 10000;  // seconds x 10000
};

// What a stored interval (minutes) and wait (seconds x 10000) may be; others load as the
// nearest bound.
constexpr double MaxSellPrice = 1000;  // per kWh
constexpr int MinScanInterval = 1;
constexpr int MaxScanInterval = 240;
constexpr qint64 MinScanWaitTime = 5000;
constexpr qint64 MaxScanWaitTime = 100000;

// Values behind the items of the Setup page's combos.
constexpr int ScanIntervalItems[] = {5, 10, 15, 20, 30, 40, 50, 60, 80, 100, 120, 150, 180, 240};
constexpr int ScanIntervalItemCount = 14;
constexpr qint64 WaitTimeItems[] = {5000, 10000, 20000, 30000, 40000, 50000,
                                    60000, 70000, 80000, 90000, 100000};  // seconds x 10000
constexpr int WaitTimeItemCount = 11;
// Item of cmbAutoScanInterval for an interval (0 for one not in the list).
int ScanIntervalItemOf(int minutes);
// Item of cmbCMDWaitTime for a wait: the item of its whole seconds (0.5 s gives item 0).
int WaitTimeItemOf(qint64 waitTime);
