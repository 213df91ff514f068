#pragma once
// The machine's serial ports: what QSerialPortInfo finds plus the device paths
// named in PVMON_SERIAL_PORTS (colon-separated; this is how a pseudo-terminal
// joins), without duplicates, sorted as text ignoring case (COM10 before COM2).
// With PVMON_SERIAL_PORTS_ONLY=1 (test runs) the named paths alone.

#include <QStringList>

// Replaces list with the port names; a machine without ports gives an empty list.
void EnumerateSerialPorts(QStringList &list);
