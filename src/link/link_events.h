#pragma once
// Everything the link asks of the window goes out through these signals; the
// link never touches a widget. All are emitted on the UI thread, synchronously,
// in the order the link's steps need them.

#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>

class LinkEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // Rewrite the list item (caption and icon) of the inverter in this registry slot.
    void inverterChanged(int slot);
    // Rewrite the status display (which also refreshes the dashboard).
    void inverterDisplayRefreshNeeded();
    // Refresh the dashboard gauges and cards only.
    void dashboardRefreshNeeded();
    // Refill the inverter list for the selected tree node (after a disconnection).
    void inverterListRebuildNeeded();
    // The busy-mark animation is about to refresh several items (true) / is done
    // (false): freeze and release the list's drawing around it.
    void inverterListBulkUpdate(bool begin);

    // Show or hide the connecting overlay; the rest of the window takes no input while shown.
    void connectingChanged(bool show);
    // Connected or not: btnConnect's image (7 up, 8 down) and hint (450 up, 449 down),
    // menuConnect enabled when down, menuDisConnect enabled when up.
    void connectionStateChanged(bool connected);
    // Scan controls: btnStartScan/menuStartScan and btnStopScan/menuStopScan enabled states.
    void scanControlsChanged(bool startEnabled, bool stopEnabled);
    // ScanRunning changed.
    void scanningChanged(bool running);
    // The port list was re-read (fills cmbDudoVurPort).
    void portListChanged(const QStringList &ports);
    // The user's discovery tried every port and no DudoVur answered. The link is down
    // already; the log line and the overlay's end follow once the window has told the user.
    void noDudoVurFound();

    // A scan pass has been recorded: redraw the charts that show the current
    // day, month or year.
    void scanPassFinished();
    // A Switch reply set (off) or cleared the user's switch-off of this inverter.
    void userOffChanged(const QString &id, bool off);
    // Midnight passed: the day power chart shows the new day.
    void dayRolledOver(const QDate &today);

    // Once a second: connection indicator (green/red in even seconds, light in odd
    // seconds), the clock text "yyyy-MM-dd hh:mm:ss"; the window ages its status message.
    void statusTick(bool connected, bool evenSecond, const QString &dateTimeText);
};
