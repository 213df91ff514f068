/*
 * Creates and opens the program's two database files: the system file, holding the settings, and
 * the detail file, holding the history. The files are local or on a server, and they are reached
 * through Qt's QIBASE driver, or through the ibase client API where the code needs a timed attach,
 * file creation or a drop. Each Database registers two named connections when it is built and
 * removes them when it is destroyed. SwitchSysCon and SwitchDetailCon open those connections on
 * demand and apply pending schema steps once per file. EnsureDatabaseFiles creates missing files
 * from the schema resources, and a silent server is remembered so that later opens pause instead
 * of hanging.
 */
#include "store/database.h"

#include "i18n/lang_table.h"
#include "i18n/text_ids.h"

#include "common/log_categories.h"
#include "common/test_waits.h"
#include "common/seams.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>

#include <algorithm>

#include <ibase.h>

// Kept outside the namespace because Q_INIT_RESOURCE cannot be used inside one; it makes the store
// resources readable before a schema file is opened.
static void initStoreResources() { Q_INIT_RESOURCE(store); }

namespace {

// Numbers each Database so that its connection names are unique and two instances never share a
// named QSqlDatabase.
QAtomicInteger<int> g_instanceCounter;

// A resource that cannot be opened gives an empty string, which createDatabaseFile reports as
// missing schema text.
QString readResource(const QString &name)
{
    initStoreResources();
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// Statements of a schema file: "--" comment lines dropped, each statement ends with ";".
QStringList schemaStatements(const QString &text)
{
    // Lines keep their raw text; only blank and "--" lines are dropped. A statement ends at a line
    // whose trimmed text ends in ";", and that ";" is chopped, so "CREATE TABLE T (\n  A INT);"
    // gives "CREATE TABLE T (\n  A INT)". A ";" inside a line does not split a statement.
    QStringList out;
    QString current;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1String("--")))
            continue;
        current += raw + QLatin1Char('\n');
        if (line.endsWith(QLatin1Char(';'))) {
            current = current.trimmed();
            current.chop(1);
            out << current;
            current.clear();
        }
    }
    // A last statement without a closing ";" is still kept.
    if (!current.trimmed().isEmpty())
        out << current.trimmed();
    return out;
}

QString statusText(const ISC_STATUS *status)
{
    QStringList parts;
    const ISC_STATUS *p = status;
    char buf[512];
    // fb_interpret advances p through the status vector itself; the loop joins each message until
    // it returns 0.
    while (fb_interpret(buf, sizeof buf, &p) > 0)
        parts << QString::fromLocal8Bit(buf);
    return parts.join(QLatin1String("; "));
}

// Whether the engine can attach to the file with these credentials; why says why not.
bool canOpen(const DbSettings &settings, const QString &path, const QString &connection, QString *why)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), connection);
        db.setDatabaseName(path);
        db.setUserName(settings.user);
        db.setPassword(settings.password);
        ok = db.open();
        if (!ok && why)
            *why = db.lastError().text();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

// Makes an SQL string literal by doubling single quotes, so it's becomes 'it''s'.
QString quoted(QString text)
{
    text.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

}  // namespace

Database::Database(const DbSettings &settings, LogSink *log)
    : m_settings(settings), m_log(log)
{
    // fetchAndAddRelaxed returns the old value, so the first instance gets suffix 0. The
    // connections are only registered here; ConfigureConnections gives them their paths and login.
    const int n = g_instanceCounter.fetchAndAddRelaxed(1);
    m_sysName = QStringLiteral("pvmon-sys-%1").arg(n);
    m_detailName = QStringLiteral("pvmon-detail-%1").arg(n);
    QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), m_sysName);
    QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), m_detailName);
    ConfigureConnections();
}

Database::~Database()
{
    {
        QSqlDatabase sys = QSqlDatabase::database(m_sysName, false);
        if (sys.isOpen())
            sys.close();
        QSqlDatabase det = QSqlDatabase::database(m_detailName, false);
        if (det.isOpen())
            det.close();
    }
    QSqlDatabase::removeDatabase(m_sysName);
    QSqlDatabase::removeDatabase(m_detailName);
}

void Database::historyEmptied()
{
    // The cached totals and ledger IDs described rows that are gone, so they are dropped before
    // the listener, if one is set, is told.
    m_totals.invalidate();
    m_ledgerIds.clear();
    if (m_historyEmptied)
        m_historyEmptied();
}

QString Database::ClientVersion()
{
    char text[128] = {};
    isc_get_client_version(text);
    return QString::fromLatin1(text);
}

QString Database::SystemSchema() { return readResource(QStringLiteral(":/store/schema_system.sql")); }
QString Database::DetailSchema() { return readResource(QStringLiteral(":/store/schema_detail.sql")); }

bool Database::EnsureDatabaseFiles()
{
    // The system file is handled first, then the detail file; the first failure returns false with
    // m_fileError set by fileFailed. Whether each file exists is checked before either is made, so
    // partnerThere tells whether the other file existed at the start, not whether this call made
    // it.
    m_fileError.clear();
    const bool sysThere = QFileInfo::exists(m_settings.sysDbPath);
    const bool detailThere = QFileInfo::exists(m_settings.detailDbPath);
    const struct { QString path; QString schema; QVector<SchemaStep> steps; QString partner; bool partnerThere; int startsAfresh; } files[] = {
        {m_settings.sysDbPath, SystemSchema(), m_systemSteps, m_settings.detailDbPath, detailThere,
         Txt::StoreSettingsStartAfresh},
        {m_settings.detailDbPath, DetailSchema(), m_detailSteps, m_settings.sysDbPath, sysThere,
         Txt::StoreHistoryStartsAfresh},
    };
    for (const auto &f : files) {
        // On a server, a timed attach learns whether the file is there; the local existence check
        // below is not used for a server file.
        if (m_settings.onServer()) {
            switch (probeServerFile(f.path)) {
            case ServerFile::Present:
                continue;  // opened as it is, never altered
            case ServerFile::Missing:
                if (!createDatabaseFile(f.path, f.schema, f.steps))
                    return false;
                continue;
            case ServerFile::Unreachable:
                return false;  // logged, naming the server
            }
        }
        if (QFileInfo::exists(f.path))
            continue;  // opened as it is, never altered
        // History is made only beside settings that can be read: a system file that cannot be
        // opened stops the start, and then nothing is to be written.
        QString why;
        if (f.path == m_settings.detailDbPath && sysThere
            && !canOpen(m_settings, m_settings.sysDbPath, m_sysName + QStringLiteral("-probe"), &why)) {
            fileFailed(LangText(Txt::StoreCannotOpenSystemDbFile)
                           .arg(QDir::toNativeSeparators(m_settings.sysDbPath), why));
            return false;
        }
        // Folders missing on the way to the file are created first.
        const QString dir = QFileInfo(f.path).absolutePath();
        if (!QDir().mkpath(dir)) {
            fileFailed(LangText(Txt::StoreCannotCreateDataFolder)
                           .arg(QDir::toNativeSeparators(dir), QDir::toNativeSeparators(f.path)));
            return false;
        }
        if (!createDatabaseFile(f.path, f.schema, f.steps))
            return false;
        // One file of an installation gone while the other is there is worth saying: a fresh
        // installation has neither.
        if (f.partnerThere && m_log)
            m_log->AppendLog(false, LangText(Txt::StoreDatabaseMadeAfresh)
                                        .arg(QDir::toNativeSeparators(f.path),
                                             QDir::toNativeSeparators(f.partner), LangText(f.startsAfresh)));
    }
    return true;
}

// The attach parameters of a server login: user and password.
QByteArray Database::serverLogin() const
{
    // The block holds a version byte, then each item as a tag, one length byte and the value. User
    // and password are cut to 255 bytes so that the length fits in one byte.
    QByteArray dpb;
    dpb.append(char(isc_dpb_version1));
    const QByteArray u = m_settings.user.toUtf8().left(255);
    dpb.append(char(isc_dpb_user_name)).append(char(u.size())).append(u);
    const QByteArray p = m_settings.password.toUtf8().left(255);
    dpb.append(char(isc_dpb_password)).append(char(p.size())).append(p);
    // A host that takes the connection and never answers is given up after this long.
    const qint32 seconds = serverConnectTimeoutSeconds();
    // The timeout is four bytes, least significant first: 10 seconds gives 0A 00 00 00.
    dpb.append(char(isc_dpb_connect_timeout)).append(char(4));
    for (int i = 0; i < 4; ++i)
        dpb.append(char((seconds >> (8 * i)) & 0xFF));
    return dpb;
}

// Attaches with the timed login and detaches at once. A success also clears any remembered server
// silence.
Database::ServerFile Database::probeServerFile(const QString &path)
{
    const QByteArray dpb = serverLogin();
    ISC_STATUS_ARRAY status = {};
    isc_db_handle handle = 0;
    const QByteArray name = m_settings.connectionString(path).toUtf8();
    QElapsedTimer attempt;
    attempt.start();
    if (!isc_attach_database(status, 0, name.constData(), &handle, short(dpb.size()), dpb.constData())) {
        ISC_STATUS_ARRAY st2 = {};
        isc_detach_database(st2, &handle);
        m_serverSilence.clear();
        return ServerFile::Present;
    }
    // The server answered but has no such file: it is made from the schema like a local one.
    if (status[1] == isc_io_error)
        return ServerFile::Missing;
    noteServerFailure(attempt, statusText(status));
    fileFailed(LangText(Txt::StoreServerUnusable)
                   .arg(m_settings.serverName(), path, statusText(status)));
    return ServerFile::Unreachable;
}

int Database::serverConnectTimeoutSeconds()
{
    // Rounds the milliseconds up to whole seconds, with a minimum of 1: 10000 gives 10, 1500 gives
    // 2 and 0 gives 1.
    return qMax(1, (TestWaits::ms("server-connect", 10000) + 999) / 1000);
}

int Database::serverPauseMs()
{
    return TestWaits::ms("server-pause", 30000);
}

void Database::noteServerFailure(const QElapsedTimer &attempt, const QString &why)
{
    // A refused connection (a server that is down) fails at once and may be tried at every
    // request; one that used up most of the connect timeout is a silent host.
    if (attempt.elapsed() < serverConnectTimeoutSeconds() * 1000 / 2)
        return;
    m_serverSilence = why;
    m_serverPause.setRemainingTime(serverPauseMs());
}

void Database::fileFailed(const QString &line)
{
    // Keeps the line for the caller's describe texts and also logs it when a sink is set.
    m_fileError = line;
    if (m_log)
        m_log->AppendLog(false, line);
}

bool Database::createDatabaseFile(const QString &path, const QString &schema, const QVector<SchemaStep> &steps)
{
    // Makes the file with CREATE DATABASE through isc_dsql_execute_immediate, starting from empty
    // handles, and detaches at once. Then it opens the file through a temporary QIBASE connection,
    // runs each schema statement in order and applies all schema steps. A failure after the file
    // exists goes through fail, which removes the file again.
    const bool onServer = m_settings.onServer();
    const QString native = onServer ? m_settings.connectionString(path)
                                    : QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    auto fail = [&](const QString &why) {
        fileFailed(LangText(Txt::StoreCannotCreateDatabase).arg(native, why));
        if (onServer)
            dropServerFile(path);
        else
            QFile::remove(path);  // never leave a half-made schema behind
        return false;
    };

    {
        ISC_STATUS_ARRAY status = {};
        isc_db_handle handle = 0;
        isc_tr_handle tr = 0;
        // Locally the path passes through the file-name encoding; on a server it is the connection
        // string that includes the host.
        const QString target = onServer ? m_settings.connectionString(path)
                                        : QString::fromLocal8Bit(QFile::encodeName(path));
        // For a local file with user u this gives CREATE DATABASE '/data/sys.fdb' USER 'u'
        // PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8.
        QString sql = QStringLiteral("CREATE DATABASE %1 USER %2").arg(quoted(target), quoted(m_settings.user));
        // A server checks the password; the embedded engine needs none.
        if (onServer)
            sql += QStringLiteral(" PASSWORD %1").arg(quoted(m_settings.password));
        sql += QStringLiteral(" PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8");
        const QByteArray text = sql.toLocal8Bit();
        if (isc_dsql_execute_immediate(status, &handle, &tr, 0, text.constData(), SQL_DIALECT_V6,
                                       nullptr)) {
            const QString why = statusText(status);
            if (handle) {
                ISC_STATUS_ARRAY st2 = {};
                isc_detach_database(st2, &handle);
            }
            // The file was not made by us: nothing to remove.
            fileFailed(LangText(Txt::StoreCannotCreateDatabase).arg(native, why));
            return false;
        }
        ISC_STATUS_ARRAY st2 = {};
        isc_detach_database(st2, &handle);
    }

    const QStringList statements = schemaStatements(schema);
    if (statements.isEmpty())
        return fail(QStringLiteral("the schema text is missing"));
    // The name is derived from this instance's system connection, so it does not clash with
    // another instance.
    const QString name = QStringLiteral("%1-create").arg(m_sysName);
    bool ok = true;
    QString why;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
        db.setDatabaseName(path);
        db.setHostName(m_settings.host);
        db.setPort(m_settings.port);
        db.setUserName(m_settings.user);
        db.setPassword(m_settings.password);
        db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
        if (!db.open()) {
            ok = false;
            why = db.lastError().text();
        } else {
            QSqlQuery q(db);
            for (const QString &st : statements) {
                if (!q.exec(st)) {
                    ok = false;
                    why = q.lastError().text();
                    break;
                }
            }
            // The query is finished and released before ApplySchemaSteps runs and the connection
            // is closed, so no statement is left active on it.
            q.finish();
            q = QSqlQuery();
            // A new file gets every step at once, quietly: there is nothing to fill.
            if (ok)
                ok = ApplySchemaSteps(db, steps, path, nullptr, &why);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (!ok)
        return fail(why);
    return true;
}

void Database::dropServerFile(const QString &path)
{
    // Attaches and drops the file. A failed attach ends the call without any report.
    const QByteArray dpb = serverLogin();
    ISC_STATUS_ARRAY status = {};
    isc_db_handle handle = 0;
    const QByteArray name = m_settings.connectionString(path).toUtf8();
    if (!isc_attach_database(status, 0, name.constData(), &handle, short(dpb.size()), dpb.constData()))
        isc_drop_database(status, &handle);
}

bool Database::SetForcedWrites(const QString &path, const QString &user, bool on, QString *error)
{
    // Sets forced writes by attaching the local file with isc_dpb_force_write in the parameter
    // block and detaching again; no statement runs, and only the arguments are used.
    QByteArray dpb;
    dpb.append(char(isc_dpb_version1));
    const QByteArray u = user.toUtf8().left(255);
    dpb.append(char(isc_dpb_user_name)).append(char(u.size())).append(u);
    dpb.append(char(isc_dpb_force_write)).append(char(1)).append(char(on ? 1 : 0));
    ISC_STATUS_ARRAY status = {};
    isc_db_handle handle = 0;
    const QByteArray file = QFile::encodeName(path);
    if (isc_attach_database(status, 0, file.constData(), &handle, short(dpb.size()), dpb.constData())) {
        if (error)
            *error = statusText(status);
        return false;
    }
    ISC_STATUS_ARRAY st2 = {};
    isc_detach_database(st2, &handle);
    return true;
}

void Database::ConfigureConnections()
{
    // Index 0 is the system connection and 1 the detail one. Each open connection is closed before
    // its parameters change, so new settings apply at the next open; nothing is opened here.
    for (int i = 0; i < 2; ++i) {
        QSqlDatabase db = QSqlDatabase::database(i == 0 ? m_sysName : m_detailName, false);
        if (db.isOpen())
            db.close();
        db.setDatabaseName(i == 0 ? m_settings.sysDbPath : m_settings.detailDbPath);
        db.setHostName(m_settings.host);
        db.setPort(m_settings.port);
        db.setUserName(m_settings.user);
        db.setPassword(m_settings.password);
        db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    }
}

bool Database::openCon(QSqlDatabase db, bool open, bool reopen)
{
    // When open is false, the connection is closed and the call succeeds. A connection that is
    // already open is kept unless reopen asks for a fresh attach.
    if (!open) {
        if (db.isOpen())
            db.close();
        return true;
    }
    if (db.isOpen()) {
        if (!reopen)
            return true;
        db.close();
    }
    // A missing file is never created by the engine here: creation goes through the schema.
    // On a server the open itself tells.
    if (!m_settings.onServer() && !QFileInfo::exists(db.databaseName()))
        return false;
    // After a silent server, no attach is tried while the pause runs.
    if (m_settings.onServer() && !m_serverSilence.isEmpty()) {
        if (serverPaused())
            return false;
        // The driver's attach has no connect timeout: a host that was silent is asked with
        // the timed attach first.
        if (probeServerFile(db.databaseName()) == ServerFile::Unreachable)
            return false;
    }
    QElapsedTimer attempt;
    attempt.start();
    if (!db.open()) {
        qCDebug(lcStore).noquote() << "attach failed:" << db.connectionName() << "after" << attempt.elapsed()
                                   << "ms:" << db.lastError().text();
        if (m_settings.onServer())
            noteServerFailure(attempt, db.lastError().text());
        return false;
    }
    qCDebug(lcStore).noquote() << "attached:" << db.connectionName() << "in" << attempt.elapsed() << "ms";
    // Schema steps are tracked per file through the connection name. If they fail, the connection
    // is closed and the reason is kept for the describe texts; the steps are tried again at the
    // next open.
    const bool detail = db.connectionName() == m_detailName;
    bool &stepsDone = detail ? m_detailStepsDone : m_systemStepsDone;
    if (!stepsDone) {
        QString &stepsError = detail ? m_detailStepsError : m_systemStepsError;
        if (!ApplySchemaSteps(db, detail ? m_detailSteps : m_systemSteps, db.databaseName(), m_log, &stepsError)) {
            db.close();
            return false;
        }
        stepsDone = true;
        stepsError.clear();
    }
    return true;
}

bool Database::SwitchSysCon(bool open, bool reopen) { return openCon(SysCon(), open, reopen); }
bool Database::SwitchDetailCon(bool open, bool reopen) { return openCon(DetailCon(), open, reopen); }

QSqlDatabase Database::SysCon() const { return QSqlDatabase::database(m_sysName, false); }
QSqlDatabase Database::DetailCon() const { return QSqlDatabase::database(m_detailName, false); }

// Uses the first reason that is not empty: the given text, then the connection's last error, then
// a missing-file text (local only), then a no-reason text. A connection with a host name counts as
// on a server and is shown as host/port:path.
static QString describe(const QSqlDatabase &db, const QString &what, const QString &extra)
{
    QString err = extra;
    if (err.trimmed().isEmpty())
        err = db.lastError().text();
    const bool onServer = !db.hostName().isEmpty();
    if (err.trimmed().isEmpty() && !onServer && !QFileInfo::exists(db.databaseName()))
        err = LangText(Txt::StoreFileMissing);
    if (err.trimmed().isEmpty())
        err = LangText(Txt::StoreNoReason);
    const QString where = onServer ? QStringLiteral("%1/%2:%3").arg(db.hostName()).arg(db.port()).arg(db.databaseName())
                                   : QDir::toNativeSeparators(db.databaseName());
    return QStringLiteral("%1 (%2): %3").arg(what, where, err.trimmed());
}

QString Database::describeSysError(const QString &what, const QString &error) const
{
    // When no error is given and the connection is closed, a server silence is preferred to a
    // schema-step failure; describeDetailError checks the two in the opposite order.
    if (error.trimmed().isEmpty() && !SysCon().isOpen() && !m_serverSilence.isEmpty())
        return describe(SysCon(), what, m_serverSilence);
    if (error.trimmed().isEmpty() && !SysCon().isOpen() && !m_systemStepsError.isEmpty())
        return describe(SysCon(), what, m_systemStepsError);
    return describe(SysCon(), what, error);
}
QString Database::describeDetailError(const QString &what, const QString &error) const
{
    // A file that could not take its schema steps is closed again: say why.
    if (error.trimmed().isEmpty() && !DetailCon().isOpen() && !m_detailStepsError.isEmpty())
        return describe(DetailCon(), what, m_detailStepsError);
    if (error.trimmed().isEmpty() && !DetailCon().isOpen() && !m_serverSilence.isEmpty())
        return describe(DetailCon(), what, m_serverSilence);
    return describe(DetailCon(), what, error);
}

bool RunStatements(QSqlDatabase con, const QList<Statement> &statements, QString *error, int *rows)
{
    // Runs every statement in one WriteTransaction. The first failed prepare or exec returns false
    // with its error, and nothing is committed.
    WriteTransaction tx(con);
    if (!tx.begin()) {
        if (error)
            *error = tx.error;
        return false;
    }
    QSqlQuery q(tx.con);
    for (const Statement &st : statements) {
        bool ok = q.prepare(st.sql);
        for (int i = 0; ok && i < st.values.size(); ++i)
            q.bindValue(i, st.values[i]);
        if (!ok || !q.exec()) {
            if (error)
                *error = q.lastError().text().trimmed();
            return false;  // the transaction rolls back as it goes
        }
        if (rows)
            *rows = std::max(0, q.numRowsAffected());
        // Frees the result before the query is prepared again for the next statement.
        q.finish();
    }
    if (!tx.commit()) {
        if (error)
            *error = tx.error;
        return false;
    }
    return true;
}
