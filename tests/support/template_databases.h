#pragma once
// Fresh database files for a test's data folder, made once per test program and copied for each
// use: making a pair from the schema costs far more than copying it. A test of the making itself
// calls Database::EnsureDatabaseFiles on an empty folder instead.

#include "store/database.h"

// Copies a fresh pair to to.sysDbPath and to.detailDbPath (their folders made); false when the
// pair cannot be made or a file is there already.
bool CopyFreshDatabases(const DbSettings &to);
