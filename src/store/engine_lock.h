#pragma once
// The embedded engine's lock folder. Firebird keeps its lock files in /tmp/firebird unless
// FIREBIRD_LOCK names another folder, and /tmp/firebird belongs to whoever made it first after
// boot (root, another account, the firebird user) with mode 0770: every other user could then
// open no database at all. Each user gets a folder of their own instead. Every process that
// opens one database file must use the same folder, so a FIREBIRD_LOCK that is already set
// (by ./dev, a test, the process that started this one) is kept.

#include <QString>

// FIREBIRD_LOCK when set; else $XDG_RUNTIME_DIR/pvmon-firebird when that runtime folder is this
// user's own; else pvmon-firebird in the user's cache folder ($XDG_CACHE_HOME or ~/.cache).
QString EngineLockDir();

// Sets FIREBIRD_LOCK to EngineLockDir() and makes the folder (mode 0700) when it is missing.
// The engine reads the variable when it first opens a database, so this runs before that.
// False, with the reason in *why, when the folder cannot be made.
bool UseEngineLockDir(QString *why = nullptr);
