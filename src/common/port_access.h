#pragma once
// What a failed discovery tells the user about serial ports that refused them. On Debian
// the serial devices belong to the group dialout; not being in it is the usual first-run fault.

#include <QString>
#include <QStringList>

// The command that adds the current user to the group dialout.
QString DialoutCommand();

// intro + the devices joined by ", ", then fix and DialoutCommand(), the three parts separated
// by separator. Empty when no device refused the user.
QString PortAccessAdvice(const QStringList &deniedPorts, const QString &intro, const QString &fix,
                         const QString &separator);

// The text of the box a failed discovery shows: the hint lines, one per line, and when some
// devices refused the user, an empty line, intro, the devices, fix and the command, each on a
// line of its own. Lines are separated by '\r', as in every multi-line box of the program.
QString NoDudoVurText(const QStringList &hints, const QStringList &deniedPorts, const QString &intro,
                      const QString &fix);
