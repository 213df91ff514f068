#pragma once
// One logging category per subsystem, for the detail a user or a developer turns on with
// QT_LOGGING_RULES (for example QT_LOGGING_RULES="pvmon.link.debug=true"). Their debug
// lines are off unless a rule turns them on; warnings always show. The message log's own
// mirror on stderr is the category pvmon.log (app/).

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcLink)    // pvmon.link: ports, discovery, frames, the pump
Q_DECLARE_LOGGING_CATEGORY(lcStore)   // pvmon.store: attachments, requests, history writes
Q_DECLARE_LOGGING_CATEGORY(lcMqtt)    // pvmon.mqtt: the broker connection and what is published
Q_DECLARE_LOGGING_CATEGORY(lcHealth)  // pvmon.health: alarms raised and cleared
