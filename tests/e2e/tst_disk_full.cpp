// The history on a disk that fills up: from pvmon's first start after an upgrade (its energy
// ledger still empty) the history file cannot grow, then space is freed. Once without and
// once with a SIGKILL inside the full period: after a restart and the next pass the plant
// rows, the inverter rows and the simulated plant's counters tell the same energy, and the
// log said what was kept while the disk was full.

#include "support/plant_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <csignal>

namespace {

const QString DetailSaved = QStringLiteral("Succeeded to save the detail historical data.");
const QString Kept = QStringLiteral("kept until it can be written");
const QString RecordedAgain = QStringLiteral("History recorded again");
const QString LedgerNotFilled = QStringLiteral("Energy ledger not filled");

bool run(const QString &program, const QStringList &args, QString *why = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok && why)
        *why = program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(": ")
               + QString::fromLocal8Bit(p.readAll()).trimmed();
    return ok;
}

// A small tmpfs that holds the history file (the data folder links to it) and a filler that
// takes the rest of its space while the disk is to be full.
class SmallDisk {
public:
    explicit SmallDisk(const QString &mountPoint) : m_mount(mountPoint) {}
    ~SmallDisk()
    {
        if (m_mounted)
            run(QStringLiteral("umount"), {QStringLiteral("-l"), m_mount});
    }
    bool mount(qint64 bytes, QString *why)
    {
        QDir().mkpath(m_mount);
        m_mounted = run(QStringLiteral("mount"),
                        {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                         QStringLiteral("size=%1k,mode=0700").arg((bytes + 1023) / 1024), QStringLiteral("tmpfs"), m_mount},
                        why);
        return m_mounted;
    }
    // Moves file onto the disk and leaves a link in its place. The database pages the engine
    // has never written (all zero) become holes that take no space there: a page it starts to
    // use then needs new space, as when the file grows on a full disk, while the pages in use
    // can be written over as on any disk.
    bool take(const QString &file)
    {
        const QString moved = m_mount + QLatin1Char('/') + QFileInfo(file).fileName();
        QFile in(file);
        QFile out(moved);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            return false;
        // The page size is the header page's 16-bit field at offset 16.
        const QByteArray head = in.peek(18);
        const qint64 pageSize = head.size() == 18 ? qFromLittleEndian<quint16>(head.constData() + 16) : 8192;
        if (pageSize < 1024)
            return false;
        const QByteArray zero(pageSize, '\0');
        for (qint64 at = 0; at < in.size(); at += pageSize) {
            const QByteArray page = in.read(pageSize);
            if (page != zero.left(page.size()) && (!out.seek(at) || out.write(page) != page.size()))
                return false;
        }
        if (!out.resize(in.size()))
            return false;
        out.close();
        return QFile::remove(file) && QFile::link(moved, file);
    }
    // Writes the filler until the disk refuses more.
    void fill()
    {
        QFile f(m_mount + QStringLiteral("/filler"));
        f.open(QIODevice::WriteOnly);
        const QByteArray block(4096, '\0');
        while (f.write(block) == block.size() && f.flush()) {
        }
    }
    void free() { QFile::remove(m_mount + QStringLiteral("/filler")); }

private:
    QString m_mount;
    bool m_mounted = false;
};

}  // namespace

class TestDiskFull : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(QFileInfo(qEnvironmentVariable("PVMON_BUILD_DIR") + "/pvmon").isExecutable()); }

    void fullPeriodLosesAndDoublesNothing_data()
    {
        QTest::addColumn<bool>("killInside");
        // The run with a kill inside the full period goes through every step of one without
        // (full from the start, kept, space freed while running, written by the retry, restart)
        // and a kill and restart while full besides: it alone is run.
        QTest::newRow("SIGKILL while full, space freed after the restart") << true;
    }
    void fullPeriodLosesAndDoublesNothing()
    {
        QFETCH(bool, killInside);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        PlantRun plant(dir.filePath(QStringLiteral("home")));
        QString why;
        QVERIFY2(plant.setUp(&why), qPrintable(why));
        const QString history = plant.home() + QStringLiteral("/SysData/PVMDETAIL.FDB");

        SmallDisk disk(dir.filePath(QStringLiteral("disk")));
        if (!disk.mount(QFileInfo(history).size() + 256 * 1024, &why))
            QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here (needs root): ") + why));
        QVERIFY(disk.take(history));
        disk.fill();

        // Full from the start: the ledger cannot be filled and the first pass not written.
        QVERIFY(plant.startPvmon());
        QVERIFY2(plant.waitForLog(Kept, 1, 120000), qPrintable(plant.log()));
        QVERIFY2(plant.log().contains(LedgerNotFilled), qPrintable(plant.log()));
        if (killInside) {
            ::kill(plant.pvmon().processId(), SIGKILL);
            QVERIFY2(plant.waitForCrash(30000), qPrintable(plant.log()));
            QVERIFY(plant.startPvmon());
            QVERIFY2(plant.waitForLog(Kept, 1, 120000), qPrintable(plant.log()));
        }
        // What the log said was kept: the energy of the pass that could not be written, and its time.
        const QRegularExpression keptLine(
            QStringLiteral("Failed to save the detail historical data.:\\[([0-9: -]+)\\]\n.*; ([0-9.]+) kWh of 1 passes kept "
                           "until it can be written"));
        const QRegularExpressionMatch kept = keptLine.match(plant.log());
        QVERIFY2(kept.hasMatch(), qPrintable(plant.log()));
        QVERIFY2(kept.captured(2).toDouble() > 0, qPrintable(plant.log()));

        // Space again: the kept pass is written by the next retry, with its own time, without a restart.
        disk.free();
        QVERIFY2(plant.waitForLog(RecordedAgain, 1, 90000), qPrintable(plant.log()));
        QVERIFY2(plant.log().contains(DetailSaved + QStringLiteral(":[") + kept.captured(1) + QLatin1Char(']')),
                 qPrintable(plant.log()));
        QVERIFY2(plant.terminate(30000), qPrintable(plant.log()));

        // A restart and its first pass.
        QVERIFY(plant.startPvmon());
        QVERIFY2(plant.waitForLog(DetailSaved, 1, 120000), qPrintable(plant.log()));
        QVERIFY2(plant.terminate(30000), qPrintable(plant.log()));
        QVERIFY2(!plant.log().contains(QStringLiteral("not recorded")), qPrintable(plant.log()));

        const PlantRun::Sums s = plant.sums();
        double produced = 0;
        const QString mismatch = plant.truthMismatch(s, false, &produced);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        QVERIFY2(produced > 0.05, qPrintable(PlantRun::kwh(produced)));
        qInfo("kept while full: %s kWh; after the restart %d passes, %.4f kWh recorded, %.4f kWh produced",
              qPrintable(kept.captured(2)), s.plantRows, s.detail, produced);
    }
};

QTEST_MAIN(TestDiskFull)
#include "tst_disk_full.moc"
