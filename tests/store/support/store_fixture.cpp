/*
 * Sets up a temporary data folder with the two database files, builds the store objects over them
 * in dependency order, and offers separate connections to read or change the files outside the
 * store. The constructor points the settings at the temporary folder and calls build(). load(),
 * saveList() and recordPass() then drive the store as the program would, sharing the fixture's
 * model, clock and log. build() calls teardown() first, so calling it again simulates a restart on
 * the same files. The probe helpers open a fresh named QIBASE connection for each statement and
 * keep any failure text in lastProbeError.
 */
#include "store_fixture.h"

#include "i18n/lang_table.h"
#include "support/template_databases.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <optional>

StoreFixture::StoreFixture(bool withFiles)
{
    // The language table is set up once per test program, so later fixtures reuse it.
    static bool langReady = false;
    if (!langReady) {
        InitLangTable();
        CurrentLanguage = 1;
        langReady = true;
    }
    settings.sysDbPath = dir.path() + QStringLiteral("/SysData/PVMSYSTEM.FDB");
    settings.detailDbPath = dir.path() + QStringLiteral("/SysData/PVMDETAIL.FDB");
    settings.password = QStringLiteral("test-password");
    // With withFiles false the folder stays empty, and the store must create the files itself.
    if (withFiles && !CopyFreshDatabases(settings))
        qFatal("cannot create the template databases");
    build();
}

bool StoreFixture::load()
{
    const StationSql::LoadedStation r = StationSql::LoadStation(*db, &clock, &log);
    *model = *r.model;
    settingsStore->settings() = r.settings;
    return r.ok;
}

bool StoreFixture::saveList()
{
    return StationSql::WriteInverterList(*db, StationSql::ListRows(*model), clock.now(), &log);
}

HistoryWriter::Outcome StoreFixture::recordPass()
{
    return writer->Record(PassRecord::take(*model, clock.now()));
}

StoreFixture::~StoreFixture()
{
    // The engine holds the files while attached: close before the folder goes.
    teardown();
}

void StoreFixture::build()
{
    // Resetting first means the old objects let go of the files before the new ones attach.
    teardown();
    model = std::make_unique<StationModel>();
    db = std::make_unique<Database>(settings, &log);
    writer = std::make_unique<HistoryWriter>(*db, &log);
    direct = std::make_unique<DirectStore>(*db, *writer, &log);
    settingsStore = std::make_unique<SettingsStore>(*direct, *model, &log);
    registry = std::make_unique<StationRegistry>(*model);
    queries = std::make_unique<HistoryQueries>(*db, &clock);
    editor = std::make_unique<StationEditor>(*direct, *model, *registry, settingsStore.get(), &log);
}

void StoreFixture::teardown()
{
    // Released in reverse order of creation, so each object goes before the ones it was built on:
    // editor before direct, direct before writer, writer before db.
    editor.reset();
    queries.reset();
    registry.reset();
    settingsStore.reset();
    direct.reset();
    writer.reset();
    db.reset();
    model.reset();
}

namespace {

template<typename F>
auto withProbe(const StoreFixture &f, Db which, F &&body)
{
    // Each probe gets its own connection name (probe-1, probe-2, …) because Qt needs registered
    // connection names to be distinct.
    static int counter = 0;
    const QString name = QStringLiteral("probe-%1").arg(++counter);
    std::optional<decltype(body(std::declval<QSqlDatabase &>()))> result;
    {
        QSqlDatabase con = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
        con.setDatabaseName(which == Db::System ? f.settings.sysDbPath : f.settings.detailDbPath);
        con.setUserName(f.settings.user);
        con.setPassword(f.settings.password);
        con.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
        // The open result is not checked here; a failed open shows up when the body's prepare or
        // exec fails.
        con.open();
        result = body(con);
        con.close();
    }
    QSqlDatabase::removeDatabase(name);
    return *result;
}

}  // namespace

bool StoreFixture::exec(Db which, const QString &sql, const QVariantList &values)
{
    return withProbe(*this, which, [&](QSqlDatabase &con) {
        QSqlQuery q(con);
        bool ok = q.prepare(sql);
        // Values are bound by position, so their order must match the placeholders in sql.
        for (int i = 0; ok && i < values.size(); ++i)
            q.bindValue(i, values.at(i));
        ok = ok && q.exec();
        // The text is taken from both the query and the connection, because a failed open is
        // reported only on the connection.
        lastProbeError = ok ? QString() : q.lastError().text() + con.lastError().text();
        return ok;
    });
}

QList<QVariantList> StoreFixture::rows(Db which, const QString &sql, const QVariantList &values)
{
    return withProbe(*this, which, [&](QSqlDatabase &con) {
        QList<QVariantList> out;
        QSqlQuery q(con);
        bool ok = q.prepare(sql);
        for (int i = 0; ok && i < values.size(); ++i)
            q.bindValue(i, values.at(i));
        ok = ok && q.exec();
        lastProbeError = ok ? QString() : q.lastError().text() + con.lastError().text();
        // When the query fails, the loop is skipped and an empty list comes back, the same as a
        // query that found no rows.
        while (ok && q.next()) {
            QVariantList row;
            for (int c = 0; c < q.record().count(); ++c)
                row << q.value(c);
            out << row;
        }
        return out;
    });
}

QVariant StoreFixture::value(Db which, const QString &sql, const QVariantList &values)
{
    const auto r = rows(which, sql, values);
    // Returns a null QVariant when there are no rows or no columns; otherwise it returns the first
    // column of the first row.
    return r.isEmpty() || r.first().isEmpty() ? QVariant() : r.first().first();
}

void putInverter(StationModel &m, const QString &id, const QString &area)
{
    // The slots are numbered from 1: the count is raised before use, so the first inverter goes
    // into slot 1.
    const int n = ++m.InverterCount;
    m.Inverters[n] = InverterEntry{};
    m.Inverters[n].InverterID = id;
    m.Inverters[n].DataPlusID = area;
    // The model code is taken from the first two characters of the id, so "12000002" gives 12;
    // toInt yields 0 if they are not digits.
    m.Inverters[n].ModelCode = id.left(2).toInt();
}
