#pragma once
// Named moments of the end-of-pass work and of the ledger fill at start, where a test run may
// have the process die as a power cut would: PVMON_KILL_AT names the moment, read once; the
// process then raises SIGKILL the first time it gets there. Without the variable nothing happens.
//   list-saving     the inverter list's transaction, written, not yet committed
//   list-saved      the inverter list committed, the pass's history not yet begun
//   pass-writing    the pass's plant row, detail rows and ledger move written, not yet committed
//   pass-written    the pass committed
//   ledger-filling  the ledger rows of the start written, not yet committed

#include <QByteArray>
#include <QtGlobal>

#include <csignal>

inline void KillPoint(const char *moment)
{
    static const QByteArray at = qgetenv("PVMON_KILL_AT");
    if (!at.isEmpty() && at == moment)
        std::raise(SIGKILL);
}
