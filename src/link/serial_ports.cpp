#include "link/serial_ports.h"

#include <QSerialPortInfo>
#include <QtGlobal>

void EnumerateSerialPorts(QStringList &list)
{
    QStringList found;
    // Test runs name their pseudo-terminals and leave the machine's own devices alone: a
    // silent real port costs its identify waits, and nothing is sent to a device not theirs.
    const bool namedOnly = qEnvironmentVariableIntValue("PVMON_SERIAL_PORTS_ONLY") == 1;
    const auto ports = namedOnly ? QList<QSerialPortInfo>() : QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports) {
        // A real device is opened by its path, so a pty or /dev/ttyUSB0 works alike.
        const QString name = info.systemLocation().isEmpty() ? info.portName() : info.systemLocation();
        if (!name.isEmpty() && !found.contains(name))
            found << name;
    }
    const QString extra = qEnvironmentVariable("PVMON_SERIAL_PORTS");
    for (const QString &part : extra.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (!name.isEmpty() && !found.contains(name))
            found << name;
    }
    found.sort(Qt::CaseInsensitive);
    list = found;
}
