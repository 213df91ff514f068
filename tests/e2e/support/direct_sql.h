#pragma once
// The data folder of an end-to-end run, read and seeded behind pvmon's back.

#include "store/db_settings.h"

#include <QList>
#include <QString>
#include <QVariant>

// The two database files of a data folder, opened with password.
DbSettings E2eDbSettings(const QString &home, const QString &password);

// Runs statements on one database file through a connection of its own.
class DirectSql {
public:
    DirectSql(const QString &path, const QString &password);
    ~DirectSql();
    DirectSql(const DirectSql &) = delete;
    DirectSql &operator=(const DirectSql &) = delete;

    bool exec(const QString &sql, const QVariantList &values = {});
    QList<QVariantList> rows(const QString &sql);
    int count(const QString &sql) { return rows(sql).value(0).value(0).toInt(); }
    // The first column of the first row, values bound in order; invalid when there is none.
    QVariant value(const QString &sql, const QVariantList &values = {});

private:
    QString m_name;
};
