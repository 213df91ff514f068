// The user's inverter operations: their frames, the power-grade menu and what each verb
// returns when it refuses.

#include "i18n/lang_table.h"
#include "link/inverter_operations.h"
#include "support/link_fakes.h"

#include <QtTest>

// Registers InverterOperations::Result with Qt's metatype system so it can serve as a QTest data
// column, then tests the operations through a Rig that holds two inverters and has been brought
// up. Each operation either returns Queued and adds exactly one frame to the rig's ops queue, or
// refuses with a Result or Check value and leaves the queue as it was. In the expected frames, the
// operations differ in their code byte and in the last parameter byte, which carries the switch
// command or the grade percentage in hex. The power-grade menu is checked as ten groups of ten
// captions, and the model's BusyMark shows when a status request starts the refresh mark.
Q_DECLARE_METATYPE(InverterOperations::Result)

class TestInverterOperations : public QObject {
    Q_OBJECT

    struct Rig : LinkRig {
        // The area applies only to 12345678; 11000001 is added without one, so its frames carry 00
        // 00, as namedInverter's second row shows.
        Rig(const QString &area = QStringLiteral("0101"))
        {
            addInverter("11000001");
            addInverter("12345678", area);
            bringUp();
            session.SelectedInverterID = "12345678";
        }
        InverterOperations *act() { return link->operations(); }
    };

    using Result = InverterOperations::Result;

    // One operation by its name in the tables: a menu caption such as "55%" is a power grade.
    static Result run(InverterOperations *o, const QString &operation, const QString &id)
    {
        if (operation == "off")
            return o->switchOff(id);
        if (operation == "on")
            return o->switchOn(id);
        if (operation == "reboot")
            return o->restart(id);
        if (operation == "status")
            return o->requestStatus(id);
        if (operation == "firmware")
            return o->requestFirmware(id);
        // Any other name is taken as a menu caption and turned into a percentage by
        // GradePercentOf.
        return o->setPowerGrade(id, InverterOperations::GradePercentOf(operation));
    }

private slots:
    void initTestCase() { InitLangTable(); CurrentLanguage = 1; }

    void frames_data()
    {
        QTest::addColumn<QString>("area");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("frame");
        // 2E is the low byte of 0x22E; without an area the two 01 bytes become 00, so the sum
        // drops by 2 and gives 2C.
        QTest::newRow("off in area") << "0101" << "off" << "43 C1 00 12 01 01 12 34 56 78 00 00 00 02 2E";
        QTest::newRow("off without area") << "" << "off" << "43 C1 00 12 00 00 12 34 56 78 00 00 00 02 2C";
        QTest::newRow("on") << "0101" << "on" << WithChecksum("43 C1 00 12 01 01 12 34 56 78 00 00 00 01");
        QTest::newRow("restart") << "0101" << "reboot" << WithChecksum("43 C1 00 12 01 01 12 34 56 78 00 00 00 03");
        QTest::newRow("refresh") << "0101" << "status" << WithChecksum("43 C0 00 12 01 01 12 34 56 78 00 00 00 00");
        // Status uses code C0 with parameter 0, while firmware uses code 01 with parameter 1.
        QTest::newRow("firmware") << "0101" << "firmware" << WithChecksum("43 01 00 12 01 01 12 34 56 78 00 00 00 01");
        // The grade byte is the percentage in hex: 55 is 37, 100 is 64 and 5 is 05.
        QTest::newRow("grade 55%") << "0101" << "55%" << WithChecksum("43 C3 00 12 01 01 12 34 56 78 00 00 00 37");
        QTest::newRow("grade 100%") << "" << "100%" << WithChecksum("43 C3 00 12 00 00 12 34 56 78 00 00 00 64");
        QTest::newRow("grade 5%") << "" << "5%" << WithChecksum("43 C3 00 12 00 00 12 34 56 78 00 00 00 05");
    }
    void frames()
    {
        QFETCH(QString, area);
        QFETCH(QString, operation);
        QFETCH(QString, frame);
        Rig rig(area);
        QCOMPARE(run(rig.act(), operation, "12345678"), Result::Queued);
        QCOMPARE(rig.ops.count(), 1);
        QCOMPARE(rig.ops.head().toHex(), frame);
        // Only ops receives user operations; the scan queue stays untouched.
        QVERIFY(rig.scan.isEmpty());
    }

    void gradeBytes_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("byte");
        QTest::newRow("91") << "91%" << "5B";
        QTest::newRow("55") << "55%" << "37";
        QTest::newRow("5") << "5%" << "05";
        QTest::newRow("100") << "100%" << "64";
        QTest::newRow("1") << "1%" << "01";
    }
    void gradeBytes()
    {
        QFETCH(QString, caption);
        // QTEST compares against the byte column, e.g. the caption 91% gives 5B.
        QTEST(InverterOperations::GradeByteOf(caption), "byte");
    }

    // Ten groups from "90%-100%" down to "1%-10%"; every percentage 1..100 exactly once.
    void powerGradeMenu()
    {
        const QStringList groups = InverterOperations::PowerGradeGroups();
        QCOMPARE(groups.size(), 10);
        QCOMPARE(groups.first(), QStringLiteral("90%-100%"));
        QCOMPARE(groups[1], QStringLiteral("81%-90%"));
        QCOMPARE(groups.last(), QStringLiteral("1%-10%"));
        // Group 0 holds 91% to 100%; the set built below shows that no percentage is repeated or
        // missing across the ten groups.
        QCOMPARE(InverterOperations::PowerGradeItems(0).first(), QStringLiteral("91%"));
        QCOMPARE(InverterOperations::PowerGradeItems(0).last(), QStringLiteral("100%"));
        QSet<QString> all;
        for (int g = 0; g < 10; ++g) {
            const QStringList items = InverterOperations::PowerGradeItems(g);
            QCOMPARE(items.size(), 10);
            for (const QString &i : items)
                all.insert(i);
        }
        QCOMPARE(all.size(), 100);
        for (int p = 1; p <= 100; ++p)
            QVERIFY(all.contains(QString::number(p) + "%"));
    }

    // Each verb refuses for the first reason that holds (link down, then no inverter, then a
    // full queue; a grade outside 1..100 % before all of them) and then queues nothing.
    // The verbs a remote command uses: the page's checks answered, never a box, and the same
    // frames as the buttons queue.
    void namedInverter_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("check");
        QTest::addColumn<QString>("frame");
        using C = InverterOperations::Check;
        QTest::newRow("off") << true << "12345678" << "off" << int(C::Queued)
                             << "43 C1 00 12 01 01 12 34 56 78 00 00 00 02 2E";
        QTest::newRow("on, not the selected one") << true << "11000001" << "on" << int(C::Queued)
                                                  << WithChecksum("43 C1 00 12 00 00 11 00 00 01 00 00 00 01");
        QTest::newRow("grade 55") << true << "12345678" << "55" << int(C::Queued)
                                  << WithChecksum("43 C3 00 12 01 01 12 34 56 78 00 00 00 37");
        QTest::newRow("grade 1") << true << "12345678" << "1" << int(C::Queued)
                                 << WithChecksum("43 C3 00 12 01 01 12 34 56 78 00 00 00 01");
        QTest::newRow("grade 100") << true << "12345678" << "100" << int(C::Queued)
                                   << WithChecksum("43 C3 00 12 01 01 12 34 56 78 00 00 00 64");
        QTest::newRow("grade 0") << true << "12345678" << "0" << int(C::GradeOutOfRange) << "";
        QTest::newRow("grade 101") << true << "12345678" << "101" << int(C::GradeOutOfRange) << "";
        QTest::newRow("offline") << false << "12345678" << "off" << int(C::NotOnline) << "";
        QTest::newRow("offline grade") << false << "12345678" << "55" << int(C::NotOnline) << "";
        QTest::newRow("unregistered") << true << "99000009" << "off" << int(C::NotRegistered) << "";
        QTest::newRow("blank id") << true << "" << "on" << int(C::NotRegistered) << "";
    }
    void namedInverter()
    {
        QFETCH(bool, connected);
        QFETCH(QString, id);
        QFETCH(QString, operation);
        QFETCH(QString, frame);
        Rig rig;
        rig.session.Connected = connected;
        // The selection is cleared so that these verbs can take their target only from the id
        // passed in.
        rig.session.SelectedInverterID.clear();
        InverterOperations *o = rig.act();
        // switchInverter and setPowerGradeOf return a Check rather than a Result, and the grade is
        // passed as a plain number.
        const auto check = operation == "off"  ? o->switchInverter(id, false)
                           : operation == "on" ? o->switchInverter(id, true)
                                               : o->setPowerGradeOf(id, operation.toInt());
        QTEST(int(check), "check");
        QCOMPARE(rig.ops.count(), frame.isEmpty() ? 0 : 1);
        if (!frame.isEmpty())
            QCOMPARE(rig.ops.head().toHex(), frame);
    }

    void refusals_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("queueFull");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<Result>("result");
        const QStringList all{"status", "on", "off", "reboot", "firmware", "55%"};
        // Each of the six operations is tried under four conditions, giving 24 rows; offline
        // outranks having no selection, so both offline rows expect NotOnline.
        for (const QString &op : all) {
            const QByteArray name = op.toLatin1();
            QTest::newRow(("offline " + name).constData()) << false << "12345678" << false << op << Result::NotOnline;
            QTest::newRow(("offline, none selected " + name).constData())
                << false << "" << false << op << Result::NotOnline;
            QTest::newRow(("none selected " + name).constData())
                << true << "" << false << op << Result::NoInverterSelected;
            QTest::newRow(("queue full " + name).constData()) << true << "12345678" << true << op << Result::QueueFull;
        }
        QTest::newRow("grade 0%") << true << "12345678" << false << "0%" << Result::InvalidGrade;
        // 101% while offline still gives InvalidGrade, so the grade is checked before the link.
        QTest::newRow("grade 101%, offline") << false << "12345678" << false << "101%" << Result::InvalidGrade;
    }
    void refusals()
    {
        QFETCH(bool, connected);
        QFETCH(QString, selected);
        QFETCH(bool, queueFull);
        QFETCH(QString, operation);
        Rig rig;
        rig.session.Connected = connected;
        if (queueFull)
            for (int i = 0; i < CommandQueue::Capacity; ++i)
                QVERIFY(rig.ops.push(rig.act()->BuildFrame(Frame::State, "11000001", 0)));
        const int queued = rig.ops.count();
        QTEST(run(rig.act(), operation, selected), "result");
        QCOMPARE(rig.ops.count(), queued);
        if (queueFull)
            QCOMPARE(rig.ops.at(CommandQueue::Capacity - 1).inverterId(), QStringLiteral("11000001"));
        // Inverters[2] is the entry whose BusyMark a status request for 12345678 sets, as
        // refreshMarksBusyOnlyWhenIdle shows.
        QCOMPARE(rig.model->Inverters[2].BusyMark, 0);  // a refused refresh does not animate
    }

    void refreshMarksBusyOnlyWhenIdle()
    {
        Rig rig;
        QCOMPARE(rig.act()->requestStatus("12345678"), Result::Queued);
        // The first request raises the mark from 0 to 1.
        QCOMPARE(rig.model->Inverters[2].BusyMark, 1);
        rig.model->Inverters[2].BusyMark = 5;
        QCOMPARE(rig.act()->requestStatus("12345678"), Result::Queued);
        // A mark already running (5) is left as it is by a further request, which is still queued.
        QCOMPARE(rig.model->Inverters[2].BusyMark, 5);
        QCOMPARE(rig.act()->switchOn("12345678"), Result::Queued);
        QCOMPARE(rig.act()->switchOn("12345678"), Result::Queued);
        QCOMPARE(rig.ops.count(), 4);
        // Two identical switchOn frames are both queued, so duplicates are not merged.
        QCOMPARE(rig.ops.at(2), rig.ops.at(3));
    }

    // A new inverter's first request is queued even while the link is down.
    void newInverterRequestWaitsForTheLink()
    {
        Rig rig;
        rig.session.Connected = false;
        // The request is queued with Connected false, unlike the verbs that return NotOnline, and
        // it still sets the busy mark.
        rig.act()->QueueNewInverterRequest("12345678");
        QCOMPARE(rig.ops.head().toHex(), WithChecksum("43 C0 00 12 01 01 12 34 56 78 00 00 00 00"));
        QCOMPARE(rig.model->Inverters[2].BusyMark, 1);
    }
};

QTEST_MAIN(TestInverterOperations)
#include "tst_inverter_operations.moc"
