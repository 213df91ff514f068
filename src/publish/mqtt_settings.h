#pragma once
// Section [Mqtt] of pvmonys.cfg: where the plant is published and what a broker may ask of it.

#include <QString>

struct MqttSettings {
    bool enabled = false;
    QString host = QStringLiteral("localhost");
    int port = 1883;
    QString user;
    QString password;  // never logged or shown
    bool tls = false;
    QString caFile;    // the CA that signed the broker's certificate (TLS only)
    QString baseTopic = QStringLiteral("pvmon");
    QString discoveryPrefix = QStringLiteral("homeassistant");
    bool allowControl = false;
    QString currency;  // ISO 4217 code of the incomes; the system's when not set

    // "host:port", for every message about the broker.
    QString address() const { return host + u':' + QString::number(port); }
    bool operator==(const MqttSettings &) const = default;
};
