#include "link/store_pass_recorder.h"

#include "common/seams.h"
#include "store/database.h"
#include "store/history_writer.h"
#include "store/station_registry.h"
#include "store/store_thread.h"

void StorePassRecorder::SaveInverterList()
{
    if (m_held)
        return;
    const QDateTime now = (m_clock ? m_clock : &RealClock())->now();
    m_store.run([rows = StationRegistry::ListRows(m_model), now](StoreContext &c) {
        StationRegistry::WriteInverterList(c.db, rows, now, c.db.log(), &c.history);
    });
}

void StorePassRecorder::RecordPass()
{
    if (m_held)
        return;
    PassRecord pass = PassRecord::take(m_model, (m_clock ? m_clock : &RealClock())->now());
    m_store.run([pass = std::move(pass)](StoreContext &c) mutable { c.history.Record(std::move(pass)); });
}
