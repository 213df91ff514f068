#pragma once
// The user's operations on the selected inverter: each becomes one request on
// the high-priority OperationQueue. Outcomes arrive through the decoder or the
// pump's failure handling.

#include "link/frame_codec.h"

#include <QObject>
#include <QString>
#include <QStringList>

class CommandPump;
class UserPrompt;
struct PollSession;
struct StationModel;

class InverterOperations : public QObject {
    Q_OBJECT
public:
    InverterOperations(PollSession &session, StationModel &model, CommandPump *pump, UserPrompt *prompt,
                       QObject *parent = nullptr);

    // The power-grade menu: ten group captions ("90%-100%" ... "1%-10%") and,
    // for group g (0..9), its items in ascending order ("91%" ... "100%" for g 0).
    static QStringList PowerGradeGroups();
    static QStringList PowerGradeItems(int group);
    // The grade byte for a menu caption such as "55%": two hex digits ("37"); empty when invalid.
    static QString GradeByteOf(const QString &caption);

    // The request of one operation on an inverter, addressed through its area.
    Frame BuildFrame(quint8 code, const QString &inverterId, quint32 param) const;

    // Queues a state request for a newly registered inverter whatever the link
    // state; it waits in the queue until a DudoVur is found.
    void QueueNewInverterRequest(const QString &inverterId);

    // The same operations asked for by name from outside the window (MQTT): the Stations
    // page's checks, answered instead of shown in a box.
    enum class Check { Queued, NotOnline, NotRegistered, GradeOutOfRange };
    Check switchInverter(const QString &inverterId, bool on);
    Check setPowerGrade(const QString &inverterId, int grade);

public slots:
    void btnGetInverterStatusClick();
    void btnInverterOnClick();
    void btnInverterOffClick();
    void btnInverterRebootClick();
    void btnGetInverterFirmwareVerClick();
    // A power-grade menu item; caption is its text such as "55%".
    void mnuPowerGrade1(const QString &caption);

private:
    // The common checks and queueing; false when nothing was queued.
    bool operate(quint8 code, quint32 param);

    PollSession &m_session;
    StationModel &m_model;
    CommandPump *m_pump;
    UserPrompt *m_prompt;
};
