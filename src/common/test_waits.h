#pragma once
// The fixed waits of the program, shortened for test runs through one environment variable
// that users never need:
//
//   PVMON_TEST_WAITS="splash=0,port-pause=50,identify=200,history-retry=2000"
//
// Each name is a wait below, its value in milliseconds; a name that is not given (or not a
// whole number >= 0) keeps its default. The list is read once, at the first call.
//
//   splash          500    the splash window's moment before the main window is built
//   port-pause      3000   discovery's pause before the first port opens
//   identify        1000   the wait for an identify reply, per transmission
//   reconnect       60000  between the reconnect attempts after a lost port
//   history-retry   30000  before kept history passes are written again
//   server-connect  10000  the connect timeout of a database server (whole seconds, at least 1)
//   server-pause    30000  a server that let an attach time out is not asked again for this long
//   mqtt-retry      60000  the longest pause between two attempts to reach the MQTT broker
//   pass-interval   0      between the starts of two scan passes; 0 takes the ScanInterval setting
//   scan-gap        0      between two state requests of a pass; 0 takes the ScanWaitTime setting
//   reply           0      the wait for a command's reply, per transmission; 0 takes ScanWaitTime

#include <QString>

namespace TestWaits {
// The wait called name: its value from PVMON_TEST_WAITS, else defaultMs.
int ms(const char *name, int defaultMs);
// The same, read again from the given list (for the tests of the reading itself).
int msFrom(const QString &list, const char *name, int defaultMs);
}  // namespace TestWaits
