#pragma once
// A data folder in a temporary directory with the real schema, the store objects on top of
// it, a recording log and a standing clock.

#include "common/seams.h"
#include "store/database.h"
#include "store/history_queries.h"
#include "store/history_writer.h"
#include "store/settings_store.h"
#include "store/station_editor.h"
#include "store/station_model.h"
#include "store/station_registry.h"
#include "store/station_sql.h"
#include "store/store_channel.h"
#include "support/test_doubles.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <memory>

enum class Db { System, Detail };

class StoreFixture {
public:
    // withFiles: start from freshly made schema files (copied from a template made once per
    // test program); false: an empty folder.
    explicit StoreFixture(bool withFiles = true);
    ~StoreFixture();

    // (Re)creates the store objects on the folder; the registry is loaded by load().
    void build();
    void teardown();
    // The start's load: the station read, then taken by the model and the settings record.
    bool load();
    // The list save of every pass, of the model as it is now.
    bool saveList();
    // The end of a scan pass: the pass taken from the registry at the clock's time and
    // recorded (or kept while the history cannot be written).
    HistoryWriter::Outcome recordPass();

    // A separate connection to read and change the files behind the store's back.
    bool exec(Db which, const QString &sql, const QVariantList &values = {});
    QList<QVariantList> rows(Db which, const QString &sql, const QVariantList &values = {});
    QVariant value(Db which, const QString &sql, const QVariantList &values = {});

    QString home() const { return dir.path(); }

    QTemporaryDir dir;
    DbSettings settings;
    RecordingLog log;
    ManualClock clock;
    std::unique_ptr<StationModel> model;
    std::unique_ptr<Database> db;
    std::unique_ptr<SettingsStore> settingsStore;
    std::unique_ptr<StationRegistry> registry;
    std::unique_ptr<HistoryWriter> writer;
    std::unique_ptr<DirectStore> direct;  // the window's objects reach the store through it
    std::unique_ptr<HistoryQueries> queries;
    std::unique_ptr<StationEditor> editor;
    QString lastProbeError;
};

// Adds an inverter to the registry in memory only.
void putInverter(StationModel &m, const QString &id, const QString &area = {});
