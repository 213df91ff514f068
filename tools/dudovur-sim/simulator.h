#pragma once

#include "frame.h"
#include "plant.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <memory>
#include <random>

namespace sim {

struct Faults {
    int dropPct = 0;
    int corruptPct = 0;
    int noisePct = 0;
    int lateMs = 0;
    bool split = false;
    int closeAfter = -1;   // frames still to take before the port closes; -1: never
};

struct Options {
    QString link;
    QByteArray dudovurId = QByteArray::fromHex("A1B2");
    QStringList inverters;
    bool any = false;
    uint64_t seed = 1;
    QDateTime start;
    double speed = 1;
    bool quiet = false;
    bool clouds = false;
    Faults faults;
    QStringList ffIds;
    QStringList resetIds;
    QHash<QString, double> startCounters;  // --counter: a counter to start from, kWh
    QStringList faultLines;                 // --fault: control-line faults applied at start ("dead ID", ...)
};

class Simulator : public QObject {
    Q_OBJECT
public:
    explicit Simulator(const Options &options, QObject *parent = nullptr);
    ~Simulator() override;

    // Opens the pseudo-terminal, makes the link and starts listening on the
    // terminal, stdin and the termination signals.
    bool start(QString *error);

private:
    bool openTerminal(QString *error);
    bool reopen(QString *why);

    struct Chunk {
        QByteArray bytes;
        qint64 notBeforeUs = 0;   // not before this (processing delay, lateness)
        qint64 gapUs = 0;         // pause after the previous chunk's last byte
        int sent = 0;
    };

    void onMasterReadable();
    void onStdinReadable();
    void onSignal();
    void handleFrame(const QByteArray &frame);
    QByteArray stateReply(const QByteArray &request, Inverter &inv, bool dropped);
    void queueReply(const QByteArray &reply);
    void pump();
    void schedulePump(qint64 inUs);
    void portHungUp();
    void checkPortBack();
    void closePort();
    void hangUpSoon();
    void control(const QString &line);
    bool faultControl(const QStringList &words, QString *why);
    bool inverterFault(const QString &kind, const QStringList &words, QString *why);
    Inverter *inverter(const QString &id);
    void printTruth();
    void quit();
    void say(const QString &line);       // always printed
    void event(const QString &line);     // suppressed by --quiet
    qint64 nowUs() const { return clock_.nsecsElapsed() / 1000; }
    bool chance(int pct);

    Options opt_;
    Faults faults_;
    Plant plant_;
    std::mt19937_64 rng_;
    QElapsedTimer clock_;

    int master_ = -1;
    QString slavePath_;
    bool portUp_ = true;
    std::unique_ptr<QSocketNotifier> masterNotifier_;
    QTimer hangupTimer_;
    FrameScanner scanner_;
    qint64 lastRxUs_ = 0;

    std::deque<Chunk> out_;
    qint64 lineFreeUs_ = 0;
    QTimer pumpTimer_;
    bool closePending_ = false;
    bool hangUpScheduled_ = false;

    std::unique_ptr<QSocketNotifier> stdinNotifier_;
    QByteArray stdinBuf_;
    int signalFds_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> signalNotifier_;
    bool quitting_ = false;
};

} // namespace sim
