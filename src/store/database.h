#pragma once
// The two embedded Firebird databases: SysCon (PVMSYSTEM.FDB) and DetailCon (PVMDETAIL.FDB),
// their creation from the schema when a file is missing, and the query slots every statement
// runs through.

#include "store/db_settings.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

class LogSink;

// Today's and the lifetime energy of DETAILHISTORY, read once and then moved forward by the
// detail writer after each committed pass, so a dashboard refresh costs no table scan.
struct DetailTotalsCache {
    bool lifetimeValid = false;
    double lifetime = 0;  // kWh, SUM(MIPOWERKWHFIVE) over the whole table
    bool todayValid = false;
    QDate day;            // the day `today` belongs to
    double today = 0;     // kWh, SUM(MIPOWERKWHFIVE) of `day`
    void invalidate() { lifetimeValid = todayValid = false; }
};

class Database {
public:
    enum class Slot { Q1, QStatus, QHistory, Q3, Q2 };

    explicit Database(const DbSettings &settings, LogSink *log = nullptr);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    const DbSettings &settings() const { return m_settings; }
    LogSink *log() const { return m_log; }

    // Creates the SysData folder and any missing database file from its schema (with its
    // single SYSTEMINFO row and the history indexes). An existing file is left exactly as it
    // is. False, with one log line naming the file, when a folder or file cannot be made.
    // On a server the files are looked up and created there; a server that cannot be
    // reached or refuses the login gives one log line naming it (never the password).
    bool EnsureDatabaseFiles();

    // Closes both connections if open and sets user, password, port and file on them.
    void ConfigureConnections();
    // open true: connect if not connected; when connected and reopen is true, reconnect.
    // open false: disconnect. False when anything failed; nothing is shown or logged.
    bool SwitchSysCon(bool open, bool reopen);
    bool SwitchDetailCon(bool open, bool reopen);
    // Closes the query slot Q1 if it is open.
    void CloseQ1();
    void CloseSlot(Slot slot);

    QSqlDatabase SysCon() const;
    QSqlDatabase DetailCon() const;
    // The query slot attached to a connection: a fresh query on that connection (the slot's
    // previous statement and result set are released).
    QSqlQuery &Attach(Slot slot, const QSqlDatabase &con);
    QSqlQuery &Q(Slot slot);

    // The last error of a connection as one line naming its file.
    QString describeSysError(const QString &what, const QString &error = {}) const;
    QString describeDetailError(const QString &what, const QString &error = {}) const;

    DetailTotalsCache &detailTotals() { return m_totals; }

    // Turns the synchronous page writes of a closed database file off or on (bulk loads of
    // generated history only; the files are made with them on). False with `error` set.
    static bool SetForcedWrites(const QString &path, const QString &user, bool on, QString *error = nullptr);

    // The version of the Firebird client library in use, such as "3.0.11".
    static QString ClientVersion();

    // The schema text of each database, statements separated by ";" lines.
    static QString SystemSchema();
    static QString DetailSchema();

private:
    enum class ServerFile { Present, Missing, Unreachable };
    // Whether a file exists on the server; Unreachable (wrong host, password, refused) is logged.
    ServerFile probeServerFile(const QString &path);
    QByteArray serverLogin() const;
    void dropServerFile(const QString &path);
    bool openCon(QSqlDatabase db, bool open, bool reopen);
    bool createDatabaseFile(const QString &path, const QString &schema);

    DbSettings m_settings;
    LogSink *m_log;
    QString m_sysName;
    QString m_detailName;
    QSqlQuery *m_slots[5] = {};
    DetailTotalsCache m_totals;
};

// One explicit transaction of a write: keeps the first error text and whether a rollback
// is still owed, so every writer fails the same way.
struct WriteTransaction {
    QSqlDatabase con;
    bool open = false;
    QString error;

    explicit WriteTransaction(const QSqlDatabase &c) : con(c) {}
    bool begin()
    {
        open = con.transaction();
        if (!open)
            error = con.lastError().text();
        return open;
    }
    bool commit()
    {
        if (con.commit()) {
            open = false;
            return true;
        }
        error = con.lastError().text();
        return false;
    }
    void rollback()
    {
        if (open)
            con.rollback();
        open = false;
    }
};
