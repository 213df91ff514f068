#pragma once
// The two embedded Firebird databases: SysCon (PVMSYSTEM.FDB) and DetailCon (PVMDETAIL.FDB),
// their creation from the schema when a file is missing, and the query slots every statement
// runs through.

#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "store/db_settings.h"
#include "store/schema_steps.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <functional>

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
    // How long a connect to a database server may take before it counts as failed (10 s).
    static int serverConnectTimeoutSeconds();

    explicit Database(const DbSettings &settings, LogSink *log = nullptr);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // The attachments belong to the thread that made this object; every statement runs there
    // (the store thread: store_channel.h is how the window's objects reach it).
    const DbSettings &settings() const { return m_settings; }

    // Told when the history has been emptied (Clear System), on the owner's thread.
    void setHistoryEmptiedHandler(std::function<void()> handler) { m_historyEmptied = std::move(handler); }
    void historyEmptied();
    LogSink *log() const { return m_log; }

    // Creates the SysData folder and any missing database file from its schema (with its
    // single SYSTEMINFO row and the history indexes) and, for the detail file, every schema
    // step. An existing file is left exactly as it is here; the detail file gets the steps
    // it lacks at its first open. False, with one log line naming the file, when a folder or
    // file cannot be made, or when the history file is missing beside a system file that
    // cannot be opened. A file made while the other one is there (history or settings start
    // afresh) gets one log line. On a server the files are looked up and created there; a
    // server that cannot be reached or refuses the login gives one log line naming it (never
    // the password).
    bool EnsureDatabaseFiles();
    // The line EnsureDatabaseFiles logged when it failed (empty after a success).
    const QString &fileError() const { return m_fileError; }

    // The schema steps of the detail file (DetailSchemaSteps() unless set before the first
    // open). An empty list makes files as they were before any step.
    void setDetailSchemaSteps(const QVector<SchemaStep> &steps) { m_detailSteps = steps; }
    // The same for the system file (SystemSchemaSteps()).
    void setSystemSchemaSteps(const QVector<SchemaStep> &steps) { m_systemSteps = steps; }

    // Closes both connections if open and sets user, password, port and file on them.
    void ConfigureConnections();
    // open true: connect if not connected; when connected and reopen is true, reconnect.
    // open false: disconnect. False when anything failed; nothing is shown or logged, except
    // that the first open of each file runs the schema steps it lacks, which log what they do
    // (a failed step closes the connection again and is retried at the next open).
    bool SwitchSysCon(bool open, bool reopen);
    bool SwitchDetailCon(bool open, bool reopen);

    QSqlDatabase SysCon() const;
    QSqlDatabase DetailCon() const;

    // The last error of a connection as one line naming its file.
    QString describeSysError(const QString &what, const QString &error = {}) const;
    QString describeDetailError(const QString &what, const QString &error = {}) const;

    DetailTotalsCache &detailTotals() { return m_totals; }
    // The inverters known to have an energy-ledger row: the history holds their energy up to
    // the ledger's reading. One without a row has its recorded counter only in INVERTERLIST.
    QSet<QString> &ledgerIds() { return m_ledgerIds; }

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
    // A server that kept an attach waiting for the connect timeout (it takes the connection
    // and then says nothing) is not tried again for ServerPauseMs: requests meanwhile fail at
    // once with its reason instead of each waiting out its silence (30 s).
    static int serverPauseMs();
    void noteServerFailure(const QElapsedTimer &attempt, const QString &why);
    bool serverPaused() const { return !m_serverSilence.isEmpty() && !m_serverPause.hasExpired(); }
    bool createDatabaseFile(const QString &path, const QString &schema, const QVector<SchemaStep> &steps);
    void fileFailed(const QString &line);

    DbSettings m_settings;
    LogSink *m_log;
    QString m_sysName;
    QString m_detailName;
    DetailTotalsCache m_totals;
    QSet<QString> m_ledgerIds;
    std::function<void()> m_historyEmptied;
    QString m_fileError;
    QVector<SchemaStep> m_detailSteps = DetailSchemaSteps();
    bool m_detailStepsDone = false;
    QString m_detailStepsError;
    QVector<SchemaStep> m_systemSteps = SystemSchemaSteps();
    bool m_systemStepsDone = false;
    QString m_systemStepsError;
    QString m_serverSilence;  // why the server counts as silent; empty when it answers
    QDeadlineTimer m_serverPause;
};

// One explicit transaction of a write, the one write path of the store: begin, statements,
// commit. It rolls back in its destructor unless committed, so no way out of a writer leaves
// a transaction open; a writer rolls back itself where the rollback must come before its
// failure line. Keeps the first error text.
class WriteTransaction {
public:
    explicit WriteTransaction(const QSqlDatabase &c) : con(c) {}
    ~WriteTransaction() { rollback(); }
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;

    bool begin()
    {
        open = con.transaction();
        if (!open) {
            // The driver gives no error text when the connection is closed or already
            // holds a transaction; a failure is never reported without a reason.
            error = con.lastError().text().trimmed();
            if (error.isEmpty())
                error = con.isOpen() ? LangText(Txt::StoreAnotherWrite) : LangText(Txt::StoreNotOpen);
        }
        return open;
    }
    bool commit()
    {
        if (con.commit()) {
            open = false;
            return true;
        }
        error = con.lastError().text().trimmed();
        if (error.isEmpty())
            error = LangText(Txt::StoreCommitRefused);
        return false;
    }
    // Rolls back when the transaction is still open; nothing otherwise.
    void rollback()
    {
        if (open)
            con.rollback();
        open = false;
    }
    bool isOpen() const { return open; }

    QSqlDatabase con;
    QString error;

private:
    bool open = false;
};

// One statement of a write, with its values bound by position.
struct Statement {
    QString sql;
    QVariantList values;
};

// Runs the statements in one transaction of their own on con; a failure rolls it back. False
// with *error set; *rows counts what the last statement changed.
bool RunStatements(QSqlDatabase con, const QList<Statement> &statements, QString *error, int *rows = nullptr);
