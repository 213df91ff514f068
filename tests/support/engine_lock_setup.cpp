// Compiled into every test program and benchmark: the embedded engine keeps its lock files
// where pvmon keeps them, chosen before any test points HOME elsewhere, so that the programs a
// test starts (which inherit FIREBIRD_LOCK) share the folder with it.
#include "store/engine_lock.h"

#include <QtGlobal>

namespace {
void useEngineLockDir()
{
    UseEngineLockDir();
}
}  // namespace

Q_CONSTRUCTOR_FUNCTION(useEngineLockDir)
