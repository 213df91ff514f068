#include "store/history_writer.h"

#include "common/conversions.h"
#include "common/fixed_point.h"
#include "common/seams.h"
#include "common/wait_with_messages.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "store/database.h"
#include "store/energy_ledger.h"
#include "store/station_model.h"

#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QVector>

HistoryWriter::HistoryWriter(Database &db, StationModel &model, LogSink *log, Clock *clock)
    : m_db(db), m_model(model), m_log(log), m_clock(clock ? clock : &RealClock())
{
}

QString HistoryWriter::RecordTimeText(const QDateTime &now)
{
    return now.date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ')
           + QString::number(now.time().hour()) + QLatin1Char(':')
           + QString::number(now.time().minute()) + QLatin1String(":00");
}

QString HistoryWriter::LogTimeText(const QDateTime &now)
{
    return now.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QDateTime HistoryWriter::RecordTime(const QDateTime &now)
{
    return QDateTime(now.date(), QTime(now.time().hour(), now.time().minute()));
}

// Both writers fail the same way: roll back, the detail failure line (text 133).
void HistoryWriter::failed(WriteTransaction &tx, const QString &logTime)
{
    tx.rollback();
    m_db.CloseSlot(Database::Slot::QHistory);
    ProcessPendingMessages();
    if (m_log)
        m_log->AppendLog(true, LangText(Txt::DetailSaveFailed) + QLatin1String(":[") + logTime + QLatin1Char(']'));
    ProcessPendingMessages();
}

void HistoryWriter::setRecording(bool recording, const QString &why)
{
    if (recording == m_recording)
        return;
    m_recording = recording;
    if (m_observer)
        m_observer(recording, why);
}

// Both writers open the detail database and start one transaction on the history slot.
bool HistoryWriter::begin(WriteTransaction &tx)
{
    if (!m_db.SwitchDetailCon(true, false)) {
        tx.error = tx.con.lastError().text();
        return false;
    }
    m_db.CloseSlot(Database::Slot::QHistory);
    return tx.begin();
}

void HistoryWriter::WriteDetailHistory()
{
    // One writer at a time on the detail connection; the energy waits for the next write.
    if (DetailWriteBusy || TotalWriteBusy)
        return;
    DetailWriteBusy = true;
    Database::SaveScope saving(m_db);
    const auto notBusy = qScopeGuard([this] { DetailWriteBusy = false; });
    const QDateTime now = m_clock->now();
    const QDateTime record = RecordTime(now);
    const QString logTime = LogTimeText(now);

    struct Written {
        QString id;
        int slot;
        double energy;
    };
    QVector<Written> written;
    written.reserve(m_model.InverterCount);

    // The plant row stores the lifetime energy to four decimals; every row of the pass carries
    // the same value.
    const double plantLifetime = RoundDecimals(4, m_model.PlantLifetimeEnergy);

    WriteTransaction tx(m_db.DetailCon());
    bool ok = begin(tx);
    if (ok) {
        QSqlQuery &qh = m_db.Attach(Database::Slot::QHistory, tx.con);
        EnergyLedger ledger(tx.con);
        ok = qh.prepare(QStringLiteral(
            "INSERT INTO DETAILHISTORY (MIID,MIMODEL,MIDATE,MISTATUS,MIPOWERADC,MIPOWERVDC,"
            "MIPOWERAAC,MIPOWERVAC,MIPOWERFIVE,MIPOWERKWHFIVE,MIPOWERKWHALL,MIPOWERTRACK,"
            "MITEMPERATURE) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)"));
        if (!ok)
            tx.error = qh.lastError().text();
        if (ok && !ledger.prepare()) {
            ok = false;
            tx.error = ledger.lastError();
        }
        for (int s = 1; ok && s <= m_model.InverterCount; ++s) {
            const InverterEntry &e = m_model.Inverters[s];
            qh.bindValue(0, e.InverterID);
            qh.bindValue(1, e.ModelCode);
            qh.bindValue(2, record);
            qh.bindValue(3, e.State);
            qh.bindValue(4, FromFixed(e.DcCurrent));
            qh.bindValue(5, FromFixed(e.DcVoltage));
            qh.bindValue(6, FromFixed(e.AcCurrent));
            qh.bindValue(7, FromFixed(e.AcVoltage));
            qh.bindValue(8, FromFixed(e.AcPower));
            qh.bindValue(9, e.PeriodEnergy);
            qh.bindValue(10, plantLifetime);
            qh.bindValue(11, e.PowerGrade);
            qh.bindValue(12, e.Temperature);
            ok = qh.exec();
            if (!ok) {
                tx.error = qh.lastError().text();
                break;
            }
            // The row holds every increase up to the current counter. An inverter still
            // waiting for its first trusted reading has no counter to record yet.
            if (!e.BaselineMark && !ledger.record(e.InverterID, e.LifetimeEnergy)) {
                ok = false;
                tx.error = ledger.lastError();
                break;
            }
            written.append({e.InverterID, s, e.PeriodEnergy});
            ProcessPendingMessages();
        }
        if (ok)
            ok = tx.commit();
    }

    if (ok) {
        // Only committed energy leaves PeriodEnergy; what the decoder added while the rows
        // were written stays for the next pass. Slots may have moved meanwhile.
        double total = 0;
        for (const Written &w : written) {
            const int s = m_model.Inverters[w.slot].InverterID == w.id ? w.slot : m_model.slotOf(w.id);
            if (s > 0)
                m_model.Inverters[s].PeriodEnergy = RoundDecimals(4, m_model.Inverters[s].PeriodEnergy - w.energy);
            total += w.energy;
        }
        DetailTotalsCache &cache = m_db.detailTotals();
        if (cache.lifetimeValid)
            cache.lifetime += total;
        if (cache.todayValid) {
            if (cache.day == record.date())
                cache.today += total;
            else
                cache.todayValid = false;
        }
        ProcessPendingMessages();
        if (m_log) {
            m_log->AppendLog(true, LangText(Txt::DetailSaved) + QLatin1String(":[") + logTime + QLatin1Char(']'));
            if (!m_plantFailure.isEmpty())
                m_log->AppendLog(false, m_plantFailure);
        }
        m_plantFailure.clear();
        setRecording(true, QString());
        ProcessPendingMessages();
    } else {
        failed(tx, logTime);
        // One red line for the pass, saying what stays owed to the history.
        double owed = 0;
        for (int s = 1; s <= m_model.InverterCount; ++s)
            owed += m_model.Inverters[s].PeriodEnergy;
        const QString why = m_db.describeDetailError(QStringLiteral("History not recorded"), tx.error)
                            + QStringLiteral("; %1 kWh kept until it can be written").arg(FormatNumber(RoundDecimals(2, owed)));
        m_plantFailure.clear();
        if (m_log)
            m_log->AppendLog(false, why);
        setRecording(false, why);
    }
}

void HistoryWriter::WriteTotalPower()
{
    if (TotalWriteBusy || DetailWriteBusy)
        return;
    TotalWriteBusy = true;
    Database::SaveScope saving(m_db);
    const auto notBusy = qScopeGuard([this] { TotalWriteBusy = false; });
    // A plant-row failure whose detail write never came (a link closed mid-pass).
    if (!m_plantFailure.isEmpty() && m_log)
        m_log->AppendLog(false, m_plantFailure);
    m_plantFailure.clear();
    const QDateTime now = m_clock->now();
    const QDateTime record = RecordTime(now);
    const QString logTime = LogTimeText(now);
    qint64 power = 0;  // W x 10000
    double energy = 0;

    WriteTransaction tx(m_db.DetailCon());
    bool ok = begin(tx);
    if (ok) {
        QSqlQuery &qh = m_db.Attach(Database::Slot::QHistory, tx.con);
        for (int s = 1; s <= m_model.InverterCount; ++s) {
            power += m_model.Inverters[s].AcPower;
            energy = RoundDecimals(4, energy + m_model.Inverters[s].PeriodEnergy);
        }
        const double lifetime = RoundDecimals(4, m_model.PlantLifetimeEnergy);
        ok = qh.prepare(QStringLiteral(
            "INSERT INTO TOTALPOWER(MIDATE,MIPOWERFIVE,MIPOWERKWHFIVE,MIPOWERKWHALL) VALUES(?,?,?,?)"));
        if (ok) {
            qh.bindValue(0, record);
            qh.bindValue(1, FromFixed(power));
            qh.bindValue(2, energy);
            qh.bindValue(3, lifetime);
            ok = qh.exec();
        }
        if (!ok)
            tx.error = qh.lastError().text();
        ProcessPendingMessages();
        if (ok)
            ok = tx.commit();
    }
    if (ok) {
        ProcessPendingMessages();
        if (m_log)
            m_log->AppendLog(true, LangText(Txt::TotalSaved) + QLatin1String(":[") + logTime + QLatin1Char(']'));
        ProcessPendingMessages();
    } else {
        failed(tx, logTime);
        m_plantFailure = m_db.describeDetailError(QStringLiteral("Plant history row not written"), tx.error);
    }
}
