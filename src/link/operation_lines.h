#pragma once
// The log line of a command's outcome, from the language table: "DudoVur@COM3[Get-Inverter:
// 12345678-States].....Succeed" in English. Firmware and counter requests have none.

#include "link/frame_codec.h"

#include <QString>

// The line for the command on the DudoVur at port, ending in "Succeed" or "Failed"; empty when
// the command writes no line.
QString OperationLine(const Frame &command, const QString &port, bool succeeded);
