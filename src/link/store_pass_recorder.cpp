/*
 * Hands each finished pass to the store thread: the inverter list as row snapshots, and the pass
 * record with, when a health keeper is set, its alarm judgement. Registry data is read on the
 * calling thread; only the writes and judging run in the store thread's closures. While held, both
 * calls do nothing.
 */
#include "link/store_pass_recorder.h"

#include "common/seams.h"
#include "store/health_keeper.h"
#include "store/history_writer.h"
#include "store/station_sql.h"
#include "store/store_thread.h"
#include "store/system_settings.h"

void StorePassRecorder::SaveInverterList()
{
    if (m_held)
        return;
    const QDateTime now = (m_clock ? m_clock : &RealClock())->now();
    m_store.run([rows = StationSql::ListRows(m_model), now](StoreContext &c) {
        StationSql::WriteInverterList(c.db, rows, now, c.log, &c.history);
    });
}

void StorePassRecorder::RecordPass()
{
    if (m_held)
        return;
    const QDateTime now = (m_clock ? m_clock : &RealClock())->now();
    // Without a health keeper this step moves each entry's Answered flag into AnsweredInPass and
    // clears it for the next pass.
    if (!m_health) {
        for (int s = 1; s <= m_model.InverterCount; ++s) {
            m_model.Inverters[s].AnsweredInPass = m_model.Inverters[s].Answered;
            m_model.Inverters[s].Answered = false;
        }
        PassRecord pass = PassRecord::take(m_model, now);
        m_store.run([pass = std::move(pass)](StoreContext &c) mutable { c.history.Record(std::move(pass)); });
        return;
    }
    // The sample first: the pass takes each inverter's energy out of the registry.
    health::PassSample sample = HealthKeeper::SampleOf(m_model, HistoryWriter::RecordTime(now));
    sample.passMinutes = m_schedule ? m_schedule->ScanInterval : 0;
    PassRecord pass = PassRecord::take(m_model, now);
    m_store.run([pass = std::move(pass), sample = std::move(sample), health = m_health](StoreContext &c) mutable {
        pass.alarmChanges = health->judge(sample, &pass.restartTries);
        c.history.Record(std::move(pass));
    });
}
