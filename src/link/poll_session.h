#pragma once
// The link state: connection and reply tracking, receive buffers, the pump and
// the scan cycle. Owned by the main window for the life of the process and
// handed to the link objects by reference; plain data, no behaviour.

#include "link/frame_codec.h"
#include "link/reply_attempt.h"
#include "store/system_settings.h"

#include <QByteArray>

#include <QString>
#include <QStringList>

enum class QueueKind { Operations, Scan };

struct PollSession {
    // Connection and reply tracking.
    bool Connected = false;
    bool Discovering = false;
    bool DiscoveryBusy = false;
    int PortIndex = 0;           // next port to try; counts down, -1 when all were tried
    bool PortDelayDone = false;  // the one pause before the first port has been taken
    QStringList PortList;        // the serial ports, sorted; mirrors cmbDudoVurPort
    // The DudoVur's port and ID: the window copies them from the settings record
    // after loading it; discovery overwrites them and mirrors every change back
    // into the record (SystemSettings::ModemPort / ModemID), so Save Settings
    // stores the port that answered.
    QString ModemPort;
    QString ModemID;  // four upper-case hex digits; empty when none was found
    // The frame in flight (identify or command): tries, wait, what comes next.
    // Discovery and the pump never run at once, so they share it.
    ReplyAttempt Reply;

    // Receive path.
    QByteArray RxBuffer;  // bytes of a reply not yet complete
    Frame RxFrame;        // the last complete reply; empty when none is waiting to be read

    // Command pump.
    Frame CurrentCommand;
    QueueKind CurrentQueue = QueueKind::Operations;
    int ReplyWaitMs = 0;
    int MaxTries = 3;
    bool PumpBusy = false;

    // Scan cycle.
    bool ScanRunning = false;
    int ScanCursor = 0;  // slot last queued by the current pass; 0 when none is under way
    int ScanGapMs = 0;
    int ScanCountdown = 0;  // 250 ms ticks towards the next pass
    bool ResumeScanPass = false;
    bool SchedulerBusy = false;

    // The inverter the operations act on (set by the inverter list).
    QString SelectedInverterID;

    // Mirrors of main-window state that the link reads.
    bool ShowCommunicationLogs = false;  // chkShowCommunicationLogs
    int CurrentTab = 0;                  // 0 Overviews, 1 Stations, 2 Data, 3 Setup

    // The settings record the link reads on every tick (AutoScan, ScanInterval,
    // ScanWaitTime); DudoVurLink points it at the window's record. Without one the
    // record's defaults apply.
    SystemSettings *Settings = nullptr;
    const SystemSettings &settings() const
    {
        static const SystemSettings defaults;
        return Settings ? *Settings : defaults;
    }
};
