#pragma once
// The energy ledger in the detail database: per inverter, the lifetime-counter reading up to
// which its energy is in DETAILHISTORY. The detail writer moves it in the same transaction
// as the pass's rows, so after a crash, a kill or a pass that could not be written, the next
// load counts from the ledger's reading and the energy produced meanwhile is recorded once.

#include <QDateTime>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <optional>

class Database;
struct StationModel;

// One inverter's ledger row: the counter its energy is recorded up to, and when that counter
// was read (null for rows from before the time was kept).
struct LedgerReading {
    double counter = 0;
    QDateTime time;
};

class EnergyLedger {
public:
    // The recorded readings by MIID; nullopt when the detail database cannot be read.
    static std::optional<QHash<QString, LedgerReading>> Read(Database &db, QString *error = nullptr);

    // Gives every inverter of slots 1..InverterCount that has a trusted counter (no baseline
    // mark) and no ledger row one, at its current counter: an existing history is taken as
    // complete up to the counters it was loaded with, read when the list was saved with them.
    // One transaction; false when it failed.
    static bool AddMissing(Database &db, const StationModel &model, const QHash<QString, LedgerReading> &known,
                           QString *error = nullptr);

    // Empties the ledger along with the history (Clear System); runs on the given query.
    static bool Clear(QSqlQuery &q);

    // Prepares the per-row update on the transaction of a detail write.
    explicit EnergyLedger(const QSqlDatabase &con);
    bool prepare();
    // Records reading, read at `read`, as the counter up to which id's energy is in this
    // write's rows.
    bool record(const QString &id, double reading, const QDateTime &read);
    QString lastError() const;

private:
    QSqlQuery m_query;
};
