#pragma once
// PassRecorder on the store thread: copies of the registry and of the pass's rows are sent
// there, in order; the window's thread goes on at once. With plant health, each pass is
// judged there right before it is written, and its alarms go into the pass's transaction.

#include "link/pass_recorder.h"

#include <memory>

class Clock;
class HealthKeeper;
class StoreThread;
struct StationModel;
struct SystemSettings;

class StorePassRecorder final : public PassRecorder {
public:
    StorePassRecorder(StoreThread &store, StationModel &model, const Clock *clock)
        : m_store(store), m_model(model), m_clock(clock)
    {
    }
    void SaveInverterList() override;
    void RecordPass() override;
    // While held nothing is sent: once Clear System has begun, the registry and the link's
    // last pass belong to the state the clear removes.
    void setHeld(bool held) { m_held = held; }
    // Plant health judges every pass from here on (used on the store thread only); each pass
    // tells it the scan interval it was made at, read from `schedule` (on this thread).
    void setHealth(std::shared_ptr<HealthKeeper> health, const SystemSettings *schedule = nullptr)
    {
        m_health = std::move(health);
        m_schedule = schedule;
    }

private:
    StoreThread &m_store;
    StationModel &m_model;
    const Clock *m_clock;
    bool m_held = false;
    std::shared_ptr<HealthKeeper> m_health;
    const SystemSettings *m_schedule = nullptr;
};
