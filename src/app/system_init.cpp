/*
 * Runs the start-up steps in order and keeps the loaded database settings in a function-local
 * static, so SystemDbSettings can hand them out read-only afterwards.
 */
#include "app/system_init.h"

#include "app/app_config.h"
#include "i18n/lang_table.h"

#include <exception>

bool FirstShowPending = false;

namespace {
DbSettings &dbSettings()
{
    static DbSettings settings;
    return settings;
}
}  // namespace

bool SystemInit()
{
    try {
        InitLangTable();
        FirstShowPending = true;
        if (!InitAppPaths())
            return false;
        dbSettings() = LoadDbSettings();
        return true;
    } catch (...) {
        return false;
    }
}

const DbSettings &SystemDbSettings()
{
    return dbSettings();
}
