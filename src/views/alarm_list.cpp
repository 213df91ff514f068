/*
 * Shows the alarms of the last ListDays days, read from the alarm table on the store thread, as a
 * tree with one top-level row per alarm and one child line under it for the kind and figures. Each
 * change on the AlarmBoard starts a fresh read through reload, and only the newest read's reply is
 * shown. The acknowledge buttons send an update on the store thread and then read the list again.
 * FiguresDelegate word-wraps the child lines, and sizeHint adds up the row heights so the panel
 * grows with its alarms up to ShownAlarms.
 */
#include "views/alarm_list.h"

#include "common/seams.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "store/database.h"
#include "store/store_thread.h"
#include "views/alarm_board.h"
#include "views/page_title.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Open alarms are drawn in this red, ended ones in this slate, on both the alarm row and its
// figures line.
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

// An end on the day of the start needs only its time.
QString endText(const health::Alarm &a)
{
    if (a.open())
        return LangText(Txt::AlarmStillOpen);
    return a.end.date() == a.start.date() ? a.end.toString(QStringLiteral("HH:mm")) : timeText(a.end);
}

// A wrapped figures line keeps each number with its unit ("1 %", "35 min").
QString keptWithUnits(QString figures)
{
    // Each space that follows a digit becomes a non-breaking space (U+00A0), so "35 min" is never
    // split across two lines.
    static const QRegularExpression numberSpace(QStringLiteral("(\\d) "));
    return figures.replace(numberSpace, QStringLiteral("\\1") + QChar(0x00A0));
}

// What the store thread hands back from a read: the rows when ok, otherwise the error text for the
// log.
struct ListRead {
    bool ok = false;
    QVector<AlarmStore::Row> rows;
    QString error;
};

// Draws the figures line of an alarm word-wrapped across the list, a little indented, and
// gives it the height its wrapped text needs at the list's present width.
class FiguresDelegate : public QStyledItemDelegate {
public:
    // Indent shifts the figures line in from the row's left edge, Margin keeps it off both sides,
    // and Pad goes above and below it.
    static constexpr int Indent = 14, Margin = 4, Pad = 2;

    explicit FiguresDelegate(QTreeWidget *tree) : QStyledItemDelegate(tree), m_tree(tree) {}

    static QRect textRect(const QRect &row) { return row.adjusted(Indent + Margin, Pad, -Margin, -Pad); }

    int heightOf(const QString &text, const QFont &font) const
    {
        // The wrap width is the viewport less the indent and both margins, but never under 40
        // pixels. The bounding rectangle is given a very tall height so that only the width limits
        // where the text breaks.
        const int width = std::max(40, m_tree->viewport()->width() - Indent - 2 * Margin);
        const QRect r = QFontMetrics(font).boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text);
        return r.height() + 2 * Pad;
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QSize base = QStyledItemDelegate::sizeHint(option, index);
        // Top-level alarm rows keep the default size; only the child figures lines get the wrapped
        // height.
        if (!index.parent().isValid())
            return base;
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        // The base width is kept, and the height is that of the text wrapped at the current width,
        // so the row grows when the list narrows.
        return QSize(base.width(), heightOf(opt.text, opt.font));
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (!index.parent().isValid()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        painter->save();
        painter->setFont(opt.font);
        // The pen takes the item's foreground brush, so the figures line gets the same open or
        // ended ink as its alarm row.
        painter->setPen(index.data(Qt::ForegroundRole).value<QBrush>().color());
        painter->drawText(textRect(opt.rect), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, opt.text);
        painter->restore();
    }

private:
    QTreeWidget *m_tree;
};

}  // namespace

AlarmListPanel::AlarmListPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pnlAlarmList"));
    // As high as its alarms need (up to ShownAlarms), one line when there are none.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    lblAlarmList = PageTitle(QStringLiteral("lblAlarmList"), QString(), this, "2px 2px");
    lblAlarmCount = new QLabel(this);
    lblAlarmCount->setObjectName(QStringLiteral("lblAlarmCount"));
    lblAlarmCount->setStyleSheet(QStringLiteral("color:#C62828; font-weight:bold;"));
    lblAlarmNone = new QLabel(this);
    lblAlarmNone->setObjectName(QStringLiteral("lblAlarmNone"));
    lblAlarmNone->setStyleSheet(QStringLiteral("color:#3A4A60;"));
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
    head->addWidget(lblAlarmNone);
    head->addStretch(1);
    head->addWidget(btnAckAlarm);
    head->addWidget(btnAckAllAlarms);
    col->addLayout(head);

    tvAlarmList = new QTreeWidget(this);
    tvAlarmList->setObjectName(QStringLiteral("tvAlarmList"));
    tvAlarmList->setColumnCount(ColumnCount);
    tvAlarmList->setRootIsDecorated(false);
    tvAlarmList->setIndentation(0);
    tvAlarmList->setItemsExpandable(false);
    tvAlarmList->setExpandsOnDoubleClick(false);
    tvAlarmList->setUniformRowHeights(false);  // a figures line may wrap
    tvAlarmList->setSelectionMode(QAbstractItemView::SingleSelection);
    tvAlarmList->setItemDelegate(new FiguresDelegate(tvAlarmList));
    tvAlarmList->header()->setStretchLastSection(true);
    tvAlarmList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tvAlarmList->setStyleSheet(QStringLiteral("QTreeWidget{background:#FFFFFF; border:1px solid #C9D3E0;}"
                                              "QTreeWidget::item:selected{background:#D6E6F8; color:#0C2350;}"));
    // The filter on the viewport catches clicks on figures lines and width changes that require
    // the wrapped rows to be laid out again.
    tvAlarmList->viewport()->installEventFilter(this);
    col->addWidget(tvAlarmList, 1);

    connect(btnAckAlarm, &QPushButton::clicked, this, &AlarmListPanel::btnAckAlarmClick);
    connect(btnAckAllAlarms, &QPushButton::clicked, this, &AlarmListPanel::btnAckAllAlarmsClick);
    connect(tvAlarmList, &QTreeWidget::currentItemChanged, this, &AlarmListPanel::updateButtons);
    // Fills every text and shows the still-empty row list, so the empty state is set up before the
    // first reload.
    applyLanguage();
}

QTreeWidgetItem *AlarmListPanel::figuresItem(QTreeWidgetItem *alarm)
{
    // Each alarm row has exactly one child, its figures line, which showRows adds; null is
    // returned for a missing item.
    return alarm && alarm->childCount() > 0 ? alarm->child(0) : nullptr;
}

QRect AlarmListPanel::figuresTextRect(const QRect &row)
{
    return FiguresDelegate::textRect(row);
}

int AlarmListPanel::headHeight() const
{
    // Item 0 of the panel's column layout is the head row with the title, count and buttons.
    return layout()->itemAt(0)->sizeHint().height();
}

int AlarmListPanel::listHeight(int n) const
{
    const auto *delegate = static_cast<const FiguresDelegate *>(tvAlarmList->itemDelegate());
    // Starts from the frame on both sides plus the header, then adds each of the first n alarm
    // rows and the wrapped height of its figures line; n is capped at the rows actually present.
    int h = 2 * tvAlarmList->frameWidth() + tvAlarmList->header()->sizeHint().height();
    for (int i = 0; i < n && i < tvAlarmList->topLevelItemCount(); ++i) {
        h += tvAlarmList->sizeHintForRow(i);
        if (QTreeWidgetItem *figures = figuresItem(tvAlarmList->topLevelItem(i)))
            h += delegate->heightOf(figures->text(0), figures->font(0));
    }
    return h;
}

QSize AlarmListPanel::sizeHint() const
{
    const int w = QWidget::sizeHint().width();
    if (m_rows.isEmpty())
        return QSize(w, headHeight());
    // The preferred height shows up to ShownAlarms alarms, while the minimum below keeps room for
    // just one, so the list scrolls when squeezed.
    return QSize(w, headHeight() + layout()->spacing() + listHeight(ShownAlarms));
}

QSize AlarmListPanel::minimumSizeHint() const
{
    const int w = QWidget::minimumSizeHint().width();
    if (m_rows.isEmpty())
        return QSize(w, headHeight());
    return QSize(w, headHeight() + layout()->spacing() + listHeight(1));
}

bool AlarmListPanel::eventFilter(QObject *watched, QEvent *event)
{
    // A click on the figures line picks its alarm.
    if (watched == tvAlarmList->viewport() && event->type() == QEvent::MouseButtonPress) {
        QTreeWidgetItem *item = tvAlarmList->itemAt(static_cast<QMouseEvent *>(event)->position().toPoint());
        // Only child items have a parent, so this catches presses on a figures line. The press is
        // consumed after its alarm row is selected, because the figures line itself has no flags
        // and cannot be chosen.
        if (item && item->parent()) {
            tvAlarmList->setCurrentItem(item->parent());
            tvAlarmList->setFocus(Qt::MouseFocusReason);
            return true;
        }
    }
    // The figures lines wrap at the list's width (less a scroll bar while one shows): a new
    // width lays the rows out again, once the resize is over.
    if (watched == tvAlarmList->viewport() && event->type() == QEvent::Resize) {
        auto *resize = static_cast<QResizeEvent *>(event);
        // Several resizes in a row queue just one relayout: m_relayoutQueued stays set until the
        // queued call runs after the resize is over. The call asks the delegate for new row
        // heights and then tells the parent layout that sizeHint has changed.
        if (resize->size().width() != resize->oldSize().width() && !m_relayoutQueued) {
            m_relayoutQueued = true;
            QMetaObject::invokeMethod(this, [this] {
                m_relayoutQueued = false;
                tvAlarmList->doItemsLayout();
                updateGeometry();
            }, Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AlarmListPanel::attach(StoreThread *store, AlarmBoard *board, const Clock *clock, LogSink *log)
{
    m_store = store;
    m_board = board;
    m_clock = clock;
    m_log = log;
    // Every change on the board starts a new read of the list from the store.
    if (m_board)
        connect(m_board, &AlarmBoard::changed, this, &AlarmListPanel::reload);
}

void AlarmListPanel::applyLanguage()
{
    lblAlarmList->setText(LangText(Txt::AlarmListTitle));
    lblAlarmList->setToolTip(LangText(Txt::AlarmListHint));
    btnAckAlarm->setText(LangText(Txt::AlarmAcknowledge));
    btnAckAllAlarms->setText(LangText(Txt::AlarmAcknowledgeAll));
    tvAlarmList->setHeaderLabels({LangText(Txt::AlarmColInverter), LangText(Txt::AlarmColStart), LangText(Txt::AlarmColEnd),
                                  LangText(Txt::AlarmColAckedShort)});
    tvAlarmList->headerItem()->setToolTip(ColAcked, LangText(Txt::AlarmColAcked));
    lblAlarmNone->setText(LangText(Txt::AlarmNoneListed));
    // Rebuilds the rows from m_rows so the column texts, the "still open" and "yes" marks and the
    // kind names take the new language.
    showRows(m_rows);
}

void AlarmListPanel::reload()
{
    if (!m_store)
        return;
    // Each read gets a number; a reply whose number is no longer the latest is dropped, so a slow
    // older read cannot overwrite a newer one.
    const quint64 no = ++m_readNo;
    // The window starts ListDays days before now, taken from the injected clock or, without one,
    // from the real clock.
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
            // On a failed read only a log line is written; the rows already shown stay as they
            // were.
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
    // Remembers the selected alarm by its row id, so the same alarm is selected again after the
    // list is rebuilt; 0 means nothing was selected.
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
        item->setText(ColStart, timeText(a.start));
        item->setText(ColEnd, endText(a));
        item->setToolTip(ColStart, fullTimeText(a.start));
        item->setToolTip(ColEnd, fullTimeText(a.end));
        item->setText(ColAcked, a.acked ? LangText(Txt::AlarmYes) : QString());
        auto *figures = new QTreeWidgetItem(item);
        // The figures line carries the same id as its alarm row, so a lookup on either one finds
        // the alarm.
        figures->setData(0, Qt::UserRole, r.id);
        figures->setText(0, LangText(Txt::AlarmKindAndFigures).arg(AlarmBoard::kindText(a.kind), keptWithUnits(AlarmBoard::figuresText(a))));
        // With no flags the line cannot be selected or focused, so the arrow keys move only
        // between alarm rows.
        figures->setFlags(Qt::NoItemFlags);  // the arrow keys step from alarm to alarm
        const QColor ink = a.open() ? OpenInk : EndedInk;
        for (int c = 0; c < ColumnCount; ++c)
            item->setForeground(c, ink);
        figures->setForeground(0, ink);
        QFont f = tvAlarmList->font();
        // Bold marks alarms that are still open and not yet acknowledged.
        f.setBold(a.open() && !a.acked);
        for (int c = 0; c < ColumnCount; ++c)
            item->setFont(c, f);
        figures->setFont(0, f);
        open += a.open() ? 1 : 0;
        if (r.id == current)
            select = item;
        items << item;
    }
    tvAlarmList->addTopLevelItems(items);
    // Expanding and spanning act through the view, so they are applied only after the items have
    // been added to the tree.
    for (QTreeWidgetItem *item : std::as_const(items)) {
        item->setExpanded(true);
        figuresItem(item)->setFirstColumnSpanned(true);
    }
    if (select)
        tvAlarmList->setCurrentItem(select);
    // With no rows the tree and both buttons are hidden, and only the "none" label shows beside
    // the title.
    const bool none = items.isEmpty();
    tvAlarmList->setHidden(none);
    lblAlarmNone->setVisible(none);
    btnAckAlarm->setHidden(none);
    btnAckAllAlarms->setHidden(none);
    lblAlarmCount->setText(open > 0 ? LangText(Txt::AlarmOpenCount).arg(open) : QString());
    updateButtons();
    updateGeometry();
}

void AlarmListPanel::updateButtons()
{
    QTreeWidgetItem *item = tvAlarmList->currentItem();
    // The enabled state comes from m_rows rather than from the item texts: "acknowledge" needs a
    // selected alarm that is not acked, while "acknowledge all" needs at least one unacked alarm
    // anywhere.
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
    // An id of 0 asks AlarmStore::acknowledge to act on every alarm instead of a single one.
    acknowledge(0);
}

void AlarmListPanel::acknowledge(qint64 id)
{
    if (!m_store)
        return;
    // Both buttons stay disabled while the request is out; they are enabled again by updateButtons
    // once the reload after it shows the rows.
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
            // The store's own error is passed back through describeDetailError together with the
            // table name before it goes to the log.
            if (!r.ok)
                r.error = c.db.describeDetailError(LangText(Txt::AlarmTable), r.error);
            return r;
        },
        this, [this](const Ack &r) {
            if (!r.ok && m_log)
                m_log->AppendLog(false, LangText(Txt::AlarmAckFailed).arg(r.error));
            // The list is read again whether or not the update worked, so the acknowledged marks
            // and bold rows match the table.
            reload();
        });
}
