#pragma once
// The initialisation every other part relies on: language table, paths and the
// database connection settings.

#include "store/db_settings.h"

// Set by SystemInit; the main window's first show clears it and does its one-time work.
extern bool FirstShowPending;

// Fills the language table, sets the first-show flag, the connection settings and the
// paths of the data folder. False when any step fails; nothing is shown or written.
bool SystemInit();

// The connection settings SystemInit derived (empty paths before it ran).
const DbSettings &SystemDbSettings();
