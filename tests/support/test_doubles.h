#pragma once
// The doubles for the seams that every kind of test (and the benchmarks) uses:
// a log that records its lines, a prompt that answers from a script, and a pass
// recorder that counts the recording steps of a scan pass.

#include "common/seams.h"
#include "link/pass_recorder.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

struct StationModel;

struct LogLine {
    bool ok;
    QString text;
    bool operator==(const LogLine &) const = default;
};

class RecordingLog final : public LogSink {
public:
    void AppendLog(bool ok, const QString &line) override;
    QStringList texts() const;
    int count(const QString &part) const;  // lines containing part
    bool has(bool ok, const QString &line) const { return lines.contains(LogLine{ok, line}); }
    int errors() const;
    // Every line, "ok: " or "error: " in front, for a failure message.
    QString dump() const;

    QList<LogLine> lines;
    bool echoErrors = false;  // error lines also go to stderr (for benchmarks)
};

class ScriptedPrompt final : public UserPrompt {
public:
    struct Box {
        QString text;
        QString caption;
        Icon icon;
        bool question;
    };
    void inform(const QString &text, const QString &caption, Icon icon) override;
    // Takes the next of answers; answer once they are used up.
    bool askYesNo(const QString &text, const QString &caption, Icon icon) override;
    // Recorded like inform(); the notice then stays up until withdrawn.
    void notify(const QString &text, const QString &caption, Icon icon) override;
    void withdrawNotice() override { noticeUp = false; }

    // The boxes with an OK button only, and the questions, each in the order shown.
    QList<Box> shown() const;
    QList<Box> asked() const;
    // Forgets the boxes with an OK button only; the questions stay.
    void clearShown();

    QList<Box> boxes;  // every box in the order shown
    QList<bool> answers;
    bool answer = false;
    bool echo = false;  // boxes also go to stderr (for benchmarks)
    bool noticeUp = false;  // a notice is shown and not withdrawn
    // Runs while a box is up, before the user answers it.
    std::function<void(const Box &)> whileShown;
};

// Counts the recording steps of a scan pass, in order ("save", "pass"). With forwardTo
// set, each step then runs there (a real store); else, with a model, the pass takes the
// inverters' period energies (their sum is kept), as the real recorder does.
class CountingRecorder final : public PassRecorder {
public:
    explicit CountingRecorder(StationModel *model = nullptr) : m_model(model) {}
    void SaveInverterList() override;
    void RecordPass() override;
    int passes() const { return int(calls.count(QStringLiteral("pass"))); }

    PassRecorder *forwardTo = nullptr;
    QStringList calls;
    QList<double> periodSums;  // sum of PeriodEnergy taken by each pass

private:
    StationModel *m_model;
};
