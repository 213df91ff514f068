/*
 * Runs the simulated plant and pvmon together for an end-to-end test and checks what pvmon
 * recorded against the simulator's own counters. setUp starts the simulator, takes its
 * pseudo-terminal from the first "PTY " line, and seeds new database files with each inverter's
 * counter as it stood an hour earlier; it fills m_pty and m_seeded, so it must run before the
 * rest. startPvmon runs pvmon on that terminal and folder and collects its stderr into m_log,
 * which waitForLog, terminate and waitForCrash read. control, simClock and truth each send one
 * command and read the simulator's replies up to its closing line, so they cannot overlap. sums
 * reads the history database directly, and truthMismatch compares those sums with the simulator's
 * last-sent counters minus m_seeded.
 */
#include "support/plant_run.h"
#include "support/template_databases.h"

#include <QStringList>

#include "store/database.h"
#include "support/direct_sql.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QTest>

#include <cmath>
#include <csignal>

const QString PlantRun::Password = QStringLiteral("masterkey");
// The first two digits of each id become its MIMODEL when setUp seeds the inverter list, for
// example "61000001" gives model 61.
const QStringList PlantRun::Inverters = {QStringLiteral("61000001"), QStringLiteral("62000002"),
                                         QStringLiteral("59000003")};

PlantRun::PlantRun(const QString &home, const QStringList &inverters, int speed)
    : m_home(home), m_inverters(inverters), m_speed(speed)
{
    // mkpath also succeeds when the folder already exists, so a home shared between runs is kept
    // as it is.
    QDir().mkpath(home);
    // These subfolders of the temporary folder receive pvmon's configuration, temporary and
    // runtime files (see startPvmon), so nothing is written outside the run.
    for (const char *sub : {"config", "tmp"})
        QDir(m_dir.path()).mkpath(QString::fromLatin1(sub));
}

PlantRun::~PlantRun()
{
    // m_pvmon stays null until startPvmon is called, so a run that never started pvmon only stops
    // the simulator.
    if (m_pvmon && m_pvmon->state() != QProcess::NotRunning) {
        m_pvmon->kill();
        m_pvmon->waitForFinished(10000);
    }
    if (m_sim.state() != QProcess::NotRunning) {
        // The simulator is asked to end through its own "quit" command and is killed only if it
        // has not finished within 10 s.
        m_sim.write("quit\n");
        if (!m_sim.waitForFinished(10000))
            m_sim.kill();
    }
}

double PlantRun::cents(double kwh)
{
    // Rounds to whole cents of a kWh, half away from zero: 12.345678 becomes 1234.5678, rounds to
    // 1235, and gives 12.35.
    return std::round(kwh * 100.0) / 100.0;
}

QString PlantRun::kwh(double v)
{
    // Six decimals, so values that differ by the 1e-6 tolerance used in truthMismatch still print
    // differently.
    return QString::number(v, 'f', 6);
}

QString PlantRun::truthMismatch(const Sums &s, bool ledger, double *produced)
{
    // The last-sent counters are the ones pvmon could actually have read, not the simulator's
    // current ones.
    const QHash<QString, double> sent = truth(true);
    double total = 0;
    QStringList wrong;
    for (const QString &id : std::as_const(m_inverters)) {
        // Growth since seeding: a last-sent counter of 105.437 rounds to 105.44, and with 104.64
        // seeded the inverter should have recorded 0.80 kWh.
        const double grown = cents(sent.value(id)) - m_seeded.value(id);
        if (std::abs(s.perInverter.value(id) - grown) >= 1e-6)
            wrong << QStringLiteral("%1: recorded %2 kWh, the counter grew by %3 kWh")
                         .arg(id, kwh(s.perInverter.value(id)), kwh(grown));
        // The ledger stands at the last counter read: the next start counts from there.
        if (ledger && std::abs(s.ledger.value(id) - cents(sent.value(id))) >= 1e-6)
            wrong << QStringLiteral("%1: ledger %2, last counter %3").arg(id, kwh(s.ledger.value(id)), kwh(sent.value(id)));
        // total is the sum of the expected growth, so the plant-level checks below compare against
        // what the counters say rather than against the recorded rows.
        total += grown;
    }
    if (std::abs(s.plant - s.detail) >= 1e-6)
        wrong << QStringLiteral("plant rows %1 kWh, inverter rows %2 kWh").arg(kwh(s.plant), kwh(s.detail));
    if (std::abs(s.detail - total) >= 1e-6)
        wrong << QStringLiteral("recorded %1 kWh, the plant produced %2 kWh").arg(kwh(s.detail), kwh(total));
    if (s.repeatedMinutes > 0)
        wrong << QStringLiteral("%1 rows share their minute with another row of the same kind").arg(s.repeatedMinutes);
    // Every plant row needs one row per inverter: 4 plant rows with 3 inverters require exactly 12
    // inverter rows.
    if (s.detailRows != s.plantRows * int(m_inverters.size()))
        wrong << QStringLiteral("%1 inverter rows for %2 plant rows").arg(s.detailRows).arg(s.plantRows);
    // produced is optional; pass null when the total is not needed.
    if (produced)
        *produced = total;
    // Returns an empty string when every check holds, one line per failed check otherwise.
    return wrong.join(QLatin1Char('\n'));
}

bool PlantRun::setUp(QString *why)
{
    const QString build = qEnvironmentVariable("PVMON_BUILD_DIR");
    // Replies are read line by line from stdout only, so stderr is kept on its own channel and
    // cannot mix into them.
    m_sim.setProcessChannelMode(QProcess::SeparateChannels);
    // The simulated plant starts at noon on today's date.
    const QString start = QDate::currentDate().toString(Qt::ISODate) + QStringLiteral("T12:00:00");
    m_sim.start(build + QStringLiteral("/dudovur-sim"),
                {QStringLiteral("--inverters"), m_inverters.join(QLatin1Char(',')), QStringLiteral("--quiet"),
                 QStringLiteral("--speed"), QString::number(m_speed), QStringLiteral("--start"), start});
    // Both the process start and its first line are given 10 s each; either timeout fails setUp.
    if (!m_sim.waitForStarted(10000) || !QTest::qWaitFor([&] { return m_sim.canReadLine(); }, 10000)) {
        *why = QStringLiteral("the simulator did not start");
        return false;
    }
    const QString first = QString::fromUtf8(m_sim.readLine()).trimmed();
    if (!first.startsWith(QStringLiteral("PTY "))) {
        *why = QStringLiteral("the simulator said ") + first;
        return false;
    }
    // Drops the four characters of "PTY " and keeps the device path that pvmon is told to open.
    m_pty = first.mid(4);

    // An installation from before the ledger: its inverters' counters were saved an hour ago,
    // the history file has no ledger rows yet.
    const QHash<QString, double> now = truth(false);
    // The large models only: what a smaller one makes in an hour can lie below the catch-up.
    const double catchUp = m_inverters == Inverters ? CatchUp : 0.0;
    // With catchUp 0.8, a current counter of 100.003 is seeded as 99.203, which rounds to 99.20;
    // for any other inverter list the seed is just the current counter rounded to cents.
    for (const QString &id : std::as_const(m_inverters))
        m_seeded.insert(id, cents(now.value(id) - catchUp));
    // Stored as each inverter's MIDATE, so the seeded counters look an hour old.
    const QDateTime saved = QDateTime::currentDateTime().addSecs(-3600);
    if (!CopyFreshDatabases(E2eDbSettings(m_home, Password))) {
        *why = QStringLiteral("the database files could not be made");
        return false;
    }
    DirectSql sys(E2eDbSettings(m_home, Password).sysDbPath, Password);
    // ok is chained with && below, so once one statement fails the remaining inserts are skipped.
    bool ok = sys.exec(QStringLiteral("UPDATE SYSTEMINFO SET AUTOPATROL=1, SCANINTERVAL=5, SCANWAITTIME=0.5,"
                                      " ILANGUAGE=1"));
    for (const QString &id : std::as_const(m_inverters))
        ok = ok
             && sys.exec(QStringLiteral("INSERT INTO INVERTERLIST (MIID, MIDATAPLUSID, MIMODEL, MISTATUS,"
                                        " MIPOWERTRACK, MIPOWERKWH, MIDATE) VALUES (?, '', ?, 1, 100, ?, ?)"),
                         {id, id.left(2).toInt(), m_seeded.value(id), saved});
    // why is set only on failure; callers read it only when false is returned.
    if (!ok)
        *why = QStringLiteral("the inverter list could not be seeded");
    return ok;
}

QString PlantRun::control(const QString &line)
{
    m_sim.write(line.toUtf8() + '\n');
    // Lines other than OK or ERR are skipped; the loop ends only on an answer or when 10 s pass
    // without a new line.
    while (QTest::qWaitFor([&] { return m_sim.canReadLine(); }, 10000)) {
        const QString answer = QString::fromUtf8(m_sim.readLine()).trimmed();
        if (answer == QLatin1String("OK") || answer.startsWith(QLatin1String("ERR")))
            return answer;
    }
    // A silent simulator is reported in the same "ERR" form as its own errors, so callers check a
    // single prefix.
    return QStringLiteral("ERR no answer");
}

QDateTime PlantRun::simClock()
{
    m_sim.write("clock\n");
    QDateTime t;
    while (QTest::qWaitFor([&] { return m_sim.canReadLine(); }, 10000)) {
        const QString line = QString::fromUtf8(m_sim.readLine()).trimmed();
        // The timestamp must include milliseconds; without a CLOCK line, or with one that does not
        // parse, the returned QDateTime is invalid.
        if (line.startsWith(QLatin1String("CLOCK ")))
            t = QDateTime::fromString(line.mid(6), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        // Stopping at OK or ERR leaves no reply behind for the next command to misread.
        if (line == QLatin1String("OK") || line.startsWith(QLatin1String("ERR")))
            break;
    }
    return t;
}

QHash<QString, double> PlantRun::truth(bool lastSent)
{
    m_sim.write("truth\n");
    QHash<QString, double> out;
    while (QTest::qWaitFor([&] { return m_sim.canReadLine(); }, 10000)) {
        const QString line = QString::fromUtf8(m_sim.readLine()).trimmed();
        if (line == QLatin1String("END"))
            break;
        const QStringList f = line.split(QLatin1Char(' '));
        // A line needs at least seven fields; field 2 holds the current counter and field 5 the
        // counter in the last state reply. An inverter that never appears is read later as 0
        // through QHash::value.
        if (f.size() >= 7 && f[0] == QLatin1String("TRUTH"))
            out.insert(f[1], (lastSent ? f[5] : f[2]).toDouble());
    }
    // The OK that follows END is drained here; otherwise the next control or clock call would take
    // it as its own answer.
    while (QTest::qWaitFor([&] { return m_sim.canReadLine(); }, 10000))
        if (QString::fromUtf8(m_sim.readLine()).trimmed() == QLatin1String("OK"))
            break;
    return out;
}

bool PlantRun::startPvmon(const QHash<QString, QString> &extra)
{
    // Each start makes a new process object, and the previous one is released.
    m_pvmon = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets pvmon run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("PVMON_HOME"), m_home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("TMPDIR"), m_dir.filePath(QStringLiteral("tmp")));
    // The single-copy lock and its socket go to the runtime folder.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("tmp")));
    // pvmon is pointed at the simulator's pseudo-terminal read in setUp.
    env.insert(QStringLiteral("PVMON_SERIAL_PORTS"), m_pty);
    env.insert(QStringLiteral("PVMON_DB_PASSWORD"), Password);
    // Red lines (failures) read "warning ...", the others "info ...".
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{type} %{message}"));
    // Removed so settings from the test's own environment cannot steer the run; extra is applied
    // afterwards and can still set them.
    for (const char *name : {"PVMON_SHOT", "PVMON_DB_HOST", "PVMON_KILL_AT"})
        env.remove(QString::fromLatin1(name));
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        env.insert(it.key(), it.value());
    m_pvmon->setProcessEnvironment(env);
    // The log covers only the latest start, so counts in waitForLog do not include an earlier run.
    m_log.clear();
    QProcess *p = m_pvmon.get();
    // With this as the context object, the connection ends when PlantRun is destroyed.
    QObject::connect(p, &QProcess::readyReadStandardError, this, [this, p] {
        const QString more = QString::fromUtf8(p->readAllStandardError());
        m_log += more;
        if (qEnvironmentVariableIsSet("PLANT_RUN_ECHO"))
            fputs(qPrintable(more), stderr);
    });
    m_pvmon->start(qEnvironmentVariable("PVMON_BUILD_DIR") + QStringLiteral("/pvmon"), {});
    // Waits only for the process to start, not for pvmon to be ready; use waitForLog for that.
    return m_pvmon->waitForStarted(30000);
}

bool PlantRun::waitForLog(const QString &text, int n, int ms)
{
    // The wait also ends early when pvmon exits, and the count is checked again afterwards, so an
    // exit before text appears n times returns false.
    return QTest::qWaitFor([&] { return m_log.count(text) >= n || m_pvmon->state() == QProcess::NotRunning; }, ms)
           && m_log.count(text) >= n;
}

bool PlantRun::terminate(int ms)
{
    ::kill(m_pvmon->processId(), SIGTERM);
    const bool ended = m_pvmon->waitForFinished(ms);
    // stderr written just before exit may not have been delivered through readyRead yet, so it is
    // read here to complete the log.
    m_log += QString::fromUtf8(m_pvmon->readAllStandardError());
    // True only for a normal exit with code 0 within ms.
    return ended && m_pvmon->exitStatus() == QProcess::NormalExit && m_pvmon->exitCode() == 0;
}

bool PlantRun::waitForCrash(int ms)
{
    const bool ended = QTest::qWaitFor([&] { return m_pvmon->state() == QProcess::NotRunning; }, ms);
    m_log += QString::fromUtf8(m_pvmon->readAllStandardError());
    // CrashExit means the process ended by a signal, not through its own exit.
    return ended && m_pvmon->exitStatus() == QProcess::CrashExit;
}

PlantRun::Sums PlantRun::sums() const
{
    Sums s;
    DirectSql detail(E2eDbSettings(m_home, Password).detailDbPath, Password);
    const auto plant = detail.rows(QStringLiteral("SELECT COUNT(*), SUM(MIPOWERKWHFIVE) FROM TOTALPOWER"));
    s.plantRows = plant.value(0).value(0).toInt();
    s.plant = plant.value(0).value(1).toDouble();
    for (const auto &r : detail.rows(QStringLiteral("SELECT MIID, COUNT(*), SUM(MIPOWERKWHFIVE) FROM DETAILHISTORY"
                                                    " GROUP BY MIID"))) {
        // Ids are trimmed so padded values from the table match the keys in m_inverters.
        s.perInverter.insert(r.value(0).toString().trimmed(), r.value(2).toDouble());
        s.detailRows += r.value(1).toInt();
        s.detail += r.value(2).toDouble();
    }
    for (const auto &r : detail.rows(QStringLiteral("SELECT MIID, MIPOWERKWH FROM ENERGYLEDGER")))
        s.ledger.insert(r.value(0).toString().trimmed(), r.value(1).toDouble());
    // Every row in a duplicated group is counted: two TOTALPOWER rows in one minute add 2. Detail
    // rows are grouped by inverter and minute, and COALESCE turns "no duplicates" into 0.
    s.repeatedMinutes =
        detail.value(QStringLiteral("SELECT COALESCE(SUM(N), 0) FROM (SELECT COUNT(*) AS N FROM TOTALPOWER"
                                    " GROUP BY MIDATE HAVING COUNT(*) > 1)"))
            .toInt()
        + detail.value(QStringLiteral("SELECT COALESCE(SUM(N), 0) FROM (SELECT COUNT(*) AS N FROM DETAILHISTORY"
                                      " GROUP BY MIID, MIDATE HAVING COUNT(*) > 1)"))
              .toInt();
    return s;
}
