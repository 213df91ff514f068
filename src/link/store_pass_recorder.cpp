#include "link/store_pass_recorder.h"

#include "store/history_writer.h"
#include "store/station_registry.h"

void StorePassRecorder::SaveInverterList()
{
    m_registry.SaveInverterList();
}

void StorePassRecorder::WriteTotalPower()
{
    m_writer.WriteTotalPower();
}

void StorePassRecorder::WriteDetailHistory()
{
    m_writer.WriteDetailHistory();
}

bool StorePassRecorder::TotalWriteBusy() const
{
    return m_writer.TotalWriteBusy;
}

bool StorePassRecorder::DetailWriteBusy() const
{
    return m_writer.DetailWriteBusy;
}
