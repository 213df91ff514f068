#pragma once
#include <QString>

// Where the two databases live and how they are opened. Filled by start-up from the
// data folder and the configuration; the store never reads the environment itself.
struct DbSettings {
    QString sysDbPath;     // <data>/SysData/PVMSYSTEM.FDB
    QString detailDbPath;  // <data>/SysData/PVMDETAIL.FDB
    QString user = QStringLiteral("SYSDBA");
    QString password;      // a setting; never logged or shown
    int port = 3050;
};
