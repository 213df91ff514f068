/*
 * Implements the test doubles, each of which records its calls in public lists that a test reads
 * afterwards. The query methods only scan those lists. The prompt takes its answers from a script.
 * The recorder either hands each step on to forwardTo or clears the model's period energies
 * itself.
 */
#include "support/test_doubles.h"

#include "store/station_model.h"

#include <cstdio>

void RecordingLog::AppendLog(bool ok, const QString &line)
{
    lines.append({ok, line});
    // Only error lines are echoed; ok lines are just recorded.
    if (echoErrors && !ok)
        std::fprintf(stderr, "log: %s\n", qPrintable(line));
}

QStringList RecordingLog::texts() const
{
    QStringList out;
    for (const auto &l : lines)
        out << l.text;
    return out;
}

int RecordingLog::count(const QString &part) const
{
    int n = 0;
    for (const auto &l : lines)
        n += l.text.contains(part) ? 1 : 0;
    return n;
}

int RecordingLog::errors() const
{
    int n = 0;
    for (const auto &l : lines)
        n += l.ok ? 0 : 1;
    return n;
}

QString RecordingLog::dump() const
{
    QStringList out;
    for (const auto &l : lines)
        out << (l.ok ? QStringLiteral("ok: ") : QStringLiteral("error: ")) + l.text;
    return out.join(QLatin1Char('\n'));
}

void ScriptedPrompt::inform(const QString &text, const QString &caption, Icon icon)
{
    boxes.append({text, caption, icon, false});
    if (echo)
        std::fprintf(stderr, "box: %s\n", qPrintable(text));
    // The box is appended before the hook runs, so boxes.last() is the box now up and the hook can
    // inspect every box so far.
    if (whileShown)
        whileShown(boxes.last());
}

void ScriptedPrompt::notify(const QString &text, const QString &caption, Icon icon)
{
    // Set before inform() so that a whileShown hook already sees the notice as up.
    noticeUp = true;
    inform(text, caption, icon);
}

bool ScriptedPrompt::askYesNo(const QString &text, const QString &caption, Icon icon)
{
    boxes.append({text, caption, icon, true});
    if (echo)
        std::fprintf(stderr, "question: %s\n", qPrintable(text));
    if (whileShown)
        whileShown(boxes.last());
    // With answers {true, false} and answer false, three questions return true, false, then false.
    return answers.isEmpty() ? answer : answers.takeFirst();
}

QList<ScriptedPrompt::Box> ScriptedPrompt::shown() const
{
    QList<Box> out;
    for (const Box &b : boxes)
        if (!b.question)
            out.append(b);
    return out;
}

QList<ScriptedPrompt::Box> ScriptedPrompt::asked() const
{
    QList<Box> out;
    for (const Box &b : boxes)
        if (b.question)
            out.append(b);
    return out;
}

void ScriptedPrompt::clearShown()
{
    // Questions survive, so asked() still reports them after a clear.
    boxes.removeIf([](const Box &b) { return !b.question; });
}

void CountingRecorder::SaveInverterList()
{
    calls << QStringLiteral("save");
    if (forwardTo)
        forwardTo->SaveInverterList();
}

void CountingRecorder::RecordPass()
{
    calls << QStringLiteral("pass");
    // Inverters are read from index 1 to InverterCount, so index 0 is never summed; the sum is
    // taken before forwarding or clearing, so it holds what this pass took.
    double sum = 0;
    if (m_model)
        for (int i = 1; i <= m_model->InverterCount; ++i)
            sum += m_model->Inverters[i].PeriodEnergy;
    periodSums << sum;
    if (forwardTo) {
        forwardTo->RecordPass();
        return;
    }
    // Reached only without forwardTo; when forwarding, the energies are left as they are for
    // forwardTo's pass.
    if (m_model)
        for (int i = 1; i <= m_model->InverterCount; ++i)
            m_model->Inverters[i].PeriodEnergy = 0;
}
