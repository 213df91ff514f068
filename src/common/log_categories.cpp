/*
 * Defines the four subsystem categories, each enabled by default from the info level upward.
 */
#include "common/log_categories.h"

Q_LOGGING_CATEGORY(lcLink, "pvmon.link", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStore, "pvmon.store", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMqtt, "pvmon.mqtt", QtInfoMsg)
Q_LOGGING_CATEGORY(lcHealth, "pvmon.health", QtInfoMsg)
