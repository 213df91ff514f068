/*
 * A flat list model of inverter rows (caption, atlas picture index, alarm flag), a delegate that
 * paints each row as a fixed-size tile, and a wrapping list view that lays the tiles out left to
 * right. The model's mutators emit no signal for a row replaced with identical content or an
 * unchanged alarm. The delegate reads ImageRole and AlarmRole and fetches the pixmap from the
 * shared atlas itself. It splits the caption at carriage returns and draws at most two lines.
 */
#include "views/inverter_list_model.h"

#include "views/inverter_icon_atlas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

int InverterListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant InverterListModel::data(const QModelIndex &index, int role) const
{
    // An index past the end gives an empty QVariant.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &r = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return r.caption;
    case Qt::DecorationRole:
        // An image index outside the atlas yields a null pixmap.
        return InverterIconAtlas::instance().pixmap(r.image);
    case ImageRole:
        return r.image;
    case AlarmRole:
        return r.alarm;
    default:
        return {};
    }
}

void InverterListModel::setRows(QVector<Row> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// Insert signals around the append let views add one tile without a reset.
void InverterListModel::appendRow(const Row &row)
{
    const int n = int(m_rows.size());
    beginInsertRows({}, n, n);
    m_rows.append(row);
    endInsertRows();
}

bool InverterListModel::setRow(int r, const Row &row)
{
    if (r < 0 || r >= m_rows.size())
        return false;
    Row &old = m_rows[r];
    // An identical row returns true without a signal, so a repeated update costs no repaint.
    if (old.caption == row.caption && old.image == row.image && old.alarm == row.alarm)
        return true;
    old = row;
    const QModelIndex i = index(r);
    emit dataChanged(i, i, {Qt::DisplayRole, Qt::DecorationRole, ImageRole, AlarmRole});
    return true;
}

bool InverterListModel::setAlarm(int r, bool alarm)
{
    if (r < 0 || r >= m_rows.size())
        return false;
    if (m_rows[r].alarm != alarm) {
        m_rows[r].alarm = alarm;
        const QModelIndex i = index(r);
        emit dataChanged(i, i, {AlarmRole});
    }
    return true;
}

// Gives false for an out-of-range row, with no signals.
bool InverterListModel::removeRowAt(int r)
{
    if (r < 0 || r >= m_rows.size())
        return false;
    beginRemoveRows({}, r, r);
    m_rows.remove(r);
    endRemoveRows();
    return true;
}

void InverterItemDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The cell is inset by 2 pixels on every side, so neighbouring highlights stay apart.
    const QRect cell = option.rect.adjusted(2, 2, -2, -2);
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    const bool selected = option.state & QStyle::State_Selected;
    const bool hover = option.state & QStyle::State_MouseOver;
    if (selected || hover) {
        // A selected tile gets an outline and a stronger fill. A hovered one gets only a light
        // fill.
        p->setPen(selected ? QColor(0x7F, 0xA6, 0xD6) : Qt::NoPen);
        p->setBrush(selected ? QColor(0xD6, 0xE6, 0xF8) : QColor(0xEE, 0xF4, 0xFB));
        p->drawRoundedRect(QRectF(cell).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
    const int image = index.data(InverterListModel::ImageRole).toInt();
    const QPixmap &pm = InverterIconAtlas::instance().pixmap(image);
    const int s = InverterIconAtlas::IconSize;
    // The picture is centred horizontally, 2 pixels below the inset top. An inset width of 76 puts
    // it 18 pixels in.
    const int left = cell.left() + (cell.width() - s) / 2;
    if (!pm.isNull())
        p->drawPixmap(left, cell.top() + 2, pm);
    if (index.data(InverterListModel::AlarmRole).toBool()) {
        // Beside the picture's lower right corner, in the cell's margin: on the picture it would
        // hide the rating badge or the state drawn on it.
        const int m = s * 9 / 20;
        paintAlarmMark(p, QRectF(left + s + 2, cell.top() + 2 + s - m, m, m));
    }
    // The text area starts just below the picture and fills the rest of the cell.
    const QRect text(cell.left() + 1, cell.top() + s + 3, cell.width() - 2, cell.height() - s - 3);
    p->setFont(option.font);
    p->setPen(QColor(0x0C, 0x23, 0x50));
    // The caption is split at carriage returns. Only two lines are drawn, the second in green,
    // each elided to the text width.
    const QStringList lines = index.data(Qt::DisplayRole).toString().split(QLatin1Char('\r'));
    const int lh = option.fontMetrics.height();
    for (int i = 0; i < lines.size() && i < 2; ++i) {
        if (i == 1)
            p->setPen(QColor(0x2E, 0x7D, 0x32));
        p->drawText(QRect(text.left(), text.top() + i * lh, text.width(), lh), Qt::AlignHCenter | Qt::AlignTop,
                    option.fontMetrics.elidedText(lines.at(i), Qt::ElideRight, text.width()));
    }
    p->restore();
}

void InverterItemDelegate::paintAlarmMark(QPainter *p, const QRectF &box)
{
    // A filled amber triangle with a dark exclamation mark and a white rim, so it reads on any picture.
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    // Positions are fractions of the box, so the mark scales with it. The rim and bar widths never
    // fall below 1.5 pixels.
    const double w = box.width(), h = box.height();
    QPainterPath tri;
    tri.moveTo(box.left() + w / 2, box.top() + h * 0.06);
    tri.lineTo(box.right() - w * 0.03, box.bottom() - h * 0.08);
    tri.lineTo(box.left() + w * 0.03, box.bottom() - h * 0.08);
    tri.closeSubpath();
    p->setPen(QPen(Qt::white, qMax(1.5, w / 10), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p->setBrush(QColor(0xF5, 0x9E, 0x0B));
    p->drawPath(tri);
    p->setPen(QPen(QColor(0x3A, 0x23, 0x00), qMax(1.5, w / 9), Qt::SolidLine, Qt::RoundCap));
    const double x = box.left() + w / 2;
    p->drawLine(QPointF(x, box.top() + h * 0.38), QPointF(x, box.top() + h * 0.64));
    p->drawPoint(QPointF(x, box.top() + h * 0.77));
    p->restore();
}

QSize InverterItemDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Every row has the same size, matching the view's grid size and uniform item sizes.
    return {CellWidth, CellHeight};
}

InverterListView::InverterListView(QWidget *parent) : QListView(parent)
{
    setViewMode(QListView::ListMode);
    // Left-to-right flow with wrapping and Adjust fills rows with tiles and lays them out again on
    // resize.
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setGridSize(QSize(InverterItemDelegate::CellWidth, InverterItemDelegate::CellHeight));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setMouseTracking(true);
    setItemDelegate(new InverterItemDelegate(this));
}

void InverterListView::mousePressEvent(QMouseEvent *e)
{
    // The hit index is taken before any handling, so both branches and the signal use the same
    // position.
    const QModelIndex at = indexAt(e->position().toPoint());
    if (e->button() == Qt::RightButton) {
        // A right click selects what it hits, and clears the selection on empty space.
        if (at.isValid())
            setCurrentIndex(at);
        else
            clearSelection();
    } else {
        // After the base class's own handling, a press on empty space clears the selection too.
        QListView::mousePressEvent(e);
        if (!at.isValid())
            clearSelection();
    }
    // Emitted for every button, after the selection has been updated, with the global position.
    emit mousePressed(e->button(), e->globalPosition().toPoint());
}

void InverterListView::setEmptyText(const QString &text)
{
    // Setting the same text again triggers no repaint.
    if (text == m_emptyText)
        return;
    m_emptyText = text;
    viewport()->update();
}

void InverterListView::paintEvent(QPaintEvent *e)
{
    QListView::paintEvent(e);
    // The placeholder shows only when text is set, a model is attached and the model has no rows.
    // It is drawn after the base class, over the empty viewport.
    if (m_emptyText.isEmpty() || !model() || model()->rowCount() > 0)
        return;
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::PlaceholderText));
    // Inset by 24 pixels and word-wrapped to the viewport's width.
    p.drawText(viewport()->rect().adjusted(24, 24, -24, -24), Qt::AlignCenter | Qt::TextWordWrap, m_emptyText);
}
