#pragma once
// The inverter model catalogue: the first two ID digits name the model.

#include <QString>

int ModelCodeOf(const QString &id);  // 10..62, or 0; throws ConversionError on non-digits
QString ModelName(int code);         // empty outside 10..62
int ModelClass(int code);            // 0..15
int RatedPower(int code);            // watts; 1 outside 10..62
int InverterIconIndex(const QString &id, int state, int busy, qint64 acPower);  // 0..215
