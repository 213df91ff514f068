// Plant health in the window: alarms open at the last exit come back marked on the inverter's
// icon, named in the status display, counted on the Overviews card and listed (open first,
// then the last 30 days) on the Stations page, where Acknowledge marks one or all of them in
// ALARMS; the Setup page's [Health] group reads, clamps and stores its section.

#include "app/setup_page.h"
#include "i18n/text_ids.h"
#include "support/stations_fixture.h"
#include "views/alarm_board.h"
#include "views/alarm_list.h"
#include "views/overviews_page.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

namespace {
const QString A = QStringLiteral("30000001");
const QString B = QStringLiteral("30000002");
const QString C = QStringLiteral("30000003");
}  // namespace

class TestPlantHealth : public StationsTestBase {
    Q_OBJECT

    bool addAlarm(const QString &id, const char *kind, const QDateTime &start, const QDateTime &end, double value,
                  double threshold)
    {
        return fx->execDetail(QStringLiteral("INSERT INTO ALARMS (MIID, ALKIND, ALSTART, ALEND, ALVALUE, ALPEERS, "
                                             "ALTHRESHOLD, ALACKED) VALUES (?, ?, ?, ?, ?, 0, ?, 0)"),
                              {id, QString::fromLatin1(kind), start, end.isValid() ? QVariant(end) : QVariant(QMetaType(QMetaType::QDateTime)),
                               value, threshold});
    }
    int acked(const QString &id, const char *kind)
    {
        return fx->valueDetail(QStringLiteral("SELECT ALACKED FROM ALARMS WHERE MIID = ? AND ALKIND = ?"),
                               {id, QString::fromLatin1(kind)})
            .toInt();
    }

private slots:
    void init() { setUpFixture(); }
    void cleanup() { tearDownFixture(); }

    void alarmsOpenAtExitAreShownListedAndAcknowledged()
    {
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime t(now.date(), QTime(now.time().hour(), now.time().minute()));
        QVERIFY(addAlarm(B, "no_reply", t.addSecs(-2 * 3600), {}, 45, 30));
        QVERIFY(addAlarm(A, "outage", t.addDays(-3), t.addDays(-3).addSecs(3600), 0.5, 1));
        QVERIFY(addAlarm(C, "fault", t.addDays(-40), t.addDays(-40).addSecs(600), 2, 2));  // older than the list
        START({}, {{A, {}}, {B, {}}, {C, {}}});
        QVERIFY(GuiFixture::settle(*w));

        // The icon of B carries the mark, the others do not.
        InverterListModel *m = page->listModel();
        QCOMPARE(m->rowCount(), 3);
        QCOMPARE(m->data(m->index(0), InverterListModel::AlarmRole).toBool(), false);
        QCOMPARE(m->data(m->index(1), InverterListModel::AlarmRole).toBool(), true);
        QCOMPARE(m->data(m->index(2), InverterListModel::AlarmRole).toBool(), false);
        QCOMPARE(w->alarms().openCount(), 1);
        QCOMPARE(w->alarms().problemOf(B), QStringLiteral("no_reply"));

        // The Overviews card counts it in the warning colour.
        auto *ov = w->findChild<OverviewsPage *>();
        QCOMPARE(ov->lblOpenAlarms->text(), QStringLiteral("1"));
        QVERIFY(ov->pnlAlarmCard->styleSheet().contains(QStringLiteral("#FDECEA")));

        // The status display names it for the selected inverter only.
        auto *status = page->tvStatus;
        QTreeWidgetItem *group = status->topLevelItem(status->topLevelItemCount() - 1);
        QVERIFY(group->isHidden());
        selectRow(1);
        QVERIFY(!group->isHidden());
        QCOMPARE(group->text(0), LangText(Txt::StatusAlarm));
        QCOMPARE(group->childCount(), 1);
        QVERIFY(group->child(0)->text(0).startsWith(LangText(Txt::AlarmKindNoReply) + QStringLiteral(": ")));
        selectRow(0);
        QVERIFY(group->isHidden());

        // The list: open first, then the one of three days ago; not the one of 40 days ago.
        AlarmListPanel *list = page->alarmList();
        QTreeWidget *tv = list->tvAlarmList;
        QCOMPARE(tv->topLevelItemCount(), 2);
        QCOMPARE(tv->topLevelItem(0)->text(AlarmListPanel::ColInverter), B);
        QCOMPARE(tv->topLevelItem(0)->text(AlarmListPanel::ColEnd), LangText(Txt::AlarmStillOpen));
        QCOMPARE(tv->topLevelItem(0)->text(AlarmListPanel::ColKind), LangText(Txt::AlarmKindNoReply));
        QVERIFY(tv->topLevelItem(0)->text(AlarmListPanel::ColFigures).contains(QStringLiteral("45")));
        QCOMPARE(tv->topLevelItem(1)->text(AlarmListPanel::ColInverter), A);
        QCOMPARE(tv->topLevelItem(1)->text(AlarmListPanel::ColEnd),
                 t.addDays(-3).addSecs(3600).toString(QStringLiteral("MM-dd HH:mm")));
        QVERIFY(!list->btnAckAlarm->isEnabled());  // nothing selected
        QVERIFY(list->btnAckAllAlarms->isEnabled());

        // Acknowledge one: only that row is marked, in the file and in the list.
        tv->setCurrentItem(tv->topLevelItem(1));
        QVERIFY(list->btnAckAlarm->isEnabled());
        QTest::mouseClick(list->btnAckAlarm, Qt::LeftButton);
        QVERIFY(GuiFixture::settle(*w));
        QCOMPARE(acked(A, "outage"), 1);
        QCOMPARE(acked(B, "no_reply"), 0);
        QCOMPARE(tv->topLevelItem(1)->text(AlarmListPanel::ColAcked), LangText(Txt::AlarmYes));
        QCOMPARE(tv->topLevelItem(0)->text(AlarmListPanel::ColAcked), QString());
        QVERIFY(!list->btnAckAlarm->isEnabled());  // the selection stays, already acknowledged

        // Acknowledge all; the alarm stays open (and marked) until the inverter is back.
        QTest::mouseClick(list->btnAckAllAlarms, Qt::LeftButton);
        QVERIFY(GuiFixture::settle(*w));
        QCOMPARE(acked(B, "no_reply"), 1);
        QCOMPARE(tv->topLevelItem(0)->text(AlarmListPanel::ColAcked), LangText(Txt::AlarmYes));
        QVERIFY(!list->btnAckAllAlarms->isEnabled());
        QCOMPARE(m->data(m->index(1), InverterListModel::AlarmRole).toBool(), true);

        // A click on the Overviews card shows the list.
        w->ShowTab(0);
        QTest::mouseClick(ov->pnlAlarmCard, Qt::LeftButton);
        QCOMPARE(w->CurrentTab, 1);
        QVERIFY(GuiFixture::settle(*w));
    }

    void deletedInverterEndsItsAlarms()
    {
        const QDateTime now = QDateTime::currentDateTime();
        QVERIFY(addAlarm(C, "fault", now.addSecs(-3600), {}, 2, 2));
        START({}, {{A, {}}, {B, {}}, {C, {}}});
        QVERIFY(GuiFixture::settle(*w));
        QCOMPARE(w->alarms().openCount(), 1);
        selectRow(2);
        fx->prompt.answers = {true};
        page->menuDeleteInverter->trigger();
        QVERIFY(GuiFixture::settle(*w));
        QCOMPARE(w->model().InverterCount, 2);
        QCOMPARE(w->alarms().openCount(), 0);
        QCOMPARE(w->findChild<OverviewsPage *>()->lblOpenAlarms->text(), QStringLiteral("0"));
        QVERIFY(!fx->valueDetail(QStringLiteral("SELECT ALEND FROM ALARMS WHERE MIID = ?"), {C}).isNull());
        // The list keeps it, ended.
        QTreeWidget *tv = page->alarmList()->tvAlarmList;
        QCOMPARE(tv->topLevelItemCount(), 1);
        QVERIFY(tv->topLevelItem(0)->text(AlarmListPanel::ColEnd) != LangText(Txt::AlarmStillOpen));
    }

    void noAlarmsSaysSoAndTheCardIsPlain()
    {
        START({}, {{A, {}}});
        QVERIFY(GuiFixture::settle(*w));
        QTreeWidget *tv = page->alarmList()->tvAlarmList;
        QCOMPARE(tv->topLevelItemCount(), 1);
        QCOMPARE(tv->topLevelItem(0)->text(0), LangText(Txt::AlarmNoneListed));
        auto *ov = w->findChild<OverviewsPage *>();
        QCOMPARE(ov->lblOpenAlarms->text(), QStringLiteral("0"));
        QVERIFY(!ov->pnlAlarmCard->styleSheet().contains(QStringLiteral("#FDECEA")));
        QVERIFY(!page->alarmList()->btnAckAllAlarms->isEnabled());
    }

    void setupGroupReadsClampsAndStoresHealthSection()
    {
        QFile cfg(fx->home() + QStringLiteral("/pvmonys.cfg"));
        QVERIFY(cfg.open(QIODevice::Append));
        cfg.write("[Health]\nEnabled=1\nNoReplyMinutes=500\nOutageMinutes=2\nUnderperformPercent=35\nAutoRestart=1\n");
        cfg.close();
        START({}, {{A, {}}, {B, {}}});
        auto *p = w->findChild<SetupPage *>();
        QCOMPARE(p->spnHealthNoReply->value(), 240);
        QCOMPARE(p->spnHealthOutage->value(), 5);
        QCOMPARE(p->spnHealthUnderperform->value(), 35);
        QCOMPARE(p->spnHealthNotifications->value(), 5);
        QVERIFY(p->chkHealthAutoRestart->isChecked());
        // One line per clamped key.
        const QStringList log = fx->logLines(*w);
        QCOMPARE(log.filter(QStringLiteral("NoReplyMinutes=500")).size(), 1);
        QCOMPARE(log.filter(QStringLiteral("OutageMinutes=2")).size(), 1);
        // Two inverters: the page says which kinds apply.
        QVERIFY(!p->lblHealthFewInverters->isHidden());
        QCOMPARE(p->lblHealthFewInverters->text(), LangText(Txt::HealthFewInverters));

        p->spnHealthUnderperform->setValue(25);
        p->chkHealthAutoRestart->setChecked(false);
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("btnSaveSettings")), Qt::LeftButton);
        QVERIFY(GuiFixture::settle(*w));
        QVERIFY(cfg.open(QIODevice::ReadOnly));
        const QByteArray text = cfg.readAll();
        QVERIFY(text.contains("UnderperformPercent=25"));
        QVERIFY(text.contains("NoReplyMinutes=240"));
        QVERIFY(text.contains("AutoRestart=0"));
        QCOMPARE(text.count("[Health]"), 1);
    }
};

QTEST_MAIN(TestPlantHealth)
#include "tst_plant_health.moc"
