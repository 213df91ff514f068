#include "views/alarm_list.h"

#include "common/seams.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "store/database.h"
#include "store/store_thread.h"
#include "views/alarm_board.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QColor OpenInk(0xC6, 0x28, 0x28);
const QColor EndedInk(0x3A, 0x4A, 0x60);

// The list covers 30 days: month, day and time say enough; the tooltip has the year.
QString timeText(const QDateTime &t)
{
    return t.isValid() ? t.toString(QStringLiteral("MM-dd HH:mm")) : QString();
}

QString fullTimeText(const QDateTime &t)
{
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
}

struct ListRead {
    bool ok = false;
    QVector<AlarmStore::Row> rows;
    QString error;
};

}  // namespace

AlarmListPanel::AlarmListPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pnlAlarmList"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    lblAlarmList = new QLabel(this);
    lblAlarmList->setObjectName(QStringLiteral("lblAlarmList"));
    QFont title = font();
    title.setPixelSize(13);
    title.setBold(true);
    lblAlarmList->setFont(title);
    lblAlarmList->setStyleSheet(QStringLiteral("color:#0C2350; padding:2px 2px;"));
    lblAlarmCount = new QLabel(this);
    lblAlarmCount->setObjectName(QStringLiteral("lblAlarmCount"));
    btnAckAlarm = new QPushButton(this);
    btnAckAlarm->setObjectName(QStringLiteral("btnAckAlarm"));
    btnAckAllAlarms = new QPushButton(this);
    btnAckAllAlarms->setObjectName(QStringLiteral("btnAckAllAlarms"));
    for (QPushButton *b : {btnAckAlarm, btnAckAllAlarms}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(24);
        b->setStyleSheet(QStringLiteral(
            "QPushButton{background:qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #FDFEFF, stop:1 #E4ECF6);"
            " border:1px solid #A9B4C2; border-radius:3px; color:#0C2350; padding:0 8px;}"
            "QPushButton:hover{border-color:#7FA6D6;} QPushButton:disabled{color:#9AA5B4;}"));
    }
    head->addWidget(lblAlarmList);
    head->addWidget(lblAlarmCount);
    head->addStretch(1);
    head->addWidget(btnAckAlarm);
    head->addWidget(btnAckAllAlarms);
    col->addLayout(head);

    tvAlarmList = new QTreeWidget(this);
    tvAlarmList->setObjectName(QStringLiteral("tvAlarmList"));
    tvAlarmList->setColumnCount(ColumnCount);
    tvAlarmList->setRootIsDecorated(false);
    tvAlarmList->setUniformRowHeights(true);
    tvAlarmList->setSelectionMode(QAbstractItemView::SingleSelection);
    tvAlarmList->header()->setStretchLastSection(false);
    tvAlarmList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tvAlarmList->header()->setSectionResizeMode(ColFigures, QHeaderView::Stretch);
    tvAlarmList->setStyleSheet(QStringLiteral("QTreeWidget{background:#FFFFFF; border:1px solid #C9D3E0;}"
                                              "QTreeWidget::item:selected{background:#D6E6F8; color:#0C2350;}"));
    col->addWidget(tvAlarmList, 1);

    connect(btnAckAlarm, &QPushButton::clicked, this, &AlarmListPanel::btnAckAlarmClick);
    connect(btnAckAllAlarms, &QPushButton::clicked, this, &AlarmListPanel::btnAckAllAlarmsClick);
    connect(tvAlarmList, &QTreeWidget::currentItemChanged, this, &AlarmListPanel::updateButtons);
    applyLanguage();
}

void AlarmListPanel::attach(StoreThread *store, AlarmBoard *board, const Clock *clock, LogSink *log)
{
    m_store = store;
    m_board = board;
    m_clock = clock;
    m_log = log;
    if (m_board)
        connect(m_board, &AlarmBoard::changed, this, &AlarmListPanel::reload);
}

void AlarmListPanel::applyLanguage()
{
    lblAlarmList->setText(LangText(Txt::AlarmListTitle));
    lblAlarmList->setToolTip(LangText(Txt::AlarmListHint));
    btnAckAlarm->setText(LangText(Txt::AlarmAcknowledge));
    btnAckAllAlarms->setText(LangText(Txt::AlarmAcknowledgeAll));
    tvAlarmList->setHeaderLabels({LangText(Txt::AlarmColInverter), LangText(Txt::AlarmColKind),
                                  LangText(Txt::AlarmColStart), LangText(Txt::AlarmColEnd),
                                  LangText(Txt::AlarmColFigures), LangText(Txt::AlarmColAckedShort)});
    tvAlarmList->headerItem()->setToolTip(ColAcked, LangText(Txt::AlarmColAcked));
    showRows(m_rows);
}

void AlarmListPanel::reload()
{
    if (!m_store)
        return;
    const quint64 no = ++m_readNo;
    const QDateTime since = (m_clock ? m_clock : &RealClock())->now().addDays(-ListDays);
    m_store->runThen(
        [since](StoreContext &c) {
            ListRead r;
            if (!c.db.SwitchDetailCon(true, false)) {
                r.error = c.db.describeDetailError(LangText(Txt::AlarmTable));
                return r;
            }
            r.ok = AlarmStore::readList(c.db.DetailCon(), since, &r.rows, &r.error);
            return r;
        },
        this, [this, no](const ListRead &r) {
            if (no != m_readNo)
                return;  // a newer read is on its way
            if (!r.ok) {
                if (m_log)
                    m_log->AppendLog(false, LangText(Txt::AlarmListReadFailed).arg(r.error));
                return;
            }
            showRows(r.rows);
            emit shown();
        });
}

void AlarmListPanel::showRows(const QVector<AlarmStore::Row> &rows)
{
    const qint64 current = tvAlarmList->currentItem() ? tvAlarmList->currentItem()->data(0, Qt::UserRole).toLongLong() : 0;
    m_rows = rows;
    tvAlarmList->clear();
    QList<QTreeWidgetItem *> items;
    QTreeWidgetItem *select = nullptr;
    int open = 0;
    for (const AlarmStore::Row &r : rows) {
        const health::Alarm &a = r.alarm;
        auto *item = new QTreeWidgetItem;
        item->setData(0, Qt::UserRole, r.id);
        item->setText(ColInverter, a.miid);
        item->setText(ColKind, AlarmBoard::kindText(a.kind));
        item->setText(ColStart, timeText(a.start));
        item->setText(ColEnd, a.open() ? LangText(Txt::AlarmStillOpen) : timeText(a.end));
        item->setText(ColFigures, AlarmBoard::figuresText(a));
        item->setToolTip(ColFigures, item->text(ColFigures));
        item->setToolTip(ColStart, fullTimeText(a.start));
        item->setToolTip(ColEnd, fullTimeText(a.end));
        item->setText(ColAcked, a.acked ? LangText(Txt::AlarmYes) : QString());
        const QColor ink = a.open() ? OpenInk : EndedInk;
        for (int c = 0; c < ColumnCount; ++c)
            item->setForeground(c, ink);
        if (a.open()) {
            ++open;
            QFont f = item->font(0);
            f.setBold(!a.acked);
            for (int c = 0; c < ColumnCount; ++c)
                item->setFont(c, f);
        }
        if (r.id == current)
            select = item;
        items << item;
    }
    if (items.isEmpty()) {
        auto *none = new QTreeWidgetItem;
        none->setText(ColInverter, LangText(Txt::AlarmNoneListed));
        none->setFirstColumnSpanned(true);
        none->setFlags(Qt::ItemIsEnabled);
        none->setForeground(0, EndedInk);
        tvAlarmList->addTopLevelItem(none);
        none->setFirstColumnSpanned(true);
    } else {
        tvAlarmList->addTopLevelItems(items);
    }
    if (select)
        tvAlarmList->setCurrentItem(select);
    lblAlarmCount->setText(open > 0 ? LangText(Txt::AlarmOpenCount).arg(open) : QString());
    lblAlarmCount->setStyleSheet(QStringLiteral("color:#C62828; font-weight:bold;"));
    updateButtons();
}

void AlarmListPanel::updateButtons()
{
    QTreeWidgetItem *item = tvAlarmList->currentItem();
    const qint64 id = item ? item->data(0, Qt::UserRole).toLongLong() : 0;
    bool selectedUnacked = false, anyUnacked = false;
    for (const AlarmStore::Row &r : std::as_const(m_rows)) {
        anyUnacked = anyUnacked || !r.alarm.acked;
        if (r.id == id && id > 0)
            selectedUnacked = !r.alarm.acked;
    }
    btnAckAlarm->setEnabled(selectedUnacked);
    btnAckAllAlarms->setEnabled(anyUnacked);
}

void AlarmListPanel::btnAckAlarmClick()
{
    QTreeWidgetItem *item = tvAlarmList->currentItem();
    const qint64 id = item ? item->data(0, Qt::UserRole).toLongLong() : 0;
    if (id > 0)
        acknowledge(id);
}

void AlarmListPanel::btnAckAllAlarmsClick()
{
    acknowledge(0);
}

void AlarmListPanel::acknowledge(qint64 id)
{
    if (!m_store)
        return;
    btnAckAlarm->setEnabled(false);
    btnAckAllAlarms->setEnabled(false);
    struct Ack {
        bool ok = false;
        QString error;
    };
    m_store->runThen(
        [id](StoreContext &c) {
            Ack r;
            if (!c.db.SwitchDetailCon(true, false)) {
                r.error = c.db.describeDetailError(LangText(Txt::AlarmTable));
                return r;
            }
            int changed = 0;
            r.ok = AlarmStore::acknowledge(c.db.DetailCon(), id, &changed, &r.error);
            if (!r.ok)
                r.error = c.db.describeDetailError(LangText(Txt::AlarmTable), r.error);
            return r;
        },
        this, [this](const Ack &r) {
            if (!r.ok && m_log)
                m_log->AppendLog(false, LangText(Txt::AlarmAckFailed).arg(r.error));
            reload();
        });
}
