// Plant health in the window: alarms open at the last exit come back marked on the inverter's
// icon, named in the status display, counted on the Overviews card and listed (open first,
// then the last 30 days) on the Stations page, where Acknowledge marks one or all of them in
// ALARMS; the Setup page's [Health] group reads, clamps and stores its section.

#include "app/setup_page.h"
#include "i18n/text_ids.h"
#include "support/stations_fixture.h"
#include "views/alarm_board.h"
#include "views/alarm_list.h"
#include "views/inverter_list_model.h"
#include "common/model_catalogue.h"
#include "views/overviews_page.h"

#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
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

    // The warning mark of an alarmed inverter covers nothing that must be read: its picture
    // (the rating badge, the state) and its caption are drawn as they are without it, and the
    // mark is there, amber, inside the cell.
    void alarmMarkCoversNoPictureNorCaption()
    {
        InverterListModel model;
        const int image = InverterIconIndex(QStringLiteral("10000100"), 0, 0, 1413700);
        model.appendRow({QStringLiteral("10000100\r141.37W"), image, false});
        model.appendRow({QStringLiteral("10000100\r141.37W"), image, true});
        InverterItemDelegate delegate;
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, InverterItemDelegate::CellWidth, InverterItemDelegate::CellHeight);
        option.font = QApplication::font();
        option.fontMetrics = QFontMetrics(option.font);
        auto paint = [&](int row) {
            QImage img(option.rect.size(), QImage::Format_ARGB32);
            img.fill(Qt::white);
            QPainter p(&img);
            delegate.paint(&p, option, model.index(row));
            return img;
        };
        const QImage plain = paint(0), marked = paint(1);
        int ink = 0, covered = 0, mark = 0, amber = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x) {
                const QColor a = plain.pixelColor(x, y), b = marked.pixelColor(x, y);
                const bool drawn = a != QColor(Qt::white);
                ink += drawn;
                if (a != b)
                    ++(drawn ? covered : mark);
                amber += b.red() > 200 && b.green() > 120 && b.green() < 190 && b.blue() < 60;
            }
        QVERIFY(ink > 400);  // a picture and a caption
        QCOMPARE(covered, 0);
        QVERIFY2(mark > 60, qPrintable(QString::number(mark)));
        QVERIFY(amber > 20);
    }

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
        QCOMPARE(group->childCount(), 2);
        QCOMPARE(group->child(0)->text(0), LangText(Txt::AlarmKindNoReply));
        QCOMPARE(group->child(1)->text(0), LangText(Txt::AlarmSince).arg(t.addSecs(-2 * 3600).toString(QStringLiteral("MM-dd HH:mm"))));
        QVERIFY(group->child(1)->toolTip(0).contains(QStringLiteral("45")));
        selectRow(0);
        QVERIFY(group->isHidden());

        // The list: open first, then the one of three days ago; not the one of 40 days ago.
        AlarmListPanel *list = page->alarmList();
        QTreeWidget *tv = list->tvAlarmList;
        QCOMPARE(tv->topLevelItemCount(), 2);
        QCOMPARE(tv->topLevelItem(0)->text(AlarmListPanel::ColInverter), B);
        QCOMPARE(tv->topLevelItem(0)->text(AlarmListPanel::ColEnd), LangText(Txt::AlarmStillOpen));
        const QString figures = AlarmListPanel::figuresItem(tv->topLevelItem(0))->text(0);
        QVERIFY(figures.startsWith(LangText(Txt::AlarmKindNoReply)));
        QVERIFY(figures.contains(QStringLiteral("45")));
        QCOMPARE(tv->topLevelItem(1)->text(AlarmListPanel::ColInverter), A);
        // It ended on the day it began: the end says only its time, the tooltip the whole date.
        QCOMPARE(tv->topLevelItem(1)->text(AlarmListPanel::ColEnd), t.addDays(-3).addSecs(3600).toString(QString::fromLatin1(
                     t.addDays(-3).date() == t.addDays(-3).addSecs(3600).date() ? "HH:mm" : "MM-dd HH:mm")));
        QCOMPARE(tv->topLevelItem(1)->toolTip(AlarmListPanel::ColEnd),
                 t.addDays(-3).addSecs(3600).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        QVERIFY(!list->btnAckAlarm->isEnabled());  // nothing selected
        QVERIFY(list->btnAckAllAlarms->isEnabled());

        // A click on an alarm's figures line picks that alarm; the arrow keys step from alarm to alarm.
        QTreeWidgetItem *figuresLine = AlarmListPanel::figuresItem(tv->topLevelItem(0));
        QTest::mouseClick(tv->viewport(), Qt::LeftButton, {}, tv->visualItemRect(figuresLine).center());
        QCOMPARE(tv->currentItem(), tv->topLevelItem(0));
        QVERIFY(list->btnAckAlarm->isEnabled());
        QTest::keyClick(tv, Qt::Key_Down);
        QCOMPARE(tv->currentItem(), tv->topLevelItem(1));
        QTest::keyClick(tv, Qt::Key_Up);
        QCOMPARE(tv->currentItem(), tv->topLevelItem(0));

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

    // At the window's default size, in every language, each alarm is shown whole: its row's
    // cells hold their texts with no scrolling sideways, its figures line holds the wrapped
    // figures, the first alarms are in sight, and so are the status display's alarm lines.
    void alarmListReadableAtDefaultSize_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("English") << 1;
        QTest::newRow("Simplified Chinese") << 2;
        QTest::newRow("Traditional Chinese") << 3;
    }
    void alarmListReadableAtDefaultSize()
    {
        QFETCH(int, language);
        QVERIFY(fx->exec(QStringLiteral("UPDATE SYSTEMINFO SET ILANGUAGE = ?"), {language}));
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime t(now.date(), QTime(now.time().hour(), now.time().minute()));
        QVERIFY(fx->execDetail(QStringLiteral("INSERT INTO ALARMS (MIID, ALKIND, ALSTART, ALEND, ALVALUE, ALPEERS, "
                                              "ALTHRESHOLD, ALACKED) VALUES (?, 'underperformance', ?, NULL, 12.34, 56.78, 20, 0)"),
                                {C, t.addSecs(-3600)}));
        QVERIFY(addAlarm(C, "outage", t.addSecs(-1800), {}, 0.37, 1));
        QVERIFY(addAlarm(B, "no_reply", t.addDays(-1), t.addDays(-1).addSecs(2700), 45, 30));
        QVERIFY(addAlarm(A, "fault", t.addDays(-2), t.addDays(-1), 2, 2));
        START({}, {{A, {}}, {B, {}}, {C, {}}});
        w->resize(960, 600);
        QVERIFY(GuiFixture::settle(*w));
        selectRow(2);
        QVERIFY(GuiFixture::settle(*w));
        QCOMPARE(w->size(), QSize(960, 600));

        AlarmListPanel *list = page->alarmList();
        QTreeWidget *tv = list->tvAlarmList;
        QCOMPARE(tv->topLevelItemCount(), 4);
        QCOMPARE(tv->horizontalScrollBar()->maximum(), 0);  // every column in sight
        const QRect view = tv->viewport()->rect();
        for (int i = 0; i < tv->topLevelItemCount(); ++i) {
            QTreeWidgetItem *item = tv->topLevelItem(i);
            const QRect row = tv->visualItemRect(item);
            for (int c = 0; c < AlarmListPanel::ColumnCount; ++c) {
                const int need = QFontMetrics(item->font(c)).horizontalAdvance(item->text(c));
                QVERIFY2(need < tv->header()->sectionSize(c) - 4,
                         qPrintable(QStringLiteral("row %1 column %2: \"%3\"").arg(i).arg(c).arg(item->text(c))));
            }
            QTreeWidgetItem *figures = AlarmListPanel::figuresItem(item);
            QVERIFY(figures);
            const QRect line = AlarmListPanel::figuresTextRect(tv->visualItemRect(figures));
            const QRect drawn = QFontMetrics(figures->font(0)).boundingRect(line, Qt::TextWordWrap, figures->text(0));
            QVERIFY2(drawn.width() <= line.width() && drawn.height() <= line.height(),
                     qPrintable(QStringLiteral("figures of row %1: \"%2\" need %3x%4 in %5x%6")
                                    .arg(i).arg(figures->text(0)).arg(drawn.width()).arg(drawn.height())
                                    .arg(line.width()).arg(line.height())));
            if (i < AlarmListPanel::ShownAlarms) {
                QVERIFY2(view.contains(row) && view.contains(tv->visualItemRect(figures)),
                         qPrintable(QStringLiteral("alarm %1 out of sight").arg(i)));
            }
        }
        // The inverter list keeps its first row of icons in sight.
        const QRect icon = page->lvInverterList->visualRect(page->listModel()->index(0));
        QVERIFY(page->lvInverterList->viewport()->rect().contains(icon));
        // The acknowledged column's header is short; its tooltip says it whole.
        const QFontMetrics hm(tv->header()->font());
        QVERIFY(hm.horizontalAdvance(tv->headerItem()->text(AlarmListPanel::ColAcked))
                <= hm.horizontalAdvance(QStringLiteral("Ack.")) * 3 / 2);
        QCOMPARE(tv->headerItem()->toolTip(AlarmListPanel::ColAcked), LangText(Txt::AlarmColAcked));

        // The status display names both open alarms of the selection, each line whole and in sight.
        QTreeWidget *status = page->tvStatus;
        QTreeWidgetItem *group = status->topLevelItem(status->topLevelItemCount() - 1);
        QVERIFY(!group->isHidden());
        QCOMPARE(group->childCount(), 4);
        for (int i = 0; i < group->childCount(); ++i) {
            QTreeWidgetItem *line = group->child(i);
            const QRect r = status->visualItemRect(line);
            QVERIFY2(QFontMetrics(status->font()).horizontalAdvance(line->text(0)) < r.width() - 4,
                     qPrintable(QStringLiteral("status line \"%1\" in %2 px").arg(line->text(0)).arg(r.width())));
            QVERIFY2(status->viewport()->rect().contains(r), qPrintable(line->text(0)));
            QVERIFY(line->toolTip(0).contains(line->text(0).section(u' ', -1)));
        }
    }

    // No alarms: one line that says so, and the inverter list has the column.
    void noAlarmsSaysSoAndTheCardIsPlain_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("English") << 1;
        QTest::newRow("Traditional Chinese") << 3;
    }
    void noAlarmsSaysSoAndTheCardIsPlain()
    {
        QFETCH(int, language);
        QVERIFY(fx->exec(QStringLiteral("UPDATE SYSTEMINFO SET ILANGUAGE = ?"), {language}));
        START({}, {{A, {}}});
        w->resize(960, 600);
        QVERIFY(GuiFixture::settle(*w));
        AlarmListPanel *list = page->alarmList();
        QVERIFY(list->isVisible());
        QVERIFY(!list->tvAlarmList->isVisible());
        QVERIFY(list->lblAlarmNone->isVisible());
        QCOMPARE(list->lblAlarmNone->text(), LangText(Txt::AlarmNoneListed));
        QVERIFY2(list->height() <= 3 * list->fontMetrics().height(), qPrintable(QString::number(list->height())));
        QVERIFY(page->lvInverterList->height() > 6 * list->height());
        auto *ov = w->findChild<OverviewsPage *>();
        QCOMPARE(ov->lblOpenAlarms->text(), QStringLiteral("0"));
        QVERIFY(!ov->pnlAlarmCard->styleSheet().contains(QStringLiteral("#FDECEA")));
        QVERIFY(!list->btnAckAllAlarms->isEnabled());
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
