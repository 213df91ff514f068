#pragma once
// What a failed discovery tells the user about serial ports that refused them. On Debian
// the serial devices belong to the group dialout; not being in it is the usual first-run fault.
// The advice to join it is given only for a device that refused because of that group, and
// never to a user who is in it already (they only need to log in again); a device of root's
// alone (a serial console, a terminal) is named without a fix.

#include <QList>
#include <QString>
#include <QStringList>

// The command that adds the current user to the group dialout.
QString DialoutCommand();

enum class PortRefusal {
    Dialout,  // the group dialout may open it and the user is not in that group
    Relogin,  // the user's account is in dialout, but this session began before
    Other,    // it belongs to another user or to the system alone (or is gone)
};
// Why device refuses the user whose account's groups are accountGroups; with no list given,
// the groups of the account this process runs as.
PortRefusal WhyPortRefuses(const QString &device, const QList<unsigned> *accountGroups = nullptr);

struct DeniedPorts {
    QStringList dialout, relogin, other;
    bool isEmpty() const { return dialout.isEmpty() && relogin.isEmpty() && other.isEmpty(); }
};
DeniedPorts SortDeniedPorts(const QStringList &devices, const QList<unsigned> *accountGroups = nullptr);

// intro + the devices joined by ", ", then, when one refused for want of the group dialout, fix
// and DialoutCommand(), the parts separated by separator. Empty when no device refused the user.
QString PortAccessAdvice(const QStringList &deniedPorts, const QString &intro, const QString &fix,
                         const QString &separator);

// The text of the box a failed discovery shows: the hint lines, one per line; when some devices
// refused the user, an empty line, intro and the devices, then for a missing group dialout fix
// and the command, for a session older than the group relogin with its devices; then an empty
// line and tryWithout, each on a line of its own. Lines are separated by '\r', as in every
// multi-line box of the program.
QString NoDudoVurText(const QStringList &hints, const QStringList &deniedPorts, const QString &intro,
                      const QString &fix, const QString &relogin = QString(), const QString &tryWithout = QString());
