#pragma once
// What the link needs from the store to record a scan pass: the registry save and the pass's
// history. Neither waits for the database: StorePassRecorder hands copies to the store
// thread; tests may count calls instead.

class PassRecorder {
public:
    virtual ~PassRecorder() = default;
    // The registry as it is now goes to INVERTERLIST.
    virtual void SaveInverterList() = 0;
    // The pass's plant row, inverter rows and ledger move go to the history, together. The
    // energy they carry leaves each inverter's PeriodEnergy now: the store owes it from here.
    virtual void RecordPass() = 0;
};
