// The simulated DudoVur, checked from the outside through a real serial port
// with a codec of the test's own.
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>

namespace {

const QByteArray kDudovur = QByteArray::fromHex("A1B2");
const QString kSmall = QStringLiteral("10000001");   // QX200LS, 200 W
const QString kLarge = QStringLiteral("62000002");   // QX2000HQ, 2000 W

QByteArray request(quint8 code, const QByteArray &dudovur, const QString &inverter, quint32 param = 0)
{
    QByteArray f;
    f += char(0x43);
    f += char(code);
    f += dudovur;
    f += QByteArray::fromHex("0101");
    f += QByteArray::fromHex(inverter.toLatin1());   // digit pairs read as hex pairs
    for (int shift = 24; shift >= 0; shift -= 8)
        f += char((param >> shift) & 0xFF);
    quint8 sum = 0;
    for (char c : f)
        sum += quint8(c);
    return f + char(sum);
}

bool sumOk(const QByteArray &reply)
{
    quint8 sum = 0;
    for (int i = 0; i < 14; ++i)
        sum += quint8(reply[i]);
    return reply.size() >= 15 && quint8(reply[14]) == sum;
}

quint32 be32(const QByteArray &b, int at)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | quint8(b[at + i]);
    return v;
}

double be16(const QByteArray &b, int at) { return double((quint8(b[at]) << 8) | quint8(b[at + 1])); }

float counterOf(const QByteArray &reply)
{
    const quint32 bits = be32(reply, 10);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

} // namespace

class TestSim : public QObject {
    Q_OBJECT

private:
    QProcess sim_;
    QTemporaryDir dir_;
    QStringList lines_;
    QByteArray partialLine_;
    std::unique_ptr<QSerialPort> port_;
    QByteArray rx_;

    QString linkPath() const { return dir_.filePath(QStringLiteral("dudovur.pty")); }

    bool startSim(const QStringList &extra = {})
    {
        const QString exe = qEnvironmentVariable("PVMON_BUILD_DIR") + QStringLiteral("/dudovur-sim");
        connect(&sim_, &QProcess::readyReadStandardOutput, this, [this] {
            partialLine_ += sim_.readAllStandardOutput();
            int eol;
            while ((eol = partialLine_.indexOf('\n')) >= 0) {
                lines_ << QString::fromLocal8Bit(partialLine_.left(eol));
                partialLine_.remove(0, eol + 1);
            }
        });
        sim_.start(exe, QStringList {QStringLiteral("--inverters"), kSmall + QLatin1Char(',') + kLarge,
                                     QStringLiteral("--start"), QStringLiteral("2026-06-01T12:00:00"),
                                     QStringLiteral("--speed"), QStringLiteral("600"),
                                     QStringLiteral("--seed"), QStringLiteral("7"),
                                     QStringLiteral("--link"), linkPath()} + extra);
        if (!sim_.waitForStarted(5000) || !QTest::qWaitFor([&] { return !lines_.isEmpty(); }, 5000))
            return false;
        if (!lines_.first().startsWith(QLatin1String("PTY ")))
            return false;
        // Through the link, the way the application is pointed at it.
        if (QFileInfo(linkPath()).symLinkTarget() != lines_.first().mid(4))
            return false;
        port_ = std::make_unique<QSerialPort>(linkPath());
        port_->setBaudRate(9600);
        port_->setDataBits(QSerialPort::Data8);
        port_->setParity(QSerialPort::NoParity);
        port_->setStopBits(QSerialPort::OneStop);
        port_->setFlowControl(QSerialPort::NoFlowControl);
        connect(port_.get(), &QSerialPort::readyRead, this, [this] { rx_ += port_->readAll(); });
        return port_->open(QIODevice::ReadWrite);
    }

    // Sends a frame and returns the first n bytes that come back (fewer when
    // nothing more arrives within the budget).
    QByteArray exchange(const QByteArray &frame, int n)
    {
        rx_.clear();
        port_->write(frame);
        if (!QTest::qWaitFor([&] { return rx_.size() >= n; }, 3000))
            QTest::qFail(qPrintable(QStringLiteral("%1 of %2 bytes came back").arg(rx_.size()).arg(n)), __FILE__,
                         __LINE__);
        return rx_.left(n);
    }

    // Sends a control line and waits for its OK or ERR; returns the lines it printed.
    QStringList control(const QString &line)
    {
        const qsizetype from = lines_.size();
        sim_.write(line.toLocal8Bit() + '\n');
        const bool answered = QTest::qWaitFor(
            [&] {
                for (qsizetype i = from; i < lines_.size(); ++i)
                    if (lines_[i] == QLatin1String("OK") || lines_[i].startsWith(QLatin1String("ERR")))
                        return true;
                return false;
            },
            3000);
        if (!answered)
            QTest::qFail(qPrintable(QStringLiteral("no OK or ERR for \"%1\"").arg(line)), __FILE__, __LINE__);
        return lines_.mid(from);
    }

    // The truth line of one inverter, split into its fields.
    QStringList truthOf(const QString &id)
    {
        for (const QString &l : control(QStringLiteral("truth")))
            if (l.startsWith(QLatin1String("TRUTH ") + id + QLatin1Char(' ')))
                return l.split(QLatin1Char(' '));
        return {};
    }

    // AC power over rated power of a state reply.
    static double shareOf(const QByteArray &reply, double ratedW)
    {
        return be16(reply, 19) / 100 * be16(reply, 21) / 100 / ratedW;
    }

    // kLarge's share of its rated power over kSmall's, read one right after the other.
    double largeOverSmall()
    {
        const double large = shareOf(exchange(request(0xC0, kDudovur, kLarge), 27), 2000);
        const double small = shareOf(exchange(request(0xC0, kDudovur, kSmall), 27), 200);
        return small > 0 ? large / small : 0;
    }

    // The simulator answers in order, so a reply to an earlier frame would
    // come before the identify reply: everything received since rx_ was last
    // emptied being exactly the identify reply proves the earlier frames went
    // unanswered.
    void verifyOnlyIdentifyFollows()
    {
        port_->write(request(0xFC, QByteArray(2, '\0'), QStringLiteral("00000000")));
        QTRY_VERIFY_WITH_TIMEOUT(rx_.size() >= 15, 3000);
        QCOMPARE(rx_.toHex(' '), QByteArray("43 fc a1 b2 00 00 00 00 00 00 00 00 00 00 92"));
    }

private slots:
    void init()
    {
        // A link left behind by an earlier run is replaced.
        QFile::remove(linkPath());
        QVERIFY(QFile::link(QStringLiteral("/nonexistent/pts"), linkPath()));
        lines_.clear();
        partialLine_.clear();
        rx_.clear();
        QVERIFY2(startSim(), qPrintable(lines_.join(QLatin1Char('\n')) + sim_.readAllStandardError()));
    }

    void cleanup()
    {
        port_.reset();
        if (sim_.state() != QProcess::NotRunning) {
            sim_.write("quit\n");
            if (!sim_.waitForFinished(3000)) {
                sim_.kill();
                sim_.waitForFinished(3000);
            }
        }
        disconnect(&sim_, nullptr, this, nullptr);
    }

    void identifyAndStateReplies()
    {
        rx_.clear();
        verifyOnlyIdentifyFollows();

        const QByteArray first = exchange(request(0xC0, kDudovur, kSmall), 27);
        QCOMPARE(first.size(), 27);
        QVERIFY(sumOk(first));
        QCOMPARE(first.left(10).toHex(), QByteArray("43c0a1b2010110000001"));
        const double acVolts = be16(first, 19) / 100, acAmps = be16(first, 21) / 100;
        QVERIFY2(acVolts > 220 && acVolts < 240, qPrintable(QString::number(acVolts)));
        QVERIFY(be16(first, 17) > 0);                       // DC current at noon: the inverter is on
        QVERIFY(acAmps > 0 && acVolts * acAmps <= 200 + 2.5);  // within a 200 W model's rating
        QVERIFY(counterOf(first) > 10 && counterOf(first) < 10000);

        const QByteArray second = exchange(request(0xC0, kDudovur, kSmall), 27);
        QVERIFY(sumOk(second));
        QVERIFY2(counterOf(second) > counterOf(first),
                 qPrintable(QStringLiteral("%1 then %2").arg(counterOf(first)).arg(counterOf(second))));

        const QStringList t = truthOf(kSmall);
        QCOMPARE(t.size(), 7);
        QCOMPARE(t[5].toFloat(), counterOf(second));        // lastSentKwh
        QCOMPARE(t[6].toFloat(), counterOf(first));         // firstSentKwh
        QVERIFY(t[2].toFloat() >= counterOf(second));       // counter now
        bool ok = false;
        const quint32 bits = t[4].toUInt(&ok, 16);
        QVERIFY(ok);
        float fromHex;
        std::memcpy(&fromHex, &bits, sizeof fromHex);
        QCOMPARE(fromHex, t[2].toFloat());
        // Produced since start covers at least what the two replies show.
        QVERIFY(t[3].toDouble() >= double(counterOf(second) - counterOf(first)) - 1e-4);
    }

    void operationsEchoTheRequest_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("reply");
        const QByteArray off = request(0xC1, kDudovur, kLarge, 2);
        QTest::newRow("switch off") << off << off;
        QTest::newRow("firmware") << request(0x01, kDudovur, kLarge, 1) << request(0x01, kDudovur, kLarge, 1);
        QTest::newRow("clear counter") << request(0xC9, kDudovur, kLarge) << request(0xC9, kDudovur, kLarge);
        QTest::newRow("grade 55") << request(0xC3, kDudovur, kLarge, 0x37) << request(0xC3, kDudovur, kLarge, 0x37);
        // A grade out of range leaves the grade in force (100) and says so.
        QTest::newRow("grade 0") << request(0xC3, kDudovur, kLarge, 0) << request(0xC3, kDudovur, kLarge, 100);
    }

    void operationsEchoTheRequest()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, reply);
        QCOMPARE(exchange(frame, 15).toHex(' '), reply.toHex(' '));
    }

    void switchedOffInverterProducesNothing()
    {
        QCOMPARE(exchange(request(0xC1, kDudovur, kLarge, 2), 15).size(), 15);
        const QByteArray a = exchange(request(0xC0, kDudovur, kLarge), 27);
        const QByteArray b = exchange(request(0xC0, kDudovur, kLarge), 27);
        QCOMPARE(be16(b, 17), 0.0);                          // no DC current: state Off
        QCOMPARE(be16(b, 21), 0.0);
        QCOMPARE(counterOf(b), counterOf(a));
    }

    void silence_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("unknown inverter") << request(0xC0, kDudovur, QStringLiteral("10000009"));
        QTest::newRow("wrong DudoVur ID") << request(0xC0, QByteArray::fromHex("A1B3"), kSmall);
        QTest::newRow("identify for another DudoVur")
            << request(0xFC, QByteArray::fromHex("0012"), QStringLiteral("00000000"));
        QByteArray badSum = request(0xC0, kDudovur, kSmall);
        badSum[14] = char(badSum[14] + 1);
        QTest::newRow("wrong checksum") << badSum;
        QTest::newRow("unknown command") << request(0xC2, kDudovur, kSmall);
        QTest::newRow("garbage") << QByteArray::fromHex("00ff4343c0a1b2deadbeef");
    }

    void silence()
    {
        QFETCH(QByteArray, frame);
        rx_.clear();
        port_->write(frame);
        verifyOnlyIdentifyFollows();
    }

    void frameAfterNoiseAndInPiecesIsAnswered()
    {
        const QByteArray frame = request(0xC0, kDudovur, kSmall);
        rx_.clear();
        port_->write(QByteArray::fromHex("437f00") + frame.left(6));
        QVERIFY(port_->waitForBytesWritten(1000) || port_->bytesToWrite() == 0);
        port_->write(frame.mid(6));
        QTRY_COMPARE_WITH_TIMEOUT(rx_.size(), 27, 3000);
        QVERIFY(sumOk(rx_));
        QCOMPARE(rx_.mid(6, 4).toHex(), QByteArray("10000001"));
    }

    void faults()
    {
        // Dropped: no reply at all.
        QCOMPARE(control(QStringLiteral("fault drop 100")).last(), QStringLiteral("OK"));
        rx_.clear();
        port_->write(request(0xC0, kDudovur, kSmall));
        QTRY_VERIFY_WITH_TIMEOUT(lines_.filter(QStringLiteral("FAULT drop")).size() == 1, 3000);
        QCOMPARE(control(QStringLiteral("fault none")).last(), QStringLiteral("OK"));
        verifyOnlyIdentifyFollows();

        // Corrupted: the checksum no longer matches.
        control(QStringLiteral("fault corrupt 100"));
        QVERIFY(!sumOk(exchange(request(0xC0, kDudovur, kSmall), 27)));
        control(QStringLiteral("fault none"));

        // FF FF FF FF once, with a right checksum; then the counter is back.
        const float before = counterOf(exchange(request(0xC0, kDudovur, kSmall), 27));
        QCOMPARE(control(QStringLiteral("fault ff ") + kSmall).last(), QStringLiteral("OK"));
        const QByteArray ff = exchange(request(0xC0, kDudovur, kSmall), 27);
        QVERIFY(sumOk(ff));
        QCOMPARE(be32(ff, 10), 0xFFFFFFFFu);
        const QByteArray after = exchange(request(0xC0, kDudovur, kSmall), 27);
        QVERIFY(counterOf(after) > before);
        QCOMPARE(truthOf(kSmall).value(5).toFloat(), counterOf(after));

        // Reset: the counter starts again from 0.
        control(QStringLiteral("fault reset ") + kSmall);
        QVERIFY(counterOf(exchange(request(0xC0, kDudovur, kSmall), 27)) < 1.0f);

        QVERIFY(control(QStringLiteral("fault ff 99999999")).last().startsWith(QLatin1String("ERR")));
        QVERIFY(control(QStringLiteral("fault drop 101")).last().startsWith(QLatin1String("ERR")));
    }

    // An inverter's own faults, as the application sees them on the line.
    void deadAndStuckInverters()
    {
        QCOMPARE(control(QStringLiteral("fault dead ") + kSmall).last(), QStringLiteral("OK"));
        // Dead: nothing it is sent gets an answer, the other inverter still answers.
        rx_.clear();
        port_->write(request(0xC0, kDudovur, kSmall));
        port_->write(request(0xC1, kDudovur, kSmall, 3));
        verifyOnlyIdentifyFollows();
        QCOMPARE(exchange(request(0xC0, kDudovur, kLarge), 27).size(), 27);
        // ... and it makes nothing while the plant's clock runs on.
        const double before = truthOf(kSmall).value(3).toDouble();
        const double largeBefore = truthOf(kLarge).value(3).toDouble();
        QTRY_VERIFY_WITH_TIMEOUT(truthOf(kLarge).value(3).toDouble() > largeBefore + 0.05, 5000);
        QCOMPARE(truthOf(kSmall).value(3).toDouble(), before);

        // Stuck: it answers, with 0 W and no DC current (the state Off), and its counter stands.
        control(QStringLiteral("fault none ") + kSmall);
        control(QStringLiteral("fault stuck ") + kSmall);
        const QByteArray a = exchange(request(0xC0, kDudovur, kSmall), 27);
        QVERIFY(sumOk(a));
        QCOMPARE(be16(a, 17), 0.0);
        QCOMPARE(be16(a, 21), 0.0);
        QTRY_VERIFY_WITH_TIMEOUT(truthOf(kLarge).value(3).toDouble() > largeBefore + 0.1, 5000);
        QCOMPARE(counterOf(exchange(request(0xC0, kDudovur, kSmall), 27)), counterOf(a));

        // Well again: power and a growing counter.
        control(QStringLiteral("fault none ") + kSmall);
        const QByteArray b = exchange(request(0xC0, kDudovur, kSmall), 27);
        QVERIFY(be16(b, 17) > 0 && be16(b, 21) > 0);
        QTRY_VERIFY_WITH_TIMEOUT(counterOf(exchange(request(0xC0, kDudovur, kSmall), 27)) > counterOf(b), 5000);
    }

    void weakAndShadedInverters()
    {
        // Near noon the sun hardly changes between two readings: the ratio of the two inverters'
        // shares shows what a fault takes.
        const double well = largeOverSmall();
        QVERIFY(well > 0.5 && well < 2);
        QCOMPARE(control(QStringLiteral("fault weak ") + kLarge + QStringLiteral(" 70")).last(), QStringLiteral("OK"));
        QVERIFY2(qAbs(largeOverSmall() / well - 0.70) < 0.03, qPrintable(QString::number(largeOverSmall() / well)));
        control(QStringLiteral("fault none ") + kLarge);
        // A shade at these hours takes 40 % of the light; one at other hours takes nothing.
        QCOMPARE(control(QStringLiteral("fault shade ") + kLarge + QStringLiteral(" 40 06:00-18:00")).last(),
                 QStringLiteral("OK"));
        QVERIFY2(qAbs(largeOverSmall() / well - 0.60) < 0.03, qPrintable(QString::number(largeOverSmall() / well)));
        control(QStringLiteral("fault shade ") + kLarge + QStringLiteral(" 40 20:00-05:00"));
        QVERIFY2(qAbs(largeOverSmall() / well - 1.0) < 0.03, qPrintable(QString::number(largeOverSmall() / well)));
    }

    void faultStateUntilRestart()
    {
        QCOMPARE(control(QStringLiteral("fault state ") + kSmall + QStringLiteral(" fault")).last(), QStringLiteral("OK"));
        // The state request gets a fault answer, 15 bytes without readings, and nothing else.
        const QByteArray state = request(0xC0, kDudovur, kSmall);
        rx_.clear();
        port_->write(state);
        port_->write(request(0xFC, QByteArray(2, '\0'), QStringLiteral("00000000")));
        QTRY_VERIFY_WITH_TIMEOUT(rx_.size() >= 30, 3000);
        QCOMPARE(rx_.left(15).toHex(' '), request(0xE0, kDudovur, kSmall).toHex(' '));
        QCOMPARE(rx_.mid(15).toHex(' '), QByteArray("43 fc a1 b2 00 00 00 00 00 00 00 00 00 00 92"));
        // A restart clears it.
        const QByteArray restart = request(0xC1, kDudovur, kSmall, 3);
        QCOMPARE(exchange(restart, 15).toHex(' '), restart.toHex(' '));
        const QByteArray back = exchange(state, 27);
        QVERIFY(sumOk(back));
        QVERIFY(be16(back, 17) > 0);
    }

    void inverterFaultErrors_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("weak without pct") << "fault weak " + kSmall;
        QTest::newRow("weak over 100") << "fault weak " + kSmall + " 101";
        QTest::newRow("shade bad hours") << "fault shade " + kSmall + " 20 25:00-26:00";
        QTest::newRow("shade without hours") << "fault shade " + kSmall + " 20";
        QTest::newRow("state other than fault") << "fault state " + kSmall + " on";
        QTest::newRow("unknown inverter") << QStringLiteral("fault dead 10000009");
        QTest::newRow("none of two") << "fault none " + kSmall + " " + kLarge;
    }

    void inverterFaultErrors()
    {
        QFETCH(QString, line);
        QVERIFY(control(line).last().startsWith(QLatin1String("ERR")));
        // Nothing was applied.
        QCOMPARE(exchange(request(0xC0, kDudovur, kSmall), 27).size(), 27);
    }

    void faultOptionsAtStart()
    {
        cleanup();
        lines_.clear();
        QVERIFY(startSim({QStringLiteral("--fault"), QStringLiteral("dead ") + kSmall}));
        rx_.clear();
        port_->write(request(0xC0, kDudovur, kSmall));
        verifyOnlyIdentifyFollows();
        control(QStringLiteral("fault none ") + kSmall);
        QCOMPARE(exchange(request(0xC0, kDudovur, kSmall), 27).size(), 27);

        const QString exe = qEnvironmentVariable("PVMON_BUILD_DIR") + QStringLiteral("/dudovur-sim");
        for (const QString &bad : {QStringLiteral("weak ") + kSmall, QStringLiteral("dead 10000009"),
                                   QStringLiteral("melt ") + kSmall}) {
            QProcess refused;
            refused.start(exe, {QStringLiteral("--inverters"), kSmall, QStringLiteral("--fault"), bad});
            QVERIFY(refused.waitForFinished(5000));
            QVERIFY2(refused.exitCode() != 0, qPrintable(bad));
        }
    }

    void quitReportsTheTruthAndRemovesTheLink()
    {
        QCOMPARE(exchange(request(0xC0, kDudovur, kLarge), 27).size(), 27);
        sim_.write("quit\n");
        QVERIFY(sim_.waitForFinished(3000));
        QCOMPARE(sim_.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(lines_.endsWith(QStringLiteral("END")), 3000);
        const QStringList truth = lines_.filter(QRegularExpression(QStringLiteral("^TRUTH ")));
        QCOMPARE(truth.size(), 2);
        QVERIFY(truth[1].startsWith(QLatin1String("TRUTH ") + kLarge));
        QVERIFY(!QFileInfo(linkPath()).isSymLink());
    }

    // --counter starts an inverter's counter where an application's record of it ends;
    // a value that is no counter is refused before anything starts.
    void counterStartsAtTheGivenValue()
    {
        const QString exe = qEnvironmentVariable("PVMON_BUILD_DIR") + QStringLiteral("/dudovur-sim");
        QProcess other;
        other.start(exe, {QStringLiteral("--inverters"), kSmall + QLatin1Char(',') + kLarge, QStringLiteral("--quiet"),
                          QStringLiteral("--counter"), kSmall + QStringLiteral("=1234.5")});
        QVERIFY(other.waitForStarted(5000));
        other.write("truth\nquit\n");
        QVERIFY(other.waitForFinished(5000));
        const QStringList out = QString::fromLocal8Bit(other.readAllStandardOutput()).split(QLatin1Char('\n'));
        const QStringList small = out.filter(QRegularExpression(QStringLiteral("^TRUTH ") + kSmall + QLatin1Char(' ')));
        QVERIFY2(!small.isEmpty(), qPrintable(out.join(QLatin1Char('\n'))));
        QVERIFY(qAbs(small.first().split(QLatin1Char(' ')).value(2).toDouble() - 1234.5) < 0.01);
        const QStringList large = out.filter(QRegularExpression(QStringLiteral("^TRUTH ") + kLarge + QLatin1Char(' ')));
        QVERIFY(!large.isEmpty() && large.first().split(QLatin1Char(' ')).value(2).toDouble() < 1000);

        for (const QString &bad : {kSmall + QStringLiteral("=abc"), kSmall + QStringLiteral("=-1"),
                                   QStringLiteral("99999999=5")}) {
            QProcess refused;
            refused.start(exe, {QStringLiteral("--inverters"), kSmall, QStringLiteral("--counter"), bad});
            QVERIFY(refused.waitForFinished(5000));
            QVERIFY2(refused.exitCode() != 0, qPrintable(bad));
        }
    }

    void closeAfterFramesHangsUp()
    {
        control(QStringLiteral("fault close-after 2"));
        rx_.clear();
        verifyOnlyIdentifyFollows();
        QSignalSpy errors(port_.get(), &QSerialPort::errorOccurred);
        QCOMPARE(exchange(request(0xC0, kDudovur, kSmall), 27).size(), 27);
        QTRY_VERIFY_WITH_TIMEOUT(lines_.contains(QStringLiteral("CLOSED")), 3000);
        // The reader sees the port fail (Qt reports ReadError, again and
        // again until the port is closed).
        QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 3000);
        QVERIFY(port_->error() == QSerialPort::ReadError || port_->error() == QSerialPort::ResourceError);
        port_->close();
        // Still there for the truth, which shows the last counter sent.
        QVERIFY(!truthOf(kSmall).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSim)
#include "tst_sim.moc"
