#pragma once
// The MQTT publisher's settings: section [Mqtt] of the configuration file.

#include "publish/mqtt_settings.h"

class LogSink;

// Section [Mqtt] of the configuration file: Enabled, Host, Port, User, Password, Tls, CaFile,
// BaseTopic, DiscoveryPrefix, AllowControl, Currency (ISO code, else the system's); missing keys
// take MqttSettings' defaults.
// PVMON_MQTT_PASSWORD, when set, replaces the file's password (as PVMON_DB_PASSWORD does).
MqttSettings LoadMqttSettings();
// Writes the section in place (other sections and keys stay byte for byte) and keeps the
// file readable by its owner only, since it holds passwords. False, with one line to log
// naming the file (never a value), when nothing was written.
bool SaveMqttSettings(const MqttSettings &settings, LogSink *log = nullptr);
