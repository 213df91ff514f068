#pragma once
// Versioned, additive schema steps for database files that already exist. A file records
// every step it has had in SCHEMASTEPS; at the first open the steps it lacks run in order.
// A new file gets every step right after its schema, so both end up with the same objects.
//
// To add a step: append one entry to DetailSchemaSteps() or SystemSchemaSteps() with the next
// version number of that file.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

class LogSink;

struct SchemaStep {
    int version = 0;     // ascending and never reused; recorded in SCHEMASTEPS
    QString what;        // named in the log, e.g. "daily energy roll-ups"
    // CREATE TABLE / INDEX / PROCEDURE / TRIGGER / VIEW / SEQUENCE and ALTER TABLE ... ADD
    // column statements, in dependency order. Nothing else is altered and nothing dropped; an
    // object or column that is already there is left as it is.
    QStringList objects;
    // INSERT ... SELECT statements that fill the new tables, and UPDATE statements that fill
    // the new columns, from the rows already stored.
    QStringList fill = {};
    int whatText = 0;    // the language-table text naming it in the log; 0: what
    // The step as the log names it.
    QString label() const;
};

// The steps of PVMDETAIL.FDB, oldest first.
const QVector<SchemaStep> &DetailSchemaSteps();
// The steps of PVMSYSTEM.FDB, oldest first.
const QVector<SchemaStep> &SystemSchemaSteps();

// Runs the steps `con` has not had yet. Tables (with their indexes), new columns and
// sequences are committed first, because Firebird cannot use them in the transaction that
// creates them; then the rest of a step's objects, its fill and its SCHEMASTEPS row go in one
// transaction, so a step is either done or (at worst) leaves empty new tables or columns that
// the next run completes. With `log` set, a
// step that fills rows logs one line before and one after (rows and seconds), naming `file`.
// A database that has every step only gets read. False with `error` set when a step failed;
// what that step did is rolled back.
bool ApplySchemaSteps(QSqlDatabase con, const QVector<SchemaStep> &steps, const QString &file, LogSink *log,
                      QString *error);

// The versions recorded in the database, ascending; empty for a file without SCHEMASTEPS.
QVector<int> AppliedSchemaSteps(QSqlDatabase con);
