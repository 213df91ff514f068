#pragma once
// Devices on real pseudo-terminals for the link tests: a scripted peer that
// answers identify frames as told, and the simulated DudoVur as a process.

#include <QByteArrayList>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QStringList>
#include <functional>
#include <memory>

// The master side of a pty; the link opens slavePath() (or a symlink to it).
class PtyPeer : public QObject {
    Q_OBJECT
public:
    explicit PtyPeer(QObject *parent = nullptr);
    ~PtyPeer() override;
    bool ok() const { return m_fd >= 0; }
    QString slavePath() const { return m_slave; }
    // Closes the master: the slave side hangs up.
    void hangUp();

    // Called for every 15-byte frame received (n counts from 1); the bytes returned are written back.
    std::function<QByteArray(int n, const QByteArray &frame)> answer;
    QByteArrayList frames;
    QList<qint64> frameTimes;  // ms since epoch of each frame

private:
    void onReadable();
    int m_fd = -1;
    QString m_slave;
    QByteArray m_buffer;
    QSocketNotifier *m_notifier = nullptr;
};

// An identify reply with the DudoVur ID (four hex digits).
QByteArray IdentifyReply(const QString &modemId);

struct SimTruth {
    double counterKwh = 0;
    double producedKwh = 0;
    QString counterHex;
    QString lastSentKwh;   // "-" before the first reply
    QString firstSentKwh;
};

class SimProcess : public QObject {
    Q_OBJECT
public:
    explicit SimProcess(QObject *parent = nullptr);
    ~SimProcess() override;
    // Starts build/dudovur-sim with args and waits for its PTY line. False (see error) on failure.
    bool start(const QStringList &args);
    QString ptyPath() const { return m_pty; }
    QString error() const { return m_error; }
    // Sends one control line and waits for OK / ERR.
    bool control(const QString &line);
    // The truth block, by inverter ID.
    QHash<QString, SimTruth> truth();
    // Lines the simulator printed so far (besides the answers to control lines).
    QStringList lines() const { return m_lines; }
    int countLines(const QString &prefix) const;
    void kill();

private:
    bool waitForLine(const std::function<bool(const QString &)> &match, int timeoutMs, qsizetype from);
    void readOutput();

    QProcess m_proc;
    QString m_pty;
    QString m_error;
    QStringList m_lines;
    QByteArray m_partial;
};
