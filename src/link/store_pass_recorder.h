#pragma once
// PassRecorder on the store: the registry save and the two history writers.

#include "link/pass_recorder.h"

class HistoryWriter;
class StationRegistry;

class StorePassRecorder final : public PassRecorder {
public:
    StorePassRecorder(StationRegistry &registry, HistoryWriter &writer) : m_registry(registry), m_writer(writer) {}
    void SaveInverterList() override;
    void WriteTotalPower() override;
    void WriteDetailHistory() override;
    bool TotalWriteBusy() const override;
    bool DetailWriteBusy() const override;

private:
    StationRegistry &m_registry;
    HistoryWriter &m_writer;
};
