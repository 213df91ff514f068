#pragma once
// What the parts of the link share and the window reads: whether the link is up or being
// found, the DudoVur's port and ID, the receive path, the reply in flight, the queue the
// current command came from and the scan's running state and cursor. Each machine keeps the
// rest of its state (the ports left to try, the command being served, the countdown to the
// next pass) and its single-shot waits to itself. Owned by the main window for the life of
// the process and handed to the link objects by reference; plain data, no behaviour.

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
    // The DudoVur's port and ID: the window copies them from the settings record
    // after loading it; discovery overwrites them and mirrors every change back
    // into the record (SystemSettings::ModemPort / ModemID), so Save Settings
    // stores the port that answered.
    QString ModemPort;
    QString ModemID;  // four upper-case hex digits; empty when none was found
    // The frame in flight (identify or command): tries and what comes next. Discovery and
    // the pump never run at once, so they share it; each times its own wait.
    ReplyAttempt Reply;

    // Receive path.
    QByteArray RxBuffer;  // bytes of a reply not yet complete
    Frame RxFrame;        // the last complete reply; empty when none is waiting to be read

    // The queue of the command being served: the decoder and the window read it.
    QueueKind CurrentQueue = QueueKind::Operations;

    // Scan cycle.
    bool ScanRunning = false;
    int ScanCursor = 0;  // slot last queued by the current pass; 0 when none is under way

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
