#pragma once
#include <QString>

// Where the two databases live and how they are opened. Filled by start-up from the
// data folder and the configuration; the store never reads the environment itself.
// Without a host both files are opened by the embedded engine; with one, the paths are
// paths on that Firebird server and every connection goes through it.
struct DbSettings {
    QString sysDbPath;     // <data>/SysData/PVMSYSTEM.FDB, or the server's path
    QString detailDbPath;  // <data>/SysData/PVMDETAIL.FDB, or the server's path
    QString user = QStringLiteral("SYSDBA");
    QString password;      // a setting; never logged or shown
    QString host;          // empty: embedded
    int port = 3050;

    bool onServer() const { return !host.isEmpty(); }
    // "host/port" of the server, for messages and connection strings.
    QString serverName() const { return host + u'/' + QString::number(port); }
    // What the client library opens: the path itself, or "host/port:path".
    QString connectionString(const QString &path) const
    {
        return onServer() ? serverName() + u':' + path : path;
    }
};
