#pragma once
// The three seams that keep the logic testable without a screen:
// message boxes (UserPrompt), the log sink (LogSink::AppendLog) and "now" (Clock).

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QString>

class UserPrompt {
public:
    enum class Icon { Information, Warning, Error, Question };
    virtual ~UserPrompt() = default;
    // A box with a single OK button.
    virtual void inform(const QString &text, const QString &caption, Icon icon) = 0;
    // A box with Yes and No; true only for Yes. No is the default button.
    virtual bool askYesNo(const QString &text, const QString &caption, Icon icon) = 0;
    // A box with a single OK button that does not wait for it: the caller goes on at once.
    // withdrawNotice() takes it away again when what it says no longer holds (a newer
    // notice replaces an older one).
    virtual void notify(const QString &text, const QString &caption, Icon icon) { inform(text, caption, icon); }
    virtual void withdrawNotice() {}
};

class LogSink {
public:
    virtual ~LogSink() = default;
    // One line of the message log: ok true is a normal (black) line, false an error (red) line.
    virtual void AppendLog(bool ok, const QString &line) = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    QDate today() const { return now().date(); }
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// The one real clock of the process, for an object that is given none.
inline Clock &RealClock()
{
    static SystemClock clock;
    return clock;
}

// A clock that starts at a given time and runs `speed` times as fast as the real one: end-to-end
// runs against a simulated plant at speed keep the plant's time of day.
class ScaledClock final : public Clock {
public:
    ScaledClock(const QDateTime &start, double speed) : m_start(start), m_speed(speed) { m_real.start(); }
    QDateTime now() const override { return m_start.addMSecs(qint64(double(m_real.elapsed()) * m_speed)); }
    double speed() const { return m_speed; }

private:
    QDateTime m_start;
    double m_speed;
    QElapsedTimer m_real;
};

// A clock that stands still until told otherwise: day rollover and record times
// are exercised at fixed dates through it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(const QDateTime &t = QDateTime(QDate(2021, 3, 7), QTime(9, 5))) : m_now(t) {}
    QDateTime now() const override { return m_now; }
    void set(const QDateTime &t) { m_now = t; }
    void advance(qint64 ms) { m_now = m_now.addMSecs(ms); }

private:
    QDateTime m_now;
};
