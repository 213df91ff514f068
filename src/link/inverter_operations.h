#pragma once
// The user's operations on one inverter: each becomes one request on the
// high-priority OperationQueue, or is refused with the reason. Outcomes of the
// requests arrive through the decoder or the pump's failure handling. Nothing
// here asks or tells the user anything: the page that owns the buttons shows a
// refusal.

#include "link/frame_codec.h"

#include <QObject>
#include <QString>
#include <QStringList>

class CommandPump;
struct PollSession;
struct StationModel;

class InverterOperations : public QObject {
    Q_OBJECT
public:
    InverterOperations(PollSession &session, StationModel &model, CommandPump *pump, QObject *parent = nullptr);

    // What became of an operation.
    enum class Result {
        Queued,              // the request waits on the OperationQueue
        NotOnline,           // refused: the link is down
        NoInverterSelected,  // refused: no inverter named
        QueueFull,           // refused: the OperationQueue holds its maximum
        InvalidGrade,        // refused: a power grade outside 1..100 %
    };

    // The power-grade menu: ten group captions ("90%-100%" ... "1%-10%") and,
    // for group g (0..9), its items in ascending order ("91%" ... "100%" for g 0).
    static QStringList PowerGradeGroups();
    static QStringList PowerGradeItems(int group);
    // The percentage of a menu caption such as "55%"; 0 when it is not one of 1..100.
    static int GradePercentOf(const QString &caption);
    // The grade byte for a menu caption such as "55%": two hex digits ("37"); empty when invalid.
    static QString GradeByteOf(const QString &caption);

    // The request of one operation on an inverter, addressed through its area.
    Frame BuildFrame(quint8 code, const QString &inverterId, quint32 param) const;

    // The operations on the inverter with this ID (empty: none selected). A state
    // request also starts the inverter's busy animation.
    Result requestStatus(const QString &inverterId);
    Result switchOn(const QString &inverterId);
    Result switchOff(const QString &inverterId);
    Result restart(const QString &inverterId);
    Result requestFirmware(const QString &inverterId);
    Result setPowerGrade(const QString &inverterId, int percent);

    // Queues a state request for a newly registered inverter whatever the link
    // state; it waits in the queue until a DudoVur is found.
    void QueueNewInverterRequest(const QString &inverterId);

    // The same operations asked for by name from outside the window (MQTT): the Stations
    // page's checks, answered instead of shown in a box.
    enum class Check { Queued, NotOnline, NotRegistered, GradeOutOfRange };
    Check switchInverter(const QString &inverterId, bool on);
    Check setPowerGradeOf(const QString &inverterId, int grade);

private:
    // The common checks and queueing.
    Result operate(const QString &inverterId, quint8 code, quint32 param);

    PollSession &m_session;
    StationModel &m_model;
    CommandPump *m_pump;
};
