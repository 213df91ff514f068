#pragma once
// What the link needs from the store to record a scan pass: the registry save
// and the two history writers with their busy flags. StorePassRecorder is the
// real one; tests may count calls instead.

class PassRecorder {
public:
    virtual ~PassRecorder() = default;
    virtual void SaveInverterList() = 0;
    virtual void WriteTotalPower() = 0;
    virtual void WriteDetailHistory() = 0;
    virtual bool TotalWriteBusy() const = 0;
    virtual bool DetailWriteBusy() const = 0;
};
