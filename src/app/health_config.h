#pragma once
// Plant health's settings: section [Health] of the configuration file.

#include "health/plant_health.h"

class LogSink;

// Section [Health] of the configuration file: Enabled, NoReplyMinutes, OutageMinutes,
// UnderperformPercent, MaxNotificationsPerDay, AutoRestart; missing keys take health::Settings'
// defaults. A value out of its range is clamped, with one line to log per key.
health::Settings LoadHealthSettings(LogSink *log = nullptr);
// Writes the section in place (other sections and keys stay byte for byte). False, with one
// line to log naming the file, when nothing was written.
bool SaveHealthSettings(const health::Settings &settings, LogSink *log = nullptr);
