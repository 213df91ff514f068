/*
 * Gives end-to-end tests their own connections to the program's two Firebird files, whose paths
 * E2eDbSettings builds under home, so tests can seed rows and read results directly. Each
 * DirectSql opens one named QIBASE connection in its constructor and removes it in its destructor;
 * exec, rows and value all run on that named connection.
 */
#include "support/direct_sql.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

DbSettings E2eDbSettings(const QString &home, const QString &password)
{
    DbSettings s;
    s.sysDbPath = home + QStringLiteral("/SysData/PVMSYSTEM.FDB");
    s.detailDbPath = home + QStringLiteral("/SysData/PVMDETAIL.FDB");
    s.password = password;
    return s;
}

DirectSql::DirectSql(const QString &path, const QString &password)
{
    // The counter gives each instance a distinct connection name (e2e-1, e2e-2, and so on), so
    // several can be open at once, even on the same file.
    static int count = 0;
    m_name = QStringLiteral("e2e-%1").arg(++count);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), m_name);
    db.setDatabaseName(path);
    db.setUserName(QStringLiteral("SYSDBA"));
    db.setPassword(password);
    // A failed open only warns; the object still exists, and its later queries fail with their own
    // warnings.
    if (!db.open())
        qWarning("cannot open %s: %s", qPrintable(path), qPrintable(db.lastError().text()));
}

DirectSql::~DirectSql()
{
    // Passing false fetches the connection without reopening a closed one.
    QSqlDatabase::database(m_name, false).close();
    QSqlDatabase::removeDatabase(m_name);
}

bool DirectSql::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(QSqlDatabase::database(m_name));
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    const bool ok = q.exec();
    if (!ok)
        qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    // Commits after every statement, failed or not, so other connections see a change at once.
    QSqlDatabase::database(m_name).commit();
    return ok;
}

QList<QVariantList> DirectSql::rows(const QString &sql)
{
    QList<QVariantList> out;
    QSqlQuery q(QSqlDatabase::database(m_name));
    if (!q.exec(sql))
        qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    while (q.next()) {
        QVariantList r;
        for (int i = 0; i < q.record().count(); ++i)
            r << q.value(i);
        out << r;
    }
    return out;
}

QVariant DirectSql::value(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(QSqlDatabase::database(m_name));
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec() || !q.next())
        return {};
    return q.value(0);
}
