// SIGKILL to pvmon at each moment of the end-of-pass work (and of the ledger fill at its first
// start after an upgrade), on a folder whose energy ledger starts empty: after a restart and
// the next pass, the plant rows, the inverter rows and the simulated plant's counters all tell
// the same energy — nothing lost with the killed pass, nothing counted twice.

#include "support/plant_run.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

const QString DetailSaved = QStringLiteral("Succeeded to save the detail historical data.");

}  // namespace

class TestPassCommitKill : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(QFileInfo(qEnvironmentVariable("PVMON_BUILD_DIR") + "/pvmon").isExecutable()); }

    void killedMomentLosesAndDoublesNothing_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::newRow("ledger fill at the start, before its commit") << QStringLiteral("ledger-filling");
        QTest::newRow("inverter list written, before its commit") << QStringLiteral("list-saving");
        QTest::newRow("inverter list committed, history not begun") << QStringLiteral("list-saved");
        QTest::newRow("pass rows written, before their commit") << QStringLiteral("pass-writing");
        QTest::newRow("pass committed") << QStringLiteral("pass-written");
    }
    void killedMomentLosesAndDoublesNothing()
    {
        QFETCH(QString, moment);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        PlantRun run(dir.filePath(QStringLiteral("home")));
        QString why;
        QVERIFY2(run.setUp(&why), qPrintable(why));

        // First run: dies at the moment.
        QVERIFY(run.startPvmon({{QStringLiteral("PVMON_KILL_AT"), moment}}));
        QVERIFY2(run.waitForCrash(120000), qPrintable(run.log()));
        const PlantRun::Sums killed = run.sums();

        // Second run: its first pass, then a normal end.
        QVERIFY(run.startPvmon());
        QVERIFY2(run.waitForLog(DetailSaved, 1, 120000), qPrintable(run.log()));
        QVERIFY2(run.terminate(30000), qPrintable(run.log()));
        QVERIFY2(!run.log().contains(QStringLiteral("not recorded")), qPrintable(run.log()));

        const PlantRun::Sums s = run.sums();
        double produced = 0;
        const QString mismatch = run.truthMismatch(s, true, &produced);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        // The plant produced while the runs polled it, so the comparison is not one of nothing
        // (a kill at the start leaves only the second run's short life: a few hundredths).
        QVERIFY2(produced > 0.005, qPrintable(PlantRun::kwh(produced)));
        qInfo("%s: %d passes in the file when killed (%.4f kWh); after the restart %d passes, %.4f kWh recorded, "
              "%.4f kWh produced",
              qPrintable(moment), killed.plantRows, killed.detail, s.plantRows, s.detail, produced);
    }
};

QTEST_MAIN(TestPassCommitKill)
#include "tst_pass_commit_kill.moc"
